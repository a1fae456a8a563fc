#include "state_check.h"

#include "answers.h"
#include "sim_keys.h"
#include "state_store.h"
#include "text.h"

#include <cstring>
#include <string_view>

namespace sim {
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
    if (info.index == Index::Slot) return (1u << kSlots) - 1;
    uint32_t all = 0;
    for (const uint32_t r : kMmiRegisters) all |= 1u << r;
    return all;
}

// The header, "korva-sim-state VERSION bytes LENGTH check CHECK": its
// length into *headerLen and the length of the lines it gives into *want.
bool checkHeader(const char *text, size_t len, Damage *d, size_t *headerLen, size_t *want) {
    const char *nl = static_cast<const char *>(memchr(text, '\n', len));
    *headerLen = nl ? static_cast<size_t>(nl - text) + 1 : len;
    constexpr char kFormat[] = "korva-sim-state ";
    constexpr size_t kFormatLen = sizeof kFormat - 1;
    if (*headerLen < kFormatLen || memcmp(text, kFormat, kFormatLen) != 0)
        return damaged(d, 1, "not a simulator state: no korva-sim-state header");
    if (*headerLen < kMagicLen || memcmp(text, kMagic, kMagicLen) != 0) {
        const char *v = text + kFormatLen;
        size_t vn = 0;
        while (kFormatLen + vn < *headerLen && v[vn] != ' ' && v[vn] != '\n') ++vn;
        Line what(d->what, sizeof d->what);
        d->line = 1;
        if (vn == 0 || (vn == 1 && v[0] == '1')) what.add("a malformed header");
        else addShown(what.add("format version "), v, vn).add(", this simulator reads version 1");
        return false;
    }
    int64_t length = -1;
    const char *num = text + kMagicLen;
    const char *numEnd = static_cast<const char *>(memchr(num, ' ', *headerLen - kMagicLen));
    constexpr size_t kCheckLen = sizeof " check 0123456789abcdef\n" - 1;
    if (!nl || !numEnd || !parseInt(num, static_cast<size_t>(numEnd - num), &length) || length < 0 ||
        static_cast<size_t>(text + *headerLen - numEnd) != kCheckLen || memcmp(numEnd, " check ", 7) != 0)
        return damaged(d, 1, "a malformed header");
    for (const char *c = numEnd + 7; c < nl; ++c)
        if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return damaged(d, 1, "a malformed header");
    *want = static_cast<size_t>(length);
    return true;
}

// The lines after the header hold as many bytes as the header gives.
bool checkLength(const char *text, size_t len, size_t headerLen, size_t expected, Damage *d) {
    const size_t n = len - headerLen;
    if (n == expected) return true;
    Line what(d->what, sizeof d->what);
    what.add(n < expected ? "truncated: " : "longer than its header gives: ")
        .addUint(n)
        .add(" bytes of lines where the header gives ")
        .addUint(expected);
    // Truncated: the line the file ends in; longer: the first line past the length.
    d->line = n < expected ? lineAt(text, len - 1) : lineAt(text, headerLen + expected);
    return false;
}

// What the lines read so far hold: a bit an operation in faults and queues.
static_assert(kAnswerOps <= 32, "an operation's fault and queue lines are a bit each of a 32-bit mask");
struct Seen {
    uint32_t keys[kKeys.size()] = {}; // Each key's slots or registers, a bit each.
    uint32_t faults = 0;              // The operations with a fault line.
    uint32_t queues = 0;              // The operations with a queue of answers.
    bool bladeKeys = false;           // A blade's key was seen; no fault or answer may follow.
};

// An answer line: a queue for a known operation, before the blade's keys,
// one line an operation.
bool checkAnswerLine(Seen &seen, std::string_view key, std::string_view value, Line &what) {
    const int op = answerOpIndex(std::string_view(key.data() + kAnswerPrefixLen, key.size() - kAnswerPrefixLen));
    if (op < 0) return found(addShown(what.add("unknown key: "), key.data(), key.size()));
    if (seen.bladeKeys)
        return found(addShown(what, key.data(), key.size()).add(" after the blade's keys (answers come first)"));
    const char *why = nullptr;
    std::string_view culprit;
    if (!checkAnswers(op, value, true, &why, &culprit))
        return found(addShown(addShown(what, key.data(), key.size()).add(": ").add(why).add(": "), culprit.data(),
                              culprit.size()));
    if (seen.queues & (1u << op)) return found(addShown(what.add("a second line for "), key.data(), key.size()));
    seen.queues |= 1u << op;
    return true;
}

// The count of answers taken since the load: a whole number from 1, before
// the blade's keys.
bool checkTakenLine(const Seen &seen, std::string_view key, std::string_view value, Line &what) {
    int64_t taken;
    if (seen.bladeKeys)
        return found(addShown(what, key.data(), key.size()).add(" after the blade's keys (answers come first)"));
    if (!parseInt(value.data(), value.size(), &taken) || taken < 1)
        return found(addShown(what.add("answer.taken counts the answers taken, from 1: "), value.data(), value.size()));
    return true;
}

// A fault line: RESULT and COUNT for a known operation, before the blade's
// keys, one line an operation.
bool checkFaultLine(Seen &seen, std::string_view key, std::string_view value, Line &what) {
    const int op = opIndex(std::string_view(key.data() + kFaultPrefixLen, key.size() - kFaultPrefixLen));
    if (op < 0) return found(addShown(what.add("unknown key: "), key.data(), key.size()));
    if (seen.bladeKeys)
        return found(addShown(what, key.data(), key.size()).add(" after the blade's keys (faults come first)"));
    if (!faultValue(value))
        return found(
            addShown(addShown(what, key.data(), key.size()).add(" takes RESULT and COUNT (-1 for every call): "),
                     value.data(), value.size()));
    if (seen.faults & (1u << op)) return found(addShown(what.add("a second line for "), key.data(), key.size()));
    seen.faults |= 1u << op;
    return true;
}

// A key of the blade: known, its value as bladesim set takes it, one line a
// key (and slot or register).
bool checkKeyLine(Seen &seen, std::string_view key, std::string_view value, Line &what) {
    static char scratch[kStateCap];
    seen.bladeKeys = true;
    const KeyInfo *info = infoOf(key);
    if (!info) return found(addShown(what.add("unknown key: "), key.data(), key.size()));
    const Checked c = checkValue(*info, value, scratch, sizeof scratch);
    if (!c.ok)
        return found(addShown(addShown(what, key.data(), key.size()).add(" ").add(c.why).add(": "), c.culprit.data(),
                              c.culprit.size()));
    uint32_t bit = 1;
    if (info->indexed()) {
        uint32_t index = 0;
        for (size_t i = info->name.size() + 1; i < key.size(); ++i)
            index = index * 10 + static_cast<uint32_t>(key[i] - '0');
        bit = 1u << index;
    }
    uint32_t &mask = seen.keys[static_cast<size_t>(info - kKeys.data())];
    if (mask & bit) return found(addShown(what.add("a second line for "), key.data(), key.size()));
    mask |= bit;
    return true;
}

// Every line after the header, line NUMBER of the file the first of them.
bool checkLines(const char *lines, size_t n, Seen &seen, Damage *d) {
    size_t number = 1;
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
        const bool ok = key == kTakenKey ? checkTakenLine(seen, key, value, what)
                        : startsWith(key.data(), key.size(), kAnswerPrefix, kAnswerPrefixLen)
                            ? checkAnswerLine(seen, key, value, what)
                        : startsWith(key.data(), key.size(), kFaultPrefix, kFaultPrefixLen)
                            ? checkFaultLine(seen, key, value, what)
                            : checkKeyLine(seen, key, value, what);
        if (!ok) return false;
    }
    return true;
}

// Every key the blade must have has its line (each slot or register of an
// indexed one).
bool checkNoneMissing(const Seen &seen, Damage *d) {
    for (size_t k = 0; k < kKeys.size(); ++k) {
        const KeyInfo &info = kKeys[k];
        if (info.kind == Kind::Output) continue; // It is set only while in use.
        const uint32_t missing = (info.indexed() ? indexesOf(info) : 1u) & ~seen.keys[k];
        if (!missing) continue;
        Line what(d->what, sizeof d->what);
        d->line = 0;
        what.add("no line for ").add(info.name.data(), info.name.size());
        if (info.indexed()) what.add(".").addUint(static_cast<uint64_t>(__builtin_ctz(missing)));
        return false;
    }
    return true;
}

} // namespace

bool checkState(const char *text, size_t len, Damage *d) {
    if (len == 0) return damaged(d, 0, "empty file");
    if (const void *zero = memchr(text, '\0', len))
        return damaged(d, lineAt(text, static_cast<size_t>(static_cast<const char *>(zero) - text)), "a zero byte");
    size_t headerLen = 0, want = 0;
    if (!checkHeader(text, len, d, &headerLen, &want) || !checkLength(text, len, headerLen, want, d)) return false;
    Seen seen;
    if (!checkLines(text + headerLen, len - headerLen, seen, d) || !checkNoneMissing(seen, d)) return false;
    // Lines the simulator could have written, but not the ones it did.
    size_t at;
    return headerHolds(text, len, &at) || damaged(d, 1, "its header's check does not match its lines");
}

} // namespace sim
