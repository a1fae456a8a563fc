// The MMI names typed for a register or a data byte select the first entry
// whose name begins with the typed word.
#include "mmi_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

constexpr int kNone = -1;

struct LookupCase {
    const char *word;
    int code; // kNone when no entry is selected.
};

template <typename Table>
void expectLookups(const Table &table, std::initializer_list<LookupCase> cases) {
    for (const LookupCase &c : cases) {
        const auto *entry = mmiFirstNameBeginningWith(table, c.word);
        if (c.code == kNone) {
            EXPECT_EQ(entry, nullptr) << '"' << c.word << '"';
        } else {
            ASSERT_NE(entry, nullptr) << '"' << c.word << '"';
            EXPECT_EQ(static_cast<int>(entry->code), c.code) << '"' << c.word << '"';
        }
    }
}

// A name is a view, not a C string: nothing past its end is compared.
TEST(NameBeginsWithArg, ATypedWordLongerThanTheViewIsRefused) {
    EXPECT_FALSE(nameBeginsWithArg(std::string_view("POSTX", 4), "POSTX"));
    EXPECT_TRUE(nameBeginsWithArg(std::string_view("POSTX", 4), "POST"));
}

TEST(MmiFirstNameBeginningWith, RegisterNames) {
    // Laid out by hand: the lookups of a name side by side.
    // clang-format off
    expectLookups(mmiRegTable, {
        {"", 0x00},               // the empty word selects entry 0
        {"DEFAULT_IP", 0x00},     {"D", 0x00},
        {"DIAG_STATUS", 0x11},    {"DIAG_STATUS_ID", 0x11},
        {"S", 0x10},              // STATUS_ID comes before SLOT_ID and the SWITCH names
        {"SL", 0x14},
        {"SWITCH", 0x16},         // SWITCH_SVC_TAG, not SWITCH STATUS
        {"SWITCH ", 0x18},
        {"POST", 0x17},           {"POST ", 0x17},   {"POST C", 0x1B},
        {"VARLOCH", 0x1C},        {"VARLOCH L", 0x1D}, {"VARLOCH LM75 DATA", 0x1D},
        {"INUSE", 0x05},          {"INUSE_A", 0x06},
        {"DEFAULT_IPX", kNone},   // longer than the name
        {"VARLOCH LM75 DATA ", kNone},
        {"diag_status_id", kNone}, // case-sensitive
        {"-data", kNone},         {"X", kNone},
    });
    // clang-format on
}

TEST(MmiFirstNameBeginningWith, DataNames) {
    // Laid out by hand: the lookups of a name side by side.
    // clang-format off
    expectLookups(mmiDataTable, {
        {"", 0x00},               {"TEST_INIT", 0x00},
        {"OSLD_INIT", 0x12},      {"OSLD_INIT3", 0x14},
        {"POST", 0x30},           {"POST_FAIL", 0x38}, {"POST_FAIL7", 0x3F},
        {"POST2", 0x50},          {"POST2_F", 0x58},
        {"K", 0x20},              {"INIT", 0xFF},      {"INIT_COMPLETE", 0xFF},
        {"DIAG_INIT", kNone},     {"INIT_COMPLETEX", kNone},
        {"post_init", kNone},     {"OSLD_INIT4", kNone},
    });
    // clang-format on
}

// Every whole name selects its own entry: no name begins with an earlier
// one's full text, and no two entries share a name. The codes are the ones
// the library and scripts know.
TEST(MmiFirstNameBeginningWith, EveryWholeNameSelectsItsOwnEntry) {
    constexpr uint32_t regCodes[] = {0x00, 0x01, 0x05, 0x06, 0x09, 0x0E, 0x0F, 0x10, 0x11, 0x12,
                                     0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x1B, 0x1C, 0x1D};
    constexpr uint8_t dataCodes[] = {0x00, 0x02, 0x04, 0x05, 0x08, 0x09, 0x12, 0x14, 0x16, 0x18, 0x19, 0x20, 0x24,
                                     0x26, 0x28, 0x2C, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
                                     0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56,
                                     0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0xFF};
    static_assert(std::size(regCodes) == mmiRegTable.size());
    static_assert(std::size(dataCodes) == mmiDataTable.size());
    for (std::size_t i = 0; i < mmiRegTable.size(); ++i) {
        EXPECT_EQ(mmiFirstNameBeginningWith(mmiRegTable, std::string(mmiRegTable[i].name).c_str()), &mmiRegTable[i])
            << i;
        EXPECT_EQ(mmiRegTable[i].code, regCodes[i]) << mmiRegTable[i].name;
    }
    for (std::size_t i = 0; i < mmiDataTable.size(); ++i) {
        EXPECT_EQ(mmiFirstNameBeginningWith(mmiDataTable, std::string(mmiDataTable[i].name).c_str()), &mmiDataTable[i])
            << i;
        EXPECT_EQ(mmiDataTable[i].code, dataCodes[i]) << mmiDataTable[i].name;
    }
}

} // namespace
