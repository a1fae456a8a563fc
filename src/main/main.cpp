/*
 * Prepares the environment and standard descriptors, runs the command chosen by the invocation
 * name, and turns its outcome into the exit status.
 */
#include "command.h"
#include "platform_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv, char **envp) {
    useEnvironment(envp);
    const char *name = invokedBaseName(argc, argv);
    if (name[0] == '\0') name = "hwx_cmd";
    // Before anything opens a file: none may become standard output.
    if (!takeClosedStandardDescriptors()) {
        fprintf(stderr, "%s: cannot open /dev/null: %s\n", name, strerror(errno));
        return 255;
    }
    traceBegin(argc, argv, environmentValue("KORVA_TRACE="), name);
    // Evaluated from the inside out: the handler runs, then standard output is closed, then
    // traceEnd gets the status.
    return traceEnd(finishStandardOutput(name, exitStatusOf(dispatch(argc, argv))));
}
