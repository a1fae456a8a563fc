#include "state_doc.h"

#include "sim_keys.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

bool tooFull(Doc &doc) {
    doc.full = true;
    return false;
}

bool append(Doc &doc, const char *p, size_t n) {
    if (doc.len + n > doc.cap) return tooFull(doc);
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
    if (n < 0 || static_cast<size_t>(n) >= doc.cap - doc.len) return tooFull(doc);
    doc.len += static_cast<size_t>(n);
    return true;
}

} // namespace

bool findLine(const char *text, size_t len, bool terminated, const char *key, size_t *start,
              size_t *end, Text *value) {
    const size_t keyLen = strlen(key);
    size_t pos = 0;
    while (pos < len) {
        // In a NUL-terminated text strstr is the faster search (docs/startup.md,
        // "Where the instructions go").
        const char *hit = terminated ? strstr(text + pos, key)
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

// A document is searched as a NUL-terminated text, with strstr: memmem
// costs several times more on a large state (docs/startup.md, "The state
// layer with the largest state").
bool terminate(const Doc &doc) {
    doc.buf[doc.len] = '\0';
    return true;
}

bool docFind(const Doc &doc, const char *key, Text *value) {
    return findLine(doc.buf, doc.len, terminate(doc), key, nullptr, nullptr, value);
}

bool docSet(Doc &doc, const char *key, const char *value, size_t n) {
    const size_t keyLen = strlen(key);
    const size_t lineLen = keyLen + (n ? 1 + n : 0) + 1;
    size_t start = doc.len, end = doc.len;
    if (!findLine(doc.buf, doc.len, terminate(doc), key, &start, &end, nullptr)) {
        if (strncmp(key, "fail.", 5) == 0) {
            start = end = 0; // faults go first, where a glance at the file finds them
        } else if (doc.len > 0 && doc.buf[doc.len - 1] != '\n') {
            if (!append(doc, "\n", 1)) return false;
            start = end = doc.len;
        }
    }
    const size_t newLen = doc.len - (end - start) + lineLen;
    if (newLen > doc.cap) return tooFull(doc);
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
    if (!findLine(doc.buf, doc.len, terminate(doc), key, &start, &end, nullptr)) return false;
    memmove(doc.buf + start, doc.buf + end, doc.len - end);
    doc.len -= end - start;
    return true;
}

void docCut(Doc &doc, const char *p, size_t n) {
    const auto at = static_cast<size_t>(p - doc.buf);
    memmove(doc.buf + at, doc.buf + at + n, doc.len - at - n);
    doc.len -= n;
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
} // namespace sim
