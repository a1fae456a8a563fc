// The call log: one line per platform call, in the order they were made.
#pragma once

#include "sim_error.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace sim {

// Appends one line, formatted as printf would, to the call log; nothing
// while the state is unusable (false, with e the state's error).
bool logCallV(Error &e, const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));
bool logCall(Error &e, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The longest line the call log keeps, without its newline: a longer one is cut.
inline constexpr size_t kLogLineMax = 1022;
// Appends LINE, N bytes with its newline and at most kLogLineMax without it,
// as it is.
bool logCallLine(Error &e, const char *line, size_t n);
// The simulator's two logs.
enum class Log : uint8_t { Calls, Errors };
// Appends LINE (with its newline) to a log of the state directory in one
// write.
bool appendLog(Log log, const char *line, size_t n, Error &e);
// Empties both logs.
bool clearLogs(Error &e);

} // namespace sim
