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
    {'(', 'k', 8181, swBinSetSyncEcho, 1, 0},
    {'(', 'l', 13, swBinConnectSyncPort, 1, 0},
    {'(', 'm', 13, swBinPowerSyncPort, 1, 0},
    {'(', 'n', 109, swBinInsertSyncExt, 1, 0},
    {'[', 'f', 9, swBinSetSyncConKVM, 1, 0},
    {'[', 'j', 13, swBinSetSyncConKVMEx, 1, 0},
    {'{', 'N', 41, swBinGetSyncBind, 1, 0},
    {'}', 'N', 25, swBinRetSyncBind, 1, 0},
    {'(', 'v', SYNC_RUN_MAX, swBinRunSyncRequest, 1, 0},
    {')', 'v', SYNC_ANSWER_MAX, swBinRetSyncAnswer, 1, 0},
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

// Without the partner link nothing is mirrored to the other board.
int swSyncAddEcho(const uint8_t*, int) { return 0; }
