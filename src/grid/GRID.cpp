// The grid of matrices as the switching task shares it: the grid state and
// the least forms of the requests and duties that are not built yet.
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

// ---------------------------------------------------------------------------
// Requests to the grid master: no grid link yet.
// ---------------------------------------------------------------------------
namespace {
int32_t swGridLinkDown(const char* fn) {
    logPrint(4, "%s(): grid link not available", fn);
    return -1;
}
}  // namespace

// On the grid master the switching requests run here, in the bracket of a
// grid switching operation.
int32_t swRequestSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    if (swGridIsMaster()) return swDoSetGridCpuCon(cpuId, conId, mode);
    return swGridLinkDown("swRequestSetGridCpuCon");
}
int32_t swRequestSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode) {
    if (swGridIsMaster()) return swDoSetGridCon(conId, cpuId, mode);
    return swGridLinkDown("swRequestSetGridCon");
}
int32_t swRequestSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode) {
    if (swGridIsMaster()) return swDoSetGridCpu(cpuId, conId, mode);
    return swGridLinkDown("swRequestSetGridCpu");
}
int32_t swRequestSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link) {
    if (swGridIsMaster()) return swDoSetGridConExt(conId, conSlot, cpuId, cpuSlot, link);
    return swGridLinkDown("swRequestSetGridConExt");
}
int32_t swRequestSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId) {
    if (swGridIsMaster()) return swDoSetGridRCpu(virtualCpuId, realCpuId);
    return swGridLinkDown("swRequestSetGridRCpu");
}
int32_t swRequestConnectGridPort(int port, int flag) {
    if (swGridIsMaster()) return swDoConnectGridPort(port, flag);
    return swGridLinkDown("swRequestConnectGridPort");
}
int32_t swRequestPowerGridPort(int, int) { return swGridLinkDown("swRequestPowerGridPort"); }
int32_t swRequestSetGridConKVM(uint32_t, uint32_t) { return -1; }
int32_t swRequestSetGridConKVMEx(uint32_t, uint32_t, uint32_t) { return -1; }


