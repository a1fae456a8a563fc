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
Checked checkNamed(const KeyInfo &info, std::string_view value, char *scratch, size_t cap);

// The name a saved scenario writes for VALUE of a key with INFO, or an empty
// view when the value has none (MMI data is saved as numbers).
std::string_view nameOfValue(const KeyInfo &info, int64_t value);

// The name of MMI register CODE in key form (blanks written _), written
// NUL-terminated into out; false when the register has none.
bool mmiKeyName(uint32_t code, char *out, size_t cap);

// WORD as a refusal quotes it, NUL-terminated: each control byte and DEL in
// the escaped form of the state's own messages (\x1b; a newline \n, a zero
// byte \0), every other byte as it is. Four results live at a time.
const char *shown(std::string_view word);

// What a refusal of an unknown word adds to help: " (did you mean A, B or
// C?)" with the nearest valid words, or the valid range of a key's index
// ("(slots are 0 to 15)"); "" when nothing is near. Case does not count in
// how near a word is. Valid until the next call.
const char *nearestKey(std::string_view word);
const char *nearestOp(std::string_view word);
// The same among the n words of a list (a command's verbs or options).
const char *nearestWord(std::string_view word, const std::string_view *words, size_t n);

} // namespace sim
