// The answers and settings a trace's replay makes: each operation's queue
// of answers, in the order of the trace, and the values the commands read,
// the first of each key a setting of the blade and a later one that
// differs from what the replayed state would then hold a setting of that
// call's answer; then all of it written into the state.
#include "trace_internal.h"

#include "sim_keys.h"

namespace sim::trace {
namespace {

struct Answer {
    size_t op;
    Span args; // "(ARG,...)", or empty: for any call
    int32_t result;
    size_t settings;
    Span setting[kMaxSettings]; // KEY=VALUE
};
Answer g_answers[kMaxAnswers];
size_t g_answerCount = 0;

// What the replayed state holds for each key the trace tells of.
Tracked g_tracked[kMaxTracked];
size_t g_trackedCount = 0;
Span g_head[kMaxTracked]; // "KEY VALUE": the blade's settings
size_t g_headCount = 0;

} // namespace

Tracked *tracked(std::string_view key) {
    for (size_t i = 0; i < g_trackedCount; ++i)
        if (std::string_view(g_tracked[i].key) == key) return &g_tracked[i];
    return nullptr;
}

Tracked *track(std::string_view key) {
    if (Tracked *t = tracked(key)) return t;
    if (g_trackedCount == kMaxTracked) return nullptr;
    Tracked &t = g_tracked[g_trackedCount++];
    Line(t.key, sizeof t.key).add(key.data(), key.size());
    t.known = false;
    return &t;
}

namespace {

// Adds KEY VALUE to the blade's settings, which come before every answer.
bool addHead(std::string_view key, std::string_view value) {
    char line[48];
    const Line k = Line(line, sizeof line).add(key.data(), key.size()).add(" ");
    Span head{}, v{};
    if (g_headCount == kMaxTracked || !keep(std::string_view(line, k.n), &head) || !keep(value, &v))
        return refuse("a trace larger than one blade can replay");
    head.len += v.len; // the value right after the key
    g_head[g_headCount++] = head;
    return true;
}

// Whether the answer's setting SET ("KEY=VALUE") is one of KEY.
bool isSettingOf(std::string_view set, std::string_view key) {
    return set.size() > key.size() && set[key.size()] == '=' && memcmp(set.data(), key.data(), key.size()) == 0;
}

} // namespace

// The state holds STORED for KEY from this answer on: the blade's own
// setting when nothing read or stored the key before, else a setting of the
// answer when the replayed state would hold something else. shown is the
// value as an answer's setting writes it.
bool settle(long answer, std::string_view key, std::string_view stored, std::string_view shown) {
    Tracked *t = tracked(key);
    if (t != nullptr && t->known && t->stored.view() == stored) return true;
    if (t == nullptr) {
        t = track(key);
        if (t == nullptr) return refuse("a trace larger than one blade can replay");
        if (!addHead(key, stored)) return false;
    } else {
        if (answer < 0) return refuse("a trace larger than one blade can replay");
        if (!attach(answer, key, shown)) return false;
    }
    // What the state stores, which the next read is compared with.
    t->known = keep(stored, &t->stored);
    return t->known || refuse("a trace larger than one blade can replay");
}

// A setting of the answer whatever the state would hold: for the values of
// answers that calls of other arguments may take before it.
bool attach(long answer, std::string_view key, std::string_view shown) {
    Answer &a = g_answers[answer];
    char line[48];
    const Line k = Line(line, sizeof line).add(key.data(), key.size()).add("=");
    Span set{};
    if (a.settings == kMaxSettings || !keep(std::string_view(line, k.n), &set) || !keep(shown, &set))
        return refuse("a trace larger than one blade can replay");
    set.at -= k.n;
    set.len += k.n;
    a.setting[a.settings++] = set;
    return true;
}

bool settleNumber(long answer, std::string_view key, int64_t v) {
    char digits[24];
    const Line d = Line(digits, sizeof digits).addInt(v);
    const std::string_view s(digits, d.n);
    return settle(answer, key, s, s);
}

// A text: the state's form of its bytes, and quoted with escapes for a setting.
bool settleText(long answer, std::string_view key, const uint8_t *bytes, size_t n) {
    static char stored[kFileCap];
    const size_t sn = escape(bytes, n, false, stored, sizeof stored);
    return settle(answer, key, std::string_view(stored, sn), quotedForm(bytes, n));
}

std::string_view quotedForm(const uint8_t *bytes, size_t n) {
    static char quoted[kFileCap];
    quoted[0] = '"';
    const size_t qn = escape(bytes, n, true, quoted + 1, sizeof quoted - 2);
    quoted[qn + 1] = '"';
    return std::string_view(quoted, qn + 2);
}

// A store the trace does not follow byte for byte: what the key holds is
// unknown from here on.
void unknownFrom(std::string_view key) {
    if (Tracked *t = track(key)) t->known = false;
}

// An answer of NAME for the calls of ARGS (as argsWord writes them).
long addAnswer(std::string_view name, int32_t result, const CallArgs &args) {
    if (g_answerCount == kMaxAnswers) return refuse("a trace of more calls than one blade can replay"), -1;
    const int op = answerOpIndex(name);
    if (op < 0) return refuse("an operation whose answers cannot be queued", name), -1;
    char word[1200];
    Span kept{};
    const size_t n = argsWord(args, word, sizeof word);
    if ((args.numbers > 0 || args.text != nullptr) && (n == 0 || !keep(std::string_view(word, n), &kept)))
        return refuse("a trace larger than one blade can replay"), -1;
    Answer &a = g_answers[g_answerCount];
    a = Answer{static_cast<size_t>(op), kept, result, 0, {}};
    return static_cast<long>(g_answerCount++);
}

bool editTrace(Doc &doc) {
    for (size_t i = 0; i < g_headCount; ++i) {
        const std::string_view h = g_head[i].view();
        const size_t blank = h.find(' ');
        char key[48];
        Line(key, sizeof key).add(h.data(), blank);
        if (!docSet(doc, key, h.data() + blank + 1, h.size() - blank - 1)) return false;
    }
    // One queue an operation, every operation's, each made anew: a call
    // beyond the trace is then named, never answered as if the trace had
    // held it.
    static char answers[kFileCap];
    for (size_t op = 0; op < kAnswerOps; ++op) {
        Line out(answers, sizeof answers);
        for (size_t i = 0; i < g_answerCount; ++i) {
            const Answer &a = g_answers[i];
            if (a.op != op) continue;
            if (out.n > 0) out.add(" ");
            if (a.args.len > 0) out.add(a.args.view().data(), a.args.len).add(" ");
            out.addInt(a.result);
            for (size_t s = 0; s < a.settings; ++s) out.add(" ").add(a.setting[s].view().data(), a.setting[s].len);
        }
        char key[64];
        const std::string_view name = answerOpName(op);
        Line(key, sizeof key).add(kAnswerPrefix).add(name.data(), name.size());
        // Queues that cannot be held are refused as the state is.
        if (!out.ok) doc.full = true;
        if (!out.ok || !docSet(doc, key, answers, out.n)) return false;
    }
    return restartTaken(doc);
}

// A value that every answer of OP sets for KEY alike is the blade's setting
// instead, as no answer can then change it: a trace of runs that all gave
// the same lines has them once.
bool hoistCommon(std::string_view op, std::string_view key) {
    const int index = answerOpIndex(op);
    std::string_view common;
    for (size_t i = 0; i < g_answerCount; ++i) {
        const Answer &a = g_answers[i];
        if (a.op != static_cast<size_t>(index)) continue;
        bool found = false;
        for (size_t s = 0; s < a.settings; ++s) {
            const std::string_view set = a.setting[s].view();
            if (!isSettingOf(set, key)) continue;
            const std::string_view value = piece(set, key.size() + 1, set.size() - key.size() - 1);
            if (!common.empty() && value != common) return true;
            common = value;
            found = true;
        }
        if (!found) return true;
    }
    if (common.empty() || tracked(key) != nullptr) return true;
    // The value as the state holds it: a text's bytes in its own form.
    std::string_view value = common;
    if (common[0] == '"') {
        static uint8_t raw[kFileCap];
        static char stored[kFileCap];
        const long n = unescape(common.data() + 1, common.size() - 2, raw, sizeof raw);
        if (n < 0) return true;
        value = std::string_view(stored, escape(raw, static_cast<size_t>(n), false, stored, sizeof stored));
    }
    if (!addHead(key, value)) return false;
    for (size_t i = 0; i < g_answerCount; ++i) {
        Answer &a = g_answers[i];
        if (a.op != static_cast<size_t>(index)) continue;
        size_t out = 0;
        for (size_t s = 0; s < a.settings; ++s) {
            const std::string_view set = a.setting[s].view();
            if (!isSettingOf(set, key)) a.setting[out++] = a.setting[s];
        }
        a.settings = out;
    }
    return true;
}

} // namespace sim::trace
