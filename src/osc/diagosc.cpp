// diagosc: measures the blade's oscillator against its frequency limits.
#include "command.h"
#include "osc.h"

#include <cstdio>
#include <cstring>

namespace {

// A value written "0x" followed by decimal digits stands for those digits
// read as hexadecimal: 0x12 is 18. Above the last three digits the number is
// taken as a whole (0x10000 is 10 * 4096).
int32_t numberFromOptionText(const char *text) {
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const int32_t v = strtol32(text + 2);
        const uint32_t r = static_cast<uint32_t>(v / 1000) * 4096u + static_cast<uint32_t>((v % 1000) / 100) * 256u +
                           static_cast<uint32_t>((v % 100) / 10) * 16u + static_cast<uint32_t>(v % 10);
        return static_cast<int32_t>(r);
    }
    return strtol32(text);
}

} // namespace

int32_t parseCmdforInt(const char *name, int32_t def, int32_t echo, int32_t argc, char **argv) {
    int32_t result = def;
    // The last occurrence wins; values are searched like any other word.
    for (int32_t i = argc - 1; i >= 1; --i) {
        if (!argBeginsWith(argv[i], name)) continue;
        if (i == argc - 1) printf("%s value not supplied\n", name);
        else result = numberFromOptionText(argv[i + 1]);
        break;
    }
    if (echo != 0) {
        if (strlen(name) > 7) printf("%s\t= %3d (0x%02X)\n", name, result, static_cast<uint32_t>(result));
        else printf("%s\t\t= %3d (0x%02X)\n", name, result, static_cast<uint32_t>(result));
    }
    return result;
}

int32_t cmddiagOSC(usage_fn, int32_t argc, char **argv) {
    const int32_t show = parseCmdforInt("-show", 0, 0, argc, argv);
    const int32_t passcnt = parseCmdforInt("-passcnt", 1, show, argc, argv);
    const int32_t slot = parseCmdforInt("-slot", -1, show, argc, argv);
    const int32_t ppm = parseCmdforInt("-ppm", -1, show, argc, argv);
    const int32_t burnin = parseCmdforInt("-burnin", 0, show, argc, argv);
    const int32_t rc = diagOSC(slot, passcnt, ppm, burnin, show);
    puts(rc != 0 ? "FAILED" : "PASSED");
    return rc;
}
