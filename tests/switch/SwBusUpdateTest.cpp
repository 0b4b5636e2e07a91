// Record broadcasts, pushes and the changed-record scan, driven against the
// simulated I/O boards on the real bus channel and board logic lines.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "BINCFG.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "MAIN.h"
#include "BOARD.h"
#include "MOD.h"
#include "PIO.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SwBusFixture.h"

namespace {

// Byte offsets of the two tables inside CfgRecord. boardHolds() takes such an offset with a size
// to compare a stretch of a board's copy with the live record.
constexpr size_t kConTable = offsetof(CfgRecord, con);
constexpr size_t kCpuTable = offsetof(CfgRecord, cpu);

// The helpers change cfgData directly and send nothing themselves, so a test decides when a change
// goes out: by a push, a broadcast or the scan.
class SwUpdateTest : public SwBusFixture {
protected:
    // A console record changed by the switching logic: marked for the boards.
    int changeCon(const char* name) {
        // The fixture returns a console number that counts from 1, so its row is con - 1. The
        // frames carry the row, not the number.
        int con = cfgFxCon(&cfgData, {9});
        cfgTextSet(cfgData.con[con - 1].name, CFG_NAME_LEN, name);
        // This mark is what swUpdateData() acts on. It is cleared once the boards have
        // acknowledged the record and stays set when one has not.
        cfgData.con[con - 1].flags |= CFG_FLAG_IO;
        return con;
    }
    // Every board holds the live CON table.
    void expectConTables() {
        // EXPECT instead of ASSERT, so one board with a stale table does not hide the result of
        // the others.
        for (int slot : boards) EXPECT_TRUE(boardHolds(slot, kConTable, sizeof(cfgData.con))) << "slot " << slot;
    }
    // Assigning the flags also drops marks left on the row, so these rows are not waiting for the
    // scan. The ids differ per row: row 0 gets 1001 and row 199 gets 1200.
    void useCpus(int first, int count) {
        for (int i = first; i < first + count; ++i) {
            cfgData.cpu[i].flags = CFG_FLAG_USED;
            cfgData.cpu[i].id = static_cast<uint32_t>(1001 + i);
        }
    }
};

// The whole CON table reaches every board first, so that afterwards the
// boards' tables can only match the live one if the change reached them.
TEST_F(SwUpdateTest, ChangedConReachesEveryBoardThroughTheScan) {
    cfgFxCon(&cfgData, {10});
    for (int slot : boards) ASSERT_EQ(swSetConData(slot, nullptr), 1);
    int con = changeCon("Desk 7");
    EXPECT_FALSE(boardHolds(1, kConTable, sizeof(cfgData.con)));

    swUpdateData();

    EXPECT_EQ(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u);
    expectConTables();
    for (int slot : boards) {
        // The list still contains the frames of the full push at the start of the test, so the
        // scan's frame is looked for at the end.
        auto sent = framesOf(slot, '(', 'J');
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().first, con - 1);
        EXPECT_EQ(sent.back().count, 1);
        // One broadcast frame serves all boards, so each of them shows the same row, with a count
        // of 1.
        EXPECT_EQ(sent.back().broadcast, 1);
    }
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwUpdateTest, SilentBoardIsCountedDisabledAtEightAndEnabledAgain) {
    // The full push has to come before the fault is set, because a silent board 2 would fail this
    // assertion. It also gives all boards a table that differs from the live one just by the later
    // change.
    for (int slot : boards) ASSERT_EQ(swSetConData(slot, nullptr), 1);
    simIoBoardSetFault(2, SIM_IO_FAULT_SILENT);
    int con = changeCon("Desk 1");
    // Board 1 already has frames from the full push. This is the base from which the eight repeats
    // are counted.
    size_t pushed = framesOf(1, '(', 'J').size();

    // Each scan adds one to the silent board's count and leaves the record marked, so the next
    // round sends it again. Boards 1 and 3 acknowledge the same broadcasts and stay at 0.
    for (int round = 1; round <= 8; ++round) {
        swUpdateData();
        EXPECT_EQ(modGetNakCount(2), round);
        EXPECT_NE(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u) << "round " << round;
        EXPECT_EQ(modGetNakCount(1), 0);
        EXPECT_EQ(modGetNakCount(3), 0);
    }
    EXPECT_EQ(log->count("swWaitACK(): SLOT=2 missing"), 8);
    EXPECT_EQ(log->count("swUpdateConData(): swWaitACK failed"), 8);
    // Eight misses give eight missing-ACK messages but a single disable message, and the error bit
    // stays set until the board answers again.
    EXPECT_EQ(log->count("modSetNakCount(): SLOT=2 disabled"), 1);
    EXPECT_NE(modGetErrorBit(2), 0u);
    // The record was sent again on every round.
    EXPECT_EQ(framesOf(1, '(', 'J').size(), pushed + 8u);
    EXPECT_TRUE(linesReleased());

    // Back on the bus: the next scan reaches it and takes it back.
    simIoBoardSetFault(2, SIM_IO_FAULT_NONE);
    swUpdateData();
    EXPECT_EQ(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u);
    EXPECT_TRUE(log->contains("modClearNakCount(): SLOT=2 enabled"));
    EXPECT_EQ(modGetErrorBit(2), 0u);
    EXPECT_EQ(modGetNakCount(2), 0);
    expectConTables();
}

TEST_F(SwUpdateTest, PushOfTwoHundredCpusGoesInRunsOf78_78_44) {
    useCpus(0, 200);
    ASSERT_EQ(swSetCpuData(2, nullptr), 1);
    auto sent = framesOf(2, '(', 'H');
    ASSERT_EQ(sent.size(), 3u);
    // The runs follow on from each other: 0 + 78 = 78, 78 + 78 = 156, and 200 - 156 leaves 44.
    // With 9 bytes of head and 104 per record, the full frames are 8121 bytes long and the last
    // one 4585.
    const int firsts[] = {0, 78, 156}, counts[] = {78, 78, 44};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].first, firsts[i]);
        EXPECT_EQ(sent[i].count, counts[i]);
        EXPECT_EQ(sent[i].length, 9 + 104 * counts[i]);
        EXPECT_EQ(sent[i].broadcast, 0);
    }
    EXPECT_TRUE(boardHolds(2, kCpuTable, sizeof(cfgData.cpu)));
    EXPECT_TRUE(framesOf(1, '(', 'H').empty());
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwUpdateTest, PushToEveryBoardAtOnceSkipsRecordsNotInUse) {
    // Rows left in use by the fixture would add to the runs expected below, so the table is
    // emptied first. Rows 0 to 2 and row 10 then form two runs, with the gap from 3 to 9 between
    // them.
    memset(cfgData.cpu, 0, sizeof(cfgData.cpu));
    useCpus(0, 3);
    useCpus(10, 1);
    // Slot 0 addresses all boards at once, and the broadcast select has to be on around that push
    // and taken back after it.
    pioCtsBcastSet();
    EXPECT_EQ(swSetCpuData(0, nullptr), 1);
    pioCtsBcastClear();
    for (int slot : boards) {
        auto sent = framesOf(slot, '(', 'H');
        ASSERT_EQ(sent.size(), 2u) << "slot " << slot;
        EXPECT_EQ(sent[0].first, 0);
        EXPECT_EQ(sent[0].count, 3);
        EXPECT_EQ(sent[1].first, 10);
        EXPECT_EQ(sent[1].count, 1);
        EXPECT_EQ(sent[0].broadcast, 1);
        // The comparison covers the whole table although the unused rows were not sent. It holds
        // because those rows are zero on both sides.
        EXPECT_TRUE(boardHolds(slot, kCpuTable, sizeof(cfgData.cpu)));
    }
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwUpdateTest, PushToEveryBoardDropsTheBoardThatDoesNotAcknowledge) {
    useCpus(0, 1);
    simIoBoardSetFault(3, SIM_IO_FAULT_SILENT);
    pioCtsBcastSet();
    // One board without an acknowledge does not fail the push. The result stays 1 and the silent
    // board is taken out of the broadcast instead.
    EXPECT_EQ(swSetCpuData(0, nullptr), 1);
    // These checks stand before pioCtsBcastClear() because they look at the select lines during
    // the broadcast: board 1 is still selected, board 3 has already been dropped.
    EXPECT_EQ(modGetStatusBit(3), 0u);
    EXPECT_TRUE(simBoardCtsActive(1));
    EXPECT_FALSE(simBoardCtsActive(3));
    pioCtsBcastClear();
    EXPECT_TRUE(log->contains("swWaitCtsBcastACK(): SLOT=3 ACK failed"));
    EXPECT_NE(modGetStatusBit(1), 0u);
    EXPECT_TRUE(boardHolds(1, kCpuTable, sizeof(cfgData.cpu)));
}

// Every push lands in the board's copy of the record, frame by frame.
TEST_F(SwUpdateTest, WholePushToOneBoardFillsItsCopy) {
    int cpu = cfgFxCpu(&cfgData, {1, 2});
    cfgFxCon(&cfgData, {9});
    cfgFxUser(&cfgData, "anna", "secret");
    cfgData.fkey[5].key = 0x20010001;
    cfgData.rem[3].flags = CFG_FLAG_USED;
    cfgTextSet(cfgData.mat[0].name, CFG_NAME_LEN, "Matrix A");
    cfgData.port[0].flags = CFG_PORT_AVAILABLE | CFG_PORT_EXTENDER;
    (void)cpu;
    // Gives the local stamp a value before swSetTimeStamp() sends it, so the comparison with the
    // board's stamp below has something to show.
    cfgSetTimeStamp(cfgMyTimeStamp);
    const int slot = 1;
    EXPECT_EQ(swSetCfgHead(slot, nullptr), 1);
    EXPECT_EQ(swSetSysData(slot, nullptr), 1);
    EXPECT_EQ(swSetCpuData(slot, nullptr), 1);
    EXPECT_EQ(swSetConData(slot, nullptr), 1);
    EXPECT_EQ(swSetExtData(slot, nullptr), 1);
    EXPECT_EQ(swSetUserData(slot, nullptr), 1);
    EXPECT_EQ(swSetPortData(slot, nullptr), 1);
    EXPECT_EQ(swSetFKeyData(slot, nullptr), 1);
    EXPECT_EQ(swSetMatData(slot, nullptr), 1);
    EXPECT_EQ(swSetRemData(slot, nullptr), 1);
    EXPECT_EQ(swSetGridData(slot, nullptr), 1);
    EXPECT_EQ(swSetEEProm(slot, nullptr), 1);
    EXPECT_EQ(swSetTimeStamp(slot, nullptr), 1);
    EXPECT_EQ(swSetCfgEntry(slot, nullptr), 1);
    EXPECT_EQ(swSetTime(slot, nullptr), 1);
    EXPECT_EQ(swSetModulID(slot, nullptr), 1);

    // The sections are compared one by one because two are checked in part: the port table for
    // eight rows per board, and the grid section for its first 64 bytes.
    struct Part {
        size_t offset, size;
    } parts[] = {
        {offsetof(CfgRecord, head), sizeof(cfgData.head)}, {offsetof(CfgRecord, sys), sizeof(cfgData.sys)},
        {offsetof(CfgRecord, cpu), sizeof(cfgData.cpu)},   {offsetof(CfgRecord, con), sizeof(cfgData.con)},
        {offsetof(CfgRecord, ext), sizeof(cfgData.ext)},   {offsetof(CfgRecord, user), sizeof(cfgData.user)},
        {offsetof(CfgRecord, fkey), sizeof(cfgData.fkey)}, {offsetof(CfgRecord, mat), sizeof(cfgData.mat)},
        {offsetof(CfgRecord, rem), sizeof(cfgData.rem)},   {offsetof(CfgRecord, port), boards.size() * 8 * sizeof(CfgPortRecord)},
        {offsetof(CfgRecord, grid), 64},
    };
    for (const Part& p : parts) EXPECT_TRUE(boardHolds(slot, p.offset, p.size)) << "offset " << p.offset;
    uint32_t stamp[6];
    ASSERT_TRUE(simIoBoardStamp(slot, stamp));
    EXPECT_EQ(memcmp(stamp, cfgMyTimeStamp, sizeof(stamp)), 0);
    EXPECT_EQ(simIoBoardModuleId(slot), slot);
    EXPECT_EQ(simIoBoardStatus(slot) & 0xF, 0xFu);
    // The EEPROM texts: blocks 1 to 14, then 257.
    auto eeprom = framesOf(slot, '<', 'I');
    EXPECT_EQ(eeprom.size(), 15u);
    // One port frame per slot that shows a module.
    EXPECT_EQ(framesOf(slot, '(', 'F').size(), boards.size());
    // The pushes were addressed to slot 1, so board 2 must not have seen the CPU records.
    EXPECT_TRUE(framesOf(2, '(', 'H').empty());
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwUpdateTest, ModuleListOf185RowsIsOneFrameOf8149Bytes) {
    // The bit is added to the status so that the fixture's boards keep theirs. All 185 rows in use
    // make a single run: 9 bytes of head and 185 rows of 44 bytes give 8149.
    for (int row = 0; row < 185; ++row) modList[row].status |= 0x1;
    ASSERT_EQ(swSetModList(1, nullptr), 1);
    auto sent = framesOf(1, '(', 'P');
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].length, 8149);
    EXPECT_EQ(sent[0].count, 185);
    ModListEntry row;
    ASSERT_TRUE(simIoBoardModRow(1, 2, &row));
    EXPECT_EQ(memcmp(&row, &modList[2], sizeof(row)), 0);
}

TEST_F(SwUpdateTest, PortPushSendsNothingWithoutModules) {
    // Slot 1 carries just the grid mark, which does not count as a module. With no module in the
    // list the push has nothing to send and still returns 1.
    for (int slot = 0; slot < MOD_LIST_SIZE; ++slot) modList[slot].status = slot == 1 ? MOD_CHANGED_GRID : 0;
    EXPECT_EQ(swSetPortData(1, nullptr), 1);
    EXPECT_TRUE(frames(1).empty());
}

TEST_F(SwUpdateTest, FailedPushEndsAtTheFailedFrame) {
    // 200 records would need three frames. The board refuses the first, so the two others must not
    // follow and the push returns 0.
    useCpus(0, 200);
    simIoBoardSetFault(2, SIM_IO_FAULT_NAK);
    EXPECT_EQ(swSetCpuData(2, nullptr), 0);
    EXPECT_EQ(log->count("swSetCpuData(): SLOT=2 binWaitACK failed"), 1);
    EXPECT_EQ(frames(2).size(), 1u);
    EXPECT_TRUE(linesReleased());
}

// Marks left by a change broadcast for the boards (bit 30), the grid and
// the partner board (bit 28), by the board's role and the echo lock.
TEST_F(SwUpdateTest, GridAndPartnerMarks) {
    struct Case {
        const char* name;
        int ownIndex, master, slave, echoLocked;
        bool grid;
    } cases[] = {
        {"alone", 0, 0, 0, 0, false},
        {"grid member", 2, 0, 0, 0, true},
        {"grid member, echo locked", 2, 0, 0, 1, false},
        {"first board of a pair in a grid", 2, 1, 0, 0, true},
        {"second board of a pair, no grid", 0, 0, 1, 0, true},
        {"second board of a pair in a grid", 2, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        // Resets the rows for each case, since grid marks set by the case before would otherwise
        // still be there.
        for (int i = 0; i < 4; ++i) cfgData.cpu[i].flags = CFG_FLAG_USED;
        cfgData.grid.ownIndex = static_cast<uint32_t>(c.ownIndex);
        g_nMasterCpu = c.master;
        g_nSlaveCpu = c.slave;
        echoStatus = c.echoLocked;
        // The call covers rows 0 to 2. Row 3 is in use as well but lies outside the range, so it
        // must stay unmarked in all cases.
        EXPECT_EQ(swUpdateCpuData(0, 3), 1) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ((cfgData.cpu[i].flags & CFG_FLAG_GRID) != 0, c.grid) << c.name << " record " << i;
        EXPECT_EQ(cfgData.cpu[3].flags & CFG_FLAG_GRID, 0u) << c.name;
        // The boards acknowledged the broadcast, so no mark is left that would make the scan send
        // the row again.
        EXPECT_EQ(cfgData.cpu[0].flags & CFG_FLAG_IO, 0u) << c.name;
    }
    // These are globals that outlive the loop, and the module row checks below need the plain grid
    // member state.
    echoStatus = 0;
    g_nMasterCpu = g_nSlaveCpu = 0;

    // This board's own module row is never marked for the grid.
    cfgData.grid.ownIndex = 2;
    modList[0].status = 1;
    // Cleared beforehand, so that the mark found after swUpdateModList(1, 1) can only come from
    // that call.
    modList[1].status &= ~MOD_CHANGED_GRID;
    EXPECT_EQ(swUpdateModList(0, 1), 1);
    EXPECT_EQ(modList[0].status & MOD_CHANGED_GRID, 0u);
    EXPECT_EQ(swUpdateModList(1, 1), 1);
    EXPECT_NE(modList[1].status & MOD_CHANGED_GRID, 0u);
}

TEST_F(SwUpdateTest, FailureMarksForTheScan) {
    // No board ready: nothing is sent, the result is 1 and no mark changes.
    for (int slot : boards) modList[slot].status = 0;
    modUpdateStatusBit();
    cfgData.cpu[5].flags = CFG_FLAG_USED;
    EXPECT_EQ(swUpdateCpuData(5, 1), 1);
    EXPECT_EQ(cfgData.cpu[5].flags & CFG_FLAG_IO, 0u);
    EXPECT_TRUE(frames(1).empty());

    // Boards that do not acknowledge: 0 and the rows marked again.
    start(swBusChassis);
    for (int slot : boards) simIoBoardSetFault(slot, SIM_IO_FAULT_SILENT);
    cfgData.cpu[5].flags = CFG_FLAG_USED;
    EXPECT_EQ(swUpdateCpuData(5, 1), 0);
    EXPECT_NE(cfgData.cpu[5].flags & CFG_FLAG_IO, 0u);
    // With all flags at zero, the 24 marks checked below can only come from the failed call.
    for (auto& m : cfgData.mat) m.flags = 0;
    EXPECT_EQ(swUpdateMatData(0, 24, 0), 0);
    for (int i = 0; i < 24; ++i) EXPECT_NE(cfgData.mat[i].flags & CFG_FLAG_IO, 0u) << i;
    cfgData.fkey[3].key = 0x1234;
    EXPECT_EQ(swUpdateFKeyData(3, 1), 0);
    EXPECT_EQ(uint32_t(cfgData.fkey[3].key), 0x1234u);   // a macro is not sent again
    cfgData.sys.flags &= ~CFG_FLAG_IO;
    EXPECT_EQ(swUpdateSysData(), 0);
    EXPECT_NE(cfgData.sys.flags & CFG_FLAG_IO, 0u);
    EXPECT_TRUE(log->contains("swUpdateMatData(): swWaitACK failed"));
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwUpdateTest, MatrixRecordsAreNotSentWhileStopping) {
    // While the restart flag is set the call sends nothing but reports 1, so callers do not see a
    // failure. The same call with the flag cleared puts the 24 rows into one frame.
    g_nRestart = 1;
    EXPECT_EQ(swUpdateMatData(0, 24, 0), 1);
    g_nRestart = 0;
    EXPECT_TRUE(frames(1).empty());
    EXPECT_EQ(swUpdateMatData(0, 24, 0), 1);
    EXPECT_EQ(framesOf(1, '(', 'f').size(), 1u);
}

// The rows the I/O lock lets through, towards all boards (255), the whole
// chassis at start-up (0), a board there before the lock and one that came
// during it.
TEST_F(SwUpdateTest, IoLockLetsOnlyItsRowsThrough) {
    // Makes board 3 stand for one that came during the lock. Board 1 has no such mark and counts
    // as there before it.
    modList[3].status |= SW_MOD_LOCK_ARRIVAL;
    swLockIORequests();
    EXPECT_EQ(swIORequestsLocked.load(), 1);
    // The same request can differ by target: '(H' passes to slot 0 and to board 1, but not to 255,
    // to board 3 or to the empty slot 7.
    struct Case {
        uint8_t server, request;
        int slot;
        int allowed;
    } cases[] = {
        {'(', 'H', 255, 0}, {'(', 'J', 255, 0}, {'{', 'L', 255, 0}, {'{', 'M', 255, 0}, {'(', 'H', 0, 1},
        {'(', 'H', 1, 1},   {'(', 'H', 3, 0},   {'(', 'O', 3, 0},   {'(', 'H', 7, 0},   {'<', 'A', 255, 1},
        {'<', 'B', 3, 1},   {'<', 'C', 255, 1}, {'<', 'D', 255, 1}, {'<', 'J', 255, 1}, {'<', 'L', 3, 1},
        {'<', 'M', 255, 1}, {'{', 'G', 255, 1}, {'{', 'G', 3, 1},   {'<', 'K', 255, 0}, {'<', 'I', 255, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(binIsUnlockedIORequest(swBinList, c.server, c.request, c.slot), c.allowed)
            << c.server << c.request << " slot " << c.slot;
    // The upper and lower red LED show the lock.
    EXPECT_EQ(nOutPio.load() & (PIO_OUT_URED | PIO_OUT_LRED), 0u);
}

TEST_F(SwUpdateTest, ChangeDuringTheLockReachesTheBoardsAfterIt) {
    // All boards start with the full table, so the comparison at the end depends on the one
    // held-back change alone.
    for (int slot : boards) ASSERT_EQ(swSetConData(slot, nullptr), 1);
    modList[2].status |= SW_MOD_WRONG_VERSION;
    swLockIORequests();
    int con = changeCon("Desk 3");
    size_t pushed = framesOf(1, '(', 'J').size();
    EXPECT_EQ(swUpdateConData(con - 1, 1), 1);   // reported done, held back
    // The scan is held back too and must leave the mark set. That mark is what brings the change
    // to the boards after the lock.
    swUpdateData();
    EXPECT_NE(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u);
    EXPECT_EQ(framesOf(1, '(', 'J').size(), pushed);
    // A matrix command still goes out; a refused one does not.
    EXPECT_EQ(swUpdateCMD(7, 255, 3, 255, 0), 1);
    EXPECT_EQ(framesOf(1, '{', 'G').size(), 1u);

    // The wrong-version board keeps the lock.
    swUnlockIORequests();
    EXPECT_EQ(swIORequestsLocked.load(), 1);
    modList[2].status &= ~SW_MOD_WRONG_VERSION;
    // The first call had no effect because of the marked board. Nothing releases the lock by
    // itself once the mark is gone, so the unlock is asked for again.
    swUnlockIORequests();
    EXPECT_EQ(swIORequestsLocked.load(), 0);
    swUpdateData();
    EXPECT_EQ(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u);
    expectConTables();
    EXPECT_EQ(nOutPio.load() & (PIO_OUT_URED | PIO_OUT_LRED), PIO_OUT_URED | PIO_OUT_LRED);
}

TEST_F(SwUpdateTest, UnlockAnnouncesBoardsThatCameDuringTheLock) {
    swLockIORequests();
    modList[2].status |= SW_MOD_LOCK_ARRIVAL;
    EXPECT_EQ(swIsUnlockedModul(2), 0);
    swUnlockIORequests();
    EXPECT_EQ(modList[2].status & SW_MOD_LOCK_ARRIVAL, 0u);
    auto rows = framesOf(1, '(', 'P');
    // Two module list frames go out on unlocking: first the row of the board that came during the
    // lock, then one that starts at row 0.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, 2);
    EXPECT_EQ(rows[1].first, 0);
}

TEST_F(SwUpdateTest, CommandsWhileTheRowIsLocked) {
    // Locked: not to all boards, nor to a board that came during the lock.
    binLockIORequest(swBinList, '{', 'G');
    modList[3].status |= SW_MOD_LOCK_ARRIVAL;
    // The two calls report a held-back command differently: swUpdateCMD() returns 1 as if done,
    // swSetCMD() returns 0. Neither puts a frame on the bus.
    EXPECT_EQ(swUpdateCMD(7, 255, 1, 255, 0), 1);
    EXPECT_EQ(swUpdateCMD(7, 3, 1, 3, 0), 1);
    EXPECT_EQ(swSetCMD(3, 7, 1, 1), 0);
    for (int slot : boards) EXPECT_TRUE(frames(slot).empty()) << slot;
    binUnlockIORequest(swBinList, '{', 'G');
    // With the row unlocked, one command goes to board 1 and the next to board 2, so each board
    // shows exactly one frame.
    EXPECT_EQ(swSetCMD(1, 7, 1, 2), 1);
    EXPECT_EQ(swUpdateCMD(7, 2, 3, 2, 0), 1);
    EXPECT_EQ(framesOf(1, '{', 'G').size(), 1u);
    EXPECT_EQ(framesOf(2, '{', 'G').size(), 1u);
    simIoBoardSetFault(2, SIM_IO_FAULT_NAK);
    EXPECT_EQ(swUpdateCMD(7, 2, 3, 2, 0), 0);
    EXPECT_TRUE(log->contains("swUpdateCMD(): SLOT=2 binWaitACK failed"));
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwUpdateTest, RefreshMarksTheWholeConfigurationForTheScan) {
    int con = cfgFxCon(&cfgData, {9});
    swRefreshData();
    EXPECT_NE(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u);
    EXPECT_NE(cfgData.sys.flags & CFG_FLAG_IO, 0u);
    EXPECT_NE(modList[1].status & SW_MOD_CHANGED_IO, 0u);
    // An empty slot must stay at zero, because a change mark there would make its row look
    // occupied.
    EXPECT_EQ(modList[7].status, 0u);
    // One scan has to work off the marks set by the refresh, on the records as well as on the
    // module rows.
    swUpdateData();
    EXPECT_EQ(cfgData.con[con - 1].flags & CFG_FLAG_IO, 0u);
    EXPECT_EQ(modList[1].status & SW_MOD_CHANGED_IO, 0u);
    EXPECT_TRUE(boardHolds(1, offsetof(CfgRecord, sys), sizeof(cfgData.sys)));
    expectConTables();
}

}  // namespace
