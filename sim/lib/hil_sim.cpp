// The simulated hardware-access library: every operation is logged, may be
// made to fail with `bladesim fail`, and works against the state directory.
// Each one logs its call (logged), takes a fault or a queued answer set on it
// (faultedCall, both in sim_calls.h), checks its handle and slot, then reads
// or changes its keys of the state (lookupInt, transact: state_store.h),
// whose names, bounds and default values are kKeys in sim_keys.h:
// sysCtrlGetCpSlot reads cpslot, sysCtrlHWTrigger writes trigger.SLOT.
#include "diag.h"
#include "hil.h"
#include "platform_rows.h"
#include "sim_calls.h"
#include "sim_state.h"

#include <cstdio>
#include <cstring>

namespace {

using namespace sim;

// The one module this process has open.
uint32_t g_handle = 0;
bool g_open = false;

// The checks every operation makes before its work: an injected fault (whose
// result may even be 0), then the handle. True when the call ends with *rc.
bool refused(FaultOp op, uint32_t handle, int32_t *rc, const CallArgs &args = {}) {
    if (faultedCall(op, args, rc)) return true;
    *rc = kErrBadHandle;
    return !g_open || handle != g_handle;
}

bool refusedSlot(FaultOp op, uint32_t handle, int32_t unit, int32_t slot, int32_t *rc) {
    // The unit and the slot select the call's answer.
    if (refused(op, handle, rc, numberArgs(unit, slot))) return true;
    *rc = (unit != 1) ? kErrRange : (slot < 0 || slot >= kSlots) ? kErrNoSlot : 0;
    return *rc != 0;
}

int32_t storeInt(const char *key, int64_t value) {
    Error e;
    if (transact(e, [&](Doc &doc) { return docSetInt(doc, key, value); })) return 0;
    say(e);
    return kErrNoState;
}

int32_t storeIntAt(const char *prefix, int32_t index, int64_t value) {
    char key[48];
    return storeInt(indexedKey(key, sizeof key, prefix, index).data(), value);
}

// The state key of register REG of MMI device DEV into key; false when the
// device has no such register or the access is not of one byte (the MMI is
// device 8, read and written a byte at a time).
bool mmiKey(char (&key)[32], int32_t dev, uint32_t reg, uint32_t count) {
    indexedKey(key, sizeof key, stateKey("mmi"), reg);
    Text t;
    return dev == 8 && count == 1 && lookup(key, &t);
}

// A slot's parameter record, decoded from its state line.
bool readRecord(const Doc *doc, int32_t slot, uint8_t record[kRecordSize]) {
    char key[32];
    indexedKey(key, sizeof key, stateKey("nvram"), slot);
    Text t;
    memset(record, 0, kRecordSize);
    const bool found = doc ? docFind(*doc, key, &t) : lookup(key, &t);
    return found && unescape(t.p, t.n, record, kRecordSize) >= 0;
}

// Writes LEN bytes of TEXT and its terminator at OFFSET of a slot's record.
bool editRecord(Doc &doc, int32_t slot, int32_t offset, const char *text, size_t len) {
    uint8_t record[kRecordSize];
    if (!readRecord(&doc, slot, record)) return false;
    memcpy(record + offset, text, len + 1);
    size_t used = kRecordSize;
    while (used > 0 && record[used - 1] == 0) --used; // Trailing zero bytes are left out.
    char line[kRecordSize * 4 + 1];
    const size_t n = escape(record, used, false, line, sizeof line);
    char key[32];
    return docSet(doc, indexedKey(key, sizeof key, stateKey("nvram"), slot).data(), line, n);
}

} // namespace

namespace sim::body {

int32_t sysModInit_v1(uint32_t *handle) {
    Error e;
    if (!load(e)) return say(e), kErrNoState;
    // A failed open still writes its handle.
    int32_t result = 0;
    const bool failed = faultedCall("sysModInit_v1", &result);
    *handle = static_cast<uint32_t>(lookupInt(stateKey("modinit.handle")));
    g_handle = *handle;
    g_open = (*handle != 0);
    return failed ? result : 0;
}

int32_t sysModClose(uint32_t *handle) {
    if (int32_t rc; refused("sysModClose", *handle, &rc)) return rc;
    g_open = false;
    return 0;
}

int32_t hilSetBladeBurnInData(uint32_t handle, int32_t unit, int32_t slot, int32_t offset, const char *data) {
    // The text ends, with its terminator, inside the record.
    const size_t room = (offset >= 0 && offset < static_cast<int32_t>(kRecordSize))
                            ? kRecordSize - static_cast<size_t>(offset)
                            : 0;
    const size_t len = strnlen(data, room);
    char shown[kRecordSize * 4 + 1];
    escape(reinterpret_cast<const uint8_t *>(data), strnlen(data, kRecordSize - 1), true, shown, sizeof shown);
    if (int32_t rc; refusedSlot("hilSetBladeBurnInData", handle, unit, slot, &rc)) return rc;
    if (room == 0 || len == room) return kErrRange;
    Error e;
    if (transact(e, [&](Doc &doc) { return editRecord(doc, slot, offset, data, len); })) return 0;
    say(e);
    return kErrNoState;
}

int32_t hilGetBladeBurnInData(uint32_t handle, int32_t unit, int32_t slot, int32_t offset, char *buf) {
    if (int32_t rc; refusedSlot("hilGetBladeBurnInData", handle, unit, slot, &rc)) return rc;
    if (offset < 0 || offset >= static_cast<int32_t>(kRecordSize)) return kErrRange;
    uint8_t record[kRecordSize];
    if (!readRecord(nullptr, slot, record)) return kErrNoState;
    const size_t n = kRecordSize - static_cast<size_t>(offset);
    memcpy(buf, record + offset, n);
    memset(buf + n, 0, kRecordSize - n);
    buf[kRecordSize - 1] = '\0';
    return 0;
}

int32_t hilSetMarginVoltage(uint32_t handle, int32_t unit, int32_t slot, int32_t margin) {
    if (int32_t rc; refusedSlot("hilSetMarginVoltage", handle, unit, slot, &rc)) return rc;
    if (margin < 0 || margin > 2) return kErrRange;
    return storeIntAt(stateKey("margin"), slot, margin);
}

int32_t hilGetErrLogMode(uint32_t handle, int32_t unit, int32_t slot, int32_t *mode) {
    if (int32_t rc; refusedSlot("hilGetErrLogMode", handle, unit, slot, &rc)) return rc;
    *mode = static_cast<int32_t>(lookupIntAt(stateKey("logmode"), slot));
    return 0;
}

int32_t hilSetErrLogMode(uint32_t handle, int32_t unit, int32_t slot, int32_t mode) {
    if (int32_t rc; refusedSlot("hilSetErrLogMode", handle, unit, slot, &rc)) return rc;
    if (mode != 1 && mode != 2) return kErrRange;
    return storeIntAt(stateKey("logmode"), slot, mode);
}

int32_t hilGetReferenceClock(uint32_t handle, int32_t *state) {
    if (int32_t rc; refused("hilGetReferenceClock", handle, &rc)) return rc;
    *state = static_cast<int32_t>(lookupInt(stateKey("refclock")));
    return 0;
}

int32_t hilSetReferenceClock(uint32_t handle, int32_t state) {
    if (int32_t rc; refused("hilSetReferenceClock", handle, &rc)) return rc;
    if (state != 0 && state != 1) return kErrRange;
    return storeInt(stateKey("refclock"), state);
}

int32_t hilGetPLLSync(uint32_t handle, int32_t unit, int32_t slot, uint8_t *state) {
    if (int32_t rc; refusedSlot("hilGetPLLSync", handle, unit, slot, &rc)) return rc;
    *state = static_cast<uint8_t>(lookupIntAt(stateKey("pll"), slot));
    return 0;
}

int32_t sysCtrlGetCpSlot(uint32_t handle, int32_t *slot) {
    if (int32_t rc; refused("sysCtrlGetCpSlot", handle, &rc)) return rc;
    *slot = static_cast<int32_t>(lookupInt(stateKey("cpslot")));
    return 0;
}

int32_t hilGetMMIData(uint32_t handle, int32_t dev, uint32_t reg, uint32_t *count, uint8_t *value) {
    // The device and the register select the call's answer.
    if (int32_t rc; refused("hilGetMMIData", handle, &rc, numberArgs(dev, reg))) return rc;
    char key[32];
    if (!mmiKey(key, dev, reg, *count)) return kErrRange;
    *value = static_cast<uint8_t>(lookupInt(key));
    return 0;
}

int32_t hilSetMMIData(uint32_t handle, int32_t dev, uint32_t reg, uint32_t count, const uint8_t *value) {
    if (int32_t rc; refused("hilSetMMIData", handle, &rc, numberArgs(dev, reg))) return rc;
    char key[32];
    if (!mmiKey(key, dev, reg, count)) return kErrRange;
    return storeInt(key, *value);
}

} // namespace sim::body

// Each regular operation of the list: its call logged as the trace writes
// it (platform_rows.h), then its work (sim::body, above; diag's in
// platform_sim.cpp).
#define KORVA_ASKED(n) *p_##n
#define KORVA_SIMULATED(fn, type, parameters)                                                                          \
    type fn(KORVA_DECLARATIONS(parameters)) {                                                                          \
        sim::CallLine(#fn) KORVA_ARGUMENTS(parameters).log();                                                          \
        return sim::body::fn(KORVA_PASSED(parameters));                                                                \
    }
#define KORVA_SIM_SETTLES(...) KORVA_SIMULATED
#define KORVA_SIM_SETTLES_AT(...) KORVA_SIMULATED
#define KORVA_SIM_STORES(...) KORVA_SIMULATED
#define KORVA_SIM_STORES_AT(...) KORVA_SIMULATED
#define KORVA_SIM_NO_KEY KORVA_SIMULATED
#define KORVA_SIM_REPLAY(...) KORVA_SIMULATED
#define KORVA_SIM_BY_HAND(...) KORVA_BY_HAND
#define KORVA_BY_HAND(fn, type, parameters)
#define PLATFORM_FUNCTION(fn, type, nullResult, parameters, effect) KORVA_CAT(KORVA_SIM_, effect)(fn, type, parameters)

extern "C" {

#include "platform_ops.def"

// The trigger's request: its words are the line's arguments.
int32_t sysCtrlHWTrigger(uint32_t handle, sysCtrlTrigger_t *request) {
    logged("sysCtrlHWTrigger %u %d %u %u %u", request->unit, request->slot, request->rsvd8, request->rsvd12,
           request->state);
    if (int32_t rc; refusedSlot("sysCtrlHWTrigger", handle, static_cast<int32_t>(request->unit), request->slot, &rc))
        return rc;
    if (request->state > 1) return kErrRange;
    return storeIntAt(stateKey("trigger"), request->slot, request->state);
}

} // extern "C"
