// bladesim: sets the simulated blade's state, injects faults and reads back
// the platform calls the commands made.
#include "bladesim_run.h"
#include "scenario.h"
#include "sim_keys.h"
#include "sim_names.h"
#include "sim_state.h"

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

// Exit status for a refused command or a failed step; usage and bad both return it, so a caller
// can print the reason and leave in one return statement.
constexpr int kBadInput = 2;

int usage() {
    fputs("usage: bladesim reset | show | dir | calls | errlog | clearlogs\n"
          "       bladesim get KEY | set KEY VALUE | unset tmethod.output\n"
          "       bladesim fail OP RESULT [COUNT] | clear\n"
          "       bladesim load FILE | save FILE\n"
          "       bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...]\n"
          "       bladesim test [OPTION...] [FILE...]\n",
          stderr);
    return kBadInput;
}

int bad(const char *what, const char *arg) {
    fprintf(stderr, "bladesim: %s: %s\n", what, arg);
    return kBadInput;
}

// The range is tested on *out after parsing, so *out may already hold the rejected number when
// this returns false; use it only after true.
bool number(const char *text, int64_t min, int64_t max, int64_t *out) {
    return parseInt(text, strlen(text), out) && *out >= min && *out <= max;
}

int printFile(const char *name) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", stateDir(), name);
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return 0; // nothing logged yet
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) fwrite(buf, 1, static_cast<size_t>(n), stdout);
    close(fd);
    return 0;
}

// What editSet needs, packed behind the single context pointer that transact takes. It owns
// nothing: key and value must outlive the transact call. The length n travels with value, so value
// needs no terminator.
struct SetValue {
    const char *key;
    const char *value;
    size_t n;
};

bool editSet(Doc &doc, void *ctx) {
    const auto *set = static_cast<const SetValue *>(ctx);
    return docSet(doc, set->key, set->value, set->n);
}

// The result of docRemove is not looked at, so this edit does not itself report a failure when it
// removes nothing.
bool editRemove(Doc &doc, void *ctx) {
    docRemove(doc, static_cast<const char *>(ctx));
    return true;
}

bool editReset(Doc &doc, void *) { return docDefault(doc); }

bool editClearFaults(Doc &doc, void *) {
    // Drop every fail.* line.
    size_t out = 0, pos = 0;
    // Kept lines slide down over dropped ones within the same buffer. As out never passes pos, no
    // unread line is overwritten, but source and target can overlap, hence memmove. With
    // "fail.poll 5 -1\n" (15 bytes) before "slot 3\n" (7 bytes), the first only advances pos to
    // 15, the second is moved to offset 0, and len ends as 7.
    while (pos < doc.len) {
        const char *line = doc.buf + pos;
        const char *nl = static_cast<const char *>(memchr(line, '\n', doc.len - pos));
        // The length includes the newline; a last line without one runs to the end of the
        // document.
        const size_t lineLen = nl ? static_cast<size_t>(nl - line) + 1 : doc.len - pos;
        // The length test comes first so that memcmp does not read past the end on a short last
        // line.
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
    SetValue set{key, value, n};
    if (!transact(editSet, &set)) return bad("cannot store the state in", stateDir());
    return 0;
}

int cmdSet(const char *key, const char *value) {
    char stateKey[80];
    const KeyInfo *info = stateKeyOf(key, stateKey, sizeof stateKey);
    if (!info) return bad("unknown key", key);
    static char scratch[65536];
    // The value that gets stored is c.stored, under stateKey, not the words the caller typed. The
    // scratch buffer is static to keep its 64 KiB off the stack.
    const Checked c = checkNamed(*info, key, value, scratch, sizeof scratch);
    if (!c.ok) {
        fprintf(stderr, "bladesim: %s: %.*s\n", c.why, static_cast<int>(c.culprit.size()),
                c.culprit.data());
        return kBadInput;
    }
    return store(stateKey, c.stored.data(), c.stored.size());
}

int cmdGet(const char *key) {
    char stateKey[80];
    if (!stateKeyOf(key, stateKey, sizeof stateKey)) return bad("unknown key", key);
    Text t;
    // A known key that has no value in the state prints nothing and still ends with 0; only an
    // unknown key is refused.
    if (lookup(stateKey, &t)) printf("%.*s\n", static_cast<int>(t.n), t.p);
    return 0;
}

int cmdFail(int argc, char **argv) {
    if (argc < 4 || argc > 5) return usage();
    bool op = false;
    // Only an exact match with an entry of kOps gets through, so the key built below never holds
    // arbitrary text from the command line.
    for (std::string_view name : kOps) op = op || name == argv[2];
    if (!op) return bad("unknown operation", argv[2]);
    // A count left out stays -1, which cannot be confused with a given one because COUNT must be
    // at least 1. "fail OP 5" stores "5 -1", and "fail OP 5 2" stores "5 2".
    int64_t result, count = -1;
    if (!number(argv[3], kI32Min, kI32Max, &result)) return bad("not a number", argv[3]);
    if (argc == 5 && !number(argv[4], 1, kI32Max, &count)) return bad("not a count", argv[4]);
    char key[64], value[48];
    snprintf(key, sizeof key, "fail.%s", argv[2]);
    const int n = snprintf(value, sizeof value, "%lld %lld", static_cast<long long>(result),
                           static_cast<long long>(count));
    return store(key, value, static_cast<size_t>(n));
}

// bladesim test: the transcript runner, a Python script installed with the
// stand-ins (KORVA_RUNNER: its path from the directory bladesim runs from).
int runTests(int argc, char **argv) {
    char bindir[4096];
    // readlink adds no terminator, so one byte is held back for the zero written below.
    const ssize_t n = readlink("/proc/self/exe", bindir, sizeof bindir - 1);
    if (n <= 0) return bad("cannot find its own executable", "/proc/self/exe");
    bindir[n] = '\0';
    char *slash = strrchr(bindir, '/');
    if (!slash) return bad("cannot find its own directory", bindir);
    *slash = '\0';
    char script[sizeof bindir + sizeof KORVA_RUNNER + 1];
    snprintf(script, sizeof script, "%s/%s", bindir, KORVA_RUNNER);
    if (access(script, R_OK) != 0) return bad("no test runner at", script);
    // python3 -I -S SCRIPT --bindir DIR, then the arguments after "test": the
    // runner needs nothing but the standard library, whatever the caller's
    // Python set-up.
    char **args = static_cast<char **>(calloc(static_cast<size_t>(argc) + 4, sizeof(char *)));
    if (!args) return bad("out of memory for", "test");
    char python[] = "python3", isolated[] = "-IS", option[] = "--bindir";
    args[0] = python;
    args[1] = isolated;
    args[2] = script;
    args[3] = option;
    args[4] = bindir;
    // The caller's words follow the five fixed ones, and calloc has already zeroed the slot after
    // them, which execvp needs as the end of the list. For "bladesim test a b", argc is 4: eight
    // slots, a and b in 5 and 6, and 7 stays null. Another fixed word needs both a larger
    // allocation and a larger offset here.
    for (int i = 2; i < argc; ++i) args[i + 3] = argv[i];
    execvp(args[0], args);
    // Reached only when execvp fails, since on success the runner replaces this process. The error
    // is saved before free can change errno.
    const int error = errno;
    free(static_cast<void *>(args));
    return bad("cannot start python3 for the test runner", strerror(error));
}

} // namespace

// A new verb needs an entry here and a branch in main: one listed here without a branch would,
// given no arguments, fall through to the last return and clear the faults.
constexpr std::array<std::string_view, 15> kVerbs{{"reset", "show", "dir", "calls", "errlog",
                                                    "clearlogs", "get", "set", "unset", "fail",
                                                    "clear", "load", "save", "run", "test"}};

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    const std::string_view verb(argv[1]);
    bool isVerb = false;
    for (std::string_view v : kVerbs) isVerb = isVerb || v == verb;
    if (!isVerb) return bad("unknown verb", argv[1]);
    // A run's blade is its own: the caller's is not even looked at.
    if (verb == "run") return cmdRun(argc, argv);
    if (verb == "test") return runTests(argc, argv); // nor a test run's
    // The verbs below work on the caller's blade, so its state has to be loaded before any of them
    // is dispatched.
    if (!load()) return bad("cannot use the state directory", stateDir());

    if (verb == "fail") return cmdFail(argc, argv);
    if (verb == "get" && argc == 3) return cmdGet(argv[2]);
    if (verb == "set" && argc == 4) return cmdSet(argv[2], argv[3]);
    if (verb == "unset" && argc == 3) {
        if (strcmp(argv[2], "tmethod.output") != 0) return bad("only tmethod.output can be unset", argv[2]);
        return transact(editRemove, argv[2]) ? 0 : bad("cannot store the state in", stateDir());
    }
    if (verb == "load" && argc == 3) return cmdLoad(argv[2]);
    if (verb == "save" && argc == 3) return cmdSave(argv[2]);
    // Catches wrong argument counts. The verbs that need arguments are named because, given none,
    // they have argc 2 and would otherwise pass as plain verbs.
    if (argc != 2 || verb == "get" || verb == "set" || verb == "unset" || verb == "load" ||
        verb == "save")
        return usage();
    // The logs are cleared only once the default state has been stored; if that fails they are
    // left as they were.
    if (verb == "reset")
        return (transact(editReset, nullptr) && clearLogs()) ? 0 : bad("cannot reset the state in", stateDir());
    if (verb == "show") {
        const Text t = stateText();
        fwrite(t.p, 1, t.n, stdout);
        return 0;
    }
    if (verb == "dir") return puts(stateDir()) < 0;
    if (verb == "calls") return printFile("calls");
    if (verb == "errlog") return printFile("errlog");
    if (verb == "clearlogs") return clearLogs() ? 0 : bad("cannot clear the logs in", stateDir());
    // clear
    return transact(editClearFaults, nullptr) ? 0 : bad("cannot store the state in", stateDir());
}
