// The connection engine on one record over a socket pair, with the clock
// standing still unless the test moves it: reads and closes, echo batches,
// poll and event frames, and the broadcast ring.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "BINCFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "TSK.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {


constexpr int64_t NOON_US = (static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000;

struct LanEngineTest : ::testing::Test {
    TempRoot root;
    int peer = -1;
    LanSocket* s = &lanApiSocket[0];

    void SetUp() override {
        cfgFxFactory(&cfgData);
        cfgData.sys.traceMask = 0xFE;
        cfgData.sys.syslogMask = 0;
        cfgData.sys.options = uint32_t(cfgData.sys.options) | CFG_OPT_LAN_ECHO;
        g_nRestart = 0;
        nSwitchValue = 0;
        g_nLevel = 1;
        logCaptureStart();
        platClockSet(NOON_US);
        platClockScale(1e-9);
        crcInit();
        echoInit();
        open(s, LAN_API);
    }
    void TearDown() override {
        if (s->fd >= 0) close(s->fd);
        lanReset(s);
        if (peer >= 0) close(peer);
        logCaptureStop();
        platClockScale(1.0);
    }
    // The record as an accept leaves it, on one end of a socket pair.
    void open(LanSocket* r, uint32_t kind) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
        lanReset(r);
        r->fd = sv[0];
        peer = sv[1];
        r->kind = kind;
        r->state = LAN_READING;
        r->level = g_nLevel;
        r->lastActivity = clockMS();
        r->echo.flags = (kind == LAN_GRID ? ECHO_GRID : ECHO_CLASS_LAN) | ECHO_ON;
        ASSERT_EQ(echoAddBuffer(&r->echo), 0);
    }
    Bytes readPeer() {
        Bytes out(65536);
        ssize_t n = recv(peer, out.data(), out.size(), 0);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    static void advanceMs(int ms) { platClockAdvance(static_cast<int64_t>(ms) * 1000); }
};

// A read that finds nothing (EAGAIN) is no error and never counts toward
// the close; a read of 0 bytes is the peer's orderly close, whatever errno
// held before the call.
TEST_F(LanEngineTest, NothingToReadIsNoErrorAndAnOrderlyCloseClosesAtOnce) {
    for (int i = 0; i < 30; ++i) {
        errno = ECONNRESET;   // left over from an earlier call
        lanRead(s);
    }
    EXPECT_EQ(s->state, static_cast<uint32_t>(LAN_READING));
    EXPECT_EQ(s->emptyReads, 0);
    EXPECT_EQ(logCount("lanRead(): SOCKET="), 0);

    close(peer);
    peer = -1;
    errno = ENOENT;
    lanRead(s);
    EXPECT_EQ(s->state, static_cast<uint32_t>(LAN_CLOSE));
    lanManage(s);
    EXPECT_EQ(s->fd, -1) << "closed and reset in the same step";
    EXPECT_EQ(s->kind, 0u);
    EXPECT_EQ(logCount("closing socket"), 1);
}

// The echo of a client leaves in batches: not before 250 ms have passed
// since its first byte, once they have, and at once when more than 4096
// bytes wait.
TEST_F(LanEngineTest, EchoLeavesAfter250MsOrAtOnceAbove4096Bytes) {
    Bytes f = lanSwitchFrame(1001, 3001);
    ASSERT_EQ(echoAddData(f.data(), static_cast<int>(f.size())), 0);
    EXPECT_EQ(lanDoEcho(s), 0) << "just added";
    advanceMs(200);
    EXPECT_EQ(lanDoEcho(s), 0) << "200 ms after the first byte";
    ASSERT_EQ(echoAddData(f.data(), static_cast<int>(f.size())), 0);
    advanceMs(51);
    ASSERT_EQ(lanDoEcho(s), 1) << "251 ms after the first byte";
    EXPECT_EQ(s->state, static_cast<uint32_t>(LAN_SENDING));
    EXPECT_EQ(lanWrite(s), 0);
    EXPECT_EQ(s->state, static_cast<uint32_t>(LAN_SENT));
    Bytes both = f;
    both.insert(both.end(), f.begin(), f.end());
    EXPECT_EQ(readPeer(), both);
    EXPECT_EQ(s->echo.count, 0u);

    s->state = LAN_READING;
    int added = 0;
    while (added <= ECHO_DUE_BYTES) {
        ASSERT_EQ(echoAddData(f.data(), static_cast<int>(f.size())), 0);
        added += static_cast<int>(f.size());
        if (added <= ECHO_DUE_BYTES) ASSERT_EQ(lanDoEcho(s), 0) << added << " bytes";
    }
    ASSERT_EQ(lanDoEcho(s), 1) << added << " bytes wait, no time has passed";
    EXPECT_EQ(s->txCount, added);
}

// Echo that does not fit into the send block beside what waits there is
// dropped with a log line; the connection stays.
TEST_F(LanEngineTest, EchoThatDoesNotFitIsDropped) {
    s->txCount = 8000;
    s->txWrite = 8000;
    Bytes f(300, 0x5A);
    f[0] = BIN_ESC;
    ASSERT_EQ(echoAddData(f.data(), static_cast<int>(f.size())), 0);
    advanceMs(300);
    EXPECT_EQ(lanDoEcho(s), 0);
    EXPECT_EQ(logCount("COUNT=300 send failed"), 1);
    EXPECT_EQ(s->echo.count, 0u);
    EXPECT_EQ(s->txCount, 8000);
    EXPECT_EQ(s->state, static_cast<uint32_t>(LAN_READING));
}

// A grid master queues one poll frame per call, '*I' before '*K', and none
// while the switching task is busy; the bit stays until it is sent.
TEST_F(LanEngineTest, GridMasterQueuesOnePollFramePerCall) {
    LanSocket* g = &lanGridSocket[2];
    int apiPeer = peer;
    open(g, LAN_GRID);
    int gridPeer = peer;
    peer = apiPeer;
    g->peer.sin_addr.s_addr = htonl(0x0A4D0005);   // 10.77.0.5
    ipHost = 0x0200A8C0;                           // 192.168.0.2
    cfgData.grid.own.flags = CFG_GRID_MASTER;
    cfgFxMatrix(&cfgData, 1, 48, 1, 48)->hostIp = 0x05004D0A;
    {
        std::lock_guard<std::mutex> lock(swGridRequestMutex);
        EXPECT_EQ(lanGridRequestSet(30, LAN_POLL_STATUS | LAN_POLL_REQUEST), 2);
    }
    taskData[TASK_SWITCH].state = TASK_BUSY;
    EXPECT_EQ(lanDoEcho(g), 0);
    taskData[TASK_SWITCH].state = TASK_WAITING;
    for (uint8_t expected : {'I', 'K'}) {
        g->state = LAN_READING;
        g->txCount = 0;
        g->txWrite = 0;
        ASSERT_EQ(lanDoEcho(g), 1);
        const Bytes want{BIN_ESC, '*', expected, 13, 0, 192, 168, 0, 2, 10, 77, 0, 5};
        EXPECT_EQ(Bytes(g->tx, g->tx + g->txCount), want);
    }
    g->state = LAN_READING;
    EXPECT_EQ(lanDoEcho(g), 0) << "both bits consumed";
    EXPECT_EQ(lanGridRequestClear(24, LAN_POLL_STATUS), -1);
    EXPECT_EQ(lanGridSetEcho(2, 1), 1);
    EXPECT_TRUE(g->echo.flags & ECHO_BLOCKED);
    g->echo.flags &= ~ECHO_ON;
    EXPECT_EQ(lanGridSetEcho(2, 0), 1);
    EXPECT_TRUE(g->echo.flags & ECHO_BLOCKED) << "a record whose echo is off keeps its flag";
    close(g->fd);
    lanReset(g);
    close(gridPeer);
    cfgData.grid.own.flags = 0;
}

// The broadcast ring: 1500 bytes for grid frames, 1484 for others (room for
// the '*A' header), 16 slots, nothing while echo is locked; the broadcast
// record takes one slot per call and wraps what is no grid frame.
TEST_F(LanEngineTest, BroadcastRingTakesWhatFitsADatagram) {
    lanClearBroadcast();
    auto frameOf = [](int n, bool grid) {
        Bytes f(static_cast<size_t>(n), 0x11);
        f[0] = BIN_ESC;
        f[1] = grid ? '*' : '[';
        return f;
    };
    struct Row {
        int length;
        bool grid;
        int result;
    };
    const Row rows[] = {{1484, false, 0}, {1485, false, 2}, {1500, true, 0}, {1501, true, 2}};
    for (const Row& r : rows) {
        Bytes f = frameOf(r.length, r.grid);
        EXPECT_EQ(lanAddBroadcast(f.data(), r.length), r.result) << r.length << (r.grid ? " grid" : " other");
    }
    EXPECT_EQ(logCount("lanAddBroadcast(): too many bytes"), 2);

    Bytes small = frameOf(20, false);
    for (int i = 2; i < LAN_TXB_SLOTS; ++i) ASSERT_EQ(lanAddBroadcast(small.data(), 20), 0) << i;
    EXPECT_EQ(lanAddBroadcast(small.data(), 20), 2);
    EXPECT_EQ(logCount("lanAddBroadcast(): no more buffers"), 1);

    LanSocket* b = &lanBcastSocket;
    b->kind = LAN_BCAST;
    b->state = LAN_READING;
    ipHost = 0x0200A8C0;
    ipMulticast = 0xFFFFFFFF;
    ASSERT_EQ(lanDoEcho(b), 1);
    EXPECT_EQ(b->txCount, 1484 + 15) << "the first frame wrapped in '*A'";
    EXPECT_EQ(Bytes(b->tx, b->tx + 15),
              (Bytes{BIN_ESC, '*', 'A', 0xDB, 0x05, 192, 168, 0, 2, 255, 255, 255, 255, 0xCC, 0x05}));
    b->txCount = 0;
    b->txWrite = 0;
    b->state = LAN_READING;
    ASSERT_EQ(lanDoEcho(b), 1);
    EXPECT_EQ(b->txCount, 1500) << "a grid frame goes as it is";
    lanReset(b);

    echoLock();
    EXPECT_EQ(lanAddBroadcast(small.data(), 20), 0);
    echoUnlock();
    EXPECT_EQ(lanTXBList.slot[0].length, 0u) << "the reset emptied the ring and nothing came while locked";
}

// The '*S' event of a grid record carries the peer and the new state.
TEST_F(LanEngineTest, GridSocketEventCarriesPeerAndState) {
    LanSocket* g = &lanGridSocket[5];
    int apiPeer = peer;
    open(g, LAN_GRID);
    int gridPeer = peer;
    peer = apiPeer;
    g->peer.sin_addr.s_addr = htonl(0x0A4D0007);
    ipHost = 0x0100000A;
    g->state = LAN_CLOSE;
    lanGridSocketUpdate(g);
    const Bytes want{BIN_ESC, '*', 'S', 17, 0, 10, 0, 0, 1, 10, 77, 0, 7, 2, 0, 0, 0};
    EXPECT_EQ(Bytes(g->request.request.data, g->request.request.data + g->request.request.count), want);
    close(g->fd);
    lanReset(g);
    close(gridPeer);
}

}  // namespace
