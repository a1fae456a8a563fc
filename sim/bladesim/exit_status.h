// bladesim's exit statuses, one name each.
#pragma once

namespace sim {

// bladesim could not do what it was asked: a bad verb, key or value, a
// refused scenario, or a state directory or state it cannot use (said on
// standard error). 0 is done.
inline constexpr int kFailed = 2;

} // namespace sim
