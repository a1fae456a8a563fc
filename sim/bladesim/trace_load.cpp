// bladesim load --trace and save --trace: a trace's lines turned into the
// blade's state and queues of answers (answers.h), read by trace_read.cpp,
// each operation's line replayed by trace_replay.cpp and the answers and
// settings made by trace_answers.cpp; and the answer lines of scenario
// files, read and written.
#include "trace_load.h"

#include "answers.h"
#include "exit_status.h"
#include "sim_keys.h"
#include "trace_internal.h"

#include <cstdio>
#include <cstring>

namespace sim {
namespace {

using trace::piece;

} // namespace

int cmdLoadTrace(const char *path) {
    if (!trace::readTrace(path)) return kFailed;
    Error e;
    if (transact(e, trace::editTrace)) return 0;
    reportOnce("bladesim", e);
    return kFailed;
}

bool traceState(const char *path, Doc &doc) {
    if (!trace::readTrace(path)) return false;
    if (docDefault(doc) && trace::editTrace(doc)) return true;
    fputs("bladesim: not stored: the state would reach 64 KiB\n", stderr);
    return false;
}

bool parseAnswerLine(std::string_view words, char *key, size_t cap, std::string_view *args, std::string_view *answers,
                     const char **why, std::string_view *culprit) {
    size_t b = 0;
    while (b < words.size() && isBlank(words[b])) ++b;
    // OP, or OP(ARG,...) up to its closing parenthesis (a text in it may hold blanks).
    size_t e = b;
    while (e < words.size() && words[e] != '(' && !isBlank(words[e])) ++e;
    const std::string_view op = piece(words, b, e - b);
    *culprit = op;
    *why = op.empty() ? "answer takes OP and its answers, RESULT [KEY=VALUE...] each" : "unknown operation";
    if (op.empty() || !answerOp(op)) return false;
    *args = {};
    if (e < words.size() && words[e] == '(') {
        const size_t open = e;
        bool quoted = false;
        e = wordEnd(words, open, isBlank, &quoted);
        *args = piece(words, open, e - open);
        *culprit = *args;
        if (quoted) {
            *why = "a text whose quote is not closed";
            return false;
        }
        if (!checkArgsWord(answerOpIndex(op), *args, why)) return false;
    }
    *why = nullptr;
    while (e < words.size() && isBlank(words[e])) ++e;
    size_t end = words.size();
    while (end > e && isBlank(words[end - 1])) --end;
    *answers = piece(words, e, end - e);
    if (!checkAnswers(answerOpIndex(op), *answers, false, why, culprit)) return false;
    Line(key, cap).add(kAnswerPrefix).add(op.data(), op.size());
    return true;
}

void saveAnswerLines(const LinesFind &find, Line &out) {
    for (size_t op = 0; op < kAnswerOps; ++op) {
        const std::string_view name = answerOpName(op);
        char key[64];
        Line(key, sizeof key).add(kAnswerPrefix).add(name.data(), name.size());
        Text t;
        if (!find(key, &t)) continue;
        const std::string_view q(t.p, t.n);
        // The plain results of a run of answers for the same arguments on
        // one line, an answer with settings on a line of its own.
        if (q.empty()) out.add("answer ").add(name.data(), name.size()).add("\n");
        bool open = false;
        std::string_view lineArgs;
        size_t pos = 0;
        Unit u{};
        while (nextUnit(q, &pos, &u)) {
            const std::string_view args = u.args;
            const std::string_view answer = piece(q, u.resultAt, u.end - u.resultAt);
            const bool settings = u.end > u.settings;
            if (open && (settings || args != lineArgs)) out.add("\n"), open = false;
            if (!open) {
                out.add("answer ").add(name.data(), name.size()).add(args.data(), args.size());
                lineArgs = args;
            }
            out.add(" ").add(answer.data(), answer.size());
            open = !settings;
            if (settings) out.add("\n");
        }
        if (open) out.add("\n");
    }
}

} // namespace sim
