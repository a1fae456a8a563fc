#include "faults.h"

#include "answers.h"
#include "sim_keys.h"
#include "sim_state.h"
#include "state_store.h"

#include <cstring>

namespace sim {

bool faulted(const char *op, const CallArgs &args, int32_t *result, Error &e) {
    if (!load(e)) {
        *result = kErrNoState;
        return true;
    }
    // A queued answer comes before any fault (answers.h).
    if (anyAnswer()) {
        int32_t r = 0;
        switch (takeAnswer(op, args, &r, e)) {
        case Taken::Answer:
            if (r == 0) return false; // The call does its work.
            *result = r;
            return true;
        case Taken::Failed: *result = kErrNoState; return true;
        case Taken::NoneLeft: // Said by takeAnswer; the blade answers.
        case Taken::None: break;
        }
    }
    Text t;
    if (!anyFault() || !faultLine(op, &t)) return false;
    // A fault on every call is read without the lock.
    const char *blank = static_cast<const char *>(memchr(t.p, ' ', t.n));
    if (blank && blank + 3 == t.p + t.n && memcmp(blank, " -1", 3) == 0) {
        int64_t r;
        if (!parseInt(t.p, static_cast<size_t>(blank - t.p), &r)) return false;
        *result = static_cast<int32_t>(r);
        return true;
    }
    char key[80];
    Line(key, sizeof key).add(kFaultPrefix).add(op);
    bool used = false;
    const bool ok = transact(e, [&](Doc &doc) {
        Text v;
        if (!docFind(doc, key, &v)) return false; // Another process used it up.
        const char *sep = static_cast<const char *>(memchr(v.p, ' ', v.n));
        int64_t r, count;
        if (!sep || !parseInt(v.p, static_cast<size_t>(sep - v.p), &r) ||
            !parseInt(sep + 1, v.n - static_cast<size_t>(sep + 1 - v.p), &count))
            return false;
        *result = static_cast<int32_t>(r);
        used = true;
        if (count < 0) return false; // Every call fails, so nothing counts down.
        if (count <= 1) return docRemove(doc, key);
        char value[48];
        const Line line = Line(value, sizeof value).addInt(r).add(" ").addInt(count - 1);
        return docSet(doc, key, value, line.n);
    });
    if (used) return true;
    // The state went unusable since it was loaded (damaged), or the lock
    // could not be had: the call fails.
    if (!ok) *result = kErrNoState;
    return !ok;
}

} // namespace sim
