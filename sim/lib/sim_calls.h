// What every simulated platform operation does around its work: logs the
// call, checks for a fault set on it, and says once per process, on the
// caller's standard error, what went wrong in the state layer.
#pragma once

#include "answers.h"
#include "call_log.h"
#include "diag.h"
#include "hil.h"
#include "platform_rows.h"
#include "sim_error.h"
#include "sim_keys.h"
#include "text.h"

#include <cstdint>
#include <cstring>

namespace sim {

// Says e as "korvasim: TEXT", the first time only.
void say(const Error &e);
// Appends the call's line to the call log.
void logged(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends LINE, N bytes with its newline, to the call log.
void loggedLine(const char *line, size_t n);
// The line of one call, as the trace writes the call's operation and
// arguments (platform_rows.h): the rows' own functions log it (hil_sim.cpp).
class CallLine {
public:
    explicit CallLine(const char *op) { put(op, strlen(op)); }
    CallLine &num(int64_t v) {
        char digits[24];
        const Line d = Line(digits, sizeof digits).add(" ").addInt(v);
        return put(digits, d.n);
    }
    CallLine &word(const char *text) { return put(" ", 1).put(text, strlen(text)); }
    // At most max bytes of text, in double quotes with the call log's escapes.
    CallLine &text(const char *text, size_t max) {
        char shown[1024];
        const size_t n = escape(reinterpret_cast<const uint8_t *>(text), strnlen(text, max), true, shown, sizeof shown);
        return put(" \"", 2).put(shown, n).put("\"", 1);
    }
    // Appends the line to the call log.
    void log() {
        buf_[n_] = '\n';
        loggedLine(buf_, n_ + 1);
    }

private:
    // The bytes that fit: the call log keeps the first 1022 bytes of a
    // longer line, as logged does.
    CallLine &put(const char *p, size_t len) {
        if (len > kLogLineMax - n_) len = kLogLineMax - n_;
        memcpy(buf_ + n_, p, len);
        n_ += len;
        return *this;
    }
    char buf_[kLogLineMax + 1];
    size_t n_ = 0;
};

// True when this call of OP is to fail with *result (kErrNoState when the
// state cannot be used); args are those that select its answer
// (kAnswerSelectors).
bool faultedCall(FaultOp op, const CallArgs &args, int32_t *result);
inline bool faultedCall(FaultOp op, int32_t *result) { return faultedCall(op, CallArgs{}, result); }

} // namespace sim

// The work of each operation of the list, after its call is logged: what the
// platform's function of its name does on the simulated blade (hil_sim.cpp
// logs and calls it for every regular one).
namespace sim::body {
#define PLATFORM_FUNCTION(fn, type, nullResult, parameters, effect) type fn(KORVA_TYPES(parameters));
#include "platform_ops.def"
} // namespace sim::body
