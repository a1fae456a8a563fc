// The MMI register and data names that getMMI and setMMI accept, and the
// rule that turns a typed name into a table entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

struct mmiReg_t {
    uint32_t code; // The register code given to the library.
    std::string_view name;
};

struct mmiData_t {
    uint8_t code; // The data byte setMMI writes.
    std::string_view name;
};

// Laid out by hand: an entry a line, as the system lists them.
// clang-format off
inline constexpr std::array<mmiReg_t, 19> mmiRegTable{{
    {0x00, "DEFAULT_IP"},
    {0x01, "CONFIG_IP"},
    {0x05, "INUSE_IP"},
    {0x06, "INUSE_ACQ_METHOD"},
    {0x09, "FIRMWARE_ID"},
    {0x0E, "CONTROL_ID"},
    {0x0F, "EXTCONTROL_ID"},
    {0x10, "STATUS_ID"},
    {0x11, "DIAG_STATUS_ID"},
    {0x12, "IOX_DEV1_ID"},
    {0x13, "IOX_DEV2_ID"},
    {0x14, "SLOT_ID"},
    {0x15, "CHASSIS_SVC_TAG"},
    {0x16, "SWITCH_SVC_TAG"},
    {0x17, "POST STATUS"},
    {0x18, "SWITCH STATUS"},
    {0x1B, "POST CONFIG"},
    {0x1C, "VARLOCH IOX DATA"},
    {0x1D, "VARLOCH LM75 DATA"},
}};
// clang-format on

// Laid out by hand: an entry a line, as the system lists them.
// clang-format off
inline constexpr std::array<mmiData_t, 49> mmiDataTable{{
    {0x00, "TEST_INIT"},
    {0x02, "BTLD_INIT"},
    {0x04, "BTLD_MEMTST"},
    {0x05, "BTLD_MEMFAIL"},
    {0x08, "BTLD_LOADOS"},
    {0x09, "BTLD_LOADFAIL"},
    {0x12, "OSLD_INIT"},
    {0x14, "OSLD_INIT3"},
    {0x16, "OSLD_CFG"},
    {0x18, "OSLD_LOADOS"},
    {0x19, "OSLD_LOADFAIL"},
    {0x20, "KVALD_INIT"},
    {0x24, "KVALD_DRIVERS"},
    {0x26, "KVALD_LIBS"},
    {0x28, "KVALD_DAEMONS"},
    {0x2C, "KVALD_CFG"},
    {0x30, "POST_INIT"},
    {0x31, "POST_TEST1"},
    {0x32, "POST_TEST2"},
    {0x33, "POST_TEST3"},
    {0x34, "POST_TEST4"},
    {0x35, "POST_TEST5"},
    {0x36, "POST_TEST6"},
    {0x37, "POST_TEST7"},
    {0x38, "POST_FAILINIT"},
    {0x39, "POST_FAIL1"},
    {0x3A, "POST_FAIL2"},
    {0x3B, "POST_FAIL3"},
    {0x3C, "POST_FAIL4"},
    {0x3D, "POST_FAIL5"},
    {0x3E, "POST_FAIL6"},
    {0x3F, "POST_FAIL7"},
    {0x50, "POST2_INIT"},
    {0x51, "POST2_TEST1"},
    {0x52, "POST2_TEST2"},
    {0x53, "POST2_TEST3"},
    {0x54, "POST2_TEST4"},
    {0x55, "POST2_TEST5"},
    {0x56, "POST2_TEST6"},
    {0x57, "POST2_TEST7"},
    {0x58, "POST2_FAILINIT"},
    {0x59, "POST2_FAIL1"},
    {0x5A, "POST2_FAIL2"},
    {0x5B, "POST2_FAIL3"},
    {0x5C, "POST2_FAIL4"},
    {0x5D, "POST2_FAIL5"},
    {0x5E, "POST2_FAIL6"},
    {0x5F, "POST2_FAIL7"},
    {0xFF, "INIT_COMPLETE"},
}};
// clang-format on

// Whether a table's name begins with the typed word (so the empty word
// begins every name, and one longer than the name none). Compared by hand,
// as the commands' matchers are (src/main/command.h).
constexpr bool nameBeginsWithArg(std::string_view name, const char *word) {
    for (std::size_t i = 0; word[i] != '\0'; ++i) {
        if (i == name.size() || name[i] != word[i]) return false;
    }
    return true;
}

// The first entry whose name begins with the typed word (strncmp over the
// word's length): the empty word selects entry 0, a word longer than a name
// never selects it. nullptr when no entry agrees.
template <typename Entry, std::size_t N>
constexpr const Entry *mmiFirstNameBeginningWith(const std::array<Entry, N> &table, const char *word) {
    for (const Entry &e : table) {
        if (nameBeginsWithArg(e.name, word)) return &e;
    }
    return nullptr;
}

// The register-name lines both usage texts end with.
inline void mmiPrintRegNames() {
    for (const mmiReg_t &e : mmiRegTable) {
        printf(" reg name: %.*s\n", static_cast<int>(e.name.size()), e.name.data());
    }
}

inline void mmiPrintDataNames() {
    for (const mmiData_t &e : mmiDataTable) {
        printf(" data name: %.*s\n", static_cast<int>(e.name.size()), e.name.data());
    }
}

// What the usage texts and scripts rely on.
static_assert(mmiFirstNameBeginningWith(mmiRegTable, "")->code == 0x00);
static_assert(mmiFirstNameBeginningWith(mmiRegTable, "DIAG_STATUS")->code == 0x11);
static_assert(mmiFirstNameBeginningWith(mmiRegTable, "DEFAULT_IPX") == nullptr);
static_assert(mmiFirstNameBeginningWith(mmiDataTable, "")->code == 0x00);
static_assert(mmiFirstNameBeginningWith(mmiDataTable, "POST_INIT")->code == 0x30);
static_assert(mmiFirstNameBeginningWith(mmiDataTable, "DIAG_INIT") == nullptr);
