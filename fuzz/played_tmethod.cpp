#include "played_tmethod.h"

#include "diag.h"
#include "fuzz_scratch.h"
#include "platform_io.h"
#include "sim_calls.h"
#include "text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using fuzz::Run;

int g_tmethodRuns = 0;
// Off only while the check at start runs the simulator's own test method.
bool g_play = true;

struct Script {
    Run runs[fuzz::kMaxRuns];
    size_t n;
    size_t at;       // The run being played.
    uint32_t played; // The times runs[at] has been played.
};
Script g_script;

// What the simulator's own test method prints on the default blade.
uint8_t g_defaultOutput[512];
Run g_default{0, 0, g_defaultOutput, 0};

const Run &nextRun() {
    Script &s = g_script;
    while (s.at < s.n && s.runs[s.at].repeat != 0 && s.played >= s.runs[s.at].repeat) {
        ++s.at;
        s.played = 0;
    }
    if (s.at >= s.n) return g_default;
    ++s.played;
    return s.runs[s.at];
}

// One started test method, from its start until the caller closes its
// stream: this process's end of it (peer) stays open until it has read its
// parameters, so that it ends as a real one would.
struct Played {
    FILE *stream = nullptr; // The caller's end.
    int fd = -1;            // The stream's descriptor.
    int peer = -1;
    bool statusTaken = false;
    uint32_t end = 0;
};
// As many played test methods as the simulator keeps track of at once.
Played g_played[8];

void endPlayed(Played &p) {
    if (p.peer >= 0) close(p.peer);
    p.peer = -1;
}

// The played test method behind a descriptor: while its stream is open, no
// other descriptor can have the number.
Played *playedOf(int fd) {
    for (Played &p : g_played)
        if (p.stream && p.fd == fd) return &p;
    return nullptr;
}

Played *freePlayed() {
    for (Played &p : g_played)
        if (!p.stream) return &p;
    return nullptr;
}

} // namespace

namespace fuzz {

void playRuns(const Run *runs, size_t n) {
    g_script.n = n < kMaxRuns ? n : kMaxRuns;
    memcpy(g_script.runs, runs, g_script.n * sizeof *runs);
    g_script.at = 0;
    g_script.played = 0;
    g_tmethodRuns = 0;
}

const Run &defaultRun() { return g_default; }

void playTmethod(bool on) { g_play = on; }

void endPlayedRuns() {
    for (Played &p : g_played) {
        endPlayed(p);
        p = Played{};
    }
}

} // namespace fuzz

// The linker's --wrap sends the calls of each function F to __wrap_F, and
// __real_F is F itself.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's names
extern "C" {

// Each __real_F has F's own type.
decltype(diagOpenTmethod) __real_diagOpenTmethod;
decltype(diagSendparamToTmethod) __real_diagSendparamToTmethod;
decltype(platformIoctl) __real_platformIoctl;
decltype(fclose) __real_fclose;

// As the simulator starts one: its faults, its one name, at most 8 at once.
// Bounds the runs one input can start.
FILE *__wrap_diagOpenTmethod(const char *name) {
    if (++g_tmethodRuns > fuzz::kMaxTmethodRuns) return nullptr;
    if (!g_play) return __real_diagOpenTmethod(name);
    int32_t result;
    if (sim::faultedCall("diagOpenTmethod", &result) || strcmp(name, "oscillatortest") != 0) return nullptr;
    Played *slot = freePlayed();
    int sv[2];
    if (!slot || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    const Run &run = nextRun();
    // The output waits in the caller's end; a socket holds far more than an
    // input can give.
    if (run.len > 0 && send(sv[1], run.text, run.len, MSG_NOSIGNAL) != static_cast<ssize_t>(run.len))
        fuzz::fail("cannot hand the test method's output over");
    FILE *stream = fdopen(sv[0], "r+");
    if (!stream) {
        close(sv[0]);
        close(sv[1]);
        return nullptr;
    }
    slot->stream = stream;
    slot->fd = sv[0];
    slot->peer = sv[1];
    slot->statusTaken = false;
    slot->end = run.end & 0x7fu;
    // A run with bit 7 of its end byte ends before it reads anything.
    if (run.end & 0x80u) endPlayed(*slot);
    return stream;
}

// As the simulator sends: its faults, EPIPE from one that has ended.
int32_t __wrap_diagSendparamToTmethod(FILE *stream, const char *params, const char *name) {
    const int fd = fileno(stream);
    Played *p = playedOf(fd);
    if (!p) return __real_diagSendparamToTmethod(stream, params, name);
    int32_t result;
    if (sim::faultedCall("diagSendparamToTmethod", &result)) {
        shutdown(fd, SHUT_WR);
        // Its input has ended, so it runs without parameters.
        endPlayed(*p);
        return result;
    }
    const int32_t sent = sim::sendParams(fd, params);
    // Once sent, it has read its parameters, printed its output and ended.
    if (sent == 0) endPlayed(*p);
    return sent;
}

// The status request of a played test method as the simulator answers it;
// everything else is the simulator's.
int __wrap_platformIoctl(int fd, uint32_t request, void *arg) {
    if (request != kTmethodStatusRequest) return __real_platformIoctl(fd, request, arg);
    Played *p = playedOf(fd);
    if (!p) return __real_platformIoctl(fd, request, arg);
    int32_t result;
    if (sim::faultedCall("tmethod.status", &result)) return result;
    if (p->statusTaken) {
        errno = ENOTTY;
        return -1;
    }
    endPlayed(*p);
    p->statusTaken = true;
    memcpy(arg, &p->end, sizeof p->end);
    return 0;
}

// A played test method's run ends when its stream is closed.
int __wrap_fclose(FILE *stream) {
    for (Played &p : g_played)
        if (p.stream && p.stream == stream) {
            endPlayed(p);
            p = Played{};
        }
    return __real_fclose(stream);
}

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

void fuzz::takeDefaultRun() {
    FILE *stream = __real_diagOpenTmethod("oscillatortest");
    if (!stream || __real_diagSendparamToTmethod(stream, "-ports 0/0\n", "oscillatortest") != 0)
        fail("the simulator's test method cannot be started");
    g_default.len = fread(g_defaultOutput, 1, sizeof g_defaultOutput, stream);
    uint32_t end = 1;
    if (!feof(stream) || __real_platformIoctl(fileno(stream), kTmethodStatusRequest, &end) != 0 || end != 0)
        fail("the simulator's test method did not end as it should");
    fclose(stream);
}
