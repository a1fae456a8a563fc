// Arbitrary test-method output for readTmethodOutput, checked against the
// reading rule: each fgets piece of at most 1999 characters is searched for
// the keys CpuCnt, asicWrap, FCdevide and Smp, and the number right after a
// key found is stored, converted like strtol and clamped to 32 bits.
#include "command.h"
#include "fuzz_scratch.h"
#include "osc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

FILE *streamOf(const uint8_t *data, size_t size) {
    const int fd = memfd_create("tmethod-output", MFD_CLOEXEC);
    if (fd < 0) abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t w = write(fd, data + done, size - done);
        if (w <= 0) abort();
        done += static_cast<size_t>(w);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) abort();
    FILE *stream = fdopen(fd, "r");
    if (!stream) abort();
    return stream;
}

// The record as the reading rule leaves it.
void expected(const uint8_t *data, size_t size, diagOSCdata *want) {
    FILE *stream = streamOf(data, size);
    char line[2000];
    while (fgets(line, sizeof line, stream)) {
        struct {
            const char *key;
            int32_t *field;
        } const keys[] = {{"CpuCnt", &want->CpuCnt},
                          {"asicWrap", &want->asicWrap},
                          {"FCdevide", &want->FCdevide},
                          {"Smp", &want->Smp}};
        for (const auto &k : keys)
            if (const char *at = strstr(line, k.key)) *k.field = strtol32(at + strlen(k.key));
    }
    fclose(stream);
}

} // namespace

extern "C" {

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

    FILE *stream = streamOf(data, size);
    readTmethodOutput(stream, &got);
    fclose(stream);
    fflush(stdout);
    sim::Error e;
    sim::clearLogs(e);

    // A zero byte ends the text a key search sees, whichever way a reader
    // searches; only inputs without one are checked against the rule.
    if (memchr(data, 0, size)) return 0;
    expected(data, size, &want);
    if (got.CpuCnt != want.CpuCnt || got.FCdevide != want.FCdevide || got.Smp != want.Smp ||
        got.asicWrap != want.asicWrap || got.slot != want.slot || got.port != want.port) {
        fprintf(stderr, "fuzz: record CpuCnt %d FCdevide %d Smp %d asicWrap %d, want %d %d %d %d\n",
                got.CpuCnt, got.FCdevide, got.Smp, got.asicWrap, want.CpuCnt, want.FCdevide,
                want.Smp, want.asicWrap);
        abort();
    }
    return 0;
}

} // extern "C"
