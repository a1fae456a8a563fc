/* The least a transcript runner does for a case of one command, as the
 * floor that scripts/bench_runner.sh holds bladesim test against. For each
 * of CASES cases, one after another: it makes the case's directory
 * BASE/N with home/, work/ and sim/ (mode 0700), writes the files of the
 * reset blade BLADE into sim/ (read once, at the start), starts PROGRAM
 * with posix_spawn in a session of its own, in work/, with KORVA_SIM_DIR
 * naming sim/, reads its standard output and error through pipes to their
 * end, waits for it, checks that it printed the line EXPECTED and nothing
 * on standard error and exited with status 0, and removes the directory.
 *
 * Usage: floor_runner CASES BLADE BASE EXPECTED PROGRAM [ARG...]
 *
 * Exit status 0 when every case passed, 1 when one failed (each failure is
 * named on standard error), 2 on a usage or system error. */
/* For posix_spawn_file_actions_addchdir_np and POSIX_SPAWN_SETSID. */
#define _GNU_SOURCE // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

enum { MAX_FILES = 16, MAX_PATH = 4096, OUTPUT_MAX = 65536 };

struct blade_file {
    char name[256];
    char *data;
    size_t size;
};

static struct blade_file files[MAX_FILES];
static size_t file_count;

static int fail(const char *what, const char *path) {
    fprintf(stderr, "floor_runner: %s %s: %s\n", what, path, strerror(errno));
    return 2;
}

/* PATH (MAX_PATH bytes) as DIR/NAME; 0, or -1 with errno set when too long. */
static int join(char *path, const char *dir, const char *name) {
    int n = snprintf(path, MAX_PATH, "%s/%s", dir, name);
    if (n < 0 || n >= MAX_PATH) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

/* Reads the whole file PATH into F's data; 0, or -1 with errno set. */
static int read_file(const char *path, struct blade_file *f) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        close(fd);
        return -1;
    }
    f->size = (size_t)st.st_size;
    f->data = malloc(f->size + 1);
    size_t got = 0;
    while (f->data && got < f->size) {
        ssize_t n = read(fd, f->data + got, f->size - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    if (!f->data || got != f->size) {
        errno = f->data ? EIO : ENOMEM;
        return -1;
    }
    return 0;
}

/* Takes in the regular files of the directory BLADE. */
static int load_blade(const char *blade) {
    DIR *dir = opendir(blade);
    if (!dir) return fail("cannot open", blade);
    const struct dirent *e;
    char path[MAX_PATH];
    while ((e = readdir(dir)) != NULL) {
        if (e->d_type != DT_REG) continue;
        if (file_count == MAX_FILES || strlen(e->d_name) >= sizeof files[0].name) {
            closedir(dir);
            errno = E2BIG;
            return fail("too many or too long names in", blade);
        }
        struct blade_file *f = &files[file_count];
        snprintf(f->name, sizeof f->name, "%s", e->d_name);
        if (join(path, blade, e->d_name) != 0 || read_file(path, f) != 0) {
            closedir(dir);
            return fail("cannot read", path);
        }
        file_count++;
    }
    closedir(dir);
    return 0;
}

/* Makes TOP with home/, work/ and sim/, and the blade's files in sim/. */
static int make_case_dir(const char *top) {
    char path[MAX_PATH], sim[MAX_PATH];
    if (mkdir(top, 0777) != 0) return fail("cannot make", top);
    if (join(path, top, "home") != 0 || mkdir(path, 0777) != 0) return fail("cannot make", path);
    if (join(path, top, "work") != 0 || mkdir(path, 0777) != 0) return fail("cannot make", path);
    if (join(sim, top, "sim") != 0 || mkdir(sim, 0700) != 0) return fail("cannot make", sim);
    for (size_t i = 0; i < file_count; i++) {
        if (join(path, sim, files[i].name) != 0) return fail("cannot make", sim);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return fail("cannot make", path);
        ssize_t n = write(fd, files[i].data, files[i].size);
        close(fd);
        if (n < 0 || (size_t)n != files[i].size) return fail("cannot write", path);
    }
    return 0;
}

/* Removes the directory DIR and the files in it. */
static int remove_files(const char *dir) {
    DIR *d = opendir(dir);
    if (!d) return fail("cannot open", dir);
    const struct dirent *e;
    char path[MAX_PATH];
    int status = 0;
    while ((e = readdir(d)) != NULL) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (join(path, dir, e->d_name) != 0 || unlink(path) != 0) status = fail("cannot remove", path);
    }
    closedir(d);
    if (rmdir(dir) != 0) status = fail("cannot remove", dir);
    return status;
}

/* Removes a case's directory TOP: its files in home/, work/ and sim/ (all
 * a case of one command leaves), and the directories. */
static int remove_case_dir(const char *top) {
    static const char *const subdirs[] = {"home", "work", "sim"};
    char path[MAX_PATH];
    int status = 0;
    for (size_t i = 0; i < sizeof subdirs / sizeof subdirs[0]; i++) {
        if (join(path, top, subdirs[i]) != 0 || remove_files(path) != 0) status = 2;
    }
    if (rmdir(top) != 0) status = fail("cannot remove", top);
    return status;
}

/* Reads the pipes OUT and ERR to their end into the buffers given;
 * what goes past OUTPUT_MAX is read and dropped. */
static void read_pipes(int out, int err, char *out_buf, size_t *out_len, char *err_buf, size_t *err_len) {
    struct pollfd fds[2] = {{.fd = out, .events = POLLIN}, {.fd = err, .events = POLLIN}};
    char *bufs[2] = {out_buf, err_buf};
    size_t *lens[2] = {out_len, err_len};
    char drop[4096];
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            size_t room = OUTPUT_MAX - *lens[i];
            ssize_t n = room ? read(fds[i].fd, bufs[i] + *lens[i], room) : read(fds[i].fd, drop, sizeof drop);
            if (n > 0) {
                if (room) *lens[i] += (size_t)n;
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                open_pipes--;
            }
        }
    }
}

/* Runs one case: 0 passed, 1 failed, 2 could not run. */
static int run_case(int number, const char *top, const char *program, char *const argv[], char *const envp[],
                    const char *expected, size_t expected_len) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return fail("cannot make", "a pipe");
    char work[MAX_PATH];
    if (join(work, top, "work") != 0) return fail("cannot start in", top);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, work);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid;
    int spawned = posix_spawn(&pid, program, &actions, &attr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        errno = spawned;
        return fail("cannot start", argv[0]);
    }
    static char out_buf[OUTPUT_MAX], err_buf[OUTPUT_MAX];
    size_t out_len = 0, err_len = 0;
    read_pipes(out[0], err[0], out_buf, &out_len, err_buf, &err_len);
    close(out[0]);
    close(err[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail("cannot wait for", argv[0]);
    }
    int passed = out_len == expected_len + 1 && memcmp(out_buf, expected, expected_len) == 0 &&
                 out_buf[expected_len] == '\n' && err_len == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!passed) fprintf(stderr, "floor_runner: case %d failed\n", number);
    return passed ? 0 : 1;
}

/* Runs the cases one after another: the exit status. SIM_VAR is the
 * environment's KORVA_SIM_DIR entry, set for each case. */
static int run_cases(long cases, const char *base, const char *program, char *const argv[], char *const envp[],
                     char *sim_var, size_t sim_var_size, const char *expected) {
    int status = 0;
    char top[MAX_PATH];
    for (long n = 1; n <= cases && status < 2; n++) {
        char number[24];
        snprintf(number, sizeof number, "%ld", n);
        if (join(top, base, number) != 0) return fail("cannot make a case in", base);
        int len = snprintf(sim_var, sim_var_size, "KORVA_SIM_DIR=%s/sim", top);
        if (len < 0 || (size_t)len >= sim_var_size) return fail("cannot make a case in", base);
        int made = make_case_dir(top);
        if (made != 0) return made;
        int verdict = run_case((int)n, top, program, argv, envp, expected, strlen(expected));
        if (remove_case_dir(top) != 0) return 2;
        if (verdict > status) status = verdict;
    }
    return status;
}

int main(int argc, char **argv) {
    if (argc < 6) {
        fputs("usage: floor_runner CASES BLADE BASE EXPECTED PROGRAM [ARG...]\n", stderr);
        return 2;
    }
    char *end;
    long cases = strtol(argv[1], &end, 10);
    if (*end || cases < 1 || cases > 1000000) {
        fputs("floor_runner: CASES is a number from 1 to 1000000\n", stderr);
        return 2;
    }
    const char *base = argv[3], *expected = argv[4];
    if (load_blade(argv[2]) != 0) return 2;
    /* The program is started in the case's work/: a relative name is
     * taken from here. */
    char program[MAX_PATH], here[MAX_PATH];
    if (argv[5][0] == '/') {
        snprintf(program, sizeof program, "%s", argv[5]);
    } else if (!getcwd(here, sizeof here) || join(program, here, argv[5]) != 0) {
        return fail("cannot find", argv[5]);
    }
    /* The environment is the caller's with KORVA_SIM_DIR in its first
     * place, rewritten for each case. */
    size_t count = 0;
    while (environ[count]) count++;
    char **envp = calloc(count + 2, sizeof *envp);
    if (!envp) return fail("cannot allocate", "the environment");
    static char sim_var[MAX_PATH + 32];
    envp[0] = sim_var;
    size_t kept = 1;
    for (size_t i = 0; i < count; i++) {
        if (strncmp(environ[i], "KORVA_SIM_DIR=", 14) != 0) envp[kept++] = environ[i];
    }
    envp[kept] = NULL;
    int status = run_cases(cases, base, program, argv + 5, envp, sim_var, sizeof sim_var, expected);
    free(envp);
    return status;
}
