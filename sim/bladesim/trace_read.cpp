// Reading a platform trace: its file, whole, its lines split into words,
// and each process's lines from its first line to its exit line, each
// operation's line handed to its replay (trace_replay.cpp).
#include "trace_internal.h"

#include "out_file.h"

#include "sim_keys.h"
#include "sim_names.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sim::trace {

namespace {

// Texts that must outlive their line are copied here by keep(). A Span holds an offset and a
// length into it, and g_used only grows, so earlier Spans stay valid.
char g_arena[kArenaCap];
// Views into g_text, not copies. They hold the current line only: the next splitWords() overwrites
// them.
std::string_view g_words[kMaxWords];
size_t g_wordCount = 0;
// The last text unescaped by quotedText(). The next call overwrites it, so a caller that needs it
// longer passes it to keep().
uint8_t g_raw[kFileCap];
size_t g_used = 0;
Process g_processes[kMaxProcesses];
const char *g_path = "";
size_t g_line = 0;
// Raised by refuse() and read at the end of readTrace(), so one refused line refuses the whole
// trace.
size_t g_bad = 0;

Process *processOf(int64_t pid) {
    // A closed slot keeps its old pid, so open is tested too. At most one open slot has a given
    // pid, since a second first line for it is refused.
    for (Process &p : g_processes)
        if (p.open && p.pid == pid) return &p;
    return nullptr;
}

// The words of LINE into g_words.
bool splitWords(std::string_view line) {
    g_wordCount = 0;
    size_t pos = 0;
    std::string_view word;
    bool open = false;
    while (nextWord(line, &pos, &word, &open)) {
        if (open) return refuse("a text whose quote is not closed", word);
        if (g_wordCount == kMaxWords) return refuse("a line of more words than any trace line");
        g_words[g_wordCount++] = word;
    }
    return true;
}

// One line of the trace: a process's first line, its exit line or an
// operation's.
bool traceLine(std::string_view line) {
    if (line.empty()) return refuse("an empty line");
    if (memchr(line.data(), '\0', line.size())) return refuse("a zero byte in the line");
    if (!splitWords(line)) return false;
    int64_t pid = 0;
    if (g_wordCount < 2 || !parseInt(g_words[0].data(), g_words[0].size(), &pid) || pid <= 0)
        return refuse("not a trace line: no process id", g_words[0]);
    const std::string_view what = g_words[1];
    Process *proc = processOf(pid);
    if (what == "trace") {
        // Checked before the word count, so that a trace of another format is named as such even
        // when its first line is shorter.
        if (g_wordCount > 2 && g_words[2] != "1") return refuse("a trace of another format than 1", g_words[2]);
        if (g_wordCount < 5) return refuse("a process's first line without its time and name");
        if (proc != nullptr) {
            char text[96];
            Line(text, sizeof text)
                .add("process ")
                .addInt(pid)
                .add(" starts again: the trace of the one of line ")
                .addUint(proc->line)
                .add(" is cut short");
            // Closed so that the final check for missing exit lines does not report it again. The
            // new run is not opened, so its own lines are refused as well.
            proc->open = false;
            return refuse(text);
        }
        for (Process &p : g_processes) {
            if (p.open) continue;
            // The two -1 mean that no test-method run and no device open has an answer yet; the
            // replay refuses calls that need one.
            p = Process{pid, g_line, -1, -1, true, {}};
            return true;
        }
        return refuse("more processes at once than one load replays");
    }
    if (proc == nullptr) return refuse("a line of a process whose start is not in the trace");
    if (what == "exit") {
        int64_t status;
        // Closed before the line is checked: a malformed exit line is then reported once, and the
        // slot and pid can be used again.
        proc->open = false;
        if (g_wordCount != 3) return refuse("an exit line is the process id, exit and its status");
        return number(2, kI32Min, kI32Max, &status, "an exit status out of range");
    }
    return operation(*proc, what);
}

// One byte more than the largest trace: a file that fills it is larger.
char g_text[kFileCap + 1];

} // namespace

std::string_view Span::view() const { return std::string_view(g_arena + at, len); }

std::string_view wordAt(size_t i) { return g_words[i]; }
size_t wordCount() { return g_wordCount; }
const uint8_t *rawText() { return g_raw; }

bool keep(std::string_view text, Span *out) {
    // Written as a subtraction because g_used never exceeds kArenaCap, so it cannot wrap. A text
    // that does not fit changes nothing and is not reported here; that is left to the caller.
    if (text.size() > kArenaCap - g_used) return false;
    memcpy(g_arena + g_used, text.data(), text.size());
    *out = Span{g_used, text.size()};
    g_used += text.size();
    return true;
}

// The result is always false, so that a check can report and fail in one return statement.
bool refuse(const char *what, std::string_view culprit) {
    ++g_bad;
    fprintf(stderr, "%s:%zu: %s", shown(g_path), g_line, what);
    if (!culprit.empty()) fprintf(stderr, ": %s", shown(piece(culprit, 0, culprit.size() > 60 ? 60 : culprit.size())));
    fputc('\n', stderr);
    return false;
}

bool number(size_t i, int64_t min, int64_t max, int64_t *out, const char *what) {
    if (i >= g_wordCount) return refuse(what);
    const std::string_view w = g_words[i];
    // A number outside the range has already been written to *out when this refuses, so *out
    // counts only on true.
    if (!parseInt(w.data(), w.size(), out) || *out < min || *out > max) return refuse(what, w);
    return true;
}

bool quotedText(size_t i, size_t *n, const char *what) {
    if (i >= g_wordCount) return refuse(what);
    const std::string_view w = g_words[i];
    // The size test keeps a lone quote from passing as both the opening and the closing one.
    const long got = (w.size() >= 2 && w.front() == '"' && w.back() == '"')
                         ? unescape(w.data() + 1, w.size() - 2, g_raw, sizeof g_raw)
                         : -1;
    if (got < 0) return refuse(what, w);
    *n = static_cast<size_t>(got);
    return true;
}

size_t fieldAt(size_t from, std::string_view name) {
    for (size_t i = from; i + 1 < g_wordCount; ++i)
        if (g_words[i] == name) return i + 1;
    // When NAME is missing or is the last word, the result is the word count, an index that
    // number() and quotedText() refuse with the caller's message.
    return g_wordCount;
}

// Reads and checks the whole trace at PATH; false, each bad line said, when
// it cannot be replayed.
bool readTrace(const char *path) {
    g_path = path;
    size_t len = 0;
    if (const char *why = readInFile(path, g_text, sizeof g_text, &len, "larger than 4 MiB")) {
        fprintf(stderr, "bladesim: cannot read %s: %s\n", shown(path), why);
        return false;
    }
    size_t pos = 0;
    while (pos < len) {
        ++g_line;
        const char *start = g_text + pos;
        const char *nl = static_cast<const char *>(memchr(start, '\n', len - pos));
        const size_t n = nl ? static_cast<size_t>(nl - start) : len - pos;
        // Steps over the newline too: in "ab\ncd\n" the first line has n = 2 and the next starts
        // at 3.
        pos += n + 1;
        if (!nl) {
            // The cut line is not parsed, since a shortened number could still read as a whole
            // one, 12 for 127.
            refuse("the last line has no newline: the trace is cut short");
            break;
        }
        // The result is dropped on purpose: reading goes on so that each bad line is named in one
        // run, and g_bad keeps the failure.
        traceLine(std::string_view(start, n));
    }
    if (len == 0) {
        g_line = 0;
        refuse("an empty trace");
    }
    for (const Process &p : g_processes) {
        if (!p.open) continue;
        // refuse() prints g_line, so the message points at the process's first line instead of the
        // end of the file.
        g_line = p.line;
        char text[96];
        Line(text, sizeof text).add("process ").addInt(p.pid).add(" has no exit line: the trace is cut short");
        refuse(text);
    }
    // Reached with answers from a fully accepted trace only; the first step that fails skips the
    // rest and fails the load.
    return g_bad == 0 && hoistCommon(kTmethodOp, tableKey("tmethod.output")) &&
           hoistCommon(kTmethodOp, tableKey("tmethod.status")) && hoistCommon(kShellOp, tableKey("spinfab.exit"));
}

} // namespace sim::trace
