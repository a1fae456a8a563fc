#include "state_doc.h"

#include "sim_keys.h"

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

// Ends the document with a NUL (the byte after its lines) and returns true,
// findLine's "terminated": a document is searched as a NUL-terminated text,
// with strstr, as memmem costs several times more on a large state
// (docs/startup.md, "The state layer with the largest state").
bool terminate(const Doc &doc) {
    doc.buf[doc.len] = '\0';
    return true;
}

} // namespace

bool findLine(const char *text, size_t len, bool terminated, const char *key, size_t *start, size_t *end, Text *value) {
    const size_t keyLen = strlen(key);
    size_t pos = 0;
    while (pos < len) {
        // In a NUL-terminated text strstr is the faster search, memmem the
        // one that needs no terminator (docs/startup.md, "The state layer
        // with the largest state").
        const char *hit = terminated ? strstr(text + pos, key)
                                     : static_cast<const char *>(memmem(text + pos, len - pos, key, keyLen));
        if (!hit) return false;
        const size_t at = static_cast<size_t>(hit - text);
        const size_t after = at + keyLen;
        pos = after;
        if ((at > 0 && text[at - 1] != '\n') || (after < len && text[after] != ' ' && text[after] != '\n'))
            continue; // The match is inside another line.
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

bool docFind(const Doc &doc, const char *key, Text *value) {
    return findLine(doc.buf, doc.len, terminate(doc), key, nullptr, nullptr, value);
}

bool docSet(Doc &doc, const char *key, const char *value, size_t n) {
    const size_t keyLen = strlen(key);
    const size_t lineLen = keyLen + (n ? 1 + n : 0) + 1;
    size_t start = doc.len, end = doc.len;
    if (!findLine(doc.buf, doc.len, terminate(doc), key, &start, &end, nullptr)) {
        if (strncmp(key, kFaultPrefix, kFaultPrefixLen) == 0 || strncmp(key, kAnswerPrefix, kAnswerPrefixLen) == 0) {
            // Faults and queues of answers go first, where a glance at the
            // file finds them.
            start = end = 0;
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
    // The key table in its order, each key with its initial value.
    doc.len = 0;
    char line[80];
    const auto put = [&](const KeyInfo &k, bool indexed, uint32_t index) {
        Line l(line, sizeof line);
        l.add(k.name.data(), k.name.size());
        if (indexed) l.add(".").addUint(index);
        if (!k.initialValue().empty()) l.add(" ").add(k.initialValue().data(), k.initialValue().size());
        l.add("\n");
        return l.ok && append(doc, line, l.n);
    };
    for (const KeyInfo &k : kKeys) {
        bool ok = true;
        switch (k.index) {
        case Index::None: ok = k.kind == Kind::Output || put(k, false, 0); break;
        case Index::Slot:
            for (int32_t s = 0; s < kSlots && ok; ++s) ok = put(k, true, static_cast<uint32_t>(s));
            break;
        case Index::MmiRegister:
            for (const uint32_t r : kMmiRegisters) ok = ok && put(k, true, r);
            break;
        }
        if (!ok) return false;
    }
    return true;
}

} // namespace sim
