// The platform trace's wrappers (see platform_trace.h): the linker puts one
// in front of every platform function the commands call, writing what was
// asked and what came back. Without KORVA_TRACE each wrapper only passes the
// call on.
#include "diag.h"
#include "hil.h"
#include "platform_io.h"
#include "trace_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using trace::TraceLine;
using trace::tracing;

namespace {

constexpr size_t kRecordSize = 128;  // The size of a slot's parameter record.
constexpr size_t kShownData = 127;   // The bytes of a stored text shown, as in the call log.
constexpr size_t kShownParams = 255; // The bytes of a test method's parameters shown.
constexpr size_t kRuns = 8;          // The test-method runs open at once.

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

// The length of text, at most max. (The trace's own, as every C library
// function it alone calls costs each command's start a relocation.)
size_t lengthOf(const char *text, size_t max) {
    size_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    return n;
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

int32_t __wrap_sysModInit_v1(uint32_t *handle) {
    const int32_t rc = __real_sysModInit_v1(handle);
    if (tracing()) TraceLine().word("sysModInit_v1").result(rc).field("handle", *handle).put();
    return rc;
}

int32_t __wrap_sysModClose(uint32_t *handle) {
    const int32_t rc = __real_sysModClose(handle);
    if (tracing()) TraceLine().word("sysModClose").result(rc).put();
    return rc;
}

int32_t __wrap_hilSetBladeBurnInData(uint32_t handle, int32_t unit, int32_t slot, int32_t offset, const char *data) {
    const int32_t rc = __real_hilSetBladeBurnInData(handle, unit, slot, offset, data);
    if (tracing())
        TraceLine()
            .word("hilSetBladeBurnInData")
            .num(unit)
            .num(slot)
            .num(offset)
            .quoted(data, lengthOf(data, kShownData))
            .result(rc)
            .put();
    return rc;
}

int32_t __wrap_hilGetBladeBurnInData(uint32_t handle, int32_t unit, int32_t slot, int32_t offset, char *buf) {
    const int32_t rc = __real_hilGetBladeBurnInData(handle, unit, slot, offset, buf);
    if (tracing()) {
        // The record as it came back, without the zero bytes at its end.
        size_t used = kRecordSize;
        while (used > 0 && buf[used - 1] == '\0') --used;
        TraceLine()
            .word("hilGetBladeBurnInData")
            .num(unit)
            .num(slot)
            .num(offset)
            .result(rc)
            .word("record")
            .quoted(buf, used)
            .put();
    }
    return rc;
}

int32_t __wrap_hilSetMarginVoltage(uint32_t handle, int32_t unit, int32_t slot, int32_t margin) {
    const int32_t rc = __real_hilSetMarginVoltage(handle, unit, slot, margin);
    if (tracing()) TraceLine().word("hilSetMarginVoltage").num(unit).num(slot).num(margin).result(rc).put();
    return rc;
}

int32_t __wrap_hilGetErrLogMode(uint32_t handle, int32_t unit, int32_t slot, int32_t *mode) {
    const int32_t asked = *mode;
    const int32_t rc = __real_hilGetErrLogMode(handle, unit, slot, mode);
    if (tracing())
        TraceLine().word("hilGetErrLogMode").num(unit).num(slot).num(asked).result(rc).field("mode", *mode).put();
    return rc;
}

int32_t __wrap_hilSetErrLogMode(uint32_t handle, int32_t unit, int32_t slot, int32_t mode) {
    const int32_t rc = __real_hilSetErrLogMode(handle, unit, slot, mode);
    if (tracing()) TraceLine().word("hilSetErrLogMode").num(unit).num(slot).num(mode).result(rc).put();
    return rc;
}

int32_t __wrap_hilGetReferenceClock(uint32_t handle, int32_t *state) {
    const int32_t asked = *state;
    const int32_t rc = __real_hilGetReferenceClock(handle, state);
    if (tracing()) TraceLine().word("hilGetReferenceClock").num(asked).result(rc).field("state", *state).put();
    return rc;
}

int32_t __wrap_hilSetReferenceClock(uint32_t handle, int32_t state) {
    const int32_t rc = __real_hilSetReferenceClock(handle, state);
    if (tracing()) TraceLine().word("hilSetReferenceClock").num(state).result(rc).put();
    return rc;
}

int32_t __wrap_hilGetPLLSync(uint32_t handle, int32_t unit, int32_t slot, uint8_t *state) {
    const uint8_t asked = *state;
    const int32_t rc = __real_hilGetPLLSync(handle, unit, slot, state);
    if (tracing())
        TraceLine().word("hilGetPLLSync").num(unit).num(slot).num(asked).result(rc).field("state", *state).put();
    return rc;
}

int32_t __wrap_sysCtrlGetCpSlot(uint32_t handle, int32_t *slot) {
    const int32_t asked = *slot;
    const int32_t rc = __real_sysCtrlGetCpSlot(handle, slot);
    if (tracing()) TraceLine().word("sysCtrlGetCpSlot").num(asked).result(rc).field("slot", *slot).put();
    return rc;
}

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

int32_t __wrap_hilGetMMIData(uint32_t handle, int32_t dev, uint32_t reg, uint32_t *count, uint8_t *value) {
    const uint32_t askedCount = *count;
    const uint8_t askedValue = *value;
    const int32_t rc = __real_hilGetMMIData(handle, dev, reg, count, value);
    if (tracing())
        TraceLine()
            .word("hilGetMMIData")
            .num(dev)
            .num(reg)
            .num(askedCount)
            .num(askedValue)
            .result(rc)
            .field("count", *count)
            .field("value", *value)
            .put();
    return rc;
}

int32_t __wrap_hilSetMMIData(uint32_t handle, int32_t dev, uint32_t reg, uint32_t count, const uint8_t *value) {
    const int32_t rc = __real_hilSetMMIData(handle, dev, reg, count, value);
    if (tracing()) TraceLine().word("hilSetMMIData").num(dev).num(reg).num(count).num(*value).result(rc).put();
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

int32_t __wrap_diagSendparamToTmethod(FILE *stream, const char *params, const char *name) {
    const int32_t rc = __real_diagSendparamToTmethod(stream, params, name);
    if (tracing())
        TraceLine()
            .word("diagSendparamToTmethod")
            .quoted(params, lengthOf(params, kShownParams))
            .word(name)
            .result(rc)
            .put();
    return rc;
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
