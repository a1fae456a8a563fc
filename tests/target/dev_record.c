/* Stands in for /dev/platform under LD_PRELOAD: answers the C library's open,
 * ioctl and close of the device, records each call with its request number
 * and buffer size, and passes every other call through.
 *
 *   DEVRECORD_LOG    file the calls are appended to (standard error if unset)
 *   DEVRECORD_TABLE  the sin_table entries, TYPE/INDEX/VALUE separated by
 *                    blanks (9/1/833333000 is a CPU clock of 833333 kHz)
 *   DEVRECORD_FAIL   open, stats or table: that step fails (ENOENT, EIO, EIO)
 *
 * The sizes of the buffers come from the allocator: malloc, calloc, realloc
 * and free are followed, so the table request's buffer is known exactly.
 * The build defines _GNU_SOURCE, for RTLD_NEXT. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define SIN_STATS_REQUEST 0x40043004u
#define SIN_TABLE_REQUEST 0x40043005u
#define SIN_STATS_SIZE 16u
#define SIN_ENTRY_SIZE 84u
#define MAX_ENTRIES 16u

/* The C library's own allocator, under the names it gives it. */
/* NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's names */
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);
/* NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp) */

/* The last few live allocations. */
static struct {
    void *p;
    size_t n;
} blocks[32];
static unsigned nextBlock;

static void remember(void *p, size_t n) {
    if (p == NULL) return;
    blocks[nextBlock].p = p;
    blocks[nextBlock].n = n;
    nextBlock = (nextBlock + 1u) % (sizeof blocks / sizeof blocks[0]);
}

static void forget(const void *p) {
    for (unsigned i = 0; i < sizeof blocks / sizeof blocks[0]; ++i)
        if (blocks[i].p == p) blocks[i].p = NULL;
}

/* The size of the allocated block that starts at p, or 0 when p starts none. */
static size_t blockSize(const void *p) {
    for (unsigned i = 0; i < sizeof blocks / sizeof blocks[0]; ++i)
        if (p != NULL && blocks[i].p == p) return blocks[i].n;
    return 0;
}

void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    remember(p, n);
    return p;
}

void *calloc(size_t count, size_t size) {
    void *p = __libc_calloc(count, size);
    remember(p, count * size); /* calloc refuses a product that overflows */
    return p;
}

void *realloc(void *old, size_t n) {
    void *p = __libc_realloc(old, n);
    if (p != NULL || n == 0) forget(old);
    remember(p, n);
    return p;
}

void free(void *p) {
    forget(p);
    __libc_free(p);
}

static int (*realOpen)(const char *, int, ...);
static int (*realIoctl)(int, unsigned long, ...);
static int (*realClose)(int);
static int device = -1; /* the descriptor handed out for /dev/platform */

static void lookUp(void) {
    if (realOpen != NULL) return;
    realOpen = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    realIoctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    realClose = (int (*)(int))dlsym(RTLD_NEXT, "close");
}

static int failing(const char *step) {
    const char *f = getenv("DEVRECORD_FAIL");
    return f != NULL && strcmp(f, step) == 0;
}

static void record(const char *format, ...) {
    char line[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n < 0) return;
    if ((size_t)n >= sizeof line) n = (int)sizeof line - 1;
    line[n++] = '\n';
    lookUp();
    const char *path = getenv("DEVRECORD_LOG");
    const int fd = path != NULL ? realOpen(path, O_WRONLY | O_CREAT | O_APPEND, 0644) : 2;
    if (fd < 0) return;
    const ssize_t written = write(fd, line, (size_t)n);
    (void)written;
    if (fd != 2) realClose(fd);
}

/* The table of DEVRECORD_TABLE; returns the number of entries. */
static uint32_t table(uint32_t type[], uint32_t index[], uint32_t value[]) {
    const char *p = getenv("DEVRECORD_TABLE");
    uint32_t n = 0;
    while (p != NULL && *p != '\0' && n < MAX_ENTRIES) {
        char *end;
        type[n] = (uint32_t)strtoul(p, &end, 10);
        index[n] = (uint32_t)strtoul(end + (*end == '/'), &end, 10);
        value[n] = (uint32_t)strtoul(end + (*end == '/'), &end, 10);
        ++n;
        if (*end != ' ') break;
        p = end + 1;
    }
    return n;
}

static void put32(uint8_t *at, uint32_t v) { memcpy(at, &v, sizeof v); } /* host order */

static int openDevice(const char *path, int flags) {
    if (failing("open")) {
        record("open %s flags=0x%x -> ENOENT", path, (unsigned)flags);
        errno = ENOENT;
        return -1;
    }
    device = realOpen("/dev/null", O_RDONLY); /* a descriptor of its own */
    record("open %s flags=0x%x -> ok", path, (unsigned)flags);
    return device;
}

int open(const char *path, int flags, ...) {
    lookUp();
    if (strcmp(path, "/dev/platform") == 0) return openDevice(path, flags);
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & O_CREAT) != 0 ? va_arg(ap, int) : 0;
    va_end(ap);
    return realOpen(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const int mode = (flags & O_CREAT) != 0 ? va_arg(ap, int) : 0;
    va_end(ap);
    return open(path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    lookUp();
    if (fd != device || device < 0) return realIoctl(fd, request, arg);

    uint32_t type[MAX_ENTRIES], index[MAX_ENTRIES], value[MAX_ENTRIES];
    const uint32_t count = table(type, index, value);
    const size_t size = blockSize(arg);
    char buffer[32];
    const uintptr_t here = (uintptr_t)buffer, there = (uintptr_t)arg;
    if (size > 0) snprintf(buffer, sizeof buffer, "buffer=%zu", size);
    else if (there > here && there - here < 65536u) snprintf(buffer, sizeof buffer, "buffer=stack");
    else snprintf(buffer, sizeof buffer, "buffer=unknown");
    if (request == SIN_STATS_REQUEST && !failing("stats")) {
        uint8_t stats[SIN_STATS_SIZE] = {0};
        put32(stats + 8, count);
        memcpy(arg, stats, sizeof stats);
        record("ioctl 0x%08lx %s -> 0, %u bytes: %u entries", request, buffer, SIN_STATS_SIZE, count);
        return 0;
    }
    if (request == SIN_TABLE_REQUEST && !failing("table")) {
        const size_t bytes = (size_t)count * SIN_ENTRY_SIZE;
        if (size < bytes) { /* never write past the caller's buffer */
            record("ioctl 0x%08lx %s -> EFAULT, %zu bytes do not fit", request, buffer, bytes);
            errno = EFAULT;
            return -1;
        }
        uint8_t *out = arg;
        memset(out, 0, bytes);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t *entry = out + (size_t)i * SIN_ENTRY_SIZE;
            put32(entry + 12, type[i]);
            put32(entry + 16, index[i]);
            put32(entry + 24, value[i]);
        }
        record("ioctl 0x%08lx %s -> 0, %zu bytes: %u entries", request, buffer, bytes, count);
        return 0;
    }
    record("ioctl 0x%08lx %s -> EIO", request, buffer);
    errno = EIO;
    return -1;
}

int close(int fd) {
    lookUp();
    if (fd == device && device >= 0) {
        device = -1;
        record("close -> 0");
    }
    return realClose(fd);
}
