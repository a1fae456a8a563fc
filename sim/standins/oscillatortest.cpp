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

// What a run prints and ends with, from the state: as it is when the run
// starts, or as the run's answer left it, read in the same step as the
// taking.
struct RunValues {
    bool answered = false; // an answer of the run's own was taken
    int32_t result = 0;    // its result: other than 0, the end status without output
    int exitStatus = 0;
    bool hasOutput = false;
    char output[kStateCap];
    size_t outputLen = 0;
    int64_t fcdevide = 0, smp = 0, asicWrap = 0, cpuHz = 0, oscKhz = 0;
    bool wrapShown = false;
    bool haveCount = false;
    int64_t cpuCnt = 0;
};

int64_t intIn(const Doc *doc, const char *key) {
    if (doc == nullptr) return lookupInt(key);
    Text t;
    int64_t v = 0;
    return docFind(*doc, key, &t) && parseInt(t.p, t.n, &v) ? v : lookupInt(key);
}

// The values, from doc (inside a change of the state) or from the loaded
// state.
void readValues(const Doc *doc, RunValues *v) {
    Text t;
    v->exitStatus = static_cast<int>(intIn(doc, stateKey("tmethod.status"))) & 0xff;
    v->hasOutput = doc ? docFind(*doc, stateKey("tmethod.output"), &t) : lookup(stateKey("tmethod.output"), &t);
    if (v->hasOutput) {
        v->outputLen = t.n < sizeof v->output ? t.n : sizeof v->output;
        memcpy(v->output, t.p, v->outputLen);
    }
    v->fcdevide = intIn(doc, stateKey("tmethod.FCdevide"));
    v->smp = intIn(doc, stateKey("tmethod.Smp"));
    const bool wrap = doc ? docFind(*doc, stateKey("tmethod.asicWrap"), &t) : lookup(stateKey("tmethod.asicWrap"), &t);
    v->wrapShown = wrap && !(t.n == 4 && memcmp(t.p, "none", 4) == 0);
    v->asicWrap = v->wrapShown ? intIn(doc, stateKey("tmethod.asicWrap")) : 0;
    v->cpuHz = intIn(doc, stateKey("cpu.hz"));
    v->oscKhz = intIn(doc, stateKey("osc.khz"));
}

// The run's answer, its values and the next count of osc.counts, all in
// the step that takes it: a run started at the same time cannot change them
// in between. False when the state could not be used.
bool takeRunAnswer(const CallArgs &args, RunValues *v) {
    Error e;
    auto read = [&](Doc &doc) {
        readValues(&doc, v);
        // A run that prints tmethod.output takes no count.
        if (!v->hasOutput) popCount(doc, &v->haveCount, &v->cpuCnt);
        return true;
    };
    switch (takeAnswer(kTmethodOp.data(), args, &v->result, e, answerRead(read))) {
    case Taken::Answer: v->answered = true; break;
    case Taken::NoneLeft: break;
    case Taken::Failed: reportOnce("korvasim", e); return false;
    case Taken::None: break;
    }
    return true;
}

// The count of a run without one queued: the CPU clock cycles spanning
// FCdevide * Smp * asicWrap oscillator cycles.
int32_t computedCount(const RunValues &v) {
    const int64_t cpuKhz = v.cpuHz / 1000;
    int64_t cycles = 0;
    const bool overflow = __builtin_mul_overflow(v.fcdevide, v.smp, &cycles) ||
                          __builtin_mul_overflow(cycles, v.asicWrap, &cycles) ||
                          __builtin_mul_overflow(cycles, cpuKhz, &cycles);
    return (v.oscKhz > 0 && !overflow) ? clamp32(cycles / v.oscKhz) : INT32_MAX;
}

} // namespace

int main() {
    char param[512] = "";
    if (!fgets(param, sizeof param, stdin)) param[0] = '\0';
    // The line as sent, its newline too, selects the run's answer.
    char sent[sizeof param];
    memcpy(sent, param, sizeof param);
    const CallArgs args = textArg(sent, strlen(sent));
    param[strcspn(param, "\n")] = '\0';
    const char *slotEnv = getenv("KORVA_SLOTNO");
    Error e;
    if (!logCall(e, "oscillatortest %s KORVA_SLOTNO=%s", param, slotEnv ? slotEnv : "") &&
        e.problem != Problem::CallLog) {
        reportOnce("korvasim", e);
        return 2;
    }
    reportOnce("korvasim", e);

    static RunValues v;
    if (anyAnswer() && !takeRunAnswer(args, &v)) return kErrNoState;
    if (v.answered && v.result != 0) return v.result & 0xff;
    if (!v.answered) {
        readValues(nullptr, &v);
        Text queue;
        if (!v.hasOutput && lookup(stateKey("osc.counts"), &queue) && queue.n > 0 &&
            !transact(e, [&](Doc &doc) { return popCount(doc, &v.haveCount, &v.cpuCnt); }))
            reportOnce("korvasim", e);
    }
    if (v.hasOutput) {
        static uint8_t raw[65536];
        const long n = unescape(v.output, v.outputLen, raw, sizeof raw);
        if (n > 0) fwrite(raw, 1, static_cast<size_t>(n), stdout);
        return v.exitStatus;
    }
    if (!v.haveCount) v.cpuCnt = computedCount(v);

    printf("FCdevide %lld\nSmp %lld\n", static_cast<long long>(v.fcdevide), static_cast<long long>(v.smp));
    if (v.wrapShown) printf("asicWrap %lld\n", static_cast<long long>(v.asicWrap));
    printf("CpuCnt %lld\n", static_cast<long long>(v.cpuCnt));
    return v.exitStatus;
}
