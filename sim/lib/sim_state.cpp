#include "sim_state.h"

#include "answers.h"
#include "sim_keys.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio> // RENAME_EXCHANGE
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kStateCap = size_t{64} * 1024;
constexpr size_t kPathCap = 4096;
// The lines of a state, so that the whole file (header and lines) stays under
// kStateCap, which no state file may reach.
constexpr size_t kLinesCap = kStateCap - kHeaderCap - 1;
constexpr char kMagic[] = "korva-sim-state 1 bytes ";
constexpr size_t kMagicLen = sizeof kMagic - 1;
constexpr char kReset[] = " (damaged state; bladesim reset starts a fresh blade)";

const char *g_program = nullptr; // "korvasim"
bool g_said = false;

enum class DirState : uint8_t { Unknown, Known, None, Relative, TooLong };
DirState g_dirState = DirState::Unknown;
char g_dir[kPathCap];
// Two buffers: the loaded state file, and the one the next change is read
// and made in, which then becomes the loaded one.
char g_bufA[kStateCap + 1], g_bufB[kStateCap + 1];
bool g_swapped = false;         // g_bufB is the loaded one
const char *g_state = nullptr; // the loaded state's lines, NUL-terminated
size_t g_stateLen = 0;
bool g_loaded = false;
bool g_failed = false;       // the state was found unusable: every load fails
bool g_mayHaveFaults = true; // fail.* lines come first in the file
bool g_mayHaveAnswers = true; // and answer.* lines

// The one line of diagnostics, once per process, written whole.
void say(const char *a, const char *b = "", const char *c = "", const char *d = "",
         const char *e = "") {
    if (g_said) return;
    g_said = true;
    char text[kPathCap + 512];
    Line line(text, sizeof text - 1);
    line.add(g_program ? g_program : "korvasim").add(": ").add(a).add(b).add(c).add(d).add(e);
    size_t n = line.ok ? line.n : strnlen(text, sizeof text - 1);
    text[n++] = '\n';
    if (write(2, text, n) < 0) return; // nowhere else to say it
}

// "cannot VERB WHAT: REASON", with errno as it was at the failure.
bool cannot(const char *verb, const char *what, int err) {
    say("cannot ", verb, what, ": ", strerror(err));
    return false;
}

bool pathIn(char *out, const char *name) {
    return haveDir() && Line(out, kPathCap).add(stateDir()).add("/").add(name).ok;
}

char *front() { return g_swapped ? g_bufB : g_bufA; }
char *back() { return g_swapped ? g_bufA : g_bufB; }

// LINES (in one of the buffers, with room after them) are the loaded state.
void loaded(char *lines, size_t len) {
    lines[len] = '\0';
    g_state = lines;
    g_stateLen = len;
    // Faults and queues of answers come first: a glance at those lines
    // says whether a call need look for either.
    g_mayHaveFaults = g_mayHaveAnswers = false;
    for (size_t at = 0; at < len;) {
        const bool answers = len - at >= kAnswerPrefixLen && memcmp(lines + at, kAnswerPrefix, kAnswerPrefixLen) == 0;
        if (!answers && (len - at < 5 || memcmp(lines + at, "fail.", 5) != 0)) break;
        g_mayHaveFaults = true;
        g_mayHaveAnswers = g_mayHaveAnswers || answers;
        const void *nl = memchr(lines + at, '\n', len - at);
        at = nl ? static_cast<size_t>(static_cast<const char *>(nl) - lines) + 1 : len;
    }
    g_loaded = true;
    g_failed = false;
}

// The state is unusable from now on in this process.
bool unusable() {
    g_loaded = false;
    g_failed = true;
    return false;
}

bool makeDirs(const char *path) {
    char tmp[kPathCap];
    const size_t n = strlen(path);
    if (n == 0 || n >= sizeof tmp) return false;
    memcpy(tmp, path, n + 1);
    for (size_t i = 1; i <= n; ++i) {
        if (tmp[i] == '/' || tmp[i] == '\0') {
            const char saved = tmp[i];
            tmp[i] = '\0';
            if (mkdir(tmp, 0755) != 0 && errno != EEXIST) return cannot("create the state directory ", path, errno);
            tmp[i] = saved;
        }
    }
    return true; // a file in its place fails the lock's open, with ENOTDIR
}

constexpr long kMissing = -1, kReadError = -2, kTooLarge = -3;

// Reads the state file into buf: its length, kMissing when it cannot
// exist, kReadError (errno set) or kTooLarge.
long readState(const char *path, char *buf, size_t cap) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    // Missing too when a part of the directory is missing or no directory:
    // creating it says why.
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? kMissing : kReadError;
    size_t len = 0;
    const bool ok = readAll(fd, buf, cap, &len);
    const int err = errno;
    close(fd);
    errno = err;
    if (!ok) return err == EFBIG ? kTooLarge : kReadError; // too large: no state we write
    return static_cast<long>(len);
}

uint64_t word(const char *p) {
    uint64_t w;
    memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// A check of the lines, the same on every host: 8-byte words in
// little-endian order, in four lanes (every step, and each step of their
// merge, a bijection, so that any change within one word changes the result).
uint64_t checkOf(const char *p, size_t n) {
    constexpr uint64_t kMul = 0x9fb21c651e98df25ull;
    uint64_t a = 0x6a09e667f3bcc908ull ^ n, b = 0xbb67ae8584caa73bull, c = 0x3c6ef372fe94f82bull,
             d = 0xa54ff53a5f1d36f1ull;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        a = (a ^ word(p + i)) * kMul;
        b = (b ^ word(p + i + 8)) * kMul;
        c = (c ^ word(p + i + 16)) * kMul;
        d = (d ^ word(p + i + 24)) * kMul;
    }
    for (; i + 8 <= n; i += 8) a = (a ^ word(p + i)) * kMul;
    uint64_t w = 0;
    for (size_t k = 0; i + k < n; ++k) w |= static_cast<uint64_t>(static_cast<uint8_t>(p[i + k])) << (8 * k);
    a = (a ^ w) * kMul;
    a = (a ^ b) * kMul;
    a = (a ^ c) * kMul;
    a = (a ^ d) * kMul;
    return a ^ (a >> 32);
}

// The lines of a state file whose header holds: its format and version, the
// length of the lines and their check. False for anything else.
bool linesOf(const char *text, size_t len, size_t *at) {
    const size_t search = len < kHeaderCap ? len : kHeaderCap;
    const char *nl = static_cast<const char *>(memchr(text, '\n', search));
    if (!nl || len < kMagicLen || memcmp(text, kMagic, kMagicLen) != 0) return false;
    const size_t headerLen = static_cast<size_t>(nl - text) + 1;
    char want[kHeaderCap];
    if (stateHeader(text + headerLen, len - headerLen, want) != headerLen) return false;
    // Compared by hand, 8 bytes at a time: memcmp would be one more function
    // to bind at start-up.
    uint64_t diff = 0;
    size_t i = kMagicLen;
    for (; i + 8 <= headerLen; i += 8) diff |= word(want + i) ^ word(text + i);
    for (; i < headerLen; ++i) diff |= static_cast<uint8_t>(want[i] ^ text[i]);
    if (diff) return false;
    *at = headerLen;
    return true;
}

// Writes a new copy beside the old one and puts it in the old one's place in
// one step. That step is what keeps a killed writer from leaving half a
// state; the simulated blade does not promise to survive a power cut, so
// nothing is synced.
bool storeState(const char *lines, size_t len) {
    char path[kPathCap], tmp[kPathCap];
    if (!pathIn(path, "state") || !Line(tmp, sizeof tmp).add(path).add(".new").ok) return false;
    char header[kHeaderCap];
    const size_t headerLen = stateHeader(lines, len, header);
    // Always a new file: an old one left behind may be a state that a reader
    // still has open, and must not change under it.
    int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST && unlink(tmp) == 0) fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return cannot("write the state in ", stateDir(), errno);
    const bool written = writeAll(fd, header, headerLen) && writeAll(fd, lines, len);
    int err = written ? 0 : errno;
    if (close(fd) != 0 && written) err = errno;
    if (err == 0) {
        // Exchanged with the old state, which then goes: a rename over it
        // would make some file systems (ext4) write the new one out first,
        // costing more than the rest of the command. Where the exchange is
        // not to be had, and for the first state, the rename.
        if (syscall(SYS_renameat2, AT_FDCWD, tmp, AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
            unlink(tmp);
            return true;
        }
        if (rename(tmp, path) == 0) return true;
        err = errno;
    }
    unlink(tmp);
    return cannot("write the state in ", stateDir(), err);
}

int lockState() {
    char path[kPathCap];
    if (!pathIn(path, "lock")) return -1;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return cannot("lock the state in ", stateDir(), errno), -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            cannot("lock the state in ", stateDir(), errno);
            close(fd);
            return -1;
        }
    }
    return fd;
}

// Says what is wrong with a state file that is no state, or damaged.
bool refuse(const char *path, long n, const char *text) {
    if (n == kReadError) return cannot("read the state ", path, errno);
    if (n == kMissing) return cannot("read the state ", path, ENOENT);
    Damage damage{0, "larger than any state (64 KiB or more)"};
    if (n != kTooLarge) checkState(text, static_cast<size_t>(n), &damage);
    char where[24] = "";
    if (damage.line) Line(where, sizeof where).add(":").addUint(damage.line);
    say(path, where, ": ", damage.what, kReset);
    return false;
}

// Finds KEY's line in text: the line's start and end, and its value.
bool findLine(const char *text, size_t len, const char *key, size_t *start, size_t *end,
              Text *value) {
    const size_t keyLen = strlen(key);
    size_t pos = 0;
    while (pos < len) {
        // The loaded state is NUL-terminated: strstr is the faster search there.
        const char *hit = (text == g_state)
                              ? strstr(text + pos, key)
                              : static_cast<const char *>(memmem(text + pos, len - pos, key, keyLen));
        if (!hit) return false;
        const size_t at = static_cast<size_t>(hit - text);
        const size_t after = at + keyLen;
        pos = after;
        if ((at > 0 && text[at - 1] != '\n') ||
            (after < len && text[after] != ' ' && text[after] != '\n'))
            continue; // inside another line
        const char *nl = static_cast<const char *>(memchr(text + after, '\n', len - after));
        const size_t lineEnd = nl ? static_cast<size_t>(nl - text) : len;
        if (start) *start = at;
        if (end) *end = nl ? lineEnd + 1 : lineEnd;
        if (value) {
            const size_t v = (after < lineEnd) ? after + 1 : after;
            value->p = text + v;
            value->n = lineEnd - v;
        }
        return true;
    }
    return false;
}

bool append(Doc &doc, const char *p, size_t n) {
    if (doc.len + n > doc.cap) return false;
    memcpy(doc.buf + doc.len, p, n);
    doc.len += n;
    return true;
}

bool appendf(Doc &doc, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool appendf(Doc &doc, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(doc.buf + doc.len, doc.cap - doc.len, fmt, ap);
    va_end(ap);
    if (n < 0 || static_cast<size_t>(n) >= doc.cap - doc.len) return false;
    doc.len += static_cast<size_t>(n);
    return true;
}

// The call log stays open for the life of the process: commands log every
// platform call, and the test method's runs make many.
int g_callsFd = -1;

bool appendCall(const char *line, size_t n) {
    if (g_callsFd < 0) {
        char path[kPathCap];
        if (!pathIn(path, "calls")) return false;
        g_callsFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (g_callsFd < 0) return cannot("write the call log in ", stateDir(), errno);
    }
    // One write per line, so lines of parallel processes never interleave.
    return writeAll(g_callsFd, line, n) || cannot("write the call log in ", stateDir(), errno);
}

} // namespace

void setProgram(const char *name) { g_program = name; }

bool writeAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool readAll(int fd, char *buf, size_t cap, size_t *len) {
    *len = 0;
    for (;;) {
        const ssize_t r = read(fd, buf + *len, cap - *len);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        *len += static_cast<size_t>(r);
        if (*len == cap) {
            errno = EFBIG;
            return false;
        }
    }
}

bool said() { return g_said; }

namespace {

// The rule, applied to the environment as it is now.
DirState dirOf(char *out, size_t cap) {
    // Room for the names of the files inside.
    Line dir(out, cap - 16);
    // Each variable is used only when set to an absolute path; a relative one
    // would put the blade wherever the caller happens to run. A KORVA_SIM_DIR
    // names a blade on purpose, so one that is not absolute is refused rather
    // than passed over for another blade.
    DirState state = DirState::Known;
    if (const char *sim = getenv("KORVA_SIM_DIR"); sim && *sim) {
        if (*sim == '/') dir.add(sim);
        else state = DirState::Relative;
    } else if (const char *xdg = getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
        dir.add(xdg).add("/korva-sim");
    } else if (const char *home = getenv("HOME"); home && *home == '/') {
        dir.add(home).add("/.local/state/korva-sim");
    } else {
        state = DirState::None;
    }
    if (state == DirState::Known && !dir.ok) state = DirState::TooLong;
    if (state != DirState::Known) out[0] = '\0';
    return state;
}

} // namespace

const char *stateDir() {
    if (g_dirState == DirState::Unknown) g_dirState = dirOf(g_dir, sizeof g_dir);
    return g_dir;
}

bool currentStateDir(char *out, size_t cap) { return cap > 16 && dirOf(out, cap) == DirState::Known; }

bool haveDir() {
    stateDir();
    switch (g_dirState) {
    case DirState::Known: return true;
    case DirState::None:
        say("no state directory: KORVA_SIM_DIR, XDG_STATE_HOME and HOME are all unset, empty or "
            "not absolute paths");
        break;
    case DirState::Relative: {
        const char *sim = getenv("KORVA_SIM_DIR");
        say("KORVA_SIM_DIR is not an absolute path: ", sim ? sim : "");
        break;
    }
    default: say("the state directory's path is too long"); break;
    }
    return false;
}

Line &Line::add(const char *text, size_t len) {
    if (!ok || n + len >= cap) {
        ok = false;
        return *this;
    }
    memcpy(buf + n, text, len);
    n += len;
    buf[n] = '\0';
    return *this;
}

Line &Line::add(const char *text) { return add(text, strlen(text)); }

Line &Line::addUint(uint64_t v) {
    char digits[24];
    size_t i = sizeof digits;
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return add(digits + i, sizeof digits - i);
}

Line &Line::addInt(int64_t v) {
    if (v < 0) add("-");
    // The magnitude of the most negative value, without overflow.
    return addUint(v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
}

bool docDefault(Doc &doc) {
    doc.len = 0;
    bool ok = appendf(doc,
                      "cpslot 5\nrefclock 1\nmodinit.handle 7\ncpu.hz 1000000000\n"
                      "dev.entries 1\ndev.cpuentry 1\nosc.khz 212500\nosc.counts\n"
                      "tmethod.FCdevide 8\ntmethod.Smp 16\ntmethod.asicWrap 65536\n"
                      "tmethod.status 0\nspinfab.exit 0\n");
    for (int32_t s = 0; s < kSlots; ++s) ok = ok && appendf(doc, "pll.%d 3\n", s);
    for (int32_t s = 0; s < kSlots; ++s) ok = ok && appendf(doc, "margin.%d 2\n", s);
    for (int32_t s = 0; s < kSlots; ++s) ok = ok && appendf(doc, "logmode.%d 1\n", s);
    for (int32_t s = 0; s < kSlots; ++s) ok = ok && appendf(doc, "trigger.%d 0\n", s);
    for (int32_t s = 0; s < kSlots; ++s) ok = ok && appendf(doc, "nvram.%d\n", s);
    for (uint32_t r : kMmiRegisters) ok = ok && appendf(doc, "mmi.%u 0\n", r);
    return ok;
}

// The default blade in the front buffer, stored and loaded (under the lock).
bool storeDefault() {
    Doc doc{front(), 0, kLinesCap};
    if (!docDefault(doc) || !storeState(doc.buf, doc.len)) return false;
    loaded(doc.buf, doc.len);
    return true;
}

bool reload() {
    char path[kPathCap];
    if (!pathIn(path, "state")) return unusable();
    long n = readState(path, front(), kStateCap);
    if (n == kMissing) {
        // First use: create the directory and the default blade under the lock.
        if (!makeDirs(stateDir())) return unusable();
        const int lock = lockState();
        if (lock < 0) return unusable();
        n = readState(path, front(), kStateCap);
        if (n == kMissing) {
            const bool ok = storeDefault();
            close(lock);
            return ok || unusable();
        }
        close(lock);
    }
    size_t at = 0;
    if (n < 0 || !linesOf(front(), static_cast<size_t>(n), &at)) {
        refuse(path, n, front());
        return unusable();
    }
    loaded(front() + at, static_cast<size_t>(n) - at);
    return true;
}

bool load() { return g_loaded || (!g_failed && reload()); }

bool resetState() {
    if (!haveDir() || !makeDirs(stateDir())) return unusable();
    const int lock = lockState();
    if (lock < 0) return unusable();
    const bool ok = storeDefault();
    close(lock);
    return ok || unusable();
}

Text stateText() { return Text{g_state, g_stateLen}; }

bool lookup(const char *key, Text *value) {
    return load() && findLine(g_state, g_stateLen, key, nullptr, nullptr, value);
}

bool parseInt(const char *p, size_t n, int64_t *out) {
    size_t i = 0;
    bool neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) neg = (p[i++] == '-');
    if (i == n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(p[i] - '0');
        if (v > (1ull << 40)) return false; // far beyond any 32-bit value
    }
    *out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

int64_t lookupInt(const char *key, int64_t fallback) {
    Text t;
    int64_t v;
    return (lookup(key, &t) && parseInt(t.p, t.n, &v)) ? v : fallback;
}

int64_t lookupIntAt(const char *prefix, int64_t index, int64_t fallback) {
    char key[64];
    return Line(key, sizeof key).add(prefix).add(".").addInt(index).ok ? lookupInt(key, fallback)
                                                                       : fallback;
}

bool transact(Edit edit, void *ctx) {
    if (!load()) return false;
    char path[kPathCap];
    const int lock = pathIn(path, "state") ? lockState() : -1;
    if (lock < 0) return false;
    bool ok = false;
    char *work = back();
    const long n = readState(path, work, kStateCap);
    size_t at = 0;
    if (n < 0 || !linesOf(work, static_cast<size_t>(n), &at)) {
        // Damaged since this process loaded it: nothing more is done with it.
        refuse(path, n, work);
        unusable();
    } else {
        Doc doc{work + at, static_cast<size_t>(n) - at, kLinesCap};
        if (edit(doc, ctx)) {
            ok = storeState(doc.buf, doc.len);
            if (ok) {
                loaded(doc.buf, doc.len);
                g_swapped = !g_swapped;
            }
        }
    }
    close(lock);
    return ok;
}

bool docFind(const Doc &doc, const char *key, Text *value) {
    return findLine(doc.buf, doc.len, key, nullptr, nullptr, value);
}

bool docSet(Doc &doc, const char *key, const char *value, size_t n) {
    const size_t keyLen = strlen(key);
    const size_t lineLen = keyLen + (n ? 1 + n : 0) + 1;
    size_t start = doc.len, end = doc.len;
    if (!findLine(doc.buf, doc.len, key, &start, &end, nullptr)) {
        if (strncmp(key, "fail.", 5) == 0 || strncmp(key, kAnswerPrefix, kAnswerPrefixLen) == 0) {
            start = end = 0; // faults go first, where a glance at the file finds them
        } else if (doc.len > 0 && doc.buf[doc.len - 1] != '\n') {
            if (!append(doc, "\n", 1)) return false;
            start = end = doc.len;
        }
    }
    const size_t newLen = doc.len - (end - start) + lineLen;
    if (newLen > doc.cap) return false;
    memmove(doc.buf + start + lineLen, doc.buf + end, doc.len - end);
    char *line = doc.buf + start;
    memcpy(line, key, keyLen);
    if (n) {
        line[keyLen] = ' ';
        memcpy(line + keyLen + 1, value, n);
    }
    line[lineLen - 1] = '\n';
    doc.len = newLen;
    return true;
}

bool docSetInt(Doc &doc, const char *key, int64_t value) {
    char text[32];
    const Line line = Line(text, sizeof text).addInt(value);
    return docSet(doc, key, text, line.n);
}

bool docRemove(Doc &doc, const char *key) {
    size_t start, end;
    if (!findLine(doc.buf, doc.len, key, &start, &end, nullptr)) return false;
    memmove(doc.buf + start, doc.buf + end, doc.len - end);
    doc.len -= end - start;
    return true;
}

namespace {

struct FaultUse {
    const char *key;
    int32_t result;
    bool used;
};

bool useFault(Doc &doc, void *ctx) {
    auto *use = static_cast<FaultUse *>(ctx);
    Text t;
    if (!docFind(doc, use->key, &t)) return false; // another process used it up
    const char *blank = static_cast<const char *>(memchr(t.p, ' ', t.n));
    int64_t result, count;
    if (!blank || !parseInt(t.p, static_cast<size_t>(blank - t.p), &result) ||
        !parseInt(blank + 1, t.n - static_cast<size_t>(blank + 1 - t.p), &count))
        return false;
    use->result = static_cast<int32_t>(result);
    use->used = true;
    if (count < 0) return false; // every call fails: nothing to count down
    if (count <= 1) return docRemove(doc, use->key);
    char value[48];
    const Line line = Line(value, sizeof value).addInt(result).add(" ").addInt(count - 1);
    return docSet(doc, use->key, value, line.n);
}

} // namespace

bool faulted(const char *op, int32_t *result) {
    if (!load()) {
        *result = kErrNoState;
        return true;
    }
    if (!g_mayHaveFaults) return false;
    // A queued answer comes before any fault (answers.h).
    if (int32_t r; g_mayHaveAnswers && answered(op, &r)) {
        if (r == 0) return false;
        *result = r;
        return true;
    }
    char key[80];
    Text t;
    if (!Line(key, sizeof key).add("fail.").add(op).ok || !lookup(key, &t)) return false;
    FaultUse use{key, 0, false};
    // A fault on every call is read without the lock; a counted one is used
    // up under it, so parallel callers share the count.
    const char *blank = static_cast<const char *>(memchr(t.p, ' ', t.n));
    if (blank && blank + 3 == t.p + t.n && memcmp(blank, " -1", 3) == 0) {
        int64_t r;
        if (!parseInt(t.p, static_cast<size_t>(blank - t.p), &r)) return false;
        *result = static_cast<int32_t>(r);
        return true;
    }
    transact(useFault, &use);
    if (use.used) *result = use.result;
    else if (g_failed) *result = kErrNoState; // damaged since it was loaded
    return use.used || g_failed;
}

namespace {

// Formats the conversions the call log uses (%d %u %s %.*s, with l/ll) without
// the C library's printf machinery; anything else goes to vsnprintf.
size_t formatLog(char *out, size_t cap, const char *fmt, va_list ap) {
    Line line(out, cap);
    for (const char *f = fmt; *f && line.ok; ++f) {
        if (*f != '%') {
            const char *pct = strchr(f, '%');
            const size_t run = pct ? static_cast<size_t>(pct - f) : strlen(f);
            line.add(f, run);
            f += run - 1;
            continue;
        }
        ++f;
        int longs = 0;
        if (f[0] == '.' && f[1] == '*' && f[2] == 's') {
            const int len = va_arg(ap, int);
            const char *s = va_arg(ap, const char *);
            line.add(s, static_cast<size_t>(len));
            f += 2;
            continue;
        }
        while (*f == 'l') ++longs, ++f;
        switch (*f) {
        case 'd':
            line.addInt(longs == 2 ? va_arg(ap, long long) : longs ? va_arg(ap, long) : va_arg(ap, int));
            break;
        case 'u':
            line.addUint(longs == 2 ? va_arg(ap, unsigned long long)
                         : longs   ? va_arg(ap, unsigned long)
                                   : va_arg(ap, unsigned));
            break;
        case 's': line.add(va_arg(ap, const char *)); break;
        case '%': line.add("%", 1); break;
        default: return 0;
        }
    }
    return line.ok ? line.n : 0;
}

} // namespace

void logCall(const char *fmt, ...) {
    if (!load()) return;
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    size_t n = formatLog(line, sizeof line - 1, fmt, ap);
    if (n == 0) {
        const int m = vsnprintf(line, sizeof line - 1, fmt, again);
        n = m < 0 ? 0 : static_cast<size_t>(m);
    }
    va_end(again);
    va_end(ap);
    if (n > sizeof line - 2) n = sizeof line - 2;
    line[n] = '\n';
    appendCall(line, n + 1);
}

bool clearLogs() {
    char path[kPathCap];
    bool ok = true;
    constexpr const char *kLogs[] = {"calls", "errlog"};
    for (const char *name : kLogs) {
        if (!pathIn(path, name)) return false;
        if (unlink(path) != 0 && errno != ENOENT) ok = cannot("clear the logs in ", stateDir(), errno);
    }
    if (g_callsFd >= 0) {
        close(g_callsFd);
        g_callsFd = -1;
    }
    return ok;
}

size_t stateHeader(const char *lines, size_t len, char *out) {
    // Built by hand, without printf: it is made on every load and store.
    constexpr char hex[] = "0123456789abcdef";
    const Line start = Line(out, kHeaderCap).add(kMagic, kMagicLen).addUint(len).add(" check ", 7);
    char *o = out + start.n;
    const uint64_t h = checkOf(lines, len);
    for (int i = 0; i < 16; ++i) *o++ = hex[(h >> (60 - 4 * i)) & 15];
    *o++ = '\n';
    return static_cast<size_t>(o - out);
}

namespace {

// The number of the line that holds text[at] (1 for the first).
size_t lineAt(const char *text, size_t at) {
    size_t line = 1;
    for (const char *p = text; (p = static_cast<const char *>(memchr(p, '\n', at - static_cast<size_t>(p - text))));
         ++p)
        ++line;
    return line;
}

// Adds a text from the state in its escaped one-line form, at most 40 bytes of it.
Line &addShown(Line &line, const char *p, size_t n) {
    char shown[4 * 40 + 1];
    const bool clipped = n > 40;
    escape(reinterpret_cast<const uint8_t *>(p), clipped ? 40 : n, false, shown, sizeof shown);
    return line.add(shown).add(clipped ? "..." : "");
}

// What a check returns once it has written what is wrong.
bool found(const Line &) { return false; }

bool damaged(Damage *d, size_t line, const char *what) {
    d->line = line;
    Line(d->what, sizeof d->what).add(what);
    return false;
}

// The slots (bits 0 to 15) or registers an indexed key must have.
uint32_t indexesOf(const KeyInfo &info) {
    if (info.name != "mmi") return (1u << kSlots) - 1;
    uint32_t all = 0;
    for (const uint32_t r : kMmiRegisters) all |= 1u << r;
    return all;
}

} // namespace

bool checkState(const char *text, size_t len, Damage *d) {
    if (len == 0) return damaged(d, 0, "empty file");
    if (const void *zero = memchr(text, '\0', len))
        return damaged(d, lineAt(text, static_cast<size_t>(static_cast<const char *>(zero) - text)), "a zero byte");

    // The header: korva-sim-state VERSION bytes LENGTH check CHECK
    const char *nl = static_cast<const char *>(memchr(text, '\n', len));
    const size_t headerLen = nl ? static_cast<size_t>(nl - text) + 1 : len;
    constexpr char kFormat[] = "korva-sim-state ";
    constexpr size_t kFormatLen = sizeof kFormat - 1;
    if (headerLen < kFormatLen || memcmp(text, kFormat, kFormatLen) != 0)
        return damaged(d, 1, "not a simulator state: no korva-sim-state header");
    if (headerLen < kMagicLen || memcmp(text, kMagic, kMagicLen) != 0) {
        const char *v = text + kFormatLen;
        size_t vn = 0;
        while (kFormatLen + vn < headerLen && v[vn] != ' ' && v[vn] != '\n') ++vn;
        Line what(d->what, sizeof d->what);
        d->line = 1;
        if (vn == 0 || (vn == 1 && v[0] == '1')) what.add("a malformed header");
        else addShown(what.add("format version "), v, vn).add(", this simulator reads version 1");
        return false;
    }
    int64_t want = -1;
    const char *num = text + kMagicLen;
    const char *numEnd = static_cast<const char *>(memchr(num, ' ', headerLen - kMagicLen));
    constexpr size_t kCheckLen = sizeof " check 0123456789abcdef\n" - 1;
    if (!nl || !numEnd || !parseInt(num, static_cast<size_t>(numEnd - num), &want) || want < 0 ||
        static_cast<size_t>(text + headerLen - numEnd) != kCheckLen || memcmp(numEnd, " check ", 7) != 0)
        return damaged(d, 1, "a malformed header");
    for (const char *c = numEnd + 7; c < nl; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return damaged(d, 1, "a malformed header");

    const char *lines = text + headerLen;
    const size_t n = len - headerLen;
    const auto expected = static_cast<size_t>(want);
    if (n != expected) {
        Line what(d->what, sizeof d->what);
        what.add(n < expected ? "truncated: " : "longer than its header gives: ").addUint(n)
            .add(" bytes of lines where the header gives ").addUint(expected);
        // Truncated: the line the file ends in; longer: the first line past the length.
        d->line = n < expected ? lineAt(text, len - 1) : lineAt(text, headerLen + expected);
        return false;
    }

    uint32_t seen[kKeys.size()] = {};
    uint32_t faults = 0;
    bool keys = false;
    size_t number = 1;
    static char scratch[kStateCap];
    for (size_t pos = 0; pos < n;) {
        ++number;
        const char *line = lines + pos;
        const char *end = static_cast<const char *>(memchr(line, '\n', n - pos));
        if (!end) return damaged(d, number, "no newline at the end of the last line");
        const auto lineLen = static_cast<size_t>(end - line);
        pos += lineLen + 1;
        const char *blank = static_cast<const char *>(memchr(line, ' ', lineLen));
        const size_t keyLen = blank ? static_cast<size_t>(blank - line) : lineLen;
        const std::string_view key(line, keyLen);
        const std::string_view value = blank ? std::string_view(blank + 1, lineLen - keyLen - 1) : std::string_view();
        Line what(d->what, sizeof d->what);
        d->line = number;
        if (keyLen == 0) return found(what.add("a line with no key"));
        if (keyLen > kAnswerPrefixLen && memcmp(line, kAnswerPrefix, kAnswerPrefixLen) == 0) {
            const char *why = nullptr;
            std::string_view culprit;
            if (!answerKey(key)) return found(addShown(what.add("unknown key: "), line, keyLen));
            if (keys) return found(addShown(what, line, keyLen).add(" after the blade's keys (answers come first)"));
            if (!checkAnswers(value, &why, &culprit))
                return found(addShown(addShown(what, line, keyLen).add(": ").add(why).add(": "), culprit.data(),
                                      culprit.size()));
            continue;
        }
        if (keyLen > 5 && memcmp(line, "fail.", 5) == 0) {
            const int op = opIndex(std::string_view(line + 5, keyLen - 5));
            if (op < 0) return found(addShown(what.add("unknown key: "), line, keyLen));
            if (keys) return found(addShown(what, line, keyLen).add(" after the blade's keys (faults come first)"));
            if (!faultValue(value))
                return found(addShown(addShown(what, line, keyLen).add(" takes RESULT and COUNT (-1 for every call): "),
                                      value.data(), value.size()));
            if (faults & (1u << op)) return found(addShown(what.add("a second line for "), line, keyLen));
            faults |= 1u << op;
            continue;
        }
        keys = true;
        const KeyInfo *info = infoOf(key);
        if (!info) return found(addShown(what.add("unknown key: "), line, keyLen));
        const Checked c = checkValue(*info, value, scratch, sizeof scratch);
        if (!c.ok)
            return found(addShown(addShown(what, line, keyLen).add(" ").add(c.why).add(": "), c.culprit.data(),
                                  c.culprit.size()));
        uint32_t bit = 1;
        if (info->indexed) {
            uint32_t index = 0;
            for (size_t i = info->name.size() + 1; i < keyLen; ++i) index = index * 10 + static_cast<uint32_t>(line[i] - '0');
            bit = 1u << index;
        }
        uint32_t &mask = seen[static_cast<size_t>(info - kKeys.data())];
        if (mask & bit) return found(addShown(what.add("a second line for "), line, keyLen));
        mask |= bit;
    }
    for (size_t k = 0; k < kKeys.size(); ++k) {
        const KeyInfo &info = kKeys[k];
        if (info.kind == Kind::Output) continue; // set only while in use
        const uint32_t missing = (info.indexed ? indexesOf(info) : 1u) & ~seen[k];
        if (!missing) continue;
        Line what(d->what, sizeof d->what);
        d->line = 0;
        what.add("no line for ").add(info.name.data(), info.name.size());
        if (info.indexed) what.add(".").addUint(static_cast<uint64_t>(__builtin_ctz(missing)));
        return false;
    }
    // Lines the simulator could have written, but not the ones it did.
    size_t at;
    return linesOf(text, len, &at) || damaged(d, 1, "its header's check does not match its lines");
}

size_t escape(const uint8_t *bytes, size_t n, bool quote, char *out, size_t cap) {
    size_t o = 0;
    auto put = [&](char c) {
        if (o + 1 < cap) out[o++] = c;
    };
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b == 0) {
            put('\\'), put('0');
        } else if (b == '\\') {
            put('\\'), put('\\');
        } else if (b == '\n') {
            put('\\'), put('n');
        } else if (quote && b == '"') {
            put('\\'), put('"');
        } else if (b < 0x20 || b == 0x7f) {
            constexpr char hex[] = "0123456789abcdef";
            put('\\'), put('x'), put(hex[b >> 4]), put(hex[b & 15]);
        } else {
            put(static_cast<char>(b));
        }
    }
    if (cap) out[o] = '\0';
    return o;
}

long unescape(const char *text, size_t n, uint8_t *out, size_t cap) {
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        if (b == '\\') {
            if (++i == n) return -1;
            switch (text[i]) {
            case '0': b = 0; break;
            case '\\': b = '\\'; break;
            case 'n': b = '\n'; break;
            case 't': b = '\t'; break;
            case '"': b = '"'; break;
            case 'x': {
                if (i + 2 >= n) return -1;
                unsigned v = 0;
                for (int k = 1; k <= 2; ++k) {
                    const char c = text[i + static_cast<size_t>(k)];
                    v <<= 4;
                    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
                    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
                    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
                    else return -1;
                }
                i += 2;
                b = static_cast<uint8_t>(v);
                break;
            }
            default: return -1;
            }
        }
        if (o == cap) return -1;
        out[o++] = b;
    }
    return static_cast<long>(o);
}

} // namespace sim
