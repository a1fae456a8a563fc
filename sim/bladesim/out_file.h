// Reading a scenario or a trace named from outside without waiting on a
// FIFO, and writing a file named from outside (bladesim save): a regular file, or a
// name that is not there yet, by a temporary beside it renamed over it; any
// other file (a device, a FIFO, a symbolic link) written through, as a
// shell's > writes into it, and never replaced or removed. The blade's own
// files and an output that is the command's own input are refused before
// anything is written.
#pragma once

#include <cstddef>

namespace sim {

// Writes the n bytes of text to the file path names. input, when not
// nullptr, names the trace the text was made from ("-" for standard input),
// which the output must not be. Returns 0, or prints one line naming the
// file and the reason ("bladesim: cannot write FILE: REASON") and returns
// the failure status. Only a temporary file made here is ever removed.
int writeOutFile(const char *path, const char *text, size_t n, const char *trace);

// Reads the file path names ("-" for standard input) into buf, cap bytes at
// most, without waiting on a FIFO that nobody writes. Returns nullptr, or
// why it could not (too_large when the file holds cap bytes or more).
const char *readInFile(const char *path, char *buf, size_t cap, size_t *len, const char *too_large);

// True when standard output is a regular file of the blade (a shell's >>
// into the state or a log), which nothing bladesim prints may go into; the
// line saying so has been printed.
bool outputKept();

} // namespace sim
