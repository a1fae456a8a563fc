// The key table is the one source for the keys: the default blade is made
// from it, and bladesim(1) lists exactly its keys.
#include "sim_keys.h"
#include "sim_state.h"
#include "text.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

TEST(SimKeys, TheDefaultBladeIsTheTableWithItsInitialValues) {
    static char buf[65536];
    sim::Doc doc{buf, 0, sizeof buf - 1};
    ASSERT_TRUE(sim::docDefault(doc));
    const std::string lines(doc.buf, doc.len);
    // The blade the simulator has always made: its header's check is the
    // one the state files of earlier versions carry.
    char header[sim::kHeaderCap];
    const size_t n = sim::stateHeader(doc.buf, doc.len, header);
    EXPECT_EQ(std::string(header, n), "korva-sim-state 1 bytes 1211 check 9fef516531ade806\n");
    // Every key the table has, each index once, and the state check takes it.
    for (const sim::KeyInfo &k : sim::kKeys) {
        const std::string name(k.name);
        std::string line = name;
        if (!k.initialValue().empty()) line.append(" ").append(k.initialValue());
        line.append("\n");
        switch (k.index) {
        case sim::Index::None:
            if (k.kind == sim::Kind::Output) EXPECT_EQ(lines.find(name), std::string::npos) << name;
            else EXPECT_NE(lines.find(line), std::string::npos) << name;
            break;
        case sim::Index::Slot:
            for (int s = 0; s < sim::kSlots; ++s) {
                std::string at = name;
                at.append(".").append(std::to_string(s)).append(line, name.size());
                EXPECT_NE(lines.find(at), std::string::npos) << at;
            }
            break;
        case sim::Index::MmiRegister:
            for (const uint32_t r : sim::kMmiRegisters) {
                std::string at = name;
                at.append(".").append(std::to_string(r)).append(line, name.size());
                EXPECT_NE(lines.find(at), std::string::npos) << at;
            }
            break;
        }
    }
    const std::string file = std::string(header, n) + lines;
    sim::Damage d{};
    EXPECT_TRUE(sim::checkState(file.data(), file.size(), &d)) << d.line << ": " << d.what;
}

// The blank-separated words of a line.
std::vector<std::string> wordsOf(const char *line) {
    std::vector<std::string> words;
    std::string word;
    for (const char *p = line;; ++p) {
        if (*p == ' ' || *p == '\n' || *p == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p != ' ') break;
        } else {
            word += *p;
        }
    }
    return words;
}

// The keys of bladesim(1)'s KEYS section: the word after each .TP, the
// indexed ones as PREFIX.N (a slot) or PREFIX.R (an MMI register).
std::set<std::string> manKeys() {
    std::set<std::string> keys;
    FILE *f = fopen(KORVA_BLADESIM_MAN, "r");
    EXPECT_NE(f, nullptr) << KORVA_BLADESIM_MAN;
    if (!f) return keys;
    char line[512];
    bool inKeys = false, afterTp = false;
    while (fgets(line, sizeof line, f)) {
        const std::vector<std::string> w = wordsOf(line);
        if (!w.empty() && w[0] == ".SH") inKeys = w.size() == 2 && w[1] == "KEYS";
        if (inKeys && afterTp && w.size() >= 2) {
            if (w[0] == ".B") keys.insert(w[1]);
            else if (w[0] == ".BI" && w.size() == 3) keys.insert(w[1] + w[2]); // pll. N
            else if (w[0] == ".BR") keys.insert({w[1], w.back()});             // a ", " b
        }
        afterTp = !w.empty() && w[0] == ".TP";
    }
    fclose(f);
    return keys;
}

TEST(SimKeys, TheManualListsTheTablesKeys) {
    std::set<std::string> table;
    for (const sim::KeyInfo &k : sim::kKeys) {
        const std::string name(k.name);
        table.insert(k.index == sim::Index::None ? name : k.index == sim::Index::Slot ? name + ".N" : name + ".R");
    }
    EXPECT_EQ(manKeys(), table);
}

// The one word reader of scenario, answer and trace lines: blanks and tabs
// alike between words, none inside double quotes, where a backslash keeps
// the byte after it.
TEST(SimText, OneWordReaderForEveryLine) {
    struct Case {
        const char *line;
        std::vector<std::string> words;
        bool open; // the last word's quote is left open
    };
    const Case cases[] = {
        {"answer hilGetPLLSync\t0 pll.3=1\t\t255 ", {"answer", "hilGetPLLSync", "0", "pll.3=1", "255"}, false},
        {" \t ", {}, false},
        {"7 system \"a b\\\" \tc\" -> 0", {"7", "system", "\"a b\\\" \tc\"", "->", "0"}, false},
        {"nvram.3=\"x y\"z w", {"nvram.3=\"x y\"z", "w"}, false},
        {"x \"open \\\"", {"x", "\"open \\\""}, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> got;
        size_t pos = 0;
        std::string_view word;
        bool open = false;
        while (sim::nextWord(c.line, &pos, &word, &open)) got.emplace_back(word);
        EXPECT_EQ(got, c.words) << c.line;
        EXPECT_EQ(open, c.open) << c.line;
    }
    // An argument list's commas end its arguments in the same way.
    bool open = false;
    const std::string_view args = "1,\"a,b\",3";
    EXPECT_EQ(sim::wordEnd(
                  args, 2, [](char ch) { return ch == ','; }, &open),
              7u);
    EXPECT_FALSE(open);
}

} // namespace
