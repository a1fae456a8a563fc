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

} // extern "C"
