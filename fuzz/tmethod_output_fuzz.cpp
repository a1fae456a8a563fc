// Arbitrary test-method output for readTmethodOutput, checked against the
// reading rule: each fgets piece of at most 1999 characters is searched for
// the keys CpuCnt, asicWrap, FCdevide and Smp, and the number right after a
// key found is stored, converted like strtol and clamped to 32 bits.
#include "command.h"
#include "fuzz_scratch.h"
#include "osc.h"
#include "platform_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

// An input costs no system call: the reader gets the text as a stream in
// memory, which has no descriptor, and the two calls it makes with that
// descriptor, its wait for the text and the test method's status request,
// are answered here.
namespace {

// The record as the reading rule leaves it: the text cut as fgets cuts it,
// at each newline and after 1999 characters.
void expected(const uint8_t *data, size_t size, diagOSCdata *want) {
    constexpr size_t kPiece = 1999;
    char line[kPiece + 1];
    for (size_t at = 0; at < size;) {
        size_t n = 0;
        while (n < kPiece && at + n < size)
            if (data[at + n++] == '\n') break;
        memcpy(line, data + at, n);
        line[n] = '\0';
        at += n;
        struct {
            const char *key;
            int32_t *field;
        } const keys[] = {{"CpuCnt", &want->CpuCnt},
                          {"asicWrap", &want->asicWrap},
                          {"FCdevide", &want->FCdevide},
                          {"Smp", &want->Smp}};
        for (const auto &k : keys)
            if (const char *found = strstr(line, k.key)) *k.field = strtol32(found + strlen(k.key));
    }
}

} // namespace

// The linker's --wrap sends the reader's calls of poll and platformIoctl here.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the linker's names
extern "C" {

decltype(::poll) __real_poll;
decltype(platformIoctl) __real_platformIoctl;

// The stream in memory is always readable.
int __wrap_poll(pollfd *fds, nfds_t n, int timeout) {
    if (n == 1 && fds[0].fd == -1) {
        fds[0].revents = POLLIN;
        return 1;
    }
    return __real_poll(fds, n, timeout);
}

// The test method behind the stream ended with 0.
int __wrap_platformIoctl(int fd, uint32_t request, void *arg) {
    if (fd != -1 || request != kTmethodStatusRequest) return __real_platformIoctl(fd, request, arg);
    constexpr uint32_t kEnded = 0;
    memcpy(arg, &kEnded, sizeof kEnded);
    return 0;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::enterScratch();
    fuzz::resetBlade();
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    diagOSCdata got{};
    got.CpuCnt = 11;
    got.FCdevide = 12;
    got.Smp = 13;
    got.asicWrap = 14;
    got.slot = 3;
    diagOSCdata want = got;

    // fmemopen takes no empty buffer; an empty text is a buffer of one byte
    // read as none.
    static const char kEmpty = '\0';
    FILE *stream = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r")
                            : fmemopen(const_cast<char *>(&kEmpty), 1, "r");
    if (!stream || fileno(stream) != -1) abort();
    if (size == 0 && fgetc(stream) != '\0') abort();
    const int32_t rc = readTmethodOutput(stream, &got);
    fclose(stream);
    if (rc != 0) {
        fprintf(stderr, "fuzz: the reader returned %d for a test method that ended with 0\n", rc);
        abort();
    }

    // A zero byte ends the text a key search sees, whichever way a reader
    // searches; only inputs without one are checked against the rule.
    if (memchr(data, 0, size)) return 0;
    expected(data, size, &want);
    if (got.CpuCnt != want.CpuCnt || got.FCdevide != want.FCdevide || got.Smp != want.Smp ||
        got.asicWrap != want.asicWrap || got.slot != want.slot || got.port != want.port) {
        fprintf(stderr, "fuzz: record CpuCnt %d FCdevide %d Smp %d asicWrap %d, want %d %d %d %d\n", got.CpuCnt,
                got.FCdevide, got.Smp, got.asicWrap, want.CpuCnt, want.FCdevide, want.Smp, want.asicWrap);
        abort();
    }
    return 0;
}

} // extern "C"
