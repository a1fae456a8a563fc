#include "sim_keys.h"

#include "text.h"

#include <cstring>

namespace sim {

namespace {

// N of an indexed key: decimal digits, no sign, no leading zero but in "0".
bool indexOf(std::string_view text, uint32_t *out) {
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return false;
    uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    *out = v;
    return true;
}

bool inRange(std::string_view text, int64_t min, int64_t max, int64_t *out) {
    return parseInt(text.data(), text.size(), out) && *out >= min && *out <= max;
}

Checked refuse(const char *why, std::string_view culprit) {
    Checked c{false, {}, {}, culprit};
    Line(c.why, sizeof c.why).add(why);
    return c;
}

Checked accept(std::string_view stored) { return Checked{true, stored, {}, {}}; }

// "takes a number from MIN to MAX", with a word before "a number" and a text
// after the range.
Checked refuseRange(const char *lead, const KeyInfo &info, const char *tail, std::string_view culprit) {
    Checked c{false, {}, {}, culprit};
    Line(c.why, sizeof c.why)
        .add("takes ")
        .add(lead)
        .add("from ")
        .addInt(info.min)
        .add(" to ")
        .addInt(info.max)
        .add(tail);
    return c;
}

// A number in its plain decimal form (no plus sign, no leading zeros, 0 for
// -0), the one the state stores and its readers take: the spinfab stand-in,
// a shell script, takes nothing else.
Checked number(int64_t v, char *scratch, size_t cap) {
    const Line line = Line(scratch, cap).addInt(v);
    return accept(std::string_view(scratch, line.n));
}

} // namespace

const KeyInfo *infoOf(std::string_view k) {
    for (const KeyInfo &info : kKeys) {
        if (!info.indexed()) {
            if (k == info.name) return &info;
            continue;
        }
        // No substr: its range check would pull in the C++ runtime.
        const size_t n = info.name.size();
        uint32_t index;
        if (k.size() <= n + 1 || std::string_view(k.data(), n) != info.name || k[n] != '.' ||
            !indexOf(std::string_view(k.data() + n + 1, k.size() - n - 1), &index))
            continue;
        if (info.index == Index::Slot) return index < static_cast<uint32_t>(kSlots) ? &info : nullptr;
        for (const uint32_t r : kMmiRegisters)
            if (r == index) return &info;
        return nullptr;
    }
    return nullptr;
}

// Blank-separated numbers, stored with single blanks.
Checked checkCounts(const KeyInfo &info, std::string_view value, char *scratch, size_t cap) {
    int64_t v;
    size_t n = 0, pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && value[pos] == ' ') ++pos;
        if (pos == value.size()) break;
        size_t len = value.find(' ', pos);
        len = (len == std::string_view::npos ? value.size() : len) - pos;
        const std::string_view word(value.data() + pos, len);
        if (n + len + 1 >= cap) {
            Checked c{false, {}, {}, std::string_view(value.data(), len < 32 ? len : 32)};
            Line(c.why, sizeof c.why).add("takes a list of at most ").addUint(cap - 1).add(" bytes");
            return c;
        }
        if (!inRange(word, info.min, info.max, &v)) return refuseRange("numbers ", info, ", separated by blanks", word);
        if (n) scratch[n++] = ' ';
        n += Line(scratch + n, cap - n).addInt(v).n; // The number is never longer than the word.
        pos += len;
    }
    return accept(std::string_view(scratch, n));
}

Checked checkValue(const KeyInfo &info, std::string_view value, char *scratch, size_t cap) {
    int64_t v;
    switch (info.kind) {
    case Kind::Int:
        if (!inRange(value, info.min, info.max, &v)) return refuseRange("a number ", info, "", value);
        return number(v, scratch, cap);
    case Kind::IntOrNone:
        if (value == "none") break;
        if (!inRange(value, info.min, info.max, &v)) return refuseRange("none or a number ", info, "", value);
        return number(v, scratch, cap);
    case Kind::Counts: return checkCounts(info, value, scratch, cap);
    case Kind::Bytes: {
        uint8_t record[kRecordSize];
        const long n = unescape(value.data(), value.size(), record, sizeof record);
        if (n < 0)
            return refuse(
                "takes a record of at most 128 bytes, with the escapes \\0 \\\\ \\n \\t "
                "\\\" \\xHH",
                value);
        size_t used = static_cast<size_t>(n);
        while (used > 0 && record[used - 1] == 0) --used;
        return accept(std::string_view(scratch, escape(record, used, false, scratch, cap)));
    }
    case Kind::Output: {
        // A text longer than this is never stored: the state would reach its
        // limit, and storing it says so.
        static uint8_t raw[65536];
        if (value.size() > sizeof raw) break;
        // Nor a raw carriage return: a scenario file drops one before its
        // newline, so a saved blade would not come back whole.
        if (value.find_first_of("\n\r") != std::string_view::npos ||
            unescape(value.data(), value.size(), raw, sizeof raw) < 0)
            return refuse(
                "takes one line of text, a newline written \\n, with the escapes \\0 "
                "\\\\ \\t \\\" \\xHH",
                value);
        break;
    }
    }
    return accept(value);
}

int opIndex(std::string_view op) {
    // Length and last letter first: the load indexes every fault line with
    // this, and most names differ there.
    if (op.empty()) return -1;
    for (size_t i = 0; i < kOps.size(); ++i)
        if (kOps[i].size() == op.size() && kOps[i].back() == op.back() && kOps[i] == op) return static_cast<int>(i);
    return -1;
}

int answerOpIndex(std::string_view op) {
    const int i = opIndex(op);
    if (i >= 0) return i;
    for (size_t r = kOps.size(); r < kAnswerOps; ++r)
        if (kAnswerSelectors[r].op == op) return static_cast<int>(r);
    return -1;
}

CheckedFault checkFault(std::string_view op, std::string_view result, bool hasCount, std::string_view count) {
    CheckedFault f{};
    if (opIndex(op) < 0) {
        Line(f.why, sizeof f.why).add("unknown operation");
        f.culprit = op;
        return f;
    }
    int64_t r, c = -1;
    if (!inRange(result, kI32Min, kI32Max, &r)) {
        Line(f.why, sizeof f.why)
            .add("fail ")
            .add(op.data(), op.size())
            .add(" takes a result from ")
            .addInt(kI32Min)
            .add(" to ")
            .addInt(kI32Max);
        f.culprit = result;
        return f;
    }
    if (hasCount && !inRange(count, 1, kI32Max, &c)) {
        Line(f.why, sizeof f.why)
            .add("fail ")
            .add(op.data(), op.size())
            .add(" takes a count from 1 to ")
            .addInt(kI32Max);
        f.culprit = count;
        return f;
    }
    f.ok = true;
    Line(f.key, sizeof f.key).add("fail.").add(op.data(), op.size());
    f.valueLen = Line(f.value, sizeof f.value).addInt(r).add(" ").addInt(c).n;
    return f;
}

bool faultValue(std::string_view value) {
    const size_t blank = value.find(' ');
    int64_t result, count;
    return blank != std::string_view::npos &&
           inRange(std::string_view(value.data(), blank), kI32Min, kI32Max, &result) &&
           inRange(std::string_view(value.data() + blank + 1, value.size() - blank - 1), -1, kI32Max, &count) &&
           count != 0;
}

} // namespace sim
