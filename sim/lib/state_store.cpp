#include "state_store.h"

#include "sim_keys.h"
#include "state_check.h"
#include "state_dir.h"
#include "sys_calls.h"

#include <cerrno>
#include <cstdio> // RENAME_EXCHANGE
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sim {

namespace detail {
bool g_loadedWithoutFaults = false;
}

namespace {

// The lines of a state, so that the whole file (header and lines) stays under
// kStateCap, which no state file may reach.
constexpr size_t kLinesCap = kStateCap - kHeaderCap - 1;
// How long a lock held by another process is waited on, unless
// KORVA_SIM_LOCK_WAIT gives the seconds.
constexpr uint32_t kLockWait = 5;

// Two buffers: the loaded state file, and the one the next change is read
// and made in, which then becomes the loaded one.
char g_bufA[kStateCap + 1], g_bufB[kStateCap + 1];
bool g_swapped = false;        // True when g_bufB is the loaded one.
const char *g_state = nullptr; // The loaded state's lines, NUL-terminated.
size_t g_stateLen = 0;
char g_header[kHeaderCap]; // The loaded state's header.
size_t g_headerLen = 0;
bool g_loaded = false;
FileId g_loadedId{}; // The loaded state's file, when read from one.
bool g_haveId = false;
constinit Error g_failure{}; // When set, the state was found unusable, and why.
// The loaded state's fault lines and queues of answers: they come first,
// and end here.
size_t g_faultsEnd = 0;
bool g_anyAnswer = false; // ... and some of them are queues of answers

char *front() { return g_swapped ? g_bufB : g_bufA; }
char *back() { return g_swapped ? g_bufA : g_bufB; }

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
    // The same steps, eight rounds a loop, which takes fewer instructions
    // than one round a loop (docs/startup.md, "The state layer with the
    // largest state").
    for (; i + 256 <= n; i += 256) {
        for (size_t r = 0; r < 256; r += 32) {
            a = (a ^ word(p + i + r)) * kMul;
            b = (b ^ word(p + i + r + 8)) * kMul;
            c = (c ^ word(p + i + r + 16)) * kMul;
            d = (d ^ word(p + i + r + 24)) * kMul;
        }
    }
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

// Where the fault lines and queues of answers, which come first, end in the
// loaded lines; *answers when some are queues.
size_t faultsEnd(const char *lines, size_t len, bool *answers) {
    size_t pos = 0;
    for (;;) {
        const bool answer = startsWith(lines + pos, len - pos, kAnswerPrefix, kAnswerPrefixLen);
        if (!answer && !startsWith(lines + pos, len - pos, kFaultPrefix, kFaultPrefixLen)) break;
        const char *nl = static_cast<const char *>(memchr(lines + pos, '\n', len - pos));
        if (!nl) break;
        *answers = *answers || answer;
        pos = static_cast<size_t>(nl - lines) + 1;
    }
    return pos;
}

// LINES (in one of the buffers, with room after them) under HEADER are the
// loaded state.
void loaded(const char *header, size_t headerLen, char *lines, size_t len) {
    lines[len] = '\0';
    memcpy(g_header, header, headerLen);
    g_headerLen = headerLen;
    g_state = lines;
    g_stateLen = len;
    // Most states hold no fault and no answer: then no lookup of either is
    // made at all.
    g_anyAnswer = false;
    g_faultsEnd = len > 0 && (lines[0] == kFaultPrefix[0] || lines[0] == kAnswerPrefix[0])
                      ? faultsEnd(lines, len, &g_anyAnswer)
                      : 0;
    detail::g_loadedWithoutFaults = g_faultsEnd == 0;
    g_loaded = true;
    g_haveId = false; // It is false until the caller names its file.
    g_failure.problem = Problem::None;
}

// The state is unusable from now on in this process, for the reason in e.
bool unusable(const Error &e) {
    g_loaded = false;
    detail::g_loadedWithoutFaults = false;
    g_failure = e;
    return false;
}

constexpr long kMissing = -1, kReadError = -2, kTooLarge = -3;

// Reads the state file into buf: its length, kMissing when it does not
// exist, kReadError (e says why) or kTooLarge.
long readState(char *buf, size_t cap, Error &e, FileId *id) {
    const int fd = openInDir("state", O_RDONLY, e, id);
    if (fd < 0) {
        if (e) return kReadError; // The directory cannot be used.
        // Missing too when a part of the directory is missing or no directory:
        // creating it says why.
        if (!e.name && (e.err == ENOENT || e.err == ENOTDIR)) return e.err = 0, kMissing;
        e.problem = Problem::Read;
        return kReadError;
    }
    size_t len = 0;
    const bool ok = readAll(fd, buf, cap, &len);
    // errno only when it says something: reading it is a function to bind.
    const int err = ok ? 0 : errno;
    close(fd);
    if (!ok && err != EFBIG) {
        e.problem = Problem::Read;
        e.err = err;
        return kReadError;
    }
    return ok ? static_cast<long>(len) : kTooLarge; // Too large for any state written here.
}

// What is wrong with a state file that fails its header, in e.
void damaged(long n, const char *text, Error &e) {
    e.problem = Problem::Damaged;
    e.damage = Damage{0, "larger than any state (64 KiB or more)"};
    if (n != kTooLarge) checkState(text, static_cast<size_t>(n), &e.damage);
}

// Writes a new copy beside the old one and puts it in the old one's place in
// one step. That step is what keeps a killed writer from leaving half a
// state; the simulated blade does not promise to survive a power cut, so
// nothing is synced.
bool storeState(const char *lines, size_t len, char *header, size_t *headerLen, Error &e) {
    *headerLen = stateHeader(lines, len, header);
    // Always a new file: an old one left behind may be a state that a reader
    // still has open, and must not change under it.
    int fd = openInDir("state.new", O_WRONLY | O_CREAT | O_EXCL, e);
    char path[kPathCap], tmp[kPathCap];
    if (!pathInDir("state", path) || !pathInDir("state.new", tmp)) {
        if (fd >= 0) close(fd);
        e.problem = Problem::DirTooLong;
        return false;
    }
    if (fd < 0 && !e && !e.name && e.err == EEXIST) {
        if (unlink(tmp) == 0) fd = openInDir("state.new", O_WRONLY | O_CREAT | O_EXCL, e);
        else e.err = errno;
    }
    if (fd < 0) {
        if (!e) e.problem = Problem::Write;
        return false;
    }
    const bool written = writeAll(fd, header, *headerLen) && writeAll(fd, lines, len);
    int err = written ? 0 : errno;
    if (close(fd) != 0 && written) err = errno;
    if (err == 0) {
        // Exchanged with the old state, which then goes: a rename over it
        // would make some file systems (ext4) write the new one out first,
        // costing more than the rest of the command (docs/startup.md, "Writes
        // against reads"). Where the exchange is not to be had, and for the
        // first state, the rename.
        if (syscall(SYS_renameat2, AT_FDCWD, tmp, AT_FDCWD, path, RENAME_EXCHANGE) == 0) {
            unlink(tmp);
            return true;
        }
        if (rename(tmp, path) == 0) return true;
        err = errno;
    }
    unlink(tmp);
    e.problem = Problem::Write;
    e.err = err;
    return false;
}

uint32_t lockWait() {
    const char *text = getenv("KORVA_SIM_LOCK_WAIT");
    int64_t s;
    if (text && *text && parseInt(text, strlen(text), &s) && s >= 0 && s <= 86400) return static_cast<uint32_t>(s);
    return kLockWait;
}

// The directory's lock, taken; -1 with e set. A lock another process holds
// is waited on for a bounded time.
int lockState(Error &e) {
    const int fd = openInDir("lock", O_RDWR | O_CREAT, e);
    if (fd < 0) {
        if (!e) e.problem = Problem::Lock;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // Naps of 1 ms, doubled up to 32 ms, until they add up to the wait.
    const uint64_t wait = uint64_t{lockWait()} * 1000000000u;
    uint64_t waited = 0;
    long nap = 1000000;
    for (;;) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            e.problem = Problem::Lock;
            e.err = errno;
            break;
        }
        if (waited >= wait) {
            e.problem = Problem::LockHeld;
            e.seconds = static_cast<uint32_t>(wait / 1000000000u);
            break;
        }
        sys::nap(nap);
        waited += static_cast<uint64_t>(nap);
        if (nap < 32000000) nap *= 2;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    }
    close(fd);
    return -1;
}

// The default blade in the front buffer, stored and loaded (under the lock).
bool storeDefault(Error &e) {
    Doc doc{front(), 0, kLinesCap};
    char header[kHeaderCap];
    size_t headerLen = 0;
    if (!docDefault(doc)) {
        e.problem = Problem::NoRoom;
        return false;
    }
    if (!storeState(doc.buf, doc.len, header, &headerLen, e)) return false;
    loaded(header, headerLen, doc.buf, doc.len);
    return true;
}

// True when the file read is the very one loaded, unchanged since (the
// state is only ever replaced by a new file, never changed in place, and
// any change in place moves its time): its check then holds without being
// made again, which is most of what a transaction costs on a large state
// (docs/startup.md, "The state layer with the largest state"). *at is where
// its lines start.
bool unchanged(const FileId &id, size_t *at) {
    if (!g_loaded || !g_haveId || !(id == g_loadedId)) return false;
    *at = g_headerLen;
    return true;
}

// Takes NAME out of the way of a reset (always, or when it is not a regular
// file): a file, a link, a FIFO, an empty directory go; anything else is
// named in e.
bool clearInDir(const char *name, bool always, Error &e) {
    const FileKind kind = kindInDir(name);
    if ((!always && kind == FileKind::Regular) || removeInDir(name)) return true;
    e.problem = Problem::ResetBlocked;
    e.name = name;
    e.kind = kind;
    return false;
}

} // namespace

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

bool headerHolds(const char *text, size_t len, size_t *at) {
    const size_t search = len < kHeaderCap ? len : kHeaderCap;
    const char *nl = static_cast<const char *>(memchr(text, '\n', search));
    if (!nl || len < kMagicLen || memcmp(text, kMagic, kMagicLen) != 0) return false;
    const size_t headerLen = static_cast<size_t>(nl - text) + 1;
    char want[kHeaderCap];
    if (stateHeader(text + headerLen, len - headerLen, want) != headerLen) return false;
    // Compared by hand, 8 bytes at a time: memcmp would be one more function
    // to bind at start-up (docs/startup.md, "Where the instructions go").
    uint64_t diff = 0;
    size_t i = kMagicLen;
    for (; i + 8 <= headerLen; i += 8) diff |= word(want + i) ^ word(text + i);
    for (; i < headerLen; ++i) diff |= static_cast<uint8_t>(want[i] ^ text[i]);
    if (diff) return false;
    *at = headerLen;
    return true;
}

bool reload(Error &e) {
    FileId id{};
    long n = readState(front(), kStateCap, e, &id);
    if (n == kMissing) {
        // First use: create the directory and the default blade under the lock.
        if (!checkedDir(true, e)) return unusable(e);
        const int lock = lockState(e);
        if (lock < 0) return unusable(e);
        n = readState(front(), kStateCap, e, &id);
        if (n == kMissing) {
            const bool ok = storeDefault(e);
            close(lock);
            return ok || unusable(e);
        }
        close(lock);
    }
    if (n == kReadError) return unusable(e);
    size_t at = 0;
    if (n < 0 || !headerHolds(front(), static_cast<size_t>(n), &at)) {
        damaged(n, front(), e);
        return unusable(e);
    }
    loaded(front(), at, front() + at, static_cast<size_t>(n) - at);
    g_loadedId = id;
    g_haveId = true;
    return true;
}

bool load(Error &e) {
    if (g_loaded) return true;
    if (g_failure) {
        e = g_failure;
        return false;
    }
    return reload(e);
}

bool resetState(Error &e) {
    if (!checkedDir(true, e)) return unusable(e);
    // The simulator's own leftovers, and what a reset must replace, taken
    // out of the way first.
    if (!clearInDir("state.new", true, e) || !clearInDir("state", false, e) || !clearInDir("lock", false, e))
        return unusable(e);
    const int lock = lockState(e);
    if (lock < 0) return unusable(e);
    const bool ok = storeDefault(e);
    close(lock);
    if (!ok) return unusable(e);
    // Read back: the blade is fresh only when the file now holds it.
    if (!reload(e)) return false;
    Doc doc{back(), 0, kLinesCap}; // It is free: the state was read into the front one.
    docDefault(doc);
    if (g_stateLen != doc.len || memcmp(g_state, doc.buf, doc.len) != 0) {
        e.problem = Problem::NotDefault;
        return unusable(e);
    }
    return true;
}

Text stateText() { return Text{g_state, g_stateLen}; }

bool lookup(const char *key, Text *value) {
    return g_loaded && findLine(g_state, g_stateLen, true, key, nullptr, nullptr, value);
}

int64_t lookupInt(const char *key) {
    Text t;
    int64_t v = 0;
    if (lookup(key, &t) && parseInt(t.p, t.n, &v)) return v;
    const KeyInfo *info = infoOf(key);
    if (!info || !parseInt(info->initialValue().data(), info->initialValue().size(), &v)) return 0;
    return v;
}

int64_t lookupIntAt(const char *prefix, int64_t index) {
    char key[64];
    return indexedKey(key, sizeof key, prefix, index).empty() ? 0 : lookupInt(key);
}

bool anyFault() { return g_loaded && g_faultsEnd > 0; }
bool anyAnswer() { return g_loaded && g_anyAnswer; }

bool frontLine(std::string_view prefix, std::string_view op, Text *value) {
    if (!g_loaded) return false;
    // A look at each line of the front block, not a search of the state.
    const size_t keyLen = prefix.size() + op.size();
    for (size_t pos = 0; pos < g_faultsEnd;) {
        const char *line = g_state + pos;
        const char *nl = static_cast<const char *>(memchr(line, '\n', g_faultsEnd - pos));
        const size_t lineLen = static_cast<size_t>(nl - line);
        pos += lineLen + 1;
        // A queue may be empty: its key alone.
        if (lineLen >= keyLen && (lineLen == keyLen || line[keyLen] == ' ') &&
            memcmp(line, prefix.data(), prefix.size()) == 0 &&
            memcmp(line + prefix.size(), op.data(), op.size()) == 0) {
            const size_t at = lineLen == keyLen ? keyLen : keyLen + 1;
            *value = Text{line + at, lineLen - at};
            return true;
        }
    }
    return false;
}

bool transactRef(EditRef edit, Error &e) {
    if (!load(e)) return false;
    const int lock = lockState(e);
    if (lock < 0) return false;
    bool ok = false;
    char *work = back();
    FileId id{};
    const long n = readState(work, kStateCap, e, &id);
    size_t at = 0;
    if (n == kMissing) {
        e.problem = Problem::Read;
        e.err = ENOENT;
        unusable(e);
    } else if (n == kReadError) {
        unusable(e);
    } else if (n < 0 || (!unchanged(id, &at) && !headerHolds(work, static_cast<size_t>(n), &at))) {
        // Damaged since this process loaded it: nothing more is done with it.
        damaged(n, work, e);
        unusable(e);
    } else {
        Doc doc{work + at, static_cast<size_t>(n) - at, kLinesCap};
        if (edit.call(edit.edit, doc)) {
            char header[kHeaderCap];
            size_t headerLen = 0;
            ok = storeState(doc.buf, doc.len, header, &headerLen, e);
            if (ok) {
                loaded(header, headerLen, doc.buf, doc.len);
                g_swapped = !g_swapped;
            }
        } else if (doc.full) {
            e.problem = Problem::NoRoom;
        } else {
            ok = true; // There is nothing to change.
        }
    }
    close(lock);
    return ok;
}

} // namespace sim
