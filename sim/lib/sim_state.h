// The simulated blade's state, by job (one header a job, all included here):
//
//   state_dir.h    the state directory and the rules for the files in it
//   state_store.h  the state file: header, read, lock, write, transactions
//   state_check.h  the whole check of a state file, naming what is damaged
//   state_doc.h    the KEY VALUE lines and their edits
//   faults.h       faults set with bladesim fail
//   answers.h      queues of answers (bladesim load --trace, answer lines)
//   call_log.h     the call log (and the error log's writer)
//   sim_error.h    what went wrong, as a value, and its one line
//   text.h         text helpers
//   sys_calls.h    the few system calls made besides open, read, write, close
//   sim_keys.h     the keys, their checks and the operations
//
// The state layer returns what went wrong and never prints: the simulated
// platform's operations (hil_sim.cpp, platform_sim.cpp) and the stand-ins
// say it once per process as "korvasim: ...", bladesim as "bladesim: ...".
#pragma once

#include "answers.h"
#include "call_log.h"
#include "faults.h"
#include "sim_error.h"
#include "sim_keys.h"
#include "state_check.h"
#include "state_dir.h"
#include "state_doc.h"
#include "state_store.h"
#include "text.h"

#include <cstdint>

namespace sim {

// Results the simulated platform refuses with; never 1 or 3, which the
// commands' callers read as other failures.
inline constexpr int32_t kErrNoState = 5;   // The state directory is unusable.
inline constexpr int32_t kErrNoSlot = 6;    // The chassis has no such slot.
inline constexpr int32_t kErrBadHandle = 9; // The handle was never handed out, or is closed.
inline constexpr int32_t kErrRange = 22;    // The device does not take the argument.

} // namespace sim
