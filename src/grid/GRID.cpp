// The grid of matrices in the form the switching task needs now: its state,
// the grid rows of the request tables, and duties that keep the matrix
// running on its own until grid membership is built.
#include "GRID.h"

#include "BIN.h"
#include "CFG.h"
#include "LAN.h"
#include "ECHO.h"
#include "LOG.h"
#include "MOD.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWUPDATE.h"

int32_t swGridStatus = 0;
int32_t swGridMasterIndex = 0;
uint32_t swGridMasterDate = 0;
uint32_t swGridMasterTime = 0;
int32_t swGridTime = 0;
SwGridPoll swGridPoll;

int swGridIsMember() { return cfgData.grid.ownIndex != 0 ? 1 : 0; }

int swGridIsMaster() {
    return swGridIsMember() && (cfgData.grid.own.flags & SW_GRID_MASTER) != 0 ? 1 : 0;
}

int swGridInitCallbacks() {
    if ((cfgData.sys.options & SW_GRID_OPTION) == 0 && !swGridIsMember()) return 0;
    binDisableRequest(swBinList, '*', BIN_ALL);
    binDisableRequest(lanBinList, '*', BIN_ALL);
    for (int server : {'[', ']', '/', '\\'}) binDisableRequest(lanBinList, server, BIN_ALL);
    binEnableRequest(swBinList, '*', 'U');
    binEnableRequest(lanBinList, '*', 'U');
    swGridPoll.time = 0;
    return 0;
}

// Without grid membership the matrix starts as it is.
int swGridInitConfig(int) { return 0; }

int swUpdateGridMaster() { return 0; }
int swUpdateGridPorts(int) { return 0; }
int swUpdateGridSlave() { return 0; }
int swUpdateGridSlaveData() { return 0; }

// No member to announce to.
int swRefreshGridMasterBusy(SwGridPoll*) { return 0; }

// ---------------------------------------------------------------------------
// Requests to the grid master: no grid link yet.
// ---------------------------------------------------------------------------
namespace {
int32_t swGridLinkDown(const char* fn) {
    logPrint(4, "%s(): grid link not available", fn);
    return -1;
}
}  // namespace

int32_t swRequestSetGridCpuCon(uint32_t, uint32_t, uint32_t) { return swGridLinkDown("swRequestSetGridCpuCon"); }
int32_t swRequestSetGridCon(uint32_t, uint32_t, uint32_t) { return swGridLinkDown("swRequestSetGridCon"); }
int32_t swRequestSetGridCpu(uint32_t, uint32_t, uint32_t) { return swGridLinkDown("swRequestSetGridCpu"); }
int32_t swRequestSetGridConExt(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    return swGridLinkDown("swRequestSetGridConExt");
}
int32_t swRequestSetGridRCpu(uint32_t, uint32_t) { return swGridLinkDown("swRequestSetGridRCpu"); }
int32_t swRequestConnectGridPort(int, int) { return swGridLinkDown("swRequestConnectGridPort"); }
int32_t swRequestPowerGridPort(int, int) { return swGridLinkDown("swRequestPowerGridPort"); }
int32_t swRequestSetGridConKVM(uint32_t, uint32_t) { return -1; }
int32_t swRequestSetGridConKVMEx(uint32_t, uint32_t, uint32_t) { return -1; }
int32_t swRequestSetGridLogin(BinRequestBuffer*) { return 1; }
int swRequestInsertGridExtender(int, const CfgExtRecord*) { return 0; }
// Outside a running grid no directory login is forwarded to a master.
int swRequestGetGridBind(BinRequestBuffer*, int) { return 0; }

int swHandleRemoveSlave(int mat, int notify) {
    if (mat < 1 || mat > CFG_MAT_MAX) return 0;
    CfgMatRecord& record = cfgData.mat[mat - 1];
    if ((uint32_t(record.flags) & CFG_FLAG_USED) == 0) return 0;
    echoLock();
    int first = static_cast<int>(uint32_t(record.firstModul));
    int last = static_cast<int>(uint32_t(record.lastModul));
    if (first < 1) first = 1;
    if (last > MOD_LIST_SIZE - 1) last = MOD_LIST_SIZE - 1;
    for (int slot = first; slot <= last; ++slot)
        if (modStatusWord(modList[slot]).load() != 0) swHandleRemoveModul(slot);
    record.flags = CFG_FLAG_USED;
    record.hostIp = 0;
    if (notify != 0) swUpdateMatData(mat - 1, 1, 0);
    echoUnlock();
    return 0;
}

int swHandleInsertGridPort(int) { return 0; }
int swHandleRemoveGridPort(int) { return 0; }
