// Stand-in helper: takes the next answer queued for an operation (answers.h)
// and prints its result, for a stand-in that cannot take it itself (the
// shell stand-in of spinfab). Prints nothing when no answer is queued.
// Exit status 0, or 5 when the state is unusable (its line printed).
#include "answers.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: take-answer OPERATION\n", stderr);
        return 2;
    }
    if (!sim::load()) return 5;
    int32_t result = 0;
    if (sim::answered(argv[1], &result)) printf("%d\n", static_cast<int>(result));
    return 0;
}
