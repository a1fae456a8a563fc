/* Counts the instructions a process executes in user space, from its exec
 * to its exit, by single-stepping it with ptrace: the count of the real
 * process, with nothing loaded into it, on a machine without hardware
 * counters. Only the process started is counted, not the processes it
 * starts, unless -f is given; then every process and thread it starts is
 * stepped and counted too.
 *
 * Usage: icount [-f] [-o FILE] PROGRAM [ARG...]
 *
 * The count is written as one decimal line to FILE (standard error without
 * -o). The exit status is the program's, or 128 and the signal's number
 * when a signal ended it. An instruction is counted when the step over it
 * ends (the instruction that exits counts too); a string instruction with a
 * repeat prefix counts once for each repetition, as the processor steps
 * it. (Built with _GNU_SOURCE, for sched_getcpu.) */
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static int usage(void) {
    fputs("usage: icount [-f] [-o FILE] PROGRAM [ARG...]\n", stderr);
    return 2;
}

/* Steps the stopped task PID on, handing it the signal SIG (0 for none). */
static void step(pid_t pid, int sig) {
    /* ptrace takes the signal's number in its pointer argument. */
    if (ptrace(PTRACE_SINGLESTEP, pid, NULL, (void *)(intptr_t)sig) != 0 && // NOLINT(performance-no-int-to-ptr)
        errno != ESRCH) {
        perror("icount: PTRACE_SINGLESTEP");
        exit(125);
    }
}

/* Each step hands the processor from the program to this one and back: on
 * one processor that is a switch of task, not a wake-up of another
 * processor, which costs three times as long in a virtual machine. */
static void pinToThisCpu(void) {
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET((size_t)cpu, &one);
        (void)sched_setaffinity(0, sizeof one, &one);
    }
}

/* Starts ARGV stopped at its exec, traced; returns its id, or -1 with
 * *status the exit status to end with when it could not be started. */
static pid_t startTraced(char **argv, int follow, int *status) {
    const pid_t child = fork();
    if (child < 0) {
        perror("icount: fork");
        *status = 125;
        return -1;
    }
    if (child == 0) {
        /* The exec stops the child before the loader's first instruction. */
        if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) {
            perror("icount: PTRACE_TRACEME");
            _exit(125);
        }
        execvp(argv[0], argv);
        fprintf(stderr, "icount: %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    int stop = 0;
    if (waitpid(child, &stop, 0) != child || !WIFSTOPPED(stop) || WSTOPSIG(stop) != SIGTRAP) {
        /* The exec failed and the child has said why. */
        *status = WIFEXITED(stop) ? WEXITSTATUS(stop) : 125;
        return -1;
    }
    /* Later execs and new tasks stop as events, told apart from the steps;
     * the program is killed if this one dies. */
    long options = PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC;
    if (follow) {
        options |= PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE;
    }
    if (ptrace(PTRACE_SETOPTIONS, child, NULL, (void *)options) != 0) { // NOLINT(performance-no-int-to-ptr)
        perror("icount: PTRACE_SETOPTIONS");
        *status = 125;
        return -1;
    }
    return child;
}

/* Whether the SIGTRAP stop of PID (its wait status STATUS) ends a step: not
 * an exec, fork or clone event, nor the stop at the entry of a signal
 * handler the program was handed. */
static int stepEnded(pid_t pid, int status) {
    siginfo_t info;
    return (status >> 16) == 0 && ptrace(PTRACE_GETSIGINFO, pid, NULL, &info) == 0 && info.si_code != SIGTRAP;
}

/* Steps CHILD and, with FOLLOW, the tasks it starts, until none is left;
 * returns the instructions counted and sets *result to CHILD's status. */
static uint64_t countSteps(pid_t child, int follow, int *result) {
    uint64_t count = 0;
    int status = 0;
    step(child, 0);
    for (;;) {
        const pid_t pid = waitpid(-1, &status, __WALL);
        if (pid < 0) {
            return count; /* no task is left */
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            /* The instruction that exits counts; one a signal stopped does not. */
            if (WIFEXITED(status)) {
                ++count;
            }
            if (pid == child) {
                *result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            continue;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        const int sig = WSTOPSIG(status);
        int deliver = 0;
        if (sig == SIGTRAP) {
            count += stepEnded(pid, status) ? 1 : 0;
        } else if (sig != SIGSTOP || !follow) {
            /* A signal for the program, delivered. With -f a SIGSTOP is a
             * new task's first stop, or one sent to it: either way it runs
             * on (a stop asked for by a signal is not kept). */
            deliver = sig;
        }
        step(pid, deliver);
    }
}

/* Writes COUNT as a line to OUT (standard error when NULL); 0, or 125 when
 * it cannot. */
static int writeCount(const char *out, uint64_t count) {
    FILE *to = stderr;
    if (out != NULL) {
        to = fopen(out, "w");
        if (to == NULL) {
            fprintf(stderr, "icount: %s: %s\n", out, strerror(errno));
            return 125;
        }
    }
    fprintf(to, "%llu\n", (unsigned long long)count);
    if (to != stderr && fclose(to) != 0) {
        fprintf(stderr, "icount: %s: %s\n", out, strerror(errno));
        return 125;
    }
    return 0;
}

int main(int argc, char **argv) {
    int follow = 0;
    const char *out = NULL;
    int opt;
    while ((opt = getopt(argc, argv, "+fo:")) != -1) {
        switch (opt) {
        case 'f': follow = 1; break;
        case 'o': out = optarg; break;
        default: return usage();
        }
    }
    if (optind >= argc) {
        return usage();
    }
    pinToThisCpu();
    int result = 125;
    const pid_t child = startTraced(&argv[optind], follow, &result);
    if (child < 0) {
        return result;
    }
    const uint64_t count = countSteps(child, follow, &result);
    const int written = writeCount(out, count);
    return written != 0 ? written : result;
}
