// What every simulated platform operation does around its work: logs the
// call, checks for a fault set on it, and says once per process, on the
// caller's standard error, what went wrong in the state layer.
#pragma once

#include "answers.h"
#include "sim_error.h"
#include "sim_keys.h"

#include <cstdint>

namespace sim {

// Says e as "korvasim: TEXT", the first time only.
void say(const Error &e);
// Appends the call's line to the call log.
void logged(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// True when this call of OP is to fail with *result (kErrNoState when the
// state cannot be used); args are those that select its answer
// (kAnswerSelectors).
bool faultedCall(FaultOp op, const CallArgs &args, int32_t *result);
inline bool faultedCall(FaultOp op, int32_t *result) { return faultedCall(op, CallArgs{}, result); }

} // namespace sim
