// Queues of answers (answers.h): checked, appended to and taken one call at
// a time.
#include "answers.h"

#include "sim_state.h"

#include <cstring>

namespace sim {
namespace {

constexpr size_t kQueueCap = size_t{64} * 1024; // no state is larger

bool refused(const char **why, const char *what) {
    *why = what;
    return false;
}

// The word of an answer that is never used up: the calls it is for get the
// simulated blade's own answer, as without a queue, and nothing is said.
constexpr std::string_view kBladeAnswer = "*";

bool isResult(std::string_view word, int32_t *result) {
    if (word == kBladeAnswer) {
        *result = 0;
        return true;
    }
    int64_t v;
    if (!parseInt(word.data(), word.size(), &v) || v < kI32Min || v > kI32Max) return false;
    *result = static_cast<int32_t>(v);
    return true;
}

// A setting KEY=VALUE in the form the state stores VALUE, in scratch.
struct Setting {
    bool ok;
    char key[48];
    std::string_view stored;
    const char *why;
};

Setting settingOf(std::string_view word, char *scratch, size_t cap) {
    Setting s{false, {}, {}, nullptr};
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0 || eq >= sizeof s.key) {
        s.why = "an answer is RESULT and KEY=VALUE settings";
        return s;
    }
    memcpy(s.key, word.data(), eq);
    s.key[eq] = '\0';
    const KeyInfo *info = infoOf(std::string_view(s.key, eq));
    if (info == nullptr) {
        s.why = "a setting of an unknown key";
        return s;
    }
    std::string_view value(word.data() + eq + 1, word.size() - eq - 1);
    if (!value.empty() && value[0] == '"') {
        static char text[kQueueCap];
        // Texts come quoted: their bytes, then the state's own form of them.
        if (info->kind != Kind::Bytes && info->kind != Kind::Output) {
            s.why = "a text for a key that takes a number";
            return s;
        }
        static uint8_t raw[kQueueCap];
        const long n = value.size() >= 2 && value.back() == '"'
                           ? unescape(value.data() + 1, value.size() - 2, raw, sizeof raw)
                           : -1;
        if (n < 0) {
            s.why = "a text with an unknown escape";
            return s;
        }
        value = std::string_view(text, escape(raw, static_cast<size_t>(n), false, text, sizeof text));
    } else if (info->kind == Kind::Bytes || info->kind == Kind::Output) {
        s.why = "a text that is not in double quotes";
        return s;
    }
    const Checked c = checkValue(*info, value, scratch, cap);
    if (!c.ok) {
        s.why = "a value the key does not take";
        return s;
    }
    s.ok = true;
    s.stored = c.stored;
    return s;
}

// What a queue's answer words are: the arguments of an answer, its result,
// or one of its settings.
bool isArgs(std::string_view word) { return !word.empty() && word[0] == '('; }

// The answers a spinfab shell command can end with, as a wait gives its
// status: 0 (the stand-in's own run), an exit status from 1 to 255 times
// 256, or a signal that ends a process by default (the stand-in is killed
// by it): not those that stop it or that it ignores (17 to 23, 28), none
// above 64, and never with the core-dump flag.
bool shellEnds(int32_t r) {
    if (r >= 256 && r <= 255 * 256) return (r & 0xff) == 0;
    return r >= 0 && r <= 64 && !(r >= 17 && r <= 23) && r != 28;
}

// A result OP takes: any, but spinfab's and the test method's runs' only
// those their stand-ins can end with.
const char *resultRefused(int op, int32_t r) {
    const std::string_view name = answerOpName(static_cast<size_t>(op));
    if (name == kShellOp && !shellEnds(r))
        return "a spinfab answer no shell command ends with (0, an exit status from 1 to 255 times 256, or a "
               "signal from 1 to 64 that ends a process, not 17 to 23 or 28)";
    if (name == kTmethodOp && (r < 0 || r > 255))
        return "a test-method run's answer is 0 or the end status it ends with, from 1 to 255";
    return nullptr;
}

// The next argument of an args word from *pos (after "(" or a ","): false
// at its end.
bool nextArg(std::string_view inner, size_t *pos, std::string_view *arg) {
    if (*pos > inner.size()) return false;
    bool open = false;
    const size_t e = wordEnd(
        inner, *pos, [](char c) { return c == ','; }, &open);
    *arg = std::string_view(inner.data() + *pos, e - *pos);
    *pos = e + 1;
    return true;
}

// True when arg is written as argsWord writes an argument of this kind.
bool argWritten(char kind, std::string_view arg) {
    static char again[8192];
    if (kind == 'n') {
        int64_t v;
        if (!parseInt(arg.data(), arg.size(), &v) || v < kI32Min || v > kU32Max) return false;
        const Line l = Line(again, sizeof again).addInt(v);
        return l.n == arg.size() && memcmp(again, arg.data(), l.n) == 0;
    }
    static uint8_t raw[4096];
    if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return false;
    const long n = unescape(arg.data() + 1, arg.size() - 2, raw, sizeof raw);
    if (n < 0) return false;
    const size_t m = escape(raw, static_cast<size_t>(n), true, again, sizeof again);
    return m == arg.size() - 2 && memcmp(again, arg.data() + 1, m) == 0;
}

// The first answer of q for a call of ARGS.
bool findUnit(std::string_view q, std::string_view args, Unit *u) {
    size_t pos = 0;
    while (nextUnit(q, &pos, u))
        if (u->args.empty() || u->args == args) return true;
    return false;
}

// Sets KEY's queue to Q without the answer AT: what was before it, then
// what comes after it.
bool setQueueWithout(Doc &doc, const char *key, std::string_view q, const Unit &at) {
    static char rest[kQueueCap];
    size_t before = at.begin;
    while (before > 0 && q[before - 1] == ' ') --before;
    size_t after = at.end;
    while (after < q.size() && q[after] == ' ') ++after;
    Line left(rest, sizeof rest);
    left.add(q.data(), before);
    if (before > 0 && after < q.size()) left.add(" ");
    left.add(q.data() + after, q.size() - after);
    return left.ok && docSet(doc, key, rest, left.n);
}

} // namespace

// The answer of q from *pos on; false at the end or on a word out of place
// (a queue the state check has taken never has one).
bool nextUnit(std::string_view q, size_t *pos, Unit *u) {
    std::string_view word;
    bool bad = false;
    size_t p = *pos;
    if (!nextWord(q, &p, &word, &bad)) return false;
    u->begin = static_cast<size_t>(word.data() - q.data());
    u->args = {};
    if (isArgs(word)) {
        u->args = word;
        if (!nextWord(q, &p, &word, &bad)) return false;
    }
    u->resultAt = static_cast<size_t>(word.data() - q.data());
    if (!isResult(word, &u->result)) return false;
    u->lasting = word == kBladeAnswer;
    u->settings = p;
    u->end = p;
    size_t look = p;
    while (nextWord(q, &look, &word, &bad)) {
        int32_t r;
        if (isArgs(word) || isResult(word, &r)) break;
        u->end = look;
    }
    *pos = u->end;
    return true;
}

size_t argsWord(const CallArgs &args, char *out, size_t cap) {
    Line line(out, cap);
    if (args.numbers > 0) {
        line.add("(").addInt(args.number[0]);
        for (uint8_t i = 1; i < args.numbers; ++i) line.add(",").addInt(args.number[i]);
        line.add(")");
    } else if (args.text != nullptr) {
        if (cap < 4) return 0;
        line.add("(\"");
        // The text at most as long as the call log shows a test method's
        // parameters: its escaped form fits any buffer a caller gives.
        const size_t n = args.textLen < 1024 ? args.textLen : 1024;
        const size_t m = escape(reinterpret_cast<const uint8_t *>(args.text), n, true, out + line.n, cap - line.n);
        line.n += m;
        line.add("\")");
    }
    return line.ok ? line.n : 0;
}

bool answerKey(std::string_view key) {
    return startsWith(key.data(), key.size(), kAnswerPrefix, kAnswerPrefixLen) &&
           answerOp(std::string_view(key.data() + kAnswerPrefixLen, key.size() - kAnswerPrefixLen));
}

bool checkArgsWord(int op, std::string_view args, const char **why) {
    const std::string_view kinds = kAnswerSelectors[static_cast<size_t>(op)].kinds;
    if (kinds.empty()) return refused(why, "arguments for an operation whose answers go to any call");
    if (args.size() < 2 || args.front() != '(' || args.back() != ')')
        return refused(why, "arguments are written (ARG,...)");
    const std::string_view inner(args.data() + 1, args.size() - 2);
    size_t pos = 0, i = 0;
    std::string_view arg;
    while (nextArg(inner, &pos, &arg)) {
        if (i == kinds.size() || !argWritten(kinds[i], arg))
            return refused(why, kinds == "t"
                                    ? "arguments other than one text in double quotes, as the call log writes it"
                                    : "arguments other than two numbers in decimal");
        ++i;
    }
    if (i != kinds.size()) return refused(why, "arguments other than two numbers in decimal");
    return true;
}

bool checkAnswers(int op, std::string_view answers, bool argsAllowed, const char **why, std::string_view *culprit) {
    size_t pos = 0;
    std::string_view word;
    bool bad = false, first = true, afterArgs = false, lasting = false;
    static char scratch[kQueueCap];
    while (nextWord(answers, &pos, &word, &bad)) {
        *culprit = word;
        if (bad) return refused(why, "a text whose quote is not closed");
        int32_t result;
        if (isArgs(word)) {
            if (!argsAllowed) return refused(why, "arguments go with the operation, OP(ARG,...)");
            if (afterArgs) return refused(why, "arguments are followed by their answer's result");
            if (!checkArgsWord(op, word, why)) return false;
            afterArgs = true;
            continue;
        }
        if (isResult(word, &result)) {
            if (const char *no = resultRefused(op, result)) return refused(why, no);
            first = afterArgs = false;
            lasting = word == kBladeAnswer;
            continue;
        }
        if (lasting) return refused(why, "the blade's own answer, *, takes no settings");
        if (first || afterArgs)
            return refused(why, "an answer begins with its result, a number from -2147483648 to 2147483647");
        const Setting s = settingOf(word, scratch, sizeof scratch);
        if (!s.ok) return refused(why, s.why);
    }
    if (afterArgs) return refused(why, "arguments are followed by their answer's result");
    return true;
}

bool appendAnswers(Doc &doc, const char *key, std::string_view args, std::string_view answers) {
    static char joined[kQueueCap];
    Line out(joined, sizeof joined);
    Text t;
    if (docFind(doc, key, &t)) out.add(t.p, t.n);
    // Each answer's arguments before its result.
    size_t pos = 0;
    std::string_view word;
    bool bad = false;
    while (nextWord(answers, &pos, &word, &bad)) {
        int32_t r;
        if (out.n > 0) out.add(" ");
        if (!args.empty() && isResult(word, &r)) out.add(args.data(), args.size()).add(" ");
        out.add(word.data(), word.size());
    }
    // A queue as long as the state is refused as the state is.
    if (!out.ok || out.n >= sizeof joined - 1) {
        doc.full = true;
        return false;
    }
    return docSet(doc, key, joined, out.n);
}

bool restartTaken(Doc &doc) {
    docRemove(doc, kTakenKey);
    bool queued = false;
    for (size_t pos = 0; pos < doc.len && !queued;) {
        queued = startsWith(doc.buf + pos, doc.len - pos, kAnswerPrefix, kAnswerPrefixLen);
        const char *nl = static_cast<const char *>(memchr(doc.buf + pos, '\n', doc.len - pos));
        pos = nl != nullptr ? static_cast<size_t>(nl - doc.buf) + 1 : doc.len;
    }
    if (!queued) return true;
    // The line of the first take, made and taken away: a state without room
    // for it is refused as one past the limit is.
    if (!docSetInt(doc, kTakenKey, 1)) return false;
    docRemove(doc, kTakenKey);
    return true;
}

namespace {

// Says that OP's queue has no answer left for the call, naming it "OP" or
// "OP(ARGS)": NoneLeft.
Taken noneLeft(const char *op, const CallArgs &args) {
    char name[1300];
    const Line l = Line(name, sizeof name).add(op);
    if (l.ok && l.n < sizeof name) argsWord(args, name + l.n, sizeof name - l.n);
    noAnswerLeft("korvasim", name);
    return Taken::NoneLeft;
}

// Makes the settings of the answer AT of queue Q in doc.
bool makeSettings(Doc &doc, std::string_view q, const Unit &at) {
    size_t pos = at.settings;
    std::string_view word;
    bool bad = false;
    static char scratch[kQueueCap];
    while (pos < at.end && nextWord(q, &pos, &word, &bad)) {
        const Setting s = settingOf(word, scratch, sizeof scratch);
        if (!s.ok || !docSet(doc, s.key, s.stored.data(), s.stored.size())) return false;
    }
    return true;
}

} // namespace

Taken takeAnswer(const char *op, const CallArgs &args, int32_t *result, Error &e, AnswerRead read) {
    Text t;
    if (!answerLine(op, &t)) return Taken::None;
    char want[1200];
    const size_t wn = argsWord(args, want, sizeof want);
    const std::string_view wanted(want, wn);
    Unit u{};
    // Nothing for this call in the queue as loaded: nothing taken, no lock.
    if (!findUnit(std::string_view(t.p, t.n), wanted, &u)) return noneLeft(op, args);
    // The blade's own answer, never used up: as without a queue.
    if (u.lasting) return Taken::None;
    char key[64];
    if (!Line(key, sizeof key).add(kAnswerPrefix).add(op).ok) return Taken::None;
    Taken taken = Taken::None;
    bool blade = false;
    int32_t r = 0;
    // The first answer of the queue for the call: its settings made, the
    // rest of the queue kept, the count of answers taken one more.
    const bool ok = transact(e, [&](Doc &doc) {
        Text v;
        if (!docFind(doc, key, &v)) return false; // The queue has gone meanwhile.
        // A copy: each setting moves the document's lines.
        static char queue[kQueueCap];
        if (v.n > sizeof queue) return false;
        memcpy(queue, v.p, v.n);
        const std::string_view q(queue, v.n);
        Unit at{};
        if (!findUnit(q, wanted, &at)) {
            taken = Taken::NoneLeft; // another process took the last one
            return false;
        }
        if (at.lasting) {
            blade = true; // the answers before it were taken meanwhile
            return false;
        }
        r = at.result;
        // The answer leaves its queue before its settings are made: no
        // setting is longer than its word in the answer, so the state never
        // grows on the way, and a load kept room for the count (restartTaken).
        if (!setQueueWithout(doc, key, q, at)) return false;
        if (!makeSettings(doc, q, at)) return false;
        int64_t count = 0;
        Text c;
        if (docFind(doc, kTakenKey, &c) && !parseInt(c.p, c.n, &count)) count = 0;
        if (!docSetInt(doc, kTakenKey, count + 1)) return false;
        taken = Taken::Answer;
        return read.read == nullptr || read.read(read.ctx, doc);
    });
    if (taken == Taken::NoneLeft) return noneLeft(op, args);
    if (blade) return Taken::None;
    // The state went unusable since it was loaded, the lock could not be
    // had, or the answer's settings did not fit.
    if (!ok) return Taken::Failed;
    *result = r;
    return Taken::Answer;
}

} // namespace sim
