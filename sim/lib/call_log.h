// The call log: one line per platform call, in the order they were made.
#pragma once

#include "sim_error.h"

#include <cstdarg>

namespace sim {

// Appends one line, formatted as printf would, to the call log; nothing
// while the state is unusable (false, with e the state's error).
bool logCallV(Error &e, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
bool logCall(Error &e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Appends LINE (with its newline) to the log NAME of the state directory
// ("calls" or "errlog") in one write; problem is what a failure is.
bool appendLog(const char *name, const char *line, size_t n, Problem problem, Error &e);
// Empties both logs.
bool clearLogs(Error &e);

} // namespace sim
