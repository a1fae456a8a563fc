// Writes to a test method that has ended: they fail with EPIPE and never end
// the process by SIGPIPE, in the command's hold and in the simulator's send,
// and the hold leaves the signal mask and dispositions as it found them.
#include "diag.h"
#include "osc.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

bool sigpipeBlocked() {
    sigset_t mask;
    return sigprocmask(SIG_SETMASK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

// A pipe whose reader has gone: every write raises SIGPIPE.
int brokenPipe() {
    int p[2];
    if (pipe(p) != 0) return -1;
    close(p[0]);
    return p[1];
}

// Each case runs in a child of its own: a SIGPIPE that gets through ends it
// by the signal, which fails the case.
TEST(SigpipeHold, AWriteToAnEndedReaderFailsAndTheSignalIsTaken) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            const int fd = brokenPipe();
            const SigpipeHold hold = holdSigpipe();
            const bool failed = write(fd, "x", 1) < 0 && errno == EPIPE;
            releaseSigpipe(hold);
            struct sigaction now {};
            sigaction(SIGPIPE, nullptr, &now);
            const bool ok = failed && !sigpipePending() && !sigpipeBlocked() && now.sa_handler == SIG_DFL;
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SigpipeHold, ASigpipePendingBeforeIsLeftAsItWas) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            sigset_t pipeSet;
            sigemptyset(&pipeSet);
            sigaddset(&pipeSet, SIGPIPE);
            sigprocmask(SIG_BLOCK, &pipeSet, nullptr);
            raise(SIGPIPE);
            const int fd = brokenPipe();
            const SigpipeHold hold = holdSigpipe();
            const bool failed = write(fd, "x", 1) < 0 && errno == EPIPE;
            releaseSigpipe(hold);
            _exit(failed && sigpipePending() && sigpipeBlocked() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(SimulatedSend, ToATestMethodThatHasEndedFailsWithoutSigpipe) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            // A stand-in directory without the test method: it ends with 127
            // before reading anything.
            char dir[] = "/tmp/korva-send-unit-XXXXXX";
            if (!mkdtemp(dir)) _exit(2);
            setenv("KORVA_SIM_DIR", dir, 1);
            setenv("KORVA_SIM_LIBEXEC", dir, 1);
            FILE *stream = diagOpenTmethod("oscillatortest");
            if (!stream) _exit(3);
            const int32_t sent = diagSendparamToTmethod(stream, "-ports 0/0\n", "oscillatortest");
            fclose(stream);
            _exit(sent == -EPIPE && !sigpipePending() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
