#include "sim_keys.h"

namespace sim {

// What is known of KEY, or nullptr when the state has no such key.
const KeyInfo *infoOf(std::string_view k) {
    for (const KeyInfo &info : kKeys) {
        if (!info.indexed) {
            if (k == info.name) return &info;
            continue;
        }
        if (k.size() > info.name.size() + 1 && k.substr(0, info.name.size()) == info.name &&
            k[info.name.size()] == '.')
            return &info;
    }
    return nullptr;
}

} // namespace sim
