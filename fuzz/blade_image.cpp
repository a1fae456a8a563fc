#include "blade_image.h"

#include "fuzz_scratch.h"
#include "sim_state.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz {
namespace {

// The most lines a state may hold, as the simulator's own edits allow.
constexpr size_t kLinesCap = sim::kStateCap - sim::kHeaderCap - 1;

char g_default[kLinesCap + 1];
size_t g_defaultLen = 0;
// The state file being made: its header ends where its lines start, at
// kHeaderCap, so that the whole file is written in one piece.
char g_file[sim::kHeaderCap + kLinesCap + 1];
char g_state[sim::kPathCap];
// The state file last written, as fstat saw it.
struct stat g_written {};

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// True when the blade in place is LINES already: the state file is the one
// last written, so no command has stored a state since (every store puts a
// new file in its place), and the state loaded is usable and holds them.
// Most inputs set the same lines as the one before, most often none.
bool inPlace(const char *lines, size_t len) {
    sim::Error e;
    if (!sim::load(e)) return false;
    const sim::Text loaded = sim::stateText();
    if (loaded.n != len || memcmp(loaded.p, lines, len) != 0) return false;
    struct stat st {};
    return stat(g_state, &st) == 0 && sameFile(st, g_written);
}

// Sets BLADE's entries that have a key in doc; false when one is refused.
bool setBlade(sim::Doc &doc, const Blade &blade) {
    for (size_t i = 0; i < blade.n; ++i) {
        const Entry &line = blade.e[i];
        if (line.key[0] && !sim::docSet(doc, line.key, line.value, line.valueLen)) return false;
    }
    return true;
}

// The default lines with BLADE's set, at g_file + kHeaderCap; their length.
size_t bladeLines(const Blade &blade) {
    char *lines = g_file + sim::kHeaderCap;
    memcpy(lines, g_default, g_defaultLen);
    sim::Doc doc{lines, g_defaultLen, kLinesCap};
    if (setBlade(doc, blade)) return doc.len;
    memcpy(lines, g_default, g_defaultLen);
    return g_defaultLen;
}

// The blade put in place must be the one the simulator's own reset and
// edit of the state give.
void checkImage(const Blade &blade) {
    sim::Error e;
    const bool reset = sim::resetState(e) && sim::transact(e, [&](sim::Doc &doc) { return setBlade(doc, blade); });
    static char want[kLinesCap + 1];
    const sim::Text made = sim::stateText();
    if (!reset || made.n > kLinesCap) fail("the simulator cannot reset the blade");
    memcpy(want, made.p, made.n);
    putBlade(blade);
    const sim::Text put = sim::stateText();
    if (put.n != made.n || memcmp(put.p, want, made.n) != 0)
        fail("the blade put in place is not the one the simulator makes");
}

} // namespace

void makeBladeImage() {
    sim::Doc doc{g_default, 0, kLinesCap};
    if (!sim::docDefault(doc)) fail("the default blade does not fit its buffer");
    g_defaultLen = doc.len;
    if (!sim::pathInDir("state", g_state)) fail("the state file's path is too long");
    static Blade blade;
    blade.n = 0;
    checkImage(blade);
    blade.e[blade.n++] = Entry{"fail.getCPSlot", "-1 2", 5};
    blade.e[blade.n++] = Entry{"cpslot", "7", 1};
    checkImage(blade);
}

void putBlade(const Blade &blade) {
    const size_t len = bladeLines(blade);
    if (inPlace(g_file + sim::kHeaderCap, len)) return;
    char header[sim::kHeaderCap];
    const size_t headerLen = sim::stateHeader(g_file + sim::kHeaderCap, len, header);
    char *file = g_file + sim::kHeaderCap - headerLen;
    memcpy(file, header, headerLen);
    const size_t size = headerLen + len;
    // A new file each time, never the old one changed: the simulator holds
    // that a state file, once written, stays as it is. Nothing else uses the
    // scratch blade, so the file is made in its place, not renamed there.
    if (unlink(g_state) != 0 && errno != ENOENT) fail("cannot remove the last input's state");
    const int fd = open(g_state, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create the state file");
    const bool written = write(fd, file, size) == static_cast<ssize_t>(size) && fstat(fd, &g_written) == 0;
    if (close(fd) != 0 || !written) fail("cannot write the state file");
    sim::Error e;
    if (!sim::reload(e)) fail("the simulator does not load the state written");
}

} // namespace fuzz
