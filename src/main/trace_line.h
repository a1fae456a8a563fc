// The lines of the platform trace, shared by the trace's own file
// (platform_trace.cpp: opening the trace, its first and last lines) and the
// wrappers in front of the platform's functions (trace_wrappers.cpp).
#ifndef KORVA_PLATFORM_TRACE_LINE_H
#define KORVA_PLATFORM_TRACE_LINE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace trace {

// Both are defined in platform_trace.cpp with constant initializers; the
// check takes these declarations for definitions.
// NOLINTBEGIN(bugprone-dynamic-static-initializers)
extern int g_fd;      // The trace's descriptor, while it is written.
extern int64_t g_pid; // The process id every line begins with.
// NOLINTEND(bugprone-dynamic-static-initializers)

// Writes the bytes whole to fd with SIGPIPE and SIGXFSZ held back, so that a
// reader gone away or a file past its size limit shows as the write's error
// and never ends the command: 0, or the error.
int writeHeld(int fd, const char *bytes, size_t n);

// Writes the one line a trace that cannot be written costs the command, and
// ends the trace.
void stopTracing(const char *reason);

inline bool tracing() { return g_fd >= 0; }

// A trace line, built in a buffer that grows on the heap when it must, and
// written whole with one write.
class TraceLine {
public:
    // A line begins with the process id; a plain one begins empty.
    enum class Start : uint8_t { Pid, Plain };
    [[gnu::noinline]] explicit TraceLine(Start start = Start::Pid) {
        if (start == Start::Pid) digits(g_pid);
    }
    TraceLine(const TraceLine &) = delete;
    TraceLine &operator=(const TraceLine &) = delete;
    [[gnu::noinline]] ~TraceLine() {
        if (buf_ != small_) free(buf_);
    }

    [[gnu::noinline]] TraceLine &add(const char *text, size_t len) {
        if (!room(len)) return *this;
        memcpy(buf_ + n_, text, len);
        n_ += len;
        return *this;
    }
    [[gnu::noinline]] TraceLine &add(const char *text) { return add(text, strlen(text)); }
    [[gnu::noinline]] TraceLine &word(const char *text) { return add(" ").add(text); }
    // v in decimal, at least width digits. Every value traced is a 32-bit
    // one, signed or not: its magnitude fits 32 bits, and no 64-bit division
    // is linked in on the 32-bit blade.
    [[gnu::noinline]] TraceLine &digits(int64_t v, size_t width = 1) {
        char text[16];
        size_t i = sizeof text;
        uint32_t m = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        do {
            text[--i] = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0 || sizeof text - i < width);
        if (v < 0) text[--i] = '-';
        return add(text + i, sizeof text - i);
    }
    [[gnu::noinline]] TraceLine &num(int64_t v) { return add(" ").digits(v); }
    [[gnu::noinline]] TraceLine &field(const char *name, int64_t v) { return word(name).num(v); }
    // Bytes in double quotes as the call log shows them: \0 \\ \n \" and
    // \xHH for the other control bytes.
    [[gnu::noinline]] TraceLine &quoted(const void *bytes, size_t len) {
        return add(" \"").escaped(static_cast<const uint8_t *>(bytes), len, true).add("\"");
    }
    // A text as the simulator shows a path it refuses: its control bytes as
    // \n and \xHH, every other byte as it is.
    [[gnu::noinline]] TraceLine &shown(const char *text) {
        return escaped(reinterpret_cast<const uint8_t *>(text), strlen(text), false);
    }
    // " -> RESULT"
    [[gnu::noinline]] TraceLine &result(int64_t rc) { return add(" ->").num(rc); }

    // Ends the line and writes it whole to fd: 0, or the error.
    [[gnu::noinline]] int writeTo(int fd) {
        add("\n");
        return ok_ ? writeHeld(fd, buf_, n_) : ENOMEM;
    }
    // Writes the line to the trace; a line that cannot be written ends it.
    [[gnu::noinline]] void put() {
        if (g_fd < 0) return;
        if (const int err = writeTo(g_fd); err != 0) stopTracing(strerror(err));
    }

private:
    // Control bytes as \n or \xHH; with quote, the zero byte, backslash and
    // the double quote too, as \0, \\ and \".
    TraceLine &escaped(const uint8_t *p, size_t len, bool quote) {
        for (size_t i = 0; i < len; ++i) {
            const uint8_t b = p[i];
            char esc[4] = {'\\', 0, 0, 0};
            size_t k = 2;
            if (quote && b == 0) esc[1] = '0';
            else if (quote && (b == '\\' || b == '"')) esc[1] = static_cast<char>(b);
            else if (b == '\n') esc[1] = 'n';
            else if (b < 0x20 || b == 0x7f) {
                constexpr char hex[] = "0123456789abcdef";
                esc[1] = 'x';
                esc[2] = hex[b >> 4];
                esc[3] = hex[b & 15];
                k = 4;
            } else {
                esc[0] = static_cast<char>(b);
                k = 1;
            }
            add(esc, k);
        }
        return *this;
    }

    [[gnu::noinline]] bool room(size_t len) {
        if (!ok_) return false;
        if (n_ + len + 1 <= cap_) return true;
        size_t cap = cap_ * 2;
        while (cap < n_ + len + 1) cap *= 2;
        char *grown = static_cast<char *>(realloc(buf_ == small_ ? nullptr : buf_, cap));
        if (grown == nullptr) return ok_ = false;
        if (buf_ == small_) memcpy(grown, small_, n_);
        buf_ = grown;
        cap_ = cap;
        return true;
    }

    char small_[512];
    char *buf_ = small_;
    size_t n_ = 0;
    size_t cap_ = sizeof small_;
    bool ok_ = true;
};

} // namespace trace

#endif
