#include "sim_names.h"

#include "mmi_tables.h"
#include "sim_state.h"
#include "value_words.h"

#include <cstring>

namespace sim {
namespace {

// Which of the commands' name tables a key's values come from: the key
// table's entry says.
Names namesOf(const KeyInfo &info) { return info.names; }

// A register name with each blank written _, as in a key.
constexpr bool keyFormsEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] == ' ' ? '_' : a[i]) != (b[i] == ' ' ? '_' : b[i])) return false;
    return true;
}

constexpr const mmiReg_t *mmiRegByKeyName(std::string_view word) {
    if (word.find(' ') != std::string_view::npos) return nullptr; // a key has no blank
    for (const mmiReg_t &r : mmiRegTable)
        if (keyFormsEqual(r.name, word)) return &r;
    return nullptr;
}

// The registers the state holds are the ones getMMI names, in the same
// order, and no two names are alike in key form.
constexpr bool registerNamesAgree() {
    if (mmiRegTable.size() != kMmiRegisters.size()) return false;
    for (size_t i = 0; i < mmiRegTable.size(); ++i) {
        if (mmiRegTable[i].code != kMmiRegisters[i]) return false;
        for (size_t j = 0; j < i; ++j)
            if (keyFormsEqual(mmiRegTable[i].name, mmiRegTable[j].name)) return false;
    }
    return true;
}
static_assert(registerNamesAgree());
static_assert(mmiRegByKeyName("POST_STATUS") == &mmiRegTable[14] &&
              mmiRegByKeyName("POST STATUS") == nullptr && mmiRegByKeyName("DIAG_STATUS") == nullptr);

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

const KeyInfo *stateKeyOf(std::string_view key, char *out, size_t cap) {
    constexpr size_t kMmi = 4; // "mmi."
    if (key.size() > kMmi && memcmp(key.data(), "mmi.", kMmi) == 0) {
        if (const mmiReg_t *r = mmiRegByKeyName(std::string_view(key.data() + kMmi, key.size() - kMmi))) {
            const Line line = Line(out, cap).add("mmi.").addUint(r->code);
            return line.ok ? infoOf(std::string_view(out, line.n)) : nullptr;
        }
    }
    if (key.size() >= cap) return nullptr;
    memcpy(out, key.data(), key.size());
    out[key.size()] = '\0';
    return infoOf(key);
}

Checked checkNamed(const KeyInfo &info, std::string_view value,
                   char *scratch, size_t cap) {
    const Names names = namesOf(info);
    int64_t code;
    if (names != Names::None && codeOfName(names, value, &code)) {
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
    switch (namesOf(info)) {
    case Names::Clock: return wordOf(clockWords);
    case Names::Margin: return wordOf(marginWords);
    case Names::Mode: return wordOf(modeWords);
    case Names::Pll:
        return value >= 0 && value < static_cast<int64_t>(pllStateNames.size())
                   ? pllStateNames[static_cast<size_t>(value)]
                   : std::string_view{};
    case Names::None:
    case Names::MmiData: break; // data names mean something only in the status registers
    }
    return {};
}

bool mmiKeyName(uint32_t code, char *out, size_t cap) {
    for (const mmiReg_t &r : mmiRegTable) {
        if (r.code != code) continue;
        if (r.name.size() >= cap) return false;
        for (size_t i = 0; i < r.name.size(); ++i) out[i] = r.name[i] == ' ' ? '_' : r.name[i];
        out[r.name.size()] = '\0';
        return true;
    }
    return false;
}

} // namespace sim
