// The platform trace's file and the byte-level helpers of its lines
// (src/platform/trace_file.cpp), for the trace itself (platform_trace.cpp).
#pragma once

#include <cstddef>

namespace trace {

// Opens the trace at path for appending without waiting on it: its
// descriptor, or -1 with errno set or *refused saying why (a file or
// directory the platform keeps, or the same file as standard output).
int openTrace(const char *path, const char **refused);

// Whether standard error is a file the platform keeps (a state or a log
// appended to by 2>>), into which not even the trace's own line may go.
bool standardErrorKept();

// Writes the bytes whole to fd with SIGPIPE and SIGXFSZ held back, so that a
// reader gone away or a file past its size limit shows as the write's error
// and never ends the command: 0, or the error.
int writeHeld(int fd, const char *bytes, size_t n);

// The length of text, at most max.
size_t lengthOf(const char *text, size_t max);

// Whether an argument holds only characters a shell word needs no quotes for.
bool plainWord(const char *s);

} // namespace trace
