/*
 * Turns the names a user types into the numbers the state holds, and back, and words the help
 * given when a name matches nothing. A key goes through stateKeyOf, which yields its stored
 * spelling and its KeyInfo; checkNamed then uses that KeyInfo to check the value. nameOfValue and
 * mmiKeyName go the other way, from number to name. The nearest functions share g_hint, so a hint
 * has to be used before the next is asked for, while shown rotates through four buffers of its
 * own.
 */
#include "sim_names.h"

#include "mmi_tables.h"
#include "sim_state.h"
#include "value_words.h"

#include <cstdlib>
#include <cstring>

namespace sim {
namespace {

// A register name with each blank written _, as in a key.
constexpr bool keyFormsEqual(std::string_view a, std::string_view b) {
    // Blanks are folded one for one, so key forms of different length cannot match, and the loop
    // may index b by a's length.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] == ' ' ? '_' : a[i]) != (b[i] == ' ' ? '_' : b[i])) return false;
    return true;
}

constexpr const mmiReg_t *mmiRegByKeyName(std::string_view word) {
    // keyFormsEqual folds blanks on both sides, so without this test "POST STATUS" would be
    // accepted as well as "POST_STATUS".
    if (word.find(' ') != std::string_view::npos) return nullptr; // No key holds a blank.
    for (const mmiReg_t &r : mmiRegTable)
        if (keyFormsEqual(r.name, word)) return &r;
    return nullptr;
}

// The registers the state holds are the ones getMMI names, in the same
// order, and no two names are alike in key form.
constexpr bool registerNamesAgree() {
    // The loop indexes kMmiRegisters by a position in mmiRegTable, so the sizes have to agree
    // first.
    if (mmiRegTable.size() != kMmiRegisters.size()) return false;
    for (size_t i = 0; i < mmiRegTable.size(); ++i) {
        if (mmiRegTable[i].code != kMmiRegisters[i]) return false;
        // Two names differing only in blank against underscore would be one key, and
        // mmiRegByKeyName would then find just the first of them.
        for (size_t j = 0; j < i; ++j)
            if (keyFormsEqual(mmiRegTable[i].name, mmiRegTable[j].name)) return false;
    }
    return true;
}
// Stops the build when a register is added, dropped or moved in one table and not in the other.
static_assert(registerNamesAgree());
// A register's whole name is needed: the start of one, as DIAG_STATUS is of DIAG_STATUS_ID, gives
// nullptr here and is left to nearestKey to suggest.
static_assert(mmiRegByKeyName("POST_STATUS") == &mmiRegTable[14] && mmiRegByKeyName("POST STATUS") == nullptr &&
              mmiRegByKeyName("DIAG_STATUS") == nullptr);

// Writes *code on a match and leaves it untouched otherwise, so a caller may read it after true
// alone.
template <size_t N>
bool codeOfWord(const std::array<ValueWord, N> &table, std::string_view value, int64_t *code) {
    for (const ValueWord &w : table) {
        if (w.word == value) {
            *code = w.code;
            return true;
        }
    }
    return false;
}

// VALUE's number when it is exactly one of the names (case-sensitive).
bool codeOfName(Names names, std::string_view value, int64_t *code) {
    switch (names) {
    case Names::None: break;
    case Names::Clock: return codeOfWord(clockWords, value, code);
    case Names::Margin: return codeOfWord(marginWords, value, code);
    case Names::Mode: return codeOfWord(modeWords, value, code);
    // These names carry no code of their own: a name's position in pllStateNames is its number, so
    // reordering that table changes what is stored.
    case Names::Pll:
        for (size_t i = 0; i < pllStateNames.size(); ++i) {
            if (pllStateNames[i] == value) {
                *code = static_cast<int64_t>(i);
                return true;
            }
        }
        break;
    case Names::MmiData:
        for (const mmiData_t &d : mmiDataTable) {
            if (d.name == value) {
                *code = d.code;
                return true;
            }
        }
        break;
    }
    return false;
}

// NAME, NAME, ... with a blank after the last.
template <size_t N>
void listWords(Line &line, const std::array<ValueWord, N> &table) {
    for (const ValueWord &w : table) line.add(w.word.data(), w.word.size()).add(&w == &table.back() ? " " : ", ");
}

} // namespace

// A register name is tried first. Whatever is not one, a numeric mmi.CODE included, is copied as
// it stands and left to infoOf to judge. A key or result that does not fit in cap gives nullptr,
// the same answer as an unknown key.
const KeyInfo *stateKeyOf(std::string_view key, char *out, size_t cap) {
    constexpr size_t kMmi = 4; // "mmi."
    if (key.size() > kMmi && memcmp(key.data(), "mmi.", kMmi) == 0) {
        if (const mmiReg_t *r = mmiRegByKeyName(std::string_view(key.data() + kMmi, key.size() - kMmi))) {
            const Line line = Line(out, cap).add("mmi.").addUint(r->code);
            return line.ok ? infoOf(std::string_view(out, line.n)) : nullptr;
        }
    }
    // A key of exactly cap bytes is refused too, as the NUL needs the last one.
    if (key.size() >= cap) return nullptr;
    memcpy(out, key.data(), key.size());
    out[key.size()] = '\0';
    return infoOf(key);
}

// A name is rewritten as its decimal number and passed through checkValue like a typed number, so
// both meet the same checks. When checkValue refuses a value of a key that has names, its reason
// is replaced by one listing them.
Checked checkNamed(const KeyInfo &info, std::string_view value, char *scratch, size_t cap) {
    const Names names = info.names;
    int64_t code;
    if (names != Names::None && codeOfName(names, value, &code)) {
        // Static, so the digits stay readable after the return, until the next named value; 24
        // bytes hold the longest int64_t, 20 characters with its sign.
        static char number[24];
        const Line line = Line(number, sizeof number).addInt(code);
        return checkValue(info, std::string_view(number, line.n), scratch, cap);
    }
    const Checked c = checkValue(info, value, scratch, cap);
    if (c.ok || names == Names::None) return c;
    // takes NAME, NAME or a number from MIN to MAX (to follow the key, as
    // checkValue's texts do)
    Checked refused{false, {}, {}, value};
    Line line(refused.why, sizeof refused.why);
    line.add("takes ");
    switch (names) {
    case Names::None: break;
    case Names::Clock: listWords(line, clockWords); break;
    case Names::Margin: listWords(line, marginWords); break;
    case Names::Mode: listWords(line, modeWords); break;
    case Names::Pll:
        for (const std::string_view &name : pllStateNames)
            line.add(name.data(), name.size()).add(&name == &pllStateNames.back() ? " " : ", ");
        break;
    case Names::MmiData: {
        const std::string_view first = mmiDataTable.front().name, last = mmiDataTable.back().name;
        line.add("an MMI data name (")
            .add(first.data(), first.size())
            .add(" ... ")
            .add(last.data(), last.size())
            .add(", as setMMI lists them) ");
        break;
    }
    }
    line.add("or a number from ").addInt(info.min).add(" to ").addInt(info.max);
    return refused;
}

std::string_view nameOfValue(const KeyInfo &info, int64_t value) {
    const auto wordOf = [value](const auto &table) -> std::string_view {
        for (const ValueWord &w : table)
            if (w.code == value) return w.word;
        return {};
    };
    switch (info.names) {
    case Names::Clock: return wordOf(clockWords);
    case Names::Margin: return wordOf(marginWords);
    case Names::Mode: return wordOf(modeWords);
    case Names::Pll:
        // Both ends are tested before the cast, which would turn a negative value into a huge
        // index.
        return value >= 0 && value < static_cast<int64_t>(pllStateNames.size())
                   ? pllStateNames[static_cast<size_t>(value)]
                   : std::string_view{};
    case Names::None:
    case Names::MmiData: break; // Data names mean something only in the status registers.
    }
    return {};
}

bool mmiKeyName(uint32_t code, char *out, size_t cap) {
    for (const mmiReg_t &r : mmiRegTable) {
        if (r.code != code) continue;
        // Tested before the first byte is written, so out is unchanged on failure; the equal case
        // lacks room for the NUL.
        if (r.name.size() >= cap) return false;
        for (size_t i = 0; i < r.name.size(); ++i) out[i] = r.name[i] == ' ' ? '_' : r.name[i];
        out[r.name.size()] = '\0';
        return true;
    }
    return false;
}

namespace {

// The results of shown, each grown to the longest word it has held.
struct ShownSlot {
    char *text = nullptr;
    size_t cap = 0;
};
// The buffers are kept for reuse and grow as needed, so a result's pointer holds until its slot
// comes round again.
ShownSlot g_shown[4];
// Counts calls, and its remainder by four picks the slot: the fifth result overwrites the first.
size_t g_shownNext = 0;

char g_hint[512];

// Folds ASCII letters whatever the locale; other bytes compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, replace, swap two neighbours) from a to b, case
// not counting; words longer than kLongest are near nothing.
constexpr size_t kLongest = 48;
// d[i][j] is the fewest edits from the first i letters of a to the first j of b, built up from
// shorter prefixes. From "lcok" to "lock" the swap gives d[3][3] = d[1][1] + 1 = 1, and the equal
// last letter keeps the result at 1.
size_t distance(std::string_view a, std::string_view b) {
    // The table has room for kLongest letters each way. The value returned is far above what
    // Nearest accepts, so even two equal words of this length yield no hint.
    if (a.size() > kLongest || b.size() > kLongest) return kLongest;
    size_t d[kLongest + 1][kLongest + 1] = {};
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            size_t best = d[i - 1][j - 1] + (same ? 0 : 1);
            if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
            // The last two letters of both prefixes match crosswise, so one swap replaces two
            // edits. The tests on i and j come first because they keep the indexes minus two in
            // range.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]) &&
                d[i - 2][j - 2] + 1 < best)
                best = d[i - 2][j - 2] + 1;
            d[i][j] = best;
        }
    }
    return d[a.size()][b.size()];
}

// How many edits still make a slip rather than another word.
size_t nearEnough(std::string_view word) { return word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3; }

// The words nearest to the one given, at most three of them: more that are
// as near say nothing useful.
struct Nearest {
    static constexpr size_t kMost = 3;
    std::string_view word;
    size_t best;
    // Candidates tied at best, which may exceed kMost although names holds just the first three.
    size_t count = 0;
    char names[kMost][80] = {};
    explicit Nearest(std::string_view w) : word(w), best(nearEnough(w) + 1) {}

    void consider(std::string_view candidate) {
        const size_t d = distance(word, candidate);
        if (d > best) return;
        // A strictly nearer word discards those collected so far; one equally near joins them.
        if (d < best) {
            best = d;
            count = 0;
        }
        if (count < kMost && candidate.size() < sizeof names[0]) {
            memcpy(names[count], candidate.data(), candidate.size());
            names[count][candidate.size()] = '\0';
        }
        // Counted even when there was no room to store it: a fourth tie makes count 4, which tells
        // hint to stay silent.
        ++count;
    }

    // " (did you mean A, B or C?)", or "".
    const char *hint() const {
        if (count == 0 || count > kMost) return "";
        Line line(g_hint, sizeof g_hint);
        line.add(" (did you mean ");
        for (size_t i = 0; i < count; ++i) line.add(i == 0 ? "" : i + 1 == count ? " or " : ", ").add(names[i]);
        line.add("?)");
        return line.ok ? g_hint : "";
    }
};

// A decimal number written with blanks, a sign or leading zeros around it.
bool looseNumber(std::string_view text, int64_t *out) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    const bool negative = b < e && text[b] == '-';
    if (b < e && (text[b] == '+' || text[b] == '-')) ++b;
    // Refuses blanks or a sign alone, and more than nine digits, leading zeros included, which
    // keeps v below a thousand million and clear of overflow. " +007" passes as 7.
    if (b == e || e - b > 9) return false;
    int64_t v = 0;
    for (size_t i = b; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *out = negative ? -v : v;
    return true;
}

// PREFIX.N for an indexed key whose N is a number written otherwise, or
// one that is not an index: the key meant, or the range. Null when the
// word is not of that form.
const char *indexHint(const KeyInfo &info, std::string_view index) {
    int64_t v;
    // Null lets nearestKey go on to its other guesses; any other result, even "", ends its search.
    if (!looseNumber(index, &v)) return nullptr;
    Line line(g_hint, sizeof g_hint);
    const std::string_view prefix = info.name;
    const auto key = [&](int64_t n) -> Line & { return line.add(prefix.data(), prefix.size()).add(".").addInt(n); };
    if (prefix != "mmi") {
        // With slots 0 to 15, "pll.16" gets the range, while "pll.03" reads as 3 and gets "pll.3"
        // below.
        if (v < 0 || v >= kSlots) return line.add(" (slots are 0 to ").addInt(kSlots - 1).add(")").ok ? g_hint : "";
        line.add(" (did you mean ");
        key(v).add("?)");
        return line.ok ? g_hint : "";
    }
    // The register codes next to it, below and above.
    int64_t below = -1, above = -1;
    // below ends as the last code not above v and above as the first not below it; they are v's
    // nearest neighbours provided kMmiRegisters is in ascending order.
    for (const uint32_t r : kMmiRegisters) {
        if (r <= v) below = r;
        if (r >= v && above < 0) above = r;
    }
    line.add(" (did you mean ");
    // An exact code written loosely is suggested alone, as is the one neighbour of a number past
    // either end. Were 4 and 8 adjacent codes, 6 would give "mmi.4 or mmi.8".
    if (below == v || above < 0 || below < 0) key(below == v || above < 0 ? below : above);
    else key(below).add(" or "), key(above);
    line.add("?)");
    return line.ok ? g_hint : "";
}

} // namespace

const char *shown(std::string_view word) {
    ShownSlot &slot = g_shown[g_shownNext++ % (sizeof g_shown / sizeof g_shown[0])];
    // The worst case is four characters a byte, as \x1b for an escape byte, and the NUL.
    const size_t need = word.size() * 4 + 1;
    if (need > slot.cap) {
        char *grown = static_cast<char *>(realloc(slot.text, need));
        // A failed realloc leaves the old buffer valid, and the slot still records it with its old
        // size.
        if (!grown) return "(a word too long to show)";
        slot.text = grown;
        slot.cap = need;
    }
    size_t o = 0;
    for (const char c : word) {
        // Where char is signed, bytes from 0x80 up would be negative, fall below 0x20 and be
        // escaped; the cast lets UTF-8 text through whole.
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7f) o += escape(&b, 1, false, slot.text + o, 5);
        else slot.text[o++] = c;
    }
    slot.text[o] = '\0';
    return slot.text;
}

// Works in two passes. The first looks for a known indexed key with its index missing, oddly
// written, out of range or cut short, and answers with that key's own form or range. If none fits,
// the second measures the word against every full key, registers under both code and name.
const char *nearestKey(std::string_view word) {
    for (const KeyInfo &info : kKeys) {
        const size_t n = info.name.size();
        // An indexed key without its index.
        if (info.indexed() && distance(word, info.name) == 0) {
            Line line(g_hint, sizeof g_hint);
            line.add(" (did you mean ").add(info.name.data(), n);
            if (info.index == Index::MmiRegister) line.add(".R, R a register's code or its name as getMMI takes it?)");
            else line.add(".N, N a slot from 0 to ").addInt(kSlots - 1).add("?)");
            return line.ok ? g_hint : "";
        }
        // Goes on only with the key's exact name, a dot and at least one byte after it; the length
        // test also keeps word[n] in range.
        if (!info.indexed() || word.size() <= n + 1 || std::string_view(word.data(), n) != info.name || word[n] != '.')
            continue;
        const std::string_view index(word.data() + n + 1, word.size() - n - 1);
        if (const char *hint = indexHint(info, index)) return hint;
        // A register named by the start of its name, as getMMI takes it.
        if (info.index == Index::MmiRegister) {
            char name[80];
            for (const mmiReg_t &r : mmiRegTable) {
                // The name has to be longer than what was typed, so memcmp stays inside both. When
                // several registers share that start, the first in the table is suggested.
                if (r.name.size() > index.size() && mmiKeyName(r.code, name, sizeof name) &&
                    memcmp(name, index.data(), index.size()) == 0) {
                    Line(g_hint, sizeof g_hint).add(" (did you mean mmi.").add(name).add("?)");
                    return g_hint;
                }
            }
        }
    }
    Nearest near(word);
    char candidate[80];
    for (const KeyInfo &info : kKeys) {
        const std::string_view prefix = info.name;
        if (!info.indexed()) {
            near.consider(prefix);
        } else if (info.index == Index::MmiRegister) {
            for (const uint32_t r : kMmiRegisters) {
                Line key(candidate, sizeof candidate);
                near.consider(std::string_view(candidate, key.add("mmi.").addUint(r).n));
                // The name is written over the code's digits, behind the "mmi." already in
                // candidate, so the code has to be considered first. consider copies what it
                // keeps, which lets the buffer be reused.
                if (mmiKeyName(r, candidate + 4, sizeof candidate - 4)) near.consider(candidate);
            }
        } else {
            for (int32_t s = 0; s < kSlots; ++s) {
                near.consider(indexedKey(candidate, sizeof candidate, prefix, s));
            }
        }
    }
    return near.hint();
}

const char *nearestOp(std::string_view word) { return nearestWord(word, kOps.data(), kOps.size()); }

const char *nearestWord(std::string_view word, const std::string_view *words, size_t n) {
    Nearest near(word);
    for (size_t i = 0; i < n; ++i) near.consider(words[i]);
    return near.hint();
}

} // namespace sim
