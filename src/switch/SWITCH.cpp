// The switching task: its request table, start-up, request loop, periodic
// work and stop.
#include "SWITCH.h"

#include <cstring>

#include "BINCFG.h"
#include "CFG.h"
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
#include "SWUPDATE.h"
#include "SYNC.h"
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
    {'(', 'D', 665, SW_NOT_YET(swBinNewSysData), 10, 0},
    {'(', 'E', 9, binGetPortData, 0, 0},
    {')', 'E', 8189, binSetPortData, 99, 0},
    {'(', 'F', 8189, SW_NOT_YET(swBinNewPortData), 10, 0},
    {'(', 'G', 9, binGetCpuData, 0, 0},
    {')', 'G', 8121, binSetCpuData, 99, 0},
    {'(', 'H', 8121, SW_NOT_YET(swBinNewCpuData), 10, 0},
    {'(', 'I', 9, binGetConData, 0, 0},
    {')', 'I', 7913, binSetConData, 99, 0},
    {'(', 'J', 7913, SW_NOT_YET(swBinNewConData), 10, 0},
    {'(', 'K', 9, binGetExtData, 0, 0},
    {')', 'K', 8169, binSetExtData, 99, 0},
    {'(', 'L', 8169, SW_NOT_YET(swBinNewExtData), 10, 0},
    {'(', 'M', 9, binGetUserData, 0, 0},
    {')', 'M', 8017, binSetUserData, 99, 0},
    {'(', 'N', 8017, SW_NOT_YET(swBinNewUserData), 10, 0},
    {'(', 'O', 9, binGetModList, 0, 0},
    {')', 'O', 8149, binSetModList, 99, 0},
    {'(', 'P', 8149, SW_NOT_YET(swBinNewModList), 99, 0},
    {'(', 'Q', 3, binGetTimeStamp, 0, 0},
    {')', 'Q', 29, binSetTimeStamp, 99, 0},
    {'(', 'R', 29, binSetTimeStamp, 99, 0},
    {'(', 'S', 3, SW_NOT_YET(swBinGetTime), 0, 0},
    {')', 'S', 12, nullptr, 0, 0},
    {'(', 'T', 12, SW_NOT_YET(swBinSetTime), 10, 0},
    {'(', 'U', 7, SW_NOT_YET(swBinOpenConfig), 1, 0},
    {'(', 'V', 7, SW_NOT_YET(swBinSaveConfig), 1, 0},
    {'(', 'W', 3, binGetCfgEntry, 0, 0},
    {')', 'W', 833, binSetCfgEntry, 99, 0},
    {'(', 'X', 833, binSetCfgEntry, 99, 0},
    {'(', 'Y', 9, binGetFKeyData, 0, 0},
    {')', 'Y', 8185, binSetFKeyData, 99, 0},
    {'(', 'Z', 8185, SW_NOT_YET(swBinNewFKeyData), 10, 0},
    {'(', 'a', 9, nullptr, 0, 0},
    {'(', 'e', 9, binGetMatData, 0, 0},
    {')', 'e', 1449, binSetMatData, 99, 0},
    {'(', 'f', 1449, SW_NOT_YET(swBinNewMatData), 10, 0},
    {'(', 'g', 665, SW_NOT_YET(swBinSyncSysData), 10, 0},
    {'(', 'h', 1449, SW_NOT_YET(swBinSyncMatData), 10, 0},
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
    {'(', 'q', 8073, SW_NOT_YET(swBinNewRemData), 10, 0},
    {'(', 'r', 8, nullptr, 99, 0},
    {'(', 's', 40, nullptr, 99, 0},
    // System server.
    {'<', 'A', 8, SW_NOT_YET(swBinGetVersion), 0, 0},
    {'>', 'A', 40, nullptr, 0, 0},
    {'<', 'B', 8, SW_NOT_YET(swBinSetUpdateOpen), 10, 0},
    {'<', 'C', 8192, SW_NOT_YET(swBinSetUpdateWrite), 10, 0},
    {'<', 'D', 8, SW_NOT_YET(swBinSetUpdateClose), 10, 0},
    {'<', 'E', 8, SW_NOT_YET(swBinSetReset), 10, 0},
    {'<', 'F', 8, nullptr, 0, 0},
    {'>', 'F', 16, nullptr, 0, 0},
    {'<', 'G', 8, SW_NOT_YET(swBinGetName), 0, 0},
    {'>', 'G', 8184, nullptr, 0, 0},
    {'<', 'H', 8, SW_NOT_YET(swBinGetEEProm), 0, 0},
    {'>', 'H', 136, nullptr, 0, 0},
    {'>', 'H', 135, nullptr, 0, 0},
    {'<', 'I', 136, SW_NOT_YET(swBinSetEEProm), 10, 0},
    {'<', 'J', 136, SW_NOT_YET(swBinSetFileOpen), 10, 0},
    {'<', 'K', 8, SW_NOT_YET(swBinGetFileRead), 10, 0},
    {'>', 'K', 8192, nullptr, 0, 0},
    {'<', 'L', 8192, SW_NOT_YET(swBinSetFileWrite), 10, 0},
    {'<', 'M', 6, SW_NOT_YET(swBinSetFileClose), 10, 0},
    {'<', 'N', 6, SW_NOT_YET(swBinGetDirectory), 10, 0},
    {'>', 'N', 6154, nullptr, 0, 0},
    {'<', 'O', 8, SW_NOT_YET(swBinGetSerial), 10, 0},
    {'>', 'O', 12, nullptr, 0, 0},
    {'<', 'P', 12, SW_NOT_YET(swBinSetSerial), 10, 0},
    {'<', 'Q', 7, nullptr, 99, 0},
    {'>', 'Q', 8, nullptr, 99, 0},
    {'<', 'R', 35, nullptr, 99, 0},
    {'>', 'R', 35, nullptr, 99, 0},
    {'<', 'S', 136, SW_NOT_YET(swBinSetOsd), 10, 0},
    {'<', 'T', 16, SW_NOT_YET(swBinGetUpdateRead), 10, 0},
    {'>', 'T', 8192, nullptr, 10, 0},
    {'<', 'U', 6, SW_NOT_YET(swBinGetDirInfo), 10, 0},
    {'>', 'U', 22, nullptr, 0, 0},
    {'<', 'W', 12, nullptr, 99, 0},
    {'>', 'W', 8076, nullptr, 99, 0},
    {'<', 'V', 8076, nullptr, 99, 0},
    // Switching server.
    {'[', 'A', 3, SW_NOT_YET(swBinSetAllOff), 1, 0},
    {'[', 'B', 7, SW_NOT_YET(swBinGetPort), 0, 0},
    {']', 'B', 9, nullptr, 0, 0},
    {'[', 'C', 9, SW_NOT_YET(swBinSetPort), 1, 0},
    {'[', 'D', 4071, SW_NOT_YET(swBinGetPortBlock), 0, 0},
    {']', 'D', 8135, nullptr, 0, 0},
    {'[', 'E', 8135, SW_NOT_YET(swBinSetPortBlock), 1, 0},
    {'[', 'F', 9, SW_NOT_YET(swBinSetPortEx), 1, 0},
    {'[', 'G', 8135, SW_NOT_YET(swBinSetPortBlockEx), 1, 0},
    {'[', 'H', 7, SW_NOT_YET(swBinGetCon), 0, 0},
    {']', 'H', 9, nullptr, 0, 0},
    {'[', 'I', 9, SW_NOT_YET(swBinSetCon), 1, 0},
    {'[', 'J', 2055, SW_NOT_YET(swBinGetConBlock), 0, 0},
    {']', 'J', 4103, nullptr, 0, 0},
    {'[', 'K', 4103, SW_NOT_YET(swBinSetConBlock), 1, 0},
    {'[', 'L', 7, SW_NOT_YET(swBinGetCpu), 0, 0},
    {']', 'L', 9, nullptr, 0, 0},
    {'[', 'M', 9, SW_NOT_YET(swBinSetCpu), 1, 0},
    {'[', 'N', 1031, SW_NOT_YET(swBinGetCpuBlock), 0, 0},
    {']', 'N', 2055, nullptr, 0, 0},
    {'[', 'O', 2055, SW_NOT_YET(swBinSetCpuBlock), 1, 0},
    {'[', 'P', 9, SW_NOT_YET(swBinSetCpuCon), 1, 0},
    {'[', 'Q', 4103, SW_NOT_YET(swBinSetCpuConBlock), 1, 0},
    {'[', 'R', 3, SW_NOT_YET(swBinGetCpuConMatrix), 0, 0},
    {']', 'R', 6153, nullptr, 0, 0},
    {'[', 'S', 6153, SW_NOT_YET(swBinSetCpuConMatrix), 1, 0},
    {'[', 'T', 7, SW_NOT_YET(swBinGetVCon), 0, 0},
    {']', 'T', 9, nullptr, 0, 0},
    {'[', 'U', 9, SW_NOT_YET(swBinSetVCon), 1, 0},
    {'[', 'V', 7, SW_NOT_YET(swBinGetRCpu), 0, 0},
    {']', 'V', 9, nullptr, 0, 0},
    {'[', 'W', 9, SW_NOT_YET(swBinSetRCpu), 1, 0},
    {'[', 'X', 2055, SW_NOT_YET(swBinGetVConBlock), 0, 0},
    {']', 'X', 4103, nullptr, 0, 0},
    {'[', 'Y', 4103, SW_NOT_YET(swBinSetVConBlock), 1, 0},
    {'[', 'Z', 1031, SW_NOT_YET(swBinGetRCpuBlock), 0, 0},
    {']', 'Z', 2055, nullptr, 0, 0},
    {'[', 'a', 2055, SW_NOT_YET(swBinSetRCpuBlock), 1, 0},
    {'[', 'b', 11, SW_NOT_YET(swBinSetCpuConEx), 1, 0},
    {'[', 'c', 15, SW_NOT_YET(swBinSetCpuConInt), 1, 0},
    {'[', 'd', 7, SW_NOT_YET(swBinGetLogin), 0, 0},
    {']', 'd', 9, SW_NOT_YET(swBinRetLogin), 0, 0},
    {'[', 'e', 9, SW_NOT_YET(swBinSetLogin), 1, 0},
    {'[', 'f', 9, SW_NOT_YET(swBinSetConKVM), 1, 0},
    {'[', 'g', 7, binGetCpuList, 1, 0},
    {']', 'g', 6153, nullptr, 1, 0},
    {'[', 'h', 7, binGetConList, 1, 0},
    {']', 'h', 6153, nullptr, 1, 0},
    {'[', 'i', 7, binGetUserList, 1, 0},
    {']', 'i', 6153, nullptr, 1, 0},
    {'[', 'j', 13, SW_NOT_YET(swBinSetConKVMEx), 1, 0},
    {'[', 'k', 7, nullptr, 99, 0},
    {'[', 'l', 13, SW_NOT_YET(swBinSetConExt), 1, 0},
    {'[', 'm', 7, SW_NOT_YET(swBinGetConKVM), 0, 0},
    {']', 'm', 9, nullptr, 0, 0},
    {'[', 'n', 7, nullptr, 0, 0},
    {'[', 'o', 13, SW_NOT_YET(swBinSetMacro), 1, 0},
    {'[', 'p', 7, SW_NOT_YET(swBinGetGCpu), 0, 0},
    {']', 'p', 9, nullptr, 0, 0},
    {'[', 'q', 9, SW_NOT_YET(swBinSetGCpu), 1, 0},
    {'[', 'r', 11, SW_NOT_YET(swBinSetFixColor), 1, 0},
    {'[', 'z', 3, binGetStatus, 0, 0},
    {']', 'z', 25, nullptr, 0, 0},
    // I/O-board server.
    {'{', 'A', 7, nullptr, 99, 0},
    {'{', 'B', 3, nullptr, 99, 0},
    {'}', 'B', 8186, SW_NOT_YET(swBinRetRequest), 99, 0},
    {'{', 'C', 3, nullptr, 99, 0},
    {'{', 'D', 3, nullptr, 99, 0},
    {'}', 'D', 76, SW_NOT_YET(swBinRetPortStatus), 99, 0},
    {'{', 'E', 37, nullptr, 99, 0},
    {'{', 'F', 13, SW_NOT_YET(swBinSetFKey), 99, 0},
    {'{', 'G', 17, SW_NOT_YET(swBinSetCMD), 10, 0},
    {'{', 'H', 89, SW_NOT_YET(swBinSetLogFile), 99, 0},
    {'{', 'I', 23, nullptr, 99, 0},
    {'}', 'I', 23, nullptr, 99, 0},
    {'{', 'J', 22, nullptr, 99, 0},
    {'}', 'J', 22, nullptr, 99, 0},
    {'{', 'K', 13, SW_NOT_YET(swBinGetBusy), 99, 0},
    {'}', 'K', 13, SW_NOT_YET(swBinRetBusy), 10, 0},
    {'{', 'L', 3, nullptr, 99, 0},
    {'{', 'M', 3, nullptr, 99, 0},
    {'{', 'N', 41, SW_NOT_YET(swBinGetBind), 99, 0},
    {'}', 'N', 25, nullptr, 99, 0},
    {'{', 'O', 3, nullptr, 99, 0},
    {'}', 'O', 9, nullptr, 99, 0},
    {'{', 'P', 9, nullptr, 99, 0},
    // Grid server.
    {'*', 'A', 8191, SW_NOT_YET(swBinSetBroadcast), 0, 0},
    {'*', 'B', 85, SW_NOT_YET(swBinGetGridMaster), 0, 0},
    {'*', 'C', 97, SW_NOT_YET(swBinSetGridMaster), 0, 0},
    {'*', 'D', 17, SW_NOT_YET(swBinGetGridNext), 0, 0},
    {'*', 'E', 137, SW_NOT_YET(swBinGetGridConfig), 0, 0},
    {'*', 'F', 8153, SW_NOT_YET(swBinSetGridConfig), 0, 0},
    {'*', 'G', 13, SW_NOT_YET(swBinGetGridModule), 0, 0},
    {'*', 'H', 8153, SW_NOT_YET(swBinSetGridModule), 0, 0},
    {'*', 'I', 13, SW_NOT_YET(swBinGetGridStatus), 0, 0},
    {'*', 'J', 4096, SW_NOT_YET(swBinRetGridStatus), 0, 0},
    {'*', 'K', 13, SW_NOT_YET(swBinGetGridRequest), 0, 0},
    {'*', 'L', 8192, SW_NOT_YET(swBinRetGridRequest), 0, 0},
    {'*', 'M', 13, SW_NOT_YET(swBinSetGridCon), 0, 0},
    {'*', 'N', 13, SW_NOT_YET(swBinSetGridCpu), 0, 0},
    {'*', 'O', 17, SW_NOT_YET(swBinSetGridCpuCon), 0, 0},
    {'*', 'P', 13, SW_NOT_YET(swBinConnectGridPort), 0, 0},
    {'*', 'Q', 13, SW_NOT_YET(swBinPowerGridPort), 0, 0},
    {'*', 'R', 263, SW_NOT_YET(swBinSetGridPort), 0, 0},
    {'*', 'S', 17, SW_NOT_YET(swBinSetGridSocket), 0, 0},
    {'*', 'T', 11, SW_NOT_YET(swBinSetGridRCpu), 0, 0},
    {'*', 'U', 13, SW_NOT_YET(swBinGetGridInfo), 0, 0},
    {'*', 'V', 95, nullptr, 0, 0},
    {'*', 'W', 9, SW_NOT_YET(swBinRetGridLogin), 0, 0},
    {'*', 'X', 17, SW_NOT_YET(swBinSetGridConExt), 0, 0},
    {'*', 'Y', 9, SW_NOT_YET(swBinSetGridConKVM), 0, 0},
    {'*', 'Z', 13, SW_NOT_YET(swBinSetGridConKVMEx), 0, 0},
    {'*', 'a', 109, SW_NOT_YET(swBinInsertGridExtender), 0, 0},
    {'*', 'b', 13, SW_NOT_YET(swBinSetGridBusy), 0, 0},
    {'*', 'c', 41, SW_NOT_YET(swBinGetGridBind), 0, 0},
    {'*', 'd', 25, SW_NOT_YET(swBinRetGridBind), 0, 0},
    {'*', 'e', 9, SW_NOT_YET(swBinSetGridLogin), 0, 0},
    // Switching server with CRC.
    {'/', 'A', 3, SW_NOT_YET(swBinSetAllOff), 1, 0},
    {'/', 'B', 7, SW_NOT_YET(swBinGetPort), 0, 0},
    {'\\', 'B', 9, nullptr, 0, 0},
    {'/', 'C', 9, SW_NOT_YET(swBinSetPort), 1, 0},
    {'/', 'D', 4071, SW_NOT_YET(swBinGetPortBlock), 0, 0},
    {'\\', 'D', 8135, nullptr, 0, 0},
    {'/', 'E', 8135, SW_NOT_YET(swBinSetPortBlock), 1, 0},
    {'/', 'F', 9, SW_NOT_YET(swBinSetPortEx), 1, 0},
    {'/', 'G', 8135, SW_NOT_YET(swBinSetPortBlockEx), 1, 0},
    {'/', 'H', 7, SW_NOT_YET(swBinGetCon), 0, 0},
    {'\\', 'H', 9, nullptr, 0, 0},
    {'/', 'I', 9, SW_NOT_YET(swBinSetCon), 1, 0},
    {'/', 'J', 2055, SW_NOT_YET(swBinGetConBlock), 0, 0},
    {'\\', 'J', 4103, nullptr, 0, 0},
    {'/', 'K', 4103, SW_NOT_YET(swBinSetConBlock), 1, 0},
    {'/', 'L', 7, SW_NOT_YET(swBinGetCpu), 0, 0},
    {'\\', 'L', 9, nullptr, 0, 0},
    {'/', 'M', 9, SW_NOT_YET(swBinSetCpu), 1, 0},
    {'/', 'N', 1031, SW_NOT_YET(swBinGetCpuBlock), 0, 0},
    {'\\', 'N', 2055, nullptr, 0, 0},
    {'/', 'O', 2055, SW_NOT_YET(swBinSetCpuBlock), 1, 0},
    {'/', 'P', 9, SW_NOT_YET(swBinSetCpuCon), 1, 0},
    {'/', 'Q', 2055, SW_NOT_YET(swBinSetCpuConBlock), 1, 0},
    {'/', 'R', 3, SW_NOT_YET(swBinGetCpuConMatrix), 0, 0},
    {'\\', 'R', 6153, nullptr, 0, 0},
    {'/', 'S', 6153, SW_NOT_YET(swBinSetCpuConMatrix), 1, 0},
    {'/', 'T', 7, SW_NOT_YET(swBinGetVCon), 0, 0},
    {'\\', 'T', 9, nullptr, 0, 0},
    {'/', 'U', 9, SW_NOT_YET(swBinSetVCon), 1, 0},
    {'/', 'V', 7, SW_NOT_YET(swBinGetRCpu), 0, 0},
    {'\\', 'V', 9, nullptr, 0, 0},
    {'/', 'W', 9, SW_NOT_YET(swBinSetRCpu), 1, 0},
    {'/', 'X', 2055, SW_NOT_YET(swBinGetVConBlock), 0, 0},
    {'\\', 'X', 4103, nullptr, 0, 0},
    {'/', 'Y', 4103, SW_NOT_YET(swBinSetVConBlock), 1, 0},
    {'/', 'Z', 1031, SW_NOT_YET(swBinGetRCpuBlock), 0, 0},
    {'\\', 'Z', 2055, nullptr, 0, 0},
    {'/', 'a', 2055, SW_NOT_YET(swBinSetRCpuBlock), 1, 0},
    {'/', 'b', 11, SW_NOT_YET(swBinSetCpuConEx), 1, 0},
    {'/', 'c', 15, SW_NOT_YET(swBinSetCpuConInt), 1, 0},
    {'/', 'd', 7, SW_NOT_YET(swBinGetLogin), 0, 0},
    {'\\', 'd', 9, SW_NOT_YET(swBinRetLogin), 0, 0},
    {'/', 'e', 9, SW_NOT_YET(swBinSetLogin), 1, 0},
    {'/', 'f', 9, SW_NOT_YET(swBinSetConKVM), 1, 0},
    {'/', 'g', 7, binGetCpuList, 1, 0},
    {'\\', 'g', 6153, nullptr, 1, 0},
    {'/', 'h', 7, binGetConList, 1, 0},
    {'\\', 'h', 6153, nullptr, 1, 0},
    {'/', 'i', 7, binGetUserList, 1, 0},
    {'\\', 'i', 6153, nullptr, 1, 0},
    {'/', 'j', 13, SW_NOT_YET(swBinSetConKVMEx), 1, 0},
    {'/', 'k', 7, nullptr, 99, 0},
    {'/', 'l', 13, SW_NOT_YET(swBinSetConExt), 1, 0},
    {'/', 'm', 7, SW_NOT_YET(swBinGetConKVM), 0, 0},
    {'\\', 'm', 9, nullptr, 0, 0},
    {'/', 'n', 7, nullptr, 0, 0},
    {'/', 'o', 13, SW_NOT_YET(swBinSetMacro), 1, 0},
    {'/', 'p', 7, SW_NOT_YET(swBinGetGCpu), 0, 0},
    {'\\', 'p', 9, nullptr, 0, 0},
    {'/', 'q', 9, SW_NOT_YET(swBinSetGCpu), 1, 0},
    {'/', 'r', 11, SW_NOT_YET(swBinSetFixColor), 1, 0},
    {'/', 'z', 3, binGetStatus, 0, 0},
    {'\\', 'z', 25, nullptr, 0, 0},
    binEnd(),
};

// ---------------------------------------------------------------------------
// Process-wide state.
// ---------------------------------------------------------------------------
std::atomic<int32_t> swIORequestsLocked{0};
std::atomic<int32_t> swModulSpeed{200000};
std::atomic<int32_t> swIOSpeedLocked{0};
std::atomic<int32_t> swIOUpdatesLocked{0};

int32_t swModulCount = 4;
int32_t swModulLoop = 0;
uint32_t swModulReady[2] = {0, 0};
int32_t swModulDelay = 2000;
int32_t swModulTime = 0;
int32_t swLdapTime = 0;
int32_t swGridSize = 0;
char swVersion[2][36];
FILE* swFile = nullptr;
int32_t swFileMode = 0;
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
    BinListEntry* table;
};
const SwRequestPipe swRequestPipes[] = {
    {&pdSyncRequest, syncBinList}, {&pdLanRequest, swBinList},  {&pdLanApiRequest, swBinList},
    {&pdLanGridRequest, swBinList}, {&pdUartRequest, swBinList}, {&pdOsd1Request, swBinList},
};

// ---------------------------------------------------------------------------
// Stand-ins of the calls whose modules come later, each named after the call
// it stands for. All but the directory hand-off do nothing; a transfer or a
// send reports failure.
// ---------------------------------------------------------------------------
// Module ready lines: no arrival or departure handled (swRdyRequest).
int swStandInRdyRequest() { return 0; }
// A board gone from its slot (swHandleRemoveModul).
void swStandInHandleRemoveModul(int) {}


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

void swSetRoleFlag(uint32_t bit, bool on) {
    if (on) cfgData.sys.flags |= bit;
    else cfgData.sys.flags &= ~bit;
}

// A board that left its slot while it was polled.
void swRemoveBoard(int slot) {
    swStandInHandleRemoveModul(slot);
    CLRBIT64(slot - g_nFirstModul + 1, &swModulReady[0], &swModulReady[1]);
}

// The periodic run.
void swPeriodicRun() {
    if (!g_nSlaveCpu) msGetTempMon();
    if (swStandInRdyRequest() == 0) swUpdatePorts();
    swUpdateData();
    if (g_nSlaveCpu) return;
    swUpdateLdap();
    if (!swGridIsMember()) return;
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
        int master = swGridIsMaster();
        if (!mainRunning() && !master) break;

        // The wait chain runs the other way round: taskOSD1 first, taskLAN last.
        pdOsd1Request.nextPipe = &pdSyncRequest;
        pdSyncRequest.nextPipe = &pdUartRequest;
        pdUartRequest.nextPipe = &pdLanGridRequest;
        pdLanGridRequest.nextPipe = &pdLanApiRequest;
        pdLanApiRequest.nextPipe = &pdLanRequest;
        pdLanRequest.nextPipe = nullptr;
        fd_set readySet;
        taskSetWaiting(TASK_SWITCH);
        int ready = pipeSelect(&pdOsd1Request, &readySet, SW_WAIT_MS);
        taskSetActive(TASK_SWITCH);

        swModulCount = 4;
        swUpdateSpeed();
        if (ready > 0) {
            swModulCount = 2;
            // At most one token per pipe and pass, so no requester starves
            // the others.
            for (const SwRequestPipe& p : swRequestPipes)
                if (pipeIsReady(p.request, &readySet)) pipeServe(p.request, swServe, p.table);
        }

        if (!mainRunning()) {
            if (master && lanGridSockets == 0) break;
            continue;
        }
        if (g_nMasterCpu || g_nSlaveCpu) {
            if (syncConfigRequest) swSyncWait(TASK_BUSY);
            else swSyncUpdate(1);
        }

        int now = clockMS();
        if (lastRun > now) lastRun = now;   // the clock wrapped at midnight
        if (now - lastRun < SW_PERIOD_MS) continue;
        if (!g_nSlaveCpu || syncActive) {
            swPeriodicRun();
            ++swPeriodicCount;
        }
        lastRun = clockMS();
        swPeriodicTime = lastRun;
    }
}

void swOpenOutgoingPipes() {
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
    self.ready = 0;
    comClose(&comIoUart);
    binDisableRequest(lanBinList, BIN_ALL, BIN_ALL);
    // A requester still waiting for its token stops waiting.
    pipeNotifySwitchStop();
    if (swFile != nullptr) fclose(swFile);
    swFile = nullptr;
    swFileMode = 0;
    modMyData.status = 1;
    modList[0].status = 1;
    if (swGridIsMember()) {
        int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
        if (own >= 1 && own <= CFG_MAT_MAX) cfgData.mat[own - 1].flags &= ~SW_MAT_ONLINE;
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
    if (request == nullptr) return 0;
    const uint8_t* frame = request->request.data;
    if (frame[0] == BIN_STX)
        logPrint(3, "swBinNotServed(): request STX %c not served yet", frame[1]);
    else
        logPrint(3, "swBinNotServed(): request ESC %c %c not served yet", frame[1], frame[2]);
    return binNAK(request);
}

int swDoRequest(BinListEntry* table, BinRequestBuffer* request) {
    if (request == nullptr || request->request.count < 1) return 0;
    const uint8_t* frame = request->request.data;
    if (frame[0] == BIN_ESC) return binDoRequest(table, request);
    if (frame[0] == BIN_STX && request->request.count >= 2) {
        const StxListEntry* row = stxGetServer(frame[1]);
        int runs = row != nullptr && row->handler != nullptr && stxUnlockedRequest(frame[1]) ? 1 : 0;
        stxDoRequest(request);
        return runs;
    }
    return 0;
}

int swQueryGridSocket() { return pipeServe(&pdLanGridRequest, swServe, swBinList); }

int swUpdateGridSocket(SwGridPoll* poll) {
    int result = swQueryGridSocket();
    if (poll != nullptr) result = swRefreshGridMasterBusy(poll);
    return result;
}

// ---------------------------------------------------------------------------
// Periodic steps.
// ---------------------------------------------------------------------------
void swUpdateSpeed() {
    if (swModulSpeed == SW_SPEED_HIGH) {
        if (!swIORequestsLocked) return;
        // A board of the wrong version is present: back to the rate every
        // board speaks.
        if (modReady(255) != 0) {
            for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
                if (modGetStatusBit(slot)) swSetComSpeed(slot, nullptr, SW_SPEED_LOW);
            sleepMS(SW_PERIOD_MS);
        }
        swModulSpeed = SW_SPEED_LOW;
        logAdd(2, "swUpdateSpeed(): baudrate reduced");
    } else if (swModulSpeed == SW_SPEED_LOW) {
        if (swIORequestsLocked || swIOSpeedLocked) return;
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
    if (first < 1 || last < first || last >= MOD_LIST_SIZE) return 0;
    int counted = 0;
    for (int visit = 0; visit <= last - first; ++visit) {
        if (swModulLoop > last || swModulLoop < first) swModulLoop = first;
        int slot = swModulLoop;
        if ((modList[slot].status & SW_STATUS_RUNNING) == SW_STATUS_RUNNING) {
            if (pioRDYBit(slot) == 0) {
                swRemoveBoard(slot);
            } else if (modGetNakCount(slot) >= MOD_NAK_LIMIT && (cfgData.sys.options & SW_OPT_KEEP_INVALID) == 0) {
                logPrint(3, "swUpdatePorts(): SLOT=%i shut down", slot);
                swSetCMD(slot, 8, static_cast<uint32_t>(slot), 0);
                ++swModulLoop;
                return 0;
            } else {
                if (swGetPortStatus(slot) == 0 && pioRDYBit(slot) == 0) swRemoveBoard(slot);
                if (modList[slot].status & SW_STATUS_REQUESTS) swGetRequest(slot);
                modList[slot].status &= ~SW_STATUS_REQUESTS;
            }
            ++counted;
        }
        ++swModulLoop;
        if (counted >= swModulCount || !mainRunning()) break;
    }
    return 0;
}

void swUpdateLdap() {
    if (g_nSlaveCpu) return;
    if (swGridIsMember() && !swGridIsMaster()) return;
    const CfgNetRecord& net = g_nSecondaryCpu ? cfgData.sys.net2 : cfgData.sys.net;
    if (ipLdap == 0 || (net.flags & SW_NET_LDAP) == 0 || taskData[TASK_LDAP].ready == 0) return;
    int now = clockMS();
    if (swLdapTime > now) swLdapTime = now;
    if (now - swLdapTime < SW_LDAP_PERIOD_MS) return;
    ComData& frame = rbSwitchLdapRequest.request;
    frame.pos = 0;
    frame.count = 3;
    frame.data[0] = BIN_ESC;
    frame.data[1] = '{';
    frame.data[2] = 'O';
    rbSwitchLdapRequest.answer.pos = 0;
    rbSwitchLdapRequest.answer.count = 0;
    swUpdateLdapRequest(&rbSwitchLdapRequest, SW_LDAP_WAIT_MS);
    swLdapTime = clockMS();
}

// ---------------------------------------------------------------------------
// Start-up.
// ---------------------------------------------------------------------------
int swInitCallbacks() {
    logAdd(1, "swInitCallbacks(): initializing callbacks ...");
    pioCtsClear(-1);
    stxSetCallback('j', SW_NOT_YET(swStxGetEEProm));
    stxSetCallback('i', SW_NOT_YET(swStxSetEEProm));
    stxSetCallback('l', SW_NOT_YET(swStxGetEEPromP));
    stxSetCallback('k', SW_NOT_YET(swStxSetEEPromP));
    binDisableRequest(lanBinList, BIN_ALL, BIN_ALL);
    for (int server : {'(', ')', '<', '>', '[', ']', '/', '\\', '{', '}'}) binEnableRequest(swBinList, server, BIN_ALL);
    swGridInitCallbacks();
    swUnlockIORequests();
    swIOUpdatesLocked = 0;
    return 0;
}

void swGetVersion() { memset(swVersion, 0, sizeof(swVersion)); }

// The search over the boards of the range for the newest configuration
// comes with the bus transfers; until then no board's configuration is
// found, and the matrix runs with the configuration loaded from its file
// under a fresh stamp.
int swFindConfig() {
    memset(cfgMyTimeStamp, 0, sizeof(cfgMyTimeStamp));
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
        if (slot >= 1 && slot < MOD_LIST_SIZE) modList[slot].status = 0;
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
    logPrint(1, "swInitConfig(): CPU=%s", modMyData.version);
    if (g_nPrimaryCpu || g_nSecondaryCpu) {
        logAdd(1, "swInitConfig(): waiting for IOs...");
        sleepS(2);
    }
    memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));

    int found = swFindConfig();
    if (found == 0) {
        logAdd(1, "swInitConfig(): resetting matrix");
        msReset();
    }

    if (!g_nSlaveCpu) {
        swGridSize = 0;
        if (swGridIsMember()) {
            int r = swGridInitConfig(found);
            if (r != 0) return r;
            swGridSize = cfgGetMatCount(&cfgData);
        }
    } else {
        logAdd(1, "swInitConfig(): (SYNC) initializing slave cpu");
        swSyncInitSlave(found);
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

    swModulDelay = 2000 + 100 * swGridSize;
    if (g_nMasterCpu || g_nSlaveCpu) swModulDelay *= 2;
    swModulTime = clockMS();
    swLdapTime = swModulTime;
    cfgData.sys.flags |= CFG_FLAG_IO;

    // What the LAN connections may ask of this board.
    for (int server : {'(', ')', '<', '>'}) binEnableRequest(lanBinList, server, BIN_ALL);
    binEnableRequest(lanBinList, '{', 'G');
    binEnableRequest(lanBinList, '}', 'K');
    if (!g_nSlaveCpu) {
        for (int server : {'[', ']', '/', '\\'}) binEnableRequest(lanBinList, server, BIN_ALL);
    } else {
        binEnableRequest(lanBinList, '[', 'z');
        binEnableRequest(lanBinList, '/', 'z');
    }

    char info[CFG_INFO_LEN + 1];
    cfgTextGet(info, sizeof(info), cfgData.sys.info, CFG_INFO_LEN);
    logPrint(1, "swInitConfig(): %s", info);
    logPrint(1, "swInitConfig(): CFGSIZE=%lu", static_cast<unsigned long>(sizeof(CfgRecord)));
    return 0;
}

// The push of the configuration to every board of the chassis comes with
// the record broadcasts; until then the boards keep what they hold.
int swInitModulesFast() { return 0; }

int swInitModules() {
    logAdd(2, "swInitModules(): updating IOs...");
    modMyData.status |= SW_STATUS_UP;
    modList[0] = modMyData;
    modList[0].status |= MOD_CHANGED_IO;
    if (g_nCpuWithOsd) swGetVersion();
    if (swGridIsMember()) {
        int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
        if (own >= 1 && own <= CFG_MAT_MAX) {
            cfgData.mat[own - 1].flags |= SW_MAT_ONLINE;
            cfgData.mat[own - 1].hostIp = ipGrid.load();
            swUpdateMatData(own - 1, 1, 1);
        }
        if (swGridIsMaster()) swInitModulesFast();
    } else {
        swInitModulesFast();
    }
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

    bool started = msType != 0 && swInitCallbacks() == 0 && swInitConfig() == 0 && msType != 0 &&
                   swInitModules() == 0;
    if (started) {
        if (g_nMasterCpu) {
            logAdd(1, "taskSWITCH(): (SYNC) initializing master cpu");
            swSyncInitMaster();
        }
        logAdd(2, "taskSWITCH: ready");
        self.ready = -1;
        swOpenOutgoingPipes();
        swLoop();
    }
    swStop(started);
    return nullptr;
}
