// The state as the shell stand-ins see it, judged by the library's own
// reader: a damaged state is refused with the library's line and exit 5,
// exactly as a command's platform call would find it.
//
//   standin-state spinfab ARGS  records "spinfab ARGS" in the call log and
//                               prints spinfab.exit (0, recording nothing,
//                               when there is no state yet)
//   standin-state errlog TEXT   records TEXT in the error log (the state
//                               directory must exist; it is never made here)
//   standin-state take-answer OP
//                               takes the next answer queued for OP
//                               (answers.h), its settings made, and prints
//                               its result; nothing when OP has no queue or
//                               there is no state yet
#include "sim_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace sim;

int refuse(const Error &e) {
    reportOnce("korvasim", e);
    return kErrNoState;
}

// The line "TEXT\n" (prefix and text) into out; its length, 0 when too long.
size_t lineOf(const char *prefix, const char *text, char *out, size_t cap) {
    const Line line = Line(out, cap - 1).add(prefix).add(text);
    if (!line.ok) return 0;
    out[line.n] = '\n';
    return line.n + 1;
}

} // namespace

int main(int argc, char **argv) {
    const char *verb = argc == 3 ? argv[1] : "";
    const bool answer = strcmp(verb, "take-answer") == 0;
    const bool spinfab = strcmp(verb, "spinfab") == 0;
    if (!answer && !spinfab && strcmp(verb, "errlog") != 0) {
        fputs("usage: standin-state spinfab ARGS | errlog TEXT | take-answer OP\n", stderr);
        return 2;
    }
    Error e;
    if (!haveDir(e)) return refuse(e);
    if (!checkedDir(false, e)) {
        if (e) return refuse(e);
        if (answer) return 0;
        if (spinfab) return puts("0") < 0;
        e.problem = Problem::ErrLog;
        e.err = ENOENT;
        return refuse(e);
    }
    // A blade not made yet is not made here either.
    const int fd = openInDir("state", O_RDONLY, e);
    const bool present = fd >= 0 || e.name || e.err != ENOENT;
    if (fd >= 0) close(fd);
    e = Error{};
    if (present && !load(e)) return refuse(e);
    if (answer) {
        int32_t result = 0;
        switch (present ? takeAnswer(argv[2], &result, e) : Taken::None) {
        case Taken::Answer: printf("%d\n", static_cast<int>(result)); break;
        case Taken::NoneLeft: noAnswerLeft("korvasim", argv[2]); break;
        case Taken::Failed: return refuse(e);
        case Taken::None: break;
        }
        return fflush(stdout) == 0 ? 0 : kErrNoState;
    }
    static char line[128 * 1024];
    if (spinfab) {
        if (!present) return puts("0") < 0;
        const size_t n = lineOf("spinfab ", argv[2], line, sizeof line);
        if (n && !appendLog(Log::Calls, line, n, e)) return refuse(e);
        Text code;
        if (!lookup(stateKey("spinfab.exit"), &code)) return kErrNoState;
        printf("%.*s\n", static_cast<int>(code.n), code.p);
        return fflush(stdout) == 0 ? 0 : kErrNoState;
    }
    const size_t n = lineOf("", argv[2], line, sizeof line);
    if (n && !appendLog(Log::Errors, line, n, e)) return refuse(e);
    return 0;
}
