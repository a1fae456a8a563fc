// spinfab: runs the platform's spinfab test through the shell with the
// options it recognises, re-formatted as numbers, and relays its exit code.
#include "command.h"

#include <array>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Examined in this order on every pass: a value taken by one option is then
// looked at by the options after it.
constexpr std::array<const char *, 3> kSpinfabOptions{"-nmegs", "-framesize", "-ports"};

constexpr size_t kCommandLineSize = 100; // 99 characters and the terminator
constexpr size_t kPieceSize = 50;
constexpr char kProgram[] = "spinfab";

// The search list the shell uses when PATH is not set.
constexpr char kShellDefaultPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

bool sameFile(const struct stat &a, const char *path) {
    struct stat b {};
    return stat(path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The program the shell would run for "spinfab": the first executable
// regular file along PATH (an empty entry is the current directory).
bool findOnPath(char *found, size_t size) {
    const char *path = getenv("PATH");
    if (path == nullptr) path = kShellDefaultPath;
    for (const char *entry = path;; ++entry) {
        const char *end = strchr(entry, ':');
        const size_t dirLength = end != nullptr ? static_cast<size_t>(end - entry) : strlen(entry);
        const int n = dirLength == 0 ? snprintf(found, size, "./%s", kProgram)
                                     : snprintf(found, size, "%.*s/%s", static_cast<int>(dirLength), entry, kProgram);
        struct stat st {};
        if (n > 0 && static_cast<size_t>(n) < size && stat(found, &st) == 0 && S_ISREG(st.st_mode) &&
            access(found, X_OK) == 0)
            return true;
        if (end == nullptr) return false;
        entry = end;
    }
}

// Whether the file the shell would run is this program: the executable the
// process runs (as the kernel and, under an emulator, as the emulator name
// it), or the file it was started from when argv[0] names one by path.
bool runsItself(const char *argv0, const char *found) {
    struct stat target {};
    if (stat(found, &target) != 0) return false;
    if (sameFile(target, "/proc/self/exe")) return true;
    std::array<char, PATH_MAX> exe{};
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n > 0 && sameFile(target, exe.data())) return true;
    return argv0 != nullptr && strchr(argv0, '/') != nullptr && sameFile(target, argv0);
}

// system() with SIGCHLD at its default: when the caller left it ignored, the
// kernel reaps the shell by itself and system() loses the status.
int runShell(const char *commandLine) {
    struct sigaction deflt {};
    struct sigaction saved {};
    deflt.sa_handler = SIG_DFL;
    sigemptyset(&deflt.sa_mask);
    sigaction(SIGCHLD, &deflt, &saved);
    // The shell and its search path are the interface to the platform's program.
    const int status = system(commandLine); // NOLINT(cert-env33-c)
    sigaction(SIGCHLD, &saved, nullptr);
    return status;
}

} // namespace

int32_t cmdSpinFabTest(usage_fn, int32_t argc, char **argv) {
    std::array<char, kPieceSize> piece{};
    std::array<char, kCommandLineSize> commandLine{};

    if (argc <= 1) return -1;

    size_t length = static_cast<size_t>(snprintf(commandLine.data(), commandLine.size(), "%s ", kProgram));
    int32_t position = 1;
    while (position < argc) {
        for (const char *option : kSpinfabOptions) {
            if (!argBeginsWith(argv[position], option)) continue;
            ++position;
            if (position == argc) {
                printf("No parameter value after argument %s\n", option);
                return -1;
            }
            const int n = snprintf(piece.data(), piece.size(), "%s %d ", option, strtol32(argv[position]));
            const size_t pieceLength = static_cast<size_t>(n);
            // No shortened command line may run.
            if (length + pieceLength >= commandLine.size()) {
                printf("Spinfab command line too long at argument %s\n", option);
                return -1;
            }
            memcpy(commandLine.data() + length, piece.data(), pieceLength + 1);
            length += pieceLength;
        }
        ++position;
    }

    printf("Spinfab Args Parsed ---> %s\n", commandLine.data());

    int32_t result = -1;
    std::array<char, PATH_MAX> found{};
    if (findOnPath(found.data(), found.size()) && runsItself(argv[0], found.data())) {
        // Each run would start the next one.
        printf("Spinfab command on the search path is this wrapper: %s\n", found.data());
    } else {
        const auto status = static_cast<uint32_t>(runShell(commandLine.data()));
        if ((status & 0x7fu) == 0) {
            puts("Spinfab command exited successfuly...");
            result = static_cast<int32_t>((status >> 8) & 0xffu);
        }
    }
    printf("%s - Return value from spinfab - %d\n", "cmdSpinFabTest", result);
    return result;
}
