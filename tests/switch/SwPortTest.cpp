// Port restore and release on the simulated chassis: extenders unplugged and
// plugged back on a running matrix (the control socket, the boards' port
// status read by the switching task), boards taken out and put back, the
// start-up with stored connections, and the port operations' own rules
// (this board's range, the port kind, only what a port fed goes off).
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "../../sim/XPOINT.h"
#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWPORT.h"
#include "SWUPDATE.h"
#include "SwConnectFixture.h"
#include "SwModulFixture.h"
#include "UTIL.h"

namespace {

CfgCpuRecord& cpuAt(int i) { return cfgFxCpuAt(&cfgData, i); }
CfgConRecord& conAt(int i) { return cfgFxConAt(&cfgData, i); }
int input(int port) { return static_cast<int>(uint32_t(cfgData.port[port - 1].input)); }
int latched(int port) { return simXpointLatchedInput(port); }

// Full access of the console to the computer in the records only: the
// crosspoint and the port inputs are left to the port operations.
void owns(int con, int cpu) {
    conAt(con).cpu = static_cast<uint32_t>(cpu);
    cpuAt(cpu).ownerCon = static_cast<uint32_t>(con);
}

// ---------------------------------------------------------------------------
// A running matrix: three boards with extenders on ports 1, 2 (computers)
// and 9 to 12 (consoles); the test is the switching task and reads the
// boards' port status itself.
// ---------------------------------------------------------------------------
const char* const kRunningChassis =
    "matrix 48\nroles 00\nloopback off\nfront-switch off\n"
    "board 1\nboard 2\nboard 3\n"
    "extender 1 cpu\nextender 2 cpu\n"
    "extender 9 con\nextender 10 con\nextender 11 con\nextender 12 con\n";

class SwPortRun : public SwModulFixture {
protected:
    void SetUp() override { chassis(kRunningChassis); }

    // A computer or console whose one extender is the chassis's extender on
    // the port (its ID), so that the boards report the stored record.
    static int cpuOn(int port) {
        int cpu = cfgFxCpu(&cfgData, {port});
        cfgFxExtAt(&cfgData, static_cast<int>(uint32_t(cpuAt(cpu).ext[0]))).id = 90000000u + port;
        return cpu;
    }
    static int conOn(int port) {
        int con = cfgFxCon(&cfgData, {port});
        cfgFxExtAt(&cfgData, static_cast<int>(low(conAt(con).ext[0]))).id = 90000000u + port;
        return con;
    }
    static uint32_t low(uint32_t slot) { return slot & 0xFFFF; }
    // The port status of every board, as the port poll reads it.
    static void poll() {
        for (int slot : {1, 2, 3}) ASSERT_EQ(swGetPortStatus(slot), 1) << slot;
    }
    // The matrix started with the records of the test; the first port
    // status brings every extender up.
    void run() {
        ASSERT_EQ(startUp(), 0);
        poll();
    }
    // The latched crosspoint as the control socket's `state` shows it.
    std::string crosspoint() const {
        std::istringstream in(control("state"));
        std::string line, out;
        while (std::getline(in, line))
            if (line.find(" <- ") != std::string::npos) out += line + "\n";
        return out;
    }
    void plug(const std::string& command) {
        ASSERT_EQ(control(command), "ok\n") << command;
        poll();
    }
};

// A console extender that leaves takes back the keyboard and mouse it fed
// its computer; a computer extender put on the same port is joined to
// nothing; the console extender put back restores the records' connection.
TEST_F(SwPortRun, LeavingConsoleExtenderReleasesItsComputer) {
    int b = cpuOn(2);
    int y = conOn(10);
    owns(y, b);
    cfgData.sys.options |= CFG_OPT_AUTO_CONFIG;
    run();
    // The join the records hold (the attach restores it; set here as well,
    // so that the release is seen on its own).
    for (int out : {2, 10}) {
        cfgFxFeed(&cfgData, out, 12 - out);
        ASSERT_EQ(msSetOutputPort(out, 12 - out), 0);
    }
    ASSERT_EQ(msSetStrobe(), 0);
    const std::string before = crosspoint();
    ASSERT_EQ(before, "output 2 <- input 10\noutput 10 <- input 2\n");

    plug("extender detach 10");
    EXPECT_EQ(latched(2), 0);
    EXPECT_EQ(input(2), 0);
    EXPECT_EQ(latched(10), 0);
    EXPECT_EQ(uint32_t(conAt(y).cpu), static_cast<uint32_t>(b));
    EXPECT_EQ(uint32_t(cpuAt(b).ownerCon), static_cast<uint32_t>(y));

    plug("extender attach 10 cpu 91234567");
    ASSERT_TRUE(log->contains("swHandleNewExtender(): new CPU"));
    EXPECT_EQ(crosspoint(), "");

    plug("extender detach 10");
    plug("extender attach 10 con");
    EXPECT_EQ(crosspoint(), before);
}

// A computer extender unplugged and plugged back: it switches off only the
// console ports it fed, and on its return its owner gets keyboard and
// mouse, and every console that shows it (or a virtual computer assigned to
// it) and every console extender linked to its extender its video.
TEST_F(SwPortRun, ComputerExtenderUnpluggedAndPluggedBack) {
    int a = cpuOn(1), b = cpuOn(2);
    int x = conOn(9), y = conOn(10), z = conOn(11), w = conOn(12);
    int v = cfgFxCpu(&cfgData, {}, CFG_CPU_VIRTUAL);
    cpuAt(v).realCpu = static_cast<uint32_t>(a);
    cpuAt(a).realCpu = 1;
    owns(x, a);
    conAt(y).cpu = static_cast<uint32_t>(v);
    owns(z, b);
    conAt(w).ext[0] = uint32_t(conAt(w).ext[0]) | (uint32_t(cpuAt(a).ext[0]) << 16);
    run();
    const struct {
        int out, in;
    } joined[] = {{1, 9}, {9, 1}, {10, 1}, {12, 1}, {11, 2}, {2, 11}};
    for (const auto& j : joined) {
        EXPECT_EQ(latched(j.out), j.in) << j.out;
        EXPECT_EQ(input(j.out), j.in) << j.out;
    }
    const std::string before = crosspoint();

    plug("extender detach 1");
    for (int port : {1, 9, 10, 12}) {
        EXPECT_EQ(latched(port), 0) << port;
        EXPECT_EQ(input(port), 0) << port;
    }
    EXPECT_EQ(latched(11), 2);
    EXPECT_EQ(latched(2), 11);
    EXPECT_EQ(uint32_t(conAt(x).cpu), static_cast<uint32_t>(a));
    EXPECT_EQ(uint32_t(cpuAt(a).ownerCon), static_cast<uint32_t>(x));
    EXPECT_EQ(uint32_t(conAt(y).cpu), static_cast<uint32_t>(v));

    plug("extender attach 1 cpu");
    EXPECT_EQ(crosspoint(), before);
    // The boards hold the restored port records.
    for (const auto& j : joined) {
        CfgPortRecord onBoard{};
        ASSERT_TRUE(simIoBoardRead(3, offsetof(CfgRecord, port) + (j.out - 1) * sizeof(CfgPortRecord), &onBoard,
                                   sizeof(onBoard)));
        EXPECT_EQ(uint32_t(onBoard.input), static_cast<uint32_t>(j.in)) << j.out;
    }
}

// A board taken out releases its ports' connections; put back, its
// extenders come up again and the records restore them.
TEST_F(SwPortRun, BoardRemovedAndInsertedAgain) {
    int a = cpuOn(1);
    int x = conOn(9), y = conOn(10);
    owns(x, a);
    conAt(y).cpu = static_cast<uint32_t>(a);
    run();
    ASSERT_EQ(latched(9), 1);
    ASSERT_EQ(latched(1), 9);
    ASSERT_EQ(latched(10), 1);
    const std::string before = crosspoint();

    ASSERT_EQ(control("board remove 1"), "ok\n");
    ASSERT_EQ(scan(), 1);
    EXPECT_EQ(crosspoint(), "");
    for (int port : {1, 9, 10}) EXPECT_EQ(input(port), 0) << port;
    EXPECT_EQ(uint32_t(conAt(x).cpu), static_cast<uint32_t>(a));
    EXPECT_EQ(uint32_t(conAt(y).cpu), static_cast<uint32_t>(a));

    ASSERT_EQ(control("board insert 1"), "ok\n");
    ASSERT_EQ(scan(), 1);
    ASSERT_TRUE(log->contains("swHandleInsertModul(): SLOT=1 active"));
    poll();
    EXPECT_EQ(crosspoint(), before);
}

// A start-up that takes over a configuration with connections latches them
// again; a port recorded as fed from a port of the other kind loses its
// input.
TEST_F(SwPortRun, StartUpLatchesStoredConnectionsOfOneKind) {
    ASSERT_EQ(swInitCallbacks(), 0);
    // The board keeps the port records of its own slot: the connections
    // stay on slot 1.
    int a = cfgFxCpu(&cfgData, {1});
    int x = cfgFxCon(&cfgData, {3});
    cfgFxConnect(&cfgData, a, x);
    int b = cfgFxCpu(&cfgData, {2});
    int y = cfgFxCon(&cfgData, {4});
    cfgFxConnect(&cfgData, b, y);
    cfgFxPortAt(&cfgData, 2).flags |= CFG_PORT_KIND;
    uint32_t stamp[CFG_STAMP_WORDS];
    cfgSetTimeStamp(stamp);
    memcpy(cfgMyTimeStamp, stamp, sizeof(stamp));
    ASSERT_EQ(swInitModul(1), 1);

    restartBoards();
    cfgFxFactory(&cfgData, 48);
    ASSERT_EQ(startUp(), 0);
    ASSERT_TRUE(log->contains("swInitConfig(): activating slot configuration"));
    EXPECT_TRUE(log->contains("swPowerUp(): ..."));
    EXPECT_EQ(latched(1), 3);
    EXPECT_EQ(latched(3), 1);
    for (int port : {2, 4}) {
        EXPECT_EQ(latched(port), 0) << port;
        EXPECT_EQ(input(port), 0) << port;
    }
}

// ---------------------------------------------------------------------------
// The operations in the test process, on records set up by the fixture.
// ---------------------------------------------------------------------------
class SwPortOps : public SwConnectFixture {
protected:
    // Port record frames sent to the boards, as "first:count" (0-based
    // first row): neighbouring records go in one frame.
    static std::vector<std::string> portFrames() {
        std::vector<std::string> runs;
        for (const SimIoFrame& f : frames(1))
            if (f.server == '(' && f.request == 'F') runs.push_back(std::to_string(f.first) + ":" + std::to_string(f.count));
        return runs;
    }
    static void feed(int out, int in) {
        cfgFxFeed(&cfgData, out, in);
        ASSERT_EQ(msSetOutputPort(out, in), 0);
        ASSERT_EQ(msSetStrobe(), 0);
    }
    static int unowned(int port) { return cfgFxExt(&cfgData, CFG_FX_CON_TYPE, port); }
    static void otherKind(int port) { cfgFxPortAt(&cfgData, port).flags |= CFG_PORT_KIND; }
};

// A port outside this board's range is not touched and nothing is logged.
TEST_F(SwPortOps, PortOutsideTheRangeIsLeftAlone) {
    unowned(17);
    unowned(18);
    feed(17, 18);
    int x = cfgFxCon(&cfgData, {19});
    owns(x, cfgFxCpu(&cfgData, {20}));
    feed(19, 20);
    feed(20, 19);
    cfgData.grid.own.lastPort = 16;
    log->clear();
    for (int port : {17, 18, 19, 20, 0, 2033}) {
        EXPECT_EQ(swPowerUpPort(port), 1) << port;
        EXPECT_EQ(swPowerDownPort(port, CFG_PORT_EXTENDER), 1) << port;
        EXPECT_EQ(swDisconnectPort(port), 0) << port;
    }
    EXPECT_EQ(latched(17), 18);
    EXPECT_EQ(latched(19), 20);
    EXPECT_EQ(latched(20), 19);
    EXPECT_EQ(input(17), 18);
    EXPECT_EQ(input(19), 20);
    EXPECT_FALSE(log->contains("PORT="));
}

// A port without owner that comes up is switched again from its recorded
// input, and so is every port it feeds, each only from a port of its own
// kind: a stale input of the other kind is cleared and broadcast. Going
// down, it and every port it feeds go off.
TEST_F(SwPortOps, PowerUpAndDownFollowThePortTableAndTheKind) {
    const struct {
        const char* what;
        bool sourceOtherKind;
        int want20;
    } cases[] = {{"source of its kind", false, 17}, {"source of the other kind", true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cfgFxFactory(&cfgData, 48);
        cfgData.sys.traceMask = 0xFF;
        for (int port : {17, 20, 21, 22}) unowned(port);
        cfgFxFeed(&cfgData, 20, 17);
        cfgFxFeed(&cfgData, 21, 20);
        cfgFxFeed(&cfgData, 22, 20);
        if (c.sourceOtherKind) otherKind(17);
        otherKind(22);
        for (int port : {20, 21, 22}) ASSERT_EQ(msSetOutputPort(port, 0), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        clearFrames();
        const int before = strobes();

        EXPECT_EQ(swPowerUpPort(20), 0);
        EXPECT_TRUE(log->contains("swPowerUpPort(): PORT=20"));
        EXPECT_EQ(latched(20), c.want20);
        EXPECT_EQ(input(20), c.want20);
        EXPECT_EQ(latched(21), 20);
        EXPECT_EQ(latched(22), 0);
        EXPECT_EQ(input(22), 0);
        EXPECT_EQ(strobes(), before + 1);
        using Runs = std::vector<std::string>;
        Runs sent = c.sourceOtherKind ? Runs{"19:1", "21:1"} : Runs{"21:1"};
        EXPECT_EQ(portFrames(), sent);

        clearFrames();
        EXPECT_EQ(swPowerDownPort(20, uint32_t(cfgFxPortAt(&cfgData, 20).flags)), 0);
        for (int port : {20, 21}) {
            EXPECT_EQ(latched(port), 0) << port;
            EXPECT_EQ(input(port), 0) << port;
        }
        sent = c.sourceOtherKind ? Runs{"20:1"} : Runs{"19:2"};
        EXPECT_EQ(portFrames(), sent);
        EXPECT_EQ(strobes(), before + 2);
    }
}

// At start-up every port of the range is switched from its recorded input
// when both are of one kind; else the input is cleared, without a broadcast.
TEST_F(SwPortOps, PowerUpClearsInputsOfTheOtherKind) {
    for (int port : {17, 18, 20, 21}) unowned(port);
    cfgFxFeed(&cfgData, 20, 17);
    cfgFxFeed(&cfgData, 21, 18);
    otherKind(17);
    clearFrames();
    EXPECT_EQ(swPowerUp(), 0);
    EXPECT_EQ(latched(21), 18);
    EXPECT_EQ(input(21), 18);
    EXPECT_EQ(latched(20), 0);
    EXPECT_EQ(input(20), 0);
    EXPECT_EQ(portFrames(), std::vector<std::string>{});
}

// A port that goes switches off only what it fed: the computer port fed
// from a console's other link keeps its keyboard and mouse, and a console
// extender linked to a computer extender but now fed from another port
// keeps its input.
TEST_F(SwPortOps, LeavingPortSwitchesOffOnlyWhatItFed) {
    cfgData.sys.options |= CFG_OPT_REDUNDANCY;
    int a = cfgFxCpu(&cfgData, {1});
    cfgFxCpu(&cfgData, {2});
    int r = cfgFxCon(&cfgData, {});
    int two = cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 17, 18, CFG_EXT_TWO_LINKS | CFG_EXT_ONLINE);
    cfgFxConAddExt(&cfgData, r, two);
    owns(r, a);
    conAt(r).cpu2 = static_cast<uint32_t>(a);
    feed(17, 1);
    feed(18, 1);
    feed(1, 17);
    int w = cfgFxCon(&cfgData, {12});
    conAt(w).ext[0] = uint32_t(conAt(w).ext[0]) | (uint32_t(cpuAt(a).ext[0]) << 16);
    feed(12, 2);

    EXPECT_EQ(swDisconnectPort(18), 0);
    EXPECT_TRUE(log->contains("swDisconnectPort(): PORT=18"));
    EXPECT_EQ(latched(18), 0);
    EXPECT_EQ(input(18), 0);
    EXPECT_EQ(latched(1), 17);
    EXPECT_EQ(latched(17), 1);

    EXPECT_EQ(swDisconnectPort(1), 0);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(latched(17), 0);
    EXPECT_EQ(latched(12), 2);
    EXPECT_EQ(input(12), 2);
}

// A console extender comes back on link 2 of a console whose virtual
// console shows computer A: with redundancy the link takes the computer
// its link 1 shows, A when that is none or A; without, it takes A only when
// link 1 shows none. The port shows the computer's link-2 port. Driven by
// the port status handler '}D' (the simulated boards report no second
// links).
TEST_F(SwPortOps, ConsoleLinkTwoTakesItsVirtualConsolesComputer) {
    const struct {
        const char* what;
        bool redundancy;
        int link1;        // 0 none, 1 A, 2 B
        int wantCpu2;     // 0 none, 1 A, 2 B
        int wantPort18;
    } cases[] = {
        {"redundancy, link 1 shows none", true, 0, 1, 3},
        {"redundancy, link 1 shows A", true, 1, 1, 3},
        {"redundancy, link 1 shows B", true, 2, 2, 4},
        {"no redundancy, link 1 shows none", false, 0, 1, 3},
        {"no redundancy, link 1 shows B", false, 2, 0, 0},
    };
    constexpr uint32_t up = 0x41 | CFG_PORT_EXTENDER;
    nSwitchValue = 0;   // the release wait of the start-up is over
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cfgFxFactory(&cfgData, 48);
        cfgData.sys.traceMask = 0xFF;
        if (c.redundancy) cfgData.sys.options |= CFG_OPT_REDUNDANCY;
        else cfgData.sys.options &= ~CFG_OPT_REDUNDANCY;
        const int cpus[2] = {cfgFxCpu(&cfgData, {}), cfgFxCpu(&cfgData, {})};
        for (int i = 0; i < 2; ++i)
            cfgFxCpuAddExt(&cfgData, cpus[i], cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 1 + i, 3 + i, CFG_EXT_TWO_LINKS | CFG_EXT_ONLINE));
        int r = cfgFxCon(&cfgData, {});
        int two = cfgFxExt(&cfgData, CFG_FX_CON_TYPE, 17, 18, CFG_EXT_TWO_LINKS | CFG_EXT_ONLINE);
        cfgFxConAddExt(&cfgData, r, two);
        int vcon = cfgFxCon(&cfgData, {}, CFG_CON_VIRTUAL);
        conAt(vcon).cpu = static_cast<uint32_t>(cpus[0]);
        conAt(r).vCon = static_cast<uint32_t>(vcon);
        for (int port = 1; port <= 4; ++port) cfgFxPortAt(&cfgData, port).flags |= 0x40;
        cfgFxPortAt(&cfgData, 17).flags = up;
        cfgFxPortAt(&cfgData, 18).ext = 0;
        cfgFxPortAt(&cfgData, 18).flags = CFG_PORT_AVAILABLE;
        for (int port = 19; port <= 24; ++port) cfgFxPortAt(&cfgData, port).flags = CFG_PORT_AVAILABLE;
        if (c.link1 != 0) {
            conAt(r).cpu = static_cast<uint32_t>(cpus[c.link1 - 1]);
            feed(17, c.link1);
        }
        ASSERT_EQ(swUpdateExtData(two - 1, 1), 1);   // the board holds the record

        swTestPortStatus(17, {up, up | CFG_PORT_LINK2, 1, 1, 1, 1, 1, 1}, {0, two});

        ASSERT_EQ(uint32_t(cfgFxPortAt(&cfgData, 18).ext), static_cast<uint32_t>(two));
        EXPECT_TRUE(log->contains("swConnectPort(): PORT=18"));
        const uint32_t wantCpu = c.wantCpu2 ? static_cast<uint32_t>(cpus[c.wantCpu2 - 1]) : 0u;
        EXPECT_EQ(uint32_t(conAt(r).cpu2), wantCpu);
        EXPECT_EQ(latched(18), c.wantPort18);
        EXPECT_EQ(input(18), c.wantPort18);
        ASSERT_EQ(msSetOutputPort(17, 0), 0);
        ASSERT_EQ(msSetOutputPort(18, 0), 0);
        ASSERT_EQ(msSetStrobe(), 0);
        log->clear();
    }
}

}  // namespace
