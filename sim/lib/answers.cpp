// Queues of answers (answers.h): checked, appended to and taken one call at
// a time.
#include "answers.h"

#include "sim_state.h"

#include <cstring>

namespace sim {
namespace {

constexpr size_t kQueueCap = size_t{64} * 1024; // No state is larger.

// The next word of s from *pos: blanks separate words, except inside double
// quotes, where a backslash takes the byte after it. False at the end; *bad
// when a quote is left open.
bool nextWord(std::string_view s, size_t *pos, std::string_view *word, bool *bad) {
    size_t b = *pos;
    while (b < s.size() && s[b] == ' ') ++b;
    if (b == s.size()) return false;
    size_t e = b;
    bool quoted = false;
    for (; e < s.size() && (quoted || s[e] != ' '); ++e) {
        if (s[e] == '"') quoted = !quoted;
        else if (quoted && s[e] == '\\' && e + 1 < s.size()) ++e;
    }
    *bad = quoted;
    *word = std::string_view(s.data() + b, e - b);
    *pos = e;
    return true;
}

bool refused(const char **why, const char *what) {
    *why = what;
    return false;
}

bool isResult(std::string_view word, int32_t *result) {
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

} // namespace

bool answerKey(std::string_view key) {
    // No substr: its range check would pull in the C++ runtime.
    return key.size() > kAnswerPrefixLen && memcmp(key.data(), kAnswerPrefix, kAnswerPrefixLen) == 0 &&
           answerOp(std::string_view(key.data() + kAnswerPrefixLen, key.size() - kAnswerPrefixLen));
}

bool checkAnswers(std::string_view answers, const char **why, std::string_view *culprit) {
    size_t pos = 0;
    std::string_view word;
    bool bad = false, first = true;
    static char scratch[kQueueCap];
    while (nextWord(answers, &pos, &word, &bad)) {
        *culprit = word;
        if (bad) return refused(why, "a text whose quote is not closed");
        int32_t result;
        if (isResult(word, &result)) {
            first = false;
            continue;
        }
        if (first) return refused(why, "an answer begins with its result, a number from -2147483648 to 2147483647");
        const Setting s = settingOf(word, scratch, sizeof scratch);
        if (!s.ok) return refused(why, s.why);
    }
    return true;
}

bool appendAnswers(Doc &doc, const char *key, std::string_view answers) {
    static char joined[kQueueCap];
    Text t;
    size_t n = 0;
    if (docFind(doc, key, &t) && t.n > 0) {
        if (t.n + 1 + answers.size() > sizeof joined) return false;
        memcpy(joined, t.p, t.n);
        n = t.n;
        if (!answers.empty()) joined[n++] = ' ';
    }
    if (n + answers.size() > sizeof joined) return false;
    memcpy(joined + n, answers.data(), answers.size());
    return docSet(doc, key, joined, n + answers.size());
}

Taken takeAnswer(const char *op, int32_t *result, Error &e) {
    Text t;
    if (!answerLine(op, &t)) return Taken::None;
    if (t.n == 0) return Taken::NoneLeft;
    char key[64];
    if (!Line(key, sizeof key).add(kAnswerPrefix).add(op).ok) return Taken::None;
    Taken taken = Taken::None;
    int32_t r = 0;
    // The first answer of the queue: its settings made, the rest of the
    // queue kept.
    const bool ok = transact(e, [&](Doc &doc) {
        Text v;
        if (!docFind(doc, key, &v)) return false; // The queue has gone meanwhile.
        if (v.n == 0) {
            taken = Taken::NoneLeft;
            return false;
        }
        // A copy: each setting moves the document's lines.
        static char queue[kQueueCap];
        if (v.n > sizeof queue) return false;
        memcpy(queue, v.p, v.n);
        const std::string_view q(queue, v.n);
        size_t pos = 0;
        std::string_view word;
        bool bad = false;
        if (!nextWord(q, &pos, &word, &bad) || !isResult(word, &r)) return false;
        size_t rest = pos;
        static char scratch[kQueueCap];
        while (nextWord(q, &pos, &word, &bad)) {
            int32_t next;
            if (isResult(word, &next)) break;
            rest = pos;
            const Setting s = settingOf(word, scratch, sizeof scratch);
            if (!s.ok || !docSet(doc, s.key, s.stored.data(), s.stored.size())) return false;
        }
        while (rest < q.size() && q[rest] == ' ') ++rest;
        taken = Taken::Answer;
        return docSet(doc, key, queue + rest, q.size() - rest);
    });
    // The state went unusable since it was loaded, the lock could not be
    // had, or the answer's settings did not fit.
    if (!ok) return Taken::Failed;
    if (taken == Taken::Answer) *result = r;
    return taken;
}

} // namespace sim
