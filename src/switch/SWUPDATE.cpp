// The record broadcasts to the I/O boards: change broadcasts with their grid
// and partner marks, the pushes of whole tables, the matrix command and the
// changed-record scan.
#include "SWUPDATE.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <sys/time.h>

#include "BINCFG.h"
#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "SYNC.h"
#include "EEPROM.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "PLAT.h"
#include "SWBUS.h"
#include "SWCFG.h"
#include "SWITCH.h"
#include "UTIL.h"

namespace {

// One record table of the configuration record as the broadcasts see it.
struct SwTable {
    const char* update;      // name of its change broadcast
    const char* set;         // name of its push
    uint8_t request;         // request character of its frames ('(' server)
    size_t offset;           // of the table in the record
    int size;                // record size
    int count;               // records in the table
    int run;                 // largest run of one push frame
    int markWord;            // offset of the flags word in a record (macros: key)
    uint32_t usedMask;       // a record is in use when its mark word has one of these
    uint32_t gridMark;       // mark for the grid and the partner board
    bool ioMark;             // the table has a mark for the I/O boards
};

constexpr SwTable swCpuTable = {"swUpdateCpuData", "swSetCpuData", 'H', offsetof(CfgRecord, cpu),
                                sizeof(CfgCpuRecord), CFG_CPU_MAX, SW_RUN_CPU, offsetof(CfgCpuRecord, flags),
                                CFG_FLAG_USED, CFG_FLAG_GRID, true};
constexpr SwTable swConTable = {"swUpdateConData", "swSetConData", 'J', offsetof(CfgRecord, con),
                                sizeof(CfgConRecord), CFG_CON_MAX, SW_RUN_CON, offsetof(CfgConRecord, flags),
                                CFG_FLAG_USED, CFG_FLAG_GRID, true};
constexpr SwTable swExtTable = {"swUpdateExtData", "swSetExtData", 'L', offsetof(CfgRecord, ext),
                                sizeof(CfgExtRecord), CFG_EXT_MAX, SW_RUN_EXT, offsetof(CfgExtRecord, flags),
                                CFG_FLAG_USED, CFG_FLAG_GRID, true};
constexpr SwTable swUserTable = {"swUpdateUserData", "swSetUserData", 'N', offsetof(CfgRecord, user),
                                 sizeof(CfgUserRecord), CFG_USER_MAX, SW_RUN_USER, offsetof(CfgUserRecord, flags),
                                 CFG_FLAG_USED, CFG_FLAG_GRID, true};
constexpr SwTable swPortTable = {"swUpdatePortData", "swSetPortData", 'F', offsetof(CfgRecord, port),
                                 sizeof(CfgPortRecord), CFG_PORT_MAX, 8, offsetof(CfgPortRecord, flags),
                                 CFG_FLAG_USED, CFG_FLAG_GRID, true};
constexpr SwTable swFKeyTable = {"swUpdateFKeyData", "swSetFKeyData", 'Z', offsetof(CfgRecord, fkey),
                                 sizeof(CfgFKeyRecord), CFG_FKEY_MAX, SW_RUN_FKEY, offsetof(CfgFKeyRecord, key),
                                 0xFFFFFFFF, CFG_FKEY_MARK, false};
constexpr SwTable swMatTable = {"swUpdateMatData", "swSetMatData", 'f', offsetof(CfgRecord, mat),
                                sizeof(CfgMatRecord), CFG_MAT_MAX, CFG_MAT_MAX, offsetof(CfgMatRecord, flags),
                                CFG_FLAG_USED, CFG_FLAG_GRID, true};
constexpr SwTable swRemTable = {"swUpdateRemData", "swSetRemData", 'q', offsetof(CfgRecord, rem),
                                sizeof(CfgRemRecord), CFG_REM_MAX, SW_RUN_REM, offsetof(CfgRemRecord, flags),
                                CFG_FLAG_USED, CFG_FLAG_GRID, true};
// The module list travels in the same frames; its rows are not in the
// record and count when their status word is not 0.
constexpr SwTable swModTable = {"swUpdateModList", "swSetModList", 'P', 0, sizeof(ModListEntry), MOD_LIST_SIZE,
                                SW_RUN_MODLIST, offsetof(ModListEntry, status), 0xFFFFFFFF, MOD_CHANGED_GRID,
                                true};

constexpr int SW_MAT_ACK_MS = 4800;
constexpr uint32_t SW_GRID_STATE_OFFSET = offsetof(CfgRecord, grid);
constexpr uint32_t SW_GRID_STATE_SENT = 64;        // own record and own index
constexpr int SW_EEPROM_TEXT_MAX = 127;            // keeps '<I' within its 136 bytes

uint8_t* swTableBase(const SwTable& t) {
    if (&t == &swModTable) return reinterpret_cast<uint8_t*>(modList);
    return reinterpret_cast<uint8_t*>(&cfgData) + t.offset;
}

le32* swMarkWord(uint8_t* record, const SwTable& t) { return reinterpret_cast<le32*>(record + t.markWord); }

void swMark(uint8_t* records, const SwTable& t, int count, uint32_t bits) {
    for (int i = 0; i < count; ++i) *swMarkWord(records + i * t.size, t) |= bits;
}

bool swInUse(uint8_t* record, const SwTable& t) { return (uint32_t(*swMarkWord(record, t)) & t.usedMask) != 0; }

// The grid step: echo not locked, the matrix in a grid, not the second
// board of a pair.
bool swGridStep() { return echoStatus == 0 && cfgData.grid.ownIndex != 0 && g_nSlaveCpu == 0; }
// The partner step: echo to the partner not held back, a board of a pair.
bool swPartnerStep() { return syncEchoStatus == 0 && (g_nMasterCpu != 0 || g_nSlaveCpu != 0); }

// The frame in the TX block, with its request character changed to the
// grid form, into the grid echo.
void swGridEcho(const char* name, uint8_t gridRequest) {
    ComData& tx = comIoUart.tx;
    uint8_t request = tx.data[BIN_FRAME_REQUEST];
    tx.data[BIN_FRAME_REQUEST] = gridRequest;
    if (echoAddGridEcho(tx.data, tx.count, 0) != 0) logPrint(4, "%s(): echo buffer full", name);
    tx.data[BIN_FRAME_REQUEST] = request;
}

void swPartnerEcho() { swSyncAddEcho(comIoUart.tx.data, comIoUart.tx.count); }

// The send of a change broadcast: the frame in the TX block to every ready
// board. 1 acknowledged, or nothing to send; 0 failed. locked is set when
// the row's I/O lock held the frame back.
int swUpdateSend(const char* name, uint8_t request, bool* locked) {
    if (binIsUnlockedIORequest(swBinList, '(', request, 255) != 1) {
        *locked = true;
        return 1;
    }
    if (modReady(255) == 0) return 1;
    return swBusBroadcastAck(name, -1, SW_BCAST_ACK_MS);
}

// A record frame ('(' request, first, count, the records) in the TX block.
void swRecordFrame(uint8_t request, int first, int count, const uint8_t* records, int size) {
    swFrameBegin('(', request, true);
    swFramePut16(static_cast<uint16_t>(first));
    swFramePut16(static_cast<uint16_t>(count));
    swFramePut(records, count * size);
    swFrameEnd();
}

// Change broadcast of count records of a table from first (records point at
// the first of them). grid: the matrix table's grid argument.
int swUpdateRun(const SwTable& t, uint8_t* records, int first, int count, int grid) {
    if (records == nullptr || count < 1 || 9 + count * t.size > COM_DATA_SIZE) {
        logPrint(4, "%s(): FIRST=%i COUNT=%i refused", t.update, first, count);
        return 0;
    }
    int result = 0;
    bool locked = false;
    if (swBusOpen(t.update, -1)) {
        swRecordFrame(t.request, first, count, records, t.size);
        if (swGridStep()) {
            if (&t == &swMatTable && (swGridIsMaster() || grid != 0)) swGridEcho(t.update, 'h');
            else swMark(records, t, count, t.gridMark);
        }
        if (swPartnerStep()) {
            if (g_nMasterCpu != 0) swPartnerEcho();
            else swMark(records, t, count, t.gridMark);
        }
        if (&t == &swMatTable && g_nRestart != 0) result = 1;   // nothing goes out while stopping
        else result = swUpdateSend(t.update, t.request, &locked);
    }
    // A row held back by the I/O lock stays marked, so that the boards get
    // it once the lock ends.
    if ((result != 1 || locked) && t.ioMark) swMark(records, t, count, CFG_FLAG_IO);
    return result;
}

// --- collection inside a port bracket --------------------------------------
//
// Between '{M' and '{L' the boards hold every port change, so a record that
// an operation changes several times (a console disconnected and connected
// again, a port record written by two executors) need only reach them once,
// with its final content, before the '{L'. The records changed inside a
// bracket are collected here and each is sent in a frame of its own when the
// bracket closes; outside a bracket every change goes out at once.

// The tables whose changes are collected, with one bit per record.
struct SwCollected {
    const SwTable* table;
    uint32_t* bits;
};
uint32_t swPendingCpu[CFG_CPU_MAX / 32];
uint32_t swPendingCon[CFG_CON_MAX / 32];
uint32_t swPendingExt[CFG_EXT_MAX / 32];
uint32_t swPendingUser[CFG_USER_MAX / 32];
uint32_t swPendingPort[(CFG_PORT_MAX + 31) / 32];
// Sent in this order: the port records first, as the executors write them.
const SwCollected swCollected[] = {{&swPortTable, swPendingPort}, {&swCpuTable, swPendingCpu},
                                   {&swConTable, swPendingCon},   {&swExtTable, swPendingExt},
                                   {&swUserTable, swPendingUser}};
int swBracketDepth = 0;   // open brackets; only taskSWITCH changes it

const SwCollected* swCollectedOf(const SwTable& t) {
    for (const SwCollected& c : swCollected)
        if (c.table == &t) return &c;
    return nullptr;
}

int swUpdateTable(const SwTable& t, int first, int count, int grid = 0) {
    if (first < 0 || count < 1 || first + count > t.count) {
        logPrint(4, "%s(): FIRST=%i COUNT=%i refused", t.update, first, count);
        return 0;
    }
    if (swBracketDepth > 0) {
        if (const SwCollected* c = swCollectedOf(t)) {
            for (int i = first; i < first + count; ++i) c->bits[i / 32] |= 1u << (i % 32);
            return 1;
        }
    }
    return swUpdateRun(t, swTableBase(t) + static_cast<size_t>(first) * t.size, first, count, grid);
}

// --- pushes ------------------------------------------------------------------

// Lock test, open and grid service of a push frame.
bool swPushStart(const char* name, uint8_t server, uint8_t request, int slot) {
    return binIsUnlockedIORequest(swBinList, server, request, slot) == 1 && swBusOpen(name, slot) == 1;
}

// Sends the frame in the TX block to the slot (its line raised and released
// here) or, for slot 0, to every board the caller has selected.
int swPushSend(const char* name, int slot, int timeoutMs) {
    if (slot != 0) pioCtsSet(slot);
    int ok = 1;
    if (comWriteTX(&comIoUart) != 0) {
        logPrint(4, "%s(): SLOT=%i comWriteTX failed", name, slot);
        ok = 0;
    } else if (slot != 0) {
        if (binWaitACK(&comIoUart, timeoutMs < 9100 ? timeoutMs : 9100) != 1) {
            logPrint(4, "%s(): SLOT=%i binWaitACK failed", name, slot);
            ok = 0;
        }
    } else {
        swWaitCtsBcastACK(timeoutMs / 10);   // a poll every 10 ms
    }
    if (slot != 0) pioCtsClear(-1);
    return ok;
}

// Push of the records in use of a table, in runs.
int swSetRun(const SwTable& t, int slot, SwGridPoll* poll) {
    if (!swPushStart(t.set, '(', t.request, slot)) return 0;
    uint8_t* base = swTableBase(t);
    int collected = 0;
    for (int i = 0; i < t.count; ++i) {
        uint8_t* record = base + static_cast<size_t>(i) * t.size;
        bool used = swInUse(record, t);
        if (used) {
            if (collected == 0) {
                if (poll != nullptr) swUpdateGridSocket(poll);
                swFrameBegin('(', t.request, true);
                swFramePut16(static_cast<uint16_t>(i));
                swFramePut16(0);
            }
            swFramePut(record, t.size);
            ++collected;
        }
        if (collected > 0 && (collected == t.run || !used || i == t.count - 1)) {
            putLE16(comIoUart.tx.data + 7, static_cast<uint16_t>(collected));
            swFrameEnd();
            if (!swPushSend(t.set, slot, SW_ACK_MS * collected)) return 0;
            collected = 0;
        }
    }
    return 1;
}

// A module-list row shows a module (bits 26 and 28 aside).
bool swShowsModule(int slot) { return (modList[slot].status & ~(MOD_NO_ANSWER | MOD_CHANGED_GRID)) != 0; }

// Marks a module-list row for the I/O boards. A cleared row is left as it
// is: the mark alone would make the empty slot look present.
void swModReload(int first, int count) {
    for (int i = first; i < first + count; ++i)
        if (modList[i].status != 0) modReload(&modList[i], 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Change broadcasts.
// ---------------------------------------------------------------------------

int swUpdateSysData() {
    int result = 0;
    bool locked = false;
    if (swBusOpen("swUpdateSysData", -1)) {
        swFrameBegin('(', 'D', true);
        swFramePut(&cfgData.sys, sizeof(cfgData.sys));
        swFrameEnd();
        if (swGridStep() && swGridIsMaster()) swGridEcho("swUpdateSysData", 'g');
        if (swPartnerStep()) swPartnerEcho();
        result = swUpdateSend("swUpdateSysData", 'D', &locked);
    }
    if (result != 1 || locked) cfgData.sys.flags |= CFG_FLAG_IO;
    return result;
}

int swUpdateModList(int first, int count) {
    if (first < 0 || count < 1 || first + count > MOD_LIST_SIZE || 9 + count * swModTable.size > COM_DATA_SIZE) {
        logPrint(4, "swUpdateModList(): FIRST=%i COUNT=%i refused", first, count);
        return 0;
    }
    int result = 0;
    bool locked = false;
    if (swBusOpen("swUpdateModList", -1)) {
        swRecordFrame('P', first, count, reinterpret_cast<const uint8_t*>(&modList[first]), swModTable.size);
        if (first != 0 && swGridStep()) modUpdate(&modList[first], count, MOD_CHANGED_GRID);
        if (first != 0 && swPartnerStep()) {
            if (g_nMasterCpu != 0) swPartnerEcho();
            else modUpdate(&modList[first], count, MOD_CHANGED_GRID);
        }
        result = swUpdateSend("swUpdateModList", 'P', &locked);
    }
    if (result != 1 || locked) swModReload(first, count);
    return result;
}

int swUpdateCpuData(int first, int count) { return swUpdateTable(swCpuTable, first, count); }
int swUpdateConData(int first, int count) { return swUpdateTable(swConTable, first, count); }
int swUpdatePortData(int first, int count) { return swUpdateTable(swPortTable, first, count); }
int swUpdateUserData(int first, int count) { return swUpdateTable(swUserTable, first, count); }
int swUpdateFKeyData(int first, int count) { return swUpdateTable(swFKeyTable, first, count); }
int swUpdateMatData(int first, int count, int grid) { return swUpdateTable(swMatTable, first, count, grid); }
int swUpdateRemData(int first, int count) { return swUpdateTable(swRemTable, first, count); }

void swUpdateCollect() { ++swBracketDepth; }

int swUpdateFlush(int close) {
    int result = 1;
    for (const SwCollected& c : swCollected) {
        const SwTable& t = *c.table;
        for (int w = 0; w < (t.count + 31) / 32; ++w) {
            while (c.bits[w] != 0) {
                int bit = __builtin_ctz(c.bits[w]);
                c.bits[w] &= c.bits[w] - 1;
                int i = w * 32 + bit;
                if (swUpdateRun(t, swTableBase(t) + static_cast<size_t>(i) * t.size, i, 1, 0) != 1) result = 0;
            }
        }
    }
    if (close != 0 && swBracketDepth > 0) --swBracketDepth;
    return result;
}

int swUpdateCollecting() { return swBracketDepth; }

void swUpdateEndCollect(int depth) {
    if (depth < 0) depth = 0;
    if (swBracketDepth <= depth) return;
    logPrint(4, "swUpdateEndCollect(): %i bracket(s) left open", swBracketDepth - depth);
    swBracketDepth = depth + 1;
    swUpdateFlush(1);
}

int swUpdateExtData(int first, int count) {
    // The records of the table, or those of the new-extender slots (index -1
    // to -8, first -2 to -9), must all lie within their area.
    CfgExtRecord* records = cfgExtFromIndex(&cfgData, first + 1);
    bool inArea = first >= 0 ? (count >= 1 && first + count <= CFG_EXT_MAX)
                             : (count >= 1 && -(first + 1) - 1 + count <= CFG_NEW_EXT_MAX);
    if (records == nullptr || !inArea) {
        logPrint(4, "swUpdateExtData(): FIRST=%i COUNT=%i refused", first, count);
        return 0;
    }
    return swUpdateRun(swExtTable, reinterpret_cast<uint8_t*>(records), first, count, 0);
}

int swUpdateGridData() {
    int result = 0;
    bool locked = false;
    if (swBusOpen("swUpdateGridData", -1)) {
        swFrameBegin('(', 'B', true);
        swFramePut32(SW_GRID_STATE_OFFSET);
        swFramePut32(SW_GRID_STATE_SENT);
        swFramePut(&cfgData.grid, SW_GRID_STATE_SENT);
        swFrameEnd();
        if (swPartnerStep() && g_nMasterCpu != 0) swPartnerEcho();
        result = swUpdateSend("swUpdateGridData", 'B', &locked);
    }
    if (result != 1 || locked) cfgData.grid.own.flags |= CFG_FLAG_IO;
    return result;
}

int swUpdateCfgEntry() {
    if (binIsUnlockedIORequest(swBinList, '(', 'X', 255) != 1 || modReady(255) == 0) return 0;
    if (!swBusOpen("swUpdateCfgEntry", -1)) return 0;
    swFrameBegin('(', 'X', true);
    swFramePut(cfgEntry, sizeof(cfgEntry));
    swFrameEnd();
    bool locked = false;
    return swUpdateSend("swUpdateCfgEntry", 'X', &locked);
}

int swUpdateTime() { return 1; }

// ---------------------------------------------------------------------------
// Pushes.
// ---------------------------------------------------------------------------

int swSetCpuData(int slot, SwGridPoll* poll) { return swSetRun(swCpuTable, slot, poll); }
int swSetConData(int slot, SwGridPoll* poll) { return swSetRun(swConTable, slot, poll); }
int swSetExtData(int slot, SwGridPoll* poll) { return swSetRun(swExtTable, slot, poll); }
int swSetUserData(int slot, SwGridPoll* poll) { return swSetRun(swUserTable, slot, poll); }
int swSetFKeyData(int slot, SwGridPoll* poll) { return swSetRun(swFKeyTable, slot, poll); }
int swSetRemData(int slot, SwGridPoll* poll) { return swSetRun(swRemTable, slot, poll); }
int swSetModList(int slot, SwGridPoll* poll) { return swSetRun(swModTable, slot, poll); }

int swSetCfgHead(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetCfgHead", '(', 'B', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    swFrameBegin('(', 'B', true);
    swFramePut32(0);
    swFramePut32(sizeof(cfgData.head));
    swFramePut(&cfgData.head, sizeof(cfgData.head));
    swFrameEnd();
    return swPushSend("swSetCfgHead", slot, SW_ACK_MS);
}

int swSetSysData(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetSysData", '(', 'D', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    swFrameBegin('(', 'D', true);
    swFramePut(&cfgData.sys, sizeof(cfgData.sys));
    swFrameEnd();
    return swPushSend("swSetSysData", slot, SW_ACK_MS);
}

int swSetMatData(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetMatData", '(', 'f', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    swRecordFrame('f', 0, CFG_MAT_MAX, reinterpret_cast<const uint8_t*>(cfgData.mat), sizeof(CfgMatRecord));
    return swPushSend("swSetMatData", slot, SW_MAT_ACK_MS);
}

int swSetGridData(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetGridData", '(', 'B', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    swFrameBegin('(', 'B', true);
    swFramePut32(SW_GRID_STATE_OFFSET);
    swFramePut32(SW_GRID_STATE_SENT);
    swFramePut(&cfgData.grid, SW_GRID_STATE_SENT);
    swFrameEnd();
    return swPushSend("swSetGridData", slot, SW_ACK_MS);
}

int swSetPortData(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetPortData", '(', 'F', slot)) return 0;
    for (int s = 1; s < MOD_LIST_SIZE; ++s) {
        if (!swShowsModule(s)) continue;
        if (poll != nullptr) swUpdateGridSocket(poll);
        int first = (s - 1) * 8;
        swRecordFrame('F', first, 8, reinterpret_cast<const uint8_t*>(&cfgData.port[first]), sizeof(CfgPortRecord));
        if (!swPushSend("swSetPortData", slot, SW_ACK_MS)) return 0;
    }
    return 1;
}

int swSetEEProm(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetEEProm", '<', 'I', slot)) return 0;
    static const int blocks[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, EEPROM_MAC_BLOCK};
    for (int block : blocks) {
        if (poll != nullptr) swUpdateGridSocket(poll);
        uint8_t text[EEPROM_BLOCK_SIZE];
        if (eepromReadBlock(block, text, EEPROM_BLOCK_SIZE) != 0) {
            logPrint(4, "swSetEEProm(): eepromReadBlock failed");
            return 0;
        }
        int length = static_cast<int>(strnlen(reinterpret_cast<const char*>(text), SW_EEPROM_TEXT_MAX));
        swFrameBegin('<', 'I', true);
        uint8_t slotByte = static_cast<uint8_t>(slot);
        swFramePut(&slotByte, 1);
        swFramePut16(static_cast<uint16_t>(block));
        swFramePut(text, length);
        const uint8_t zero = 0;
        swFramePut(&zero, 1);
        swFrameEnd();
        if (!swPushSend("swSetEEProm", slot, SW_ACK_MS)) return 0;
    }
    return 1;
}

int swSetTime(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetTime", '(', 'T', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    timeval tv;
    platTimeOfDay(&tv);
    time_t now = tv.tv_sec;
    tm local{};
    localtime_r(&now, &local);
    const uint8_t bcd[7] = {
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_sec))),
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_min))),
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_hour))),
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_wday))),
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_mday))),
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_mon + 1))),
        static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(local.tm_year + 1900 - 2000))),
    };
    swFrameBegin('(', 'T', true);
    swFramePut(bcd, sizeof(bcd));
    swFrameEnd();
    return swPushSend("swSetTime", slot, SW_ACK_MS);
}

int swSetCfgEntry(int slot, SwGridPoll* poll) {
    if (!swPushStart("swSetCfgEntry", '(', 'X', slot)) return 0;
    if (poll != nullptr) swUpdateGridSocket(poll);
    swFrameBegin('(', 'X', true);
    swFramePut(cfgEntry, sizeof(cfgEntry));
    swFrameEnd();
    return swPushSend("swSetCfgEntry", slot, SW_ACK_MS);
}

// ---------------------------------------------------------------------------
// The matrix command.
// ---------------------------------------------------------------------------

namespace {

void swCommandFrame(uint32_t cmd, uint32_t p1, uint32_t p2) {
    swFrameBegin('{', 'G', true);
    swFramePut32(cmd);
    swFramePut32(p1);
    swFramePut32(p2);
    swFrameEnd();
}

}  // namespace

int swUpdateCMD(uint32_t cmd, uint32_t p1, uint32_t p2, int slot, int grid) {
    if (!swBusOpen("swUpdateCMD", slot)) return 0;
    swCommandFrame(cmd, p1, p2);
    if (grid != 0) echoAddGridEcho(comIoUart.tx.data, comIoUart.tx.count, 1);
    if (syncEchoStatus == 0 && g_nMasterCpu != 0) swPartnerEcho();
    if (binIsUnlockedIORequest(swBinList, '{', 'G', slot) != 1 || modReady(slot) == 0) return 1;
    if (slot == 255) return swBusBroadcastAck("swUpdateCMD", slot, SW_BCAST_ACK_MS);
    pioCtsSet(slot);
    int result = 1;
    if (comWriteTX(&comIoUart) != 0) {
        logPrint(4, "swUpdateCMD(): SLOT=%i comWriteTX failed", slot);
        result = 0;
    } else if (binWaitACK(&comIoUart, SW_BCAST_ACK_MS) != 1) {
        logPrint(4, "swUpdateCMD(): SLOT=%i binWaitACK failed", slot);
        result = 0;
    }
    pioCtsClear(-1);
    return result;
}

int swSetCMD(int slot, uint32_t cmd, uint32_t p1, uint32_t p2) {
    if (binIsUnlockedIORequest(swBinList, '{', 'G', slot) != 1) return 0;
    if (!swBusOpen("swSetCMD", slot)) return 0;
    swCommandFrame(cmd, p1, p2);
    pioCtsSet(slot);
    int result = 1;
    if (comWriteTX(&comIoUart) != 0) {
        logPrint(4, "swSetCMD(): SLOT=%i comWriteTX failed", slot);
        result = 0;
    } else if (binWaitACK(&comIoUart, SW_ACK_MS) != 1) {
        logPrint(4, "swSetCMD(): SLOT=%i binWaitACK failed", slot);
        result = 0;
    }
    pioCtsClear(-1);
    return result;
}

// ---------------------------------------------------------------------------
// Marks and the changed-record scan.
// ---------------------------------------------------------------------------

int swRefreshData() {
    cfgData.sys.flags |= CFG_FLAG_IO;
    for (const SwTable* t : {&swPortTable, &swExtTable, &swCpuTable, &swConTable, &swUserTable, &swMatTable}) {
        uint8_t* base = swTableBase(*t);
        for (int i = 0; i < t->count; ++i) {
            le32* flags = swMarkWord(base + static_cast<size_t>(i) * t->size, *t);
            if (uint32_t(*flags) != 0) *flags |= CFG_FLAG_IO;
        }
    }
    cfgData.grid.own.flags |= CFG_FLAG_IO;
    for (int row = 0; row < MOD_LIST_SIZE; ++row)
        if (modList[row].status != 0) modStatusWord(modList[row]).fetch_or(SW_MOD_CHANGED_IO);
    return 0;
}

namespace {

// Sends every marked record of a table, one per broadcast. While the
// table's row is held back by the I/O lock the marks stay as they are.
void swScanTable(const SwTable& t, uint32_t mark, int (*send)(int first)) {
    if (binIsUnlockedIORequest(swBinList, '(', t.request, 255) != 1) return;
    uint8_t* base = swTableBase(t);
    for (int i = 0; i < t.count; ++i) {
        le32* word = swMarkWord(base + static_cast<size_t>(i) * t.size, t);
        if ((uint32_t(*word) & mark) == 0) continue;
        *word &= ~mark;
        if (send(i) != 1) *word |= mark;
    }
}

}  // namespace

int swUpdateData() {
    echoLock();
    if ((cfgData.sys.flags & CFG_FLAG_IO) != 0 && binIsUnlockedIORequest(swBinList, '(', 'D', 255) == 1) {
        cfgData.sys.flags &= ~CFG_FLAG_IO;
        if (swUpdateSysData() != 1) cfgData.sys.flags |= CFG_FLAG_IO;
    }
    swScanTable(swPortTable, CFG_FLAG_IO, [](int i) { return swUpdatePortData(i, 1); });
    swScanTable(swExtTable, CFG_FLAG_IO, [](int i) { return swUpdateExtData(i, 1); });
    swScanTable(swCpuTable, CFG_FLAG_IO, [](int i) { return swUpdateCpuData(i, 1); });
    swScanTable(swConTable, CFG_FLAG_IO, [](int i) { return swUpdateConData(i, 1); });
    swScanTable(swUserTable, CFG_FLAG_IO, [](int i) { return swUpdateUserData(i, 1); });
    swScanTable(swMatTable, CFG_FLAG_IO, [](int i) { return swUpdateMatData(i, 1, 0); });
    swScanTable(swRemTable, CFG_FLAG_IO, [](int i) { return swUpdateRemData(i, 1); });
    swScanTable(swModTable, SW_MOD_CHANGED_IO, [](int i) { return swUpdateModList(i, 1); });
    swUpdateHeldFKeyData();
    if ((cfgData.grid.own.flags & CFG_FLAG_IO) != 0 && binIsUnlockedIORequest(swBinList, '(', 'B', 255) == 1) {
        cfgData.grid.own.flags &= ~CFG_FLAG_IO;
        if (swUpdateGridData() != 1) cfgData.grid.own.flags |= CFG_FLAG_IO;
    }
    return echoUnlock();
}
