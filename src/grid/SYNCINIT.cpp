// SYNCINIT: what the two boards of a 576-port pair do to share one
// configuration, all of it in taskSWITCH: the start-up download of the
// partner's configuration and module list, the presence watch on every pass,
// the first board's status and request polls that collect the second board's
// changed records and queued requests, the second board's adoption of a
// first board that comes back, and the removal of a gone partner's I/O
// boards.
#include "SYNC.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CFG.h"
#include "CFGCHECK.h"
#include "GRID.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWUPDATE.h"
#include "SYS.h"
#include "TSK.h"
#include "UART.h"

std::atomic<int32_t> syncConfigTime{0};
std::atomic<int32_t> swSyncRemoveDelay{0};

namespace {

constexpr int SYNC_CFG_END = static_cast<int>(offsetof(CfgRecord, grid));   // start of the run-time tail
constexpr int SYNC_CHUNK = SYNC_FILL_MAX;                                   // largest chunk asked for
constexpr int SYNC_CHUNK_HEAD = 13;                                         // ')A' head
constexpr int SYNC_MOD_HEAD = 9;                                            // ')O' head
constexpr int SYNC_MOD_ROWS = 185;                                          // module rows asked at a time
constexpr int SYNC_MOD_LAST = 254;
constexpr int SYNC_STATUS_HEAD = 8;                                         // ')i' and ')j' head
constexpr int SYNC_STATUS_AREA = 4080;                                      // record bytes of one ')i'
constexpr int SYNC_TRIES = 4;
constexpr int SYNC_RETRY_MS = 2000;
constexpr int SYNC_DOWNLOAD_WAIT_MS = 10000;
constexpr int SYNC_POLL_WAIT_MS = 5000;
constexpr int SYNC_SERVE_WAIT_MS = 10000;
constexpr int SYNC_SERVE_SLICE_MS = 20;
constexpr int SYNC_REMOVE_WAIT_MS = 10000;
constexpr int SYNC_REMOVE_STEP_MS = 10000;
constexpr int SYNC_SYS_FRAME = 665;                                         // '(D'

constexpr uint32_t SYNC_FLAG_CPU1 = 0x400000;      // system flags: first board present
constexpr uint32_t SYNC_FLAG_CPU2 = 0x800000;      // second board present
constexpr uint32_t SYNC_FLAG_FIRST = 0x1000000;
constexpr uint32_t SYNC_FLAG_SECOND = 0x2000000;
constexpr uint32_t SYNC_OPT_REMOVE = 0x800;        // flags2: remove a gone partner's I/O boards
constexpr uint32_t SYNC_MARK = CFG_FLAG_GRID;      // changed mark, bit 28

// Record types of ')i'.
enum SyncType { SYNC_T_PORT = 2, SYNC_T_EXT, SYNC_T_CPU, SYNC_T_CON, SYNC_T_USER, SYNC_T_FKEY, SYNC_T_MAT,
                SYNC_T_REM, SYNC_T_MOD };

// The poll frames of the first board.
uint8_t syncPollStatus[3];
uint8_t syncPollRequest[3];
// Clock of the last removal of a gone second board's module.
int swSyncRemoveStep = 0;
// The partner's active line as the presence watch saw it last.
bool swSyncPartnerSeen = false;

uint8_t* cfgBytes(CfgRecord* r) { return reinterpret_cast<uint8_t*>(r); }

void syncHead(uint8_t* f, char server, char request, int length) {
    f[0] = BIN_ESC;
    f[1] = static_cast<uint8_t>(server);
    f[2] = static_cast<uint8_t>(request);
    if (length > 3) putLE16(f + 3, static_cast<uint16_t>(length));
}

void syncAnswerNothing(BinRequestBuffer* rb) { rb->answer.count = 0; }

// The next request of a poll chain or a download into the answer block.
void syncAnswer(BinRequestBuffer* rb, const uint8_t* frame, int length) {
    memcpy(rb->answer.data, frame, static_cast<size_t>(length));
    rb->answer.count = length;
}

void syncAnswerACK(BinRequestBuffer* rb) {
    rb->answer.data[0] = BIN_ACK;
    rb->answer.count = 1;
}

void syncSetBit(int32_t bit) { swSyncStatus.fetch_or(bit); }
void syncClearBit(int32_t bit) { swSyncStatus.fetch_and(~bit); }

void syncBuildConfigAsk(uint8_t* f, uint32_t offset) {
    syncHead(f, '(', 'A', 13);
    putLE32(f + 5, offset);
    putLE32(f + 9, static_cast<uint32_t>(SYNC_CHUNK));
}

void syncBuildModuleAsk(uint8_t* f, int first) {
    int rows = SYNC_MOD_ROWS;
    if (first + rows > SYNC_MOD_LAST + 1) rows = SYNC_MOD_LAST + 1 - first;
    syncHead(f, '(', 'O', 9);
    putLE16(f + 5, static_cast<uint16_t>(first));
    putLE16(f + 7, static_cast<uint16_t>(rows));
}

// Elapsed milliseconds since a stored clock word, the word moved to the
// present when the clock has wrapped past it (the period starts again).
int syncWaited(std::atomic<int32_t>& since) {
    int start = since;
    int waited = clockWaited(start);
    if (start != since) since = start;
    return waited;
}

// A module counts as present when its status word holds more than the
// changed mark.
bool syncModulePresent(int slot) { return (modStatusWord(modList[slot]).load() & ~MOD_CHANGED_GRID) != 0; }

int syncLastSlot() {
    int last = static_cast<int>(uint32_t(cfgData.grid.own.lastModul));
    if (last < 1 || last > SYNC_MOD_LAST) last = g_nModulCount;
    if (last > SYNC_MOD_LAST) last = SYNC_MOD_LAST;
    return last;
}

void syncServeTable(BinRequestBuffer* request, void* table) { swDoRequest(static_cast<BinListEntry*>(table), request); }

bool syncOwnSlot(int slot) { return slot >= g_nFirstModul && slot <= g_nLastModul; }
bool syncOwnPort(int port) { return port >= g_nFirstPort && port <= g_nLastPort; }

// Carries out partner data without sending it back to the partner.
struct SyncEchoHold {
    int32_t before;
    SyncEchoHold() : before(syncEchoStatus.exchange(1)) {}
    ~SyncEchoHold() { syncEchoStatus = before; }
};

// ---------------------------------------------------------------------------
// Downloads.
// ---------------------------------------------------------------------------
struct SyncDownload {
    int32_t bit;
    const char* name;
    const char* what;
};
const SyncDownload syncConfigDownload{SYNC_GETCONFIG, "swRequestGetSyncConfig", "config"};
const SyncDownload syncModuleDownload{SYNC_GETMODULE, "swRequestGetSyncModule", "module"};

// Up to four tries, 2 s apart: 0 when the partner's answers completed the
// download, else 1.
int syncDownload(const SyncDownload& d, const uint8_t* ask, int askLength) {
    for (int attempt = 0; attempt < SYNC_TRIES && mainRunning(); ++attempt) {
        if (attempt > 0) {
            for (int slept = 0; slept < SYNC_RETRY_MS && mainRunning(); slept += 100) sleepMS(100);
            if (!mainRunning()) break;
        }
        logPrint(1, "%s(): requesting %s data from master ...", d.name, d.what);
        if (swSyncAddRequest(ask, askLength) != 0) {
            logPrint(4, "%s(): swSyncAddEcho failed", d.name);
            continue;
        }
        syncSetBit(d.bit);
        swSyncTime = clockMS();
        swDoSyncRequest(d.bit, SYNC_DOWNLOAD_WAIT_MS);
        if ((swSyncStatus & d.bit) != 0) {
            logPrint(3, "%s(): request failed", d.name);
            syncClearBit(d.bit);
            continue;
        }
        logPrint(1, "%s(): request done", d.name);
        return 0;
    }
    return 1;
}

// The whole download into cfgPointer and modPointer: 0 when both came.
int syncDownloadAll(uint32_t firstOffset) {
    if (swRequestGetSyncConfig(firstOffset) != 0) return 1;
    return swRequestGetSyncModule();
}

// Swaps two records byte for byte (no third buffer of this size exists).
void syncSwapRecords(CfgRecord* a, CfgRecord* b) {
    uint8_t* x = cfgBytes(a);
    uint8_t* y = cfgBytes(b);
    uint8_t t[4096];
    for (size_t at = 0; at < sizeof(CfgRecord); at += sizeof(t)) {
        size_t n = sizeof(CfgRecord) - at < sizeof(t) ? sizeof(CfgRecord) - at : sizeof(t);
        memcpy(t, x + at, n);
        memcpy(x + at, y + at, n);
        memcpy(y + at, t, n);
    }
}

// ---------------------------------------------------------------------------
// The second board's view of the first.
// ---------------------------------------------------------------------------
// The request rows of the second board while the first board is active.
void syncEnableSwitchRows() {
    for (int server : {'[', ']', '/', '\\'}) binEnableRequest(uartBinList, server, BIN_ALL);
    binEnableRequest(lanBinList, '[', 'z');
    binEnableRequest(lanBinList, '/', 'z');
    for (int server : {'(', ')', '<', '>'}) binEnableRequest(lanBinList, server, BIN_ALL);
    binEnableRequest(lanBinList, '{', 'G');
    binEnableRequest(lanBinList, '}', 'K');
}

// What the LAN connections may still ask of the second board while the
// first board is missing: reads only.
constexpr char syncReadOnlyRows[][2] = {
    {'{', 'G'}, {'(', 'a'}, {'<', 'B'}, {'<', 'C'}, {'<', 'D'}, {'<', 'J'}, {'<', 'L'},
    {'<', 'M'}, {'(', 'S'}, {'[', 'z'}, {'<', 'O'}, {'<', 'H'}, {'(', 'o'}, {'<', 'A'},
    {'(', 'b'}, {'(', 'A'}, {'(', 'O'}, {'(', 'C'}, {'*', 'U'}, {'[', 'R'},
};

void syncEnableReadOnlyRows() {
    binDisableRequest(lanBinList, BIN_ALL, BIN_ALL);
    binDisableRequest(uartBinList, BIN_ALL, BIN_ALL);
    for (const auto& row : syncReadOnlyRows) binEnableRequest(lanBinList, row[0], row[1]);
}

// Takes a downloaded table row by row: each row that differs is stored and
// sent on with its broadcast.
template <typename T, typename Send>
void syncTakeRows(T* live, const T* download, int count, Send send) {
    for (int i = 0; i < count; ++i) {
        if (memcmp(&live[i], &download[i], sizeof(T)) == 0) continue;
        memcpy(&live[i], &download[i], sizeof(T));
        send(i);
    }
}

// ---------------------------------------------------------------------------
// ')i': the records of one status answer.
// ---------------------------------------------------------------------------
struct SyncStatusWriter {
    uint8_t* area;     // the answer's record area (+8)
    int used = 0;
    bool any = false;
    // Appends the tag and the record when both fit: false when not.
    bool put(int type, int row, const void* record, int size) {
        if (used + 4 + size > SYNC_STATUS_AREA) return false;
        putLE32(area + used, (static_cast<uint32_t>(type) << 16) | static_cast<uint32_t>(row & 0xFFFF));
        memcpy(area + used + 4, record, static_cast<size_t>(size));
        used += 4 + size;
        any = true;
        return true;
    }
};

// Collects the marked rows of one table; a row that does not fit ends the
// table (its mark stays for the next poll).
template <typename T, typename Marked, typename Clear>
void syncCollect(SyncStatusWriter& w, int type, T* table, int first, int last, Marked marked, Clear clear) {
    for (int i = first; i <= last; ++i) {
        if (!marked(table[i])) continue;
        T copy = table[i];
        clear(copy);
        if (!w.put(type, i, &copy, sizeof(T))) return;
        clear(table[i]);
    }
}

template <typename T>
bool syncFlagMarked(const T& r) { return (uint32_t(r.flags) & SYNC_MARK) != 0; }
template <typename T>
void syncFlagClear(T& r) { r.flags = uint32_t(r.flags) & ~SYNC_MARK; }

int syncRecordSize(int type) {
    switch (type) {
        case SYNC_T_PORT: return sizeof(CfgPortRecord);
        case SYNC_T_EXT: return sizeof(CfgExtRecord);
        case SYNC_T_CPU: return sizeof(CfgCpuRecord);
        case SYNC_T_CON: return sizeof(CfgConRecord);
        case SYNC_T_USER: return sizeof(CfgUserRecord);
        case SYNC_T_FKEY: return sizeof(CfgFKeyRecord);
        case SYNC_T_MAT: return sizeof(CfgMatRecord);
        case SYNC_T_REM: return sizeof(CfgRemRecord);
        case SYNC_T_MOD: return sizeof(ModListEntry);
        default: return 0;
    }
}

int syncTableRows(int type) {
    switch (type) {
        case SYNC_T_PORT: return CFG_PORT_MAX;
        case SYNC_T_EXT: return CFG_EXT_MAX;
        case SYNC_T_CPU: return CFG_CPU_MAX;
        case SYNC_T_CON: return CFG_CON_MAX;
        case SYNC_T_USER: return CFG_USER_MAX;
        case SYNC_T_FKEY: return CFG_FKEY_MAX;
        case SYNC_T_MAT: return CFG_MAT_MAX;
        case SYNC_T_REM: return CFG_REM_MAX;
        case SYNC_T_MOD: return SYNC_MOD_LAST + 1;
        default: return 0;
    }
}

// Stores one record of the second board's status answer on the first board
// and sends it on.
void syncStoreRecord(int type, int row, const uint8_t* bytes) {
    switch (type) {
        case SYNC_T_PORT:
            memcpy(&cfgData.port[row], bytes, sizeof(CfgPortRecord));
            swUpdatePortData(row, 1);
            break;
        case SYNC_T_EXT: {
            CfgExtRecord incoming;
            memcpy(&incoming, bytes, sizeof(incoming));
            if (memcmp(&cfgData.ext[row], &incoming, sizeof(incoming)) == 0) break;
            CfgExtRecord reported = incoming;
            cfgExtMerge(&cfgData.ext[row], &incoming, 1, 0, 0);
            bool changed = memcmp(&incoming, &reported, sizeof(incoming)) != 0;
            // The merge kept ports of this board: the second board gets the
            // merged record back.
            int32_t hold = syncEchoStatus.exchange(changed ? 0 : 1);
            swUpdateExtData(row, 1);
            syncEchoStatus = hold;
            break;
        }
        case SYNC_T_CPU:
            memcpy(&cfgData.cpu[row], bytes, sizeof(CfgCpuRecord));
            swUpdateCpuData(row, 1);
            break;
        case SYNC_T_CON:
            memcpy(&cfgData.con[row], bytes, sizeof(CfgConRecord));
            swUpdateConData(row, 1);
            break;
        case SYNC_T_USER:
            memcpy(&cfgData.user[row], bytes, sizeof(CfgUserRecord));
            swUpdateUserData(row, 1);
            break;
        case SYNC_T_FKEY:
            memcpy(&cfgData.fkey[row], bytes, sizeof(CfgFKeyRecord));
            swUpdateFKeyData(row, 1);
            break;
        case SYNC_T_MAT:
            memcpy(&cfgData.mat[row], bytes, sizeof(CfgMatRecord));
            swUpdateMatData(row, 1, 0);
            break;
        case SYNC_T_REM:
            memcpy(&cfgData.rem[row], bytes, sizeof(CfgRemRecord));
            swUpdateRemData(row, 1);
            break;
        case SYNC_T_MOD:
            memcpy(&modList[row], bytes, sizeof(ModListEntry));
            swUpdateModList(row, 1);
            break;
        default:
            break;
    }
}

// The frame length a received answer really carries, or -1 when its length
// field and its block disagree.
int syncFrameLength(const BinRequestBuffer* rb, int head) {
    int length = binFrameLength(rb);
    if (length < head || getLE16(rb->request.data + BIN_FRAME_LENGTH) != length) return -1;
    return length;
}

}  // namespace

// ---------------------------------------------------------------------------
// Downloads, the downloading board.
// ---------------------------------------------------------------------------
int swRequestGetSyncConfig(int firstOffset) {
    uint8_t ask[13];
    syncBuildConfigAsk(ask, static_cast<uint32_t>(firstOffset));
    if (syncDownload(syncConfigDownload, ask, sizeof(ask)) != 0) return 1;
    return cfgCheck(cfgPointer, 0);
}

int swRequestGetSyncModule() {
    uint8_t ask[9];
    syncBuildModuleAsk(ask, 1);
    return syncDownload(syncModuleDownload, ask, sizeof(ask));
}

int swBinRetSyncConfig(BinRequestBuffer* rb) {
    syncAnswerNothing(rb);
    const uint8_t* f = rb->request.data;
    int length = syncFrameLength(rb, SYNC_CHUNK_HEAD);
    int64_t offset = length < 0 ? -1 : getLE32(f + 5);
    int64_t n = length < 0 ? -1 : getLE32(f + 9);
    // Only a chunk of a running download that lies inside the record and
    // carries exactly its bytes is stored.
    if (length < 0 || n < 1 || n != length - SYNC_CHUNK_HEAD || offset + n > SYNC_CFG_END ||
        (swSyncStatus & SYNC_GETCONFIG) == 0) {
        logPrint(4, "swBinRetSyncConfig(): OFS=%lli CNT=%lli invalid chunk", static_cast<long long>(offset),
                 static_cast<long long>(n));
        return 0;
    }
    logPrint(0, "swBinRetSyncConfig(): OFS=%lli CNT=%lli", static_cast<long long>(offset), static_cast<long long>(n));
    memcpy(cfgBytes(cfgPointer) + offset, f + SYNC_CHUNK_HEAD, static_cast<size_t>(n));
    uint32_t next = static_cast<uint32_t>(offset + n);
    if (next >= static_cast<uint32_t>(SYNC_CFG_END)) {
        syncAnswerACK(rb);
        syncClearBit(SYNC_GETCONFIG);
        return 0;
    }
    uint8_t ask[13];
    syncBuildConfigAsk(ask, next);
    syncAnswer(rb, ask, sizeof(ask));
    swSyncTime = clockMS();
    return 0;
}

int swBinRetSyncModule(BinRequestBuffer* rb) {
    syncAnswerNothing(rb);
    const uint8_t* f = rb->request.data;
    int length = syncFrameLength(rb, SYNC_MOD_HEAD);
    int first = length < 0 ? -1 : getLE16(f + 5);
    int n = length < 0 ? -1 : getLE16(f + 7);
    if (length < 0 || first < 1 || n < 1 || first + n - 1 > SYNC_MOD_LAST ||
        length != SYNC_MOD_HEAD + n * static_cast<int>(sizeof(ModListEntry)) || (swSyncStatus & SYNC_GETMODULE) == 0) {
        logPrint(4, "swBinRetSyncModule(): ROW=%i CNT=%i invalid rows", first, n);
        return 0;
    }
    logPrint(0, "swBinRetSyncModule(): ROW=%i CNT=%i", first, n);
    memcpy(&modPointer[first], f + SYNC_MOD_HEAD, static_cast<size_t>(n) * sizeof(ModListEntry));
    int next = first + n;
    if (next > SYNC_MOD_LAST) {
        syncAnswerACK(rb);
        syncClearBit(SYNC_GETMODULE);
        return 0;
    }
    uint8_t ask[9];
    syncBuildModuleAsk(ask, next);
    syncAnswer(rb, ask, sizeof(ask));
    swSyncTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// Downloads, the serving board.
// ---------------------------------------------------------------------------
int swBinGetSyncConfig(BinRequestBuffer* rb) {
    syncAnswerNothing(rb);
    const uint8_t* f = rb->request.data;
    if (binFrameLength(rb) != 13) return binNAK(rb);
    int64_t offset = getLE32(f + 5);
    int64_t chunk = getLE32(f + 9);
    if (offset > SYNC_CFG_END - 4 || chunk < 1 || chunk > SYNC_CHUNK) {
        logPrint(4, "swBinGetSyncConfig(): OFS=%lli CNT=%lli invalid request", static_cast<long long>(offset),
                 static_cast<long long>(chunk));
        return binNAK(rb);
    }
    // Whole zero words are skipped; at least the last word is sent, so the
    // download always reaches the end of the record.
    int at = static_cast<int>(offset);
    const uint8_t* cfg = cfgBytes(&cfgData);
    while (at + 4 <= SYNC_CFG_END && getLE32(cfg + at) == 0) at += 4;
    if (at + 4 > SYNC_CFG_END) at -= 4;
    int n = SYNC_CFG_END - at;
    if (n > chunk) n = static_cast<int>(chunk);
    uint8_t* a = rb->answer.data;
    syncHead(a, ')', 'A', SYNC_CHUNK_HEAD + n);
    putLE32(a + 5, static_cast<uint32_t>(at));
    putLE32(a + 9, static_cast<uint32_t>(n));
    memcpy(a + SYNC_CHUNK_HEAD, cfg + at, static_cast<size_t>(n));
    rb->answer.count = SYNC_CHUNK_HEAD + n;
    syncConfigTime = clockMS();
    syncConfigRequest = 1;
    syncActive = 0;
    return 0;
}

int swSyncWait(int state) {
    TaskEntry& self = taskData[TASK_SWITCH];
    int former = self.state;
    self.state = state;
    logAdd(2, "swSyncWait(): sending configuration ...");
    syncConfigTime = clockMS();
    int result = 0;
    while (pioMSActive() == 0 && mainRunning()) {
        pdSyncRequest.nextPipe = &pdLanGridRequest;
        pdLanGridRequest.nextPipe = nullptr;
        fd_set readySet;
        result = pipeSelect(&pdSyncRequest, &readySet, SYNC_SERVE_SLICE_MS);
        if (result > 0) {
            if (pipeIsReady(&pdSyncRequest, &readySet)) pipeServe(&pdSyncRequest, syncServeTable, syncBinList);
            if (pipeIsReady(&pdLanGridRequest, &readySet)) pipeServe(&pdLanGridRequest, syncServeTable, swBinList);
            continue;
        }
        if (result < 0) sleepMS(SYNC_SERVE_SLICE_MS);
        if (syncWaited(syncConfigTime) > SYNC_SERVE_WAIT_MS) {
            logAdd(4, "swSyncWait(): timeout");
            syncConfigRequest = 0;
            self.state = former;
            swGridTime = clockMS();
            return 4;
        }
    }
    if (mainRunning()) {
        logAdd(2, "swSyncWait(): ... configuration done");
        if (g_nSlaveCpu) swSyncUpdate(0);
        // Serving the chunks cleared it; the partner is active again.
        syncActive = 1;
    } else {
        result = 4;
    }
    syncConfigRequest = 0;
    self.state = former;
    swGridTime = clockMS();
    return result;
}

// ---------------------------------------------------------------------------
// Start-up.
// ---------------------------------------------------------------------------
int swSyncInitMaster() {
    syncHead(syncPollStatus, '(', 'i', 3);
    syncHead(syncPollRequest, '(', 'j', 3);
    pioOutOff(PIO_OUT_MS_READY);
    return 0;
}

int swSyncFindConfig() {
    if (pioMSActive() == 0) return 0;
    logAdd(2, "swSyncFindConfig(): requesting configuration ...");
    // The download goes into the spare record and is taken only when it is
    // complete: a failed one leaves the live record as it was.
    cfgPointer = &cfgTemp;
    modPointer = modTemp;
    memset(&cfgTemp, 0, sizeof(CfgRecord));
    memset(&modTemp[1], 0, SYNC_MOD_LAST * sizeof(ModListEntry));
    if (syncDownloadAll(0) != 0) {
        logAdd(4, "swSyncFindConfig(): configuration failed");
        memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
        return 0;
    }
    // The live record takes the download; the spare keeps the record as it
    // was, which the start-up compares with the one it runs with now.
    syncSwapRecords(&cfgData, &cfgTemp);
    memcpy(&modList[1], &modTemp[1], SYNC_MOD_LAST * sizeof(ModListEntry));
    logAdd(2, "swSyncFindConfig(): ... configuration done");
    return 2;
}

int swSyncInitSlave(int mode) {
    pioOutOn(PIO_OUT_MS_READY);
    while (pioMSActive() == 0) {
        if (!mainRunning()) return 1;
        sleepMS(100);
    }
    if (!mainRunning()) return 1;
    logAdd(2, "swSyncInitSlave(): requesting configuration ...");
    taskData[TASK_SWITCH].state = TASK_STARTING;
    syncActive = 1;
    cfgPointer = &cfgTemp;
    modPointer = modTemp;
    memset(&cfgTemp, 0, sizeof(CfgRecord));
    memset(modTemp, 0, sizeof(ModListEntry) * MOD_LIST_SIZE);
    // The header is this board's own.
    if (syncDownloadAll(static_cast<uint32_t>(offsetof(CfgRecord, sys))) != 0) {
        logAdd(4, "swSyncInitSlave(): configuration failed");
        return 1;
    }
    logAdd(2, "swSyncInitSlave(): ... configuration done");
    bool differ = cfgCompareSys(&cfgTemp.sys, &cfgData.sys) != 0 || cfgCompareMat(cfgTemp.mat, cfgData.mat) != 0;
    if (differ) {
        logAdd(3, "swSyncInitSlave(): restarting with CPU #1 configuration");
        sysSave(-1, &cfgTemp);
        sysHead.startFlags |= 2u;
        sysHead.restartPending = 1;
        if (mode != 0) swUpdateCMD(2, 255, 0, 255, 0);
        g_nRestart = 1;
        return -1;
    }
    uint8_t* live = cfgBytes(&cfgData);
    const uint8_t* got = cfgBytes(&cfgTemp);
    if (mode != 0) {
        memcpy(&cfgData.sys.netActive, &cfgTemp.sys.netActive, sizeof(CfgNetRecord));
        swSyncRefreshData();
    } else {
        // Everything but this board's own network record.
        constexpr size_t tables = offsetof(CfgRecord, cpu);
        constexpr size_t sys = offsetof(CfgRecord, sys);
        constexpr size_t ownNet = offsetof(CfgRecord, sys.netActive2);
        constexpr size_t multicast = offsetof(CfgRecord, sys.multicastIp);
        memcpy(live + tables, got + tables, SYNC_CFG_END - tables);
        memcpy(live + sys, got + sys, ownNet - sys);
        memcpy(live + multicast, got + multicast, tables - multicast);
        memcpy(&modList[1], &modTemp[1], SYNC_MOD_LAST * sizeof(ModListEntry));
        for (int slot = g_nFirstModul; slot <= g_nLastModul && slot <= SYNC_MOD_LAST; ++slot)
            memset(&modList[slot], 0, sizeof(ModListEntry));
    }
    uint32_t flags = cfgData.sys.flags;
    flags |= CFG_FLAG_IO | SYNC_FLAG_SECOND;
    flags &= ~SYNC_FLAG_FIRST;
    cfgData.sys.flags = flags;
    uint8_t frame[SYNC_SYS_FRAME];
    syncHead(frame, '(', 'D', SYNC_SYS_FRAME);
    memcpy(frame + BIN_FRAME_PAYLOAD, &cfgData.sys, sizeof(CfgSystem));
    swSyncAddEcho(frame, SYNC_SYS_FRAME);
    logAdd(2, "swSyncInitSlave(): CPU #2 is active");
    pioOutOff(PIO_OUT_MS_READY);
    // The first board is active: the presence watch starts from there, and
    // this board takes switching requests again.
    swSyncPartnerSeen = true;
    syncEnableSwitchRows();
    return 0;
}

int swSyncRefreshData() {
    SyncEchoHold hold;
    modUpdateStatusBit();
    logAdd(2, "swSyncRefreshData(): starting refresh ...");
    // What this board holds itself is reported by the next status poll.
    for (int slot = g_nFirstModul; slot <= g_nLastModul && slot <= SYNC_MOD_LAST; ++slot) {
        if (modStatusWord(modList[slot]).load() == 0) continue;
        modStatusWord(modList[slot]).fetch_or(MOD_CHANGED_GRID);
        for (int k = (slot - 1) * 8; k < slot * 8 && k < CFG_PORT_MAX; ++k) {
            CfgPortRecord& p = cfgData.port[k];
            uint32_t flags = p.flags;
            if (flags == 0) continue;
            p.flags = flags | SYNC_MARK;
            uint32_t ext = p.ext;
            if ((flags & CFG_PORT_EXTENDER) != 0 && ext >= 1 && ext <= static_cast<uint32_t>(CFG_EXT_MAX))
                cfgData.ext[ext - 1].flags = uint32_t(cfgData.ext[ext - 1].flags) | SYNC_MARK;
        }
    }
    // The rest comes from the download.
    for (int k = 0; k < CFG_PORT_MAX; ++k) {
        if (syncOwnPort(k + 1) || memcmp(&cfgData.port[k], &cfgTemp.port[k], sizeof(CfgPortRecord)) == 0) continue;
        memcpy(&cfgData.port[k], &cfgTemp.port[k], sizeof(CfgPortRecord));
        swUpdatePortData(k, 1);
    }
    for (int i = 0; i < CFG_EXT_MAX; ++i) {
        if (memcmp(&cfgData.ext[i], &cfgTemp.ext[i], sizeof(CfgExtRecord)) == 0) continue;
        cfgExtMerge(&cfgData.ext[i], &cfgTemp.ext[i], 1, 1, 0);
        swUpdateExtData(i, 1);
    }
    syncTakeRows(cfgData.cpu, cfgTemp.cpu, CFG_CPU_MAX, [](int i) { swUpdateCpuData(i, 1); });
    syncTakeRows(cfgData.con, cfgTemp.con, CFG_CON_MAX, [](int i) { swUpdateConData(i, 1); });
    syncTakeRows(cfgData.user, cfgTemp.user, CFG_USER_MAX, [](int i) { swUpdateUserData(i, 1); });
    syncTakeRows(cfgData.fkey, cfgTemp.fkey, CFG_FKEY_MAX, [](int i) { swUpdateFKeyData(i, 1); });
    syncTakeRows(cfgData.rem, cfgTemp.rem, CFG_REM_MAX, [](int i) { swUpdateRemData(i, 1); });
    int ownMat = static_cast<int>(uint32_t(cfgData.grid.ownIndex)) - 1;
    for (int i = 0; i < CFG_MAT_MAX; ++i) {
        if (i == ownMat || memcmp(&cfgData.mat[i], &cfgTemp.mat[i], sizeof(CfgMatRecord)) == 0) continue;
        memcpy(&cfgData.mat[i], &cfgTemp.mat[i], sizeof(CfgMatRecord));
        swUpdateMatData(i, 1, 0);
    }
    for (int slot = 1; slot <= SYNC_MOD_LAST; ++slot) {
        if (syncOwnSlot(slot) || memcmp(&modList[slot], &modTemp[slot], sizeof(ModListEntry)) == 0) continue;
        memcpy(&modList[slot], &modTemp[slot], sizeof(ModListEntry));
        swUpdateModList(slot, 1);
    }
    logAdd(2, "swSyncRefreshData(): ... refresh done");
    return 0;
}

// ---------------------------------------------------------------------------
// Presence watch and polls.
// ---------------------------------------------------------------------------
int swSyncUpdate(int readopt) {
    if (!mainRunning()) return 0;
    bool active = pioMSActive() != 0;
    // The presence bits are kept on every pass (other writers of the system
    // section clear them); a change is told by what this task saw last.
    bool was = swSyncPartnerSeen;
    swSyncPartnerSeen = active;
    uint32_t own = g_nMasterCpu ? SYNC_FLAG_CPU1 : SYNC_FLAG_CPU2;
    uint32_t partner = g_nMasterCpu ? SYNC_FLAG_CPU2 : SYNC_FLAG_CPU1;
    if (!g_nMasterCpu && !g_nSlaveCpu) return 0;
    uint32_t flags = uint32_t(cfgData.sys.flags) | own;
    cfgData.sys.flags = active ? (flags | partner) : (flags & ~partner);
    if (g_nMasterCpu) {
        if (active) {
            if (!was) {
                logAdd(2, "swSyncUpdate(): CPU#2 is active");
                syncConfigRequest = 0;
                syncActive = 1;
            }
            int32_t outstanding = swSyncStatus & SYNC_GETSTATUS ? SYNC_GETSTATUS
                                  : swSyncStatus & SYNC_GETREQUEST ? SYNC_GETREQUEST : 0;
            if (outstanding != 0) {
                // A poll without an answer is sent again on a later pass.
                if (syncWaited(swSyncTime) > SYNC_POLL_WAIT_MS) syncClearBit(outstanding);
                return 0;
            }
            if (syncPollStatus[0] != BIN_ESC) swSyncInitMaster();
            if (swSyncAddRequest(syncPollStatus, sizeof(syncPollStatus)) == 0) {
                syncSetBit(SYNC_GETSTATUS);
                swSyncTime = clockMS();
            }
            return 0;
        }
        if (was) {
            logAdd(3, "swSyncUpdate(): CPU#2 is missing");
            int now = clockMS();
            swSyncRemoveTime = (uint32_t(cfgData.sys.options) & SYNC_OPT_REMOVE) != 0 ? (now != 0 ? now : 1) : 0;
            swSyncRemoveDelay = 0;
            syncConfigRequest = 0;
            syncActive = 0;
        }
        swSyncRemoveSlave(SYNC_REMOVE_STEP_MS);
        return 0;
    }
    if (active) {
        if (was) return 0;
        logAdd(2, "swSyncUpdate(): CPU#1 is active");
        // A first board that was seen missing comes back: its configuration
        // is taken again. After the start-up download it is current.
        if (readopt != 0 && syncActive == 0) {
            int r = swSyncInitSlave(1);
            if (r != 0) {
                // A failed one is tried again on the next pass.
                if (r > 0) swSyncPartnerSeen = false;
                return r;
            }
        }
        syncEnableSwitchRows();
        taskData[TASK_SWITCH].ready = -1;
        syncActive = 1;
        return 0;
    }
    if (!was) return 0;
    logAdd(4, "swSyncUpdate(): CPU#1 is missing");
    syncEnableReadOnlyRows();
    swSyncRemoveMaster();
    taskData[TASK_SWITCH].ready = 0;
    syncActive = 0;
    return 0;
}

// ---------------------------------------------------------------------------
// Status poll.
// ---------------------------------------------------------------------------
int swBinGetSyncStatus(BinRequestBuffer* rb) {
    uint8_t* a = rb->answer.data;
    SyncStatusWriter w{a + SYNC_STATUS_HEAD};
    auto fkeyMarked = [](const CfgFKeyRecord& r) { return (uint32_t(r.key) & CFG_FKEY_MARK) != 0; };
    auto fkeyClear = [](CfgFKeyRecord& r) { r.key = uint32_t(r.key) & ~CFG_FKEY_MARK; };
    int firstPort = g_nFirstPort, lastPort = g_nLastPort;
    if (firstPort < 1) firstPort = 1;
    if (lastPort > CFG_PORT_MAX) lastPort = CFG_PORT_MAX;
    syncCollect(w, SYNC_T_PORT, cfgData.port, firstPort - 1, lastPort - 1, syncFlagMarked<CfgPortRecord>,
                syncFlagClear<CfgPortRecord>);
    syncCollect(w, SYNC_T_EXT, cfgData.ext, 0, CFG_EXT_MAX - 1, syncFlagMarked<CfgExtRecord>,
                syncFlagClear<CfgExtRecord>);
    syncCollect(w, SYNC_T_CPU, cfgData.cpu, 0, CFG_CPU_MAX - 1, syncFlagMarked<CfgCpuRecord>,
                syncFlagClear<CfgCpuRecord>);
    syncCollect(w, SYNC_T_CON, cfgData.con, 0, CFG_CON_MAX - 1, syncFlagMarked<CfgConRecord>,
                syncFlagClear<CfgConRecord>);
    syncCollect(w, SYNC_T_USER, cfgData.user, 0, CFG_USER_MAX - 1, syncFlagMarked<CfgUserRecord>,
                syncFlagClear<CfgUserRecord>);
    syncCollect(w, SYNC_T_FKEY, cfgData.fkey, 0, CFG_FKEY_MAX - 1, fkeyMarked, fkeyClear);
    syncCollect(w, SYNC_T_REM, cfgData.rem, 0, CFG_REM_MAX - 1, syncFlagMarked<CfgRemRecord>,
                syncFlagClear<CfgRemRecord>);
    // Modules: the status word is changed by other tasks, so its mark is
    // taken off in one step.
    int last = g_nLastModul > SYNC_MOD_LAST ? SYNC_MOD_LAST : static_cast<int>(g_nLastModul);
    bool reachedEnd = true;
    for (int slot = g_nFirstModul; slot <= last; ++slot) {
        auto status = modStatusWord(modList[slot]);
        if ((status.load() & MOD_CHANGED_GRID) == 0) continue;
        ModListEntry copy = modList[slot];
        copy.status &= ~MOD_CHANGED_GRID;
        if (!w.put(SYNC_T_MOD, slot, &copy, sizeof(copy))) {
            reachedEnd = false;
            break;
        }
        status.fetch_and(~MOD_CHANGED_GRID);
    }
    bool requests;
    {
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        requests = syncRequestData.count > 0;
    }
    // A forwarded request is done once the buffer it waited in was fetched.
    if (!requests) syncClearBit(SYNC_MASTERREQUEST);
    syncHead(a, ')', 'i', SYNC_STATUS_HEAD + w.used);
    a[5] = w.any ? 1 : 0;
    a[6] = reachedEnd ? 0 : 1;
    a[7] = requests ? 1 : 0;
    rb->answer.count = SYNC_STATUS_HEAD + w.used;
    return 0;
}

int swBinRetSyncStatus(BinRequestBuffer* rb) {
    syncAnswerNothing(rb);
    syncClearBit(SYNC_GETSTATUS);
    const uint8_t* f = rb->request.data;
    int length = syncFrameLength(rb, SYNC_STATUS_HEAD);
    if (length < 0) {
        logAdd(4, "swBinRetSyncStatus(): invalid frame");
        return 0;
    }
    bool records = f[5] != 0;
    if (records) {
        SyncEchoHold hold;
        int at = SYNC_STATUS_HEAD;
        // Every tag and record stays inside the frame.
        while (at + 4 <= length) {
            uint32_t tag = getLE32(f + at);
            int type = static_cast<int>(tag >> 16);
            int row = static_cast<int>(tag & 0xFFFF);
            at += 4;
            int size = syncRecordSize(type);
            if (size == 0) continue;   // another type: its bytes are unknown
            if (at + size > length) {
                logPrint(4, "swBinRetSyncStatus(): TYPE=%i ROW=%i cut record", type, row);
                break;
            }
            bool inside = row < syncTableRows(type) && (type != SYNC_T_MOD || row >= 1);
            if (inside) syncStoreRecord(type, row, f + at);
            at += size;
        }
    }
    if (records && f[6] != 0) {
        syncAnswer(rb, syncPollStatus, 3);
        syncSetBit(SYNC_GETSTATUS);
        swSyncTime = clockMS();
    } else if (f[7] != 0) {
        syncAnswer(rb, syncPollRequest, 3);
        syncSetBit(SYNC_GETREQUEST);
        swSyncTime = clockMS();
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Request poll.
// ---------------------------------------------------------------------------
int swBinGetSyncRequest(BinRequestBuffer* rb) {
    uint8_t* a = rb->answer.data;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        n = syncRequestData.count > 0 ? syncRequestData.count : 0;
        if (n > SYNC_FILL_MAX) n = SYNC_FILL_MAX;
        memcpy(a + SYNC_STATUS_HEAD, syncRequestData.data, static_cast<size_t>(n));
        syncRequestData.count = 0;
        syncRequestData.pos = 0;
    }
    syncHead(a, ')', 'j', SYNC_STATUS_HEAD + n);
    a[5] = n > 0 ? 1 : 0;
    a[6] = 0;
    a[7] = 0;
    rb->answer.count = SYNC_STATUS_HEAD + n;
    return 0;
}

int swBinRetSyncRequest(BinRequestBuffer* rb) {
    syncAnswerNothing(rb);
    syncClearBit(SYNC_GETREQUEST);
    const uint8_t* f = rb->request.data;
    int length = syncFrameLength(rb, SYNC_STATUS_HEAD);
    // The frames are requests of the second board; a poll answer among them
    // is not walked again (it would walk in the buffer of this walk).
    static bool walking = false;
    if (walking) {
        logAdd(4, "swBinRetSyncRequest(): nested request answer");
        return 0;
    }
    if (length >= 0 && f[5] != 0) {
        walking = true;
        static BinRequestBuffer one;   // taskSWITCH only
        int at = SYNC_STATUS_HEAD;
        while (at < length) {
            int left = length - at;
            const uint8_t* frame = f + at;
            BinListEntry* row = left >= 3 && frame[0] == BIN_ESC ? binGetServer(syncBinList, frame[1], frame[2]) : nullptr;
            if (row == nullptr) {
                if (left >= 3)
                    logPrint(4, "swBinRetSyncRequest(): ESC %c %c unknown", frame[1], frame[2]);
                else
                    logAdd(4, "swBinRetSyncRequest(): cut frame");
                break;
            }
            // Each frame takes its row's fixed size, or its length field when
            // that is at least a head, at most the row's maximum and within
            // the bytes left; anything else ends the walk.
            int size = 3;
            if (row->size != 3) {
                size = left >= BIN_FRAME_PAYLOAD ? getLE16(frame + BIN_FRAME_LENGTH) : 0;
                if (size < BIN_FRAME_PAYLOAD || size > row->size) size = 0;
                else if (binHeadWithCRC(frame)) size += 4;
            }
            if (size == 0 || size > left) {
                logPrint(4, "swBinRetSyncRequest(): ESC %c %c invalid length", frame[1], frame[2]);
                break;
            }
            memset(&one, 0, sizeof(one));
            memcpy(one.request.data, frame, static_cast<size_t>(size));
            one.request.count = size;
            binDoRequest(syncBinList, &one);
            at += size;
        }
        walking = false;
    }
    syncAnswer(rb, syncPollStatus, 3);
    syncSetBit(SYNC_GETSTATUS);
    swSyncTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// Removal of a gone partner's I/O boards.
// ---------------------------------------------------------------------------
int swSyncRemoveSlave(int delayMs) {
    int first = g_nLastModul + 1;
    int last = syncLastSlot();
    if (delayMs == 0) {
        SyncEchoHold hold;
        for (int slot = first; slot <= last; ++slot)
            if (syncModulePresent(slot)) swHandleRemoveModul(slot);
        return 0;
    }
    if (swSyncRemoveTime == 0 || syncWaited(swSyncRemoveTime) < SYNC_REMOVE_WAIT_MS) return 0;
    // Between two removals the delay is counted on the clock.
    if (swSyncRemoveDelay > 0) {
        int waited = clockWaited(swSyncRemoveStep);
        if (waited < delayMs) {
            swSyncRemoveDelay = delayMs - waited;
            return 0;
        }
        swSyncRemoveDelay = 0;
    }
    for (int slot = first; slot <= last; ++slot) {
        if (!syncModulePresent(slot)) continue;
        {
            SyncEchoHold hold;
            swHandleRemoveModul(slot);
        }
        swSyncRemoveDelay = delayMs;
        swSyncRemoveStep = clockMS();
        return 1;
    }
    swSyncRemoveTime = 0;
    return 0;
}

int swSyncRemoveMaster() {
    SyncEchoHold hold;
    for (int slot = 1; slot <= SYNC_MOD_LAST; ++slot)
        if (!syncOwnSlot(slot) && syncModulePresent(slot)) swHandleRemoveModul(slot);
    return 0;
}
