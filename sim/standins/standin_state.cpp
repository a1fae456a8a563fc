// The state as the shell stand-ins see it, judged by the library's own
// reader: a damaged state is refused with the library's line and exit 5,
// exactly as a command's platform call would find it.
//
//   standin-state spinfab ARGS  takes the next answer queued for spinfab
//                               and ARGS (answers.h), its settings made,
//                               records "spinfab ARGS" in the call log and
//                               prints the answer's result and spinfab.exit
//                               as the answer left it, read in the same
//                               step as the taking ("0 0", recording
//                               nothing, when there is no state yet; a
//                               result of 0 when no answer was taken)
//   standin-state errlog TEXT   records TEXT in the error log (the state
//                               directory must exist; it is never made here)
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

// spinfab's answer and exit status, taken and read in one step; the exit
// status alone, read from the loaded state, when no answer is queued.
int spinfabRun(const char *args) {
    Error e;
    int32_t result = 0;
    Text code;
    char exitCode[24] = "";
    auto read = [&](Doc &doc) {
        if (!docFind(doc, stateKey("spinfab.exit"), &code)) return false;
        Line(exitCode, sizeof exitCode).add(code.p, code.n < 12 ? code.n : 12);
        return true;
    };
    const CallArgs call = textArg(args, strlen(args));
    switch (anyAnswer() ? takeAnswer(kShellOp.data(), call, &result, e, answerRead(read)) : Taken::None) {
    case Taken::Answer: break;
    case Taken::NoneLeft:
    case Taken::None:
        if (!lookup(stateKey("spinfab.exit"), &code)) return kErrNoState;
        Line(exitCode, sizeof exitCode).add(code.p, code.n < 12 ? code.n : 12);
        break;
    case Taken::Failed: return refuse(e);
    }
    static char line[128 * 1024];
    const size_t n = lineOf("spinfab ", args, line, sizeof line);
    if (n && !appendLog(Log::Calls, line, n, e)) return refuse(e);
    printf("%d %s\n", static_cast<int>(result), exitCode);
    return fflush(stdout) == 0 ? 0 : kErrNoState;
}

} // namespace

int main(int argc, char **argv) {
    const char *verb = argc == 3 ? argv[1] : "";
    const bool spinfab = strcmp(verb, "spinfab") == 0;
    if (!spinfab && strcmp(verb, "errlog") != 0) {
        fputs("usage: standin-state spinfab ARGS | errlog TEXT\n", stderr);
        return 2;
    }
    Error e;
    if (!haveDir(e)) return refuse(e);
    if (!checkedDir(false, e)) {
        if (e) return refuse(e);
        if (spinfab) return puts("0 0") < 0;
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
    if (spinfab) return present ? spinfabRun(argv[2]) : puts("0 0") < 0;
    static char line[128 * 1024];
    const size_t n = lineOf("", argv[2], line, sizeof line);
    if (n && !appendLog(Log::Errors, line, n, e)) return refuse(e);
    return 0;
}
