// The thin seam between the commands and the platform's devices and shell.
// On the blade each function is the plain C library call (see
// platform_io_libc.cpp); the simulator provides its own definitions.
// platformKeepsFile is no platform operation but a question the platform
// trace asks before it writes a file.
#pragma once

#include <cstdint>

// The platform device and its requests (reads in the PowerPC ioctl encoding).
inline constexpr const char *kPlatformDevice = "/dev/platform";
inline constexpr uint32_t kSinStatsRequest = 0x40043004;      // The sin_stats record.
inline constexpr uint32_t kSinTableRequest = 0x40043005;      // The sin_table entries.
inline constexpr uint32_t kTmethodStatusRequest = 0x40047501; // A test method's end status.

// The sin_stats record: 32-bit words; the third holds the sin_table entry count.
inline constexpr uint32_t kSinStatsSize = 16;
inline constexpr uint32_t kSinStatsCountOffset = 8;
// One sin_table entry and the fields the oscillator test reads.
inline constexpr uint32_t kSinEntrySize = 84;
inline constexpr uint32_t kSinEntryTypeOffset = 12;  // 9 in the CPU clock entry
inline constexpr uint32_t kSinEntryIndexOffset = 16; // 1 in the CPU clock entry
inline constexpr uint32_t kSinEntryValueOffset = 24; // CPU clock in Hz

// The platform's error-log command.
inline constexpr const char *kForceErrorPath = "/korva/cliexec/forceerror";

extern "C" {

int platformOpen(const char *path, int flags);          // As open(2).
int platformIoctl(int fd, uint32_t request, void *arg); // As ioctl(2).
int platformClose(int fd);                              // As close(2).
int platformSystem(const char *command);                // As system(3).
// 1 when the file of this device and inode number is one the platform keeps
// for itself (a file its operations read or write, or the directory that
// holds them), which nothing else may write; 0 otherwise.
int platformKeepsFile(uint64_t dev, uint64_t ino);

} // extern "C"
