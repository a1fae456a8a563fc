// Text helpers of the simulator: a fixed-buffer line builder, strict decimal
// parsing, the one-line escaped form of bytes, and whole reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sim {

struct Text {
    const char *p = nullptr;
    size_t n = 0;
};

// Text built piece by piece into a fixed buffer: the simulator's start-up
// path uses it instead of snprintf, which costs far more.
struct Line {
    char *buf;
    size_t cap;
    size_t n = 0;
    bool ok = true;
    Line(char *b, size_t c) : buf(b), cap(c) {
        if (cap) buf[0] = '\0';
    }
    Line &add(const char *text, size_t len);
    Line &add(const char *text);
    Line &addInt(int64_t v);
    Line &addUint(uint64_t v);
};

// Whether the n bytes at p begin with the prefix and go on after it. (No
// string_view substr: its range check would pull in the C++ runtime.)
inline bool startsWith(const char *p, size_t n, const char *prefix, size_t prefixLen) {
    return n > prefixLen && memcmp(p, prefix, prefixLen) == 0;
}

// Blanks and tabs separate the words of every line the simulator reads:
// a scenario's, an answer's, a trace's.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The end of the word of s that starts at from: the first byte from there
// on for which ends holds outside double quotes, where a backslash takes the
// byte after it; *open when a quote is left open at the end of s.
size_t wordEnd(std::string_view s, size_t from, bool (*ends)(char), bool *open);
// The next word of s from *pos: blanks skipped, then the word up to the next
// blank (wordEnd). False at the end; *open when its quote is left open.
bool nextWord(std::string_view s, size_t *pos, std::string_view *word, bool *open);

// The indexed key PREFIX.N, into key (cap bytes, the text ends with a NUL).
std::string_view indexedKey(char *key, size_t cap, std::string_view prefix, int64_t index);

// Strict decimal parse of a whole text; false on anything else.
bool parseInt(const char *p, size_t n, int64_t *out);

// Byte text <-> its one-line form: a zero byte as \0, backslash as \\,
// newline as \n, other control bytes as \xHH; with quote, " as \".
size_t escape(const uint8_t *bytes, size_t n, bool quote, char *out, size_t cap);
// Returns the number of bytes, or -1 on a bad escape or overflow.
long unescape(const char *text, size_t n, uint8_t *out, size_t cap);

// Writes all n bytes to fd, through short writes and EINTR; false (errno set)
// when a write fails.
bool writeAll(int fd, const char *p, size_t n);
// Sends the text to a test method on its socket and ends the socket's input
// (the parameters are all a test method reads): 0, -EPIPE when the test
// method has ended (never SIGPIPE in the caller), -EIO otherwise.
int32_t sendParams(int fd, const char *text);
// Reads fd to its end into buf: the length in *len. False (errno set) when a
// read fails, and with EFBIG when the data fills all cap bytes.
bool readAll(int fd, char *buf, size_t cap, size_t *len);

} // namespace sim
