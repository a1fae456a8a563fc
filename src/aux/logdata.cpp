// logdata: appends a message and a newline to a file with a durable write.
#include "command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int kLogFlags = O_RDWR | O_CREAT | O_APPEND | O_DSYNC;
constexpr mode_t kLogMode = 0644; // before the process's umask

} // namespace

int32_t cmdlogdata(usage_fn, int32_t argc, char **argv) {
    if (argc < 3) {
        puts("usage: logdata path message\n"
             " Command appends the message in the file indicated by path.\n"
             " If file does not exist it will be created.");
        return 1;
    }
    const char *path = argv[1];
    char *message = argv[2];

    const int fd = open(path, kLogFlags, kLogMode);
    if (fd < 0) {
        printf("logdata: failed to open %s\n", path);
        return 1;
    }
    // Message and newline in one write, so that another appender's data never
    // lands between them.
    char newline = '\n';
    const size_t length = strlen(message);
    const struct iovec line[2] = {{message, length}, {&newline, 1}};
    // A write past the file-size limit fails with EFBIG instead of ending the
    // process; nothing is started meanwhile that could inherit the ignoring.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    const bool held = sigaction(SIGXFSZ, &ignore, &before) == 0;
    const ssize_t written = writev(fd, line, 2);
    if (held) sigaction(SIGXFSZ, &before, nullptr);
    const bool wroteAll = written >= 0 && static_cast<size_t>(written) == length + 1;
    // A FIFO, a terminal or /dev/null cannot be synced (EINVAL): what was
    // written there has arrived.
    const bool synced = fdatasync(fd) == 0 || errno == EINVAL;
    close(fd);
    return (wroteAll && synced) ? 0 : -1;
}
