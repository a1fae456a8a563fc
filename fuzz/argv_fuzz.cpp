// Arbitrary argument vectors and KORVA_SLOTNO values for every command,
// through the dispatcher, against the simulated blade with platform faults,
// blade settings, test-method runs and shell results chosen by the input, so
// that every failure path is fuzzed too.
//
// Input: byte 0 selects the name the program is started under (one of the
// link names, by its index in the build's list, or with the list's length
// the first word itself), byte 1 holds flags, byte 2
// the counts of the test method's part; then come the faults, the settings,
// the test-method runs, the shell's result, and the words separated by zero
// bytes. Flags: bit 0, the first word is the value of KORVA_SLOTNO (else it
// is unset); bits 1-2, how the link name is written (as is, upper case,
// under a directory, with a suffix); bits 3-4, the number of faults (0 to
// 3); bits 5-7, the number of settings (0 to 7). Byte 2: bits 0-2, the
// number of test-method runs (0 to 7); bit 3, a shell result follows.
//
// A fault is what `bladesim fail OP RESULT [COUNT]` sets: a byte for the
// operation (an index into the simulator's list, modulo its length), a form
// byte, then the result in 0, 1, 2 or 4 bytes (big-endian, sign-extended) as
// the form's low two bits say. The form's other bits are the count (0: every
// call). A result of 0, success without the work, and small results are
// thus a byte away from any other.
//
// A setting is what `bladesim set KEY VALUE` sets: a byte for the key (an
// index into the simulator's keys), a byte for its index (a slot, or an MMI
// register by its place in the list), a length byte and the value's text. A
// value the key does not take, or one with a zero byte, is left out, as
// bladesim refuses it or never gets it.
//
// The test method is played in this process (played_tmethod.h). Each run is
// a repeat byte (the number of runs it stands for, 0: all the rest), an end
// byte (bit 7: it ends before it reads its parameters; bits 0-6: its end
// status), a length byte and its output. Runs past the input's are the
// simulator's default test method's, whose output is taken once at start
// from the real stand-in. The platform's diag and status calls for it keep
// the simulator's faults. The shell's result is two bytes, a kind (modulo 3:
// exited with the value, killed by the signal the value names, or the shell
// could not be started) and a value; without it a shell command returns what
// the simulator's stand-in would (spinfab: spinfab.exit; the error log: 0).
//
// Each input starts from the default blade with its own faults and settings
// (blade_image.h) and empty logs, and must leave no descriptor open.
#include "blade_image.h"
#include "command.h"
#include "fuzz_links.h"
#include "fuzz_scratch.h"
#include "osc.h"
#include "played_tmethod.h"
#include "sim_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

using fuzz::Blade;
using fuzz::Entry;
using fuzz::fail;

constexpr const char *kLinks[] = {KORVA_FUZZ_LINKS};
constexpr size_t kLinkCount = sizeof kLinks / sizeof kLinks[0];
constexpr size_t kMaxWords = 32;

constexpr size_t kMaxFaults = 3;
constexpr size_t kMaxSettings = 7;
static_assert(kMaxFaults + kMaxSettings <= fuzz::kMaxBladeLines);

char g_libexec[4096];

// The input after its first three bytes, read in order.
struct Input {
    const uint8_t *data;
    size_t size;
    size_t at;

    // The next n bytes; nullptr when the input ends first.
    const uint8_t *take(size_t n) {
        if (size - at < n) return nullptr;
        const uint8_t *p = data + at;
        at += n;
        return p;
    }
};

// Reads one fault; false when the input ends first.
bool takeFault(Input &in, Entry *f) {
    constexpr size_t kResultBytes[] = {0, 1, 2, 4};
    const uint8_t *head = in.take(2);
    if (!head) return false;
    const std::string_view op = sim::kOps[head[0] % sim::kOps.size()];
    const uint8_t form = head[1];
    const size_t n = kResultBytes[form & 3u];
    const uint8_t *p = in.take(n);
    if (!p) return false;
    uint32_t bits = 0;
    for (size_t i = 0; i < n; ++i) bits = (bits << 8) | p[i];
    // A result shorter than four bytes is sign-extended.
    if (n > 0 && n < 4 && (bits >> (8 * n - 1)) != 0) bits |= ~0u << (8 * n);
    const int32_t result = static_cast<int32_t>(bits);
    const int count = (form >> 2) == 0 ? -1 : (form >> 2);
    snprintf(f->key, sizeof f->key, "fail.%.*s", static_cast<int>(op.size()), op.data());
    const int len = snprintf(f->value, sizeof f->value, "%d %d", static_cast<int>(result), count);
    f->valueLen = len > 0 ? static_cast<size_t>(len) : 0;
    return true;
}

// Reads one setting; false when the input ends first, and an empty key when
// the key does not take the value.
bool takeSetting(Input &in, Entry *s) {
    const uint8_t *head = in.take(3);
    const uint8_t *text = head ? in.take(head[2]) : nullptr;
    if (!text) return false;
    s->key[0] = '\0';
    // No command line can hold a zero byte, so such a value is left out.
    if (memchr(text, 0, head[2])) return true;
    const sim::KeyInfo &info = sim::kKeys[head[0] % sim::kKeys.size()];
    const int name = static_cast<int>(info.name.size());
    if (!info.indexed()) {
        snprintf(s->key, sizeof s->key, "%.*s", name, info.name.data());
    } else if (info.index == sim::Index::MmiRegister) {
        snprintf(s->key, sizeof s->key, "mmi.%u",
                 static_cast<unsigned>(sim::kMmiRegisters[head[1] % sim::kMmiRegisters.size()]));
    } else {
        snprintf(s->key, sizeof s->key, "%.*s.%d", name, info.name.data(), head[1] % sim::kSlots);
    }
    char scratch[sizeof s->value];
    const sim::Checked checked = sim::checkValue(info, std::string_view(reinterpret_cast<const char *>(text), head[2]),
                                                 scratch, sizeof scratch);
    if (!checked.ok || checked.stored.size() >= sizeof s->value) {
        s->key[0] = '\0';
        return true;
    }
    memcpy(s->value, checked.stored.data(), checked.stored.size());
    s->valueLen = checked.stored.size();
    return true;
}

// The faults (flags bits 3-4) and the settings (bits 5-7).
void takeBlade(Input &in, uint8_t flags, Blade *blade) {
    blade->n = 0;
    for (size_t i = (flags >> 3) & 3u; i > 0 && takeFault(in, &blade->e[blade->n]); --i) ++blade->n;
    for (size_t i = flags >> 5; i > 0 && takeSetting(in, &blade->e[blade->n]); --i) ++blade->n;
}

// The test-method runs (bits 0-2 of the method byte), played from here on.
void takeRuns(Input &in, uint8_t method) {
    fuzz::Run runs[fuzz::kMaxRuns];
    size_t n = 0;
    for (size_t i = method & 7u; i > 0; --i) {
        const uint8_t *head = in.take(3);
        const uint8_t *text = head ? in.take(head[2]) : nullptr;
        if (!text) break;
        runs[n++] = fuzz::Run{head[0], head[1], text, head[2]};
    }
    fuzz::playRuns(runs, n);
}

// --- The shell ----------------------------------------------------------------

bool g_haveShellResult = false;
int g_shellResult = 0;

int shellResultOf(uint8_t kind, uint8_t value) {
    switch (kind % 3) {
    case 0: return value << 8;       // The shell exited with the value.
    case 1: return (value % 31) + 1; // The shell was killed by a signal.
    default: return -1;              // The shell could not be started.
    }
}

// The shell's result, when bit 3 of the method byte says one follows.
void takeShellResult(Input &in, uint8_t method) {
    g_haveShellResult = false;
    if ((method & 8u) == 0) return;
    if (const uint8_t *p = in.take(2)) {
        g_haveShellResult = true;
        g_shellResult = shellResultOf(p[0], p[1]);
    }
}

bool baseIs(const char *invoked, const char *link) {
    const char *slash = strrchr(invoked, '/');
    const char *base = slash ? slash + 1 : invoked;
    return strncasecmp(base, link, strlen(link)) == 0;
}

// The only shell commands a command may run: the spinfab test with options
// it formatted itself, and the platform's error-log command.
bool isSpinfabCommand(const char *command) {
    if (strncmp(command, "spinfab ", 8) != 0) return false;
    for (const char *p = command; *p; ++p)
        if (!(*p == ' ' || *p == '-' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ||
              (*p >= 'A' && *p <= 'Z')))
            return false;
    return true;
}

bool isErrorLogCommand(const char *command) {
    // The stand-in's path quoted, as the simulator passes it (the scratch
    // directory's name holds no quote).
    const size_t n = strlen(g_libexec);
    return command[0] == '\'' && strncmp(command + 1, g_libexec, n) == 0 &&
           strncmp(command + 1 + n, "/forceerror'", 12) == 0;
}

// --- The command line -----------------------------------------------------------

// The words, each its own writable string as a process gets them; the
// first of them not yet used is next.
struct Words {
    char *word[kMaxWords];
    size_t count;
    size_t next;
};

void takeWords(const Input &in, Words *words) {
    static char text[65536];
    const size_t n = in.size - in.at < sizeof text - 1 ? in.size - in.at : sizeof text - 1;
    memcpy(text, in.data + in.at, n);
    text[n] = '\0';
    words->count = 0;
    words->next = 0;
    for (size_t i = 0; i <= n && words->count < kMaxWords;) {
        words->word[words->count++] = text + i;
        i += strlen(text + i) + 1;
    }
}

// Sets KORVA_SLOTNO to the first word when bit 0 of the flags is set, and
// unsets it otherwise.
void setSlotNo(uint8_t flags, Words &words) {
    if (flags & 1) setenv("KORVA_SLOTNO", words.word[words.next++], 1);
    else unsetenv("KORVA_SLOTNO");
}

// The name the command is started under, into name (256 bytes): a link
// (flags bits 1-2 say how it is written), or with select past the links the
// next word. False when there is no word left for it.
bool takeName(size_t select, uint8_t flags, Words &words, char *name) {
    constexpr size_t kName = 256;
    if (select == kLinkCount) {
        if (words.next >= words.count) return false;
        snprintf(name, kName, "%s", words.word[words.next++]);
        return true;
    }
    const char *link = kLinks[select];
    switch ((flags >> 1) & 3) {
    case 0: snprintf(name, kName, "%s", link); break;
    case 1:
        snprintf(name, kName, "%s", link);
        for (char *p = name; *p; ++p)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        break;
    case 2: snprintf(name, kName, "/usr/local/bin/%s", link); break;
    default: snprintf(name, kName, "%s.sh", link); break;
    }
    return true;
}

// Starts the command under NAME with the remaining words as its arguments,
// on the blade put in place, and checks what it leaves: no descriptor open,
// no log and no file of logdata's.
void runCommand(char *name, Words &words) {
    char *argv[kMaxWords + 2];
    int32_t argc = 0;
    argv[argc++] = name;
    while (words.next < words.count) argv[argc++] = words.word[words.next++];
    argv[argc] = nullptr;
    // logdata appends to the file its first argument names: keep it a plain
    // file name in the scratch directory.
    const bool logdata = baseIs(name, "logdata") && argc > 1;
    if (logdata)
        for (char *p = argv[1]; *p; ++p)
            if (*p == '/') *p = '_';

    const fuzz::OpenDescriptors before = fuzz::openDescriptors();
    dispatch(argc, argv);
    fflush(stdout);
    sim::Error e;
    // The simulator keeps its call log open between calls, and this process
    // holds its side of each played test method: both are closed before the
    // descriptors are compared.
    sim::clearLogs(e);
    fuzz::endPlayedRuns();
    const fuzz::OpenDescriptors after = fuzz::openDescriptors();
    if (logdata) unlink(argv[1]);
    if (!(after == before)) {
        int left = 0;
        for (size_t i = 0; i < sizeof after.bits / sizeof after.bits[0]; ++i)
            left += __builtin_popcountll(after.bits[i] & ~before.bits[i]);
        fprintf(stderr, "fuzz: %s left %d descriptor(s) open\n", name, left);
        abort();
    }
}

} // namespace

// The linker's --wrap sends the commands' calls of system here.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" {

// A shell command other than those is text from the command line reaching
// the shell: a fault, and never run. Those are answered here.
int __wrap_system(const char *command) {
    if (!command) fail("unexpected shell command: (null)");
    const bool spinfab = isSpinfabCommand(command);
    if (!spinfab && !isErrorLogCommand(command)) {
        fprintf(stderr, "fuzz: unexpected shell command: %s\n", command);
        abort();
    }
    if (g_haveShellResult) return g_shellResult;
    return spinfab ? static_cast<int>(sim::lookupInt("spinfab.exit") & 0xff) << 8 : 0;
}

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// One run of the oscillator test's channel (open, send, read, status) on a
// blade with these faults and this end status, through the simulator's test
// method or the one played here: its result and record.
struct Measured {
    int32_t rc;
    diagOSCdata data;
};

bool operator==(const Measured &a, const Measured &b) {
    return a.rc == b.rc && a.data.cpuFreq == b.data.cpuFreq && a.data.CpuCnt == b.data.CpuCnt &&
           a.data.FCdevide == b.data.FCdevide && a.data.Smp == b.data.Smp && a.data.asicWrap == b.data.asicWrap &&
           a.data.slot == b.data.slot && a.data.port == b.data.port;
}

Measured measureOnce(bool play, const char *faultKey, const char *faultValue, uint8_t end) {
    static Blade blade;
    blade.n = 0;
    auto add = [](const char *key, const char *value) {
        Entry &e = blade.e[blade.n++];
        snprintf(e.key, sizeof e.key, "%s", key);
        e.valueLen = static_cast<size_t>(snprintf(e.value, sizeof e.value, "%s", value));
    };
    if (faultKey) add(faultKey, faultValue);
    char status[8];
    snprintf(status, sizeof status, "%u", end);
    // The simulator's test method ends with this status, and so does the
    // played one.
    add("tmethod.status", status);
    fuzz::putBlade(blade);
    const fuzz::Run &deflt = fuzz::defaultRun();
    const fuzz::Run played{0, end, deflt.text, deflt.len};
    fuzz::playRuns(&played, 1);
    fuzz::playTmethod(play);
    Measured m{};
    m.data.slot = 3;
    m.rc = diagOSCtest(&m.data);
    fuzz::playTmethod(true);
    fuzz::endPlayedRuns();
    sim::Error e;
    sim::clearLogs(e);
    return m;
}

// The played test method must answer the oscillator test as the
// simulator's own does, its faults included.
void checkPlayedTmethod() {
    struct Case {
        const char *key, *value;
        uint8_t end;
    };
    constexpr Case kCases[] = {
        {nullptr, nullptr, 0},
        {nullptr, nullptr, 3},
        {"fail.diagOpenTmethod", "-1 -1", 0},
        {"fail.diagSendparamToTmethod", "-5 -1", 0},
        {"fail.diagSendparamToTmethod", "0 -1", 0},
        {"fail.diagSendparamToTmethod", "4 -1", 2},
        {"fail.tmethod.status", "7 -1", 0},
        {"fail.tmethod.status", "-1 1", 1},
    };
    for (const Case &c : kCases) {
        const Measured real = measureOnce(false, c.key, c.value, c.end);
        const Measured played = measureOnce(true, c.key, c.value, c.end);
        if (!(real == played)) {
            fprintf(stderr,
                    "fuzz: the played test method differs from the simulator's with %s %s, end %u: "
                    "%d (CpuCnt %d), not %d (CpuCnt %d)\n",
                    c.key ? c.key : "no fault", c.value ? c.value : "", c.end, played.rc, played.data.CpuCnt, real.rc,
                    real.data.CpuCnt);
            abort();
        }
    }
}

} // namespace

extern "C" {

// libFuzzer's entry points, named by it.
int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::enterScratch();
    snprintf(g_libexec, sizeof g_libexec, "%s", getenv("KORVA_SIM_LIBEXEC"));
    fuzz::resetBlade();
    fuzz::takeDefaultRun();
    fuzz::makeBladeImage();
    checkPlayedTmethod();
    fuzz::resetBlade();
    fuzz::limitDescriptors();
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[1];
    const uint8_t method = data[2];
    Input in{data, size, 3};
    static Blade blade;
    takeBlade(in, flags, &blade);
    takeRuns(in, method);
    takeShellResult(in, method);
    static Words words;
    takeWords(in, &words);
    setSlotNo(flags, words);
    static char name[256];
    if (!takeName(data[0] % (kLinkCount + 1), flags, words, name)) return 0;
    fuzz::putBlade(blade);
    runCommand(name, words);
    return 0;
}

} // extern "C"
