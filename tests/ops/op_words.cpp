// Prints the list of platform operations (platform_ops.def) one
// "KIND NAME" a line, for the test that holds bladesim(1) to it:
//   fault NAME   an operation a fault can be set on (a platform function or
//                a step of the device or the test method)
//   line NAME    a line of the trace that a load replays
//   select NAME  an operation whose answers are for the calls of some
//                arguments (its SELECT is not empty)
//   run NAME     a run that a stand-in answers
#include "platform_rows.h"

#include <cstdio>

namespace {

void word(const char *kind, const char *name) { printf("%s %s\n", kind, name); }

// The answers of an operation are for some calls when it has arguments that
// select them.
void selected(const char *name, const char *select) {
    if (select[0] != '\0') word("select", name);
}

} // namespace

int main() {
#define PLATFORM_FUNCTION(name, type, nullResult, parameters, effect)                                                  \
    word("fault", #name);                                                                                              \
    word("line", #name);                                                                                               \
    selected(#name, KORVA_SELECT_KINDS(parameters));
#define DEVICE_STEP(name, replay)                                                                                      \
    word("fault", name);                                                                                               \
    word("line", name);
#define TRACE_STEP(name, replay) word("line", name);
#define STANDIN_RUN(name, select, arguments)                                                                           \
    word("run", name);                                                                                                 \
    selected(name, select);
#include "platform_ops.def"
    return 0;
}
