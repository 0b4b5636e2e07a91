// I/O boards arriving and leaving: the RDY scan, the arrival with its
// version and rate checks and the whole push to one board, and the
// departure.
#include "SWMODUL.h"

#include <cstring>

#include "CFG.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "SWPORT.h"
#include "SWUPDATE.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

constexpr uint32_t SW_MOD_ACTIVE = 0x2;              // the board runs
constexpr uint32_t SW_MOD_SERVICE = 0x10;            // this board is in service mode
constexpr uint32_t SW_OPT_KEEP_INVALID = 0x4000000;  // refused boards are not shut down

constexpr int SW_ROW_TRIES = 4;          // module row at an arrival
constexpr int SW_ROW_RETRY_MS = 300;
constexpr int SW_RATE_PAUSE_MS = 60;     // after a rate change, before the next frame
constexpr int SW_LOCKED_RATE_MS = 500;
constexpr int SW_REDUCED_PAUSE_MS = 20;
constexpr int SW_PUSH_PAUSE_MS = 200;

// Outcomes of an arrival.
enum SwArrival { SW_ARRIVED = 0, SW_NO_ANSWER = 1, SW_WRONG_VERSION = 2, SW_NOT_ACTIVE = 3 };

// Position of a slot in the 64-slot sets; 0 outside this board's range.
int swPosition(int slot) {
    int n = slot - g_nFirstModul + 1;
    return (slot >= g_nFirstModul && slot <= g_nLastModul && n >= 1 && n <= 64) ? n : 0;
}

bool swSlotValid(int slot) { return slot >= 1 && slot < MOD_LIST_SIZE; }

// ---------------------------------------------------------------------------
// Arrival steps.
// ---------------------------------------------------------------------------

// The board's own row, up to four times, serving the grid between tries.
bool swReadRow(int slot) {
    for (int attempt = 0; attempt < SW_ROW_TRIES; ++attempt) {
        if (attempt > 0) {
            sleepMS(SW_ROW_RETRY_MS);
            swQueryGridSocket();
        }
        if (swGetModList(slot, 0) == 1) return true;
    }
    return false;
}

// Brings the new board to the bus rate the others run at, or the whole bus
// down to 200000 when it cannot follow. kept is the rate the bus ran at.
void swArrivalRate(int slot, int32_t* kept) {
    if (*kept != SW_SPEED_FAST) return;
    bool reduce = (modList[slot].status & SW_MOD_FAST_BUS) == 0 || swIORequestsLocked != 0;
    if (!reduce) {
        swSetComSpeed(slot, nullptr, SW_SPEED_FAST);
        swModulSpeed = SW_SPEED_FAST;
        sleepMS(SW_RATE_PAUSE_MS);
        if (swGetModList(slot, 0) == 1) {
            logPrint(2, "swHandleInsertModul(): SLOT=%i baudrate increased", slot);
        } else {
            logPrint(3, "swHandleInsertModul(): SLOT=%i baudrate locked", slot);
            swIOSpeedLocked = 1;
            sleepMS(SW_LOCKED_RATE_MS);
            reduce = true;
        }
    }
    if (reduce) {
        swModulSpeed = *kept;
        for (int s = g_nFirstModul; s <= g_nLastModul; ++s)
            if (swSlotValid(s) && (modList[s].status & SW_MOD_FAST_BUS) != 0) swSetComSpeed(s, nullptr, SW_SPEED_SLOW);
        logAdd(3, "swHandleInsertModul(): baudrate reduced");
        swModulSpeed = SW_SPEED_SLOW;
        *kept = SW_SPEED_SLOW;
    }
    sleepMS(SW_REDUCED_PAUSE_MS);
}

// A board of this version: rate, configuration (unless its stamp is the
// live one) and its active bit.
int swArrivalSameVersion(int slot, int32_t* kept) {
    swArrivalRate(slot, kept);
    bool locked = swIORequestsLocked != 0;
    // The push must reach the board although a wrong-version board holds the
    // lock; the lock itself stays and is set again below.
    if (locked) binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);

    if ((modList[slot].status & SW_MOD_RUNNING) == SW_MOD_RUNNING && swGetTimeStamp(slot) == 1 &&
        cfgCompareTimeStamp(cfgTimeStamp, cfgMyTimeStamp) == 0) {
        logPrint(2, "swHandleInsertModul(): SLOT=%i active", slot);
        swDoTrapInsertSlot(static_cast<uint32_t>(slot));
    } else {
        pioLEDLBLUEOn();
        if (swInitModul(slot) == 1) {
            logPrint(2, "swHandleInsertModul(): SLOT=%i active", slot);
            swDoTrapInsertSlot(static_cast<uint32_t>(slot));
        }
        pioLEDLBLUEOff();
    }

    int outcome = SW_ARRIVED;
    if ((modList[slot].status & SW_MOD_ACTIVE) == 0) {
        logPrint(4, "swHandleInsertModul(): SLOT=%i not active", slot);
        outcome = SW_NOT_ACTIVE;
    } else {
        modSetStatusBit(slot);
    }
    if (locked) {
        swLockIORequests();
        modStatusWord(modList[slot]).fetch_or(SW_MOD_LOCK_ARRIVAL);
    }
    return outcome;
}

// What a board that did not arrive well leaves behind.
void swArrivalRefused(int slot, int outcome) {
    if (outcome == SW_NO_ANSWER) {
        modStatusWord(modList[slot]).store(MOD_NO_ANSWER);
        modSetErrorBit(slot);
    } else if (outcome == SW_WRONG_VERSION) {
        modStatusWord(modList[slot]).store(SW_MOD_WRONG_VERSION);
    }
    modSetStatusBit(slot);
    if (outcome != SW_NO_ANSWER && (cfgData.sys.options & SW_OPT_KEEP_INVALID) == 0) {
        logPrint(3, "swHandleInsertModul(): SLOT=%i shut down", slot);
        swSetCMD(slot, 8, static_cast<uint32_t>(slot), 0);
    }
    if (outcome == SW_WRONG_VERSION) swLockIORequests();
    logPrint(4, "swHandleInsertModul(): SLOT=%i invalid modul", slot);
    swDoTrapInvalidSlot(static_cast<uint32_t>(slot));
}

}  // namespace

int swModulSameVersion(int source) {
    ModInfo board, own;
    if (modGetInfo(&board, source) != 1 || modGetInfo(&own, 0) != 1) return 0;
    // The version number runs from position 16 up to the next blank.
    return strncmp(board.text + 16, own.text + 16, sizeof(board.text) - 16) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// RDY scan.
// ---------------------------------------------------------------------------
int swRdyRequest() {
    if (!mainRunning()) return 0;
    int now = clockMS();
    if (swModulTime > now) swModulTime = now;
    if (now - swModulTime < swModulDelay) return 0;
    modUpdateStatusBit();
    pioRDY();
    if (nRdyPio[0] == swModulReady[0] && nRdyPio[1] == swModulReady[1]) return 0;
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
        if (!mainRunning()) return 0;
        int n = swPosition(slot);
        if (n == 0) continue;
        bool ready = ISBIT64(n, nRdyPio[0], nRdyPio[1]) != 0;
        bool handled = ISBIT64(n, swModulReady[0], swModulReady[1]) != 0;
        if (ready && !handled) {
            swHandleInsertModul(slot);
            SETBIT64(n, &swModulReady[0], &swModulReady[1]);
        } else if (!ready && handled) {
            swHandleRemoveModul(slot);
            CLRBIT64(n, &swModulReady[0], &swModulReady[1]);
        } else {
            continue;
        }
        swModulTime = clockMS();
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Arrival.
// ---------------------------------------------------------------------------
int swHandleInsertModul(int slot) {
    if (!swSlotValid(slot) || (modList[slot].status & ~MOD_CHANGED_GRID) != 0) return 0;
    logPrint(2, "swHandleInsertModul(): SLOT=%i activating", slot);
    logAdd(2, "swHandleInsertModul(): taskSWITCH is busy");
    TaskEntry& self = taskData[TASK_SWITCH];
    int32_t state = self.state;
    self.state = TASK_BUSY;
    swQueryGridSocket();
    int32_t kept = swModulSpeed;
    swModulSpeed = SW_SPEED_SLOW;   // a board starts at 200000

    int outcome;
    if (!swReadRow(slot)) {
        outcome = SW_NO_ANSWER;
    } else {
        modList[slot] = modTmpData;
        logPrint(1, "swHandleInsertModul(): SLOT=%i CPU=%s", slot, modList[slot].version);
        outcome = swModulSameVersion(slot) ? swArrivalSameVersion(slot, &kept) : SW_WRONG_VERSION;
    }
    if (outcome != SW_ARRIVED) swArrivalRefused(slot, outcome);

    // The boards listen at the kept rate again before the rows go out: a
    // broadcast at another rate would reach none of them.
    swModulSpeed = kept;
    swUpdateModList(slot, 1);
    swUpdateModList(0, 1);
    logAdd(2, "swHandleInsertModul(): taskSWITCH is ready");
    self.state = state;
    swGridTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// Whole push to one board.
// ---------------------------------------------------------------------------
int swInitModul(int slot) {
    using SwPush = int (*)(int, SwGridPoll*);
    static const SwPush steps[] = {
        swSetCfgHead,  swSetSysData, swSetCpuData,   swSetConData,  swSetExtData, swSetUserData,
        swSetPortData, swSetFKeyData, swSetMatData,  swSetRemData,  swSetGridData, swSetEEProm,
        swSetTimeStamp, swSetCfgEntry, swSetTime,    swSetModulID,
    };
    if (!swSlotValid(slot)) return 0;
    SwGridPoll poll;
    poll.time = clockMS();
    swIOUpdatesLocked = 1;
    modStatusWord(modList[slot]).store(1);
    int result = 1;
    for (SwPush step : steps) {
        result = step(slot, &poll);
        if (result != 1) break;
    }
    if (result == 1) {
        sleepMS(SW_PUSH_PAUSE_MS);
        // The board just pushed learns that this board is in service mode.
        if ((modMyStatus() & SW_MOD_SERVICE) != 0) swUpdateCMD(6, static_cast<uint32_t>(slot), 1, slot, 0);
        result = swGetModList(slot, 0);
        if (result == 1) {
            modList[slot] = modTmpData;
            result = swSetModList(slot, &poll);
        }
    }
    swIOUpdatesLocked = 0;
    return result;
}

// ---------------------------------------------------------------------------
// Departure.
// ---------------------------------------------------------------------------
int swHandleRemoveModul(int slot) {
    if (!swSlotValid(slot)) return 0;
    uint32_t status = modList[slot].status;
    if ((status & ~MOD_CHANGED_GRID) == 0) return 0;
    logPrint(3, "swHandleRemoveModul(): removing SLOT=%i", slot);
    modClearErrorBit(slot);
    modClearStatusBit(slot);
    swDoTrapRemoveSlot(static_cast<uint32_t>(slot));

    if ((status & (SW_MOD_WRONG_VERSION | MOD_NO_ANSWER)) != 0) {
        logPrint(4, "swHandleRemoveModul(): removing invalid SLOT=%i", slot);
        memset(&modList[slot], 0, sizeof(ModListEntry));
        swUnlockIORequests();
        swUpdateModList(slot, 1);
        return 0;
    }

    int first = (slot - 1) * 8;
    for (int k = first; k < first + 8 && k < CFG_PORT_MAX; ++k) {
        int port = k + 1;
        CfgPortRecord& record = cfgData.port[k];
        uint32_t flags = record.flags;
        if ((flags & CFG_PORT_EXTENDER) != 0) {
            uint32_t ext = record.ext;
            if (ext == 0) {
                memset(&record, 0, sizeof(record));
            } else {
                if (cfgCpuOrConFromPort(&cfgData, port) != 0) swDisconnectPort(port);
                swHandleRemoveExtender(k);
                bool fixed = ext <= static_cast<uint32_t>(CFG_EXT_MAX) &&
                             (uint32_t(cfgData.ext[ext - 1].flags) & CFG_EXT_FIXED) != 0;
                // A fixed extender keeps its port record (use count, extender).
                if (fixed) record.flags = 0;
                else memset(&record, 0, sizeof(record));
            }
        }
        if ((uint32_t(record.flags) & CFG_PORT_GRID) != 0) {
            logPrint(3, "swHandleRemoveModul(): removing PORT=%i MAT=%s", port, ip4str(record.ext));
            memset(&record, 0, sizeof(record));
        }
        swPowerDownPort(port, flags);
    }
    if (first + 8 <= CFG_PORT_MAX) swUpdatePortData(first, 8);
    memset(&modList[slot], 0, sizeof(ModListEntry));
    swUpdateModList(slot, 1);
    return 0;
}
