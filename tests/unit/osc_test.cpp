// The oscillator test's arithmetic and parsing: the stability check, the
// "0x" option values, the limits, the scale and the float-to-int conversions,
// and the output reader on a descriptor select could not wait on.
#include "osc.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

namespace {

// Checks the oscillator test's calculations against worked tables, then feeds the output reader
// through a pipe. The arithmetic tests depend on nothing outside their own tables. The reader test
// changes the whole process: it sets KORVA_SIM_DIR and may raise the soft descriptor limit, and
// neither is restored. X is the steady sample value from which the stability cases deviate.
constexpr int32_t X = 39475802;

// The result is the number of samples cleared. It can exceed the visible changes, since clearing a
// sample that is already 0 leaves it as it was.
struct DeltaCase {
    const char *what;
    int32_t limit;
    int32_t samples[10];
    int32_t cleared[10]; // The samples after the check.
    int32_t deltas[10];
    int32_t result;
};

// Delta i is the larger minus the smaller of sample i and the next one, the tenth being paired
// with the first; a delta above the limit clears sample i. In the "all judged" row the tenth
// sample survives because it is compared with the original 10000, not with the 0 that replaces it.
// In the wrapping row INT32_MAX - INT32_MIN becomes -1, which is not above 100, so only the last
// sample counts as cleared.
TEST(CheckDeltas, ClearsEachSampleTooFarFromTheNextOfTheRing) {
    // Laid out by hand: a case a row, its samples and what the check makes of them.
    // clang-format off
    const DeltaCase cases[] = {
        {"equal samples", 0, {X, X, X, X, X, X, X, X, X, X}, {X, X, X, X, X, X, X, X, X, X},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {"first sample off: it and the tenth", 6000, {1, X, X, X, X, X, X, X, X, X},
         {0, X, X, X, X, X, X, X, X, 0}, {X - 1, 0, 0, 0, 0, 0, 0, 0, 0, X - 1}, 2},
        {"fifth sample off: it and the fourth", 6000, {X, X, X, X, X + 6001, X, X, X, X, X},
         {X, X, X, 0, 0, X, X, X, X, X}, {0, 0, 0, 6001, 6001, 0, 0, 0, 0, 0}, 2},
        {"a difference equal to the limit is accepted", 6000, {X, X, X, X, X + 6000, X, X, X, X, X},
         {X, X, X, X, X + 6000, X, X, X, X, X}, {0, 0, 0, 6000, 6000, 0, 0, 0, 0, 0}, 0},
        {"all judged before any is cleared", 6000, {10000, X, X, X, X, X, X, X, X, 10000},
         {0, X, X, X, X, X, X, X, 0, 10000}, {X - 10000, 0, 0, 0, 0, 0, 0, 0, X - 10000, 0}, 2},
        {"distances wrap at 32 bits", 100, {INT32_MAX, INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0},
         {INT32_MAX, INT32_MIN, 0, 0, 0, 0, 0, 0, 0, 0}, {-1, INT32_MIN, 0, 0, 0, 0, 0, 0, 0, INT32_MAX}, 1},
    };
    // clang-format on
    for (const DeltaCase &c : cases) {
        int32_t samples[10];
        int32_t deltas[10];
        // The check clears samples in place, so each case works on a copy of its const row.
        memcpy(samples, c.samples, sizeof samples);
        EXPECT_EQ(checkDeltas(10, c.limit, samples, deltas), c.result) << c.what;
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(samples[i], c.cleared[i]) << c.what << ", sample " << i;
            EXPECT_EQ(deltas[i], c.deltas[i]) << c.what << ", delta " << i;
        }
    }
    // In a ring of one the sample is its own neighbour, so the distance is 0. The starting 99
    // proves that the delta is really written.
    int32_t one[1] = {7};
    int32_t delta[1] = {99};
    EXPECT_EQ(checkDeltas(1, 0, one, delta), 0);
    EXPECT_EQ(delta[0], 0);
}

// After "0x" the digits are read as a decimal number, then its thousands, hundreds, tens and units
// are weighted 4096, 256, 16 and 1. So "0x12345" is 12*4096 + 3*256 + 4*16 + 5 = 49989, and "0x1f"
// stops at the f and gives 1. "0x99999999999" is first clamped to 2147483647, and the weighted sum
// then wraps at 32 bits to 206157383.
TEST(ParseCmdforInt, ValueForms) {
    const struct {
        const char *value;
        int32_t result;
    } cases[] = {
        {"0x12", 18},
        {"0X99", 153},
        {"0x100", 256},
        {"0x1234", 4660},
        {"0x9999", 39321},
        {"0x10000", 40960},
        {"0x12345", 49989},
        {"0x1f", 1},
        {"0xff", 0},
        {"0x-12", -18},
        {"0x", 0},
        {"010", 10},
        {" -7x", -7},
        {"abc", 0},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"0x99999999999", 206157383},
    };
    for (const auto &c : cases) {
        char prog[] = "diagosc", opt[] = "-slot";
        char value[32];
        snprintf(value, sizeof value, "%s", c.value);
        char *argv[] = {prog, opt, value, nullptr};
        EXPECT_EQ(parseCmdforInt("-slot", -1, 0, 3, argv), c.result) << c.value;
    }
}

TEST(ParseCmdforInt, SearchesFromTheLastArgumentButNeverArgv0) {
    char prog[] = "-slot", a[] = "-slot", b[] = "3", c[] = "-slots", d[] = "5";
    char *argv[] = {prog, a, b, c, d, nullptr};
    // "-slots" matches because an option needs only to begin with the name, and being last it wins
    // over the earlier "-slot" with 3.
    EXPECT_EQ(parseCmdforInt("-slot", -1, 0, 5, argv), 5);
    EXPECT_EQ(parseCmdforInt("-slot", -1, 0, 3, argv), 3);
    // Only argv[0] is left to search; it equals the option but is skipped, so the default -1 comes
    // back.
    EXPECT_EQ(parseCmdforInt("-slot", -1, 0, 1, argv), -1);
    EXPECT_EQ(parseCmdforInt("-ppm", 42, 0, 5, argv), 42);
}

// The limits lie around 212500 by the given parts per million: 50 ppm is 10.625 either way. A ppm
// of 0 or -1 selects the default, 200 ppm or 100 ppm when burnin is nonzero. An explicit ppm
// overrides burnin, as the row with 200 and 1 shows.
TEST(OscLimits, DefaultBurninAndPpm) {
    const struct {
        int32_t ppm, burnin;
        double min, max;
    } cases[] = {
        {-1, 0, 212457.5, 212542.5},      {0, 0, 212457.5, 212542.5},      {-1, 1, 212478.75, 212521.25},
        {0, -1, 212478.75, 212521.25},    {100, 0, 212478.75, 212521.25},  {200, 1, 212457.5, 212542.5},
        {1, 0, 212499.7875, 212500.2125}, {50, 1, 212489.375, 212510.625},
    };
    for (const auto &c : cases) {
        const OscLimits l = oscLimits(c.ppm, c.burnin);
        EXPECT_DOUBLE_EQ(l.min, c.min) << "ppm " << c.ppm << " burnin " << c.burnin;
        EXPECT_DOUBLE_EQ(l.max, c.max) << "ppm " << c.ppm << " burnin " << c.burnin;
    }
}

TEST(OscArithmetic, ScaleWrapsTheProductAndRoundsToSinglePrecision) {
    const struct {
        int32_t fcdevide, smp, asicWrap;
        float cpuFreq, scale;
    } cases[] = {
        {8, 16, 65536, 1000000.0f, 8388608000000.0f}, {65536, 65536, 1, 1000000.0f, 0.0f}, // 2^32 wraps to 0
        {65536, 32768, 1, 2.0f, -4294967296.0f},                                           // 2^31 wraps to INT32_MIN
        {-8, 16, 65536, 1000.0f, -8388608000.0f},     {3, 5, 7, 833333.0f, 87499965.0f},   // 105 * 833333 exactly
        {16777217, 1, 1, 1.0f, 16777216.0f},                                               // P itself rounded to single
    };
    for (const auto &c : cases) {
        diagOSCdata d{};
        d.FCdevide = c.fcdevide;
        d.Smp = c.smp;
        d.asicWrap = c.asicWrap;
        d.cpuFreq = c.cpuFreq;
        // Exact equality is intended. 87499965 has no single-precision form, so both the literal
        // and the result must round to the same neighbour, 87499968.
        EXPECT_EQ(oscScale(d), c.scale) << c.fcdevide << " " << c.smp << " " << c.asicWrap;
    }
}

// Converting NaN or an out-of-range double with a plain cast is undefined in C++, so these rows
// pin down the result for each.
TEST(OscArithmetic, ConversionsTruncateTowardZeroAndSaturate) {
    const struct {
        double v;
        int32_t result;
    } cases[] = {
        {212500.9, 212500},         {-1.9, -1},
        {2147483647.9, INT32_MAX},  {2147483648.0, INT32_MAX},
        {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN},
        {HUGE_VAL, INT32_MAX},      {-HUGE_VAL, INT32_MIN},
        {std::nan(""), 0},
    };
    for (const auto &c : cases) EXPECT_EQ(truncToInt32(c.v), c.result) << c.v;

    EXPECT_EQ(oscMeasureDelta(1000000.0f), 6000);
    // 0.006 of 833333 is 4999.998, which is truncated rather than rounded to 5000.
    EXPECT_EQ(oscMeasureDelta(833333.0f), 4999);
    EXPECT_EQ(oscMeasureDelta(-5.0f), 0);
    EXPECT_EQ(oscMeasureDelta(0.0f), 0);
}

TEST(ReadTmethodOutput, ReadsKeysFromADescriptorPastFdSetsize) {
    static char dir[] = "/tmp/korva-osc-unit-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("KORVA_SIM_DIR", dir, 1);
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // An fd_set holds only descriptors below FD_SETSIZE, so a reader that put this one into a set
    // would write outside it.
    const int high = FD_SETSIZE + 10;
    // A descriptor number must be below the soft limit, so the limit has to be at least high + 1
    // before dup2 can succeed.
    if (lim.rlim_cur <= static_cast<rlim_t>(high)) {
        if (lim.rlim_max <= static_cast<rlim_t>(high)) GTEST_SKIP() << "descriptor limit too low";
        lim.rlim_cur = static_cast<rlim_t>(high) + 1;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(dup2(p[0], high), high);
    close(p[0]);
    FILE *stream = fdopen(high, "r");
    ASSERT_NE(stream, nullptr);
    const char out[] = "asicWrap 65536 FCdevide 8\nSmp 16\nCpuCnt 4705882\nCpuCnt 4705883\n";
    ASSERT_EQ(write(p[1], out, sizeof out - 1), static_cast<ssize_t>(sizeof out - 1));
    // With the last write end closed, the reader meets end of file after the text instead of
    // waiting for more.
    close(p[1]);

    diagOSCdata d{};
    // The output has no cpuFreq, so this value must survive the read.
    d.cpuFreq = 2.5f;
    // Not a test method's stream: the status request fails, the counts are read.
    EXPECT_NE(readTmethodOutput(stream, &d), 0);
    fclose(stream);
    // Two CpuCnt lines were sent; the later one stands.
    EXPECT_EQ(d.CpuCnt, 4705883);
    EXPECT_EQ(d.asicWrap, 65536);
    EXPECT_EQ(d.FCdevide, 8);
    EXPECT_EQ(d.Smp, 16);
    EXPECT_EQ(d.cpuFreq, 2.5f);
}

} // namespace

TEST(PortParam, FormatsLikePrintf) {
    // The last pair gives the longest text here, 30 characters and a terminator, well inside the
    // 40 bytes.
    const int32_t values[][2] = {{0, 0}, {3, 0}, {12, 0}, {-1, 7}, {INT32_MAX, INT32_MIN}};
    for (const auto &v : values) {
        char want[40], got[40];
        snprintf(want, sizeof want, "-ports %d/%d\n", v[0], v[1]);
        formatPortParam(got, v[0], v[1]);
        EXPECT_STREQ(got, want);
    }
}
