// The channel to the oscillatortest test method: one run per call, its
// KEY VALUE output read into the measurement record.
#include "command.h"
#include "diag.h"
#include "osc.h"
#include "platform_io.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string_view>

namespace {

constexpr const char *kTmethodName = "oscillatortest";
constexpr size_t kLineSize = 2000;

struct Key {
    std::string_view name; // A literal, so data() is NUL-terminated for strstr.
    int32_t diagOSCdata::*field;
};
// Tested in this order on every piece read.
constexpr Key kKeys[] = {
    {"CpuCnt", &diagOSCdata::CpuCnt},
    {"asicWrap", &diagOSCdata::asicWrap},
    {"FCdevide", &diagOSCdata::FCdevide},
    {"Smp", &diagOSCdata::Smp},
};

// Blocks until fd has something to read (or has ended). poll, unlike select,
// takes any descriptor number.
void waitReadable(int fd) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    for (;;) {
        p.revents = 0;
        const int n = poll(&p, 1, -1);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return; // The reads below see the failure.
        }
        if (n > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) return;
    }
}

// Appends v in decimal, as %d prints it; returns the end of the text.
char *appendDecimal(char *out, int32_t v) {
    uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    char digits[10];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10u);
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (v < 0) *out++ = '-';
    while (n > 0) *out++ = digits[--n];
    return out;
}

} // namespace

SigpipeHold holdSigpipe() {
    SigpipeHold hold{};
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    hold.held = sigprocmask(SIG_BLOCK, &pipe, &hold.before) == 0;
    return hold;
}

void releaseSigpipe(const SigpipeHold &hold) {
    if (!hold.held) return;
    // A SIGPIPE raised while held is this process's own write's, already seen
    // as EPIPE: take it before it can be delivered. When SIGPIPE was blocked
    // already, whatever is pending stays pending, as it would have.
    if (sigismember(&hold.before, SIGPIPE) != 1) {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    sigprocmask(SIG_SETMASK, &hold.before, nullptr);
}

// "-ports %d/%d\n" without printf's set-up cost, which every run would pay:
// "-ports " and two numbers of at most 11 characters each, "/" and "\n".
void formatPortParam(char out[40], int32_t slot, int32_t port) {
    char *p = out;
    memcpy(p, "-ports ", 7);
    p = appendDecimal(p + 7, slot);
    *p++ = '/';
    p = appendDecimal(p, port);
    *p++ = '\n';
    *p = '\0';
}

int32_t readTmethodOutput(FILE *stream, diagOSCdata *data) {
    const int fd = fileno(stream);
    waitReadable(fd);

    char line[kLineSize];
    while (fgets(line, sizeof line, stream) != nullptr) {
        for (const Key &key : kKeys) {
            const char *at = strstr(line, key.name.data());
            if (at != nullptr) data->*key.field = strtol32(at + key.name.size());
        }
    }
    fflush(stdout);

    uint32_t endStatus = 0;
    const int rc = platformIoctl(fd, kTmethodStatusRequest, &endStatus);
    if (rc != 0) return rc;
    return static_cast<int32_t>(endStatus);
}

int32_t diagOSCtest(diagOSCdata *data) {
    FILE *stream = diagOpenTmethod(kTmethodName);
    if (stream == nullptr) return -19;
    if (data->slot < 0) data->slot = 0;

    char params[40];
    formatPortParam(params, data->slot, data->port);
    // A test method that ends before it reads its parameters makes writes to
    // it fail with EPIPE, in the send or in the flush: never the end of this
    // process by SIGPIPE.
    const SigpipeHold hold = holdSigpipe();
    if (diagSendparamToTmethod(stream, params, kTmethodName) < 0) {
        fclose(stream); // The run ends here, and its stream with it.
        releaseSigpipe(hold);
        puts("try -slot <slot number) option");
        return -1;
    }
    fflush(stream);
    releaseSigpipe(hold);
    const int32_t rc = readTmethodOutput(stream, data);
    fclose(stream);
    return (rc != 0) ? -2 : data->CpuCnt;
}
