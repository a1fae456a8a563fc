// Decimal conversions behave as on the 32-bit target, whose long has 32 bits.
#include "command.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Runs the command helpers through tables of inputs and expected results: decimal parsing, option
// matching, exit status mapping and the dispatcher's refusal of an empty argument vector. The
// tests share no state and may run in any order. Parsing is also checked against the host's own
// strtol, so a wrong table entry shows up as well.
TEST(Strtol32, ClampsAndStopsLikeA32BitStrtol) {
    // Parsing is base 10 only: "010" is 10, and "0x10" stops at the x and gives 0. 214748364 is
    // INT32_MAX / 10, the last value that can still take another digit; 2147483650 then overflows
    // on its final digit and 21474836470 one digit later.
    struct {
        const char *text;
        int32_t value;
    } const cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"010", 10},
        {"0x10", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
        {"-99999999999999999999999", INT32_MIN},
        {"\t\n\v\f\r 12", 12},
        {"- 5", 0},
        {"+-5", 0},
        {"--5", 0},
        {"214748364", 214748364},
        {"-2147483647", -2147483647},
        {"2147483650", INT32_MAX},
        {"21474836470", INT32_MAX},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(strtol32(c.text), c.value) << '"' << c.text << '"';
        // The same as the C library's strtol, clamped to 32 bits.
        const long v = strtol(c.text, nullptr, 10);
        // The clamp matters where long has 64 bits. The 23-digit inputs overflow even that, but
        // strtol then returns LONG_MAX or LONG_MIN, which clamps to the same limit.
        EXPECT_EQ(strtol32(c.text), v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
    }
}

// The matchers of the option scans, for a C string and for a table's view of
// the same word.
TEST(ArgMatchers, BeginsWithAndIsTheWord) {
    struct {
        const char *arg, *word;
        bool begins, is;
    } const cases[] = {
        {"-slot", "-slot", true, true},   {"-slots", "-slot", true, false},
        {"-slo", "-slot", false, false},  {"--slot", "-slot", false, false},
        {"--slot", "--slot", true, true}, {"-SLOT", "-slot", false, false},
        {"", "-slot", false, false},      {"", "", true, true},
        {"LOWER", "LOW", true, false},    {"low", "LOW", false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(argBeginsWith(c.arg, c.word), c.begins) << c.arg << " " << c.word;
        EXPECT_EQ(argBeginsWith(c.arg, std::string_view(c.word)), c.begins) << c.arg << " " << c.word;
        EXPECT_EQ(argIs(c.arg, c.word), c.is) << c.arg << " " << c.word;
    }
}

// An exit status keeps only its low 8 bits, so 256 would reach the caller as 0. Just such nonzero
// results are replaced: 257 stays 257 and is seen as 1.
TEST(ExitStatusOf, AResultTheCallerWouldSeeAsZeroBecomes255) {
    struct {
        int32_t result, status;
    } const cases[] = {
        {0, 0},       {1, 1},           {3, 3},   {255, 255}, {256, 255}, {512, 255},   {-256, 255},
        {65536, 255}, {INT32_MIN, 255}, {-1, -1}, {300, 300}, {257, 257}, {-255, -255}, {INT32_MAX, INT32_MAX},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(exitStatusOf(c.result), c.status) << c.result;
        // What the caller sees: zero only for a success.
        EXPECT_EQ(static_cast<uint32_t>(exitStatusOf(c.result)) & 0xffu,
                  c.result == 0 ? 0u : static_cast<uint32_t>(c.status) & 0xffu);
    }
}

TEST(Dispatch, AnEmptyArgumentVectorIsRefused) {
    // With argc 0 the only element is the terminating null, so there is no program name to look
    // up.
    char *argv[] = {nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(dispatch(0, argv), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  Can not call directly, must call through links named:\n"
              "hwx_cmd, voltageMargin, referenceClock, forceSlave, getBladeParameters, "
              "saveBladeParameters, logData orgetPLLStatus\n");
}

} // namespace
