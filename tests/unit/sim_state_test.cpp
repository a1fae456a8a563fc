// The simulator's state file: what the loader refuses and where it says the
// damage is, and that a damaged state fails every operation and is never
// written over.
#include "diag.h"
#include "hil.h"
#include "platform_io.h"
#include "platform_rows.h"
#include "sim_keys.h"
#include "sim_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <unistd.h>

namespace {

// A value of type T for a platform function to read or fill.
template <typename T>
T *scratch() {
    static std::remove_const_t<T> value{};
    return &value;
}
// A number argument of the name a row gives it, as the commands pass it.
int64_t argument(const char *name) {
    if (strcmp(name, "unit") == 0) return 1;
    if (strcmp(name, "slot") == 0) return 2;
    if (strcmp(name, "device") == 0) return 8;
    return 1;
}
bool refusedForNoState(int32_t rc, int32_t noState) { return rc == noState; }
bool refusedForNoState(const FILE *stream, int32_t) { return stream == nullptr; }

// The default blade's lines, with the line FROM replaced by TO (or removed
// when TO is empty).
std::string defaultLines(const char *from = nullptr, const char *to = nullptr) {
    static char buf[65536];
    sim::Doc doc{buf, 0, sizeof buf - 1};
    EXPECT_TRUE(sim::docDefault(doc));
    std::string lines(1, '\n');
    lines.append(doc.buf, doc.len);
    if (!from) return lines.substr(1);
    const size_t at = lines.find(std::string("\n") + from + "\n");
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return lines.substr(1);
    const size_t end = at + 1 + strlen(from) + 1;
    return lines.substr(1, at) + (*to ? std::string(to) + "\n" : "") + lines.substr(end);
}

// The line of the state file (its header line 1) where the default blade's
// line LINE is.
size_t lineOf(const char *line) {
    std::string lines(1, '\n');
    lines.append(defaultLines());
    std::string wanted(1, '\n');
    wanted.append(line).append(1, '\n');
    const size_t at = lines.find(wanted);
    EXPECT_NE(at, std::string::npos) << line;
    size_t n = 2;
    for (size_t i = 1; i <= at && i < lines.size(); ++i) n += lines[i] == '\n';
    return n;
}

// LINES under the header the simulator writes for them.
std::string withHeader(const std::string &lines) {
    char header[sim::kHeaderCap];
    const size_t n = sim::stateHeader(lines.data(), lines.size(), header);
    return std::string(header, n) + lines;
}

struct DamageCase {
    const char *from, *to; // A line of the default blade, and what it becomes.
    size_t line;           // Where the damage is named; 0 is the file as a whole.
    const char *what;
};

TEST(SimStateCheck, NamesTheLineAndWhatIsWrongEvenUnderAValidHeader) {
    // The header is made for the changed lines, so each is found by the line
    // checks and not by the check of the header.
    const DamageCase cases[] = {
        {"cpslot 5", " cpslot 5", 2, "a line with no key"},
        {"cpslot 5", "cpslot", 2, "cpslot takes a number from -2147483648 to 2147483647: "},
        {"cpslot 5", "cpslot 5 ", 2, "cpslot takes a number from -2147483648 to 2147483647: 5 "},
        {"pll.2 3", "pll.02 3", lineOf("pll.2 3"), "unknown key: pll.02"},
        {"pll.2 3", "pll.2 256", lineOf("pll.2 3"), "pll.2 takes a number from 0 to 255: 256"},
        {"pll.2 3", "pll.3 3", lineOf("pll.3 3"), "a second line for pll.3"},
        {"pll.2 3", "PLL.2 3\x01", lineOf("pll.2 3"), "unknown key: PLL.2"},
        {"pll.2 3", "pll.2\t3", lineOf("pll.2 3"), "unknown key: pll.2\\x093"},
        {"mmi.0 0", "mmi.2 0", lineOf("mmi.0 0"), "unknown key: mmi.2"},
        {"trigger.4 0", "fail.sysModClose 1 -1", lineOf("trigger.4 0"),
         "fail.sysModClose after the blade's keys (faults come first)"},
        {"cpslot 5", "fail.sysModClose 1 0\ncpslot 5", 2,
         "fail.sysModClose takes RESULT and COUNT (-1 for every call): 1 0"},
        {"cpslot 5", "fail.hilFrob 1 -1\ncpslot 5", 2, "unknown key: fail.hilFrob"},
        {"cpslot 5", "fail.sysModClose 1 -1\nfail.sysModClose 2 -1\ncpslot 5", 3, "a second line for fail.sysModClose"},
        // Queues of answers: at the front with the faults, one line an
        // operation, each answer RESULT [KEY=VALUE...].
        {"trigger.4 0", "answer.sysModClose 0", lineOf("trigger.4 0"),
         "answer.sysModClose after the blade's keys (answers come first)"},
        {"cpslot 5", "answer.hilFrob 0\ncpslot 5", 2, "unknown key: answer.hilFrob"},
        {"cpslot 5", "answer.spinfab 0\nfail.sysModClose 1 -1\nanswer.spinfab 1\ncpslot 5", 4,
         "a second line for answer.spinfab"},
        {"cpslot 5", "answer.hilGetPLLSync pll.3=1\ncpslot 5", 2,
         "answer.hilGetPLLSync: an answer begins with its result, a number from -2147483648 to 2147483647: pll.3=1"},
        {"cpslot 5", "answer.hilGetPLLSync 0 pll.3=300\ncpslot 5", 2,
         "answer.hilGetPLLSync: a value the key does not take: pll.3=300"},
        {"nvram.3", "nvram.3 \\q", lineOf("nvram.3"),
         "nvram.3 takes a record of at most 128 bytes, with the escapes \\0 \\\\ \\n \\t \\\" \\xHH: \\\\q"},
        {"pll.7 3", "", 0, "no line for pll.7"},
        {"refclock 1", "", 0, "no line for refclock"},
        {"mmi.29 0", "", 0, "no line for mmi.29"},
    };
    for (const DamageCase &c : cases) {
        const std::string file = withHeader(defaultLines(c.from, c.to));
        sim::Damage d{};
        EXPECT_FALSE(sim::checkState(file.data(), file.size(), &d)) << c.to;
        EXPECT_EQ(d.line, c.line) << c.to;
        EXPECT_STREQ(d.what, c.what) << c.to;
    }
}

TEST(SimStateCheck, TakesWhatTheSimulatorWrites) {
    const std::string lines =
        "fail.sysCtrlGetCpSlot 42 3\nanswer.spinfab 0 spinfab.exit=3 768\nanswer.dev.open\n"
        "fail.dev.open -5 -1\n" +
        defaultLines("osc.counts", "osc.counts 1 -2 3") + "tmethod.output CpuCnt 5\\nSmp 16\\n\n";
    const std::string file = withHeader(lines);
    sim::Damage d{};
    EXPECT_TRUE(sim::checkState(file.data(), file.size(), &d)) << d.line << ": " << d.what;
}

// Every single byte changed, to any of a few values, is found: by the line
// checks or, where the lines are still ones the simulator could write, by
// the check in the header.
TEST(SimStateCheck, FindsAnyOneByteChange) {
    const std::string good = withHeader(defaultLines());
    constexpr uint8_t kFlips[] = {0x01, 0x20, 0x80};
    for (size_t i = 0; i < good.size(); ++i) {
        for (const uint8_t flip : kFlips) {
            std::string bad = good;
            bad[i] = static_cast<char>(static_cast<uint8_t>(bad[i]) ^ flip);
            sim::Damage d{};
            ASSERT_FALSE(sim::checkState(bad.data(), bad.size(), &d)) << "byte " << i << " ^ " << int{flip};
        }
    }
}

TEST(SimStateCheck, FindsTruncationAtEveryLength) {
    const std::string good = withHeader(defaultLines());
    for (size_t n = 0; n < good.size(); ++n) {
        sim::Damage d{};
        ASSERT_FALSE(sim::checkState(good.data(), n, &d)) << "length " << n;
    }
}

class SimDamaged : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char dir[] = "/tmp/korva-sim-damage-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        setenv("KORVA_SIM_DIR", dir, 1);
    }
    void SetUp() override { ASSERT_TRUE(reset()); }
    void TearDown() override {
        // The way out, for the tests that run after these in one process.
        ASSERT_TRUE(reset());
    }
    static bool reset() {
        sim::Error e;
        return sim::resetState(e);
    }
    static std::string textOf(const sim::Error &e) {
        char text[8192];
        return std::string(text, sim::errorText(e, text, sizeof text));
    }
    static std::string path(const char *name) { return std::string(sim::stateDir()) + "/" + name; }
    static std::string read(const char *name) {
        std::string text;
        if (FILE *f = fopen(path(name).c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
            fclose(f);
        }
        return text;
    }
    // Cuts the state file short by 10 bytes.
    static void truncateState() {
        const std::string text = read("state");
        ASSERT_EQ(truncate(path("state").c_str(), static_cast<off_t>(text.size() - 10)), 0);
    }
};

TEST_F(SimDamaged, EveryOperationFailsAndNothingIsWritten) {
    // A device opened while the state was sound.
    uint32_t handle = 0;
    ASSERT_EQ(sysModInit_v1(&handle), 0);
    const int dev = platformOpen(kPlatformDevice, O_RDWR);
    ASSERT_GE(dev, 0);
    truncateState();
    const std::string damaged = read("state"), calls = read("calls");

    sim::Error e;
    EXPECT_FALSE(sim::reload(e));
    // The default blade cut 10 bytes short: named at the line the cut falls
    // in (the header is line 1).
    const std::string lines = defaultLines();
    const size_t cut = lines.size() - 10;
    size_t at = 2;
    for (size_t i = 0; i < cut; ++i) at += lines[i] == '\n';
    const std::string line = path("state") + ":" + std::to_string(at) + ": truncated: " + std::to_string(cut) +
                             " bytes of lines where the header gives " + std::to_string(lines.size()) +
                             " (damaged state; bladesim reset starts a fresh blade)";
    EXPECT_EQ(textOf(e), line);

    testing::internal::CaptureStderr();
    // Every platform function of the list, called with arguments it would
    // take on a sound state, from its row.
    FILE *devnull = fopen("/dev/null", "r+");
    ASSERT_NE(devnull, nullptr);
    // cppcheck-suppress unreadVariable ; the trigger's row passes it
    sysCtrlTrigger_t trigger{1, 3, 0, 0, 1};
    char record[128];
    constexpr int32_t kNoState = sim::kErrNoState;
#define KORVA_CALL_HANDLE(n) handle
#define KORVA_CALL_HANDLE_AT(n) &handle
#define KORVA_CALL_OUT(t, n) scratch<t>()
#define KORVA_CALL_IN_OUT(t, n) scratch<t>()
#define KORVA_CALL_NUMBER(t, n) static_cast<t>(argument(#n))
#define KORVA_CALL_NUMBER_AT(t, n) scratch<t>()
#define KORVA_CALL_SELECTOR(t, n) static_cast<t>(argument(#n))
#define KORVA_CALL_TEXT(n, shown) "x"
#define KORVA_CALL_SELECTOR_TEXT(n, shown) "-ports 0/0\n"
#define KORVA_CALL_WORD(n) "oscillatortest"
#define KORVA_CALL_RECORD(n, size) record
#define KORVA_CALL_STREAM(n) devnull
#define KORVA_CALL_TRIGGER(n) &trigger
#define PLATFORM_FUNCTION(fn, type, nullResult, parameters, effect)                                                    \
    EXPECT_TRUE(refusedForNoState(fn(KORVA_EACH(KORVA_CALL_, KORVA_COMMA, parameters)), kNoState)) << #fn;
#include "platform_ops.def"
    fclose(devnull);
    errno = 0;
    EXPECT_EQ(platformOpen(kPlatformDevice, O_RDWR), -1);
    EXPECT_EQ(errno, EIO);
    uint8_t stats[kSinStatsSize] = {};
    EXPECT_NE(platformIoctl(dev, kSinStatsRequest, stats), 0);
    EXPECT_NE(platformIoctl(dev, kSinTableRequest, stats), 0);
    uint32_t status = 0;
    EXPECT_NE(platformIoctl(dev, kTmethodStatusRequest, &status), 0);
    EXPECT_EQ(sysModClose(&handle), kNoState);
    platformClose(dev);
    // The line was said once, at the first operation.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "korvasim: " + line + "\n");

    EXPECT_EQ(read("state"), damaged);
    EXPECT_EQ(read("calls"), calls);
    sim::Error again;
    EXPECT_FALSE(sim::load(again));
    EXPECT_EQ(textOf(again), line);
}

TEST_F(SimDamaged, ACountedFaultIsNotUsedUpOnAStateDamagedSinceItWasLoaded) {
    sim::Error e;
    ASSERT_TRUE(sim::transact(e, [](sim::Doc &doc) { return sim::docSet(doc, "fail.sysCtrlGetCpSlot", "42 2", 4); }));
    uint32_t handle = 0;
    ASSERT_EQ(sysModInit_v1(&handle), 0);
    int32_t slot = 0;
    EXPECT_EQ(sysCtrlGetCpSlot(handle, &slot), 42); // One fault is used up.
    truncateState();
    const std::string damaged = read("state");

    testing::internal::CaptureStderr(); // The line, as this process has not said it yet.
    EXPECT_EQ(sysCtrlGetCpSlot(handle, &slot), sim::kErrNoState);
    EXPECT_EQ(hilSetReferenceClock(handle, 0), sim::kErrNoState);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read("state"), damaged);
}

} // namespace
