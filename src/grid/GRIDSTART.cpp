// GRIDSTART: how a matrix enters the grid: the request-table rows of the
// start, finding and connecting the master, the download and merge, or
// becoming master itself when nobody answers; the master's announcements,
// the answer to a master query and the election between masters.
#include "GRID.h"

#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "ECHO.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "RTC.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SYS.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

// Brings the matrix into a grid, as member of a master it finds or as master itself after repeated
// failures. Each attempt runs through address search, connection and download; the two waits set a
// bit in the grid state that a frame or socket handler clears. Announcements fill the shared
// master index, date, time and address, and the same handler later notices a better master. Status
// 6 ends waits and makes the supervision join again. A finished download is merged into the live
// tables or, if the matrix tables differ, saved for a restart.
constexpr int SW_GRID_ANNOUNCE_FRAME = 97;
constexpr int SW_GRID_QUERY_FRAME = 85;
constexpr int SW_GRID_ANNOUNCE_MS = 2000;
// A running master announces itself a little over every 2000 ms and a member needs at least two
// announcements to accept it, so this wait leaves room for several.
constexpr int SW_GRID_ADDRESS_MS = 10000;
constexpr int SW_GRID_CONNECT_MS = 18000;
constexpr int SW_GRID_PAUSE_MS = 200;
constexpr int32_t SW_GRID_LOOKING = 1, SW_GRID_CONNECTING = 2, SW_GRID_RUNNING = 5, SW_GRID_RESTART = 6;
// Contains the same 0x40000000 bit as SW_GRID_TAIL, so a new master and a joined member both end
// up with it set.
constexpr uint32_t SW_GRID_MASTER_START = SW_GRID_MASTER | 0x40000000u;
constexpr uint32_t SW_GRID_TAIL = 0x40000000u;
constexpr uint32_t SW_MAT_QUERY = 0x2;
constexpr uint32_t SW_CHANGED = CFG_FLAG_GRID;   // bit 28: to be sent on
constexpr int SW_VERSION_KEY = 16, SW_VERSION_KEY_LEN = 5;

bool swGridStopAsked() { return !mainRunning(); }

// Names of 20 bytes compare up to their end or the first zero.
bool swSameName(const uint8_t* a, const uint8_t* b) {
    // The lengths are compared too, or "ABC" would match "ABCD". Bytes after the first zero don't
    // count.
    int n = cfgTextLen(a, CFG_NAME_LEN);
    return n == cfgTextLen(b, CFG_NAME_LEN) && memcmp(a, b, static_cast<size_t>(n)) == 0;
}

// Characters 16 to 20 of two version texts: compatible matrices.
bool swSameVersion(const uint8_t* a, const uint8_t* b) {
    return memcmp(a + SW_VERSION_KEY, b + SW_VERSION_KEY, SW_VERSION_KEY_LEN) == 0;
}

// The version text from its key, for the log (at most to its end).
const char* swVersionTail(const uint8_t* version, char* out) {
    memcpy(out, version + SW_VERSION_KEY, MOD_VERSION_LEN - SW_VERSION_KEY);
    out[MOD_VERSION_LEN - SW_VERSION_KEY] = 0;
    return out;
}

// The matrix record whose name is the 20-byte name (its index), else 0.
int swMatOfName(const uint8_t* name) {
    // Indexes are 1-based, which leaves 0 free for "none". Of two used records with one name the
    // lower index wins.
    for (int i = 1; i <= CFG_MAT_MAX; ++i)
        if ((uint32_t(cfgData.mat[i - 1].flags) & CFG_FLAG_USED) && swSameName(cfgData.mat[i - 1].name, name)) return i;
    return 0;
}

// A record online under another address is never taken over.
bool swTakesHost(const CfgMatRecord& record, uint32_t ip) {
    uint32_t host = record.hostIp;
    return !(uint32_t(record.flags) & CFG_MAT_ONLINE) || host == 0 || host == ip;
}

// The four values describe one master and are reset together. Index 0 is what the handlers and the
// supervision test for "no master known".
void swForgetMaster() {
    swGridMasterIndex = 0;
    swGridMasterDate = 0;
    swGridMasterTime = 0;
    ipGridMaster = 0;
}

void swStartWait(uint32_t bit) {
    CfgMatRecord& own = cfgData.grid.own;
    // The bit has to be set before swDoGridRequest is called, which returns 0 at once when it
    // finds the bit clear.
    swGridStateSet(bit);
    own.reqCount = 1;
    own.reqOffset = 0;
    own.reqTime = static_cast<uint32_t>(clockMS());
}

// The 97-byte announcement with the master's start date and time.
int swAnnounce() {
    uint8_t f[SW_GRID_ANNOUNCE_FRAME] = {};
    f[0] = BIN_ESC;
    f[1] = '*';
    f[2] = 'C';
    putLE16(f + 3, SW_GRID_ANNOUNCE_FRAME);
    putLE32(f + 5, ipHost.load());
    putLE32(f + 9, ipMulticast.load());
    putLE32(f + 13, uint32_t(cfgData.grid.ownIndex));
    memcpy(f + 17, cfgData.sys.name, CFG_NAME_LEN);
    memcpy(f + 37, cfgData.sys.device, CFG_NAME_LEN);
    // The version has the 32 bytes from offset 57 up to the date at 89; a longer one would be
    // overwritten by the date and time.
    memcpy(f + 57, modMyData.version, sizeof(modMyData.version));
    putLE32(f + 89, swGridMasterDate);
    putLE32(f + 93, swGridMasterTime);
    return lanAddBroadcast(f, SW_GRID_ANNOUNCE_FRAME);
}

// A grid frame from another address to this matrix (own address or the
// grid's broadcast address), whose source field is where it came from.
bool swGridFromPeer(const BinRequestBuffer* rb, int length) {
    const uint8_t* f = rb->request.data;
    // Tested before the callers read at fixed offsets, the last being 93 in an announcement. The
    // length field must match exactly, a longer frame is refused as well.
    if (binFrameLength(rb) < length || getLE16(f + 3) != length) return false;
    uint32_t source = getLE32(f + 5), destination = getLE32(f + 9);
    // Without the test for the own address, an own broadcast that came back would take part in the
    // election.
    if (source == ipHost.load() || (destination != ipHost.load() && destination != ipMulticast.load())) return false;
    return swGridSourceValid(rb) != 0;
}

// Reached from swGridInitConfig when its attempts are used up. The result 0 makes this a
// successful start, just like joining.
int swBecomeMaster() {
    swGridStateSet(SW_GRID_MASTER_START);
    swGridMasterLoop = clockMS();
    swGridStatus = SW_GRID_RUNNING;
    ipGridMaster = 0;
    const int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    // Index and start date are what swChangeGridMaster weighs against another master's
    // announcement, so both must be set before the running rows are opened below.
    swGridMasterIndex = own;
    swGridMasterDate = rtcGetDate();
    swGridMasterTime = rtcGetTime();
    for (int i = 1; i <= CFG_MAT_MAX; ++i)
        if (i != own) cfgData.mat[i - 1].hostIp = 0;
    swGridEnableRunning();
    taskData[TASK_SWITCH].state = TASK_BUSY;
    logPrint(2, "swGridInitConfig(): starting as grid master");
    return 0;
}

}  // namespace

// The member's end of a download whose matrix table differs from the live
// one: the grid's table is taken into the live record, which is saved as the
// active file, and the board restarts with it (the I/O boards too when the
// configuration came from them or the partner board). Saving the live table
// instead would restart into the same difference for ever.
int swGridRestartWithTable(int kind) {
    logPrint(3, kind != 0 ? "swInitConfig(): restarting matrix with grid configuration"
                          : "swInitConfig(): restarting cpu with grid configuration");
    // The order matters: the downloaded matrix table moves into the live record first, because the
    // next line overwrites the whole of cfgTemp. Saved is therefore the live configuration with
    // only its matrix table taken from the grid.
    memcpy(cfgData.mat, cfgTemp.mat, sizeof(cfgData.mat));
    memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
    sysSave(-1, &cfgTemp);
    sysHead.startFlags |= 2u;
    sysHead.restartPending = 1;
    if (kind != 0) swUpdateCMD(2, 255, 0, 255, 0);
    g_nRestart = 1;
    // Not 0, because the matrix hasn't joined yet; it does so after the restart, when the tables
    // agree.
    return -1;
}

// ---------------------------------------------------------------------------
// Rows and start.
// ---------------------------------------------------------------------------
int swGridInitCallbacks() {
    // A matrix that is neither a member nor set to use the grid keeps its rows as they are.
    if ((uint32_t(cfgData.sys.options) & CFG_OPT_GRID_ALWAYS) == 0 && !swGridIsMember()) return 0;
    logPrint(1, "swGridInitCallbacks(): initializing callbacks ...");
    // Closes the rows first and leaves only 'U' open. The start then opens "CS" for the search and
    // "IK" for the connection, and the rest only once the matrix runs as master or member, so
    // running traffic doesn't meet half-filled tables.
    binDisableRequest(swBinList, '*', BIN_ALL);
    binDisableRequest(lanBinList, '*', BIN_ALL);
    for (int server : {'[', ']', '/', '\\'}) binDisableRequest(lanBinList, server, BIN_ALL);
    binEnableRequest(swBinList, '*', 'U');
    binEnableRequest(lanBinList, '*', 'U');
    swGridPoll.time = 0;
    return 0;
}

int swGridInitConfig(int kind) {
    if (swGridStopAsked()) return -1;
    // The own index decides how long a matrix keeps looking. If nobody announces, index 1 fails
    // twice and becomes master after about 21 s (two waits of 10 s and a pause of 1 s), index 2
    // after four attempts and about 43 s. By then it normally hears the first one. Index 0 gives
    // up after one failure.
    const int limit = 2 * static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    TaskEntry& self = taskData[TASK_SWITCH];
    self.state = TASK_STARTING;
    int failed = 0;
    for (;;) {
        if (swGridStopAsked()) return 0;
        // The connection is tried only when an address was accepted; a failure of either step
        // counts as one failed attempt.
        bool done = swGetGridMasterAddress() == 0 && swConnectGridMaster() == 0;
        if (done) {
            cfgPointer = &cfgTemp;
            modPointer = modTemp;
            // Both buffers start empty in each attempt, or records left from a broken download
            // could be merged as if they came from the grid.
            memset(&cfgTemp, 0, sizeof(CfgRecord));
            memset(modTemp, 0, sizeof(ModListEntry) * MOD_LIST_SIZE);
            self.state = TASK_BUSY;
            done = swRequestGetGridConfig() == 0 && swRequestGetGridModule() == 0;
        }
        if (done) break;
        if (swGridStopAsked()) return -1;
        logPrint(3, "swGridInitConfig(): grid master request failed");
        // The next attempt looks for the master afresh: a candidate heard
        // before the failure may be gone.
        swForgetMaster();
        if (++failed >= limit) return swBecomeMaster();
        sleepS(1);
    }

    swGridStateClear(SW_GRID_MASTER);
    swGridStateSet(SW_GRID_TAIL);
    swGridStatus = SW_GRID_RUNNING;
    // The live merge is only for equal matrix tables. A difference ends here with -1, before the
    // running rows are opened.
    if (cfgCompareMat(cfgTemp.mat, cfgData.mat) != 0) return swGridRestartWithTable(kind);
    swGridRefreshData();
    // Opened after the merge, so frames of the running grid find the merged tables.
    swGridEnableRunning();
    // Starts the member's watchdog. With an old time, swUpdateGridSlave could find its 18 s
    // already over and join again at once.
    swGridTime = clockMS();
    return 0;
}

int swGetGridMasterAddress() {
    if (swGridStopAsked()) return -1;
    logPrint(1, "swGetGridMasterAddress(): waiting for grid master address ...");
    // Opened before the wait begins, since announcements ('C') are what swBinSetGridMaster needs
    // to clear the bit.
    swGridEnableRows("CS");
    swGridStatus = SW_GRID_LOOKING;
    swStartWait(MAT_GETMASTER);
    int r = swDoGridRequest(MAT_GETMASTER, SW_GRID_ADDRESS_MS);
    // The bit tells whether a master was accepted, r also reports a stop or status 6. A bit left
    // over must be cleared here, otherwise swBinSetGridMaster would go on treating announcements
    // as part of a search.
    if (swGridState() & MAT_GETMASTER) {
        swGridStateClear(MAT_GETMASTER);
    } else {
        logPrint(1, "swGetGridMasterAddress(): MAT=%s", ip4str(ipGridMaster.load()));
        sleepMS(SW_GRID_PAUSE_MS);
    }
    return r;
}

int swConnectGridMaster() {
    if (swGridStopAsked()) return -1;
    logPrint(1, "swConnectGridMaster(): waiting for grid master connection ...");
    swGridEnableRows("IK");
    swGridStatus = SW_GRID_CONNECTING;
    // With the connection already up, no further open event need come to clear MAT_CONNECT, and
    // the wait could run its full 18 s and fail.
    if (lanStatus.load() & LAN_STATUS_GRID_CONNECTED) return 0;
    swStartWait(MAT_CONNECT);
    int r = swDoGridRequest(MAT_CONNECT, SW_GRID_CONNECT_MS);
    // Still set means that swBinSetGridSocket reported no open connection in time; it's withdrawn
    // so that no request stays pending.
    if (swGridState() & MAT_CONNECT) {
        swGridStateClear(MAT_CONNECT);
    } else {
        logPrint(1, "swConnectGridMaster(): connected to grid master");
        sleepMS(SW_GRID_PAUSE_MS);
    }
    return r;
}

// ---------------------------------------------------------------------------
// Election and announcements.
// ---------------------------------------------------------------------------
int swChangeGridMaster(int index, uint32_t date, uint32_t time) {
    (void)time;
    const int current = swGridMasterIndex;
    if (index == current) return 0;
    // An announcement without a date is judged by index alone.
    if (date == 0) return current == 0 || index < current ? 1 : 0;
    // Date, then index: a strict order both sides of an election agree on.
    // Two masters of one date and index cannot be told apart by the time of
    // their start alone without one of them winning on both sides, so the
    // time decides nothing here.
    if (date < swGridMasterDate) return 1;
    if (date > swGridMasterDate) return 0;
    if (current != 0) return index < current ? 1 : 0;
    return static_cast<int>(uint32_t(cfgData.grid.ownIndex)) > index ? 1 : 0;
}

int swUpdateGridMaster() {
    if (swGridStopAsked() || lanGridRestart.load()) return 0;
    if (swGridElapsed(swGridMasterLoop) <= SW_GRID_ANNOUNCE_MS) return 0;
    swAnnounce();
    // Stamped whether or not the broadcast was taken; after a busy one the next try comes with the
    // next interval.
    swGridMasterLoop = clockMS();
    return 0;
}

int swHandleGetGridMaster(CfgMatRecord* record) {
    if (record == nullptr) return 0;
    if (swAnnounce() == 0) {
        logPrint(0, "swHandleGetGridMaster(): request done");
        // Cleared only when the broadcast was accepted. On a busy one the bit stays set and the
        // query remains open.
        record->flags = uint32_t(record->flags) & ~SW_MAT_QUERY;
    } else {
        logPrint(3, "swHandleGetGridMaster(): broadcast busy");
    }
    return 0;
}

// Answers a member's search. The frame carries the configuration name at 13, the device name at 33
// and the version at 53, but no index, so the asking matrix is found by its device name. The
// answer is the ordinary announcement to all.
int swBinGetGridMaster(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    if (!swGridIsMaster() || lanGridRestart.load() || !swGridFromPeer(rb, SW_GRID_QUERY_FRAME)) return 0;
    const uint8_t* f = rb->request.data;
    const uint32_t source = getLE32(f + 5);
    char text[MOD_VERSION_LEN + 1];
    // Grids with other configuration names can share the network; their queries are refused here.
    if (!swSameName(f + 13, cfgData.sys.name)) {
        char name[CFG_NAME_LEN + 1] = {};
        memcpy(name, f + 13, CFG_NAME_LEN);
        logPrint(3, "swBinGetGridMaster(): CFG=%s invalid request", name);
        return 0;
    }
    if (!swSameVersion(f + 53, reinterpret_cast<const uint8_t*>(modMyData.version))) {
        logPrint(4, "swBinGetGridMaster(): MAT=%s invalid version %s", ip4str(source), swVersionTail(f + 53, text));
        return 0;
    }
    const int mat = swMatOfName(f + 33);
    if (mat == 0 || !swTakesHost(cfgData.mat[mat - 1], source)) {
        logPrint(4, "swBinGetGridMaster(): MAT=%s not found", ip4str(source));
        return 0;
    }
    logPrint(0, "swBinGetGridMaster(): MAT=%s", ip4str(source));
    CfgMatRecord& record = cfgData.mat[mat - 1];
    record.flags = uint32_t(record.flags) | SW_MAT_QUERY;
    // Needed beyond this answer: when the member connects, swBinSetGridSocket finds its record by
    // this address.
    record.hostIp = source;
    record.reqCount = 0;
    record.reqOffset = 0;
    record.reqTime = 0;
    return swHandleGetGridMaster(&record);
}

// Handles an announcement by the matrix's state: a master decides whether to give way, a joined
// member watches for a better master, and a searching member picks its candidate. The checks
// before that are the same for all three.
int swBinSetGridMaster(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    if (!swGridFromPeer(rb, SW_GRID_ANNOUNCE_FRAME)) return 0;
    const uint8_t* f = rb->request.data;
    if (!swSameName(f + 17, cfgData.sys.name)) return 0;
    const uint32_t source = getLE32(f + 5);
    char text[MOD_VERSION_LEN + 1];
    if (!swSameVersion(f + 57, reinterpret_cast<const uint8_t*>(modMyData.version))) {
        logPrint(4, "swBinSetGridMaster(): MAT=%s invalid version %s", ip4str(source), swVersionTail(f + 57, text));
        return 0;
    }
    const int index = static_cast<int>(getLE32(f + 13));
    const uint32_t date = getLE32(f + 89), time = getLE32(f + 93);
    // The announcer's own record: the one of its device name at its index.
    const int mat = swMatOfName(f + 37);
    // The index in the frame must be that of the named record, since the election ranks by it. An
    // index of 0 or beyond the table fails here too, because mat is always a valid index or 0.
    if (mat == 0 || mat != index || !swTakesHost(cfgData.mat[mat - 1], source)) {
        char name[CFG_NAME_LEN + 1] = {};
        memcpy(name, f + 37, CFG_NAME_LEN);
        logPrint(4, "swBinSetGridMaster(): DEV=%s invalid device name", name);
        return 0;
    }
    cfgData.mat[mat - 1].hostIp = source;

    if (swGridIsMaster()) {
        // Both masters apply the same order to each other's announcement, so one gives way. For
        // masters 1 and 3 of equal date, 3 sees 1 < 3 and restarts, while 1 sees that 3 isn't
        // lower and stays.
        if (swChangeGridMaster(index, date, time) == 1) {
            // Silences this master at once: announcements, busy frames and answers to queries are
            // all held back while it is set.
            lanGridRestart = 1;
            swForgetMaster();
            swGridStatus = SW_GRID_RESTART;
            logPrint(2, "swBinSetGridMaster(): MAT=%s changing grid master", ip4str(source));
        }
        return 0;
    }
    if (!(swGridState() & MAT_GETMASTER)) {
        // The repeated announcements of the member's own master come from the known address and
        // change nothing. Only a better one from elsewhere sets status 6, on which
        // swUpdateGridSlave joins again.
        if (swGridMasterIndex != 0 && source != ipGridMaster.load() && swChangeGridMaster(index, date, time) == 1) {
            swForgetMaster();
            swGridStatus = SW_GRID_RESTART;
            logPrint(3, "swBinSetGridMaster(): MAT=%s new grid master", ip4str(source));
        }
        return 0;
    }
    auto candidate = [&] {
        swGridMasterIndex = index;
        swGridMasterDate = date;
        swGridMasterTime = time;
        ipGridMaster = source;
    };
    // The first master heard is only noted. The bit stays set, so the search goes on and a better
    // master still has a chance to be heard.
    if (swGridMasterIndex == 0) {
        candidate();
        logPrint(2, "swBinSetGridMaster(): MAT=%s PRIO=%i grid master", ip4str(source), index);
        return 0;
    }
    // If 3 was noted and 1 announces itself with the same date, 1 replaces it. Further
    // announcements from 3 are then ignored, and the next one from 1 is accepted below.
    if (swChangeGridMaster(index, date, time) == 1) {
        candidate();
        logPrint(2, "swBinSetGridMaster(): MAT=%s PRIO=%i grid master changed", ip4str(source), index);
        return 0;
    }
    if (index != swGridMasterIndex) return 0;
    if (source == ipGridMaster.load()) {
        // Heard again from the same address: clearing the bit ends the wait in
        // swGetGridMasterAddress.
        swGridStateClear(MAT_GETMASTER);
        cfgData.grid.own.reqOffset = 0;
        cfgData.grid.own.reqCount = 0;
        logPrint(2, "swBinSetGridMaster(): MAT=%s accepted as grid master", ip4str(source));
    } else {
        logPrint(4, "swBinSetGridMaster(): MAT=%s PRIO=%i invalid grid master", ip4str(source), index);
        // The same index from a second address leaves open which one is the master. The candidate
        // is dropped and, with the bit still set, the search starts from nothing.
        swForgetMaster();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Merging a download.
// ---------------------------------------------------------------------------
namespace {

// Compares raw bytes, so it suits plain records only, and differing padding counts as a
// difference.
template <typename T>
bool swDiffers(const T& a, const T& b) {
    return memcmp(&a, &b, sizeof(T)) != 0;
}

// Copies each differing record of a table from the download and sends it on.
template <typename T>
void swTakeTable(T* live, const T* down, int count, int (*send)(int, int), int skip = -1) {
    for (int i = 0; i < count; ++i) {
        // The default skip of -1 matches no index. Equal records are passed over, so only real
        // changes are sent.
        if (i == skip || !swDiffers(live[i], down[i])) continue;
        memcpy(&live[i], &down[i], sizeof(T));
        send(i, 1);
    }
}

// Gives swUpdateMatData the two-argument form that swTakeTable expects.
int swSendMat(int first, int count) { return swUpdateMatData(first, count, 0); }

}  // namespace

// Merges cfgTemp and modTemp into the live tables. Inside the own port and slot ranges the live
// data stays and is marked for the master; outside them the download wins. The marking comes first
// because it also changes extender records in the download, which the later loop merges.
int swGridRefreshData() {
    logPrint(2, "swGridRefreshData(): starting refresh ...");
    CfgRecord& down = cfgTemp;
    modUpdateStatusBit();
    // Held over the whole merge, so a return added before echoUnlock would have to release it.
    echoLock();
    const CfgMatRecord& own = cfgData.grid.own;
    const int firstPort = static_cast<int>(uint32_t(own.firstPort)), lastPort = static_cast<int>(uint32_t(own.lastPort));
    const int firstSlot = static_cast<int>(uint32_t(own.firstModul)), lastSlot = static_cast<int>(uint32_t(own.lastModul));
    auto ownPort = [&](int port) { return port >= firstPort && port <= lastPort; };
    auto ownSlot = [&](int slot) { return slot >= firstSlot && slot <= lastSlot; };

    // The own matrix's modules, ports and extenders are the member's own:
    // marked to go back to the master with the next poll.
    for (int slot = firstSlot < 1 ? 1 : firstSlot; slot <= lastSlot && slot < MOD_LIST_SIZE; ++slot) {
        const uint32_t live = modStatusWord(modList[slot]).load();
        // Set with an atomic OR, which keeps status bits that another task changes in the
        // meantime.
        if (live != modTemp[slot].status) modStatusWord(modList[slot]).fetch_or(SW_CHANGED);
        for (int k = 0; k < 8; ++k) {
            // Eight ports to a slot: with first port 17 and first slot 3, slot 4 and k = 2 give
            // port 27.
            const int port = firstPort + (slot - firstSlot) * 8 + k;
            if (port < 1 || port > CFG_PORT_MAX) continue;
            CfgPortRecord& lp = cfgData.port[port - 1];
            CfgPortRecord& dp = down.port[port - 1];
            // With a module in the slot the live port is the valid one, and it is marked together
            // with its extender.
            if (live != 0) {
                if (uint32_t(lp.flags) == 0) continue;
                lp.flags = uint32_t(lp.flags) | SW_CHANGED;
                const uint32_t ext = lp.ext;
                // The field is an extender index only with this flag; for grid-line ports it is
                // shown as an address elsewhere. The range test protects the table access.
                if ((uint32_t(lp.flags) & CFG_PORT_EXTENDER) && ext >= 1 && ext <= CFG_EXT_MAX)
                    cfgData.ext[ext - 1].flags = uint32_t(cfgData.ext[ext - 1].flags) | SW_CHANGED;
            } else {
                // The slot is empty here but the download still knows the port. The live record is
                // marked so that the master learns of it.
                if (uint32_t(dp.flags) == 0) continue;
                lp.flags = uint32_t(lp.flags) | SW_CHANGED;
                const uint32_t ext = dp.ext;
                if ((uint32_t(dp.flags) & CFG_PORT_EXTENDER) && ext >= 1 && ext <= CFG_EXT_MAX) {
                    down.ext[ext - 1].flags = uint32_t(down.ext[ext - 1].flags) | SW_CHANGED;
                    // Detached in the download, not in the live table, because the extender loop
                    // below merges from there.
                    down.ext[ext - 1].port = 0;
                }
            }
        }
    }
    for (int port = 1; port <= CFG_PORT_MAX; ++port) {
        if (ownPort(port) || !swDiffers(cfgData.port[port - 1], down.port[port - 1])) continue;
        memcpy(&cfgData.port[port - 1], &down.port[port - 1], sizeof(CfgPortRecord));
        swUpdatePortData(port - 1, 1);
    }
    for (int e = 0; e < CFG_EXT_MAX; ++e) {
        if (!swDiffers(cfgData.ext[e], down.ext[e])) continue;
        cfgExtMerge(&cfgData.ext[e], &down.ext[e], 1, 1, 1);
        swUpdateExtData(e, 1);
    }
    swTakeTable(cfgData.cpu, down.cpu, CFG_CPU_MAX, swUpdateCpuData);
    swTakeTable(cfgData.con, down.con, CFG_CON_MAX, swUpdateConData);
    swTakeTable(cfgData.user, down.user, CFG_USER_MAX, swUpdateUserData);
    swTakeTable(cfgData.fkey, down.fkey, CFG_FKEY_MAX, swUpdateFKeyData);
    const int ownIndex = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    // The own record is left out, index 3 being element 2. An own index of 0 gives -1 and skips
    // nothing.
    swTakeTable(cfgData.mat, down.mat, CFG_MAT_MAX, swSendMat, ownIndex - 1);
    swTakeTable(cfgData.rem, down.rem, CFG_REM_MAX, swUpdateRemData);
    for (int slot = 1; slot < MOD_LIST_SIZE; ++slot) {
        if (ownSlot(slot) || !swDiffers(modList[slot], modTemp[slot])) continue;
        memcpy(&modList[slot], &modTemp[slot], sizeof(ModListEntry));
        swUpdateModList(slot, 1);
    }
    swUpdateGridData();
    echoUnlock();
    // Guards the access below, as index 0 would reach in front of the table.
    if (ownIndex >= 1 && ownIndex <= CFG_MAT_MAX) {
        CfgMatRecord& mine = cfgData.mat[ownIndex - 1];
        mine.flags = uint32_t(mine.flags) | CFG_MAT_ONLINE;
        // The merge left this record alone, so the member itself enters its grid address and
        // online state and sends them on.
        mine.hostIp = ipGrid.load();
        swUpdateMatData(ownIndex - 1, 1, 1);
    }
    logPrint(2, "swGridRefreshData(): ... refresh done");
    return 0;
}
