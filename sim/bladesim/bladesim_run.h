// bladesim run: a command run against a fresh blade of its own.
#pragma once

namespace sim {

// bladesim run [--scenario FILE] [--keep DIR] -- COMMAND [ARG...], with
// bladesim's own argc/argv; returns the exit status. Must run before
// anything in the process has looked at the state directory.
int cmdRun(int argc, char **argv);

} // namespace sim
