// GRIDSUP: the supervision of a running grid: the master's busy frames, the
// member's watchdog and re-join, the socket events the own LAN task reports,
// the dropping of members whose connection stays closed, the discovery
// answer and the re-reading of grid-line ports.
#include "GRID.h"

#include <cstring>
#include <mutex>

#include "BIN.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "ECHO.h"
#include "EEPROM.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

// Keeps a running grid together and takes members out when their connection is gone. The master
// sends busy frames; a member notes the time of those from its own master and joins again when
// they stop or the master is lost. Socket events make a member forget its master, or mark a
// member's record on the master, which swUpdateGridDrop later resets if it stays marked. Handlers
// and periodic calls work together through the master's index and address, the grid status and the
// matrix records.
constexpr int SW_GRID_HEAD = 13;               // ESC '*' code length source destination
constexpr int SW_GRID_BUSY_FRAME = 13;
constexpr int SW_GRID_INFO_FRAME = 95;
constexpr int SW_GRID_SOCKET_FRAME = 17;
// Eleven busy intervals of 1501 ms fit into this time, so a few lost frames don't make a member
// leave.
constexpr int SW_GRID_WATCHDOG_MS = 18000;
constexpr int SW_GRID_RESET_WAIT_MS = 500;
constexpr int SW_GRID_DROP_MS = 30000;
constexpr int SW_GRID_BUSY_MS = 1501;
constexpr int SW_GRID_CHECK_MS = 300000;
constexpr int32_t SW_GRID_RUNNING = 5;
constexpr int32_t SW_GRID_RESTART = 6;
constexpr uint32_t SW_SOCKET_CLOSING = 2, SW_SOCKET_OPEN = 4, SW_SOCKET_BUSY = 6;
constexpr uint32_t SW_MAT_DISCONNECTED = 0x08000000;
constexpr uint32_t SW_MOD_CHANGED = 0x10000000;

bool swGridStopAsked() { return !mainRunning(); }

// Fills bytes 0 to 12, so the buffer must hold at least SW_GRID_HEAD bytes; the caller adds what
// follows.
void swGridHead(uint8_t* f, uint8_t code, int length, uint32_t destination) {
    f[0] = BIN_ESC;
    f[1] = '*';
    f[2] = code;
    putLE16(f + 3, static_cast<uint16_t>(length));
    putLE32(f + 5, ipHost.load());
    putLE32(f + 9, destination);
}

// A grid frame for this matrix: from another address, to the own address
// or the grid's broadcast address.
bool swGridForMe(const BinRequestBuffer* rb) {
    const uint8_t* f = rb->request.data;
    uint32_t source = getLE32(f + 5), destination = getLE32(f + 9);
    return source != ipHost.load() && (destination == ipHost.load() || destination == ipMulticast.load());
}

int swGridMatOfHost(uint32_t ip) {
    // Records without a connection hold address 0, so a search for 0 would return the first of
    // them.
    if (ip == 0) return 0;
    for (int i = 1; i <= CFG_MAT_MAX; ++i)
        if ((uint32_t(cfgData.mat[i - 1].flags) & CFG_FLAG_USED) && uint32_t(cfgData.mat[i - 1].hostIp) == ip) return i;
    return 0;
}

// The modules of the matrix's range removed and its record reset to present
// and offline without an address; with echo locked by the caller.
void swGridForget(int mat) {
    CfgMatRecord& record = cfgData.mat[mat - 1];
    int first = static_cast<int>(uint32_t(record.firstModul));
    int last = static_cast<int>(uint32_t(record.lastModul));
    if (first < 1) first = 1;
    // The range comes from the configuration and is cut to the module table. A range of 0 to 0
    // becomes 1 to 0 and removes nothing.
    if (last > MOD_LIST_SIZE - 1) last = MOD_LIST_SIZE - 1;
    for (int slot = first; slot <= last; ++slot)
        if ((modStatusWord(modList[slot]).load() & ~SW_MOD_CHANGED) != 0) swHandleRemoveModul(slot);
    // The plain assignment also drops the disconnected mark, so swUpdateGridDrop doesn't pick the
    // record again.
    record.flags = CFG_FLAG_USED;
    record.hostIp = 0;
}

}  // namespace

int32_t swGridMasterLoop = 0;
int32_t swGridRefreshTime = 0;

// The clock starts again at 0 after a day: from 86399000 to 500 the difference is -86398500, and
// adding a day gives 1500 ms. Spans of a day or more can't be told from shorter ones.
int swGridElapsed(int32_t since) {
    constexpr int day = 86400000;
    int d = clockMS() - static_cast<int>(since);
    if (d < 0) d += day;
    return d;
}

// ---------------------------------------------------------------------------
// Busy frames.
// ---------------------------------------------------------------------------
int swUpdateGridMasterBusy() {
    if (swGridStopAsked() || lanGridRestart.load()) return 0;
    logPrint(3, "swUpdateGridMasterBusy(): grid master busy");
    uint8_t f[SW_GRID_BUSY_FRAME];
    swGridHead(f, 'b', SW_GRID_BUSY_FRAME, ipMulticast.load());
    lanAddBroadcast(f, SW_GRID_BUSY_FRAME);
    return 0;
}

// Can be called as often as wanted: poll->time lets a frame through only after 1501 ms. The result
// 1 means the interval was over and was started again.
int swRefreshGridMasterBusy(SwGridPoll* poll) {
    if (poll == nullptr || !swGridIsMaster()) return 0;
    if (swGridElapsed(poll->time.load()) < SW_GRID_BUSY_MS) return 0;
    swUpdateGridMasterBusy();
    int now = clockMS();
    cfgData.grid.own.reqTime = static_cast<uint32_t>(now);
    poll->time = now;
    return 1;
}

int swBinSetGridBusy(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    if (binFrameLength(rb) < SW_GRID_HEAD || swGridIsMaster() || !swGridForMe(rb)) return 0;
    if (!swGridSourceValid(rb)) return 0;
    uint32_t source = getLE32(rb->request.data + 5);
    // Only the accepted master keeps the watchdog quiet; busy frames from another matrix don't
    // hide its loss.
    if (source != 0 && source == ipGridMaster.load()) swGridTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// The member's watchdog, re-join and periodic check.
// ---------------------------------------------------------------------------
int swUpdateGridSlave() {
    if (!swGridIsMember() || swGridStopAsked() || lanGridRestart.load()) return 0;
    if (swGridMasterIndex != 0 && swGridElapsed(swGridTime) > SW_GRID_WATCHDOG_MS) {
        logPrint(3, "swUpdateGridSlave(): restarting grid configuration");
        ipGridMaster = 0;
        swGridMasterIndex = 0;
        // The wait of up to 500 ms ends early when swBinSetGridSocket reports the connection
        // closed and clears the bit. It is cleared afterwards in any case, so a missing event
        // leaves nothing pending.
        swGridStateSet(MAT_RESET);
        cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS());
        swDoGridRequest(MAT_RESET, SW_GRID_RESET_WAIT_MS);
        swGridStateClear(MAT_RESET);
    }
    // Index 0 comes from the watchdog above or from a closed socket, status 6 from the
    // announcement of a better master.
    if (swGridMasterIndex != 0 && swGridStatus != SW_GRID_RESTART) return 0;

    TaskEntry& self = taskData[TASK_SWITCH];
    logPrint(3, "swUpdateGridSlave(): taskSWITCH busy ...");
    self.ready = 0;
    // The first board of a pair shows its partner not ready, drops the
    // partner's modules and applies what the grid brings without echoing it.
    if (g_nMasterCpu) {
        pioOutOn(PIO_OUT_MS_READY);
        swSyncRemoveSlave(0);
        syncEchoStatus = 1;
    }
    // Must precede swGridInitConfig, which opens the rows again step by step.
    swGridInitCallbacks();
    swGridInitConfig(1);
    // When the search ended with this matrix as master, the other matrices' modules belong to the
    // former grid and are removed; members bring theirs again when they join.
    if (swGridIsMaster()) swHandleRemoveMaster();
    // Runs whatever swGridInitConfig returned, so the ready output and the echo status don't stay
    // as the join needed them.
    if (g_nMasterCpu) {
        pioOutOff(PIO_OUT_MS_READY);
        syncEchoStatus = 0;
    }
    logPrint(1, "swUpdateGridSlave(): taskSWITCH ready");
    self.ready = -1;
    return 0;
}

int swUpdateGridSlaveData() {
    if (swGridStopAsked() || lanGridRestart.load()) return 0;
    if (swGridElapsed(swGridRefreshTime) <= SW_GRID_CHECK_MS) return 0;
    cfgCheckGrid();
    cfgRefreshGrid(0);
    swGridRefreshTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// Socket events.
// ---------------------------------------------------------------------------
int swBinSetGridSocket(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    // Only the own LAN task's event counts: the same frame from a peer on a
    // grid connection or as a datagram would make members forget their
    // master or the master drop members.
    const bool own = rb->first == SW_GRID_EVENT_MARK && swGridFrameConnection(rb) >= 0;
    if (!own || binFrameLength(rb) < SW_GRID_SOCKET_FRAME) {
        logPrint(4, "swBinSetGridSocket(): HOST=%s refused", ip4str(swGridFrameOrigin(rb)));
        return 0;
    }
    const uint8_t* f = rb->request.data;
    if (getLE32(f + 5) != ipHost.load()) return 0;
    // Peer address and socket state follow the own address, up to byte 16 of the 17-byte frame.
    const uint32_t peer = getLE32(f + 9), state = getLE32(f + 13);
    const int conn = swGridFrameConnection(rb);
    if (!swGridIsMaster()) {
        if (state == SW_SOCKET_CLOSING) {
            logPrint(3, "swBinSetGridSocket(): master disconnected");
            ipGridMaster = 0;
            // Index 0 makes the next swUpdateGridSlave join again. Clearing MAT_RESET ends its
            // wait if it caused the closing itself.
            swGridMasterIndex = 0;
            swGridStateClear(MAT_RESET);
        } else if (state == SW_SOCKET_OPEN) {
            logPrint(2, "swBinSetGridSocket(): master connected");
            // Ends the wait in swConnectGridMaster.
            swGridStateClear(MAT_CONNECT);
        }
        return 0;
    }
    // The address was stored when the member's query was answered. Without a match the event is
    // only logged.
    const int mat = swGridMatOfHost(peer);
    if (mat == 0) {
        if (state == SW_SOCKET_CLOSING) logPrint(3, "swBinSetGridSocket(): HOST=%s disconnected", ip4str(peer));
        else if (state == SW_SOCKET_OPEN) logPrint(2, "swBinSetGridSocket(): HOST=%s connected", ip4str(peer));
        return 0;
    }
    CfgMatRecord& record = cfgData.mat[mat - 1];
    if (state == SW_SOCKET_CLOSING) {
        logPrint(3, "swBinSetGridSocket(): MAT=%s disconnected", ip4str(peer));
        record.flags = uint32_t(record.flags) | SW_MAT_DISCONNECTED;
        // Starts the 30 s that swUpdateGridDrop waits. The address is cleared so that the member
        // can come back under another one; its query enters it again, and the open event then
        // removes the mark.
        record.reqTime = static_cast<uint32_t>(clockMS());
        record.hostIp = 0;
        swGridAbandonPoll(conn);
    } else if (state == SW_SOCKET_OPEN) {
        logPrint(2, "swBinSetGridSocket(): MAT=%s connected", ip4str(peer));
        record.flags = uint32_t(record.flags) & ~SW_MAT_DISCONNECTED;
        record.hostIp = peer;
    } else if (state == SW_SOCKET_BUSY) {
        swGridAbandonPoll(conn);
    }
    return 0;
}


// ---------------------------------------------------------------------------
// Dropping and removing members.
// ---------------------------------------------------------------------------
int swUpdateGridDrop() {
    if (swGridStatus != SW_GRID_RUNNING || lanGridRestart.load()) return 0;
    const int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    for (int i = 1; i <= CFG_MAT_MAX; ++i) {
        const CfgMatRecord& record = cfgData.mat[i - 1];
        if (i == own || !(uint32_t(record.flags) & SW_MAT_DISCONNECTED)) continue;
        // A member whose connection closed at 100000 ms is removed by the first call after 130000
        // ms, unless it has connected again by then.
        if (swGridElapsed(static_cast<int32_t>(uint32_t(record.reqTime))) <= SW_GRID_DROP_MS) continue;
        char name[CFG_NAME_LEN + 1] = {};
        memcpy(name, record.name, CFG_NAME_LEN);
        logPrint(3, "swUpdateGrid(): removing MAT=%s", name);
        swHandleRemoveSlave(i, 1);
    }
    return 0;
}

int swHandleRemoveSlave(int mat, int notify) {
    if (mat < 1 || mat > CFG_MAT_MAX) return 0;
    if ((uint32_t(cfgData.mat[mat - 1].flags) & CFG_FLAG_USED) == 0) return 0;
    echoLock();
    swGridForget(mat);
    echoUnlock();
    // Sent after the unlock, when the record is already in its final state.
    if (notify != 0) swUpdateMatData(mat - 1, 1, 0);
    return 0;
}

int swHandleRemoveMaster() {
    const int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    echoLock();
    for (int i = 1; i <= CFG_MAT_MAX; ++i) {
        if (i == own || (uint32_t(cfgData.mat[i - 1].flags) & CFG_FLAG_USED) == 0) continue;
        swGridForget(i);
    }
    echoUnlock();
    // A second pass, so that nothing is sent while echo is locked. It finds the same records,
    // because swGridForget leaves them marked as used.
    for (int i = 1; i <= CFG_MAT_MAX; ++i)
        if (i != own && (uint32_t(cfgData.mat[i - 1].flags) & CFG_FLAG_USED)) swUpdateMatData(i - 1, 1, 0);
    return 0;
}

// ---------------------------------------------------------------------------
// Discovery.
// ---------------------------------------------------------------------------
int swBinGetGridInfo(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    if (lanGridRestart.load() || binFrameLength(rb) < SW_GRID_HEAD || !swGridForMe(rb)) return 0;
    const uint32_t asker = getLE32(rb->request.data + 5);
    uint8_t f[SW_GRID_INFO_FRAME] = {};
    swGridHead(f, 'V', SW_GRID_INFO_FRAME, asker);
    putLE32(f + 13, uint32_t(cfgData.grid.ownIndex));
    memcpy(f + 17, cfgData.sys.name, CFG_NAME_LEN);
    memcpy(f + 37, cfgData.sys.device, CFG_NAME_LEN);
    memcpy(f + 57, modMyData.version, sizeof(modMyData.version));
    // The six bytes fill offsets 89 to 94 and so end the 95-byte frame; the version before them
    // has 32 bytes from 57.
    memcpy(f + 89, eepromHead.mac1, 6);
    lanAddBroadcast(f, SW_GRID_INFO_FRAME);
    return 0;
}

// ---------------------------------------------------------------------------
// Grid-line ports.
// ---------------------------------------------------------------------------
int swHandleInsertGridPort(int port) {
    if (port < 0 || port >= CFG_PORT_MAX) return 0;
    // The port is 0-based here with eight to a slot: port 17 is read from slot 3 and logged as 18.
    if (swGetPortData(port / 8 + 1, port) > 0) {
        logPrint(2, "swHandleInsertGridPort(): MAT=%s PORT=%i", ip4str(uint32_t(cfgData.port[port].ext)), port + 1);
        return 1;
    }
    logPrint(0, "swHandleInsertGridPort(): PORT=%i failed", port + 1);
    return 0;
}

int swHandleRemoveGridPort(int port) {
    if (port < 0 || port >= CFG_PORT_MAX) return 0;
    // Logs the address the record holds before the port is read again, while
    // swHandleInsertGridPort logs the one it holds afterwards.
    logPrint(3, "swHandleRemoveGridPort(): MAT=%s PORT=%i", ip4str(uint32_t(cfgData.port[port].ext)), port + 1);
    return swGetPortData(port / 8 + 1, port) > 0 ? 1 : 0;
}
