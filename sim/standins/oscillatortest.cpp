// Stand-in for the platform's oscillatortest test method: reads its parameter
// line, prints its counts as KEY VALUE lines and exits with its end status.
#include "sim_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

using namespace sim;

// Takes the first value of the osc.counts queue, cutting it from the line in
// place (a queue may be as long as the state has room for).
bool popCount(Doc &doc, bool *have, int64_t *value) {
    Text t;
    if (!docFind(doc, stateKey("osc.counts"), &t)) return false;
    size_t i = 0;
    while (i < t.n && t.p[i] == ' ') ++i;
    size_t j = i;
    while (j < t.n && t.p[j] != ' ') ++j;
    if (j == i || !parseInt(t.p + i, j - i, value)) return false;
    *have = true;
    while (j < t.n && t.p[j] == ' ') ++j;
    // "osc.counts" with no values left has no blank after the key either.
    const bool last = j == t.n;
    docCut(doc, last ? t.p - 1 : t.p, last ? t.n + 1 : j);
    return true;
}

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

int main() {
    char param[512] = "";
    if (!fgets(param, sizeof param, stdin)) param[0] = '\0';
    param[strcspn(param, "\n")] = '\0';
    const char *slotEnv = getenv("KORVA_SLOTNO");
    Error e;
    if (!logCall(e, "oscillatortest %s KORVA_SLOTNO=%s", param, slotEnv ? slotEnv : "") && e.problem != Problem::CallLog) {
        reportOnce("korvasim", e);
        return 2;
    }
    reportOnce("korvasim", e);

    const int exitStatus = static_cast<int>(lookupInt(stateKey("tmethod.status"))) & 0xff;
    Text output;
    if (lookup(stateKey("tmethod.output"), &output)) {
        static uint8_t raw[65536];
        const long n = unescape(output.p, output.n, raw, sizeof raw);
        if (n > 0) fwrite(raw, 1, static_cast<size_t>(n), stdout);
        return exitStatus;
    }

    const int64_t fcdevide = lookupInt(stateKey("tmethod.FCdevide"));
    const int64_t smp = lookupInt(stateKey("tmethod.Smp"));
    Text wrapText;
    const bool wrapShown = lookup(stateKey("tmethod.asicWrap"), &wrapText) &&
                           !(wrapText.n == 4 && memcmp(wrapText.p, "none", 4) == 0);
    const int64_t asicWrap = wrapShown ? lookupInt(stateKey("tmethod.asicWrap")) : 0;

    bool have = false;
    int64_t cpuCnt = 0;
    Text queue;
    if (lookup(stateKey("osc.counts"), &queue) && queue.n > 0 &&
        !transact(e, [&](Doc &doc) { return popCount(doc, &have, &cpuCnt); }))
        reportOnce("korvasim", e);
    if (!have) {
        // CPU clock cycles spanning FCdevide * Smp * asicWrap oscillator cycles.
        const int64_t cpuKhz = lookupInt(stateKey("cpu.hz")) / 1000;
        const int64_t oscKhz = lookupInt(stateKey("osc.khz"));
        int64_t cycles = 0;
        const bool overflow = __builtin_mul_overflow(fcdevide, smp, &cycles) ||
                              __builtin_mul_overflow(cycles, asicWrap, &cycles) ||
                              __builtin_mul_overflow(cycles, cpuKhz, &cycles);
        cpuCnt = (oscKhz > 0 && !overflow) ? clamp32(cycles / oscKhz) : INT32_MAX;
    }

    printf("FCdevide %lld\nSmp %lld\n", static_cast<long long>(fcdevide), static_cast<long long>(smp));
    if (wrapShown) printf("asicWrap %lld\n", static_cast<long long>(asicWrap));
    printf("CpuCnt %lld\n", static_cast<long long>(cpuCnt));
    return exitStatus;
}
