// Prints the list of platform operations (platform_ops.def) one
// "KIND NAME" a line, for the test that holds bladesim(1) to it:
//   fault NAME   an operation a fault can be set on (a platform function or
//                a step of the device or the test method)
//   line NAME    a line of the trace that a load replays
//   select NAME  an operation whose answers are for the calls of some
//                arguments (its SELECT is not empty)
//   run NAME     a run that a stand-in answers
//   settles NAME KEY INDEX ARGUMENT...
//                a read whose value comes back in the state key KEY (KEY.N,
//                N the argument INDEX, when INDEX is not -), with the names
//                of the arguments its trace line shows, in their order
#include "platform_rows.h"

#include <cstdio>

namespace {

void word(const char *kind, const char *name) { printf("%s %s\n", kind, name); }

// The answers of an operation are for some calls when it has arguments that
// select them.
void selected(const char *name, const char *select) {
    if (select[0] != '\0') word("select", name);
}

// The names of the arguments a trace line shows, each after a blank.
#define KORVA_SHOWN_HANDLE(n)
#define KORVA_SHOWN_HANDLE_AT(n)
#define KORVA_SHOWN_OUT(t, n)
#define KORVA_SHOWN_IN_OUT(t, n) " " #n
#define KORVA_SHOWN_NUMBER(t, n) " " #n
#define KORVA_SHOWN_NUMBER_AT(t, n) " " #n
#define KORVA_SHOWN_SELECTOR(t, n) " " #n
#define KORVA_SHOWN_TEXT(n, shown) " " #n
#define KORVA_SHOWN_SELECTOR_TEXT(n, shown) " " #n
#define KORVA_SHOWN_WORD(n) " " #n
#define KORVA_SHOWN_RECORD(n, size)
#define KORVA_SHOWN_STREAM(n)
#define KORVA_SHOWN_TRIGGER(n)
// A read's line; nothing for the other effects.
#define KORVA_SETTLES_SETTLES(key, out) #key " -"
#define KORVA_SETTLES_SETTLES_AT(key, out, at) #key " " #at
#define KORVA_SETTLES_STORES(...) nullptr
#define KORVA_SETTLES_STORES_AT(...) nullptr
#define KORVA_SETTLES_NO_KEY nullptr
#define KORVA_SETTLES_REPLAY(fn) nullptr
#define KORVA_SETTLES_BY_HAND(fn) nullptr

void settles(const char *name, const char *keyAndIndex, const char *arguments) {
    if (keyAndIndex != nullptr) printf("settles %s %s%s\n", name, keyAndIndex, arguments);
}

} // namespace

int main() {
#define PLATFORM_FUNCTION(name, type, nullResult, parameters, effect)                                                  \
    word("fault", #name);                                                                                              \
    word("line", #name);                                                                                               \
    selected(#name, KORVA_SELECT_KINDS(parameters));                                                                   \
    settles(#name, KORVA_CAT(KORVA_SETTLES_, effect), "" KORVA_EACH(KORVA_SHOWN_, KORVA_NONE, parameters));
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
