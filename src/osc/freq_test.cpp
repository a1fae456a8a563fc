// The oscillator frequency test: CPU clock from /dev/platform, ten counts a
// pass from the test method, a stability check, the average turned into a
// frequency and compared with the limits.
#include "osc.h"
#include "platform_io.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr double kNominalKhz = 212500.0;
constexpr OscLimits kDefaultLimits = {212457.5, 212542.5};  // +-200 ppm
constexpr OscLimits kBurninLimits = {212478.75, 212521.25}; // +-100 ppm
constexpr double kStabilityFactor = 0.006;
constexpr float kSmallestCpuKhz = 1.0f;
constexpr int32_t kSamples = 10;
constexpr double kDisplayBias = 0.0005;
constexpr double kRoundingBias = 0.5;
constexpr int32_t kRetryBudget = 3;
constexpr int32_t kSeverity = 2;

// Codes of a failed CPU clock lookup.
constexpr int32_t kNoDevice = -5;
constexpr int32_t kRequestFailed = -1;
constexpr int32_t kNoMemory = -12;

constexpr int32_t kEntryType = 9; // The CPU clock entry has this type and index.
constexpr int32_t kEntryIndex = 1;

template <typename T>
T fieldAt(const uint8_t *record, uint32_t offset) {
    T v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}

// The CPU clock in kHz; 0 without a CPU clock entry; a negative code when a
// step fails.
int32_t cpuClockKhz() {
    const int fd = platformOpen(kPlatformDevice, O_RDONLY);
    if (fd < 0) {
        fprintf(stderr, "diagOsc: open %s failed: %s\n", kPlatformDevice, strerror(errno));
        return kNoDevice;
    }
    uint8_t stats[kSinStatsSize] = {};
    int rc = platformIoctl(fd, kSinStatsRequest, stats);
    if (rc != 0) {
        fprintf(stderr, "diagOsc: get sin_stats failed: %s, rc=%d\n", strerror(errno), rc);
        platformClose(fd);
        return kRequestFailed;
    }
    const auto count = fieldAt<uint32_t>(stats, kSinStatsCountOffset);
    // The device names the count: a table too large for the 32-bit address
    // space is no memory, never a wrapped small buffer; an empty one still
    // gets a real buffer whatever malloc(0) answers. Zero-filled, so that
    // entries the request leaves unwritten are never taken for data.
    if (count > UINT32_MAX / kSinEntrySize) {
        platformClose(fd);
        return kNoMemory;
    }
    const size_t bytes = static_cast<size_t>(count) * kSinEntrySize;
    auto *table = static_cast<uint8_t *>(calloc(bytes > 0 ? bytes : 1, 1));
    if (table == nullptr) {
        platformClose(fd);
        return kNoMemory;
    }
    int32_t khz = 0;
    rc = platformIoctl(fd, kSinTableRequest, table);
    if (rc != 0) {
        fprintf(stderr, "diagOsc: get sin_table failed: %s, rc=%d\n", strerror(errno), rc);
        khz = kRequestFailed;
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t *entry = table + static_cast<size_t>(i) * kSinEntrySize;
            if (fieldAt<int32_t>(entry, kSinEntryTypeOffset) == kEntryType &&
                fieldAt<int32_t>(entry, kSinEntryIndexOffset) == kEntryIndex) {
                khz = static_cast<int32_t>(fieldAt<uint32_t>(entry, kSinEntryValueOffset) / 1000u);
                break;
            }
        }
    }
    free(table);
    platformClose(fd);
    return khz;
}

// Unsigned extremes of a pass's samples.
struct Extremes {
    uint32_t lo = UINT32_MAX;
    uint32_t hi = 0;
};
void extendToCover(Extremes &e, uint32_t v) {
    if (v < e.lo) e.lo = v;
    if (v > e.hi) e.hi = v;
}

// The extremes are counts below 2^31, so long prints them alike on 32 and
// 64 bits.
long asLong(uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

// The environment entry outlives the call: the environment refers to it.
char g_slotEntry[256];

} // namespace

int32_t truncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

OscLimits oscLimits(int32_t ppm, int32_t burnin) {
    if (ppm > 0) {
        const double h = static_cast<double>(ppm) * 212.5 / 1000.0;
        return {kNominalKhz - h, kNominalKhz + h};
    }
    return (burnin != 0) ? kBurninLimits : kDefaultLimits;
}

float oscScale(const diagOSCdata &data) {
    const uint32_t p = static_cast<uint32_t>(data.FCdevide) * static_cast<uint32_t>(data.Smp) *
                       static_cast<uint32_t>(data.asicWrap);
    const float scale = static_cast<float>(static_cast<int32_t>(p)) * data.cpuFreq;
    return scale;
}

int32_t oscMeasureDelta(float cpuFreq) { return truncToInt32(static_cast<double>(cpuFreq) * kStabilityFactor); }

int32_t checkDeltas(int32_t count, int32_t limit, int32_t *samples, int32_t *deltas) {
    if (count < 1) return 0;
    // |a - b| as the larger minus the smaller, wrapping at 32 bits.
    auto distance = [](int32_t a, int32_t b) {
        const int32_t big = (a > b) ? a : b;
        const int32_t small = (a > b) ? b : a;
        return static_cast<int32_t>(static_cast<uint32_t>(big) - static_cast<uint32_t>(small));
    };
    for (int32_t i = 0; i + 1 < count; ++i) deltas[i] = distance(samples[i + 1], samples[i]);
    deltas[count - 1] = distance(samples[0], samples[count - 1]);
    int32_t cleared = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (deltas[i] > limit) {
            samples[i] = 0;
            ++cleared;
        }
    }
    return cleared;
}

int32_t LogError(int32_t severity, const char *message) {
    char command[512];
    snprintf(command, sizeof command, "%s -severity %d -message %s", kForceErrorPath, severity, message);
    return platformSystem(command);
}

// The frequency test's steps in the order the system gives them, in one
// function so that it reads as they are given.
// NOLINTNEXTLINE(readability-function-size)
int32_t diagOSC(int32_t slot, int32_t passcnt, int32_t ppm, int32_t burnin, int32_t show) {
    if (passcnt < 1) passcnt = 1;
    if (slot >= 0) {
        snprintf(g_slotEntry, sizeof g_slotEntry, "KORVA_SLOTNO=%d", slot);
        const int rc = putenv(g_slotEntry);
        if (rc != 0) {
            puts("diagOSC: could not define ENV variable.");
            return rc;
        }
    }

    diagOSCdata data{};
    data.slot = slot;
    data.port = 0;
    const OscLimits limits = oscLimits(ppm, burnin);
    data.cpuFreq = static_cast<float>(cpuClockKhz());
    const int32_t measureDelta = oscMeasureDelta(data.cpuFreq);
    if (show != 0)
        printf("diagOSC: cpuFreq %-.2fKhz measureDelta %d\n", static_cast<double>(data.cpuFreq), measureDelta);
    if (data.cpuFreq < kSmallestCpuKhz) return 1;
    if (show != 0) printf("Limits:  max: %-.2fKhz   min: %-.2fKhz\n", limits.max, limits.min);

    int32_t budget = kRetryBudget; // The budget holds for the whole run.
    int32_t result = 0;
    Extremes run;
    for (int32_t pass = 0; pass < passcnt; ++pass) {
        int32_t samples[kSamples] = {};
        int32_t deltas[kSamples];
        for (;;) {
            // Only the samples still 0 cost a test-method run.
            for (int32_t &sample : samples) {
                if (sample != 0) continue;
                sample = diagOSCtest(&data);
                if (sample < 0) {
                    if (sample < -1) puts("Switch blade must be disabled, use switchDisable");
                    return 1;
                }
            }
            if (checkDeltas(kSamples, measureDelta, samples, deltas) == 0) break;
            if (--budget <= 0) {
                LogError(kSeverity, "diagOSC: Oscillator Unstable, can not measure!");
                puts("ERROR: DFC_XTAL, UNSTABLE");
                return 1;
            }
        }

        double sum = 0.0;
        Extremes inPass;
        for (const int32_t sample : samples) {
            sum += static_cast<double>(sample);
            extendToCover(inPass, static_cast<uint32_t>(sample));
        }
        const double avg = sum / static_cast<double>(kSamples);
        const int32_t avgInt = truncToInt32(avg);

        const float scale = oscScale(data);
        if (scale == 0.0f) {
            LogError(kSeverity, "diagOSC: Oscillator data unavailable!");
            puts("ERROR: Oscillator data unavailable!");
            return 1;
        }
        double freq = static_cast<double>(scale) / avg;
        printf("dif: %3ld  min: %ld  max: %ld  AVG: %d", asLong(inPass.hi - inPass.lo), asLong(inPass.lo),
               asLong(inPass.hi), avgInt);
        freq += kDisplayBias;
        printf("  %-.3f Khz\n", freq);

        if (freq > limits.max || freq < limits.min) {
            const int32_t k = truncToInt32(freq + kRoundingBias);
            char text[128];
            snprintf(text, sizeof text, "diagOSC: Oscillator failed, is %d kHz!", k);
            LogError(kSeverity, text);
            printf("ERROR: DFC_XTAL, %d kHz\n", k);
            result = 1;
        }
        extendToCover(run, static_cast<uint32_t>(avgInt));
    }

    if (passcnt >= 2) {
        const double scale = static_cast<double>(oscScale(data));
        printf("dif: %3ld  min: %f Khz  max: %f Khz\n", asLong(run.hi - run.lo), scale / static_cast<double>(run.lo),
               scale / static_cast<double>(run.hi));
    }
    return result;
}
