// The switching task's configuration-server handlers: record blocks carried
// on to the I/O boards, the crosspoints and the grid, the partner board's
// blocks, the clock and the configuration files.
#include "SWCFG.h"

#include <cstddef>
#include <cstring>
#include <ctime>
#include <linux/rtc.h>
#include <sys/time.h>

#include "BINCFG.h"
#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PLAT.h"
#include "RTC.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SYS.h"
#include "UTIL.h"
#include "myCOM.h"

static_assert(SW_CFG_BLOCK_END == offsetof(CfgRecord, grid));

static_assert(CFG_FKEY_MAX == 8192);
uint32_t swHeldFKey[CFG_FKEY_MAX / 32];

namespace {

constexpr int SW_CFG_HEAD = 9;              // ESC, server, request, length, first, count
constexpr int SW_CFG_TIME_FRAME = 12;       // '(T' and ')S'
constexpr int SW_CFG_FILE_FRAME = 7;        // '(U' and '(V'
constexpr int16_t SW_CFG_OWN_MODULE = -1;   // 0xFFFF: the module holding record
constexpr uint32_t SW_CFG_MAT_ACTIVE = 0x1;
constexpr uint32_t SW_CFG_MAT_CHANGED = CFG_FLAG_USED | SW_CFG_MAT_ACTIVE;
// System options the second board of a pair keeps as its own: sub matrix,
// synchronize, echo only, 0x1000 and macro single step.
constexpr uint32_t SW_CFG_SYNC_OWN_OPTIONS = 0x9043;
constexpr uint32_t SW_CFG_NET_TLS = 0x800;
// Matrix commands of '{G'.
constexpr uint32_t SW_CMD_RESTART = 2;     // save and restart
constexpr uint32_t SW_CMD_POWER_OFF = 8;   // save and power off
constexpr int SW_ALL_SLOTS = 255;

int swCfgAck(BinRequestBuffer* rb) { return comFill8U(&rb->answer, BIN_ACK); }

// The rows of a block that passes the set check of a table and that the
// frame carries whole, else nullptr.
uint8_t* swCfgRows(BinRequestBuffer* rb, int size, int tableSize, int16_t* first, int16_t* count) {
    if (binFrameLength(rb) < SW_CFG_HEAD) return nullptr;
    *first = binFrameI16(rb, 5);
    *count = binFrameI16(rb, 7);
    if (!binCheckSet(*first, *count, tableSize)) return nullptr;
    if (binFrameLength(rb) < SW_CFG_HEAD + *count * size) return nullptr;
    return rb->request.data + SW_CFG_HEAD;
}

// --- macro rows held back by a push ------------------------------------------
//
// The changed-record sweep covers every table but the macro rows: their
// changed mark is also what the grid sends on, so the sweep cannot take it
// as its own. The rows stored while a board is pushed are kept here instead
// and broadcast once the push has ended.
void swHoldFKeys(int first, int count) {
    for (int i = first; i < first + count; ++i) swHeldFKey[i / 32] |= 1u << (i % 32);
}

bool swFKeyHeld(int i) { return (swHeldFKey[i / 32] & (1u << (i % 32))) != 0; }

// --- the record-block pattern ---------------------------------------------------

// One record table as the pattern sees it.
struct SwCfgTable {
    BinHandler set;
    bool compare;                 // an unchanged block goes no further
    uint8_t* (*base)();           // the first row
    int size;                     // row size
    int markWord;                 // offset of the word that takes the mark
    uint32_t mark;                // mark while a board is pushed
    int (*update)(int first, int count);
};

uint8_t* swCpuBase() { return reinterpret_cast<uint8_t*>(cfgData.cpu); }
uint8_t* swConBase() { return reinterpret_cast<uint8_t*>(cfgData.con); }
uint8_t* swPortBase() { return reinterpret_cast<uint8_t*>(cfgData.port); }
uint8_t* swUserBase() { return reinterpret_cast<uint8_t*>(cfgData.user); }
uint8_t* swFKeyBase() { return reinterpret_cast<uint8_t*>(cfgData.fkey); }
uint8_t* swMatBase() { return reinterpret_cast<uint8_t*>(cfgData.mat); }
uint8_t* swRemBase() { return reinterpret_cast<uint8_t*>(cfgData.rem); }
uint8_t* swModBase() { return reinterpret_cast<uint8_t*>(modList); }

int swUpdateMatRows(int first, int count) { return swUpdateMatData(first, count, 0); }

const SwCfgTable swCfgPort = {binSetPortData, true, swPortBase, sizeof(CfgPortRecord),
                              offsetof(CfgPortRecord, flags), CFG_FLAG_IO, swUpdatePortData};
const SwCfgTable swCfgCpu = {binSetCpuData, false, swCpuBase, sizeof(CfgCpuRecord),
                             offsetof(CfgCpuRecord, flags), CFG_FLAG_IO, swUpdateCpuData};
const SwCfgTable swCfgCon = {binSetConData, false, swConBase, sizeof(CfgConRecord),
                             offsetof(CfgConRecord, flags), CFG_FLAG_IO, swUpdateConData};
const SwCfgTable swCfgUser = {binSetUserData, true, swUserBase, sizeof(CfgUserRecord),
                              offsetof(CfgUserRecord, flags), CFG_FLAG_IO, swUpdateUserData};
const SwCfgTable swCfgFKey = {binSetFKeyData, true, swFKeyBase, sizeof(CfgFKeyRecord),
                              offsetof(CfgFKeyRecord, key), CFG_FKEY_MARK, swUpdateFKeyData};
const SwCfgTable swCfgMat = {binSetMatData, true, swMatBase, sizeof(CfgMatRecord),
                             offsetof(CfgMatRecord, flags), CFG_FLAG_IO, swUpdateMatRows};
const SwCfgTable swCfgRem = {binSetRemData, true, swRemBase, sizeof(CfgRemRecord),
                             offsetof(CfgRemRecord, flags), CFG_FLAG_IO, swUpdateRemData};
const SwCfgTable swCfgMod = {binSetModList, true, swModBase, sizeof(ModListEntry),
                             offsetof(ModListEntry, status), SW_MOD_CHANGED_IO, swUpdateModList};

// The stored rows go on: marked while a board receives its whole
// configuration (the sweep sends them after it), else broadcast at once;
// the automatic save is armed either way.
void swCfgCarryOn(const SwCfgTable& t, uint8_t* rows, int first, int count) {
    if (swIOUpdatesLocked != 0) {
        for (int i = 0; i < count; ++i) {
            uint8_t* word = rows + static_cast<size_t>(i) * t.size + t.markWord;
            if (&t == &swCfgMod) {
                modStatusWord(modList[first + i]).fetch_or(t.mark);
            } else {
                le32* w = reinterpret_cast<le32*>(word);
                *w |= t.mark;
            }
        }
        if (&t == &swCfgFKey) swHoldFKeys(first, count);
    } else {
        t.update(first, count);
    }
    cfgUpdate(&cfgData, 0);
}

// Stores the block with the table's set handler and carries it on. A block
// the set handler refuses leaves the answer empty and ends here, as does an
// unchanged block of a table with the change test.
int swCfgRecords(BinRequestBuffer* rb, const SwCfgTable& t) {
    int answered = rb->answer.count;
    int changed = t.set(rb);
    if (rb->answer.count <= answered) return 0;
    if (t.compare && changed == 0) return 0;
    int first = binFrameI16(rb, 5);
    int count = binFrameI16(rb, 7);
    swCfgCarryOn(t, t.base() + static_cast<size_t>(first) * t.size, first, count);
    return 0;
}

// --- clock ---------------------------------------------------------------------

// A BCD byte as its value, or -1 when a digit is not decimal.
int swBcd(uint8_t b) {
    if ((b >> 4) > 9 || (b & 0xF) > 9) return -1;
    return (b >> 4) * 10 + (b & 0xF);
}

int swDaysIn(int month, int year) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// --- files -----------------------------------------------------------------------

// The live configuration saved as file n through the load and save buffer.
int swCfgSaveLive(int file) {
    memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
    return sysSave(file, &cfgTemp);
}


}  // namespace

// The configuration a start-up takes is the newest of those the I/O boards
// keep, and the active file only when no board keeps one with a stamp: a
// file just opened would lose to the boards' copies of the configuration it
// replaces. The boards' stamps are cleared, so that the restart takes the
// active file and gives it to every board.
void swCfgForgetBoardStamps() {
    memset(cfgMyTimeStamp, 0, sizeof(cfgMyTimeStamp));
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot)
        if (slot >= 1 && slot < MOD_LIST_SIZE && modGetStatusBit(slot)) swSetTimeStamp(slot, nullptr);
}

// ---------------------------------------------------------------------------
// ')A'
// ---------------------------------------------------------------------------
int swBinRetCfgData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = rb->request.data;
    int carried = binFrameLength(rb);
    if (carried < 13) {
        logPrint(4, "swBinRetCfgData(): short frame (%i)", carried);
        return 0;
    }
    uint32_t offset = getLE32(f + 5);
    uint32_t size = getLE32(f + 9);
    // An empty block is no progress, and a block that reaches the grid state
    // or beyond, or lacks some of its bytes, would leave wrong data behind.
    if (size == 0 || uint64_t(offset) + size > SW_CFG_BLOCK_END || uint64_t(carried) < 13 + uint64_t(size)) {
        logPrint(4, "swBinRetCfgData(): OFFSET=%u SIZE=%u refused", offset, size);
        return 0;
    }
    memcpy(reinterpret_cast<uint8_t*>(&cfgData) + offset, f + 13, size);
    return 1;
}

// ---------------------------------------------------------------------------
// Record blocks.
// ---------------------------------------------------------------------------
int swBinNewSysData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int answered = rb->answer.count;
    binSetSysData(rb);
    if (rb->answer.count <= answered) return 0;
    if (swIOUpdatesLocked != 0) cfgData.sys.flags |= CFG_FLAG_IO;
    else swUpdateSysData();
    cfgUpdate(&cfgData, 0);
    return 0;
}

int swBinNewCpuData(BinRequestBuffer* rb) { return rb ? swCfgRecords(rb, swCfgCpu) : 0; }
int swBinNewConData(BinRequestBuffer* rb) { return rb ? swCfgRecords(rb, swCfgCon) : 0; }
int swBinNewUserData(BinRequestBuffer* rb) { return rb ? swCfgRecords(rb, swCfgUser) : 0; }
int swBinNewRemData(BinRequestBuffer* rb) { return rb ? swCfgRecords(rb, swCfgRem) : 0; }
int swBinNewFKeyData(BinRequestBuffer* rb) { return rb ? swCfgRecords(rb, swCfgFKey) : 0; }

int swBinNewModList(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    // The holding record is no row of the list: stored, neither marked nor sent.
    if (binFrameLength(rb) >= SW_CFG_HEAD && binFrameI16(rb, 5) == SW_CFG_OWN_MODULE) return binSetModList(rb);
    return swCfgRecords(rb, swCfgMod);
}

int swBinNewExtData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int16_t first, count;
    uint8_t* rows = swCfgRows(rb, sizeof(CfgExtRecord), CFG_EXT_MAX, &first, &count);
    if (rows != nullptr) {
        // This board knows where its own extenders are: a row keeps the
        // stored ports that lie in the own port range (on the second board
        // of a pair this board's half), marked for the grid where it did.
        int grid = g_nSlaveCpu != 0 ? 0 : 1;
        for (int i = 0; i < count; ++i)
            cfgExtMerge(&cfgData.ext[first + i],
                        reinterpret_cast<CfgExtRecord*>(rows + static_cast<size_t>(i) * sizeof(CfgExtRecord)), 0, 1,
                        grid);
    }
    int answered = rb->answer.count;
    int changed = binSetExtData(rb);
    if (rb->answer.count <= answered || changed == 0) return 0;
    first = binFrameI16(rb, 5);
    count = binFrameI16(rb, 7);
    // First -1 to -8 addresses the slots of extenders reported but not
    // configured; the broadcast names them one lower.
    CfgExtRecord* stored = cfgExtFromIndex(&cfgData, first >= 0 ? first + 1 : first);
    if (stored == nullptr) return 0;
    if (swIOUpdatesLocked != 0) {
        for (int i = 0; i < count; ++i) stored[i].flags |= CFG_FLAG_IO;
    } else {
        swUpdateExtData(first >= 0 ? first : first - 1, count);
    }
    cfgUpdate(&cfgData, 0);
    return 0;
}

int swBinNewPortData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int16_t first, count;
    uint8_t* rows = swCfgRows(rb, sizeof(CfgPortRecord), CFG_PORT_MAX, &first, &count);
    const bool pair = g_nMasterCpu != 0 || g_nSlaveCpu != 0;
    // On a matrix on its own the rows are stored as they come: its own
    // extenders and connections are its own business.
    if (rows != nullptr && ((swGridIsMember() && !swGridIsMaster()) || pair)) {
        const bool second = g_nSlaveCpu != 0;
        const int own1 = static_cast<int>(uint32_t(cfgData.grid.own.firstPort));
        const int own2 = static_cast<int>(uint32_t(cfgData.grid.own.lastPort));
        const int half1 = g_nFirstPort, half2 = g_nLastPort;
        for (int i = 0; i < count; ++i) {
            int p = first + 1 + i;
            if (p < own1 || p > own2) continue;
            CfgPortRecord* row = reinterpret_cast<CfgPortRecord*>(rows + static_cast<size_t>(i) * sizeof(CfgPortRecord));
            const CfgPortRecord& stored = cfgData.port[p - 1];
            if (!second && uint32_t(row->input) != uint32_t(stored.input)) {
                int q = static_cast<int>(uint32_t(row->input));
                if (q == 0) {
                    msSetOutputPort(p, 0);
                } else if (q >= own1 && q <= own2 && q <= CFG_PORT_MAX &&
                           ((uint32_t(cfgData.port[q - 1].flags) ^ uint32_t(stored.flags)) & CFG_PORT_KIND) == 0) {
                    msSetOutputPort(p, q);
                }
            }
            bool outsideHalf = p < half1 || p > half2;
            bool keepRow = (g_nMasterCpu != 0 && outsideHalf && syncEchoStatus != 0) || (second && outsideHalf);
            if (keepRow) continue;
            // The run-time fields are this board's own.
            bool differs = uint32_t(row->extType) != uint32_t(stored.extType) ||
                           uint32_t(row->flags) != uint32_t(stored.flags) || uint32_t(row->ext) != uint32_t(stored.ext);
            row->extType = uint32_t(stored.extType);
            row->flags = uint32_t(stored.flags);
            row->ext = uint32_t(stored.ext);
            if (differs) row->flags |= CFG_FLAG_GRID;
        }
        if (!second) msSetStrobe();
    }
    return swCfgRecords(rb, swCfgPort);
}

int swBinNewMatData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int16_t first, count;
    uint8_t* rows = swCfgRows(rb, sizeof(CfgMatRecord), CFG_MAT_MAX, &first, &count);
    if (rows == nullptr) return 0;
    bool gridChanged = false;
    if (swGridIsMember()) {
        if (swGridIsMaster()) {
            for (int i = 0; i < count; ++i) {
                const CfgMatRecord* row = reinterpret_cast<const CfgMatRecord*>(rows + i * sizeof(CfgMatRecord));
                const CfgMatRecord& stored = cfgData.mat[first + i];
                uint32_t was = stored.flags, now = row->flags;
                if ((was & SW_CFG_MAT_ACTIVE) != 0 && (now & SW_CFG_MAT_ACTIVE) == 0)
                    swHandleRemoveSlave(first + i + 1, 0);
                if (((was ^ now) & CFG_FLAG_USED) != 0 || memcmp(stored.name, row->name, CFG_NAME_LEN) != 0 ||
                    uint32_t(stored.ports) != uint32_t(row->ports))
                    gridChanged = true;
            }
        } else if (!g_nSlaveCpu) {
            logAdd(4, "swBinNewMatData(): invalid request for sub matrix");
            return binNAK(rb);
        }
    }
    swCfgRecords(rb, swCfgMat);
    if (gridChanged) {
        logAdd(3, "swBinNewMatData(): restarting grid ...");
        if (swCfgSaveLive(-1) != 0) logAdd(4, "swBinNewMatData(): saving the configuration failed");
        swUpdateCMD(SW_CMD_RESTART, SW_ALL_SLOTS, 0, SW_ALL_SLOTS, 1);
        g_nRestart = 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// From the first board of a pair.
// ---------------------------------------------------------------------------
int swBinSyncSysData(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_FRAME_PAYLOAD + static_cast<int>(sizeof(CfgSystem))) return 0;
    CfgSystem in;
    memcpy(&in, rb->request.data + BIN_FRAME_PAYLOAD, sizeof(in));
    CfgSystem& s = cfgData.sys;
    memcpy(s.name, in.name, sizeof(s.name));
    s.options = (uint32_t(s.options) & SW_CFG_SYNC_OWN_OPTIONS) | (uint32_t(in.options) & ~SW_CFG_SYNC_OWN_OPTIONS);
    s.net.flags = (uint32_t(s.net.flags) & ~SW_CFG_NET_TLS) | (uint32_t(in.net.flags) & SW_CFG_NET_TLS);
    // The service settings from the OSD time-out to the directory server.
    constexpr size_t from = offsetof(CfgSystem, osdTimeout);
    constexpr size_t to = offsetof(CfgSystem, ldap) + sizeof(CfgLdapRecord);
    static_assert(to - from == 304);
    memcpy(reinterpret_cast<uint8_t*>(&s) + from, reinterpret_cast<const uint8_t*>(&in) + from, to - from);
    memcpy(s.multicastIp, in.multicastIp, sizeof(s.multicastIp));
    swUpdateSysData();
    cfgUpdate(&cfgData, 0);
    return 0;
}

int swBinSyncMatData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int16_t first, count;
    uint8_t* rows = swCfgRows(rb, sizeof(CfgMatRecord), CFG_MAT_MAX, &first, &count);
    if (rows == nullptr) return 0;
    swGridMemberMatRows(rb, rows, first, count);
    const int own = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    for (int i = 0; i < count; ++i) {
        CfgMatRecord* row = reinterpret_cast<CfgMatRecord*>(rows + i * sizeof(CfgMatRecord));
        const CfgMatRecord& stored = cfgData.mat[first + i];
        if ((uint32_t(stored.flags) & SW_CFG_MAT_ACTIVE) == 0 || (uint32_t(row->flags) & SW_CFG_MAT_ACTIVE) != 0)
            continue;
        // The own matrix stays as this board knows it.
        if (first + i + 1 == own) memcpy(row, &stored, sizeof(*row));
        else swHandleRemoveSlave(first + i + 1, 0);
    }
    if (binSetMatData(rb) != 0) {
        swUpdateMatData(first, count, 0);
        cfgUpdate(&cfgData, 0);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Clock.
// ---------------------------------------------------------------------------
int swBinGetTime(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    timeval tv;
    platTimeOfDay(&tv);
    time_t now = tv.tv_sec;
    tm local{};
    localtime_r(&now, &local);
    uint8_t* a = rb->answer.data;
    a[0] = BIN_ESC;
    a[1] = ')';
    a[2] = 'S';
    putLE16(a + BIN_FRAME_LENGTH, SW_CFG_TIME_FRAME);
    const int fields[7] = {local.tm_sec, local.tm_min, local.tm_hour, local.tm_wday,
                           local.tm_mday, local.tm_mon + 1, local.tm_year + 1900 - 2000};
    for (int i = 0; i < 7; ++i) a[5 + i] = static_cast<uint8_t>(BIN2BCD2(static_cast<uint32_t>(fields[i])));
    rb->answer.pos = 0;
    rb->answer.count = SW_CFG_TIME_FRAME;
    return 0;
}

int swBinSetTime(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    if (binFrameLength(rb) < SW_CFG_TIME_FRAME) {
        logPrint(4, "swBinSetTime(): invalid length %i", binFrameLength(rb));
        return binNAK(rb);
    }
    const uint8_t* f = rb->request.data;
    // Bytes 5 to 11: seconds, minutes, hours, weekday (not used), day,
    // month, year of the century.
    int sec = swBcd(f[5]), min = swBcd(f[6]), hour = swBcd(f[7]);
    int day = swBcd(f[9]), month = swBcd(f[10]), year = swBcd(f[11]);
    bool valid = sec >= 0 && sec <= 59 && min >= 0 && min <= 59 && hour >= 0 && hour <= 23 && month >= 1 &&
                 month <= 12 && year >= 0 && day >= 1 && day <= swDaysIn(month, 2000 + year);
    if (!valid) {
        logPrint(4, "swBinSetTime(): invalid date %02X.%02X.%02X %02X:%02X:%02X", f[9], f[10], f[11], f[7], f[6],
                 f[5]);
        return binNAK(rb);
    }
    struct rtc_time t{};
    t.tm_sec = sec;
    t.tm_min = min;
    t.tm_hour = hour;
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year + 100;
    if (rtcWrite(&t) != 0) return binNAK(rb);
    echoAddData(f, SW_CFG_TIME_FRAME);
    return swCfgAck(rb);
}

// ---------------------------------------------------------------------------
// Files.
// ---------------------------------------------------------------------------
int swBinOpenConfig(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    if (binFrameLength(rb) < SW_CFG_FILE_FRAME) return binNAK(rb);
    int file = binFrameI16(rb, 5);
    logPrint(2, "swBinOpenConfig(): FILE=%i", file);
    uint32_t cmd = SW_CMD_RESTART;
    int restart = 1;
    if (file >= 0 && file <= 8) {
        // A file that does not load leaves nothing to restart with: the
        // buffer may hold factory settings now, and they go nowhere.
        if (sysOpen(file, &cfgTemp) != 0) {
            logPrint(4, "swBinOpenConfig(): FILE=%i cannot be loaded", file);
            return binNAK(rb);
        }
        if (sysSave(-1, &cfgTemp) != 0) return binNAK(rb);
        swCfgForgetBoardStamps();
    } else if (file == -1 || file == -2) {
        if (swCfgSaveLive(-1) != 0) return binNAK(rb);
        if (file == -2) {
            cmd = SW_CMD_POWER_OFF;
            restart = 4;
        }
    } else {
        return binNAK(rb);
    }
    if (swGridIsMaster()) echoAddGridEcho(rb->request.data, SW_CFG_FILE_FRAME, 1);
    swUpdateCMD(cmd, 0, 0, SW_ALL_SLOTS, 0);
    g_nRestart = restart;
    return swCfgAck(rb);
}

int swBinSaveConfig(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    if (binFrameLength(rb) < SW_CFG_FILE_FRAME) return binNAK(rb);
    int file = binFrameI16(rb, 5);
    logPrint(2, "swBinSaveConfig(): FILE=%i", file);
    if (file < -1 || file > 8) return binNAK(rb);
    if (swCfgSaveLive(file) != 0) return binNAK(rb);
    if (file >= 0) swUpdateCfgEntry();
    return swCfgAck(rb);
}

// ---------------------------------------------------------------------------
// Macro rows held back by a push.
// ---------------------------------------------------------------------------
int swUpdateHeldFKeyData() {
    if (swIOUpdatesLocked != 0) return 0;
    if (binIsUnlockedIORequest(swBinList, '(', 'Z', SW_ALL_SLOTS) != 1) return 0;
    bool left = false;
    int i = 0;
    while (i < CFG_FKEY_MAX) {
        if (i % 32 == 0 && swHeldFKey[i / 32] == 0) {
            i += 32;
            continue;
        }
        if (!swFKeyHeld(i)) {
            ++i;
            continue;
        }
        // A run of held rows goes in one frame.
        int n = 1;
        while (i + n < CFG_FKEY_MAX && n < SW_RUN_FKEY && swFKeyHeld(i + n)) ++n;
        if (swUpdateFKeyData(i, n) == 1) {
            for (int k = i; k < i + n; ++k) swHeldFKey[k / 32] &= ~(1u << (k % 32));
        } else {
            left = true;
        }
        i += n;
    }
    return left ? 0 : 1;
}
