// Arbitrary argument vectors and KORVA_SLOTNO values for every command,
// through the dispatcher, against the simulated blade with platform faults,
// blade settings, test-method runs and shell results chosen by the input, so
// that every failure path is fuzzed too.
//
// Input: byte 0 selects the name the program is started under (one of the
// link names, by its index in the build's list, or with the list's length
// the first word itself), byte 1 holds flags, byte 2
// the counts of the test method's part; then come the faults, the settings,
// the test-method runs, the shell's result, and the words separated by zero
// bytes. Flags: bit 0, the first word is the value of KORVA_SLOTNO (else it
// is unset); bits 1-2, how the link name is written (as is, upper case,
// under a directory, with a suffix); bits 3-4, the number of faults (0 to
// 3); bits 5-7, the number of settings (0 to 7). Byte 2: bits 0-2, the
// number of test-method runs (0 to 7); bit 3, a shell result follows.
//
// A fault is what `bladesim fail OP RESULT [COUNT]` sets: a byte for the
// operation (an index into the simulator's list, modulo its length), a form
// byte, then the result in 0, 1, 2 or 4 bytes (big-endian, sign-extended) as
// the form's low two bits say. The form's other bits are the count (0: every
// call). A result of 0, success without the work, and small results are
// thus a byte away from any other.
//
// A setting is what `bladesim set KEY VALUE` sets: a byte for the key (an
// index into the simulator's keys), a byte for its index (a slot, or an MMI
// register by its place in the list), a length byte and the value's text. A
// value the key does not take, or one with a zero byte, is left out, as
// bladesim refuses it or never gets it.
//
// The test method is played in this process: starting a program for each of
// its runs would cost more than all the rest of an input. Each run is a
// repeat byte (the number of runs it stands for, 0: all the rest), an end
// byte (bit 7: it ends before it reads its parameters; bits 0-6: its end
// status), a length byte and its output. Runs past the input's are the
// simulator's default test method's, whose output is taken once at start
// from the real stand-in. The platform's diag and status calls for it keep
// the simulator's faults. The shell's result is two bytes, a kind (modulo 3:
// exited with the value, killed by the signal the value names, or the shell
// could not be started) and a value; without it a shell command returns what
// the simulator's stand-in would (spinfab: spinfab.exit; the error log: 0).
#include "command.h"
#include "diag.h"
#include "fuzz_links.h"
#include "fuzz_scratch.h"
#include "osc.h"
#include "platform_io.h"
#include "sim_calls.h"
#include "sim_keys.h"
#include "text.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kLinks[] = {KORVA_FUZZ_LINKS};
constexpr size_t kLinkCount = sizeof kLinks / sizeof kLinks[0];
constexpr size_t kMaxWords = 32;
// diagosc runs the test method once per sample; this many runs per input
// cover every path of a pass and its retries while keeping an input short.
constexpr int kMaxTmethodRuns = 40;

constexpr size_t kMaxFaults = 3;
constexpr size_t kMaxSettings = 7;
constexpr size_t kMaxRuns = 7;

int g_tmethodRuns = 0;
char g_libexec[4096];
// Off only while the start-up check runs the simulator's own test method.
bool g_play = true;

// Takes n bytes at *at; nullptr when the input ends first.
const uint8_t *take(const uint8_t *data, size_t size, size_t *at, size_t n) {
    if (size - *at < n) return nullptr;
    const uint8_t *p = data + *at;
    *at += n;
    return p;
}

// One line of the state: a fault's or a setting's key and value.
struct Entry {
    char key[64];
    char value[512];
    size_t valueLen;
};

// Reads one fault at data[*at]; false when the input ends first.
bool takeFault(const uint8_t *data, size_t size, size_t *at, Entry *f) {
    constexpr size_t kResultBytes[] = {0, 1, 2, 4};
    const uint8_t *head = take(data, size, at, 2);
    if (!head) return false;
    const std::string_view op = sim::kOps[head[0] % sim::kOps.size()];
    const uint8_t form = head[1];
    const size_t n = kResultBytes[form & 3u];
    const uint8_t *p = take(data, size, at, n);
    if (!p) return false;
    uint32_t bits = 0;
    for (size_t i = 0; i < n; ++i) bits = (bits << 8) | p[i];
    if (n > 0 && n < 4 && (bits >> (8 * n - 1)) != 0) bits |= ~0u << (8 * n); // sign
    const int32_t result = static_cast<int32_t>(bits);
    const int count = (form >> 2) == 0 ? -1 : (form >> 2);
    snprintf(f->key, sizeof f->key, "fail.%.*s", static_cast<int>(op.size()), op.data());
    const int len = snprintf(f->value, sizeof f->value, "%d %d", static_cast<int>(result), count);
    f->valueLen = len > 0 ? static_cast<size_t>(len) : 0;
    return true;
}

// Reads one setting at data[*at]; false when the input ends first, and an
// empty key when the key does not take the value.
bool takeSetting(const uint8_t *data, size_t size, size_t *at, Entry *s) {
    const uint8_t *head = take(data, size, at, 3);
    const uint8_t *text = head ? take(data, size, at, head[2]) : nullptr;
    if (!text) return false;
    s->key[0] = '\0';
    if (memchr(text, 0, head[2])) return true; // no command line holds one
    const sim::KeyInfo &info = sim::kKeys[head[0] % sim::kKeys.size()];
    const int name = static_cast<int>(info.name.size());
    if (!info.indexed())
        snprintf(s->key, sizeof s->key, "%.*s", name, info.name.data());
    else if (info.index == sim::Index::MmiRegister)
        snprintf(s->key, sizeof s->key, "mmi.%u",
                 static_cast<unsigned>(sim::kMmiRegisters[head[1] % sim::kMmiRegisters.size()]));
    else
        snprintf(s->key, sizeof s->key, "%.*s.%d", name, info.name.data(), head[1] % sim::kSlots);
    char scratch[sizeof s->value];
    const sim::Checked checked =
        sim::checkValue(info, std::string_view(reinterpret_cast<const char *>(text), head[2]), scratch,
                        sizeof scratch);
    if (!checked.ok || checked.stored.size() >= sizeof s->value) {
        s->key[0] = '\0';
        return true;
    }
    memcpy(s->value, checked.stored.data(), checked.stored.size());
    s->valueLen = checked.stored.size();
    return true;
}

struct Blade {
    Entry e[kMaxFaults + kMaxSettings];
    size_t n;
};

// The default blade (whatever the last input left), empty logs and the
// input's faults and settings, set as bladesim sets them.
void resetBladeWith(Blade &blade) {
    sim::Error e;
    sim::resetState(e);
    if (blade.n > 0)
        sim::transact(e, [&](sim::Doc &doc) {
            for (size_t i = 0; i < blade.n; ++i)
                if (blade.e[i].key[0] && !sim::docSet(doc, blade.e[i].key, blade.e[i].value, blade.e[i].valueLen))
                    return false;
            return true;
        });
    sim::clearLogs(e);
}

// --- The test method, played in this process --------------------------------

struct Run {
    uint8_t repeat; // 0: every run from here on
    uint8_t end;
    const uint8_t *text;
    size_t len;
};

struct Script {
    Run runs[kMaxRuns];
    size_t n;
    size_t at;       // the run being played
    uint32_t played; // times runs[at] has been played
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

// One started test method: this process's end of it (peer) stays open until
// it has read its parameters, so that it ends as a real one would.
struct Played {
    int fd = -1;   // the caller's end, the stream's descriptor
    ino_t ino = 0; // to tell it from a later descriptor of the same number
    int peer = -1;
    bool statusTaken = false;
    uint32_t end = 0;
};
Played g_played[8]; // as many as the simulator keeps track of

void endPlayed(Played &p) {
    if (p.peer >= 0) close(p.peer);
    p.peer = -1;
}

Played *playedOf(int fd) {
    struct stat st {};
    for (Played &p : g_played)
        if (p.fd >= 0 && p.fd == fd) return fstat(fd, &st) == 0 && st.st_ino == p.ino ? &p : nullptr;
    return nullptr;
}

// Forgets those whose stream is closed; with all, every one.
void reclaimPlayed(bool all) {
    for (Played &p : g_played) {
        if (p.fd < 0) continue;
        struct stat st {};
        if (all || fstat(p.fd, &st) != 0 || st.st_ino != p.ino) {
            endPlayed(p);
            p = Played{};
        }
    }
}

// --- The shell ----------------------------------------------------------------

bool g_haveShellResult = false;
int g_shellResult = 0;

int shellResultOf(uint8_t kind, uint8_t value) {
    switch (kind % 3) {
    case 0: return value << 8;               // exited with value
    case 1: return (value % 31) + 1;         // killed by a signal
    default: return -1;                      // no shell
    }
}

bool baseIs(const char *invoked, const char *link) {
    const char *slash = strrchr(invoked, '/');
    const char *base = slash ? slash + 1 : invoked;
    return strncasecmp(base, link, strlen(link)) == 0;
}

// The only shell commands a command may run: the spinfab test with options
// it formatted itself, and the platform's error-log command.
bool isSpinfabCommand(const char *command) {
    if (strncmp(command, "spinfab ", 8) != 0) return false;
    for (const char *p = command; *p; ++p)
        if (!(*p == ' ' || *p == '-' || (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') ||
              (*p >= 'A' && *p <= 'Z')))
            return false;
    return true;
}

bool isErrorLogCommand(const char *command) {
    // The stand-in's path quoted, as the simulator passes it (the scratch
    // directory's name holds no quote).
    const size_t n = strlen(g_libexec);
    return command[0] == '\'' && strncmp(command + 1, g_libexec, n) == 0 &&
           strncmp(command + 1 + n, "/forceerror'", 12) == 0;
}

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

} // namespace

extern "C" {

// Each __real_F has F's own type.
decltype(diagOpenTmethod) __real_diagOpenTmethod;
decltype(diagSendparamToTmethod) __real_diagSendparamToTmethod;
decltype(platformIoctl) __real_platformIoctl;

// As the simulator starts one: its faults, its one name, at most 8 at once.
// Bounds the runs one input can start.
FILE *__wrap_diagOpenTmethod(const char *name) {
    if (++g_tmethodRuns > kMaxTmethodRuns) return nullptr;
    if (!g_play) return __real_diagOpenTmethod(name);
    int32_t result;
    if (sim::faultedCall("diagOpenTmethod", &result) || strcmp(name, "oscillatortest") != 0) return nullptr;
    reclaimPlayed(false);
    Played *slot = nullptr;
    for (Played &p : g_played)
        if (p.fd < 0) {
            slot = &p;
            break;
        }
    int sv[2];
    if (!slot || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return nullptr;
    const Run &run = nextRun();
    // The output waits in the caller's end; a socket holds far more than an
    // input can give.
    if (run.len > 0 && send(sv[1], run.text, run.len, MSG_NOSIGNAL) != static_cast<ssize_t>(run.len))
        fail("cannot hand the test method's output over");
    struct stat st {};
    FILE *stream = fstat(sv[0], &st) == 0 ? fdopen(sv[0], "r+") : nullptr;
    if (!stream) {
        close(sv[0]);
        close(sv[1]);
        return nullptr;
    }
    slot->fd = sv[0];
    slot->ino = st.st_ino;
    slot->peer = sv[1];
    slot->statusTaken = false;
    slot->end = run.end & 0x7fu;
    if (run.end & 0x80u) endPlayed(*slot); // ended before it read anything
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
        endPlayed(*p); // its input ended: it runs without parameters
        return result;
    }
    const int32_t sent = sim::sendParams(fd, params);
    if (sent == 0) endPlayed(*p); // it has read its parameters, printed and ended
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

// A shell command other than those is text from the command line reaching
// the shell: a fault, and never run. Those are answered here.
int __wrap_system(const char *command) {
    if (!command) fail("unexpected shell command: (null)");
    const bool spinfab = isSpinfabCommand(command);
    if (!spinfab && !isErrorLogCommand(command)) {
        fprintf(stderr, "fuzz: unexpected shell command: %s\n", command);
        abort();
    }
    if (g_haveShellResult) return g_shellResult;
    return spinfab ? static_cast<int>(sim::lookupInt("spinfab.exit") & 0xff) << 8 : 0;
}

// One run of the oscillator test's channel (open, send, read, status) on a
// blade with these faults and this end status, through the simulator's test
// method or the one played here: its result and record.
struct Measured {
    int32_t rc;
    diagOSCdata data;
};

Measured measureOnce(bool play, const char *faultKey, const char *faultValue, uint8_t end) {
    static Blade blade;
    blade.n = 0;
    auto add = [](const char *key, const char *value) {
        Entry &e = blade.e[blade.n++];
        snprintf(e.key, sizeof e.key, "%s", key);
        e.valueLen = static_cast<size_t>(snprintf(e.value, sizeof e.value, "%s", value));
    };
    if (faultKey) add(faultKey, faultValue);
    char status[8];
    snprintf(status, sizeof status, "%u", end);
    add("tmethod.status", status); // the simulator's test method ends with it
    resetBladeWith(blade);
    g_script.runs[0] = Run{0, end, g_default.text, g_default.len}; // and the played one
    g_script.n = 1;
    g_script.at = 0;
    g_script.played = 0;
    g_play = play;
    g_tmethodRuns = 0;
    Measured m{};
    m.data.slot = 3;
    m.rc = diagOSCtest(&m.data);
    g_play = true;
    reclaimPlayed(true);
    return m;
}

// The played test method must answer the oscillator test as the
// simulator's own does, its faults included.
void checkPlayedTmethod() {
    struct Case {
        const char *key, *value;
        uint8_t end;
    };
    constexpr Case kCases[] = {
        {nullptr, nullptr, 0},
        {nullptr, nullptr, 3},
        {"fail.diagOpenTmethod", "-1 -1", 0},
        {"fail.diagSendparamToTmethod", "-5 -1", 0},
        {"fail.diagSendparamToTmethod", "0 -1", 0},
        {"fail.diagSendparamToTmethod", "4 -1", 2},
        {"fail.tmethod.status", "7 -1", 0},
        {"fail.tmethod.status", "-1 1", 1},
    };
    for (const Case &c : kCases) {
        const Measured real = measureOnce(false, c.key, c.value, c.end);
        const Measured played = measureOnce(true, c.key, c.value, c.end);
        if (real.rc != played.rc || memcmp(&real.data, &played.data, sizeof real.data) != 0) {
            fprintf(stderr,
                    "fuzz: the played test method differs from the simulator's with %s %s, end %u: "
                    "%d (CpuCnt %d), not %d (CpuCnt %d)\n",
                    c.key ? c.key : "no fault", c.value ? c.value : "", c.end, played.rc,
                    played.data.CpuCnt, real.rc, real.data.CpuCnt);
            abort();
        }
    }
}

int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::enterScratch();
    snprintf(g_libexec, sizeof g_libexec, "%s", getenv("KORVA_SIM_LIBEXEC"));
    // The default test method's output, from one run of the stand-in.
    fuzz::resetBlade();
    FILE *stream = __real_diagOpenTmethod("oscillatortest");
    if (!stream || __real_diagSendparamToTmethod(stream, "-ports 0/0\n", "oscillatortest") != 0)
        fail("the simulator's test method cannot be started");
    g_default.len = fread(g_defaultOutput, 1, sizeof g_defaultOutput, stream);
    uint32_t end = 1;
    if (!feof(stream) || __real_platformIoctl(fileno(stream), kTmethodStatusRequest, &end) != 0 || end != 0)
        fail("the simulator's test method did not end as it should");
    fclose(stream);
    checkPlayedTmethod();
    fuzz::resetBlade();
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3) return 0;
    const size_t select = data[0] % (kLinkCount + 1);
    const uint8_t flags = data[1];
    const uint8_t method = data[2];
    size_t at = 3;

    static Blade blade;
    blade.n = 0;
    for (size_t i = (flags >> 3) & 3u; i > 0 && takeFault(data, size, &at, &blade.e[blade.n]); --i)
        ++blade.n;
    for (size_t i = flags >> 5; i > 0 && takeSetting(data, size, &at, &blade.e[blade.n]); --i)
        ++blade.n;

    g_script.n = 0;
    g_script.at = 0;
    g_script.played = 0;
    for (size_t i = method & 7u; i > 0; --i) {
        const uint8_t *head = take(data, size, &at, 3);
        const uint8_t *text = head ? take(data, size, &at, head[2]) : nullptr;
        if (!text) break;
        g_script.runs[g_script.n++] = Run{head[0], head[1], text, head[2]};
    }
    g_haveShellResult = false;
    if (method & 8u) {
        if (const uint8_t *p = take(data, size, &at, 2)) {
            g_haveShellResult = true;
            g_shellResult = shellResultOf(p[0], p[1]);
        }
    }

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
    const bool logdata = baseIs(name, "logdata") && argc > 1;
    if (logdata)
        for (char *p = argv[1]; *p; ++p)
            if (*p == '/') *p = '_';

    resetBladeWith(blade);
    g_tmethodRuns = 0;
    const int before = fuzz::openDescriptors();
    dispatch(argc, argv);
    fflush(stdout);
    sim::Error e;
    sim::clearLogs(e); // the simulator keeps its call log open between calls
    reclaimPlayed(true); // this side of each played test method
    const int after = fuzz::openDescriptors();
    if (logdata) unlink(argv[1]);
    if (after > before) {
        fprintf(stderr, "fuzz: %s left %d descriptor(s) open\n", name, after - before);
        abort();
    }
    return 0;
}

} // extern "C"
