/*
 * Turns an Error value into one line of text and writes diagnostics to standard error. errorText
 * picks the wording by e.problem, with addShown escaping the directory path and addReason
 * supplying the cause; it fills the caller's buffer and prints nothing. reportOnce puts the
 * program name in front, ends the line and writes it, while noAnswerLeft builds its line without
 * an Error. The two printers keep separate once-per-process flags, so one line of each can appear
 * in a run.
 */
#include "sim_error.h"

#include "state_dir.h"
#include "text.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kLineCap = 4096 + 512;

const char *kindText(FileKind k) {
    switch (k) {
    case FileKind::Link: return " is a symbolic link";
    case FileKind::Fifo: return " is a FIFO";
    case FileKind::Socket: return " is a socket";
    case FileKind::Device: return " is a device";
    case FileKind::Directory: return " is a directory";
    case FileKind::Regular:
    case FileKind::Other: break;
    }
    return " is not a regular file";
}

// TEXT with its control bytes escaped, as bladesim shows the words it is
// given: the state directory comes from the environment and may hold any
// byte, which is never sent to a terminal as it is.
Line &addShown(Line &line, const char *text) {
    for (const char *p = text; *p != '\0'; ++p) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass through; as a signed char
        // they would be negative and get escaped.
        const auto b = static_cast<uint8_t>(*p);
        if (b >= 0x20 && b != 0x7f) {
            line.add(p, 1);
            continue;
        }
        // The longest escape is four characters, as \x1b for byte 0x1b, plus the terminating NUL.
        char escaped[8];
        line.add(escaped, escape(&b, 1, false, escaped, sizeof escaped));
    }
    return line;
}

// The reason of a failure: the file in the way and what it is, or errno's text.
Line &addReason(Line &line, const Error &e) {
    // Both parts matter: ReadLog may set a name just to say which log failed, and with kind left
    // at Regular the reason is still errno's text.
    if (e.name && e.kind != FileKind::Regular)
        return addShown(line, stateDir()).add("/").add(e.name).add(kindText(e.kind));
    return line.add(strerror(e.err));
}

} // namespace

size_t errorText(const Error &e, char *out, size_t cap) {
    Line line(out, cap);
    const char *dir = stateDir();
    switch (e.problem) {
    case Problem::None: break;
    case Problem::NoDir:
        line.add(
            "no state directory: KORVA_SIM_DIR, XDG_STATE_HOME and HOME are all unset, empty or "
            "not absolute paths");
        break;
    case Problem::DirRelative: {
        // stateDir() is empty when the path is relative, so the rejected text is read from the
        // environment again.
        const char *sim = getenv("KORVA_SIM_DIR");
        addShown(line.add("KORVA_SIM_DIR is not an absolute path: "), sim ? sim : "");
        break;
    }
    case Problem::DirTooLong: line.add("the state directory's path is too long"); break;
    case Problem::CreateDir:
        addReason(addShown(line.add("cannot create the state directory "), dir).add(": "), e);
        break;
    case Problem::DirOwner:
        addShown(line.add("the state directory "), dir).add(" belongs to another user; use one of your own");
        break;
    case Problem::DirMode:
        addShown(addShown(line.add("the state directory "), dir).add(" is writable by group or others (chmod go-w "),
                 dir)
            .add(")");
        break;
    case Problem::Lock: addReason(addShown(line.add("cannot lock the state in "), dir).add(": "), e); break;
    case Problem::LockHeld:
        addShown(line.add("cannot lock the state in "), dir)
            .add(": held by another process for ")
            .addUint(e.seconds)
            .add(" s");
        break;
    case Problem::Read: addReason(addShown(line.add("cannot read the state "), dir).add("/state: "), e); break;
    case Problem::Write: addReason(addShown(line.add("cannot write the state in "), dir).add(": "), e); break;
    case Problem::Damaged:
        addShown(line, dir).add("/state");
        if (e.damage.line) line.add(":").addUint(e.damage.line);
        line.add(": ").add(e.damage.what).add(" (damaged state; bladesim reset starts a fresh blade)");
        break;
    case Problem::NoRoom: line.add("not stored: the state would reach 64 KiB"); break;
    case Problem::ReadLog:
        addReason(addShown(line.add("cannot read "), dir).add("/").add(e.name ? e.name : "").add(": "), e);
        break;
    case Problem::CallLog: addReason(addShown(line.add("cannot write the call log in "), dir).add(": "), e); break;
    case Problem::ErrLog: addReason(addShown(line.add("cannot write the error log in "), dir).add(": "), e); break;
    case Problem::ClearLogs: addReason(addShown(line.add("cannot clear the logs in "), dir).add(": "), e); break;
    case Problem::ResetBlocked:
        addReason(addShown(line.add("cannot reset the blade in "), dir).add(": "), e)
            .add(", not empty: remove it, then bladesim reset");
        break;
    case Problem::NotDefault:
        addShown(line.add("cannot reset the blade in "), dir).add(": the state read back is not the default blade");
        break;
    }
    // A line cut at the buffer's end keeps what fits.
    return line.ok ? line.n : strnlen(out, cap ? cap - 1 : 0);
}

void reportOnce(const char *program, const Error &e) {
    static bool said = false;
    // A None error returns before the flag is set, so it does not use up the one report; after a
    // real one, even a different failure stays silent.
    if (said || !e) return;
    said = true;
    char text[kLineCap];
    const Line head = Line(text, sizeof text).add(program).add(": ");
    // The extra byte held back is for the newline: errorText returns at most its cap less one, so
    // n stays inside text.
    size_t n = head.n + errorText(e, text + head.n, sizeof text - head.n - 1);
    text[n++] = '\n';
    if (write(2, text, n) < 0) return; // There is nowhere else to say it.
}

void noAnswerLeft(const char *program, const char *call) {
    static bool told = false;
    // The flag is shared by all operations: only the first call to run out is named.
    if (told) return;
    told = true;
    char text[1500];
    // The cap is one short of the array, so the newline that replaces the NUL fits even after a
    // cut; write takes a length and needs no terminator.
    const Line line = Line(text, sizeof text - 1)
                          .add(program)
                          .add(": no answer left for ")
                          .add(call)
                          .add(" in its queue: the simulated blade answers");
    text[line.n] = '\n';
    if (write(2, text, line.n + 1) < 0) return; // There is nowhere else to say it.
}

} // namespace sim
