// Prints the words of the tables the bash completion offers from, one
// "KIND WORD" a line, for the completion test to compare with the completion:
// every key bladesim takes (namedkey: the MMI registers by name, which only
// bladesim set takes), the operations a fault can be set on, the MMI
// register and data names, and the commands that have a usage text (whose
// options the completion offers).
#include "mmi_tables.h"
#include "sim_keys.h"
#include "sim_state.h"

#include <cstdio>

namespace {

void word(const char *kind, std::string_view w, const char *suffix = "") {
    printf("%s %.*s%s\n", kind, static_cast<int>(w.size()), w.data(), suffix);
}

} // namespace

int main() {
    for (const sim::KeyInfo &k : sim::kKeys) {
        if (!k.indexed()) {
            word("key", k.name);
        } else if (k.index == sim::Index::MmiRegister) {
            // One key per register, by code and by name (a blank written _).
            for (const mmiReg_t &r : mmiRegTable) printf("key mmi.%u\n", r.code);
            for (const mmiReg_t &r : mmiRegTable) {
                char name[64];
                const size_t n = r.name.copy(name, sizeof name - 1);
                name[n] = '\0';
                for (size_t i = 0; i < n; ++i)
                    if (name[i] == ' ') name[i] = '_';
                printf("namedkey mmi.%s\n", name);
            }
        } else {
            for (int32_t s = 0; s < sim::kSlots; ++s)
                printf("key %.*s.%d\n", static_cast<int>(k.name.size()), k.name.data(), s);
        }
    }
    for (std::string_view op : sim::kOps) word("op", op);
    for (const mmiReg_t &r : mmiRegTable) word("reg", r.name);
    for (const mmiData_t &d : mmiDataTable) word("data", d.name);
#define COMMAND(link, handler, usage) word("usage", #link);
#define COMMAND_WITHOUT_USAGE(link, handler)
#include "commands.def"
#undef COMMAND
#undef COMMAND_WITHOUT_USAGE
    return 0;
}
