// Arbitrary argument vectors and KORVA_SLOTNO values for every command,
// through the dispatcher, against the simulated blade with platform faults
// chosen by the input, so that every failure path is fuzzed too.
//
// Input: byte 0 selects the name the program is started under (one of the
// link names, by its index in the build's list, or with the list's length
// the first word itself), byte 1 holds flags, then
// come the faults, then words separated by zero bytes. Flags: bit 0, the
// first word is the value of KORVA_SLOTNO (else it is unset); bits 1-2, how
// the link name is written (as is, upper case, under a directory, with a
// suffix); bits 3-4, the number of faults (0 to 3).
//
// A fault is what `bladesim fail OP RESULT [COUNT]` sets: a byte for the
// operation (an index into the simulator's list, modulo its length), a form
// byte, then the result in 0, 1, 2 or 4 bytes (big-endian, sign-extended) as
// the form's low two bits say. The form's other bits are the count (0: every
// call). A result of 0, success without the work, and small results are
// thus a byte away from any other.
#include "command.h"
#include "diag.h"
#include "fuzz_links.h"
#include "fuzz_scratch.h"
#include "sim_keys.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char *kLinks[] = {KORVA_FUZZ_LINKS};
constexpr size_t kLinkCount = sizeof kLinks / sizeof kLinks[0];
constexpr size_t kMaxWords = 32;
// diagosc runs the test method once per sample; this many runs per input
// cover every path of a pass and its retries while keeping an input short.
constexpr int kMaxTmethodRuns = 40;

constexpr size_t kMaxFaults = 3;

int g_tmethodRuns = 0;
char g_libexec[4096];

struct Fault {
    char key[64];    // fail.OP
    char value[32];  // RESULT COUNT
    size_t valueLen;
};

// Reads one fault at data[*at]; false when the input ends first.
bool takeFault(const uint8_t *data, size_t size, size_t *at, Fault *f) {
    constexpr size_t kResultBytes[] = {0, 1, 2, 4};
    if (size - *at < 2) return false;
    const std::string_view op = sim::kOps[data[*at] % sim::kOps.size()];
    const uint8_t form = data[*at + 1];
    const size_t n = kResultBytes[form & 3u];
    if (size - *at - 2 < n) return false;
    uint32_t bits = 0;
    for (size_t i = 0; i < n; ++i) bits = (bits << 8) | data[*at + 2 + i];
    if (n > 0 && n < 4 && (bits >> (8 * n - 1)) != 0) bits |= ~0u << (8 * n); // sign
    *at += 2 + n;
    const int32_t result = static_cast<int32_t>(bits);
    const int count = (form >> 2) == 0 ? -1 : (form >> 2);
    snprintf(f->key, sizeof f->key, "fail.%.*s", static_cast<int>(op.size()), op.data());
    const int len = snprintf(f->value, sizeof f->value, "%d %d", static_cast<int>(result), count);
    f->valueLen = len > 0 ? static_cast<size_t>(len) : 0;
    return true;
}

struct Faults {
    Fault f[kMaxFaults];
    size_t n;
};

// The default blade (whatever the last input left), empty logs and the
// input's faults, set as bladesim sets them.
void resetBladeWith(Faults &faults) {
    sim::Error e;
    sim::resetState(e);
    if (faults.n > 0)
        sim::transact(e, [&](sim::Doc &doc) {
            for (size_t i = 0; i < faults.n; ++i)
                if (!sim::docSet(doc, faults.f[i].key, faults.f[i].value, faults.f[i].valueLen)) return false;
            return true;
        });
    sim::clearLogs(e);
}

bool baseIs(const char *invoked, const char *link) {
    const char *slash = strrchr(invoked, '/');
    const char *base = slash ? slash + 1 : invoked;
    return strncasecmp(base, link, strlen(link)) == 0;
}

// The only shell commands a command may run: the spinfab test with options
// it formatted itself, and the platform's error-log command.
bool allowedShellCommand(const char *command) {
    if (strncmp(command, "spinfab ", 8) == 0) {
        for (const char *p = command; *p; ++p)
            if (!(*p == ' ' || *p == '-' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ||
                  (*p >= 'A' && *p <= 'Z')))
                return false;
        return true;
    }
    // The stand-in's path quoted, as the simulator passes it (the scratch
    // directory's name holds no quote).
    const size_t n = strlen(g_libexec);
    return command[0] == '\'' && strncmp(command + 1, g_libexec, n) == 0 &&
           strncmp(command + 1 + n, "/forceerror'", 12) == 0;
}

} // namespace

extern "C" {

FILE *__real_diagOpenTmethod(const char *name);
int __real_system(const char *command);

// Bounds the child processes one input can start.
FILE *__wrap_diagOpenTmethod(const char *name) {
    if (++g_tmethodRuns > kMaxTmethodRuns) return nullptr;
    return __real_diagOpenTmethod(name);
}

// A shell command other than those is text from the command line reaching
// the shell: a fault, and never run.
int __wrap_system(const char *command) {
    if (!command || !allowedShellCommand(command)) {
        fprintf(stderr, "fuzz: unexpected shell command: %s\n", command ? command : "(null)");
        abort();
    }
    return __real_system(command);
}

int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::enterScratch();
    snprintf(g_libexec, sizeof g_libexec, "%s", getenv("KORVA_SIM_LIBEXEC"));
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t select = data[0] % (kLinkCount + 1);
    const uint8_t flags = data[1];
    size_t at = 2;

    static Faults faults;
    faults.n = 0;
    const size_t want = (flags >> 3) & 3u;
    while (faults.n < want && takeFault(data, size, &at, &faults.f[faults.n])) ++faults.n;

    // The words, each its own writable string as a process gets them.
    static char text[65536];
    const size_t n = size - at < sizeof text - 1 ? size - at : sizeof text - 1;
    memcpy(text, data + at, n);
    text[n] = '\0';
    char *words[kMaxWords];
    size_t count = 0;
    for (size_t i = 0; i <= n && count < kMaxWords;) {
        words[count++] = text + i;
        i += strlen(text + i) + 1;
    }
    size_t next = 0;

    if (flags & 1) {
        setenv("KORVA_SLOTNO", words[next++], 1);
    } else {
        unsetenv("KORVA_SLOTNO");
    }

    static char name[256];
    if (select == kLinkCount) {
        if (next >= count) return 0;
        snprintf(name, sizeof name, "%s", words[next++]);
    } else {
        const char *link = kLinks[select];
        switch ((flags >> 1) & 3) {
        case 0: snprintf(name, sizeof name, "%s", link); break;
        case 1:
            snprintf(name, sizeof name, "%s", link);
            for (char *p = name; *p; ++p)
                if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
            break;
        case 2: snprintf(name, sizeof name, "/usr/local/bin/%s", link); break;
        default: snprintf(name, sizeof name, "%s.sh", link); break;
        }
    }

    char *argv[kMaxWords + 2];
    int32_t argc = 0;
    argv[argc++] = name;
    while (next < count) argv[argc++] = words[next++];
    argv[argc] = nullptr;

    // logdata appends to the file its first argument names: keep it a plain
    // file name in the scratch directory.
    if (baseIs(name, "logdata") && argc > 1)
        for (char *p = argv[1]; *p; ++p)
            if (*p == '/') *p = '_';

    resetBladeWith(faults);
    g_tmethodRuns = 0;
    const int before = fuzz::openDescriptors();
    dispatch(argc, argv);
    fflush(stdout);
    sim::Error e;
    sim::clearLogs(e); // the simulator keeps its call log open between calls
    const int after = fuzz::openDescriptors();
    if (baseIs(name, "logdata") && argc > 1) unlink(argv[1]);
    if (after > before) {
        fprintf(stderr, "fuzz: %s left %d descriptor(s) open\n", name, after - before);
        abort();
    }
    return 0;
}

} // extern "C"
