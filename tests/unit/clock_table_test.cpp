// The CPU clock lookup's table: the buffer handed to the sin_table request is
// zero-filled, so entries the request leaves unwritten never read as data;
// and the simulated request writes no more entries than sin_stats reported.
#include "osc.h"
#include "platform_io.h"
#include "sim_state.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

// The unit tests are linked with --wrap=platformIoctl: the commands' calls
// come here first.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" int __real_platformIoctl(int fd, uint32_t request, void *arg);

namespace {

// Set by a test: the bytes of the table buffer the next sin_table request
// is to find all zero; cleared when one was not.
size_t g_tableBytes = 0;
bool g_tableWasZero = false;

} // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's name
extern "C" int __wrap_platformIoctl(int fd, uint32_t request, void *arg) {
    if (request == kSinTableRequest && g_tableBytes > 0) {
        const auto *bytes = static_cast<const uint8_t *>(arg);
        g_tableWasZero = true;
        for (size_t i = 0; i < g_tableBytes; ++i) g_tableWasZero = g_tableWasZero && bytes[i] == 0;
        g_tableBytes = 0;
    }
    return __real_platformIoctl(fd, request, arg);
}

namespace {

// The default blade, in a state directory of this process's own.
void freshBlade() {
    static char dir[] = "/tmp/korva-table-unit-XXXXXX";
    static const bool made = mkdtemp(dir) != nullptr && setenv("KORVA_SIM_DIR", dir, 1) == 0;
    ASSERT_TRUE(made);
    sim::Error e;
    ASSERT_TRUE(sim::transact(e, [](sim::Doc &doc) { return sim::docDefault(doc); }));
}

bool setState(const char *key, const char *value) {
    sim::Error e;
    return sim::transact(e, [&](sim::Doc &doc) { return sim::docSet(doc, key, value, strlen(value)); });
}

TEST(ClockTable, TheBufferIsZeroBeforeTheRequest) {
    freshBlade();
    // Two entries, and a table request that returns 0 without writing them.
    ASSERT_TRUE(setState("dev.entries", "2"));
    ASSERT_TRUE(setState("fail.dev.table", "0 1"));
    // Freed blocks of the table's size, full of bytes that are not zero: an
    // allocation that does not clear would hand one of them out.
    constexpr size_t kBytes = size_t{2} * kSinEntrySize;
    void *used[8];
    bool allMade = true;
    for (void *&p : used) {
        p = malloc(kBytes);
        if (p) memset(p, 0xa5, kBytes);
        allMade = allMade && p;
    }
    for (void *p : used) free(p);
    ASSERT_TRUE(allMade);

    g_tableBytes = kBytes;
    g_tableWasZero = false;
    // No CPU clock in a table of zeros: the run ends before any test-method run.
    EXPECT_EQ(diagOSC(-1, 1, -1, 0, 0), 1);
    EXPECT_EQ(g_tableBytes, 0u) << "no sin_table request";
    EXPECT_TRUE(g_tableWasZero);
}

TEST(ClockTable, TheSimulatedRequestWritesOnlyTheEntriesLastReported) {
    freshBlade();
    ASSERT_TRUE(setState("dev.entries", "2"));
    const int fd = platformOpen(kPlatformDevice, O_RDONLY);
    ASSERT_GE(fd, 0);
    uint8_t stats[kSinStatsSize];
    uint8_t table[4 * kSinEntrySize];
    auto untouchedFrom = [&table](size_t start) {
        for (size_t i = start; i < sizeof table; ++i)
            if (table[i] != 0xa5) return false;
        return true;
    };

    ASSERT_EQ(__real_platformIoctl(fd, kSinStatsRequest, stats), 0);
    uint32_t count = 0;
    memcpy(&count, stats + kSinStatsCountOffset, sizeof count);
    EXPECT_EQ(count, 2u);
    // The blade grows meanwhile: the request still writes the two entries.
    ASSERT_TRUE(setState("dev.entries", "4"));
    memset(table, 0xa5, sizeof table);
    EXPECT_EQ(__real_platformIoctl(fd, kSinTableRequest, table), 0);
    EXPECT_FALSE(untouchedFrom(size_t{2} * kSinEntrySize - 4));
    EXPECT_TRUE(untouchedFrom(size_t{2} * kSinEntrySize));

    // A failed sin_stats request (even with result 0) reports nothing.
    ASSERT_TRUE(setState("fail.dev.stats", "0 1"));
    memset(stats, 0, sizeof stats);
    EXPECT_EQ(__real_platformIoctl(fd, kSinStatsRequest, stats), 0);
    memset(table, 0xa5, sizeof table);
    EXPECT_EQ(__real_platformIoctl(fd, kSinTableRequest, table), 0);
    EXPECT_TRUE(untouchedFrom(0));
    platformClose(fd);
}

} // namespace
