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
std::atomic<int32_t> swGridMasterIndex{0};
uint32_t swGridMasterDate = 0;
uint32_t swGridMasterTime = 0;
std::atomic<int32_t> swGridTime{0};
SwGridPoll swGridPoll;

int swGridIsMember() { return cfgData.grid.ownIndex != 0 ? 1 : 0; }

int swGridIsMaster() {
    return swGridIsMember() && (cfgData.grid.own.flags & SW_GRID_MASTER) != 0 ? 1 : 0;
}
