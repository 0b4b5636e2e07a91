// SWUPDATE: the record broadcasts to the I/O boards. Every board keeps its
// own copy of the configuration record's tables, of the run-time port table
// and of the module list; this module writes those copies:
// - change broadcasts (swUpdate...): changed rows at once to every ready
//   board by the broadcast line, and the same rows marked for the grid and
//   the partner board. A broadcast that fails, or that its row's I/O lock
//   holds back, leaves the rows marked for the I/O boards, and the
//   changed-record scan (swUpdateData) sends them later;
// - pushes (swSet...): a whole table in runs of the rows in use, to one
//   board (its CTS line) or, with slot 0, to every board the caller has
//   selected;
// - the matrix command '{G' to one board or to all.
#pragma once

#include <cstdint>

struct SwGridPoll;

// Largest run of one push frame: 9 + run x record size stays within the
// largest frame of each record row.
constexpr int SW_RUN_CPU = 78;
constexpr int SW_RUN_CON = 26;
constexpr int SW_RUN_EXT = 85;
constexpr int SW_RUN_USER = 26;
constexpr int SW_RUN_FKEY = 1022;
constexpr int SW_RUN_REM = 56;
constexpr int SW_RUN_MODLIST = 185;

// I/O-board mark of a module-list row.
constexpr uint32_t SW_MOD_CHANGED_IO = 0x20000000;

// --- Change broadcasts: 1 acknowledged by the boards or nothing to send,
// 0 failed. first is a 0-based index into the table.
int swUpdateSysData();
int swUpdateModList(int first, int count);
int swUpdateCpuData(int first, int count);
int swUpdateConData(int first, int count);
int swUpdatePortData(int first, int count);
int swUpdateExtData(int first, int count);       // first -9..-2: new-extender slots (index first + 1)
int swUpdateUserData(int first, int count);
int swUpdateFKeyData(int first, int count);
int swUpdateMatData(int first, int count, int grid);
int swUpdateRemData(int first, int count);
int swUpdateGridData();
int swUpdateCfgEntry();
int swUpdateTime();

// --- Collection inside a port bracket: between swUpdateCollect (at '{M')
// and swUpdateFlush(1) (before '{L') the change broadcasts of the CPU, CON,
// extender, user and port tables only mark their records; the flush sends
// each marked record once, in a frame of its own, with its content at that
// time. Brackets nest: every flush sends what is marked, the collection ends
// with the outermost one. swUpdateEndCollect(depth) closes the brackets
// opened above that depth and left open (logged), and sends what they hold.
void swUpdateCollect();
int swUpdateFlush(int close);
int swUpdateCollecting();
void swUpdateEndCollect(int depth);

// --- Pushes: 1 when every frame was acknowledged, else 0. poll, when
// given, is served between frames (swUpdateGridSocket).
int swSetCfgHead(int slot, SwGridPoll* poll);
int swSetSysData(int slot, SwGridPoll* poll);
int swSetCpuData(int slot, SwGridPoll* poll);
int swSetConData(int slot, SwGridPoll* poll);
int swSetExtData(int slot, SwGridPoll* poll);
int swSetUserData(int slot, SwGridPoll* poll);
int swSetPortData(int slot, SwGridPoll* poll);
int swSetFKeyData(int slot, SwGridPoll* poll);
int swSetMatData(int slot, SwGridPoll* poll);
int swSetRemData(int slot, SwGridPoll* poll);
int swSetGridData(int slot, SwGridPoll* poll);
int swSetModList(int slot, SwGridPoll* poll);
int swSetEEProm(int slot, SwGridPoll* poll);
int swSetTime(int slot, SwGridPoll* poll);
int swSetCfgEntry(int slot, SwGridPoll* poll);

// --- Matrix command '{G'.
// To one slot, or for slot 255 to every ready board; with grid set the
// frame also goes into the grid echo. 1 or 0.
int swUpdateCMD(uint32_t cmd, uint32_t p1, uint32_t p2, int slot, int grid);
// To one slot only, no grid or partner copy. 1 or 0.
int swSetCMD(int slot, uint32_t cmd, uint32_t p1, uint32_t p2);

// Marks every record for the I/O boards, so that the scan sends the whole
// configuration again.
int swRefreshData();

// The changed-record scan: with the echo held back, every record marked
// for the I/O boards is sent, one row per broadcast; the mark is cleared
// before the send and set again when it fails. A table whose row is held
// back by the I/O lock keeps its marks until the lock ends. The result of
// echoUnlock.
int swUpdateData();
