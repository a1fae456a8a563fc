// The simulated platform refuses what a real one would: handles it did not
// hand out or already closed, and parameter-store offsets outside the record.
#include "hil.h"
#include "sim_state.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Exercises the simulated platform through its public calls, checking results at and just beyond
// each bound and that refused calls leave outputs alone. The suite points KORVA_SIM_DIR at one new
// directory before the first open, and each fixture test then gets an open handle that is closed
// afterwards. Because the directory is shared, the two store tests write to different records, 4
// and 6. The escape test at the end needs neither handle nor directory.
class SimPlatform : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static char dir[] = "/tmp/korva-sim-unit-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        setenv("KORVA_SIM_DIR", dir, 1);
    }
    void SetUp() override {
        ASSERT_EQ(sysModInit_v1(&handle), 0);
        ASSERT_NE(handle, 0u);
    }
    void TearDown() override { sysModClose(&handle); }
    uint32_t handle = 0;
};

TEST_F(SimPlatform, RefusesForeignAndClosedHandles) {
    // The starting 2 differs from the blade's real slot 5, so a refused call that wrote its output
    // would be noticed.
    int32_t slot = 2;
    EXPECT_EQ(sysCtrlGetCpSlot(handle + 1, &slot), sim::kErrBadHandle);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(sysCtrlGetCpSlot(handle, &slot), 0);
    EXPECT_EQ(slot, 5);
    // Closing through a copy keeps the old number in handle, whatever the close does to its
    // argument, so the next call can present a closed handle.
    uint32_t copy = handle;
    EXPECT_EQ(sysModClose(&copy), 0);
    EXPECT_EQ(sysCtrlGetCpSlot(handle, &slot), sim::kErrBadHandle);
    EXPECT_EQ(sysModClose(&copy), sim::kErrBadHandle);
    // Leaves an open handle for TearDown to close.
    ASSERT_EQ(sysModInit_v1(&handle), 0);
}

TEST_F(SimPlatform, RefusesSlotsTheChassisLacksAndWrongUnits) {
    uint8_t pll = 0;
    EXPECT_EQ(hilGetPLLSync(handle, 1, 16, &pll), sim::kErrNoSlot);
    EXPECT_EQ(hilGetPLLSync(handle, 1, -1, &pll), sim::kErrNoSlot);
    EXPECT_EQ(hilGetPLLSync(handle, 2, 0, &pll), sim::kErrRange);
    EXPECT_EQ(pll, 0);
    EXPECT_EQ(hilGetPLLSync(handle, 1, 15, &pll), 0);
    EXPECT_EQ(pll, 3);
}

struct StoreCase {
    int32_t offset;
    int32_t result;
    size_t len;
};

// A write fits when offset + length + 1 is at most 128, the 1 being the terminator. Offset 1 with
// 126 characters fills the record exactly; with 127 it needs 129 and is refused.
TEST_F(SimPlatform, StoreKeepsTextAndTerminatorInsideTheRecord) {
    constexpr StoreCase cases[] = {
        {0, 0, 126},
        {0, 0, 127},
        {1, 0, 126},
        {1, sim::kErrRange, 127},
        {127, 0, 0},
        {127, sim::kErrRange, 1},
        {128, sim::kErrRange, 0},
        {-1, sim::kErrRange, 0},
        {INT32_MIN, sim::kErrRange, 3},
    };
    for (const StoreCase &c : cases) {
        char data[200] = {};
        memset(data, 'a', c.len);
        EXPECT_EQ(hilSetBladeBurnInData(handle, 1, 4, c.offset, data), c.result)
            << "offset " << c.offset << " length " << c.len;
    }
}

TEST_F(SimPlatform, StoreLaysTextAtOffsetAndReadAlwaysEndsInsideTheBuffer) {
    char full[128];
    memset(full, 'x', 127);
    full[127] = '\0';
    ASSERT_EQ(hilSetBladeBurnInData(handle, 1, 6, 0, full), 0);
    ASSERT_EQ(hilSetBladeBurnInData(handle, 1, 6, 2, "ab"), 0);

    char buf[130];
    memset(buf, '#', sizeof buf);
    ASSERT_EQ(hilGetBladeBurnInData(handle, 1, 6, 0, buf), 0);
    EXPECT_STREQ(buf, "xxab");
    // "ab" and its terminator replaced bytes 2 to 4 only, so the earlier fill remains from byte 5.
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(buf[127], '\0');
    EXPECT_EQ(buf[128], '#'); // nothing written past the 128 bytes

    ASSERT_EQ(hilGetBladeBurnInData(handle, 1, 6, 4, buf), 0);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'x');
    EXPECT_EQ(hilGetBladeBurnInData(handle, 1, 6, 128, buf), sim::kErrRange);
}

TEST_F(SimPlatform, MmiRegistersAreTheBladesOnly) {
    uint32_t count = 1;
    uint8_t value = 9;
    EXPECT_EQ(hilGetMMIData(handle, 8, 2, &count, &value), sim::kErrRange);
    EXPECT_EQ(hilGetMMIData(handle, 7, 0, &count, &value), sim::kErrRange);
    EXPECT_EQ(value, 9);
    const uint8_t byte = 0xab;
    EXPECT_EQ(hilSetMMIData(handle, 8, 29, 1, &byte), 0);
    EXPECT_EQ(hilGetMMIData(handle, 8, 29, &count, &value), 0);
    EXPECT_EQ(value, 0xab);
}

TEST(SimText, EscapeRoundTripsEveryByte) {
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
    // An escaped byte takes up to four characters, as in \x41, plus one terminator for the whole
    // text.
    char text[256 * 4 + 1];
    const size_t n = sim::escape(bytes, sizeof bytes, true, text, sizeof text);
    EXPECT_EQ(memchr(text, '\n', n), nullptr);
    uint8_t back[256];
    ASSERT_EQ(sim::unescape(text, n, back, sizeof back), 256);
    EXPECT_EQ(memcmp(bytes, back, sizeof bytes), 0);
    // Malformed or oversized input gives -1: a hex escape one digit short, a lone final backslash,
    // then three bytes for a buffer of two.
    EXPECT_EQ(sim::unescape("\\x4", 3, back, sizeof back), -1);
    EXPECT_EQ(sim::unescape("ab\\", 3, back, sizeof back), -1);
    EXPECT_EQ(sim::unescape("abc", 3, back, 2), -1);
}

} // namespace
