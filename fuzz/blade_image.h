// The simulated blade an input of argv_fuzz starts from, put in place from
// an image made once. The default blade's lines are made by the simulator
// at start; for each input a copy of them gets the input's faults and
// settings, set as bladesim sets them, and is written as a new state file
// under its header, which the simulator then loads as a command's first
// platform call does. A reset through the simulator makes the default lines
// twice and replaces the file under the lock twice, which costs an input
// several times what its command does (docs/startup.md, "Fuzzing").
#pragma once

#include <cstddef>

namespace fuzz {

// One line of the state: a fault's or a setting's key and value. An empty
// key is a line left out.
struct Entry {
    char key[64];
    char value[512];
    size_t valueLen;
};

inline constexpr size_t kMaxBladeLines = 10;

// The lines an input sets on the default blade.
struct Blade {
    Entry e[kMaxBladeLines];
    size_t n;
};

// Makes the image: the default blade's lines. The state directory must be
// usable (fuzz::resetBlade has made it).
void makeBladeImage();
// The default blade with BLADE's lines set, as the state file and as the
// state loaded in this process (whatever the last input left). When a line
// does not fit, none is set, as an edit of the state that does not fit
// stores nothing. The logs are the caller's to clear.
void putBlade(const Blade &blade);

} // namespace fuzz
