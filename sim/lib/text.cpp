/*
 * Builds bounded text lines, splits and parses words and numbers, converts bytes to and from an
 * escaped form, and moves whole buffers through file descriptors. The Line adders all end in the
 * length-taking add, so its bounds check covers numbers and indexed keys too. Nothing here
 * allocates: callers supply each buffer, and words come back as views into the caller's text. The
 * descriptor loops resume after EINTR and carry on from partial transfers.
 */
#include "text.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

// A piece goes in whole or not at all, and one byte stays reserved for the NUL: a cap of 8 holds 7
// characters. After one failure ok stays false and later adds do nothing, so a chain needs
// checking only at its end.
Line &Line::add(const char *text, size_t len) {
    if (!ok || n + len >= cap) {
        ok = false;
        return *this;
    }
    // An empty text may have no bytes at all (a null pointer), which memcpy
    // must not be given.
    if (len != 0) memcpy(buf + n, text, len);
    n += len;
    buf[n] = '\0';
    return *this;
}

Line &Line::add(const char *text) { return add(text, strlen(text)); }

size_t wordEnd(std::string_view s, size_t from, bool (*ends)(char), bool *open) {
    size_t e = from;
    bool quoted = false;
    // Testing quoted first keeps blanks inside quotes from ending the word: a="x y" b, from 0,
    // ends at 7, with the quotes kept in the word.
    for (; e < s.size() && (quoted || !ends(s[e])); ++e) {
        if (s[e] == '"') quoted = !quoted;
        else if (quoted && s[e] == '\\' && e + 1 < s.size()) ++e;
    }
    *open = quoted;
    return e;
}

bool nextWord(std::string_view s, size_t *pos, std::string_view *word, bool *open) {
    size_t b = *pos;
    while (b < s.size() && isBlank(s[b])) ++b;
    // At the end, *pos, *word and *open are left untouched.
    if (b == s.size()) return false;
    *pos = wordEnd(s, b, isBlank, open);
    *word = std::string_view(s.data() + b, *pos - b);
    return true;
}

std::string_view indexedKey(char *key, size_t cap, std::string_view prefix, int64_t index) {
    const Line line = Line(key, cap).add(prefix.data(), prefix.size()).add(".").addInt(index);
    // An overflow yields an empty view, though key may still hold the part that fitted.
    return std::string_view(key, line.ok ? line.n : 0);
}

Line &Line::addUint(uint64_t v) {
    char digits[24];
    size_t i = sizeof digits;
    // Digits are filled in from the back, and the body runs at least once so that 0 gives "0".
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

bool parseInt(const char *p, size_t n, int64_t *out) {
    size_t i = 0;
    bool neg = false;
    if (i < n && (p[i] == '-' || p[i] == '+')) neg = (p[i++] == '-');
    if (i == n) return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + static_cast<uint64_t>(p[i] - '0');
        // Checking after each digit also keeps v * 10 from wrapping.
        if (v > (1ull << 40)) return false; // This is far beyond any 32-bit value.
    }
    *out = neg ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

size_t escape(const uint8_t *bytes, size_t n, bool quote, char *out, size_t cap) {
    size_t o = 0;
    auto put = [&](char c) {
        // Bytes that no longer fit are dropped, so the result is the length stored, possibly cut
        // inside an escape.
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
                // Here i is at the x, and both digits must lie before n: \x41 has n = 4 and i = 1,
                // so i + 2 = 3 passes.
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
        // Exactly cap bytes are accepted, since no NUL is appended.
        if (o == cap) return -1;
        out[o++] = b;
    }
    return static_cast<long>(o);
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

bool readAll(int fd, char *buf, size_t cap, size_t *len) {
    *len = 0;
    for (;;) {
        const ssize_t r = read(fd, buf + *len, cap - *len);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) return true;
        *len += static_cast<size_t>(r);
        // A full buffer fails even if the data ended there, so cap must exceed the data by at
        // least one byte; another read of zero bytes would look like the end.
        if (*len == cap) {
            errno = EFBIG;
            return false;
        }
    }
}

int32_t sendParams(int fd, const char *text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t w = send(fd, text, left, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EPIPE) return -EPIPE;
        if (w <= 0) return -EIO;
        text += w;
        left -= static_cast<size_t>(w);
    }
    // Closes only the sending side, so the peer sees end of input while the socket can still be
    // read here.
    shutdown(fd, SHUT_WR);
    return 0;
}

} // namespace sim
