// The platform trace: with KORVA_TRACE=FILE in the environment, each process
// appends to FILE one line when it starts, one line for every platform
// operation the command makes (as the call log writes it, then "->", the
// result and the values that came back) and one line with its exit status.
// Every line starts with the process id and is written with one write, so
// the lines of processes that run at once never mix.
//
// The wrappers of the platform's functions (platform_trace.cpp) are linked in
// front of them with the linker's --wrap: the commands' code is the same
// with and without a trace, and on either platform.
#pragma once

#include <cstdint>

// Opens the trace when path (KORVA_TRACE's value, or nullptr) names one and
// writes the process's first line. The open never waits (a FIFO without a
// reader fails at once); a file the platform keeps, or one in a directory it
// keeps (platformKeepsFile), is refused, and so is standard output's file; a
// trace that is standard error's file is written through descriptor 2. A
// trace that cannot be opened, is refused or cannot be written costs one line
// on standard error ("NAME: KORVA_TRACE: cannot write FILE: REASON", control
// bytes shown as \n and \xHH), none when standard error is itself a file
// the platform keeps; the command goes on without it. No write of
// the trace ends the command by SIGPIPE or SIGXFSZ.
void traceBegin(int32_t argc, char **argv, const char *path, const char *name);
// Writes the last line, the exit status, and returns the status.
int32_t traceEnd(int32_t status);
