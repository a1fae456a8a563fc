// Benchmark baseline for diagosc: N bare runs of the oscillatortest test
// method, each started, fed its parameter line, read to its end and reaped
// through the same test-method library diagosc uses, with nothing else.
// Usage: tmethod_starts [N]   (default 100)
#include "diag.h"
#include "platform_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    const long n = (argc > 1) ? strtol(argv[1], nullptr, 10) : 100;
    char buf[2000];
    for (long i = 0; i < n; ++i) {
        FILE *stream = diagOpenTmethod("oscillatortest");
        if (stream == nullptr || diagSendparamToTmethod(stream, "-ports 0/0\n", "oscillatortest") < 0) {
            fputs("tmethod_starts: the test method did not start\n", stderr);
            return 1;
        }
        while (fgets(buf, sizeof buf, stream) != nullptr) {
        }
        uint32_t status = 0;
        const int rc = platformIoctl(fileno(stream), kTmethodStatusRequest, &status);
        fclose(stream);
        if (rc != 0 || status != 0) {
            fputs("tmethod_starts: the test method failed\n", stderr);
            return 1;
        }
    }
    return 0;
}
