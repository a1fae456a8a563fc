// The names bladesim takes besides numbers, where the commands have names:
// the words of referenceclock, getpllstatus, voltagemargin and burninlogmode
// for a value, and the MMI register and data names of getMMI and setMMI.
#pragma once

#include "sim_keys.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sim {

// KEY as the state holds it, written NUL-terminated into out: an MMI
// register by its name (mmi.DIAG_STATUS_ID, a blank of the name written _)
// becomes mmi.CODE; any other key is copied as it is. What is known of the
// key, or nullptr when there is no such key.
const KeyInfo *stateKeyOf(std::string_view key, char *out, size_t cap);

// checkValue, with the names KEY's command has for a value taken as their
// numbers; a refusal of such a key names them (its why, like checkValue's,
// follows the key: "pll.3 takes NOLOCAL_OR_BACKPLANE, ... or a number from 0
// to 255: LOST").
Checked checkNamed(const KeyInfo &info, std::string_view value,
                   char *scratch, size_t cap);

// The name a saved scenario writes for VALUE of a key with INFO, or an empty
// view when the value has none (MMI data is saved as numbers).
std::string_view nameOfValue(const KeyInfo &info, int64_t value);

// The name of MMI register CODE in key form (blanks written _), written
// NUL-terminated into out; false when the register has none.
bool mmiKeyName(uint32_t code, char *out, size_t cap);

} // namespace sim
