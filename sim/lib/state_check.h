// The whole check of a state file: its header and every line, as the
// simulator writes them. Loading checks only the header, the length and the
// check of the lines (state_store.h); this names what is wrong when they fail.
#pragma once

#include "sim_error.h"

#include <cstddef>

namespace sim {

// False, with *damage, when the file is damaged.
bool checkState(const char *text, size_t len, Damage *damage);

} // namespace sim
