// The switching task: its request table, start-up, request loop, periodic
// work and stop.
#include "SWITCH.h"

#include <cstddef>
#include <cstring>

#include "BINCFG.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "COM.h"
#include "GRID.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PIPE.h"
#include "STX.h"
#include "SWBUS.h"
#include "SWCFG.h"
#include "SWMODUL.h"
#include "SWPORT.h"
#include "SWEXT.h"
#include "SWIOREQ.h"
#include "SWREQ.h"
#include "SWSYS.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "SYS.h"
#include "TSK.h"
#include "UTIL.h"

// A row whose handler comes with a later module names that handler here;
// until it exists the row runs swBinNotServed.
#define SW_NOT_YET(handler) swBinNotServed

// ---------------------------------------------------------------------------
// The request table. Rows without a handler are answers and pass-through
// frames that this board forwards or receives and runs nowhere; for the
// frames sent to the I/O boards the row is also the key of their I/O lock.
// A maximum length of 3 is a fixed three-byte frame without length field.
// ---------------------------------------------------------------------------
BinListEntry swBinList[] = {
    // Configuration server.
    {'(', 'A', 13, binGetCfgData, 0, 0},
    {')', 'A', 8189, swBinRetCfgData, 99, 0},
    {'(', 'B', 8189, binSetCfgData, 99, 0},
    {'(', 'C', 3, binGetSysData, 0, 0},
    {')', 'C', 665, binSetSysData, 99, 0},
    {'(', 'D', 665, swBinNewSysData, 10, 0},
    {'(', 'E', 9, binGetPortData, 0, 0},
    {')', 'E', 8189, binSetPortData, 99, 0},
    {'(', 'F', 8189, swBinNewPortData, 10, 0},
    {'(', 'G', 9, binGetCpuData, 0, 0},
    {')', 'G', 8121, binSetCpuData, 99, 0},
    {'(', 'H', 8121, swBinNewCpuData, 10, 0},
    {'(', 'I', 9, binGetConData, 0, 0},
    {')', 'I', 7913, binSetConData, 99, 0},
    {'(', 'J', 7913, swBinNewConData, 10, 0},
    {'(', 'K', 9, binGetExtData, 0, 0},
    {')', 'K', 8169, binSetExtData, 99, 0},
    {'(', 'L', 8169, swBinNewExtData, 10, 0},
    {'(', 'M', 9, binGetUserData, 0, 0},
    {')', 'M', 8017, binSetUserData, 99, 0},
    {'(', 'N', 8017, swBinNewUserData, 10, 0},
    {'(', 'O', 9, binGetModList, 0, 0},
    {')', 'O', 8149, binSetModList, 99, 0},
    {'(', 'P', 8149, swBinNewModList, 99, 0},
    {'(', 'Q', 3, binGetTimeStamp, 0, 0},
    {')', 'Q', 29, binSetTimeStamp, 99, 0},
    {'(', 'R', 29, binSetTimeStamp, 99, 0},
    {'(', 'S', 3, swBinGetTime, 0, 0},
    {')', 'S', 12, nullptr, 0, 0},
    {'(', 'T', 12, swBinSetTime, 10, 0},
    {'(', 'U', 7, swBinOpenConfig, 1, 0},
    {'(', 'V', 7, swBinSaveConfig, 1, 0},
    {'(', 'W', 3, binGetCfgEntry, 0, 0},
    {')', 'W', 833, binSetCfgEntry, 99, 0},
    {'(', 'X', 833, binSetCfgEntry, 99, 0},
    {'(', 'Y', 9, binGetFKeyData, 0, 0},
    {')', 'Y', 8185, binSetFKeyData, 99, 0},
    {'(', 'Z', 8185, swBinNewFKeyData, 10, 0},
    {'(', 'a', 9, nullptr, 0, 0},
    {'(', 'e', 9, binGetMatData, 0, 0},
    {')', 'e', 1449, binSetMatData, 99, 0},
    {'(', 'f', 1449, swBinNewMatData, 10, 0},
    {'(', 'g', 665, swBinSyncSysData, 10, 0},
    {'(', 'h', 1449, swBinSyncMatData, 10, 0},
    {'(', 'i', 3, nullptr, 0, 0},
    {')', 'i', 4088, nullptr, 0, 0},
    {'(', 'j', 3, nullptr, 0, 0},
    {')', 'j', 8184, nullptr, 0, 0},
    {'(', 'k', 8181, nullptr, 0, 0},
    {'(', 'l', 13, nullptr, 0, 0},
    {'(', 'm', 13, nullptr, 0, 0},
    {'(', 'n', 109, nullptr, 0, 0},
    {'(', 'o', 37, nullptr, 10, 0},
    {')', 'o', 9, nullptr, 10, 0},
    {'(', 'p', 9, binGetRemData, 0, 0},
    {')', 'p', 8073, binSetRemData, 99, 0},
    {'(', 'q', 8073, swBinNewRemData, 10, 0},
    {'(', 'r', 8, nullptr, 99, 0},
    {'(', 's', 40, nullptr, 99, 0},
    // System server.
    {'<', 'A', 8, swBinGetVersion, 0, 0},
    {'>', 'A', 40, nullptr, 0, 0},
    {'<', 'B', 8, swBinSetUpdateOpen, 10, 0},
    {'<', 'C', 8192, swBinSetUpdateWrite, 10, 0},
    {'<', 'D', 8, swBinSetUpdateClose, 10, 0},
    {'<', 'E', 8, swBinSetReset, 10, 0},
    {'<', 'F', 8, nullptr, 0, 0},
    {'>', 'F', 16, nullptr, 0, 0},
    {'<', 'G', 8, swBinGetName, 0, 0},
    {'>', 'G', 8184, nullptr, 0, 0},
    {'<', 'H', 8, swBinGetEEProm, 0, 0},
    {'>', 'H', 136, nullptr, 0, 0},
    {'>', 'H', 135, nullptr, 0, 0},
    {'<', 'I', 136, swBinSetEEProm, 10, 0},
    {'<', 'J', 136, swBinSetFileOpen, 10, 0},
    {'<', 'K', 8, swBinGetFileRead, 10, 0},
    {'>', 'K', 8192, nullptr, 0, 0},
    {'<', 'L', 8192, swBinSetFileWrite, 10, 0},
    {'<', 'M', 6, swBinSetFileClose, 10, 0},
    {'<', 'N', 6, swBinGetDirectory, 10, 0},
    {'>', 'N', 6154, nullptr, 0, 0},
    {'<', 'O', 8, swBinGetSerial, 10, 0},
    {'>', 'O', 12, nullptr, 0, 0},
    {'<', 'P', 12, swBinSetSerial, 10, 0},
    {'<', 'Q', 7, nullptr, 99, 0},
    {'>', 'Q', 8, nullptr, 99, 0},
    {'<', 'R', 35, nullptr, 99, 0},
    {'>', 'R', 35, nullptr, 99, 0},
    {'<', 'S', 136, swBinSetOsd, 10, 0},
    {'<', 'T', 16, swBinGetUpdateRead, 10, 0},
    {'>', 'T', 8192, nullptr, 10, 0},
    {'<', 'U', 6, swBinGetDirInfo, 10, 0},
    {'>', 'U', 22, nullptr, 0, 0},
    {'<', 'W', 12, nullptr, 99, 0},
    {'>', 'W', 8076, nullptr, 99, 0},
    {'<', 'V', 8076, nullptr, 99, 0},
    // Switching server.
    {'[', 'A', 3, swBinSetAllOff, 1, 0},
    {'[', 'B', 7, swBinGetPort, 0, 0},
    {']', 'B', 9, nullptr, 0, 0},
    {'[', 'C', 9, swBinSetPort, 1, 0},
    {'[', 'D', 4071, swBinGetPortBlock, 0, 0},
    {']', 'D', 8135, nullptr, 0, 0},
    {'[', 'E', 8135, swBinSetPortBlock, 1, 0},
    {'[', 'F', 9, swBinSetPortEx, 1, 0},
    {'[', 'G', 8135, swBinSetPortBlockEx, 1, 0},
    {'[', 'H', 7, swBinGetCon, 0, 0},
    {']', 'H', 9, nullptr, 0, 0},
    {'[', 'I', 9, swBinSetCon, 1, 0},
    {'[', 'J', 2055, swBinGetConBlock, 0, 0},
    {']', 'J', 4103, nullptr, 0, 0},
    {'[', 'K', 4103, swBinSetConBlock, 1, 0},
    {'[', 'L', 7, swBinGetCpu, 0, 0},
    {']', 'L', 9, nullptr, 0, 0},
    {'[', 'M', 9, swBinSetCpu, 1, 0},
    {'[', 'N', 1031, swBinGetCpuBlock, 0, 0},
    {']', 'N', 2055, nullptr, 0, 0},
    {'[', 'O', 2055, swBinSetCpuBlock, 1, 0},
    {'[', 'P', 9, swBinSetCpuCon, 1, 0},
    {'[', 'Q', 4103, swBinSetCpuConBlock, 1, 0},
    {'[', 'R', 3, swBinGetCpuConMatrix, 0, 0},
    {']', 'R', 6153, nullptr, 0, 0},
    {'[', 'S', 6153, swBinSetCpuConMatrix, 1, 0},
    {'[', 'T', 7, swBinGetVCon, 0, 0},
    {']', 'T', 9, nullptr, 0, 0},
    {'[', 'U', 9, swBinSetVCon, 1, 0},
    {'[', 'V', 7, swBinGetRCpu, 0, 0},
    {']', 'V', 9, nullptr, 0, 0},
    {'[', 'W', 9, swBinSetRCpu, 1, 0},
    {'[', 'X', 2055, swBinGetVConBlock, 0, 0},
    {']', 'X', 4103, nullptr, 0, 0},
    {'[', 'Y', 4103, swBinSetVConBlock, 1, 0},
    {'[', 'Z', 1031, swBinGetRCpuBlock, 0, 0},
    {']', 'Z', 2055, nullptr, 0, 0},
    {'[', 'a', 2055, swBinSetRCpuBlock, 1, 0},
    {'[', 'b', 11, swBinSetCpuConEx, 1, 0},
    {'[', 'c', 15, swBinSetCpuConInt, 1, 0},
    {'[', 'd', 7, swBinGetLogin, 0, 0},
    {']', 'd', 9, swBinRetLogin, 0, 0},
    {'[', 'e', 9, swBinSetLogin, 1, 0},
    {'[', 'f', 9, swBinSetConKVM, 1, 0},
    {'[', 'g', 7, binGetCpuList, 1, 0},
    {']', 'g', 6153, nullptr, 1, 0},
    {'[', 'h', 7, binGetConList, 1, 0},
    {']', 'h', 6153, nullptr, 1, 0},
    {'[', 'i', 7, binGetUserList, 1, 0},
    {']', 'i', 6153, nullptr, 1, 0},
    {'[', 'j', 13, swBinSetConKVMEx, 1, 0},
    {'[', 'k', 7, nullptr, 99, 0},
    {'[', 'l', 13, swBinSetConExt, 1, 0},
    {'[', 'm', 7, swBinGetConKVM, 0, 0},
    {']', 'm', 9, nullptr, 0, 0},
    {'[', 'n', 7, nullptr, 0, 0},
    {'[', 'o', 13, swBinSetMacro, 1, 0},
    {'[', 'p', 7, swBinGetGCpu, 0, 0},
    {']', 'p', 9, nullptr, 0, 0},
    {'[', 'q', 9, swBinSetGCpu, 1, 0},
    {'[', 'r', 11, swBinSetFixColor, 1, 0},
    {'[', 'z', 3, binGetStatus, 0, 0},
    {']', 'z', 25, nullptr, 0, 0},
    // I/O-board server.
    {'{', 'A', 7, nullptr, 99, 0},
    {'{', 'B', 3, nullptr, 99, 0},
    {'}', 'B', 8186, swBinRetRequest, 99, 0},
    {'{', 'C', 3, nullptr, 99, 0},
    {'{', 'D', 3, nullptr, 99, 0},
    {'}', 'D', 76, swBinRetPortStatus, 99, 0},
    {'{', 'E', 37, nullptr, 99, 0},
    {'{', 'F', 13, swBinSetFKey, 99, 0},
    {'{', 'G', 17, swBinSetCMD, 10, 0},
    {'{', 'H', 89, swBinSetLogFile, 99, 0},
    {'{', 'I', 23, nullptr, 99, 0},
    {'}', 'I', 23, nullptr, 99, 0},
    {'{', 'J', 22, nullptr, 99, 0},
    {'}', 'J', 22, nullptr, 99, 0},
    {'{', 'K', 13, swBinGetBusy, 99, 0},
    {'}', 'K', 13, swBinRetBusy, 10, 0},
    {'{', 'L', 3, nullptr, 99, 0},
    {'{', 'M', 3, nullptr, 99, 0},
    {'{', 'N', 41, swBinGetBind, 99, 0},
    {'}', 'N', 25, nullptr, 99, 0},
    {'{', 'O', 3, nullptr, 99, 0},
    {'}', 'O', 9, nullptr, 99, 0},
    {'{', 'P', 9, nullptr, 99, 0},
    // Grid server.
    {'*', 'A', 8191, swBinSetBroadcast, 0, 0},
    {'*', 'B', 85, swBinGetGridMaster, 0, 0},
    {'*', 'C', 97, swBinSetGridMaster, 0, 0},
    {'*', 'D', 17, swBinGetGridNext, 0, 0},
    {'*', 'E', 137, swBinGetGridConfig, 0, 0},
    {'*', 'F', 8153, swBinSetGridConfig, 0, 0},
    {'*', 'G', 13, swBinGetGridModule, 0, 0},
    {'*', 'H', 8153, swBinSetGridModule, 0, 0},
    {'*', 'I', 13, swBinGetGridStatus, 0, 0},
    {'*', 'J', 4096, swBinRetGridStatus, 0, 0},
    {'*', 'K', 13, swBinGetGridRequest, 0, 0},
    {'*', 'L', 8192, swBinRetGridRequest, 0, 0},
    {'*', 'M', 13, swBinSetGridCon, 0, 0},
    {'*', 'N', 13, swBinSetGridCpu, 0, 0},
    {'*', 'O', 17, swBinSetGridCpuCon, 0, 0},
    {'*', 'P', 13, swBinConnectGridPort, 0, 0},
    {'*', 'Q', 13, swBinPowerGridPort, 0, 0},
    {'*', 'R', 263, swBinSetGridPort, 0, 0},
    {'*', 'S', 17, swBinSetGridSocket, 0, 0},
    {'*', 'T', 11, swBinSetGridRCpu, 0, 0},
    {'*', 'U', 13, swBinGetGridInfo, 0, 0},
    {'*', 'V', 95, nullptr, 0, 0},
    {'*', 'W', 9, swBinRetGridLogin, 0, 0},
    {'*', 'X', 17, swBinSetGridConExt, 0, 0},
    {'*', 'Y', 9, swBinSetGridConKVM, 0, 0},
    {'*', 'Z', 13, swBinSetGridConKVMEx, 0, 0},
    {'*', 'a', 109, swBinInsertGridExtender, 0, 0},
    {'*', 'b', 13, swBinSetGridBusy, 0, 0},
    {'*', 'c', 41, swBinGetGridBind, 0, 0},
    {'*', 'd', 25, swBinRetGridBind, 0, 0},
    {'*', 'e', 9, swBinSetGridLogin, 0, 0},
    // Switching server with CRC.
    {'/', 'A', 3, swBinSetAllOff, 1, 0},
    {'/', 'B', 7, swBinGetPort, 0, 0},
    {'\\', 'B', 9, nullptr, 0, 0},
    {'/', 'C', 9, swBinSetPort, 1, 0},
    {'/', 'D', 4071, swBinGetPortBlock, 0, 0},
    {'\\', 'D', 8135, nullptr, 0, 0},
    {'/', 'E', 8135, swBinSetPortBlock, 1, 0},
    {'/', 'F', 9, swBinSetPortEx, 1, 0},
    {'/', 'G', 8135, swBinSetPortBlockEx, 1, 0},
    {'/', 'H', 7, swBinGetCon, 0, 0},
    {'\\', 'H', 9, nullptr, 0, 0},
    {'/', 'I', 9, swBinSetCon, 1, 0},
    {'/', 'J', 2055, swBinGetConBlock, 0, 0},
    {'\\', 'J', 4103, nullptr, 0, 0},
    {'/', 'K', 4103, swBinSetConBlock, 1, 0},
    {'/', 'L', 7, swBinGetCpu, 0, 0},
    {'\\', 'L', 9, nullptr, 0, 0},
    {'/', 'M', 9, swBinSetCpu, 1, 0},
    {'/', 'N', 1031, swBinGetCpuBlock, 0, 0},
    {'\\', 'N', 2055, nullptr, 0, 0},
    {'/', 'O', 2055, swBinSetCpuBlock, 1, 0},
    {'/', 'P', 9, swBinSetCpuCon, 1, 0},
    {'/', 'Q', 2055, swBinSetCpuConBlock, 1, 0},
    {'/', 'R', 3, swBinGetCpuConMatrix, 0, 0},
    {'\\', 'R', 6153, nullptr, 0, 0},
    {'/', 'S', 6153, swBinSetCpuConMatrix, 1, 0},
    {'/', 'T', 7, swBinGetVCon, 0, 0},
    {'\\', 'T', 9, nullptr, 0, 0},
    {'/', 'U', 9, swBinSetVCon, 1, 0},
    {'/', 'V', 7, swBinGetRCpu, 0, 0},
    {'\\', 'V', 9, nullptr, 0, 0},
    {'/', 'W', 9, swBinSetRCpu, 1, 0},
    {'/', 'X', 2055, swBinGetVConBlock, 0, 0},
    {'\\', 'X', 4103, nullptr, 0, 0},
    {'/', 'Y', 4103, swBinSetVConBlock, 1, 0},
    {'/', 'Z', 1031, swBinGetRCpuBlock, 0, 0},
    {'\\', 'Z', 2055, nullptr, 0, 0},
    {'/', 'a', 2055, swBinSetRCpuBlock, 1, 0},
    {'/', 'b', 11, swBinSetCpuConEx, 1, 0},
    {'/', 'c', 15, swBinSetCpuConInt, 1, 0},
    {'/', 'd', 7, swBinGetLogin, 0, 0},
    {'\\', 'd', 9, swBinRetLogin, 0, 0},
    {'/', 'e', 9, swBinSetLogin, 1, 0},
    {'/', 'f', 9, swBinSetConKVM, 1, 0},
    {'/', 'g', 7, binGetCpuList, 1, 0},
    {'\\', 'g', 6153, nullptr, 1, 0},
    {'/', 'h', 7, binGetConList, 1, 0},
    {'\\', 'h', 6153, nullptr, 1, 0},
    {'/', 'i', 7, binGetUserList, 1, 0},
    {'\\', 'i', 6153, nullptr, 1, 0},
    {'/', 'j', 13, swBinSetConKVMEx, 1, 0},
    {'/', 'k', 7, nullptr, 99, 0},
    {'/', 'l', 13, swBinSetConExt, 1, 0},
    {'/', 'm', 7, swBinGetConKVM, 0, 0},
    {'\\', 'm', 9, nullptr, 0, 0},
    {'/', 'n', 7, nullptr, 0, 0},
    {'/', 'o', 13, swBinSetMacro, 1, 0},
    {'/', 'p', 7, swBinGetGCpu, 0, 0},
    {'\\', 'p', 9, nullptr, 0, 0},
    {'/', 'q', 9, swBinSetGCpu, 1, 0},
    {'/', 'r', 11, swBinSetFixColor, 1, 0},
    {'/', 'z', 3, binGetStatus, 0, 0},
    {'\\', 'z', 25, nullptr, 0, 0},
    binEnd(),
};

// ---------------------------------------------------------------------------
// Process-wide state.
// ---------------------------------------------------------------------------
std::atomic<int32_t> swIORequestsLocked{0};
// Bus rate this board uses towards the I/O boards. swUpdateSpeed() acts on two values only, 200000
// and 460800. Where the rate changes for boards already in use, the boards are told first and this
// variable follows, so both ends change over together.
std::atomic<int32_t> swModulSpeed{200000};
// Nonzero keeps swUpdateSpeed() from raising the bus to 460800. It is set when a board cannot be
// read back at the high rate or when a board of another version turns up at start-up, and cleared
// by swInitConfig().
std::atomic<int32_t> swIOSpeedLocked{0};
std::atomic<int32_t> swIOUpdatesLocked{0};

// Running boards polled by one swUpdatePorts() call. swLoop() sets it in each pass: 4 when no
// request was waiting, 2 when one was.
int32_t swModulCount = 4;
// Slot at which the next swUpdatePorts() call goes on. It survives between calls, so the polling
// goes round the range instead of starting at its first slot again.
int32_t swModulLoop = 0;
// Set of ready boards, 64 bits in two words. The bit number is the position within this board's
// range, starting at 1, and not the slot number by which modList is indexed. Use swSlotPosition()
// to get from one to the other.
uint32_t swModulReady[2] = {0, 0};
int32_t swModulDelay = 2000;
int32_t swModulTime = 0;
// clockMS() value of the last directory refresh. swInitConfig() sets it too, so the first refresh
// comes a full period after start-up and not at once.
int32_t swLdapTime = 0;
int32_t swGridSize = 0;
char swVersion[2][36];
FILE* swFile = nullptr;
int32_t swFileMode = 0;
// clockMS() value at the end of the latest periodic turn. It also advances on a second board that
// skipped the work because syncActive is 0, whereas swPeriodicCount counts only the runs really
// made.
std::atomic<int32_t> swPeriodicTime{0};
std::atomic<int32_t> swPeriodicCount{0};

BinRequestBuffer rbSwitchIntRequest;
BinRequestBuffer rbSwitchLdapRequest;

namespace {

constexpr int SW_WAIT_MS = 20;               // wait of one pass for requests
constexpr int SW_PERIOD_MS = 40;             // least gap between two periodic runs
constexpr int SW_LDAP_PERIOD_MS = 300000;    // directory refresh
constexpr int SW_LDAP_WAIT_MS = 2000;
constexpr int32_t SW_SPEED_LOW = 200000;
constexpr int32_t SW_SPEED_HIGH = 460800;
constexpr int SW_PAIR_MODULES = 36;          // slots of each board of a 576-port pair
constexpr int SW_PAIR_PORTS = 288;

constexpr uint32_t SW_STATUS_RUNNING = 0x7;          // low status bits: initialised and running
constexpr uint32_t SW_STATUS_FAST = 0x40;            // the board runs the bus at 460800 too
constexpr uint32_t SW_STATUS_REQUESTS = 0x8000000;   // requests queued on the board
constexpr uint32_t SW_STATUS_UP = 0x6;               // own status bits set at start-up
// With this option bit set, swUpdatePorts() goes on polling a board whose NAK count has reached
// MOD_NAK_LIMIT instead of shutting it down.
constexpr uint32_t SW_OPT_KEEP_INVALID = 0x4000000;
constexpr uint32_t SW_NET_LDAP = 0x400;
constexpr uint32_t SW_MAT_ONLINE = 0x1;

// Role bits of the system flags.
constexpr uint32_t SW_SYS_FIRST = 0x1000000;
constexpr uint32_t SW_SYS_SECOND = 0x2000000;
constexpr uint32_t SW_SYS_PRIMARY = 0x4000000;
constexpr uint32_t SW_SYS_SECONDARY = 0x8000000;

// The request pipes in the order they are served, each with its table.
struct SwRequestPipe {
    PipeDescriptor* request;
    // Passed through pipeServe() as an untyped pointer and cast back in swServe(), so it must
    // point to a BinListEntry table. Only the sync pipe uses a table other than swBinList.
    BinListEntry* table;
};
const SwRequestPipe swRequestPipes[] = {
    {&pdSyncRequest, syncBinList}, {&pdLanRequest, swBinList},  {&pdLanApiRequest, swBinList},
    {&pdLanGridRequest, swBinList}, {&pdUartRequest, swBinList}, {&pdOsd1Request, swBinList},
};

// ---------------------------------------------------------------------------
// Helpers.
// ---------------------------------------------------------------------------
// Runs one handed-over request through the pipe's table.
void swServe(BinRequestBuffer* request, void* table) { swDoRequest(static_cast<BinListEntry*>(table), request); }

// This board's range from the own matrix record; on a board of a 576-port
// pair each board drives its half. A record that names no range yet (no
// consistency check has run on it) leaves the whole chassis of the matrix
// type.
void swSetRange() {
    // The range is worked out in locals and stored in the globals at the end. swInitConfig() calls
    // this twice: once to know which slots to search, and again after the search, because the
    // configuration found may name another range.
    const CfgMatRecord& own = cfgData.grid.own;
    int firstModul = static_cast<int>(uint32_t(own.firstModul));
    int lastModul = static_cast<int>(uint32_t(own.lastModul));
    int firstPort = static_cast<int>(uint32_t(own.firstPort));
    int lastPort = static_cast<int>(uint32_t(own.lastPort));
    if (firstModul < 1 || lastModul < firstModul || firstPort < 1 || lastPort < firstPort) {
        firstModul = 1;
        lastModul = g_nModulCount;
        firstPort = 1;
        lastPort = g_nPortCount;
    }
    // With a matrix of modules 1 to 72 and ports 1 to 576, the first board keeps modules 1 to 36
    // and ports 1 to 288, and the second takes 37 to 72 and 289 to 576. Without a partner neither
    // branch applies and the range stays whole.
    if (g_nMasterCpu) {
        lastModul -= SW_PAIR_MODULES;
        lastPort -= SW_PAIR_PORTS;
    } else if (g_nSlaveCpu) {
        firstModul += SW_PAIR_MODULES;
        firstPort += SW_PAIR_PORTS;
    }
    g_nFirstModul = firstModul;
    g_nLastModul = lastModul;
    g_nFirstPort = firstPort;
    g_nLastPort = lastPort;
}

// Writes the bit both ways. The system record may have come from an I/O board or from the partner,
// so a role bit that does not fit this CPU has to be cleared as well as the right one set.
void swSetRoleFlag(uint32_t bit, bool on) {
    if (on) cfgData.sys.flags |= bit;
    else cfgData.sys.flags &= ~bit;
}

// A board that left its slot while it was polled.
void swRemoveBoard(int slot) {
    swHandleRemoveModul(slot);
    // The set counts from the first slot of the range: with g_nFirstModul at 37, slot 40 is bit 4.
    CLRBIT64(slot - g_nFirstModul + 1, &swModulReady[0], &swModulReady[1]);
}

// The periodic run.
void swPeriodicRun() {
    // The second board of a pair does only the part on its own I/O boards and the data update.
    // Temperature, directory and grid work is left to the first board, hence the early return
    // below.
    if (!g_nSlaveCpu) msGetTempMon();
    // The ports are polled only in a run in which swRdyRequest() returned 0; otherwise the polling
    // waits for a later run, while the data update goes ahead regardless.
    if (swRdyRequest() == 0) swUpdatePorts();
    swUpdateData();
    if (g_nSlaveCpu) return;
    swUpdateLdap();
    if (!swGridIsMember()) return;
    // The master's own grid update comes before the master data and the ports, and a member that
    // is not master runs just the two slave steps. The role is asked anew in each run, so a change
    // of master takes effect at the next one.
    if (swGridIsMaster()) {
        swUpdateGrid();
        swUpdateGridMaster();
        swUpdateGridMasterData();
        swUpdateGridPorts(1);
    } else {
        swUpdateGridSlave();
        swUpdateGridSlaveData();
    }
}

// The request loop; returns when the task is to stop.
void swLoop() {
    int lastRun = clockMS();
    swPeriodicTime = lastRun;
    for (;;) {
        // Read once per pass, so that the test here and the one after the requests were served
        // decide on the same role.
        int master = swGridIsMaster();
        // A grid master stays in the loop after the program has begun to stop and goes on serving
        // requests until lanGridSockets is 0. A board that is not master leaves at once.
        if (!mainRunning() && !master) break;

        // The wait chain runs the other way round: taskOSD1 first, taskLAN last.
        pdOsd1Request.nextPipe = &pdSyncRequest;
        // These links only set what pipeSelect() waits on. The order of serving comes from
        // swRequestPipes, where the sync pipe stands first and taskOSD1 last.
        pdSyncRequest.nextPipe = &pdUartRequest;
        pdUartRequest.nextPipe = &pdLanGridRequest;
        pdLanGridRequest.nextPipe = &pdLanApiRequest;
        pdLanApiRequest.nextPipe = &pdLanRequest;
        pdLanRequest.nextPipe = nullptr;
        fd_set readySet;
        taskSetWaiting(TASK_SWITCH);
        int ready = pipeSelect(&pdOsd1Request, &readySet, SW_WAIT_MS);
        taskSetActive(TASK_SWITCH);

        // A pass without requests may poll four boards. Once a request was waiting the number is
        // halved below, which shortens the periodic run and brings the next look at the pipes
        // sooner.
        swModulCount = 4;
        // Done before the requests are served, so that the requests of this pass and the polling
        // after them run at one settled rate.
        swUpdateSpeed();
        if (ready > 0) {
            swModulCount = 2;
            // At most one token per pipe and pass, so no requester starves
            // the others.
            for (const SwRequestPipe& p : swRequestPipes)
                if (pipeIsReady(p.request, &readySet)) pipeServe(p.request, swServe, p.table);
        }

        // From here on a stopping grid master only serves pipes: the continue skips both the
        // partner update and the periodic run.
        if (!mainRunning()) {
            if (master && lanGridSockets == 0) break;
            continue;
        }
        // Only the boards of a pair have a partner to keep in step. A pending syncConfigRequest
        // takes the place of the normal update in this pass.
        if (g_nMasterCpu || g_nSlaveCpu) {
            if (syncConfigRequest) swSyncWait(TASK_BUSY);
            else swSyncUpdate(1);
        }

        int now = clockMS();
        // Without this, a lastRun of 86399990 and a now of 5 would give a large negative gap, and
        // no periodic run would start until the clock had caught up. After the reset the next run
        // is due 40 ms later.
        if (lastRun > now) lastRun = now;   // the clock wrapped at midnight
        if (now - lastRun < SW_PERIOD_MS) continue;
        // A second board does periodic work only while syncActive is set. The times below are
        // still renewed, so it looks again after another period and not in each pass.
        if (!g_nSlaveCpu || syncActive) {
            swPeriodicRun();
            ++swPeriodicCount;
        }
        // Taken after the work and not before it, so the gap is measured from the end of a run:
        // even after a run of 100 ms, at least 40 ms remain for requests.
        lastRun = clockMS();
        swPeriodicTime = lastRun;
    }
}

void swOpenOutgoingPipes() {
    // The two request pipes own a buffer in which the request is built; the return pipes are set
    // up without one. This runs only after a successful start-up, and swStop() relies on that when
    // it decides whether to close them.
    pipeInit(&pdSwitchIntRequest, &rbSwitchIntRequest);
    pipeInit(&pdSwitchIntReturn, nullptr);
    pipeInit(&pdSwitchLdapRequest, &rbSwitchLdapRequest);
    pipeInit(&pdSwitchLdapReturn, nullptr);
    pipeOpen(&pdSwitchIntRequest);
    pipeOpen(&pdSwitchIntReturn);
    pipeOpen(&pdSwitchLdapRequest);
    pipeOpen(&pdSwitchLdapReturn);
}

void swCloseOutgoingPipes() {
    pipeClose(&pdSwitchIntRequest);
    pipeClose(&pdSwitchIntReturn);
    pipeClose(&pdSwitchLdapRequest);
    pipeClose(&pdSwitchLdapReturn);
}

// The stop: after the loop, or at once after a failed start-up (whose
// outgoing pipes were never opened).
void swStop(bool loopRan) {
    TaskEntry& self = taskData[TASK_SWITCH];
    if (loopRan) swCloseOutgoingPipes();
    logAdd(3, "taskSWITCH: stopping");
    // Cleared before the UART is closed and the LAN rows are disabled, so ready is already 0 while
    // the rest is taken down. The state becomes TASK_STOPPED only as the very last step.
    self.ready = 0;
    comClose(&comIoUart);
    // Takes back the rows that swInitConfig() enabled for the LAN connections.
    binDisableRequest(lanBinList, BIN_ALL, BIN_ALL);
    // A requester still waiting for its token stops waiting.
    pipeNotifySwitchStop();
    if (swFile != nullptr) fclose(swFile);
    swFile = nullptr;
    swFileMode = 0;
    // The own status and its copy in row 0 both fall back to bit 0 alone. The bits of SW_STATUS_UP
    // are gone with that, so the row no longer passes the SW_STATUS_RUNNING test, which wants all
    // three low bits.
    modMyStatusStore(1);
    modStatusWord(modList[0]).store(1);
    if (swGridIsMember()) {
        // ownIndex counts from 1, and 0 or a value beyond CFG_MAT_MAX names no record. The check
        // keeps the index into mat within the array.
        int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
        if (own >= 1 && own <= CFG_MAT_MAX) cfgData.mat[own - 1].flags &= ~SW_MAT_ONLINE;
        // Forget the grid master, its date and time and its address, so that nothing from this run
        // is still taken for current once the task has stopped.
        swGridMasterIndex = 0;
        swGridMasterDate = 0;
        swGridMasterTime = 0;
        ipGridMaster = 0;
        swGridStatus = 6;
    }
    logAdd(3, "taskSWITCH: stopped");
    self.state = TASK_STOPPED;
}

}  // namespace

// ---------------------------------------------------------------------------
// Requests.
// ---------------------------------------------------------------------------
int swBinNotServed(BinRequestBuffer* request) {
    // Without a buffer there is nowhere to put an answer, so nothing is done. A request that does
    // exist is answered with NAK, so the sender learns that it was not run.
    if (request == nullptr) return 0;
    const uint8_t* frame = request->request.data;
    if (frame[0] == BIN_STX)
        logPrint(3, "swBinNotServed(): request STX %c not served yet", frame[1]);
    else
        logPrint(3, "swBinNotServed(): request ESC %c %c not served yet", frame[1], frame[2]);
    return binNAK(request);
}

// The first byte decides the way: an ESC frame goes through the given table, while an STX frame
// uses the STX list and ignores the table. The result is that of binDoRequest() for ESC, 1 or 0
// for STX, and 0 for an empty request or another first byte.
int swDoRequest(BinListEntry* table, BinRequestBuffer* request) {
    if (request == nullptr || request->request.count < 1) return 0;
    const uint8_t* frame = request->request.data;
    if (frame[0] == BIN_ESC) {
        // A request never leaves a port bracket open behind it.
        int depth = swUpdateCollecting();
        int result = binDoRequest(table, request);
        // Brings the collecting of port changes back to the depth noted before the handler ran,
        // whatever the handler opened. The result is kept in a local, so this step cannot change
        // it.
        swUpdateEndCollect(depth);
        return result;
    }
    if (frame[0] == BIN_STX && request->request.count >= 2) {
        // The row is looked up here only for the return value: 1 needs a row, a handler and an
        // unlocked request. stxDoRequest() is called in either case and deals with a code that has
        // no handler itself.
        const StxListEntry* row = stxGetServer(frame[1]);
        int runs = row != nullptr && row->handler != nullptr && stxUnlockedRequest(frame[1]) ? 1 : 0;
        stxDoRequest(request);
        return runs;
    }
    return 0;
}

// Serves the grid pipe alone, outside the loop's normal turn and without waiting in pipeSelect().
// It uses the same table as the loop, so a grid request is handled alike in both places.
int swQueryGridSocket() { return pipeServe(&pdLanGridRequest, swServe, swBinList); }

int swUpdateGridSocket(SwGridPoll* poll) {
    // The pipe is served in either case. With a poll given, the caller gets the result of
    // swRefreshGridMasterBusy() instead of the pipe's.
    int result = swQueryGridSocket();
    if (poll != nullptr) result = swRefreshGridMasterBusy(poll);
    return result;
}

// ---------------------------------------------------------------------------
// Periodic steps.
// ---------------------------------------------------------------------------
void swUpdateSpeed() {
    // At 460800 the function only looks for a reason to go down, at 200000 only for leave to go
    // up. While swModulSpeed holds another value it does nothing.
    if (swModulSpeed == SW_SPEED_HIGH) {
        if (!swIORequestsLocked) return;
        // A board of the wrong version is present: back to the rate every
        // board speaks.
        if (modReady(255) != 0) {
            // Ready boards are told while this side still runs at the old rate and then get a
            // short pause to change over. Setting swModulSpeed first would send the command at a
            // rate they are not yet listening to.
            for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
                if (modGetStatusBit(slot)) swSetComSpeed(slot, nullptr, SW_SPEED_LOW);
            sleepMS(SW_PERIOD_MS);
        }
        swModulSpeed = SW_SPEED_LOW;
        logAdd(2, "swUpdateSpeed(): baudrate reduced");
    } else if (swModulSpeed == SW_SPEED_LOW) {
        // Two locks stand against going up: swIORequestsLocked, which can be lifted at run time,
        // and swIOSpeedLocked, which stays until the next swInitConfig().
        if (swIORequestsLocked || swIOSpeedLocked) return;
        // With no board ready there is nobody to ask or tell, and only the variable changes.
        // Otherwise one ready board without SW_STATUS_FAST keeps the whole bus at 200000, because
        // the boards share a single rate.
        if (modReady(255) != 0) {
            for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
                if (modGetStatusBit(slot) && (modList[slot].status & SW_STATUS_FAST) == 0) return;
            for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
                if (modGetStatusBit(slot)) swSetComSpeed(slot, nullptr, SW_SPEED_HIGH);
            sleepMS(SW_PERIOD_MS);
        }
        swModulSpeed = SW_SPEED_HIGH;
        logAdd(2, "swUpdateSpeed(): baudrate increased");
    }
}

int swUpdatePorts() {
    if (!mainRunning()) return 0;
    int first = g_nFirstModul, last = g_nLastModul;
    // The slot is used directly as an index into modList, so a range that is not set yet or
    // reaches past the list ends the call before anything is read.
    if (first < 1 || last < first || last >= MOD_LIST_SIZE) return 0;
    int counted = 0;
    // Limits the call to one round of the range. Slots without a running board use up a visit but
    // are not counted, so with four boards in a range of 36 one call can reach all four.
    for (int visit = 0; visit <= last - first; ++visit) {
        // Brings the cursor back to the start after the last slot, and also when the range has
        // changed since the previous call.
        if (swModulLoop > last || swModulLoop < first) swModulLoop = first;
        int slot = swModulLoop;
        if ((modList[slot].status & SW_STATUS_RUNNING) == SW_STATUS_RUNNING) {
            // A running board whose RDY line is gone has left its slot. This is tested first, so
            // no time is lost on polling a board that cannot answer.
            if (pioRDYBit(slot) == 0) {
                swRemoveBoard(slot);
            } else if (modGetNakCount(slot) >= MOD_NAK_LIMIT && (cfgData.sys.options & SW_OPT_KEEP_INVALID) == 0) {
                logPrint(3, "swUpdatePorts(): SLOT=%i shut down", slot);
                // The board is sent command 8, addressed to its own slot. The cursor moves on and
                // the call ends here, so one call shuts down at most one board and the next call
                // begins with the slot behind it.
                swSetCMD(slot, 8, static_cast<uint32_t>(slot), 0);
                ++swModulLoop;
                return 0;
            } else {
                // A failed status poll alone does not remove a board. It is taken out only when
                // its RDY line has dropped as well, so a single lost answer costs nothing but this
                // poll.
                if (swGetPortStatus(slot) == 0 && pioRDYBit(slot) == 0) swRemoveBoard(slot);
                if (modList[slot].status & SW_STATUS_REQUESTS) swGetRequest(slot);
                // Clears just the request bit, after the queue was fetched. The change is atomic
                // so that other bits of the status word, set in the meantime, are not overwritten
                // by an old copy.
                modStatusWord(modList[slot]).fetch_and(~SW_STATUS_REQUESTS);
            }
            ++counted;
        }
        ++swModulLoop;
        if (counted >= swModulCount || !mainRunning()) break;
    }
    return 0;
}

void swUpdateLdap() {
    // One board asks for all: on a pair it is the first board, in a grid it is the master. The
    // others leave here.
    if (g_nSlaveCpu) return;
    if (swGridIsMember() && !swGridIsMaster()) return;
    const CfgNetRecord& net = g_nSecondaryCpu ? cfgData.sys.net2 : cfgData.sys.net;
    if (ipLdap == 0 || (net.flags & SW_NET_LDAP) == 0 || taskData[TASK_LDAP].ready == 0) return;
    int now = clockMS();
    // After the clock wraps at midnight the period starts anew from the present time. Otherwise
    // the difference would be negative and the refresh would be put off for nearly a day.
    if (swLdapTime > now) swLdapTime = now;
    if (now - swLdapTime < SW_LDAP_PERIOD_MS) return;
    ComData& frame = rbSwitchLdapRequest.request;
    // The buffer is used again for each refresh, so positions and counts are set afresh. The frame
    // '{O' is three bytes long and has no length field, hence the count of 3.
    frame.pos = 0;
    frame.count = 3;
    frame.data[0] = BIN_ESC;
    frame.data[1] = '{';
    frame.data[2] = 'O';
    rbSwitchLdapRequest.answer.pos = 0;
    rbSwitchLdapRequest.answer.count = 0;
    swUpdateLdapRequest(&rbSwitchLdapRequest, SW_LDAP_WAIT_MS);
    // Stamped after the wait and whatever its result. A directory that does not answer is asked
    // again after five minutes, not in the next periodic run, which would cost the loop up to 2000
    // ms each time.
    swLdapTime = clockMS();
}

// ---------------------------------------------------------------------------
// Start-up.
// ---------------------------------------------------------------------------
int swInitCallbacks() {
    logAdd(1, "swInitCallbacks(): initializing callbacks ...");
    pioCtsClear(-1);
    // The codes 'j' and 'i' read and write blocks 1 to 255. 'l' and 'k' add 256 to the block
    // number in the frame and so reach blocks 256 to 511.
    stxSetCallback('j', swStxGetEEProm);
    stxSetCallback('i', swStxSetEEProm);
    stxSetCallback('l', swStxGetEEPromP);
    stxSetCallback('k', swStxSetEEPromP);
    // Writing EEPROM blocks that go on to every board takes the level of
    // '<I'; the internal links keep theirs.
    if (StxListEntry* row = stxGetServer('i')) row->level = SW_STX_SET_LEVEL;
    // The LAN table stays shut until swInitConfig() has settled the configuration and opens the
    // rows it allows. The rows of swBinList are opened here, apart from those of '*', which this
    // list leaves out.
    binDisableRequest(lanBinList, BIN_ALL, BIN_ALL);
    for (int server : {'(', ')', '<', '>', '[', ']', '/', '\\', '{', '}'}) binEnableRequest(swBinList, server, BIN_ALL);
    swGridInitCallbacks();
    // Macro steps the configuration copies for a new console go to the boards.
    cfgFKeySend = swUpdateFKeyData;
    swUnlockIORequests();
    swIOUpdatesLocked = 0;
    return 0;
}

void swGetVersion() { memset(swVersion, 0, sizeof(swVersion)); }

namespace {

constexpr uint32_t SW_STATUS_INIT_DONE = 0xF;   // running, stamp and module ID taken
constexpr uint32_t SW_KIND_UNSTAMPED = 0x203;   // a board kind that reports no stamp bit
// With 40 tries and 100 ms between them, a board that answers but does not become ready is given
// up after 39 pauses, about 3.9 seconds plus the time of the polls.
constexpr int SW_READY_TRIES = 40;
constexpr int SW_READY_POLL_MS = 100;
constexpr int SW_RATE_PAUSE_MS = 60;
constexpr int SW_LOCKED_RATE_MS = 500;
constexpr int SW_ID_PAUSE_MS = 500;
constexpr int SW_SEARCH_PAUSE_MS = 100;
// Scans of the ready lines at most while boards are still starting: one per
// slot of a board's range.
constexpr int SW_SEARCH_PASSES = 64;

// Position of a slot of this board's range in the 64-slot sets, else 0.
int swSlotPosition(int slot) {
    // With g_nFirstModul at 37, slot 37 gives 1 and slot 72 gives 36, while slot 36 gives 0.
    // Callers must test for 0 before they use the result as a bit number, since the sets count
    // from 1.
    int n = slot - g_nFirstModul + 1;
    return (slot >= 1 && slot < MOD_LIST_SIZE && n >= 1 && n <= 64) ? n : 0;
}

// MOD_CHANGED_GRID is a mark for changes and says nothing about a board, so a row that holds only
// this bit counts as unknown.
bool swSlotKnown(int slot) { return (modList[slot].status & ~MOD_CHANGED_GRID) != 0; }

// The part of the record a download fills, as it was before the download:
// a download that fails part-way leaves the record as it stood.
uint8_t swFindSaved[SW_CFG_BLOCK_END];

// One slot of the search: its module row (at the other rate when it does
// not answer), its version and state, and its configuration when its stamp
// is the newest so far.
void swFindSlot(int slot, int* best) {
    int answered = swGetModList(slot, 0);
    if (answered != 1) {
        // A board may still run at the rate of an earlier session, so the other rate is tried
        // once. The rate that was tried last stays set, and the next slot is asked at that rate
        // first.
        swModulSpeed = swModulSpeed == SW_SPEED_LOW ? SW_SPEED_HIGH : SW_SPEED_LOW;
        answered = swGetModList(slot, 0);
    }
    if (answered == 1) {
        // The row is stored before it is judged. When the version or state does not fit, only its
        // status is cleared; the slot then counts as unknown and is asked again if the ready lines
        // call for another scan.
        modList[slot] = modTmpData;
        if (!swModulSameVersion(slot)) {
            logPrint(4, "swFindConfig(): SLOT=%i invalid version", slot);
            modStatusWord(modList[slot]).store(0);
        } else if ((modList[slot].status & SW_STATUS_RUNNING) != SW_STATUS_RUNNING) {
            modStatusWord(modList[slot]).store(0);
        } else if (swGetTimeStamp(slot) == 1 && cfgCompareTimeStamp(cfgTimeStamp, cfgMyTimeStamp) == 1) {
            // Only a stamp newer than the best so far leads here. Of boards with equal stamps the
            // one scanned first wins, and the configuration is not downloaded again for the
            // others.
            logPrint(3, "swFindConfig(): loading SLOT=%i configuration", slot);
            memcpy(swFindSaved, &cfgData, sizeof(swFindSaved));
            if (swGetCfgData(slot) == 1) {
                // The stamp and the best slot are taken over only after a complete download. If it
                // fails, the saved bytes go back and the search continues with the former best.
                memcpy(cfgMyTimeStamp, cfgTimeStamp, sizeof(cfgMyTimeStamp));
                cfgUpdate(&cfgData, 1);
                *best = slot;
            } else {
                memcpy(&cfgData, swFindSaved, sizeof(swFindSaved));
            }
        }
    }
    // Told while the bus is still at 460800, the rate just used for this slot. In this way the
    // boards found are back at 200000 when swFindConfig() sets the low rate after the search.
    if (swModulSpeed == SW_SPEED_HIGH) swSetComSpeed(slot, nullptr, SW_SPEED_LOW);
}

// The boards that answer are told the rate; every other board of the range
// with RDY active stays as it is.
void swSetRate(const uint32_t boards[2], int32_t rate) {
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
        int n = swSlotPosition(slot);
        if (n != 0 && ISBIT64(n, boards[0], boards[1])) swSetComSpeed(slot, nullptr, rate);
    }
}

// Raises the bus to 460800 for the boards read; a board that cannot be read
// at the new rate locks the bus at 200000.
void swRaiseRate(const char* name, const uint32_t boards[2]) {
    // The order matters: the boards get the command at the old rate, have 60 ms to change over,
    // and only then does this side follow.
    swSetRate(boards, SW_SPEED_HIGH);
    sleepMS(SW_RATE_PAUSE_MS);
    logPrint(2, "%s(): baudrate increased", name);
    swModulSpeed = SW_SPEED_HIGH;
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
        int n = swSlotPosition(slot);
        if (n == 0 || !ISBIT64(n, boards[0], boards[1])) continue;
        // A board is read a second time before it counts as lost, so one disturbed answer does not
        // hold the bus at the low rate.
        if (swGetModList(slot, 0) == 1 || swGetModList(slot, 0) == 1) continue;
        logPrint(3, "%s(): baudrate locked", name);
        // The lock keeps swUpdateSpeed() from trying the high rate again straight away. The boards
        // are sent back while this side is still at 460800, and the first board that fails ends
        // the check for the rest.
        swIOSpeedLocked = 1;
        sleepMS(SW_LOCKED_RATE_MS);
        swSetRate(boards, SW_SPEED_LOW);
        sleepMS(SW_RATE_PAUSE_MS);
        logPrint(3, "%s(): baudrate decreased", name);
        swModulSpeed = SW_SPEED_LOW;
        return;
    }
}

// The whole configuration in one broadcast to every selected board; 1 when
// every step was sent.
int swPushAll() {
    using SwPush = int (*)(int, SwGridPoll*);
    // The time stamp stands last on purpose. A push that breaks off earlier leaves the boards
    // without the live stamp, so a later comparison shows that they lack this configuration.
    static const SwPush steps[] = {
        swSetCfgHead,  swSetSysData,  swSetCpuData, swSetConData, swSetExtData,  swSetUserData,
        swSetPortData, swSetFKeyData, swSetMatData, swSetRemData, swSetGridData, swSetEEProm,
        swSetCfgEntry, swSetTime,     swSetTimeStamp,
    };
    for (SwPush step : steps)
        if (step(0, nullptr) != 1) return 0;
    return 1;
}

// A board with RDY active that did not end ready is forgotten, so that the
// arrival handling takes it up as a new board: it compares the board's
// stamp and pushes the configuration when the board lacks it. A board that
// was raised to 460800 goes back to 200000, the rate an arrival starts at.
void swForgetUnready(const uint32_t rdy[2], const uint32_t raised[2]) {
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
        int n = swSlotPosition(slot);
        // Left alone are slots outside the range, slots without RDY and boards that ended ready.
        // What remains are boards that did not answer, failed on the way or were in a state that
        // takes no push.
        if (n == 0 || !ISBIT64(n, rdy[0], rdy[1]) || ISBIT64(n, swModulReady[0], swModulReady[1])) continue;
        if (swSlotKnown(slot)) memset(&modList[slot], 0, sizeof(ModListEntry));
        // Only boards that were told to go up are told to come down. If the bus was never raised,
        // or has been lowered again, no command is needed.
        if (swModulSpeed == SW_SPEED_HIGH && ISBIT64(n, raised[0], raised[1]))
            swSetComSpeed(slot, nullptr, SW_SPEED_LOW);
    }
}

}  // namespace

int swFindConfig() {
    // An empty stamp to begin with lets the first board with a real stamp win the comparison. The
    // result is 1 for a configuration from a slot, 0 for none, or what swSyncFindConfig() returns
    // on the first board of a pair.
    memset(cfgMyTimeStamp, 0, sizeof(cfgMyTimeStamp));
    int best = 0;
    pioRDY();
    // A copy of the lines as they stood before the scan. Comparing it with a fresh reading
    // afterwards shows whether a board came up meanwhile; if so, the next scan asks only the slots
    // still unknown.
    uint32_t rdy[2] = {nRdyPio[0], nRdyPio[1]};
    // Boards still starting change the lines: scan again until they hold,
    // but a line that keeps changing must not hold the start-up for ever.
    for (int pass = 1;; ++pass) {
        for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
            int n = swSlotPosition(slot);
            if (n == 0 || !ISBIT64(n, rdy[0], rdy[1]) || swSlotKnown(slot)) continue;
            logPrint(1, "swFindConfig(): SLOT=%i", slot);
            swFindSlot(slot, &best);
        }
        pioRDY();
        if (nRdyPio[0] == rdy[0] && nRdyPio[1] == rdy[1]) break;
        if (pass >= SW_SEARCH_PASSES) {
            logPrint(4, "swFindConfig(): ready lines still changing after %i scans", pass);
            break;
        }
        rdy[0] = nRdyPio[0];
        rdy[1] = nRdyPio[1];
    }
    swModulSpeed = SW_SPEED_LOW;
    sleepMS(SW_SEARCH_PAUSE_MS);

    // The stamp is filled only after a successful download, so here best is the slot of a board
    // that delivered its configuration.
    if (cfgIsTimeStampEmpty(cfgMyTimeStamp) == 0) {
        // The best board knows the boards that did not answer here.
        for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
            if (swSlotPosition(slot) == 0 || swSlotKnown(slot)) continue;
            // The first argument is the board asked, the second the slot it is asked about. A row
            // that comes back marked as wrong version or without answer is cleared, so that the
            // slot counts as empty.
            swGetModList(best, slot);
            if ((modList[slot].status & (SW_MOD_WRONG_VERSION | MOD_NO_ANSWER)) != 0)
                memset(&modList[slot], 0, sizeof(ModListEntry));
        }
        modUpdateStatusBit();
        return 1;
    }
    // No board had a configuration to offer. The status words are cleared and a new stamp is set;
    // then only the first board of a pair has another source to try, its partner.
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
        if (swSlotPosition(slot) != 0) modStatusWord(modList[slot]).store(0);
    cfgSetTimeStamp(cfgMyTimeStamp);
    return g_nMasterCpu ? swSyncFindConfig() : 0;
}

int swInitConfig() {
    swSetRange();
    swModulLoop = g_nFirstModul;
    swModulSpeed = SW_SPEED_LOW;
    swIOSpeedLocked = 0;
    swModulReady[0] = swModulReady[1] = 0;
    swFile = nullptr;
    swFileMode = 0;
    memset(swVersion[0], 0, 4);
    memset(swVersion[1], 0, 4);
    sysReadCfgEntry();
    logPrint(1, "swInitConfig(): CPU=%s", modMyData.version);
    if (g_nPrimaryCpu || g_nSecondaryCpu) {
        logAdd(1, "swInitConfig(): waiting for IOs...");
        sleepS(2);
    }
    // Keeps the configuration this CPU started with. The search may overwrite cfgData, and the
    // copy is needed below to see whether the system part changed and to put the active network
    // back.
    memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));

    int found = swFindConfig();
    if (found == 0) {
        logAdd(1, "swInitConfig(): resetting matrix");
        msReset();
    } else {
        bool fromSlot = found == 1;
        logAdd(3, fromSlot ? "swInitConfig(): activating slot configuration"
                           : "swInitConfig(): activating cpu #2 configuration");
        cfgCheck(&cfgData, 0);
        // The second board of a pair leaves the check of the configuration against the matrix and
        // the powering up to the first board.
        if (!g_nSlaveCpu) {
            msCheckConfig();
            swPowerUp();
        }
        // Settings in the system record are taken up by a restart, not in the running program. The
        // record is therefore saved as the active file first; otherwise the next start would find
        // the same difference and restart again.
        if (cfgCompareSys(&cfgTemp.sys, &cfgData.sys) != 0) {
            logAdd(3, fromSlot ? "swInitConfig(): restarting cpu with slot configuration"
                               : "swInitConfig(): restarting cpu with cpu #2 configuration");
            memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
            sysSave(-1, &cfgTemp);
            sysHead.startFlags |= 2u;
            sysHead.restartPending = 1;
            // With the partner's configuration the I/O boards get command 2 as well, since it did
            // not come from one of them.
            if (!fromSlot) swUpdateCMD(2, 255, 0, 255, 0);
            g_nRestart = 1;
            // The nonzero result ends the chain in taskSWITCH(), which then goes straight to
            // swStop() without opening the outgoing pipes or entering the loop.
            return -1;
        }
        // This board keeps the network it runs with.
        if (g_nSlaveCpu || g_nSecondaryCpu) cfgData.sys.netActive2 = cfgTemp.sys.netActive2;
        else cfgData.sys.netActive = cfgTemp.sys.netActive;
        msRestart();
    }

    if (!g_nSlaveCpu) {
        swGridSize = 0;
        if (swGridIsMember()) {
            // Told where the configuration came from: 0 for a reset matrix, 1 for a slot, another
            // value for the partner. A nonzero result ends the start-up in the same way as the
            // restart above.
            int r = swGridInitConfig(found);
            if (r != 0) return r;
            swGridSize = cfgGetMatCount(&cfgData);
        }
    } else {
        logAdd(1, "swInitConfig(): (SYNC) initializing slave cpu");
        swSyncInitSlave(found);
        // The program may have been told to stop while the partner was being waited for; the
        // start-up then ends here instead of going on with the boards.
        if (!mainRunning()) return -1;
        swGridSize = swGridIsMember() ? cfgGetMatCount(&cfgData) : 0;
    }

    // The configuration may have changed: the range again, and the role.
    swSetRange();
    swSetRoleFlag(SW_SYS_PRIMARY, g_nPrimaryCpu != 0);
    swSetRoleFlag(SW_SYS_SECONDARY, g_nSecondaryCpu != 0);
    swSetRoleFlag(SW_SYS_FIRST, g_nMasterCpu != 0);
    swSetRoleFlag(SW_SYS_SECOND, g_nSlaveCpu != 0);
    swModulLoop = g_nFirstModul;

    // Grows with the grid and doubles on a pair: a grid of 5 matrices gives 2500, and 5000 when
    // this CPU is one of two.
    swModulDelay = 2000 + 100 * swGridSize;
    if (g_nMasterCpu || g_nSlaveCpu) swModulDelay *= 2;
    swModulTime = clockMS();
    swLdapTime = swModulTime;
    cfgData.sys.flags |= CFG_FLAG_IO;

    // What the LAN connections may ask of this board.
    for (int server : {'(', ')', '<', '>'}) binEnableRequest(lanBinList, server, BIN_ALL);
    // Of the I/O-board server the LAN may use only the matrix command and the bus hand-over '}K'.
    // The other rows stay disabled there, as they were left by swInitCallbacks().
    binEnableRequest(lanBinList, '{', 'G');
    binEnableRequest(lanBinList, '}', 'K');
    if (!g_nSlaveCpu) {
        for (int server : {'[', ']', '/', '\\'}) binEnableRequest(lanBinList, server, BIN_ALL);
    } else {
        // The second board of a pair answers only the status request of the switching server, in
        // its plain and its CRC form. Switching itself is left to the first board.
        binEnableRequest(lanBinList, '[', 'z');
        binEnableRequest(lanBinList, '/', 'z');
    }

    char info[CFG_INFO_LEN + 1];
    cfgTextGet(info, sizeof(info), cfgData.sys.info, CFG_INFO_LEN);
    logPrint(1, "swInitConfig(): %s", info);
    logPrint(1, "swInitConfig(): CFGSIZE=%lu", static_cast<unsigned long>(sizeof(CfgRecord)));
    return 0;
}

int swInitModulesFast() {
    const char* name = "swInitModulesFast";
    logPrint(2, "%s(): updating IOs...", name);
    pioRDY();
    const uint32_t rdy[2] = {nRdyPio[0], nRdyPio[1]};
    // The three sets hold positions in the range. answered has the boards that replied, present
    // those that need the push, and kept those that already hold the live configuration. A board
    // that is only in answered gets no push and is forgotten at the end.
    uint32_t answered[2] = {0, 0};
    uint32_t present[2] = {0, 0};
    uint32_t kept[2] = {0, 0};
    bool allFast = true;
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
        int n = swSlotPosition(slot);
        if (n == 0 || !ISBIT64(n, rdy[0], rdy[1]) || swGetModList(slot, 0) != 1) continue;
        if (!swModulSameVersion(-2)) {
            // Nothing is pushed while a board of another version is in the
            // chassis: the arrival handling takes every board up.
            logPrint(4, "swInitModulesFast(): SLOT=%i invalid modul", slot);
            swForgetUnready(rdy, answered);
            // Empties the set of boards that a broadcast goes to. The rate is also fixed at 200000
            // and locked, since boards of different versions are in the chassis.
            modStatus[0] = modStatus[1] = 0;
            swModulSpeed = SW_SPEED_LOW;
            swIOSpeedLocked = 1;
            return 1;
        }
        SETBIT64(n, &answered[0], &answered[1]);
        const ModListEntry row = modTmpData;
        // One board that lacks the fast bit is enough to keep the whole bus at the low rate.
        if ((row.status & SW_STATUS_FAST) == 0) allFast = false;
        // Of the three low bits, 3 means that bit 2 is still missing: the board runs but is not
        // initialised. The test against 7 below takes the initialised ones.
        if ((row.status & SW_STATUS_RUNNING) == 3) {
            // Its row shows the board to the push, so that its port records
            // go with the rest.
            modList[slot] = row;
            SETBIT64(n, &present[0], &present[1]);
        } else if ((row.status & SW_STATUS_RUNNING) == SW_STATUS_RUNNING) {
            // An initialised board that holds the live configuration is taken
            // as it stands: it is no arrival. One that holds another
            // configuration gets the push with the new boards.
            modList[slot] = row;
            // Both parts are needed: the stamp must have been read and must equal the live one. A
            // board whose stamp cannot be read is treated like one with another configuration and
            // gets the push.
            bool same = swGetTimeStamp(slot) == 1 && cfgCompareTimeStamp(cfgTimeStamp, cfgMyTimeStamp) == 0;
            SETBIT64(n, same ? &kept[0] : &present[0], same ? &kept[1] : &present[1]);
        }
    }
    swModulReady[0] |= kept[0];
    swModulReady[1] |= kept[1];
    // If no board answered, allFast is still true: no command is sent and only swModulSpeed goes
    // up.
    if (allFast) swRaiseRate(name, answered);

    if ((present[0] | present[1]) != 0) {
        // The broadcast set is narrowed to the boards that need the push, so those in kept are not
        // sent the configuration again.
        modStatus[0] = present[0];
        modStatus[1] = present[1];
        pioCtsBcastSet();
        bool pushed = swPushAll() == 1;
        // A board that missed a frame has left the present set.
        present[0] &= modStatus[0];
        present[1] &= modStatus[1];
        // When a step of the push failed, none of its boards is made ready here. They drop through
        // to swForgetUnready() below and are later taken up as new arrivals.
        if (pushed) {
            // The broadcast selection ends before the module IDs are sent, because each ID is
            // meant for a single board.
            pioCtsBcastClear();
            for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
                int n = swSlotPosition(slot);
                if (n == 0 || !ISBIT64(n, present[0], present[1]) || swSetModulID(slot, nullptr) == 1) continue;
                logPrint(4, "%s(): SLOT=%i swSetModulID() failed", name, slot);
                // The board leaves both the present set and the broadcast set, so it is not polled
                // below. It is sent command 2, addressed to its own slot.
                CLRBIT64(n, &present[0], &present[1]);
                modClearStatusBit(slot);
                swSetCMD(slot, 2, static_cast<uint32_t>(slot), 0);
            }
            sleepMS(SW_ID_PAUSE_MS);

            for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
                int n = swSlotPosition(slot);
                if (n == 0 || !ISBIT64(n, present[0], present[1])) continue;
                for (int attempt = 0; attempt < SW_READY_TRIES; ++attempt) {
                    if (attempt > 0) sleepMS(SW_READY_POLL_MS);
                    // No answer at all ends the tries at once; the repeats are meant for boards
                    // that reply but are not finished yet.
                    if (swGetModList(slot, 0) != 1) break;
                    uint32_t status = modTmpData.status;
                    // A status ending in 0xF is complete. For the kind that reports no stamp bit,
                    // 0x7 is enough, since waiting for bit 3 would use up all the tries.
                    if ((status & SW_STATUS_INIT_DONE) == SW_STATUS_INIT_DONE ||
                        (modTmpData.kind == SW_KIND_UNSTAMPED && (status & SW_STATUS_RUNNING) == SW_STATUS_RUNNING)) {
                        modList[slot] = modTmpData;
                        SETBIT64(n, &swModulReady[0], &swModulReady[1]);
                        break;
                    }
                }
                if (ISBIT64(n, swModulReady[0], swModulReady[1])) continue;
                logPrint(4, "%s(): SLOT=%i swGetModList() failed", name, slot);
                swSetCMD(slot, 2, static_cast<uint32_t>(slot), 0);
            }
            // Now the boards in kept are included again: the module list goes to all boards that
            // are ready, whether or not they took part in the push.
            modStatus[0] = swModulReady[0];
            modStatus[1] = swModulReady[1];
            pioCtsBcastSet();
            if (swSetModList(0, nullptr) != 1) logPrint(4, "%s(): swSetModList() failed", name);
            pioCtsBcastClear();

            if (swGridIsMember() || g_nMasterCpu || g_nSlaveCpu) {
                // The first board of a pair marks its rows with MOD_CHANGED_IO; the second board,
                // or a grid member without a partner, uses MOD_CHANGED_GRID. A matrix that stands
                // alone has nobody to tell and sets no mark.
                uint32_t mark = g_nMasterCpu ? MOD_CHANGED_IO : MOD_CHANGED_GRID;
                for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
                    int n = swSlotPosition(slot);
                    if (n != 0 && ISBIT64(n, swModulReady[0], swModulReady[1])) modStatusWord(modList[slot]).fetch_or(mark);
                }
            }
        }
    }
    // Needed for the path on which the push failed, where the broadcast selection is still on.
    pioCtsBcastClear();
    swForgetUnready(rdy, answered);
    modUpdateStatusBit();
    logPrint(2, "%s(): update IOs done...", name);
    return 0;
}

int swInitModules() {
    logAdd(2, "swInitModules(): updating IOs...");
    modMyStatusSet(SW_STATUS_UP);
    modCopyMyData();
    // Row 0 of the list stands for this CPU itself. It is loaded after the status bits were set
    // and copied, so that they are in it.
    modReload(&modList[0], 1);
    if (g_nCpuWithOsd) swGetVersion();
    if (swGridIsMember()) {
        int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
        if (own >= 1 && own <= CFG_MAT_MAX) {
            cfgData.mat[own - 1].flags |= SW_MAT_ONLINE;
            cfgData.mat[own - 1].hostIp = ipGrid.load();
            swUpdateMatData(own - 1, 1, 1);
        }
        // A grid member that is not master does not set up its boards here. In its place the
        // result of swInitModulesFast() would not matter either: a foreign version there is
        // handled by the locks it sets, not by ending the start-up.
        if (swGridIsMaster()) swInitModulesFast();
    } else {
        swInitModulesFast();
    }
    // Without a ready board there is nobody to tell, so the variable alone is raised, unless the
    // bus was locked at the low rate.
    if (modReady(255) == 0 && !swIOSpeedLocked) swModulSpeed = SW_SPEED_HIGH;
    logAdd(2, "swInitModules(): update IOs done...");
    return 0;
}

// ---------------------------------------------------------------------------
// The task.
// ---------------------------------------------------------------------------
void* taskSWITCH(void*) {
    TaskEntry& self = taskData[TASK_SWITCH];
    logAdd(2, "taskSWITCH: starting");
    self.state = TASK_STARTING;
    swPeriodicCount = 0;

    // The order is fixed by the &&: callbacks and tables first, then the configuration, then the
    // boards that receive it. msType is tested again because the configuration step may have
    // changed it, and the first failure skips the rest.
    bool started = msType != 0 && swInitCallbacks() == 0 && swInitConfig() == 0 && msType != 0 &&
                   swInitModules() == 0;
    if (started) {
        // The partner is brought in only after this board has its configuration and its boards,
        // and before the task reports ready.
        if (g_nMasterCpu) {
            logAdd(1, "taskSWITCH(): (SYNC) initializing master cpu");
            swSyncInitMaster();
        }
        logAdd(2, "taskSWITCH: ready");
        self.ready = -1;
        swOpenOutgoingPipes();
        swLoop();
    }
    // Reached on both ways. The flag tells swStop() whether the outgoing pipes were opened, since
    // they are opened exactly when the start-up succeeded.
    swStop(started);
    return nullptr;
}
