// Faults set with bladesim fail: the next calls of an operation return a
// result without doing their work.
#pragma once

#include "answers.h"
#include "sim_error.h"

#include <cstdint>

namespace sim {

// True when this call of OP is to fail; *result is what it returns. The
// next answer queued for OP and the call's arguments comes first
// (answers.h): its result, when not 0; when OP's queue has no answer left
// for them, takeAnswer says so and the call goes on. A fault with a count
// is used up one call at a time, under the lock, so that parallel callers
// share the count. An unusable state fails every call with
// kErrNoState, and e says why.
bool faulted(const char *op, const CallArgs &args, int32_t *result, Error &e);

} // namespace sim
