// bladesim: sets the simulated blade's state, injects faults and reads back
// the platform calls the commands made.
#include "bladesim_run.h"
#include "command.h"
#include "exit_status.h"
#include "out_file.h"
#include "scenario.h"
#include "sim_keys.h"
#include "sim_names.h"
#include "sim_state.h"
#include "trace_load.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

using namespace sim;

constexpr const char kUsage[] =
    "usage: bladesim VERB [ARGUMENT...]\n"
    "  reset                   the default blade, no faults, empty logs; the way\n"
    "                          out of a damaged state\n"
    "  show                    the whole state, one KEY VALUE a line\n"
    "  get KEY                 one value\n"
    "  set KEY VALUE           change one value (a number, or a name where the\n"
    "                          commands have names)\n"
    "  unset tmethod.output    back to the test method's own lines\n"
    "  fail OP RESULT [COUNT]  the next COUNT calls of OP (default: every call)\n"
    "                          return RESULT without doing their work\n"
    "  clear                   remove every fault\n"
    "  load FILE               apply a scenario file, whole or not at all\n"
    "  load --trace FILE       apply a platform trace (KORVA_TRACE), whole or not at all\n"
    "  save FILE               write the blade as a scenario file\n"
    "  save --trace TRACE FILE the scenario of the default blade with TRACE\n"
    "                          loaded, touching no blade\n"
    "  run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]\n"
    "                          COMMAND with a fresh blade of its own\n"
    "  test [OPTION...] [FILE...]\n"
    "                          run transcript cases, each with a fresh blade\n"
    "  sweep [OPTION...] -- COMMAND [ARG...]\n"
    "                          COMMAND again for each platform call of its run,\n"
    "                          that call failing: the failures it lets pass\n"
    "  calls                   the call log, oldest first\n"
    "  errlog                  one line per error-log entry raised\n"
    "  clearlogs               empty both logs\n"
    "  dir                     the state directory in use\n"
    "  --help, --version       this text; the version\n"
    "The keys, the operations, scenario files and the state directory: bladesim(1);\n"
    "test's cases and options: bladesim-test(1).\n";

int usage() {
    fputs(kUsage, stderr);
    return kFailed;
}

// A refusal quoting the word given, and what may help after it.
int bad(const char *what, const char *arg, const char *hint = "") {
    fprintf(stderr, "bladesim: %s: %s%s\n", what, shown(arg), hint);
    return kFailed;
}

// What the state layer says went wrong, said; the exit status.
int failed(const Error &e) {
    reportOnce("bladesim", e);
    return kFailed;
}

// A change stored, or why not.
template <typename Edit>
int stored(Edit edit) {
    Error e;
    return transact(e, edit) ? 0 : failed(e);
}

// Standard output, each write checked: the reason of the first that failed
// is kept for the one line that reports it (finishOutput).
int g_writeError = 0;

void writeOut(const char *p, size_t n) {
    errno = 0;
    if (n != 0 && fwrite(p, 1, n, stdout) != n && g_writeError == 0) g_writeError = errno != 0 ? errno : EIO;
}

void outLine(const char *text) {
    writeOut(text, strlen(text));
    writeOut("\n", 1);
}

// The last write, the flush and the close of standard output; a failure of
// any of them, not reported yet, is `bladesim: write error: REASON` and 2.
int finishOutput(int status, bool reported) {
    const bool failedBefore = g_writeError != 0 || ferror(stdout) != 0;
    errno = 0;
    const bool closeFailed = fclose(stdout) != 0;
    if ((!failedBefore && !closeFailed) || reported) return status;
    const int reason = g_writeError != 0 ? g_writeError : errno;
    if (reason != 0) fprintf(stderr, "bladesim: write error: %s\n", strerror(reason));
    else fputs("bladesim: write error\n", stderr);
    return kFailed;
}

int printFile(const char *name) {
    // Opened as the simulator opens its files: never through a link, never
    // waited on.
    Error e;
    const int fd = openInDir(name, O_RDONLY, e);
    if (fd < 0 && !e && !e.name && e.err == ENOENT) return 0; // Nothing has been logged yet.
    if (fd < 0) {
        if (!e) {
            e.problem = Problem::ReadLog;
            e.name = name;
        }
        return failed(e);
    }
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && g_writeError == 0) writeOut(buf, static_cast<size_t>(n));
    const int readError = n < 0 ? errno : 0;
    close(fd);
    if (readError == 0) return 0;
    e.problem = Problem::ReadLog;
    e.name = name;
    e.err = readError;
    return failed(e);
}

// Drops every fail.* line.
bool clearFaults(Doc &doc) {
    size_t out = 0, pos = 0;
    while (pos < doc.len) {
        const char *line = doc.buf + pos;
        const char *nl = static_cast<const char *>(memchr(line, '\n', doc.len - pos));
        const size_t lineLen = nl ? static_cast<size_t>(nl - line) + 1 : doc.len - pos;
        if (lineLen < 5 || memcmp(line, "fail.", 5) != 0) {
            memmove(doc.buf + out, line, lineLen);
            out += lineLen;
        }
        pos += lineLen;
    }
    doc.len = out;
    return true;
}

int store(const char *key, const char *value, size_t n) {
    return stored([&](Doc &doc) { return docSet(doc, key, value, n); });
}

int cmdSet(const char *key, const char *value) {
    char stateKey[80];
    const KeyInfo *info = stateKeyOf(key, stateKey, sizeof stateKey);
    if (!info) return bad("unknown key", key, nearestKey(key));
    static char scratch[65536];
    const Checked c = checkNamed(*info, value, scratch, sizeof scratch);
    if (!c.ok) {
        fprintf(stderr, "bladesim: %s %s: %s\n", key, c.why, shown(c.culprit));
        return kFailed;
    }
    return store(stateKey, c.stored.data(), c.stored.size());
}

int cmdGet(const char *key) {
    char stateKey[80];
    if (!stateKeyOf(key, stateKey, sizeof stateKey)) return bad("unknown key", key, nearestKey(key));
    Text t;
    if (lookup(stateKey, &t)) {
        writeOut(t.p, t.n);
        writeOut("\n", 1);
    }
    return 0;
}

int cmdFail(int argc, char **argv) {
    const CheckedFault f = checkFault(argv[2], argv[3], argc == 5, argc == 5 ? argv[4] : "");
    if (!f.ok) {
        const bool unknownOp = opIndex(argv[2]) < 0;
        fprintf(stderr, "bladesim: %s: %s%s\n", f.why, shown(f.culprit), unknownOp ? nearestOp(argv[2]) : "");
        return kFailed;
    }
    return store(f.key, f.value, f.valueLen);
}

// bladesim test: the transcript runner, a Python script installed with the
// stand-ins (KORVA_RUNNER: its path from the directory bladesim runs from),
// started with the interpreter the build found (KORVA_PYTHON, a path; or
// python3 of PATH where the build found none).
// bladesim sweep hands over to the same script, with --sweep first.
int runTests(int argc, char **argv, bool sweep = false) {
    char bindir[4096];
    const ssize_t n = readlink("/proc/self/exe", bindir, sizeof bindir - 1);
    if (n <= 0) return bad("cannot find its own executable", "/proc/self/exe");
    bindir[n] = '\0';
    char *slash = strrchr(bindir, '/');
    if (!slash) return bad("cannot find its own directory", bindir);
    *slash = '\0';
    char script[sizeof bindir + sizeof KORVA_RUNNER + 1];
    snprintf(script, sizeof script, "%s/%s", bindir, KORVA_RUNNER);
    if (access(script, R_OK) != 0) return bad("no test runner at", script);
    // PYTHON -I -S SCRIPT --bindir DIR, then the arguments after "test": the
    // runner needs nothing but the standard library, whatever the caller's
    // Python set-up.
    char **args = static_cast<char **>(calloc(static_cast<size_t>(argc) + 5, sizeof(char *)));
    if (!args) return bad("out of memory for", argv[1]);
    char python[] = KORVA_PYTHON, isolated[] = "-IS", option[] = "--bindir", sweepOption[] = "--sweep";
    int at = 0;
    args[at++] = python;
    args[at++] = isolated;
    args[at++] = script;
    if (sweep) args[at++] = sweepOption;
    args[at++] = option;
    args[at++] = bindir;
    for (int i = 2; i < argc; ++i) args[at++] = argv[i];
    execvp(args[0], args);
    const int error = errno;
    free(static_cast<void *>(args));
    fprintf(stderr, "bladesim: cannot start %s for the test runner: %s\n", shown(python), strerror(error));
    return kFailed;
}

} // namespace

// The verbs and the words each takes (the last ones of fail optional); run,
// test and sweep read their own.
struct Verb {
    std::string_view name;
    int min;
    std::array<const char *, 3> words;
};

constexpr std::array<Verb, 16> kVerbs{{
    {"reset", 0, {}},
    {"show", 0, {}},
    {"dir", 0, {}},
    {"calls", 0, {}},
    {"errlog", 0, {}},
    {"clearlogs", 0, {}},
    {"get", 1, {"KEY"}},
    {"set", 2, {"KEY", "VALUE"}},
    {"unset", 1, {"tmethod.output"}},
    {"fail", 2, {"OP", "RESULT", "COUNT"}},
    {"clear", 0, {}},
    {"load", 1, {"FILE"}},
    {"save", 1, {"FILE"}},
    {"run", 0, {}},
    {"test", 0, {}},
    {"sweep", 0, {}},
}};

// The words a verb needs but was not given, or the first one too many.
int wrongWords(const Verb &v, int given, char **argv) {
    int max = 0;
    while (max < static_cast<int>(v.words.size()) && v.words[static_cast<size_t>(max)]) ++max;
    if (given > max) {
        fprintf(stderr, "bladesim: too many arguments for %s: %s\n", argv[1], shown(argv[2 + max]));
        return kFailed;
    }
    fprintf(stderr, "bladesim: %s needs", argv[1]);
    for (int i = given; i < v.min; ++i)
        fprintf(stderr, "%s%s", i == given ? " " : " and ", v.words[static_cast<size_t>(i)]);
    fputc('\n', stderr);
    return kFailed;
}

// The verb's work; what it writes on standard output is checked by main.
int runVerb(const Verb &found, int argc, char **argv);

// The nearest of the words bladesim takes first to one it does not.
const char *nearestVerb(std::string_view word) {
    std::array<std::string_view, kVerbs.size() + 2> words{};
    for (size_t i = 0; i < kVerbs.size(); ++i) words[i] = kVerbs[i].name;
    words[kVerbs.size()] = "--help";
    words[kVerbs.size() + 1] = "--version";
    return nearestWord(word, words.data(), words.size());
}

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const std::string_view verb(argv[1]);
    // The transcript runner takes its descriptors as they are, and reports
    // its own output's failures.
    if (verb == "test") return runTests(argc, argv);        // Nor is a test run's blade the caller's.
    if (verb == "sweep") return runTests(argc, argv, true); // Its blades are its own too.
    if (!takeClosedStandardDescriptors()) {
        fprintf(stderr, "bladesim: cannot open /dev/null: %s\n", strerror(errno));
        return kFailed;
    }
    if (verb == "--help" || verb == "--version") {
        if (verb == "--help") writeOut(kUsage, sizeof kUsage - 1);
        else outLine("bladesim (hwx_cmd) " KORVA_VERSION);
        return finishOutput(0, false);
    }
    const Verb *found = nullptr;
    for (const Verb &v : kVerbs)
        if (v.name == verb) found = &v;
    if (!found) return bad("unknown verb", argv[1], nearestVerb(verb));
    const int status = runVerb(*found, argc, argv);
    // save - says itself when its output could not be written, so no
    // second line is printed for it.
    return finishOutput(status, status != 0 && verb == "save");
}

// An option word (save --help) is refused, never taken for the name of a
// file to write or read; ./-NAME names a file whose name begins with -.
// True when it was, the line saying so printed.
bool optionAsFile(std::string_view verb, int given, char **argv) {
    if ((verb != "load" && verb != "save") || given != 1 || argv[2][0] != '-' || argv[2][1] == '\0') return false;
    bad(verb == "load" ? "unknown option for load" : "unknown option for save", argv[2],
        " (a file whose name begins with - is named ./-NAME)");
    return true;
}

int runVerb(const Verb &found, int argc, char **argv) {
    const std::string_view verb = found.name;
    // A run's blade is its own: the caller's is not even looked at (the
    // state directory, once asked for, stays the same for the process).
    if (verb == "run") return cmdRun(argc, argv);
    if (outputKept()) return kFailed;
    const int given = argc - 2;
    // load --trace FILE and save --trace TRACE FILE: words of their own.
    const bool traced = (verb == "load" || verb == "save") && given >= 1 && strcmp(argv[2], "--trace") == 0;
    if (traced) {
        const int words = verb == "load" ? 1 : 2;
        if (given - 1 > words) {
            fprintf(stderr, "bladesim: too many arguments for %s --trace: %s\n", argv[1], shown(argv[3 + words]));
            return kFailed;
        }
        if (given - 1 < words) {
            fprintf(stderr, "bladesim: %s --trace needs %s\n", argv[1], words == 1 ? "FILE" : "TRACE and FILE");
            return kFailed;
        }
    }
    if (!traced && optionAsFile(verb, given, argv)) return kFailed;
    const int extra = verb == "fail" ? 1 : traced ? given - found.min : 0;
    if (given < found.min || given > found.min + extra) return wrongWords(found, given, argv);
    // A trace's scenario is made on a blade of its own, in memory.
    if (traced && verb == "save") return cmdSave(argv[4], argv[3]);
    // Every verb needs the directory, and only reset makes one; the line
    // saying what is wrong has been printed when it cannot be used.
    Error e;
    if (!haveDir(e)) return failed(e);
    if (verb == "dir") {
        outLine(stateDir());
        return 0;
    }
    if (verb == "reset") return (resetState(e) && clearLogs(e)) ? 0 : failed(e);
    // The logs are read and cleared whatever the state holds.
    if (verb == "calls") return printFile("calls");
    if (verb == "errlog") return printFile("errlog");
    if (verb == "clearlogs") return clearLogs(e) ? 0 : failed(e);
    if (!load(e)) return failed(e);

    if (verb == "fail") return cmdFail(argc, argv);
    if (verb == "get") return cmdGet(argv[2]);
    if (verb == "set") return cmdSet(argv[2], argv[3]);
    if (verb == "unset") {
        if (strcmp(argv[2], "tmethod.output") != 0)
            return bad("only tmethod.output can be unset", argv[2], nearestKey(argv[2]));
        return stored([&](Doc &doc) { return docRemove(doc, argv[2]), true; });
    }
    if (verb == "load") return traced ? cmdLoadTrace(argv[3]) : cmdLoad(argv[2]);
    if (verb == "save") return cmdSave(argv[2]);
    if (verb == "show") {
        const Text t = stateText();
        writeOut(t.p, t.n);
        return 0;
    }
    // The one verb left is clear.
    return stored(clearFaults);
}
