// The test method as argv_fuzz plays it, in the fuzzer's own process:
// starting a program for each of its runs would cost more than all the rest
// of an input. The platform's diag calls and its status request for a
// played run keep the simulator's faults, and answer as the simulator's own
// test method would (the fuzzer checks that at start).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// One run, or a number of runs alike: its output and its end.
struct Run {
    // The number of runs it stands for; 0 stands for every run from here on.
    uint8_t repeat;
    // Bit 7 set: it ends before it reads its parameters. Bits 0-6: its end
    // status.
    uint8_t end;
    const uint8_t *text;
    size_t len;
};

inline constexpr size_t kMaxRuns = 7;
// diagosc runs the test method once per sample; this many runs per input
// cover every path of a pass and its retries while keeping an input short.
inline constexpr int kMaxTmethodRuns = 40;

// The next input's runs (n of them, at most kMaxRuns, kept by the caller);
// the runs after them are the default test method's. The count of runs
// started starts again.
void playRuns(const Run *runs, size_t n);
// The default test method's output, taken from one run of the simulator's
// own test method (once, at start: the state must be the default blade's).
void takeDefaultRun();
const Run &defaultRun();
// While off, the runs started are the simulator's own test method (the
// check at start compares the two).
void playTmethod(bool on);
// Closes this side of every played run and forgets the runs.
void endPlayedRuns();

} // namespace fuzz
