// The partner board in the form the switching task needs now: the task row,
// its request table and the partner state.
#include "SYNC.h"

#include "CFG.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "TSK.h"

std::atomic<int32_t> syncConfigRequest{0};
std::atomic<int32_t> syncActive{0};

// The partner's frames with their own handlers on this board. Until the
// link is built they name the stand-in of the switching table, which
// answers NAK and logs that the request is not served yet.
BinListEntry syncBinList[] = {
    {'(', 'A', 13, swBinNotServed, 1, 0},
    {')', 'A', 8189, swBinNotServed, 1, 0},
    {')', 'O', 8149, swBinNotServed, 1, 0},
    {'(', 'i', 3, swBinNotServed, 1, 0},
    {')', 'i', 4088, swBinNotServed, 1, 0},
    {'(', 'j', 3, swBinNotServed, 1, 0},
    {')', 'j', 8184, swBinNotServed, 1, 0},
    {'(', 'k', 8181, swBinNotServed, 1, 0},
    {'(', 'l', 13, swBinNotServed, 1, 0},
    {'(', 'm', 13, swBinNotServed, 1, 0},
    {'(', 'n', 109, swBinNotServed, 1, 0},
    {'[', 'f', 9, swBinNotServed, 1, 0},
    {'[', 'j', 13, swBinNotServed, 1, 0},
    {'{', 'N', 41, swBinNotServed, 1, 0},
    {'}', 'N', 25, swBinNotServed, 1, 0},
    binEnd(swBinList),
};

void* taskSYNC(void*) {
    taskIdleWorker(TASK_SYNC);
    return nullptr;
}

int swSyncInitMaster() { return 0; }

// Without the link the second board keeps the configuration it loaded.
int swSyncInitSlave(int) { return 0; }

int swSyncFindConfig() { return 0; }

int swSyncUpdate(int) {
    syncActive = pioMSActive() != 0 ? 1 : 0;
    return 0;
}

int swSyncWait(int) { return 0; }

// Without the partner link nothing is mirrored to the other board and no
// directory login is forwarded to it.
int swSyncAddEcho(const uint8_t*, int) { return 0; }
int swRequestGetSyncBind(BinRequestBuffer*, int) { return 0; }

int32_t swDoSyncMasterRequest(BinRequestBuffer*) {
    if (!g_nSlaveCpu) {
        logAdd(4, "swDoSyncMasterRequest(): access violation");
        return 1;
    }
    logAdd(4, "swDoSyncMasterRequest(): request failed");
    return 1;
}

namespace {
// The second board's port requests: nothing to do while the partner is not
// active; the first board never sends them.
int32_t swSyncPortRequest(const char* fn) {
    if (!g_nSlaveCpu) logPrint(4, "%s(): access violation", fn);
    return 0;
}
}  // namespace

int32_t swRequestConnectSyncPort(int, int) { return swSyncPortRequest("swRequestConnectSyncPort"); }
int32_t swRequestPowerSyncPort(int, int) { return swSyncPortRequest("swRequestPowerSyncPort"); }

int swRequestInsertSyncExtender(int portIndex, const CfgExtRecord* record) {
    if (!g_nSlaveCpu) {
        logAdd(4, "swRequestInsertSyncExtender(): access violation");
        return 0;
    }
    logPrint(4, "swRequestInsertSyncExtender(): PORT=%i EXT=%i", portIndex + 1, static_cast<int>(uint32_t(record->id)));
    logAdd(4, "swRequestInsertSyncExtender(): request failed");
    return 0;
}
