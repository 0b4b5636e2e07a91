// The switching start-up on the simulated chassis: the search of the boards
// for the newest configuration and its download, the restart when the
// system settings differ, the push to every board at once with the bus
// rate, and the boards it leaves to the arrival handling. The firmware
// binary shows the default chassis coming up, and a restart taking over
// what the boards kept.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../../sim/XPOINT.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "BOARD.h"
#include "CfgFixture.h"
#include "MAIN.h"
#include "MOD.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWUPDATE.h"
#include "SYS.h"
#include "SwModulFixture.h"
#include "UTIL.h"

namespace {

class SwStartTest : public SwModulFixture {
protected:
    // The board is given the live configuration under the stamp.
    static void seed(int slot, const uint32_t stamp[CFG_STAMP_WORDS]) {
        memcpy(cfgMyTimeStamp, stamp, sizeof(cfgMyTimeStamp));
        ASSERT_EQ(swInitModul(slot), 1) << slot;
    }
    // A configuration: the factory one with a named computer.
    static void configuration(CfgRecord* r, const char* cpuName) {
        cfgFxFactory(r, 48);
        r->sys.traceMask = 0xFF;
        r->sys.syslogMask = 0xFF;
        int cpu = cfgFxCpu(r, {1});
        cfgTextSet(cfgFxCpuAt(r, cpu).name, CFG_NAME_LEN, cpuName);
    }
    static std::string cpuName(int cpu) {
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), cfgData.cpu[cpu - 1].name, CFG_NAME_LEN);
        return name;
    }
    // The configuration tables (computers to remote sessions) equal.
    static bool sameTables(const CfgRecord& a, const CfgRecord& b) {
        size_t from = offsetof(CfgRecord, cpu), to = offsetof(CfgRecord, port);
        return memcmp(reinterpret_cast<const uint8_t*>(&a) + from, reinterpret_cast<const uint8_t*>(&b) + from,
                      to - from) == 0;
    }
};

TEST_F(SwStartTest, WithoutBoardsTheFileConfigurationRunsUnderAFreshStamp) {
    chassis("matrix 48\nroles 00\nloopback off\nfront-switch off\n");
    configuration(&cfgData, "File");
    static CfgRecord file;
    file = cfgData;
    ASSERT_EQ(startUp(), 0);
    EXPECT_TRUE(log->contains("swInitConfig(): resetting matrix"));
    EXPECT_NE(cfgIsTimeStampValid(cfgMyTimeStamp), 0);
    EXPECT_TRUE(sameTables(cfgData, file));
    EXPECT_EQ(cpuName(1), "File");
    EXPECT_EQ(g_nRestart, 0);
    // Nothing holds the bus back.
    EXPECT_EQ(swModulSpeed.load(), SW_SPEED_FAST);
    EXPECT_EQ(swModulReady[0] | swModulReady[1], 0u);
}

// Every board holds a configuration of its own, the second the newest. The
// newest is taken over; with system settings other than the file's the
// board saves it and restarts.
struct TakeOverCase {
    const char* name;
    const char* systemName;   // of the newest board's configuration, nullptr: the file's
};
void PrintTo(const TakeOverCase& c, std::ostream* os) { *os << c.name; }

class SwStartTakeOver : public SwStartTest, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(SwStartTakeOver, NewestBoardConfigurationIsTakenOver) {
    const TakeOverCase& c = GetParam();
    chassis();
    ASSERT_EQ(swInitCallbacks(), 0);
    uint32_t older[CFG_STAMP_WORDS], newer[CFG_STAMP_WORDS];
    cfgSetTimeStamp(older);
    for (int i = 0; i < CFG_STAMP_WORDS; ++i) newer[i] = older[i] + 1;
    configuration(&cfgData, "Alpha");
    seed(1, older);
    seed(3, older);
    configuration(&cfgData, "Bravo");
    cfgFxUser(&cfgData, "bravo", "secret", 1);
    cfgFxConnect(&cfgData, 1, cfgFxCon(&cfgData, {2}));   // ports 1 and 2 feed each other
    if (c.systemName) cfgTextSet(cfgData.sys.name, CFG_NAME_LEN, c.systemName);
    seed(2, newer);
    // What the take-over leaves of it: the record as the check makes it.
    static CfgRecord bravo;
    bravo = cfgData;
    cfgCheck(&bravo, 0);

    // The firmware starts again with its file.
    restartBoards();
    configuration(&cfgData, "File");
    cfgData.sys.netActive.ip[0] = 77;   // the network this board runs with
    cfgData.grid.saveCountdown = 4321;
    int result = startUp();
    EXPECT_TRUE(log->contains("swFindConfig(): loading SLOT=1 configuration"));
    EXPECT_TRUE(log->contains("swFindConfig(): loading SLOT=2 configuration"));
    EXPECT_TRUE(log->contains("swInitConfig(): activating slot configuration"));
    EXPECT_EQ(memcmp(cfgMyTimeStamp, newer, sizeof(newer)), 0);
    EXPECT_EQ(cpuName(1), "Bravo");
    if (c.systemName != nullptr) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(g_nRestart, 1);
        EXPECT_TRUE(log->contains("swInitConfig(): restarting cpu with slot configuration"));
        EXPECT_EQ(uint32_t(sysHead.restartPending), 1u);
        EXPECT_NE(uint32_t(sysHead.startFlags) & 2u, 0u);
        // The active file holds the board's configuration.
        static CfgRecord saved;
        ASSERT_EQ(sysOpen(-1, &saved), 0);
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), saved.sys.name, CFG_NAME_LEN);
        EXPECT_STREQ(name, c.systemName);
        cfgTextGet(name, sizeof(name), saved.cpu[0].name, CFG_NAME_LEN);
        EXPECT_STREQ(name, "Bravo");
        return;
    }
    ASSERT_EQ(result, 0);
    EXPECT_FALSE(log->contains("restarting cpu"));
    EXPECT_TRUE(sameTables(cfgData, bravo));
    // The crosspoint holds the connections of the port table taken over.
    EXPECT_EQ(simXpointLatchedInput(2), 1);
    EXPECT_EQ(simXpointLatchedInput(1), 2);
    // This board keeps its own network and run-time state; the save is armed.
    EXPECT_EQ(uint32_t(cfgData.sys.netActive.ip[0]), 77u);
    EXPECT_EQ(uint32_t(cfgData.grid.saveCountdown), 600u);
    // The board that holds the live configuration is taken as it stands;
    // those that hold an older one get it in the push at once. None is left
    // to the arrival handling.
    EXPECT_EQ(swModulReady[0], 0x7u);
    EXPECT_EQ(scan(), 0);
    EXPECT_FALSE(log->contains("swHandleInsertModul()"));
    EXPECT_EQ(boardDiffers(1), "");
    // The system settings this board changed go with the changed-record scan.
    swUpdateData();
    for (int slot : {1, 2, 3}) EXPECT_EQ(boardDiffers(slot), "") << slot;
    // The computers went out once, in the push by the broadcast line (which
    // every board hears).
    for (int slot : {1, 2, 3}) EXPECT_EQ(framesOf(slot, '(', 'H').size(), 1u) << slot;
}

INSTANTIATE_TEST_SUITE_P(Systems, SwStartTakeOver,
                         ::testing::Values(TakeOverCase{"SameSystem", nullptr},
                                           TakeOverCase{"OtherSystem", "Bravo matrix"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every board holds the configuration under this board's own stamp, as a
// push left it before the firmware restarted: the search takes it from the
// first board alone, no board gets a configuration pushed, and the boards
// run at once: the arrival handling does not take them up again.
TEST_F(SwStartTest, BoardsHoldingTheOwnStampAreReadOnceAndNotPushed) {
    chassis();
    ASSERT_EQ(swInitCallbacks(), 0);
    uint32_t own[CFG_STAMP_WORDS];
    cfgSetTimeStamp(own);
    configuration(&cfgData, "Alpha");
    // A push hands out the live record, which the check has made.
    cfgCheck(&cfgData, 0);
    for (int slot : {1, 2, 3}) seed(slot, own);

    restartBoards();
    configuration(&cfgData, "Alpha");
    clearFrames();
    log->clear();
    ASSERT_EQ(startUp(), 0);
    EXPECT_EQ(log->count("swFindConfig(): loading SLOT="), 1);
    EXPECT_TRUE(log->contains("swFindConfig(): loading SLOT=1 configuration"));
    EXPECT_FALSE(log->contains("restarting cpu"));
    EXPECT_EQ(memcmp(cfgMyTimeStamp, own, sizeof(own)), 0);
    EXPECT_FALSE(framesOf(1, '(', 'A').empty());
    EXPECT_EQ(swModulReady[0], 0x7u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scan(), 0);
    // The system settings this board changed at the start-up go with the
    // changed-record scan; nothing else is sent.
    swUpdateData();
    for (int slot : {1, 2, 3}) {
        SCOPED_TRACE(slot);
        if (slot != 1) EXPECT_TRUE(framesOf(slot, '(', 'A').empty());
        for (uint8_t table : {'B', 'H', 'J', 'L', 'F', 'N', 'R'}) EXPECT_TRUE(framesOf(slot, '(', table).empty()) << table;
        EXPECT_EQ(boardDiffers(slot), "");
        EXPECT_EQ(log->count("swHandleInsertModul(): SLOT=" + std::to_string(slot) + " active"), 0);
    }
}

// A board whose blocks do not come as asked for gives nothing: the search
// ends, the file's configuration runs, and the run-time tail stays.
class SwStartBadBlocks : public SwStartTest, public ::testing::WithParamInterface<int> {};

TEST_P(SwStartBadBlocks, FailedDownloadLeavesTheFileConfiguration) {
    chassis();
    ASSERT_EQ(swInitCallbacks(), 0);
    uint32_t stamp[CFG_STAMP_WORDS];
    cfgSetTimeStamp(stamp);
    configuration(&cfgData, "Alpha");
    seed(1, stamp);

    restartBoards();
    simIoBoardSetFault(1, GetParam());
    configuration(&cfgData, "File");
    static CfgRecord file;
    file = cfgData;
    cfgData.grid.saveCountdown = 4321;
    ASSERT_EQ(startUp(), 0);
    // A refused block is asked for a bounded number of times. (Its failure
    // logs go nowhere: the download has cleared the log masks with the
    // record, and they come back with it.)
    EXPECT_EQ(framesOf(1, '(', 'A').size(), 3u);
    EXPECT_TRUE(log->contains("swInitConfig(): resetting matrix"));
    EXPECT_TRUE(sameTables(cfgData, file));
    EXPECT_EQ(cpuName(1), "File");
    EXPECT_EQ(uint32_t(cfgData.grid.saveCountdown), 4321u);
    EXPECT_NE(memcmp(cfgMyTimeStamp, stamp, sizeof(stamp)), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SwStartBadBlocks, ::testing::Values(SIM_IO_FAULT_TAIL, SIM_IO_FAULT_EMPTY),
                         [](const auto& info) { return info.param == SIM_IO_FAULT_TAIL ? "Tail" : "Empty"; });

// The bus is raised to 460800 only when every board runs it.
struct RateCase {
    const char* name;
    const char* boards;
    int32_t rate;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class SwStartRate : public SwStartTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SwStartRate, StartUpPushReachesEveryBoardAtTheRateAllRun) {
    const RateCase& c = GetParam();
    chassis((std::string("matrix 48\nroles 00\nloopback off\nfront-switch off\n") + c.boards).c_str());
    configuration(&cfgData, "File");
    ASSERT_EQ(startUp(), 0);
    EXPECT_EQ(swModulSpeed.load(), c.rate);
    EXPECT_EQ(log->contains("swInitModulesFast(): baudrate increased"), c.rate == SW_SPEED_FAST);
    EXPECT_EQ(swModulReady[0], 0x7u);
    for (int slot : {1, 2, 3}) {
        EXPECT_EQ(simIoBoardRate(slot), c.rate) << slot;
        EXPECT_EQ(boardDiffers(slot), "") << slot;
        EXPECT_EQ(simIoBoardModuleId(slot), slot);
        EXPECT_EQ(modList[slot].status & 0xFu, 0xFu) << slot;
        // One push for all: each frame went out once, by the broadcast line.
        auto cpus = framesOf(slot, '(', 'H');
        ASSERT_EQ(cpus.size(), 1u) << slot;
        EXPECT_EQ(cpus[0].broadcast, 1);
    }
    EXPECT_EQ(log->count("failed"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, SwStartRate,
    ::testing::Values(RateCase{"AllFast", "board 1\nboard 2\nboard 3\n", SW_SPEED_FAST},
                      RateCase{"OneSlow", "board 1\nboard 2 speed 200000\nboard 3\n", SW_SPEED_SLOW}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwStartTest, WrongVersionBoardStopsTheStartUpPush) {
    chassis("matrix 48\nroles 00\nloopback off\nfront-switch off\nboard 1\n"
            "board 2 version ZIO8DVIA SYS 1 F02.00 01.01.26\nboard 3\n");
    configuration(&cfgData, "File");
    // Kept running (system option), the board stays and holds the lock.
    cfgData.sys.options = 0x4000000;
    ASSERT_EQ(startUp(), 0);
    EXPECT_TRUE(log->contains("swFindConfig(): SLOT=2 invalid version"));
    EXPECT_TRUE(log->contains("swInitModulesFast(): SLOT=2 invalid modul"));
    for (int slot : {1, 2, 3}) EXPECT_TRUE(framesOf(slot, '(', 'H').empty()) << slot;
    EXPECT_EQ(swIOSpeedLocked.load(), 1);
    EXPECT_EQ(swModulSpeed.load(), SW_SPEED_SLOW);

    // The arrival handling takes every board up: the good ones get the
    // configuration, the other one holds the requests.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(scan(), 1);
    EXPECT_EQ(boardDiffers(1), "");
    EXPECT_EQ(boardDiffers(3), "");
    EXPECT_EQ(statusOf(2), SW_MOD_WRONG_VERSION);
    EXPECT_EQ(swIORequestsLocked.load(), 1);
    EXPECT_NE(modList[3].status & SW_MOD_LOCK_ARRIVAL, 0u);
    EXPECT_EQ(swModulSpeed.load(), SW_SPEED_SLOW);
}

// ---------------------------------------------------------------------------
// The firmware binary.
// ---------------------------------------------------------------------------

std::string defaultChassis() {
    std::string text;
    FILE* f = fopen(ZEMRCPU_SOURCE_DIR "/sim/chassis/default.conf", "r");
    if (f == nullptr) return text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
}

// The slots of the chassis's board lines.
std::vector<int> boardSlots(const std::string& chassis) {
    std::vector<int> slots;
    size_t at = 0;
    while ((at = chassis.find("\nboard ", at)) != std::string::npos) {
        at += 7;
        slots.push_back(atoi(chassis.c_str() + at));
    }
    return slots;
}

// Every board of the chassis shows running, stamped, numbered and on the
// fast bus in the state lines.
void expectBoardsReady(const FirmwareProcess& fw, const std::vector<int>& slots) {
    std::string state = fw.control("state");
    for (int slot : slots) {
        char line[96];
        snprintf(line, sizeof(line), "board %i: status 0x0000004F rate 460800 fault none id %i ", slot, slot);
        EXPECT_NE(state.find(line), std::string::npos) << line << "\n" << state;
    }
}

TEST(SwStartProcess, DefaultChassisComesUpWithEveryBoardPushedAndReady) {
    TempRoot root(false);
    std::string chassis = defaultChassis();
    std::vector<int> slots = boardSlots(chassis);
    ASSERT_GE(slots.size(), 2u);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, chassis));
    ASSERT_TRUE(fw.waitFor("taskSWITCH: ready")) << fw.output();
    std::string out = fw.output();
    EXPECT_NE(out.find("swInitModulesFast(): baudrate increased"), std::string::npos) << out;
    EXPECT_LT(out.find("swInitModulesFast(): update IOs done..."), out.find("taskSWITCH: ready"));
    EXPECT_EQ(out.find("swInitModulesFast(): SLOT="), std::string::npos) << out;
    EXPECT_EQ(out.find("invalid modul"), std::string::npos) << out;
    expectBoardsReady(fw, slots);
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(10000));
}

// The boards keep their configuration over a restart of the firmware; the
// next start finds it, takes it over without a restart and takes the boards
// as they stand: no push and no arrival.
TEST(SwStartProcess, RestartTakesOverWhatTheBoardsKept) {
    TempRoot root(false);
    std::string chassis = defaultChassis();
    std::vector<int> slots = boardSlots(chassis);
    {
        FirmwareProcess first;
        ASSERT_TRUE(first.start(root.dir, chassis));
        ASSERT_TRUE(first.waitFor("taskSWITCH: ready")) << first.output();
        first.signal(SIGTERM);
        ASSERT_TRUE(first.waitExit(10000));
    }
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, chassis));
    // (The output of the first run is there until the second one begins.)
    ASSERT_TRUE(fw.waitFor("swInitConfig(): activating slot configuration")) << fw.output();
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    // The boards are not handled again as arrivals: a first one would come
    // 2 s after the start-up (0.2 s at the test's time scale); wait for
    // three such spacings.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    std::string out = fw.output();
    EXPECT_EQ(out.find("swHandleInsertModul()"), std::string::npos) << out;
    EXPECT_NE(out.find("swFindConfig(): loading SLOT=1 configuration"), std::string::npos) << out;
    EXPECT_NE(out.find("swInitConfig(): activating slot configuration"), std::string::npos) << out;
    EXPECT_EQ(out.find("restarting cpu"), std::string::npos) << out;
    EXPECT_EQ(out.find("missing"), std::string::npos) << out;
    expectBoardsReady(fw, slots);
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(10000));
}

}  // namespace

namespace {

// A ready line that never settles (a board starting over and over) ends the
// search after its bounded scans; the start-up goes on.
using SwModulFixtureFlap = SwModulFixture;

TEST_F(SwModulFixtureFlap, FlappingReadyLineEndsTheSearch) {
    chassis();
    simBoardFlapRdy(5, true);
    std::atomic<bool> done{false};
    std::thread search([&] {
        swFindConfig();
        done = true;
    });
    bool ended = waitUntil([&] { return done.load(); }, 60000);
    simBoardFlapRdy(5, false);
    search.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(log->contains("swFindConfig(): ready lines still changing after 64 scans"));
}

}  // namespace
