// bladesim: sets the simulated blade's state, injects faults and reads back
// the platform calls the commands made.
#include "sim_keys.h"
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

constexpr int kBadInput = 2;

constexpr const char kUsage[] =
    "usage: bladesim VERB [ARGUMENT...]\n"
    "  reset                   the default blade, no faults, empty logs; the way\n"
    "                          out of a damaged state\n"
    "  show                    the whole state, one KEY VALUE a line\n"
    "  get KEY                 one value\n"
    "  set KEY VALUE           change one value\n"
    "  unset tmethod.output    back to the test method's own lines\n"
    "  fail OP RESULT [COUNT]  the next COUNT calls of OP (default: every call)\n"
    "                          return RESULT without doing their work\n"
    "  clear                   remove every fault\n"
    "  calls                   the call log, oldest first\n"
    "  errlog                  one line per error-log entry raised\n"
    "  clearlogs               empty both logs\n"
    "  dir                     the state directory in use\n"
    "  --help, --version       this text; the version\n"
    "The keys, the operations and the state directory: bladesim(1).\n";

int usage() {
    fputs(kUsage, stderr);
    return kBadInput;
}

int bad(const char *what, const char *arg) {
    fprintf(stderr, "bladesim: %s: %s\n", what, arg);
    return kBadInput;
}

// A change that could not be stored: the state layer has said why, unless
// the change itself did not fit.
int stored(bool ok) {
    if (ok) return 0;
    if (!said()) fputs("bladesim: not stored: the state would reach 64 KiB\n", stderr);
    return kBadInput;
}

bool number(const char *text, int64_t min, int64_t max, int64_t *out) {
    return parseInt(text, strlen(text), out) && *out >= min && *out <= max;
}

int printFile(const char *name) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", stateDir(), name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return 0; // nothing logged yet
    if (fd < 0) {
        fprintf(stderr, "bladesim: cannot read %s: %s\n", path, strerror(errno));
        return kBadInput;
    }
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) fwrite(buf, 1, static_cast<size_t>(n), stdout);
    close(fd);
    return 0;
}

struct SetValue {
    const char *key;
    const char *value;
    size_t n;
};

bool editSet(Doc &doc, void *ctx) {
    const auto *set = static_cast<const SetValue *>(ctx);
    return docSet(doc, set->key, set->value, set->n);
}

bool editRemove(Doc &doc, void *ctx) {
    docRemove(doc, static_cast<const char *>(ctx));
    return true;
}

bool editClearFaults(Doc &doc, void *) {
    // Drop every fail.* line.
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
    SetValue set{key, value, n};
    return stored(transact(editSet, &set));
}

int cmdSet(const char *key, const char *value) {
    const KeyInfo *info = infoOf(key);
    if (!info) return bad("unknown key", key);
    static char scratch[65536];
    const Checked c = checkValue(*info, value, scratch, sizeof scratch);
    if (!c.ok) {
        fprintf(stderr, "bladesim: %s %s: %.*s\n", key, c.why, static_cast<int>(c.culprit.size()),
                c.culprit.data());
        return kBadInput;
    }
    return store(key, c.stored.data(), c.stored.size());
}

int cmdGet(const char *key) {
    if (!infoOf(key)) return bad("unknown key", key);
    Text t;
    if (lookup(key, &t)) printf("%.*s\n", static_cast<int>(t.n), t.p);
    return 0;
}

int cmdFail(int argc, char **argv) {
    if (opIndex(argv[2]) < 0) return bad("unknown operation", argv[2]);
    int64_t result, count = -1;
    if (!number(argv[3], kI32Min, kI32Max, &result))
        return bad("fail takes a RESULT from -2147483648 to 2147483647", argv[3]);
    if (argc == 5 && !number(argv[4], 1, kI32Max, &count))
        return bad("fail takes a COUNT from 1 to 2147483647", argv[4]);
    char key[64], value[48];
    snprintf(key, sizeof key, "fail.%s", argv[2]);
    const int n = snprintf(value, sizeof value, "%lld %lld", static_cast<long long>(result),
                           static_cast<long long>(count));
    return store(key, value, static_cast<size_t>(n));
}

} // namespace

// The verbs and the words each takes (the last ones of fail optional).
struct Verb {
    std::string_view name;
    int min;
    std::array<const char *, 3> words;
};

constexpr std::array<Verb, 11> kVerbs{{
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
}};

// The words a verb needs but was not given, or the first one too many.
int wrongWords(const Verb &v, int given, char **argv) {
    int max = 0;
    while (max < static_cast<int>(v.words.size()) && v.words[static_cast<size_t>(max)]) ++max;
    if (given > max) {
        fprintf(stderr, "bladesim: too many arguments for %s: %s\n", argv[1], argv[2 + max]);
        return kBadInput;
    }
    fprintf(stderr, "bladesim: %s needs", argv[1]);
    for (int i = given; i < v.min; ++i)
        fprintf(stderr, "%s%s", i == given ? " " : " and ", v.words[static_cast<size_t>(i)]);
    fputc('\n', stderr);
    return kBadInput;
}

int main(int argc, char **argv) {
    setProgram("bladesim");
    if (argc < 2) return usage();
    const std::string_view verb(argv[1]);
    if (verb == "--help") return fputs(kUsage, stdout) < 0;
    if (verb == "--version") return printf("bladesim (hwx_cmd) %s\n", KORVA_VERSION) < 0;
    const Verb *found = nullptr;
    for (const Verb &v : kVerbs)
        if (v.name == verb) found = &v;
    if (!found) return bad("unknown verb", argv[1]);
    const int given = argc - 2;
    if (given < found->min || given > found->min + (verb == "fail")) return wrongWords(*found, given, argv);
    // Every verb needs the directory, and only reset makes one; the line
    // saying what is wrong has been printed when it cannot be used.
    if (!haveDir()) return kBadInput;
    if (verb == "dir") return puts(stateDir()) < 0;
    if (verb == "reset") return (resetState() && clearLogs()) ? 0 : kBadInput;
    // The logs are read and cleared whatever the state holds.
    if (verb == "calls") return printFile("calls");
    if (verb == "errlog") return printFile("errlog");
    if (verb == "clearlogs") return clearLogs() ? 0 : kBadInput;
    if (!load()) return kBadInput;

    if (verb == "fail") return cmdFail(argc, argv);
    if (verb == "get") return cmdGet(argv[2]);
    if (verb == "set") return cmdSet(argv[2], argv[3]);
    if (verb == "unset") {
        if (strcmp(argv[2], "tmethod.output") != 0) return bad("only tmethod.output can be unset", argv[2]);
        return stored(transact(editRemove, argv[2]));
    }
    if (verb == "show") {
        const Text t = stateText();
        fwrite(t.p, 1, t.n, stdout);
        return 0;
    }
    // clear
    return stored(transact(editClearFaults, nullptr));
}
