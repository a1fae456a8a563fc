#include "sim_state.h"

#include "sim_keys.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr size_t kStateCap = size_t{64} * 1024;
constexpr size_t kPathCap = 4096;

char g_dir[kPathCap];
bool g_dirKnown = false;
char g_state[kStateCap + 1]; // the loaded state file, NUL-terminated
size_t g_stateLen = 0;
bool g_loaded = false;
bool g_mayHaveFaults = true; // fail.* lines come first in the file

bool pathIn(char *out, const char *name) {
    return Line(out, kPathCap).add(stateDir()).add("/").add(name).ok;
}

void loaded(const char *text, size_t len) {
    if (text != g_state) memcpy(g_state, text, len);
    g_stateLen = len;
    g_state[len] = '\0';
    g_mayHaveFaults = len >= 5 && memcmp(g_state, "fail.", 5) == 0;
    g_loaded = true;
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
            if (mkdir(tmp, 0755) != 0 && errno != EEXIST) return false;
            tmp[i] = saved;
        }
    }
    return true;
}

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

// Reads the state file into buf; -1 when it does not exist, -2 on error.
long readState(char *buf, size_t cap) {
    char path[kPathCap];
    if (!pathIn(path, "state")) return -2;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? -1 : -2;
    size_t len = 0;
    for (;;) {
        const ssize_t r = read(fd, buf + len, cap - len);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            close(fd);
            return -2;
        }
        if (r == 0) break;
        len += static_cast<size_t>(r);
        if (len == cap) { // larger than any state we write
            close(fd);
            return -2;
        }
    }
    close(fd);
    return static_cast<long>(len);
}

// Writes a new copy beside the old one, syncs it and renames it into place.
bool storeState(const char *buf, size_t len) {
    char path[kPathCap], tmp[kPathCap];
    if (!pathIn(path, "state") || !Line(tmp, sizeof tmp).add(path).add(".new").ok) return false;
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = writeAll(fd, buf, len) && fsync(fd) == 0;
    if (close(fd) != 0 || !ok || rename(tmp, path) != 0) {
        unlink(tmp);
        return false;
    }
    const int dfd = open(stateDir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

int lockState() {
    char path[kPathCap];
    if (!pathIn(path, "lock")) return -1;
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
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

bool appendLog(const char *name, const char *line, size_t n) {
    const bool calls = strcmp(name, "calls") == 0;
    int fd = calls ? g_callsFd : -1;
    if (fd < 0) {
        char path[kPathCap];
        if (!pathIn(path, name)) return false;
        fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        if (calls) g_callsFd = fd;
    }
    // One write per line, so lines of parallel processes never interleave.
    const bool ok = writeAll(fd, line, n);
    if (!calls) close(fd);
    return ok;
}

} // namespace

const char *stateDir() {
    if (g_dirKnown) return g_dir;
    Line dir(g_dir, sizeof g_dir);
    // Each variable is read only when the ones before it are unset or empty.
    if (const char *env = getenv("KORVA_SIM_DIR"); env && *env) {
        dir.add(env);
    } else if (const char *xdg = getenv("XDG_STATE_HOME"); xdg && *xdg) {
        dir.add(xdg).add("/korva-sim");
    } else {
        const char *home = getenv("HOME");
        dir.add(home ? home : "").add("/.local/state/korva-sim");
    }
    if (!dir.ok) g_dir[0] = '\0';
    g_dirKnown = true;
    return g_dir;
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

bool reload() {
    if (stateDir()[0] == '\0') return false;
    long n = readState(g_state, kStateCap);
    if (n == -1) {
        // First use: create the directory and the default blade under the lock.
        if (!makeDirs(stateDir())) return false;
        const int lock = lockState();
        if (lock < 0) return false;
        n = readState(g_state, kStateCap);
        if (n == -1) {
            Doc doc{g_state, 0, kStateCap};
            n = (docDefault(doc) && storeState(doc.buf, doc.len)) ? static_cast<long>(doc.len) : -2;
        }
        close(lock);
    }
    if (n < 0) return false;
    loaded(g_state, static_cast<size_t>(n));
    return true;
}

bool load() { return g_loaded || reload(); }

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
    const int lock = lockState();
    if (lock < 0) return false;
    static char work[kStateCap];
    bool ok = false;
    const long n = readState(work, sizeof work);
    if (n >= 0) {
        Doc doc{work, static_cast<size_t>(n), sizeof work};
        if (edit(doc, ctx)) {
            ok = storeState(doc.buf, doc.len);
            if (ok) loaded(doc.buf, doc.len);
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
        if (strncmp(key, "fail.", 5) == 0) {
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
    if (!load() || !g_mayHaveFaults) return false;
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
    return use.used;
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
    appendLog("calls", line, n + 1);
}

bool clearLogs() {
    char path[kPathCap];
    bool ok = true;
    constexpr const char *kLogs[] = {"calls", "errlog"};
    for (const char *name : kLogs) {
        if (!pathIn(path, name)) return false;
        if (unlink(path) != 0 && errno != ENOENT) ok = false;
    }
    if (g_callsFd >= 0) {
        close(g_callsFd);
        g_callsFd = -1;
    }
    return ok;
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
