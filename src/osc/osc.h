// The oscillator test: the diagosc option lookup, the frequency test and the
// channel to the platform's oscillatortest test method.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

// One diagosc run's measurement record. The frequency test owns it; each
// test-method run overwrites the counts its output names.
struct diagOSCdata {
    float cpuFreq;  // CPU clock in kHz
    int32_t CpuCnt; // CPU cycles spanning FCdevide * Smp * asicWrap oscillator cycles
    int32_t FCdevide;
    int32_t Smp;
    int32_t asicWrap;
    int32_t slot; // The port's first number; negative when not given.
    int32_t port; // The port parameter's second number.
};

// The test-method channel.
// One test-method run: its CpuCnt, or -19 (no test method), -1 (parameters
// not delivered), -2 (the run did not end with status 0).
int32_t diagOSCtest(diagOSCdata *data);
// Waits for and reads the test method's output into data, then fetches its
// end status: 0 for a clean end, else the status or the request's failure.
int32_t readTmethodOutput(FILE *stream, diagOSCdata *data);
// SIGPIPE held back (blocked, its disposition untouched) around writes to the
// test method: the test method was started before, and the error-log
// command is started after, so neither inherits the change.
struct SigpipeHold {
    sigset_t before; // The signal mask to restore.
    bool held;
};
SigpipeHold holdSigpipe();
// Takes a SIGPIPE raised while held, then restores the signal mask.
void releaseSigpipe(const SigpipeHold &hold);
// The parameter text of one run: "-ports SLOT/PORT" and a newline.
void formatPortParam(char out[40], int32_t slot, int32_t port);

// The frequency test.
int32_t diagOSC(int32_t slot, int32_t passcnt, int32_t ppm, int32_t burnin, int32_t show);
// Judges each sample by its distance to the next one of the ring; sets the
// samples too far from their neighbour to 0 and returns how many it set.
int32_t checkDeltas(int32_t count, int32_t limit, int32_t *samples, int32_t *deltas);
// Raises a platform error-log entry through the shell; returns system()'s result.
int32_t LogError(int32_t severity, const char *message);

// The option lookup of diagosc: the last argument that begins with name
// gives its value in the argument after it.
int32_t parseCmdforInt(const char *name, int32_t def, int32_t echo, int32_t argc, char **argv);

// Pieces of the frequency arithmetic, kept apart so they can be pinned.
struct OscLimits {
    double min; // kHz
    double max; // kHz
};
OscLimits oscLimits(int32_t ppm, int32_t burnin);
// FCdevide * Smp * asicWrap (32-bit wrap-around) times cpuFreq, in single precision.
float oscScale(const diagOSCdata &data);
// The largest accepted difference between neighbouring samples.
int32_t oscMeasureDelta(float cpuFreq);
// Truncates toward zero, saturating at the 32-bit limits (NaN gives 0).
int32_t truncToInt32(double v);
