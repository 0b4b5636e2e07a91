// I/O boards arriving and leaving a running matrix: boards put in and taken
// out through the control socket of the simulated chassis, the RDY scan
// handling them against the real bus, board lines and crosspoint chips.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "../../sim/XPOINT.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PLAT.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWUPDATE.h"
#include "SwModulFixture.h"
#include "UTIL.h"

namespace {

constexpr const char* kOtherVersion = "version ZIO8DVIA SYS 1 F02.00 01.01.26";

// A running matrix: boards 1 to 3 pushed at its start-up, a computer, a
// console and a user in its configuration.
class SwModulTest : public SwModulFixture {
protected:
    void SetUp() override {
        chassis();
        cpu = cfgFxCpu(&cfgData, {1});
        con = cfgFxCon(&cfgData, {9});
        cfgFxUser(&cfgData, "operator", "secret", 1);
        ASSERT_EQ(startUp(), 0);
        ASSERT_EQ(swModulReady[0], 0x7u);
        ASSERT_EQ(swModulSpeed.load(), SW_SPEED_FAST);
        clearFrames();
        log->clear();
    }
    // The slot's module row as another board received it.
    static uint32_t rowSeenBy(int board, int slot) {
        ModListEntry row{};
        simIoBoardModRow(board, slot, &row);
        return row.status;
    }
    static bool commandSent(int slot, uint32_t cmd) {
        for (const SimIoFrame& f : framesOf(slot, '{', 'G'))
            if (static_cast<uint16_t>(f.first) == cmd) return true;
        return false;
    }
    int cpu = 0, con = 0;
};

TEST_F(SwModulTest, InsertedBoardGetsTheWholeConfiguration) {
    EXPECT_EQ(control("board insert 4"), "ok\n");
    EXPECT_EQ(scan(), 1);

    EXPECT_EQ(boardDiffers(4), "");
    EXPECT_EQ(simIoBoardModuleId(4), 4);
    EXPECT_EQ(simIoBoardStatus(4), 0x4Fu);
    EXPECT_EQ(modList[4].status, 0x4Fu);
    EXPECT_NE(modGetStatusBit(4), 0u);
    EXPECT_EQ(swModulReady[0], 0xFu);
    EXPECT_EQ(mibTrapInsertSlot, 4u);
    // The bus runs on at 460800 with the new board on it.
    EXPECT_EQ(simIoBoardRate(4), SW_SPEED_FAST);
    EXPECT_EQ(swModulSpeed.load(), SW_SPEED_FAST);
    EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=4 baudrate increased"));
    EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=4 active"));
    // The other boards learn the new row.
    for (int board : {1, 2, 3}) EXPECT_EQ(rowSeenBy(board, 4), 0x4Fu) << board;
    EXPECT_EQ(log->count("failed"), 0);
    // Nothing else changed: the next scan has nothing to do.
    EXPECT_EQ(scan(), 0);
}

// A board that comes back with the live stamp is announced without a push;
// one whose stamp is another gets the whole configuration again.
TEST_F(SwModulTest, BoardHoldingTheLiveStampIsNotPushedAgain) {
    struct Case {
        const char* name;
        bool newStamp;
        bool pushed;
    } cases[] = {{"same stamp", false, false}, {"other stamp", true, true}};
    ASSERT_EQ(control("board insert 4"), "ok\n");
    ASSERT_EQ(scan(), 1);
    for (const Case& c : cases) {
        ASSERT_EQ(control("board remove 4"), "ok\n") << c.name;
        ASSERT_EQ(scan(), 1) << c.name;
        if (c.newStamp) ++cfgMyTimeStamp[5];
        ASSERT_EQ(control("board insert 4"), "ok\n") << c.name;
        log->clear();
        ASSERT_EQ(scan(), 1) << c.name;
        EXPECT_EQ(framesOf(4, '(', 'H').size(), c.pushed ? 1u : 0u) << c.name;
        EXPECT_EQ(framesOf(4, '(', 'R').size(), c.pushed ? 1u : 0u) << c.name;
        EXPECT_EQ(framesOf(4, '(', 'Q').size(), 1u) << c.name;
        EXPECT_EQ(log->count("swHandleInsertModul(): SLOT=4 active"), 1) << c.name;
        EXPECT_EQ(boardDiffers(4), "") << c.name;
        EXPECT_NE(modGetStatusBit(4), 0u) << c.name;
    }
}

TEST_F(SwModulTest, WrongVersionLocksTheRequestsUntilItLeaves) {
    // Kept running (system option), the board stays in the chassis and holds
    // the lock; a board that is shut down leaves at once (below).
    cfgData.sys.options = 0x4000000;
    ASSERT_EQ(control(std::string("board insert 4 ") + kOtherVersion), "ok\n");
    ASSERT_EQ(scan(), 1);
    EXPECT_EQ(statusOf(4), SW_MOD_WRONG_VERSION);
    EXPECT_EQ(swIORequestsLocked.load(), 1);
    EXPECT_FALSE(commandSent(4, 8));
    EXPECT_EQ(mibTrapInvalidSlot, 4u);
    EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=4 invalid modul"));

    // A changed record stays with this board while the lock holds.
    cfgTextSet(cfgFxCpuAt(&cfgData, cpu).name, CFG_NAME_LEN, "Renamed");
    EXPECT_EQ(swUpdateCpuData(cpu - 1, 1), 1);
    EXPECT_TRUE(framesOf(1, '(', 'H').empty());
    EXPECT_NE(uint32_t(cfgFxCpuAt(&cfgData, cpu).flags) & CFG_FLAG_IO, 0u);

    // A good board that comes meanwhile still gets the whole configuration,
    // and is marked as come during the lock.
    ASSERT_EQ(control("board insert 5"), "ok\n");
    ASSERT_EQ(scan(), 1);
    EXPECT_EQ(boardDiffers(5), "");
    EXPECT_NE(modList[5].status & SW_MOD_LOCK_ARRIVAL, 0u);
    EXPECT_EQ(swIORequestsLocked.load(), 1);

    // Its removal ends the lock.
    ASSERT_EQ(control("board remove 4"), "ok\n");
    ASSERT_EQ(scan(), 1);
    EXPECT_TRUE(log->contains("swHandleRemoveModul(): removing invalid SLOT=4"));
    EXPECT_EQ(swIORequestsLocked.load(), 0);
    EXPECT_EQ(modList[4].status, 0u);
    EXPECT_EQ(modList[5].status & SW_MOD_LOCK_ARRIVAL, 0u);
    swUpdateData();
    EXPECT_EQ(framesOf(1, '(', 'H').size(), 1u);
}

// What a board that does not arrive well leaves behind.
TEST_F(SwModulTest, RefusedBoardsAreMarkedAndShownInvalid) {
    struct Case {
        const char* name;
        const char* options;
        int fault;
        uint32_t keepOption;
        uint32_t status;
        bool failed;
        bool shutDown;
        int locked;
    } cases[] = {
        {"no answer", "", SIM_IO_FAULT_SILENT, 0, MOD_NO_ANSWER, true, false, 0},
        {"wrong version", kOtherVersion, SIM_IO_FAULT_NONE, 0, SW_MOD_WRONG_VERSION, false, true, 1},
        {"wrong version kept running", kOtherVersion, SIM_IO_FAULT_NONE, 0x4000000, SW_MOD_WRONG_VERSION, false, false,
         1},
    };
    for (const Case& c : cases) {
        cfgData.sys.options = c.keepOption;
        ASSERT_EQ(control(std::string("board insert 6 ") + c.options), "ok\n") << c.name;
        simIoBoardSetFault(6, c.fault);
        log->clear();
        ASSERT_EQ(scan(), 1) << c.name;
        EXPECT_EQ(statusOf(6), c.status) << c.name;
        EXPECT_NE(modGetStatusBit(6), 0u) << c.name;
        EXPECT_EQ(modGetErrorBit(6) != 0, c.failed) << c.name;
        EXPECT_EQ(log->contains("swHandleInsertModul(): SLOT=6 shut down"), c.shutDown) << c.name;
        EXPECT_EQ(commandSent(6, 8), c.shutDown) << c.name;
        EXPECT_EQ(swIORequestsLocked.load(), c.locked) << c.name;
        EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=6 invalid modul")) << c.name;
        EXPECT_EQ(mibTrapInvalidSlot, 6u) << c.name;
        // Four tries of the row for a board that does not answer.
        if (c.fault == SIM_IO_FAULT_SILENT) EXPECT_EQ(log->count("swGetModList(): SLOT=6 binWaitACK failed"), 4);
        // Taken out again, it is forgotten and the lock ends.
        ASSERT_EQ(control("board remove 6"), "ok\n") << c.name;
        ASSERT_EQ(scan(), 1) << c.name;
        EXPECT_EQ(modList[6].status, 0u) << c.name;
        EXPECT_EQ(modGetStatusBit(6) | modGetErrorBit(6), 0u) << c.name;
        EXPECT_EQ(swIORequestsLocked.load(), 0) << c.name;
    }
}

TEST_F(SwModulTest, BoardAnsweringAtTheThirdTryIsHandledNormally) {
    ASSERT_EQ(control("board insert 4"), "ok\n");
    simIoBoardSetFault(4, SIM_IO_FAULT_SILENT);
    std::atomic<bool> done{false};
    std::thread wake([&] {
        while (!done && log->count("swGetModList(): SLOT=4 binWaitACK failed") < 2) std::this_thread::yield();
        simIoBoardSetFault(4, SIM_IO_FAULT_NONE);
    });
    EXPECT_EQ(scan(), 1);
    done = true;
    wake.join();
    EXPECT_EQ(log->count("swGetModList(): SLOT=4 binWaitACK failed"), 2);
    EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=4 active"));
    EXPECT_EQ(boardDiffers(4), "");
    EXPECT_EQ(modGetErrorBit(4), 0u);
}

// The bus follows the new board: raised for a board of the fast bus,
// brought down for all when it lacks it.
TEST_F(SwModulTest, BusRateFollowsTheNewBoard) {
    struct Case {
        const char* options;
        int32_t rate;
        const char* logged;
    } cases[] = {
        {"", SW_SPEED_FAST, "swHandleInsertModul(): SLOT=4 baudrate increased"},
        {"speed 200000", SW_SPEED_SLOW, "swHandleInsertModul(): baudrate reduced"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(control(std::string("board insert 4 ") + c.options), "ok\n") << c.options;
        ASSERT_EQ(scan(), 1) << c.options;
        EXPECT_TRUE(log->contains(c.logged)) << c.options;
        EXPECT_EQ(swModulSpeed.load(), c.rate) << c.options;
        for (int slot : {1, 2, 3, 4}) EXPECT_EQ(simIoBoardRate(slot), c.rate) << c.options << " slot " << slot;
        EXPECT_EQ(boardDiffers(4), "") << c.options;
        ASSERT_EQ(control("board remove 4"), "ok\n");
        ASSERT_EQ(scan(), 1);
    }
}

// A board taken out: its connections go down, its extenders and grid lines
// leave, a port whose extender is fixed to it keeps the extender.
TEST_F(SwModulTest, RemovedBoardTakesItsPortsAndConnectionsAlong) {
    // Slot 3: a computer on port 17 shown on the console of port 9, a fixed
    // extender on port 18, a grid line on port 19.
    int far = cfgFxCpu(&cfgData, {17});
    cfgFxConnect(&cfgData, far, con);
    int fixed = cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 18, 0, CFG_EXT_FIXED);
    cfgFxPortAt(&cfgData, 18).useCount = 1;
    cfgFxGridLine(&cfgData, 19, 3);
    cfgFxPortAt(&cfgData, 19).ext = 0x0302000Au;
    for (int port : {9, 17})
        ASSERT_EQ(msSetOutputPort(port, static_cast<int>(uint32_t(cfgFxPortAt(&cfgData, port).input))), 0);
    ASSERT_EQ(msSetStrobe(), 0);
    ASSERT_EQ(simXpointLatchedInput(9), 17);

    ASSERT_EQ(control("board remove 3"), "ok\n");
    EXPECT_EQ(scan(), 1);
    EXPECT_TRUE(log->contains("swHandleRemoveModul(): removing SLOT=3"));
    EXPECT_EQ(mibTrapRemoveSlot, 3u);
    EXPECT_EQ(swModulReady[0], 0x3u);
    EXPECT_EQ(modList[3].status, 0u);
    EXPECT_EQ(modGetStatusBit(3), 0u);

    // The connection is down on the crosspoint and in the port table; the
    // computer and console keep what they showed, for a board that comes back.
    EXPECT_EQ(simXpointLatchedInput(9), 0);
    EXPECT_EQ(simXpointLatchedInput(17), 0);
    EXPECT_EQ(uint32_t(cfgFxPortAt(&cfgData, 9).input), 0u);
    EXPECT_EQ(uint32_t(cfgFxConAt(&cfgData, con).cpu), static_cast<uint32_t>(far));
    // Ports 17 and 19 are cleared, port 18 keeps its fixed extender.
    for (int port : {17, 19, 20}) {
        CfgPortRecord zero{};
        EXPECT_EQ(memcmp(&cfgFxPortAt(&cfgData, port), &zero, sizeof(zero)), 0) << port;
    }
    EXPECT_EQ(uint32_t(cfgFxPortAt(&cfgData, 18).flags), 0u);
    EXPECT_EQ(uint32_t(cfgFxPortAt(&cfgData, 18).ext), static_cast<uint32_t>(fixed));
    EXPECT_EQ(uint32_t(cfgFxPortAt(&cfgData, 18).useCount), 1u);
    EXPECT_TRUE(log->contains("swHandleRemoveModul(): removing PORT=19 MAT=10.0.2.3"));
    // The eight records go out once, with the board's row.
    for (int board : {1, 2}) {
        int blocks = 0;
        for (const SimIoFrame& f : framesOf(board, '(', 'F')) blocks += f.first == 16 && f.count == 8;
        EXPECT_EQ(blocks, 1) << board;
        size_t slot3 = offsetof(CfgRecord, port) + 16 * sizeof(CfgPortRecord);
        EXPECT_TRUE(boardHolds(board, slot3, 8 * sizeof(CfgPortRecord))) << board;
        EXPECT_EQ(rowSeenBy(board, 3), 0u) << board;
    }
}

// Two boards put in at once are handled one after the other, swModulDelay
// ms apart; a board that stays is not handled again.
TEST_F(SwModulTest, OneArrivalPerModulDelay) {
    EXPECT_EQ(swModulDelay, 2000);
    ASSERT_EQ(control("board insert 4"), "ok\n");
    ASSERT_EQ(control("board insert 5"), "ok\n");
    EXPECT_EQ(scan(), 1);
    EXPECT_EQ(swModulReady[0], 0xFu);
    EXPECT_EQ(swRdyRequest(), 0);
    platClockAdvance(1500 * 1000);
    EXPECT_EQ(swRdyRequest(), 0);
    platClockAdvance(600 * 1000);
    EXPECT_EQ(swRdyRequest(), 1);
    EXPECT_EQ(swModulReady[0], 0x1Fu);
    platClockAdvance(2100 * 1000);
    EXPECT_EQ(swRdyRequest(), 0);
    // Nothing is handled while a stop is requested.
    ASSERT_EQ(control("board remove 5"), "ok\n");
    g_nRestart = 1;
    EXPECT_EQ(scan(), 0);
    g_nRestart = 0;
    EXPECT_EQ(scan(), 1);
}

// Command 8 to a board at NAK count 8: the board shuts down (its ready line
// goes) and the next port poll takes it out, so the command goes once.
TEST_F(SwModulTest, BoardAtNakCountEightIsShutDownAndLeaves) {
    for (int i = 0; i < 8; ++i) modSetNakCount(3);
    ASSERT_EQ(modGetNakCount(3), 8);
    swModulLoop = 3;
    swModulCount = 4;
    ASSERT_EQ(swUpdatePorts(), 0);
    EXPECT_TRUE(log->contains("swUpdatePorts(): SLOT=3 shut down"));
    EXPECT_TRUE(commandSent(3, 8));
    ASSERT_TRUE(waitUntil([] { return simIoBoardPower(3) == SIM_IO_SHUT_DOWN; }, 3000));
    EXPECT_NE(control("state").find("board 3: status 0x0000004F rate 460800 fault none id 3 shut down frames"),
              std::string::npos);
    for (int poll = 0; poll < 3; ++poll) ASSERT_EQ(swUpdatePorts(), 0);
    EXPECT_EQ(log->count("swUpdatePorts(): SLOT=3 shut down"), 1);
    EXPECT_TRUE(log->contains("swHandleRemoveModul(): removing SLOT=3"));
    EXPECT_EQ(modList[3].status, 0u);
    EXPECT_EQ(swModulReady[0], 0x3u);
    // Deaf until it is taken out and put back.
    EXPECT_EQ(swGetModList(3, 0), 0);
    ASSERT_EQ(control("board remove 3"), "ok\n");
    ASSERT_EQ(control("board insert 3"), "ok\n");
    ASSERT_EQ(scan(), 1);
    EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=3 active"));
}

// Command 2 starts a board over: it leaves, and comes back after its start
// with what it stored (the live stamp: no push).
TEST_F(SwModulTest, CommandTwoStartsTheBoardOver) {
    ASSERT_EQ(swSetCMD(2, 2, 2, 0), 1);
    ASSERT_TRUE(waitUntil([] { return simIoBoardPower(2) == SIM_IO_STARTING; }, 3000));
    EXPECT_NE(control("state").find("id 2 starting over frames"), std::string::npos);
    ASSERT_EQ(scan(), 1);
    EXPECT_TRUE(log->contains("swHandleRemoveModul(): removing SLOT=2"));
    EXPECT_EQ(scan(), 0);
    clearFrames();
    platClockAdvance(3000 * 1000);
    ASSERT_TRUE(waitUntil([] { return simIoBoardPower(2) == SIM_IO_RUNNING; }, 3000));
    ASSERT_EQ(scan(), 1);
    EXPECT_TRUE(log->contains("swHandleInsertModul(): SLOT=2 active"));
    EXPECT_TRUE(framesOf(2, '(', 'H').empty());
    uint32_t stamp[6];
    ASSERT_TRUE(simIoBoardStamp(2, stamp));
    EXPECT_EQ(memcmp(stamp, cfgMyTimeStamp, sizeof(stamp)), 0);
    EXPECT_EQ(swModulReady[0], 0x7u);
    // Command 2 to another slot leaves the board as it is.
    ASSERT_EQ(swSetCMD(1, 2, 3, 0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(simIoBoardPower(1), SIM_IO_RUNNING);
}

// The firmware binary with its own switching task: boards put in and taken
// out on the control socket while the matrix runs.
TEST(SwModulProcess, BoardsInsertedAndRemovedOnTheControlSocket) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, swModulChassis));
    ASSERT_TRUE(fw.waitFor("taskSWITCH: ready")) << fw.output();

    EXPECT_EQ(fw.control("board insert 4"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleInsertModul(): SLOT=4 active")) << fw.output();
    EXPECT_NE(fw.control("state").find("board 4: status 0x0000004F rate 460800 fault none id 4 "), std::string::npos);

    // A board of another version is shut down and leaves by itself; it stays
    // in its slot until it is taken out.
    EXPECT_EQ(fw.control(std::string("board insert 5 ") + kOtherVersion), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleInsertModul(): SLOT=5 invalid modul")) << fw.output();
    ASSERT_TRUE(fw.waitFor("swHandleRemoveModul(): removing invalid SLOT=5")) << fw.output();
    EXPECT_NE(fw.control("state").find(" id 0 shut down frames"), std::string::npos);
    EXPECT_EQ(fw.control("board insert 5").rfind("error:", 0), 0u);
    EXPECT_EQ(fw.control("board remove 5"), "ok\n");
    EXPECT_EQ(fw.control("board remove 4"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleRemoveModul(): removing SLOT=4")) << fw.output();
    EXPECT_EQ(fw.control("board remove 4").rfind("error:", 0), 0u);
    EXPECT_EQ(fw.control("state").find("board 4:"), std::string::npos);
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(10000));
}

}  // namespace
