#include "scenario.h"

#include "answers.h"
#include "exit_status.h"
#include "out_file.h"

#include "sim_keys.h"
#include "sim_names.h"
#include "trace_load.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kFileCap = size_t{1} << 20; // far more than any blade's state
constexpr const char kTooLarge[] = "larger than 1 MiB";

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return std::string_view(s.data() + b, e - b);
}

// The next word of s from *pos on (nextWord); empty at the end.
std::string_view wordFrom(std::string_view s, size_t *pos) {
    std::string_view word;
    bool open = false;
    return nextWord(s, pos, &word, &open) ? word : std::string_view{};
}

// One line of a scenario, understood.
struct Parsed {
    bool setting = false; // False for a blank line or a comment.
    char key[80] = {};    // The state's key.
    std::string_view stored;
    char fault[48] = {}; // A fault's stored value.
    char why[640] = {};  // When not empty, why the line is refused.
    std::string_view culprit;
    bool hasCulprit = false;
    const char *hint = ""; // The nearest valid words, shown after the culprit.
    bool append = false;   // True for an answer line, appended to its queue.
    std::string_view args; // The answer is for calls of these arguments; empty for any.
};

void refuse(Parsed &p, const char *why, std::string_view culprit, bool hasCulprit = true) {
    Line(p.why, sizeof p.why).add(why);
    p.culprit = culprit;
    p.hasCulprit = hasCulprit;
}

// fail OP RESULT [COUNT], the words after "fail" from pos on.
void parseFault(std::string_view line, size_t pos, Parsed &p) {
    const std::string_view op = wordFrom(line, &pos), result = wordFrom(line, &pos), count = wordFrom(line, &pos);
    if (result.empty() || !wordFrom(line, &pos).empty()) return refuse(p, "fail takes OP RESULT [COUNT]", {}, false);
    const CheckedFault f = checkFault(op, result, !count.empty(), count);
    if (!f.ok) {
        refuse(p, f.why, f.culprit);
        if (opIndex(op) < 0) p.hint = nearestOp(op);
        return;
    }
    Line(p.key, sizeof p.key).add(f.key);
    memcpy(p.fault, f.value, f.valueLen);
    p.stored = std::string_view(p.fault, f.valueLen);
    p.setting = true;
}

Parsed parseLine(std::string_view line) {
    Parsed p;
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return p;
    if (memchr(line.data(), '\0', line.size())) {
        refuse(p, "a NUL byte in the line", {}, false);
        return p;
    }
    size_t k = i;
    while (k < line.size() && !isBlank(line[k])) ++k;
    const std::string_view key(line.data() + i, k - i);
    if (key == "fail") {
        parseFault(line, k, p);
        return p;
    }
    if (key == "answer") { // The line is answer OP[(ARG,...)] [RESULT [KEY=VALUE...]...] (trace_load.h).
        const char *why = nullptr;
        std::string_view culprit;
        if (parseAnswerLine(std::string_view(line.data() + k, line.size() - k), p.key, sizeof p.key, &p.args, &p.stored,
                            &why, &culprit))
            p.setting = p.append = true;
        else refuse(p, why, culprit, !culprit.empty());
        // An operation misspelt: the nearest, as for a fail line.
        if (why != nullptr && strcmp(why, "unknown operation") == 0) p.hint = nearestOp(culprit);
        return p;
    }
    // The value is the rest of the line after one blank: a record or a text
    // keeps its blanks; blanks around a number or a name do not count.
    std::string_view value = k < line.size() ? std::string_view(line.data() + k + 1, line.size() - k - 1)
                                             : std::string_view{};
    const KeyInfo *info = stateKeyOf(key, p.key, sizeof p.key);
    if (!info) {
        refuse(p, "unknown key", key);
        p.hint = nearestKey(key);
        return p;
    }
    if (info->kind != Kind::Bytes && info->kind != Kind::Output) value = trimmed(value);
    static char scratch[65536];
    const Checked c = checkNamed(*info, value, scratch, sizeof scratch);
    if (!c.ok) {
        // KEY takes ...: VALUE, as bladesim set refuses it.
        refuse(p, "", c.culprit);
        Line(p.why, sizeof p.why).add(key.data(), key.size()).add(" ").add(c.why);
        return p;
    }
    p.stored = c.stored;
    p.setting = true;
    return p;
}

// Calls each(line, number) for every line of the text, without its newline
// (and without a carriage return before it); stops when each returns false.
template <typename Each>
void forEachLine(const Scenario &s, Each each) {
    size_t pos = 0, number = 0;
    while (pos < s.len) {
        const char *start = s.text + pos;
        const char *nl = static_cast<const char *>(memchr(start, '\n', s.len - pos));
        const char *end = nl ? nl : s.text + s.len;
        pos = static_cast<size_t>(end - s.text) + (nl ? 1 : 0);
        if (end > start && end[-1] == '\r') --end;
        if (!each(std::string_view(start, static_cast<size_t>(end - start)), ++number)) return;
    }
}

// One KEY VALUE line of a saved scenario, a value by its name where it has one.
void saveSetting(const LinesFind &find, Line &out, const KeyInfo &info, const char *key, std::string_view shownKey) {
    Text t;
    if (!find(key, &t)) return; // The key is not set (tmethod.output).
    out.add(shownKey.data(), shownKey.size());
    int64_t v;
    std::string_view name;
    if (parseInt(t.p, t.n, &v)) name = nameOfValue(info, v);
    if (!name.empty()) out.add(" ").add(name.data(), name.size());
    else if (t.n) out.add(" ").add(t.p, t.n);
    out.add("\n");
}

// The scenario of a blade's lines: every key, then the faults, then the
// queues of answers.
bool saveText(const LinesFind &find, Line &out) {
    out.add(
        "# A blade saved by bladesim save. bladesim reset, then bladesim load\n"
        "# of this file, gives it back.\n");
    char key[80], shownKey[80];
    for (const KeyInfo &info : kKeys) {
        const std::string_view prefix = info.name;
        if (!info.indexed()) {
            Line(key, sizeof key).add(prefix.data(), prefix.size());
            saveSetting(find, out, info, key, prefix);
        } else if (info.index == Index::MmiRegister) {
            for (const uint32_t r : kMmiRegisters) {
                Line(key, sizeof key).add("mmi.").addUint(r);
                Line name(shownKey, sizeof shownKey);
                name.add("mmi.");
                if (!mmiKeyName(r, shownKey + name.n, sizeof shownKey - name.n)) name.addUint(r);
                saveSetting(find, out, info, key, shownKey);
            }
        } else {
            for (int32_t s = 0; s < kSlots; ++s) {
                saveSetting(find, out, info, key, indexedKey(key, sizeof key, prefix, s));
            }
        }
    }
    // Loading puts each fault before the others, so they are written last
    // first to come back in the order the state has them.
    struct Fault {
        std::string_view op;
        Text value;
    };
    Fault faults[kOps.size()];
    size_t n = 0;
    for (const std::string_view op : kOps) {
        Line(key, sizeof key).add("fail.").add(op.data(), op.size());
        Text t;
        if (!find(key, &t)) continue;
        size_t at = n++;
        for (; at > 0 && faults[at - 1].value.p < t.p; --at) faults[at] = faults[at - 1];
        faults[at] = Fault{op, t};
    }
    for (size_t i = 0; i < n; ++i) {
        const Text t = faults[i].value;
        const char *blank = static_cast<const char *>(memchr(t.p, ' ', t.n));
        const size_t resultLen = blank ? static_cast<size_t>(blank - t.p) : t.n;
        out.add("fail ").add(faults[i].op.data(), faults[i].op.size()).add(" ").add(t.p, resultLen);
        const std::string_view count = blank ? std::string_view(blank + 1, t.n - resultLen - 1) : std::string_view{};
        if (!count.empty() && count != "-1") out.add(" ").add(count.data(), count.size());
        out.add("\n");
    }
    saveAnswerLines(find, out);
    return out.ok;
}

int cannotWrite(const char *path) {
    fprintf(stderr, "bladesim: cannot write %s: %s\n", shown(path), strerror(errno));
    return kFailed;
}

} // namespace

bool readScenario(const char *path, Scenario *out) {
    // One byte more than the limit: a file that fills the buffer is over it.
    static char text[kFileCap + 1];
    size_t len = 0;
    if (const char *why = readInFile(path, text, sizeof text, &len, kTooLarge)) {
        fprintf(stderr, "bladesim: cannot read %s: %s\n", shown(path), why);
        return false;
    }
    *out = Scenario{path, text, len};
    size_t bad = 0;
    forEachLine(*out, [&](std::string_view line, size_t number) {
        const Parsed p = parseLine(line);
        if (p.why[0]) {
            ++bad;
            fprintf(stderr, "%s:%zu: %s", shown(path), number, p.why);
            if (p.hasCulprit) fprintf(stderr, ": %s", shown(p.culprit));
            fprintf(stderr, "%s\n", p.hint);
        }
        return true;
    });
    return bad == 0;
}

bool applyScenario(Doc &doc, const Scenario &scenario) {
    bool ok = true;
    docRemove(doc, kTakenKey); // Its room is asked for at the end.
    forEachLine(scenario, [&](std::string_view line, size_t) {
        const Parsed p = parseLine(line);
        if (p.setting)
            ok = p.append ? appendAnswers(doc, p.key, p.args, p.stored)
                          : docSet(doc, p.key, p.stored.data(), p.stored.size());
        return ok;
    });
    // The answers taken are counted from this load on.
    return ok && restartTaken(doc);
}

bool storeScenario(const Scenario &scenario, Error &e) {
    return transact(e, [&](Doc &doc) { return applyScenario(doc, scenario); });
}

int cmdLoad(const char *path) {
    Scenario s;
    if (!readScenario(path, &s)) return kFailed;
    Error e;
    if (storeScenario(s, e)) return 0;
    reportOnce("bladesim", e);
    return kFailed;
}

int cmdSave(const char *path, const char *trace) {
    static char text[kFileCap];
    Line out(text, sizeof text);
    LinesFind find{stateText()};
    if (trace != nullptr) {
        static char lines[kStateCap + 1];
        Doc doc{lines, 0, kStateCap};
        if (!traceState(trace, doc)) return kFailed;
        find.lines = Text{doc.buf, doc.len};
    } else if (Text taken; lookup(kTakenKey, &taken)) {
        // What was taken since the load is not in the queues saved.
        const bool one = taken.n == 1 && taken.p[0] == '1';
        fprintf(stderr, "bladesim: %.*s %s since the load %s not in the saved scenario\n", static_cast<int>(taken.n),
                taken.p, one ? "answer taken" : "answers taken", one ? "is" : "are");
    }
    if (!saveText(find, out)) {
        fprintf(stderr, "bladesim: the blade is too large to save\n");
        return kFailed;
    }
    if (strcmp(path, "-") == 0) {
        fwrite(text, 1, out.n, stdout);
        return fflush(stdout) == 0 && !ferror(stdout) ? 0 : cannotWrite(path);
    }
    return writeOutFile(path, text, out.n, trace);
}

} // namespace sim
