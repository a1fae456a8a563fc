#include "call_log.h"

#include "state_dir.h"
#include "state_store.h"
#include "text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sim {
namespace {

// The call log stays open for the life of the process: commands log every
// platform call, and the test method's runs make many.
int g_callsFd = -1;

// Formats the conversions the call log uses (%d %u %s %.*s, with l/ll) without
// the C library's printf machinery (docs/startup.md, "What was removed");
// anything else goes to vsnprintf.
size_t formatLog(char *out, size_t cap, const char *fmt, va_list ap) {
    Line line(out, cap);
    for (const char *f = fmt; *f && line.ok; ++f) {
        if (*f != '%') {
            // The run up to the next conversion, with memchr and strlen,
            // which the state's reader has bound already: strchr would be
            // one more function to bind, a loop by hand dearer for the test
            // method's many calls.
            const size_t rest = strlen(f);
            const char *pct = static_cast<const char *>(memchr(f, '%', rest));
            const size_t run = pct ? static_cast<size_t>(pct - f) : rest;
            line.add(f, run);
            f += run - 1;
            continue;
        }
        ++f;
        int longs = 0;
        if (f[0] == '.' && f[1] == '*' && f[2] == 's') {
            const int len = va_arg(ap, int);
            const char *s = va_arg(ap, const char *);
            line.add(s, static_cast<size_t>(len));
            f += 2;
            continue;
        }
        while (*f == 'l') ++longs, ++f;
        switch (*f) {
        case 'd': line.addInt(longs == 2 ? va_arg(ap, long long) : longs ? va_arg(ap, long) : va_arg(ap, int)); break;
        case 'u':
            line.addUint(longs == 2 ? va_arg(ap, unsigned long long)
                         : longs    ? va_arg(ap, unsigned long)
                                    : va_arg(ap, unsigned));
            break;
        case 's': line.add(va_arg(ap, const char *)); break;
        case '%': line.add("%", 1); break;
        default: return 0;
        }
    }
    return line.ok ? line.n : 0;
}

// The call log, kept open: one write a line, so that lines of parallel
// processes never interleave.
bool appendCall(const char *line, size_t n, Error &e) {
    if (g_callsFd < 0) {
        g_callsFd = openInDir("calls", O_WRONLY | O_CREAT | O_APPEND, e);
        if (g_callsFd < 0) {
            if (!e) e.problem = Problem::CallLog;
            return false;
        }
    }
    if (writeAll(g_callsFd, line, n)) return true;
    e.problem = Problem::CallLog;
    e.err = errno;
    return false;
}

} // namespace

bool appendLog(Log log, const char *line, size_t n, Error &e) {
    if (log == Log::Calls) return appendCall(line, n, e);
    const int fd = openInDir("errlog", O_WRONLY | O_CREAT | O_APPEND, e);
    if (fd < 0) {
        if (!e) e.problem = Problem::ErrLog;
        return false;
    }
    const bool ok = writeAll(fd, line, n);
    const int err = ok ? 0 : errno;
    close(fd);
    if (!ok) {
        e.problem = Problem::ErrLog;
        e.err = err;
    }
    return ok;
}

bool logCallV(Error &e, const char *fmt, va_list ap) {
    if (!load(e)) return false;
    char line[kLogLineMax + 2];
    va_list again;
    va_copy(again, ap);
    size_t n = formatLog(line, sizeof line - 1, fmt, ap);
    if (n == 0) {
        const int m = vsnprintf(line, sizeof line - 1, fmt, again);
        n = m < 0 ? 0 : static_cast<size_t>(m);
    }
    va_end(again);
    if (n > kLogLineMax) n = kLogLineMax;
    line[n] = '\n';
    return appendCall(line, n + 1, e);
}

bool logCallLine(Error &e, const char *line, size_t n) { return load(e) && appendCall(line, n, e); }

bool logCall(Error &e, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const bool ok = logCallV(e, fmt, ap);
    va_end(ap);
    return ok;
}

bool clearLogs(Error &e) {
    if (g_callsFd >= 0) {
        close(g_callsFd);
        g_callsFd = -1;
    }
    // No directory, no logs: nothing to clear.
    if (!checkedDir(false, e)) return !e;
    bool ok = true;
    constexpr const char *kLogs[] = {"calls", "errlog"};
    for (const char *name : kLogs) {
        if (!removeInDir(name) && ok) {
            e.problem = Problem::ClearLogs;
            e.err = errno;
            ok = false;
        }
    }
    return ok;
}

} // namespace sim
