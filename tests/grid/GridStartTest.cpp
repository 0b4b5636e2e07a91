// Grid start on firmware instances in network namespaces: the members come
// up under their own roots, each with its own address on "bond0", and are
// reached from the hub.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "GridCase.h"
#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"
#include "SYS.h"
#include "config/CFGCHECK.h"
#include "net/LanPeer.h"

namespace {

TEST(GridStartTest, MembersStartInTheirNamespacesAndAnswerFromTheHub) {
    GridMembers grid;
    if (!grid.up()) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(grid.fw(i).waitFor("lanApiStart(): API=" + GridMembers::address(i) + " active"))
            << grid.outputs();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        LanClient c;
        c.fd = grid.connect(i, LAN_PORT_API);
        ASSERT_GE(c.fd, 0) << grid.outputs();
        ASSERT_TRUE(c.send(lanFrame('/', 'z', {}, false)));
        Bytes z = c.answer();
        ASSERT_EQ(z.size(), 29u) << grid.output(i);
        EXPECT_EQ(z[1], '\\');
        EXPECT_NE(grid.control(i, "state").find("output"), std::string::npos);
    }
}

TEST(GridStartTest, ThreeMembersStartedTogetherFormOneGrid) {
    GridMembers grid;
    if (!grid.up()) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    // Index 1 gives up first and masters after its two attempts.
    ASSERT_TRUE(grid.fw(1).waitFor("swGridInitConfig(): starting as grid master", 30000)) << grid.outputs();
    EXPECT_EQ(countOf(grid.output(1), "swGridInitConfig(): grid master request failed"), 2) << grid.output(1);
    // 2 and 3 take it on its second announcement, download and merge.
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 30000)) << grid.outputs();
        std::string out = grid.output(i);
        size_t heard = out.find("swBinSetGridMaster(): MAT=10.77.0.2 PRIO=1 grid master\n");
        size_t accepted = out.find("swBinSetGridMaster(): MAT=10.77.0.2 accepted as grid master");
        ASSERT_NE(accepted, std::string::npos) << out;
        EXPECT_LT(heard, accepted) << out;
        EXPECT_LT(accepted, out.find("swBinSetGridSocket(): master connected")) << out;
        EXPECT_LT(out.find("master connected"), out.find("swGridRefreshData(): starting refresh")) << out;
        EXPECT_EQ(countOf(out, "starting as grid master"), 0) << out;
        EXPECT_EQ(countOf(out, "with grid configuration"), 0) << out;
    }
    EXPECT_EQ(countOf(grid.output(1), "changing grid master"), 0) << grid.output(1);
    // Polled by the master, the members stay joined: 3 s here are 30 s of
    // their clock, past the 18 s a member waits for its master's traffic.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE(i);
        std::string out = grid.output(i);
        EXPECT_EQ(countOf(out, "restarting grid configuration"), 0) << out;
        EXPECT_EQ(countOf(out, "swGridRefreshData(): ... refresh done"), 1) << out;
    }
    EXPECT_EQ(countOf(grid.output(1), "swUpdateGrid(): removing"), 0) << grid.output(1);
}

// The master goes: index 2 masters, 3 joins it.
TEST(GridStartTest, MasterKilledIndexTwoMastersAndThreeJoins) {
    GridMembers grid;
    if (!grid.up()) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    for (int i = 2; i <= 3; ++i)
        ASSERT_TRUE(grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 30000)) << grid.outputs();
    grid.kill(1);
    size_t mark3 = grid.output(3).size();
    ASSERT_TRUE(grid.fw(2).waitFor("swGridInitConfig(): starting as grid master", 60000)) << grid.outputs();
    ASSERT_TRUE(waitUntil(
        [&] {
            return grid.output(3).find("swBinSetGridMaster(): MAT=10.77.0.3 accepted as grid master", mark3) !=
                   std::string::npos;
        },
        60000))
        << grid.outputs();
    ASSERT_TRUE(waitUntil(
        [&] { return grid.output(3).find("swGridRefreshData(): ... refresh done", mark3) != std::string::npos; },
        30000))
        << grid.outputs();
    EXPECT_EQ(countOf(grid.output(3), "starting as grid master"), 0) << grid.output(3);
}

}  // namespace

// ---------------------------------------------------------------------------
// The election and the announcements, one matrix in the test's process.
// ---------------------------------------------------------------------------
namespace {

using namespace gridcase;

struct GridElectTest : GridCase {};

TEST_F(GridElectTest, ElectionRuleOrdersByDateThenIndex) {
    struct Case {
        int current;
        uint32_t currentDate, currentTime;
        int index;
        uint32_t date, time;
        int wins;
    };
    const uint32_t early = 0x08000000u, late = 0x17000000u;
    const Case cases[] = {
        {2, DATE, late, 2, DATE - 1, early, 0},      // the same master
        {2, DATE, late, 3, DATE - 1, late, 1},       // earlier date, higher index
        {2, DATE, early, 1, DATE + 1, early, 0},     // a later date never wins
        {2, DATE, early, 1, DATE, late, 1},          // one date: the lower index, started later
        {2, DATE, late, 3, DATE, early, 0},          // one date: a higher index, started earlier
        {0, 0, 0, 3, 0, 0, 1},                       // date 0, no master known
        {2, DATE, late, 1, 0, 0, 1},                 // date 0, lower index
        {2, DATE, late, 3, 0, 0, 0},                 // date 0, higher index
        {0, 0, 0, 1, DATE, early, 0},                // no master known: the date rule
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.current << " vs " << c.index << " date " << std::hex << c.date);
        swGridMasterIndex = c.current;
        swGridMasterDate = c.currentDate;
        swGridMasterTime = c.currentTime;
        EXPECT_EQ(swChangeGridMaster(c.index, c.date, c.time), c.wins);
    }
}

TEST_F(GridElectTest, TwoMastersAgreeOnOneWinner) {
    // Every pair of masters with distinct indices: exactly one of the two
    // sees the other win, whatever their start dates and times.
    const uint32_t dates[] = {DATE - 1, DATE, DATE + 1};
    const uint32_t times[] = {0x08000000u, 0x12000000u, 0x17000000u};
    for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) {
            if (a == b) continue;
            for (uint32_t da : dates)
                for (uint32_t db : dates)
                    for (uint32_t ta : times)
                        for (uint32_t tb : times) {
                            auto beats = [](int own, uint32_t d, uint32_t t, int other, uint32_t od, uint32_t ot) {
                                cfgData.grid.ownIndex = static_cast<uint32_t>(own);
                                swGridMasterIndex = own;
                                swGridMasterDate = d;
                                swGridMasterTime = t;
                                return swChangeGridMaster(other, od, ot);
                            };
                            int aResigns = beats(a, da, ta, b, db, tb), bResigns = beats(b, db, tb, a, da, ta);
                            ASSERT_EQ(aResigns + bResigns, 1) << a << "/" << std::hex << da << "/" << ta << " vs "
                                                              << b << "/" << db << "/" << tb;
                        }
        }
}

TEST_F(GridElectTest, MemberAcceptsTheSameMasterOnItsSecondAnnouncement) {
    swGridStateSet(MAT_GETMASTER);
    Announce a;
    swBinSetGridMaster(datagram(ip(1), announce(a)));
    EXPECT_EQ(swGridMasterIndex.load(), 1);
    EXPECT_EQ(ipGridMaster.load(), ip(1));
    EXPECT_EQ(uint32_t(cfgData.mat[0].hostIp), ip(1));
    EXPECT_NE(swGridState() & MAT_GETMASTER, 0u);
    EXPECT_EQ(logCount("swBinSetGridMaster(): MAT=10.77.0.2 PRIO=1 grid master"), 1);
    swBinSetGridMaster(datagram(ip(1), announce(a)));
    EXPECT_EQ(swGridState() & MAT_GETMASTER, 0u);
    EXPECT_EQ(logCount("MAT=10.77.0.2 accepted as grid master"), 1);

    // The same index from another address drops the candidate. MAT_01's
    // record is not online, so the other address may announce it.
    resetGrid();
    swGridStateSet(MAT_GETMASTER);
    swBinSetGridMaster(datagram(ip(1), announce(a)));
    Announce other = a;
    other.source = ip(9);
    swBinSetGridMaster(datagram(ip(9), announce(other)));
    EXPECT_EQ(logCount("MAT=10.77.0.10 PRIO=1 invalid grid master"), 1);
    EXPECT_EQ(swGridMasterIndex.load(), 0);
    EXPECT_EQ(ipGridMaster.load(), 0u);
    EXPECT_NE(swGridState() & MAT_GETMASTER, 0u);
}

TEST_F(GridElectTest, AnnouncementsThatDoNotCountChangeNothing) {
    struct Case {
        const char* what;
        Announce a;
        uint32_t sender;
        const char* log;   // nullptr: ignored without a log line
    };
    auto with = [](auto edit) {
        Announce a;
        edit(a);
        return a;
    };
    const Case cases[] = {
        {"length 96", with([](Announce& a) { a.length = 96; }), ip(1), nullptr},
        {"own source", with([](Announce& a) { a.source = ip(2); }), ip(2), nullptr},
        {"other destination", with([](Announce& a) { a.destination = ip(5); }), ip(1), nullptr},
        {"forged source", Announce{}, ip(7), nullptr},
        {"other configuration", with([](Announce& a) { a.config = "OTHER"; }), ip(1), nullptr},
        {"other version", with([](Announce& a) { a.version = "ZEMRCPU  SYS 1 F02.00 17.12.26"; }), ip(1),
         "swBinSetGridMaster(): MAT=10.77.0.2 invalid version 02.00 17.12.26"},
        {"unknown device", with([](Announce& a) { a.device = "MAT_09"; }), ip(1),
         "swBinSetGridMaster(): DEV=MAT_09 invalid device name"},
        {"device of another index", with([](Announce& a) { a.device = "MAT_03"; }), ip(1),
         "swBinSetGridMaster(): DEV=MAT_03 invalid device name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetGrid();
        logCaptureStart();
        for (CfgMatRecord& m : cfgData.mat) m.hostIp = 0;
        swGridStateSet(MAT_GETMASTER);
        swBinSetGridMaster(datagram(c.sender, announce(c.a)));
        EXPECT_EQ(swGridMasterIndex.load(), 0);
        EXPECT_EQ(ipGridMaster.load(), 0u);
        for (const CfgMatRecord& m : cfgData.mat) EXPECT_EQ(uint32_t(m.hostIp), 0u);
        if (c.log) EXPECT_EQ(logCount(c.log), 1) << (logLines().empty() ? "" : logLines().back());
        else EXPECT_EQ(logCount("swBinSetGridMaster"), 0);
    }
    // A record online under another address is not taken over.
    resetGrid();
    cfgData.mat[0].flags = CFG_FLAG_USED | CFG_MAT_ONLINE;
    cfgData.mat[0].hostIp = ip(1);
    swGridStateSet(MAT_GETMASTER);
    Announce thief;
    thief.source = ip(8);
    swBinSetGridMaster(datagram(ip(8), announce(thief)));
    EXPECT_EQ(uint32_t(cfgData.mat[0].hostIp), ip(1));
    EXPECT_EQ(swGridMasterIndex.load(), 0);
}

TEST_F(GridElectTest, MasterResignsOnlyForTheWinner) {
    beMaster(DATE, 0x08000000u);
    // Index 3 started later: this master stays.
    Announce three;
    three.index = 3;
    three.device = "MAT_03";
    three.source = ip(3);
    three.time = 0x07000000u;
    swBinSetGridMaster(datagram(ip(3), announce(three)));
    EXPECT_EQ(lanGridRestart.load(), 0);
    EXPECT_EQ(swGridStatus, 5);
    // Index 1 on the same date, started later: it wins.
    Announce one;
    one.time = 0x17000000u;
    swBinSetGridMaster(datagram(ip(1), announce(one)));
    EXPECT_EQ(lanGridRestart.load(), 1);
    EXPECT_EQ(swGridStatus, 6);
    EXPECT_EQ(swGridMasterIndex.load(), 0);
    EXPECT_EQ(logCount("swBinSetGridMaster(): MAT=10.77.0.2 changing grid master"), 1);
}

TEST_F(GridElectTest, MasterQueryIsAnsweredWithTheStartDateAndTime) {
    beMaster(DATE, 0x08150000u);
    advanceMs(3 * 3600 * 1000);   // the present lies hours after the start
    Bytes q = frame('B', 85, ip(3), BROADCAST);
    memcpy(&q[13], "GRID", 4);
    memcpy(&q[33], "MAT_03", 6);
    memcpy(&q[53], VERSION, sizeof(VERSION) - 1);
    swBinGetGridMaster(datagram(ip(3), q));
    EXPECT_EQ(uint32_t(cfgData.mat[2].hostIp), ip(3));
    EXPECT_EQ(uint32_t(cfgData.mat[2].flags) & 0x2u, 0u);
    std::vector<Bytes> out = broadcasts();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 97u);
    EXPECT_EQ(out[0][2], 'C');
    EXPECT_EQ(get32(&out[0][13]), 2u);
    EXPECT_EQ(get32(&out[0][89]), DATE);
    EXPECT_EQ(get32(&out[0][93]), 0x08150000u);
    // A forged source is not answered.
    swBinGetGridMaster(datagram(ip(7), q));
    EXPECT_TRUE(broadcasts().empty());
}

TEST_F(GridElectTest, MasterAnnouncesEveryTwoSecondsAcrossMidnight) {
    platClockSet(NOON_US - 12 * 3600 * 1000000LL + DAY_US - 1500 * 1000);   // 23:59:58.500
    beMaster();
    swGridMasterLoop = clockMS();
    swUpdateGridMaster();
    EXPECT_TRUE(broadcasts().empty());
    advanceMs(2100);   // 00:00:00.600
    swUpdateGridMaster();
    std::vector<Bytes> out = broadcasts();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][2], 'C');
    EXPECT_EQ(get32(&out[0][89]), DATE);
}

}  // namespace

namespace {

// A member whose matrix table differs from the grid's saves the grid's
// table and restarts once; started again it joins.
TEST(GridStartTest, DifferingMatrixTableRestartsAMemberOnlyOnce) {
    GridMembers grid;
    GridMemberOptions options;
    options.edit = [](int index, CfgRecord* r) {
        if (index != 3) return;
        CfgMatRecord* m = cfgFxMatrix(r, 4, 48, 145, 192, CFG_FLAG_USED);
        memset(m->name, 0, CFG_NAME_LEN);
        memcpy(m->name, "MAT_04", 6);
    };
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    ASSERT_TRUE(grid.fw(2).waitFor("swGridRefreshData(): ... refresh done", 30000)) << grid.outputs();
    ASSERT_TRUE(grid.fw(3).waitFor("with grid configuration", 30000)) << grid.output(3);
    // The restart runs the process again; it then joins like the others.
    ASSERT_TRUE(grid.fw(3).waitFor("swGridRefreshData(): ... refresh done", 60000)) << grid.output(3);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(countOf(grid.output(3), "with grid configuration"), 1) << grid.output(3);
}

// The master keeps a member's record and modules while it is away for less
// than 30 s, and drops them after that.
TEST(GridStartTest, MemberAwayLongerThan30SecondsIsRemoved) {
    GridMembers grid;
    GridMemberOptions options;
    options.timeScale = 4;   // 30 s are 7.5 s here: room for a restart
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    ASSERT_TRUE(grid.startAll());
    for (int i = 2; i <= 3; ++i)
        ASSERT_TRUE(grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 60000)) << grid.outputs();
    // Back at once: kept.
    grid.kill(3);
    ASSERT_TRUE(grid.fw(1).waitFor("swBinSetGridSocket(): MAT=10.77.0.4 disconnected", 10000)) << grid.output(1);
    ASSERT_TRUE(grid.start(3));
    ASSERT_TRUE(grid.fw(3).waitFor("swGridRefreshData(): ... refresh done", 30000)) << grid.output(3);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_EQ(countOf(grid.output(1), "swUpdateGrid(): removing MAT=MAT_03"), 0) << grid.output(1);
    // Away for good: removed once 30 s have passed.
    grid.kill(3);
    ASSERT_TRUE(grid.fw(1).waitFor("swUpdateGrid(): removing MAT=MAT_03", 20000)) << grid.output(1);
    EXPECT_EQ(countOf(grid.output(1), "swUpdateGrid(): removing MAT=MAT_02"), 0) << grid.output(1);
}

}  // namespace

namespace {

using namespace gridcase;

struct GridTableTest : GridCase {};

// Whichever way the configuration came, the saved file holds the grid's
// table, so the restart ends the difference.
TEST_F(GridTableTest, RestartSavesTheGridsMatrixTable) {
    root.write("/home/orvan/config/.keep", "");
    const SysHead head = sysHead;
    static CfgMatRecord live[CFG_MAT_MAX], gridTable[CFG_MAT_MAX];
    memcpy(live, cfgData.mat, sizeof(live));
    memcpy(gridTable, cfgData.mat, sizeof(gridTable));
    CfgMatRecord& four = gridTable[3];
    four.flags = CFG_FLAG_USED;
    four.ports = 48;
    putName(four.name, "MAT_04");
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        memcpy(cfgData.mat, live, sizeof(live));
        memcpy(cfgTemp.mat, gridTable, sizeof(gridTable));
        g_nRestart = 0;
        sysHead.startFlags = 0;
        EXPECT_EQ(swGridRestartWithTable(kind), -1);
        EXPECT_EQ(g_nRestart.load(), 1);
        EXPECT_NE(uint32_t(sysHead.startFlags) & 2u, 0u);
        EXPECT_EQ(uint32_t(sysHead.restartPending), 1u);
        static CfgRecord saved;
        ASSERT_EQ(sysOpen(-1, &saved), 0);
        EXPECT_EQ(cfgCompareMat(saved.mat, gridTable), 0);
    }
    EXPECT_EQ(logCount("restarting cpu with grid configuration"), 1);
    EXPECT_EQ(logCount("restarting matrix with grid configuration"), 1);
    g_nRestart = 0;
    sysHead = head;
}

}  // namespace
