// Target form of the platform seam: the C library calls themselves.
// Linked into target builds only; the simulator defines these functions itself.
#include "platform_io.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

extern "C" {

int platformOpen(const char *path, int flags) { return open(path, flags); }
int platformIoctl(int fd, uint32_t request, void *arg) { return ioctl(fd, request, arg); }
int platformClose(int fd) { return close(fd); }
int platformSystem(const char *command) { return system(command); }
// The blade's own libraries keep no file that this build knows of, so none
// is refused.
int platformKeepsFile(uint64_t, uint64_t) { return 0; }

} // extern "C"
