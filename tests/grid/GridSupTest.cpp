// Supervision of a running grid, one matrix in the test's process: the busy
// frames and the member's watchdog refresh, the socket events (only the own
// LAN task's count), the dropping of members after 30 s, the discovery
// answer; and, on the firmware, a grid line that comes up and goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "EEPROM.h"
#include "GridCase.h"
#include "GridMembers.h"
#include "LAN.h"
#include "net/LanPeer.h"

namespace {

using namespace gridcase;

struct GridSupTest : GridCase {
    // The own LAN task's socket event on grid connection index.
    static BinRequestBuffer* event(int index, uint32_t peer, uint32_t state, bool own = true) {
        Bytes f = frame('S', 17, ip(2), peer);
        put32(f, 13, state);
        BinRequestBuffer* rb = onConnection(index, peer, f);
        if (own) rb->first = SW_GRID_EVENT_MARK;
        return rb;
    }
    void memberOf(int master) {
        swGridStatus = 5;
        swGridMasterIndex = master;
        ipGridMaster = ip(master);
        swGridTime = clockMS();
    }
};

TEST_F(GridSupTest, BusyFramesKeepTheMembersWatchdogOnlyFromTheMaster) {
    memberOf(1);
    const int before = swGridTime;
    advanceMs(5000);
    // From another matrix, or naming the master from elsewhere: nothing.
    swBinSetGridBusy(datagram(ip(3), frame('b', 13, ip(3), BROADCAST)));
    swBinSetGridBusy(datagram(ip(3), frame('b', 13, ip(1), BROADCAST)));
    EXPECT_EQ(swGridTime.load(), before);
    swBinSetGridBusy(datagram(ip(1), frame('b', 13, ip(1), BROADCAST)));
    EXPECT_EQ(swGridTime.load(), clockMS());
}

TEST_F(GridSupTest, MasterSendsBusyFramesAtMostEvery1501MsAcrossMidnight) {
    beMaster();
    platClockSet(NOON_US - 12 * 3600 * 1000000LL + DAY_US - 1000 * 1000);   // 23:59:59.000
    SwGridPoll poll;
    poll.time = clockMS();
    advanceMs(1500);   // 00:00:00.500
    EXPECT_EQ(swRefreshGridMasterBusy(&poll), 0);
    advanceMs(1);
    EXPECT_EQ(swRefreshGridMasterBusy(&poll), 1);
    EXPECT_EQ(poll.time.load(), clockMS());
    EXPECT_EQ(int(uint32_t(cfgData.grid.own.reqTime)), clockMS());
    std::vector<Bytes> out = broadcasts();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 13u);
    EXPECT_EQ(out[0][2], 'b');
    // Never on a member.
    cfgData.grid.own.flags = 0;
    advanceMs(5000);
    EXPECT_EQ(swRefreshGridMasterBusy(&poll), 0);
}

TEST_F(GridSupTest, SocketEventsCountOnlyFromTheOwnLanTask) {
    memberOf(1);
    // The same frame from the master's connection or as a datagram, or the
    // event of a record that is no grid connection: refused.
    Bytes forged = frame('S', 17, ip(2), ip(1));
    put32(forged, 13, 2);
    swBinSetGridSocket(onConnection(0, ip(1), forged));
    swBinSetGridSocket(datagram(ip(1), forged));
    BinRequestBuffer* marked = datagram(ip(1), forged);
    marked->first = SW_GRID_EVENT_MARK;
    swBinSetGridSocket(marked);
    EXPECT_EQ(ipGridMaster.load(), ip(1));
    EXPECT_EQ(swGridMasterIndex.load(), 1);
    EXPECT_EQ(logCount("swBinSetGridSocket(): HOST="), 3);

    // The own events: connected clears MAT_CONNECT, closed forgets the
    // master and ends a watchdog wait.
    swGridStateSet(MAT_CONNECT | MAT_RESET);
    swBinSetGridSocket(event(0, ip(1), 4));
    EXPECT_EQ(swGridState() & MAT_CONNECT, 0u);
    EXPECT_EQ(logCount("swBinSetGridSocket(): master connected"), 1);
    swBinSetGridSocket(event(0, ip(1), 2));
    EXPECT_EQ(ipGridMaster.load(), 0u);
    EXPECT_EQ(swGridMasterIndex.load(), 0);
    EXPECT_EQ(swGridState() & MAT_RESET, 0u);
}

TEST_F(GridSupTest, MasterDropsAMemberClosedForMoreThan30Seconds) {
    beMaster();
    platClockSet(NOON_US - 12 * 3600 * 1000000LL + DAY_US - 10 * 1000000);   // 23:59:50
    CfgMatRecord& three = cfgData.mat[2];
    three.flags = CFG_FLAG_USED | CFG_MAT_ONLINE;
    three.hostIp = ip(3);
    swBinSetGridSocket(event(1, ip(3), 4));
    EXPECT_EQ(logCount("swBinSetGridSocket(): MAT=10.77.0.4 connected"), 1);
    lanGridSocket[1].pollBits = SW_GRID_POLL_STATUS;
    swBinSetGridSocket(event(1, ip(3), 2));
    EXPECT_NE(uint32_t(three.flags) & 0x08000000u, 0u);
    EXPECT_EQ(uint32_t(three.hostIp), 0u);
    EXPECT_EQ(lanGridSocket[1].pollBits & SW_GRID_POLL_STATUS, 0u);
    // Its return under a cleared record finds no record: it stays marked.
    swBinSetGridSocket(event(1, ip(3), 4));
    EXPECT_EQ(logCount("swBinSetGridSocket(): HOST=10.77.0.4 connected"), 1);

    advanceMs(29000);   // 00:00:19, 29 s after the close
    swUpdateGridDrop();
    EXPECT_NE(uint32_t(three.flags) & 0x08000000u, 0u);
    advanceMs(1500);
    swUpdateGrid();   // the master's pass drops it before its poll
    // Present and offline; the sender may keep its own send marks.
    EXPECT_EQ(uint32_t(three.flags) & ~(CFG_FLAG_IO | CFG_FLAG_GRID), CFG_FLAG_USED);
    EXPECT_EQ(logCount("swUpdateGrid(): removing MAT=MAT_03"), 1);
}

TEST_F(GridSupTest, DiscoveryAnswersWithTheOwnIdentity) {
    memcpy(eepromHead.mac1, "\x00\x11\x22\x33\x44\x55", 6);
    swBinGetGridInfo(datagram(ip(20), frame('U', 13, ip(20), BROADCAST)));
    std::vector<Bytes> out = broadcasts();
    ASSERT_EQ(out.size(), 1u);
    const Bytes& v = out[0];
    ASSERT_EQ(v.size(), 95u);
    EXPECT_EQ(v[2], 'V');
    EXPECT_EQ(get32(&v[5]), ip(2));
    EXPECT_EQ(get32(&v[9]), ip(20));
    EXPECT_EQ(get32(&v[13]), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[17])), "GRID");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[37])), "MAT_02");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[57]), 30), VERSION);
    EXPECT_EQ(memcmp(&v[89], "\x00\x11\x22\x33\x44\x55", 6), 0);
    // Not while this master has lost an election, nor for the own address.
    lanGridRestart = 1;
    swBinGetGridInfo(datagram(ip(20), frame('U', 13, ip(20), BROADCAST)));
    lanGridRestart = 0;
    swBinGetGridInfo(datagram(ip(2), frame('U', 13, ip(2), BROADCAST)));
    EXPECT_TRUE(broadcasts().empty());
}

}  // namespace

namespace {

std::string chassisWithGridLine() {
    std::string text;
    {
        FILE* f = fopen((std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf").c_str(), "r");
        char buf[256];
        while (f && fgets(buf, sizeof(buf), f)) text += buf;
        if (f) fclose(f);
    }
    return text + "gridline 5 49 10.77.0.3\n";
}

// The simulated chassis reports a grid line on a port; the firmware re-reads
// the port and takes its far end, and again when the line goes and comes
// back with another far end.
TEST(GridLineTest, GridLinePortIsReadAgainWhenItComesAndGoes) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, chassisWithGridLine(), 10.0, {"--port-offset", std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(fw.waitFor("swHandleInsertGridPort(): MAT=10.77.0.3 PORT=5")) << fw.output();
    EXPECT_EQ(fw.control("gridline down 5"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleRemoveGridPort(): MAT=10.77.0.3 PORT=5")) << fw.output();
    EXPECT_EQ(fw.control("gridline up 5 97 10.77.0.4"), "ok\n");
    ASSERT_TRUE(fw.waitFor("swHandleInsertGridPort(): MAT=10.77.0.4 PORT=5")) << fw.output();
    // Bad words are refused with the usage.
    for (const char* bad : {"gridline up 5 97 10.77.0", "gridline up 0 97 10.77.0.4", "gridline down 6", "gridline"})
        EXPECT_EQ(fw.control(bad).rfind("error:", 0), 0u) << bad;
}

}  // namespace

namespace {

// A running grid of three, reached from the hub: a discovery request gets
// one answer from each member; frames forged by the hub change nothing.
// The bridge's broadcast address: the hub has no route to 255.255.255.255.
constexpr uint32_t HUB_BROADCAST = 0xFF004D0Au;   // 10.77.0.255

struct GridHubTest : ::testing::Test {
    GridMembers grid;
    int peer = -1;
    void SetUp() override {
        GridMemberOptions options;
        // A slower clock: the hub's checks run within few master periods.
        options.timeScale = 4;
        if (!grid.up(options)) GTEST_SKIP() << grid.why;
        peer = grid.udp(LAN_PORT_BCAST);
        ASSERT_GE(peer, 0);
        ASSERT_TRUE(grid.startAll());
        for (int i = 2; i <= 3; ++i)
            ASSERT_TRUE(grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 60000)) << grid.outputs();
        // A datagram that reaches a member while one of its boards comes up
        // is dropped (its switching task is busy).
        ASSERT_TRUE(grid.waitSettled({2, 3})) << grid.outputs();
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    // The datagrams of the code the hub hears within ms, by sender.
    std::vector<std::pair<uint32_t, Bytes>> hear(char code, int ms) const {
        std::vector<std::pair<uint32_t, Bytes>> got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            uint32_t from = 0;
            Bytes d = GridMembers::receiveFrom(peer, 50, &from);
            if (d.size() >= 13 && d[1] == '*' && d[2] == static_cast<uint8_t>(code)) got.emplace_back(from, d);
        }
        return got;
    }
};

TEST_F(GridHubTest, DiscoveryFromTheHubIsAnsweredByEachMember) {
    const uint32_t hub = GridMembers::addressWord(0);
    // Each member of the steady grid answers the request. A datagram can be
    // lost on a loaded host, so the request goes out again (at most three
    // times) until every member was heard.
    std::vector<uint32_t> indices;
    for (int attempt = 0; attempt < 3 && indices.size() < 3; ++attempt) {
        Bytes request = GridMembers::gridFrame('U', hub, BROADCAST);
        ASSERT_TRUE(GridMembers::sendTo(peer, HUB_BROADCAST, LAN_PORT_BCAST, request));
        for (auto& [from, v] : hear('V', 2000)) {
            ASSERT_EQ(v.size(), 95u);
            EXPECT_EQ(get32(&v[5]), from);
            EXPECT_EQ(get32(&v[9]), hub);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[17])), "GRID");
            uint32_t index = get32(&v[13]);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&v[37])), matName(static_cast<int>(index)));
            EXPECT_EQ(from, GridMembers::addressWord(static_cast<int>(index)));
            if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
        }
    }
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<uint32_t>{1, 2, 3})) << grid.outputs();
}

TEST_F(GridHubTest, ForgedFramesFromTheHubChangeNothing) {
    const uint32_t hub = GridMembers::addressWord(0);
    // '*S' as the LAN task of member 2 would report its master closing.
    Bytes s = GridMembers::gridFrame('S', GridMembers::addressWord(2), GridMembers::addressWord(1), {2, 0, 0, 0});
    ASSERT_TRUE(GridMembers::sendTo(peer, GridMembers::addressWord(2), LAN_PORT_BCAST, s));
    // '*C' of a master of index 1 that started a day earlier: once in the
    // master's name (its address as source), once in its own.
    // Built on the master's own announcement, for its version text.
    auto heard = hear('C', 3000);
    ASSERT_FALSE(heard.empty()) << grid.output(1);
    Bytes forgedMaster = heard.front().second;
    ASSERT_EQ(forgedMaster.size(), 97u);
    put32(forgedMaster, 89, get32(&forgedMaster[89]) - 0x10000);   // a month earlier
    Bytes ownName = forgedMaster;
    put32(ownName, 5, hub);
    for (const Bytes& f : {forgedMaster, ownName})
        ASSERT_TRUE(GridMembers::sendTo(peer, HUB_BROADCAST, LAN_PORT_BCAST, f));
    ASSERT_TRUE(grid.fw(2).waitFor("swBinSetGridSocket(): HOST=10.77.0.1 refused", 5000)) << grid.output(2);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(grid.fw(i).waitFor("swBinSetGridMaster(): DEV=MAT_01 invalid device name", 5000)) << grid.output(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        std::string out = grid.output(i);
        EXPECT_EQ(countOf(out, "new grid master"), 0) << out;
        EXPECT_EQ(countOf(out, "changing grid master"), 0) << out;
        // The polled members never lose their master.
        EXPECT_EQ(countOf(out, "master disconnected"), 0) << out;
        EXPECT_EQ(countOf(out, "restarting grid configuration"), 0) << out;
    }
    EXPECT_EQ(countOf(grid.output(1), "starting as grid master"), 1);
}

}  // namespace

namespace {

std::string pacedChassis() {
    std::string text;
    FILE* f = fopen((std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf").c_str(), "r");
    char buf[256];
    while (f && fgets(buf, sizeof(buf), f)) text += buf;
    if (f) fclose(f);
    return text + "pace on\n";
}

// A board inserted on the master gets the whole configuration on the paced
// bus, full macro, console and user tables: the push outlasts the members' 18 s
// watchdog, and the master's busy frames between its steps keep them joined.
TEST(GridBusyTest, BusyFramesCarryTheMembersThroughALongPush) {
    GridMembers grid;
    GridMemberOptions options;
    options.chassis = pacedChassis();
    options.edit = [](int, CfgRecord* r) {
        for (int i = 0; i < CFG_FKEY_MAX; ++i) {
            r->fkey[i].key = 0x00010000u | static_cast<uint32_t>(i % 200 + 1);
            r->fkey[i].params = static_cast<uint32_t>(i);
        }
        for (int i = 0; i < CFG_CON_MAX; ++i) {
            CfgConRecord& c = r->con[i];
            snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "CON-%04i", i);
            c.flags = CFG_FLAG_USED;
            c.id = 3000u + static_cast<uint32_t>(i);
        }
        for (int i = 0; i < CFG_USER_MAX; ++i) {
            CfgUserRecord& u = r->user[i];
            snprintf(reinterpret_cast<char*>(u.name), CFG_NAME_LEN, "USER-%03i", i);
            u.flags = CFG_FLAG_USED;
        }
    };
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    const int udp = grid.udp(LAN_PORT_BCAST);
    ASSERT_GE(udp, 0);
    ASSERT_TRUE(grid.startAll());
    for (int i = 2; i <= 3; ++i)
        ASSERT_TRUE(grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 120000)) << grid.outputs();
    ASSERT_TRUE(grid.waitAll("taskSWITCH: ready", 60000)) << grid.outputs();

    // A board held at 200000 baud: the push of the full tables lasts longer.
    ASSERT_EQ(grid.control(1, "board insert 4 speed 200000"), "ok\n");
    ASSERT_TRUE(grid.fw(1).waitFor("swHandleInsertModul(): SLOT=4 activating", 20000)) << grid.output(1);
    const auto start = std::chrono::steady_clock::now();
    int busy = 0;
    while (grid.output(1).find("swHandleInsertModul(): SLOT=4 active\n") == std::string::npos &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        uint32_t from = 0;
        Bytes f = GridMembers::receiveFrom(udp, 100, &from);
        if (f.size() == 13 && f[1] == '*' && f[2] == 'b' && from == GridMembers::addressWord(1)) ++busy;
    }
    close(udp);
    const double pushed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_NE(grid.output(1).find("swHandleInsertModul(): SLOT=4 active\n"), std::string::npos) << grid.output(1);
    // The push lasted longer than the watchdog on the members' clock.
    ASSERT_GT(pushed * options.timeScale, 18.0) << "push of " << pushed << " s too short to show it\n" << grid.output(1);
    EXPECT_GE(busy, 2);
    // One more watchdog period after it: still joined, never re-joined.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (int i = 2; i <= 3; ++i) {
        SCOPED_TRACE(i);
        std::string out = grid.output(i);
        EXPECT_EQ(countOf(out, "restarting grid configuration"), 0) << out;
        EXPECT_EQ(countOf(out, "master disconnected"), 0) << out;
        EXPECT_EQ(countOf(out, "swGridRefreshData(): ... refresh done"), 1) << out;
    }
}

}  // namespace
