// The platform trace (see platform_trace.h): a wrapper in front of every
// platform function the commands call, writing what was asked and what came
// back. Without KORVA_TRACE each wrapper only passes the call on. Opening the
// trace and writing to it are in trace_file.cpp.
#include "platform_trace.h"

#include "diag.h"
#include "hil.h"
#include "platform_io.h"
#include "platform_rows.h"
#include "trace_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

using trace::lengthOf;
using trace::openTrace;
using trace::plainWord;
using trace::writeHeld;

namespace {

constexpr size_t kRuns = 8; // The test-method runs open at once.

int g_fd = -1;           // The trace's descriptor, while it is written.
const char *g_name = ""; // The command's name, for the line on standard error.
const char *g_path = "";
int64_t g_pid = 0;
int g_device = -1;      // The descriptor /dev/platform was opened as.
uint32_t g_entries = 0; // The sin_table entries the last sin_stats reported.

// One test-method run: what the command has read from its stream so far.
struct Run {
    FILE *stream;
    int fd;
    char *out;
    size_t n, cap;
};
Run g_runs[kRuns];

void stopTracing(const char *reason);

// A trace line, built in a buffer that grows on the heap when it must, and
// written whole with one write.
class TraceLine {
public:
    // A line begins with the process id; a plain one begins empty.
    enum class Start : uint8_t { Pid, Plain };
    [[gnu::noinline]] explicit TraceLine(Start start = Start::Pid) {
        if (start == Start::Pid) digits(g_pid);
    }
    TraceLine(const TraceLine &) = delete;
    TraceLine &operator=(const TraceLine &) = delete;
    [[gnu::noinline]] ~TraceLine() {
        if (buf_ != small_) free(buf_);
    }

    [[gnu::noinline]] TraceLine &add(const char *text, size_t len) {
        if (!room(len)) return *this;
        memcpy(buf_ + n_, text, len);
        n_ += len;
        return *this;
    }
    [[gnu::noinline]] TraceLine &add(const char *text) { return add(text, strlen(text)); }
    [[gnu::noinline]] TraceLine &word(const char *text) { return add(" ").add(text); }
    // v in decimal, at least width digits. Every value traced is a 32-bit
    // one, signed or not: its magnitude fits 32 bits, and no 64-bit division
    // is linked in on the 32-bit blade.
    [[gnu::noinline]] TraceLine &digits(int64_t v, size_t width = 1) {
        char text[16];
        size_t i = sizeof text;
        uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do {
            text[--i] = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0 || sizeof text - i < width);
        if (v < 0) text[--i] = '-';
        return add(text + i, sizeof text - i);
    }
    [[gnu::noinline]] TraceLine &num(int64_t v) { return add(" ").digits(v); }
    [[gnu::noinline]] TraceLine &field(const char *name, int64_t v) { return word(name).num(v); }
    // Bytes in double quotes as the call log shows them: \0 \\ \n \" and
    // \xHH for the other control bytes.
    [[gnu::noinline]] TraceLine &quoted(const void *bytes, size_t len) {
        return add(" \"").escaped(static_cast<const uint8_t *>(bytes), len, true).add("\"");
    }
    // At most max bytes of a text, quoted.
    TraceLine &text(const char *text, size_t max) { return quoted(text, lengthOf(text, max)); }
    // The field name and a buffer of size bytes in double quotes, without
    // the zero bytes at its end.
    [[gnu::always_inline]] TraceLine &record(const char *name, const char *bytes, size_t size) {
        while (size > 0 && bytes[size - 1] == '\0') --size;
        return word(name).quoted(bytes, size);
    }
    // A text as the simulator shows a path it refuses: its control bytes as
    // \n and \xHH, every other byte as it is.
    [[gnu::noinline]] TraceLine &shown(const char *text) {
        return escaped(reinterpret_cast<const uint8_t *>(text), strlen(text), false);
    }
    // " -> RESULT"
    [[gnu::noinline]] TraceLine &result(int64_t rc) { return add(" ->").num(rc); }

    // Ends the line and writes it whole to fd: 0, or the error.
    [[gnu::noinline]] int writeTo(int fd) {
        add("\n");
        return ok_ ? writeHeld(fd, buf_, n_) : ENOMEM;
    }
    // Writes the line to the trace; a line that cannot be written ends it.
    [[gnu::noinline]] void put() {
        if (g_fd < 0) return;
        if (const int err = writeTo(g_fd); err != 0) stopTracing(strerror(err));
    }

private:
    // Control bytes as \n or \xHH; with quote, the zero byte, backslash and
    // the double quote too, as \0, \\ and \".
    TraceLine &escaped(const uint8_t *p, size_t len, bool quote) {
        for (size_t i = 0; i < len; ++i) {
            const uint8_t b = p[i];
            char esc[4] = {'\\', 0, 0, 0};
            size_t k = 2;
            if (quote && b == 0) esc[1] = '0';
            else if (quote && (b == '\\' || b == '"')) esc[1] = static_cast<char>(b);
            else if (b == '\n') esc[1] = 'n';
            else if (b < 0x20 || b == 0x7f) {
                constexpr char hex[] = "0123456789abcdef";
                esc[1] = 'x';
                esc[2] = hex[b >> 4];
                esc[3] = hex[b & 15];
                k = 4;
            } else {
                esc[0] = static_cast<char>(b);
                k = 1;
            }
            add(esc, k);
        }
        return *this;
    }

    [[gnu::noinline]] bool room(size_t len) {
        if (!ok_) return false;
        if (n_ + len + 1 <= cap_) return true;
        size_t cap = cap_ * 2;
        while (cap < n_ + len + 1) cap *= 2;
        char *grown = static_cast<char *>(realloc(buf_ == small_ ? nullptr : buf_, cap));
        if (grown == nullptr) return ok_ = false;
        if (buf_ == small_) memcpy(grown, small_, n_);
        buf_ = grown;
        cap_ = cap;
        return true;
    }

    char small_[512];
    char *buf_ = small_;
    size_t n_ = 0;
    size_t cap_ = sizeof small_;
    bool ok_ = true;
};

// The one line this costs the command, "NAME: KORVA_TRACE: cannot write
// FILE: REASON", unless standard error is a file the platform keeps, which
// it would damage; the trace ends here.
[[gnu::noinline]] void stopTracing(const char *reason) {
    TraceLine line{TraceLine::Start::Plain};
    line.shown(g_name).add(": KORVA_TRACE: cannot write ").shown(g_path).add(": ").add(reason);
    if (!trace::standardErrorKept()) {
        [[maybe_unused]] const int told = line.writeTo(2); // There is nowhere else to say it.
    }
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

bool tracing() { return g_fd >= 0; }

// The UTC time as 2026-12-31T10:31:02Z, in the width of time_t (the
// blade's 32 bits need no 64-bit division).
[[gnu::noinline]] void addTime(TraceLine &line, time_t t) {
    // Days since 1970-01-01 to a civil date, in 400-year eras of 146097 days.
    const time_t secs = ((t % 86400) + 86400) % 86400;
    const time_t z = (t - secs) / 86400 + 719468;
    const time_t era = (z >= 0 ? z : z - 146096) / 146097;
    const time_t doe = z - era * 146097;
    const time_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const time_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const time_t mp = (5 * doy + 2) / 153;
    const time_t day = doy - (153 * mp + 2) / 5 + 1;
    const time_t month = mp < 10 ? mp + 3 : mp - 9;
    const time_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    line.add(" ")
        .digits(year, 4)
        .add("-")
        .digits(month, 2)
        .add("-")
        .digits(day, 2)
        .add("T")
        .digits(secs / 3600, 2)
        .add(":")
        .digits(secs / 60 % 60, 2)
        .add(":")
        .digits(secs % 60, 2)
        .add("Z");
}

Run *runOf(const FILE *stream, int fd) {
    for (Run &r : g_runs)
        if (r.stream != nullptr && (r.stream == stream || (stream == nullptr && r.fd == fd))) return &r;
    return nullptr;
}

void endRun(Run *r) {
    free(r->out);
    *r = Run{};
}

template <typename T>
T wordAt(const uint8_t *p, size_t offset) {
    T v;
    memcpy(&v, p + offset, sizeof v);
    return v;
}

} // namespace

void traceBegin(int32_t argc, char **argv, const char *path, const char *name) {
    if (path == nullptr || *path == '\0') return;
    g_name = name;
    g_path = path;
    const char *refused = nullptr;
    g_fd = openTrace(path, &refused);
    if (g_fd < 0) return stopTracing(refused != nullptr ? refused : strerror(errno));
    g_pid = getpid();
    TraceLine line;
    line.word("trace 1");
    addTime(line, time(nullptr));
    for (int32_t i = 0; i < argc; ++i) {
        const char *arg = argv[i] != nullptr ? argv[i] : "";
        if (plainWord(arg)) line.word(arg);
        else line.quoted(arg, strlen(arg));
    }
    line.put();
}

int32_t traceEnd(int32_t status) {
    if (tracing()) {
        TraceLine().word("exit").num(status).put();
        close(g_fd);
        g_fd = -1;
    }
    return status;
}

namespace {

void traceShell(const char *command, int status) {
    TraceLine().word("system").quoted(command, strlen(command)).result(status).put();
}

// The error log's command goes through the seam; spinfab's shell command
// is the C library's system itself. One line for either: the seam's own
// system call (on the blade) is not traced again.
bool g_inSeam = false;

} // namespace

// The wrappers: the linker sends the commands' calls of each function F to
// __wrap_F, and __real_F is the platform's own.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

// Each __real_F and __wrap_F has F's own type, for each function of the
// list of platform operations the linker wraps (CMakeLists.txt).
#define PLATFORM_FUNCTION(fn, ...) decltype(::fn) __real_##fn, __wrap_##fn;
#define SEAM_FUNCTION(fn) decltype(::fn) __real_##fn, __wrap_##fn;
#include "platform_ops.def"

// The wrapper of each regular function, from its row: the line's
// operation and arguments (platform_rows.h, as the call log writes them),
// then the result and the values that came back.
#define KORVA_FIELD_HANDLE(n)
#define KORVA_FIELD_HANDLE_AT(n)
#define KORVA_FIELD_OUT(t, n) .field(#n, *p_##n)
#define KORVA_FIELD_IN_OUT(t, n) .field(#n, *p_##n)
#define KORVA_FIELD_NUMBER(t, n)
#define KORVA_FIELD_NUMBER_AT(t, n)
#define KORVA_FIELD_SELECTOR(t, n)
#define KORVA_FIELD_TEXT(n, shown)
#define KORVA_FIELD_SELECTOR_TEXT(n, shown)
#define KORVA_FIELD_WORD(n)
#define KORVA_FIELD_RECORD(n, size) .record(#n, p_##n, size)
#define KORVA_FIELD_STREAM(n)
#define KORVA_FIELD_TRIGGER(n)
#define KORVA_ASK_HANDLE(n)
#define KORVA_ASK_HANDLE_AT(n)
#define KORVA_ASK_OUT(t, n)
#define KORVA_ASK_IN_OUT(t, n) const t asked_##n = *p_##n;
#define KORVA_ASK_NUMBER(t, n)
#define KORVA_ASK_NUMBER_AT(t, n)
#define KORVA_ASK_SELECTOR(t, n)
#define KORVA_ASK_TEXT(n, shown)
#define KORVA_ASK_SELECTOR_TEXT(n, shown)
#define KORVA_ASK_WORD(n)
#define KORVA_ASK_RECORD(n, size)
#define KORVA_ASK_STREAM(n)
#define KORVA_ASK_TRIGGER(n)
#define KORVA_ASKED(n) asked_##n
#define KORVA_WRAPPER(fn, type, parameters)                                                                            \
    type __wrap_##fn(KORVA_DECLARATIONS(parameters)) {                                                                 \
        KORVA_EACH(KORVA_ASK_, KORVA_NONE, parameters)                                                                 \
        const type rc = __real_##fn(KORVA_PASSED(parameters));                                                         \
        if (tracing())                                                                                                 \
            TraceLine()                                                                                                \
                .word(#fn) KORVA_ARGUMENTS(parameters)                                                                 \
                .result(rc) KORVA_EACH(KORVA_FIELD_, KORVA_NONE, parameters)                                           \
                .put();                                                                                                \
        return rc;                                                                                                     \
    }
#define KORVA_BY_WRAPPER_SETTLES(...) KORVA_WRAPPER
#define KORVA_BY_WRAPPER_SETTLES_AT(...) KORVA_WRAPPER
#define KORVA_BY_WRAPPER_STORES(...) KORVA_WRAPPER
#define KORVA_BY_WRAPPER_STORES_AT(...) KORVA_WRAPPER
#define KORVA_BY_WRAPPER_NO_KEY KORVA_WRAPPER
#define KORVA_BY_WRAPPER_REPLAY(...) KORVA_WRAPPER
#define KORVA_BY_WRAPPER_BY_HAND(...) KORVA_NO_WRAPPER
#define KORVA_NO_WRAPPER(fn, type, parameters)
#define PLATFORM_FUNCTION(fn, type, nullResult, parameters, effect)                                                    \
    KORVA_CAT(KORVA_BY_WRAPPER_, effect)(fn, type, parameters)
#include "platform_ops.def"

// The irregular ones: the trigger's request, whose words are the arguments,
// and the test method's start, whose result is a stream.
int32_t __wrap_sysCtrlHWTrigger(uint32_t handle, sysCtrlTrigger_t *request) {
    const sysCtrlTrigger_t asked = *request;
    const int32_t rc = __real_sysCtrlHWTrigger(handle, request);
    if (tracing())
        TraceLine()
            .word("sysCtrlHWTrigger")
            .num(asked.unit)
            .num(asked.slot)
            .num(asked.rsvd8)
            .num(asked.rsvd12)
            .num(asked.state)
            .result(rc)
            .put();
    return rc;
}

FILE *__wrap_diagOpenTmethod(const char *name) {
    FILE *stream = __real_diagOpenTmethod(name);
    if (!tracing()) return stream;
    TraceLine().word("diagOpenTmethod").word(name).add(" ->").word(stream != nullptr ? "stream" : "null").put();
    if (stream == nullptr) return stream;
    // Its output is taken down as the command reads it; a run left by a
    // stream that was closed without a status request ends here.
    Run *r = runOf(stream, -1);
    for (Run &free : g_runs)
        if (r == nullptr && free.stream == nullptr) r = &free;
    if (r != nullptr) {
        endRun(r);
        r->stream = stream;
        r->fd = fileno(stream);
    }
    return stream;
}

char *__wrap_fgets(char *s, int size, FILE *stream) {
    char *got = __real_fgets(s, size, stream);
    if (got == nullptr || !tracing()) return got;
    Run *r = runOf(stream, -1);
    if (r == nullptr) return got;
    const size_t len = strlen(s);
    if (r->n + len > r->cap) {
        size_t cap = r->cap ? r->cap * 2 : 256;
        while (cap < r->n + len) cap *= 2;
        char *grown = static_cast<char *>(realloc(r->out, cap));
        if (grown == nullptr) return got; // The output line then says less.
        r->out = grown;
        r->cap = cap;
    }
    memcpy(r->out + r->n, s, len);
    r->n += len;
    return got;
}

int __wrap_platformOpen(const char *path, int flags) {
    const int fd = __real_platformOpen(path, flags);
    if (!tracing()) return fd;
    const int err = errno;
    const bool device = lengthOf(path, sizeof "/dev/platform") == sizeof "/dev/platform" - 1 &&
                        memcmp(path, kPlatformDevice, sizeof "/dev/platform") == 0;
    if (device && fd >= 0) g_device = fd;
    TraceLine line;
    if (device) line.word("dev.open");
    else line.word("open").quoted(path, strlen(path)).num(flags);
    line.result(fd);
    if (fd < 0) line.field("errno", err);
    line.put();
    errno = err;
    return fd;
}

int __wrap_platformIoctl(int fd, uint32_t request, void *arg) {
    const int rc = __real_platformIoctl(fd, request, arg);
    if (!tracing()) return rc;
    const int err = errno;
    const auto *bytes = static_cast<const uint8_t *>(arg);
    TraceLine line;
    if (request == kTmethodStatusRequest) {
        line.word("tmethod.status").result(rc);
        if (rc == 0) line.field("status", wordAt<uint32_t>(bytes, 0));
        else line.field("errno", err);
        // The lines the run printed, as the command read them.
        Run *r = runOf(nullptr, fd);
        line.word("output").quoted(r != nullptr ? r->out : "", r != nullptr ? r->n : 0);
        if (r != nullptr) endRun(r);
    } else if (fd == g_device && request == kSinStatsRequest) {
        line.word("dev.stats").result(rc);
        g_entries = 0;
        if (rc == 0) {
            line.word("record");
            for (uint32_t at = 0; at < kSinStatsSize; at += 4) line.num(wordAt<uint32_t>(bytes, at));
            g_entries = wordAt<uint32_t>(bytes, kSinStatsCountOffset);
        } else {
            line.field("errno", err);
        }
    } else if (fd == g_device && request == kSinTableRequest) {
        line.word("dev.table").result(rc);
        if (rc == 0) {
            // Each entry the command was told of, its words joined by commas.
            line.field("entries", g_entries);
            for (uint32_t i = 0; i < g_entries; ++i) {
                const uint8_t *entry = bytes + static_cast<size_t>(i) * kSinEntrySize;
                for (uint32_t at = 0; at < kSinEntrySize; at += 4)
                    line.add(at == 0 ? " " : ",").digits(wordAt<uint32_t>(entry, at));
            }
        } else {
            line.field("errno", err);
        }
    } else {
        line.word("ioctl").num(fd).num(request).result(rc);
        if (rc < 0) line.field("errno", err);
    }
    line.put();
    errno = err;
    return rc;
}

int __wrap_platformClose(int fd) {
    const int rc = __real_platformClose(fd);
    if (!tracing()) return rc;
    const int err = errno;
    TraceLine line;
    if (fd == g_device) {
        line.word("dev.close");
        g_device = -1;
    } else {
        line.word("close").num(fd);
    }
    line.result(rc);
    if (rc < 0) line.field("errno", err);
    line.put();
    errno = err;
    return rc;
}

int __wrap_platformSystem(const char *command) {
    g_inSeam = true;
    const int status = __real_platformSystem(command);
    g_inSeam = false;
    if (tracing()) traceShell(command, status);
    return status;
}

int __wrap_system(const char *command) {
    const int status = __real_system(command);
    if (tracing() && !g_inSeam && command != nullptr) traceShell(command, status);
    return status;
}

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
