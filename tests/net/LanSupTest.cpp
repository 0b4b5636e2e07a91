// The LAN supervisor's own pieces in the test's process: the board's
// addresses taken from "bond0", the grid datagram socket in a network
// namespace (broadcast, multicast, a datagram from another namespace), the
// outgoing connects with their failures logged once and paused, and the
// grid server of the grid master.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "CfgFixture.h"
#include "ECHO.h"
#include "LAN.h"
#include "LanNetns.h"
#include "MAIN.h"
#include "PLAT.h"
#include "TSK.h"
#include "LanTaskState.h"
#include "Loopback.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {

constexpr int64_t NOON_US = (static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000;
constexpr uint32_t IP_10_77_0_2 = 0x02004D0A;   // first octet in the low byte
constexpr uint32_t IP_LOOPBACK = 0x0100007F;
constexpr uint32_t IP_ALL = 0xFFFFFFFF;
constexpr uint32_t IP_GROUP = 0x030201EF;       // 239.1.2.3

struct LanSupTest : ::testing::Test {
    TempRoot root;
    int offset = 0;
    void SetUp() override {
        lanTestConfig();
        lanTaskState();
        offset = lanFreePortOffset();
        ASSERT_EQ(platSetPortOffset(offset), 0);
        logCaptureStart();
    }
    void TearDown() override {
        for (LanSocket* s : {&lanSyncSocket, &lanBcastSocket}) {
            if (s->fd >= 0) close(s->fd);
            s->fd = -1;
            lanReset(s);
        }
        logCaptureStop();
        platSetListenAddress("127.0.0.1");
        platClockScale(1.0);
    }
    void freezeClock() {
        platClockSet(NOON_US);
        platClockScale(1e-9);
    }
};

int udpSocket(int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

void sendTo(int fd, uint32_t ip, int port, const Bytes& b) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    putLE32(reinterpret_cast<uint8_t*>(&to.sin_addr.s_addr), ip);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

// --- Addresses -----------------------------------------------------------

TEST_F(LanSupTest, AddressesComeFromBond0AndStayWithoutIt) {
    LanNetns net;
    if (!net.up(1)) GTEST_SKIP() << net.why;
    const uint32_t master[4] = {9, 0, 77, 10};   // 10.77.0.9, last octet first
    for (int i = 0; i < 4; ++i) cfgData.sys.masterIp[i] = master[i];
    cfgData.sys.syslog[0].levels = 0x30;
    cfgData.sys.syslog[1].levels = 0x03;
    cfgData.sys.flags = 0;
    ipHost = 0x11111111;
    ASSERT_TRUE(net.in(0, [] { lanUpdateConfig(); }));
    EXPECT_EQ(ipHost.load(), IP_10_77_0_2);
    EXPECT_EQ(ipGrid.load(), IP_10_77_0_2);
    EXPECT_EQ(ipMaster.load(), 0x09004D0Au);
    EXPECT_EQ(uint32_t(cfgData.grid.own.hostIp), IP_10_77_0_2);
    const uint32_t ip[4] = {2, 0, 77, 10}, mask[4] = {0, 255, 255, 255};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(uint32_t(cfgData.sys.netActive.ip[i]), ip[i]) << i;
        EXPECT_EQ(uint32_t(cfgData.sys.netActive.mask[i]), mask[i]) << i;
    }
    EXPECT_EQ(uint32_t(cfgData.sys.syslogMask), 0x33u);
    EXPECT_NE(uint32_t(cfgData.sys.flags) & 0x40000000u, 0u);
    EXPECT_EQ(logCount("lanUpdateConfig(): HOST=10.77.0.2"), 1);

    // A namespace without "bond0": the addresses keep their values.
    ipHost = 0x22222222;
    ipMaster = 0x33333333;
    ASSERT_TRUE(net.in(-1, [] { lanUpdateConfig(); }));
    EXPECT_EQ(ipHost.load(), 0x22222222u);
    EXPECT_EQ(ipMaster.load(), 0x33333333u);
}

// --- The grid datagram socket --------------------------------------------

TEST_F(LanSupTest, BroadcastLeavesOnBond0AndADatagramFromAnotherNamespaceIsRead) {
    LanNetns net;
    if (!net.up(2)) GTEST_SKIP() << net.why;
    platSetListenAddress("any");
    int port = platPort(LAN_PORT_BCAST);
    ipMulticast = IP_ALL;
    int opened = -2, broadcastOn = 0;
    ASSERT_TRUE(net.in(0, [&] {
        opened = lanOpen(&lanBcastSocket, 0, LAN_BCAST);
        socklen_t len = sizeof(broadcastOn);
        getsockopt(lanBcastSocket.fd, SOL_SOCKET, SO_BROADCAST, &broadcastOn, &len);
    }));
    ASSERT_EQ(opened, 0) << logLines().back();
    EXPECT_EQ(lanBcastSocket.state, uint32_t(LAN_READING));
    EXPECT_EQ(lanBcastSocket.kind, uint32_t(LAN_BCAST));
    EXPECT_EQ(broadcastOn, 1);
    int peer = -1;
    ASSERT_TRUE(net.in(1, [&] { peer = udpSocket(port); }));
    ASSERT_GE(peer, 0);

    // A frame whose target is everyone leaves as a broadcast.
    Bytes out = lanFrame('*', 'S', {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0, 0});
    memcpy(lanBcastSocket.tx, out.data(), out.size());
    lanBcastSocket.txCount = static_cast<int32_t>(out.size());
    lanBcastSocket.txWrite = static_cast<uint32_t>(out.size());
    lanBcastSocket.state = LAN_SENDING;
    ASSERT_EQ(lanWrite(&lanBcastSocket), 0);
    ASSERT_TRUE(readable(peer, 3000));
    uint8_t got[64];
    sockaddr_in from{};
    socklen_t flen = sizeof(from);
    ssize_t n = recvfrom(peer, got, sizeof(got), 0, reinterpret_cast<sockaddr*>(&from), &flen);
    ASSERT_EQ(n, static_cast<ssize_t>(out.size()));
    EXPECT_EQ(getLE32(reinterpret_cast<uint8_t*>(&from.sin_addr.s_addr)), IP_10_77_0_2);
    lanManage(&lanBcastSocket);
    EXPECT_EQ(lanBcastSocket.state, uint32_t(LAN_READING));
    // The sender's own namespace hears its broadcast too.
    ASSERT_TRUE(readable(lanBcastSocket.fd, 3000));
    recv(lanBcastSocket.fd, got, sizeof(got), 0);

    // A datagram from the other namespace is read at level 0: a switching
    // request of level 1 is refused there and goes nowhere.
    taskData[TASK_SWITCH].ready = -1;
    taskData[TASK_SWITCH].state = TASK_STOPPED;
    sendTo(peer, IP_ALL, port, lanSwitchFrame(1001, 3001));
    ASSERT_TRUE(readable(lanBcastSocket.fd, 3000));
    lanRead(&lanBcastSocket);
    ASSERT_EQ(lanBcastSocket.state, uint32_t(LAN_REQUEST));
    EXPECT_EQ(lanBcastSocket.level, 0);
    EXPECT_EQ(lanBcastSocket.request.request.data[1], '[');
    EXPECT_EQ(lanBcastSocket.request.request.data[2], 'P');
    lanManage(&lanBcastSocket);
    EXPECT_EQ(lanBcastSocket.state, uint32_t(LAN_READING));
    EXPECT_EQ(lanBcastSocket.txCount, 0);
    taskData[TASK_SWITCH].ready = 0;
    close(peer);
}

TEST_F(LanSupTest, MulticastAddressJoinsItsGroupWithTtl32) {
    LanNetns net;
    if (!net.up(2)) GTEST_SKIP() << net.why;
    platSetListenAddress("any");
    int port = platPort(LAN_PORT_BCAST);
    ipMulticast = IP_GROUP;
    int opened = -2, ttl = 0, broadcastOn = -1;
    ASSERT_TRUE(net.in(0, [&] {
        opened = lanOpen(&lanBcastSocket, 0, LAN_BCAST);
        socklen_t len = sizeof(ttl);
        getsockopt(lanBcastSocket.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
        len = sizeof(broadcastOn);
        getsockopt(lanBcastSocket.fd, SOL_SOCKET, SO_BROADCAST, &broadcastOn, &len);
    }));
    ASSERT_EQ(opened, 0);
    EXPECT_EQ(ttl, 32);
    EXPECT_EQ(broadcastOn, 0);
    // The join shows in that a datagram to the group from the other
    // namespace arrives.
    int peer = -1;
    ASSERT_TRUE(net.in(1, [&] { peer = udpSocket(0); }));
    ASSERT_GE(peer, 0);
    sendTo(peer, IP_GROUP, port, lanFrame('(', 'C', {}, false));
    ASSERT_TRUE(readable(lanBcastSocket.fd, 3000));
    lanRead(&lanBcastSocket);
    EXPECT_EQ(lanBcastSocket.state, uint32_t(LAN_REQUEST));
    close(peer);
}

// --- Failures: logged once, the next attempt after a pause ---------------

TEST_F(LanSupTest, RefusedSyncConnectIsLoggedOnceAndRetriedAfterAPause) {
    freezeClock();
    LanSocket* s = &lanSyncSocket;
    for (int pass = 0; pass < 20; ++pass) lanOpen(s, IP_LOOPBACK, LAN_SYNC);
    EXPECT_EQ(logCount("error 111 from connect()"), 1);
    // One line that it starts and one that it failed, not one per pass.
    EXPECT_EQ(logCount("SYNC SOCKET="), 2);
    EXPECT_EQ(logCount("connecting"), 1);
    EXPECT_EQ(s->fd, -1);   // waiting out the pause: no socket, no connect
    EXPECT_EQ(s->state, 0u);
    // After the pause it tries again, refused again and not logged again.
    platClockAdvance(int64_t(LAN_OPEN_RETRY_MS + 1) * 1000);
    for (int pass = 0; pass < 50 && (s->fd != -1 || pass == 0); ++pass) {
        lanOpen(s, IP_LOOPBACK, LAN_SYNC);
        usleep(1000);
    }
    EXPECT_EQ(s->fd, -1);
    EXPECT_EQ(logCount("error 111 from connect()"), 1);

    // The master comes up: the link connects after the next pause and
    // queues the keep-alive at level 10.
    int listener = loopbackListener(platPort(LAN_PORT_API), 4);
    ASSERT_GE(listener, 0);
    for (uint32_t options : {0u, CFG_OPT_ECHO_ONLY}) {
        SCOPED_TRACE(options);
        cfgData.sys.options = options;
        platClockAdvance(int64_t(LAN_OPEN_RETRY_MS + 1) * 1000);
        for (int pass = 0; pass < 200 && s->state != LAN_SENDING; ++pass) {
            lanOpen(s, IP_LOOPBACK, LAN_SYNC);
            usleep(1000);
        }
        ASSERT_EQ(s->state, uint32_t(LAN_SENDING));
        EXPECT_EQ(s->kind, uint32_t(LAN_SYNC));
        EXPECT_EQ(s->level, 10);
        ASSERT_EQ(s->txCount, 3);
        EXPECT_EQ(s->tx[0], BIN_ESC);
        EXPECT_EQ(s->tx[1], options ? '(' : '[');
        EXPECT_EQ(s->tx[2], options ? 'S' : 'R');
        close(s->fd);
        s->fd = -1;
        lanReset(s);
    }
    EXPECT_EQ(logCount("SYNC SOCKET=") - logCount("connecting") - logCount("connected"), 1);
    close(listener);
}

// The port of the link follows whether it will speak TLS: with only the
// server context there is no client handshake, so the plain API port.
TEST_F(LanSupTest, SyncLinkWithoutClientContextUsesThePlainPort) {
    int listener = loopbackListener(platPort(LAN_PORT_API), 4);
    ASSERT_GE(listener, 0);
    // Only its presence is looked at on this path.
    int on = 1;
    ssl_ctx_st* saved = sslLanServerContext;
    sslLanServerContext = reinterpret_cast<ssl_ctx_st*>(&on);
    ASSERT_EQ(sslLanClientContext, nullptr);
    for (int pass = 0; pass < 200 && lanSyncSocket.state != LAN_SENDING; ++pass) {
        lanOpen(&lanSyncSocket, IP_LOOPBACK, LAN_SYNC);
        usleep(1000);
    }
    sslLanServerContext = saved;
    EXPECT_EQ(lanSyncSocket.state, uint32_t(LAN_SENDING));
    EXPECT_EQ(lanSyncSocket.tls, nullptr);
    close(listener);
}

TEST_F(LanSupTest, FailingBcastBindIsLoggedOnce) {
    freezeClock();
    // The port is held by a socket that shares it with nobody.
    int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopbackAddress(platPort(LAN_PORT_BCAST));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ipMulticast = IP_ALL;
    for (int pass = 0; pass < 10; ++pass) {
        EXPECT_LE(lanOpen(&lanBcastSocket, 0, LAN_BCAST), 0);
        platClockAdvance(int64_t(LAN_OPEN_RETRY_MS + 1) * 1000);
    }
    EXPECT_EQ(logCount("lanOpen(): BCAST SOCKET="), 1);
    EXPECT_EQ(logCount("error 98 from bind()"), 1);
    EXPECT_EQ(lanBcastSocket.fd, -1);
    close(holder);
    // Once the port is free the socket opens.
    lanOpen(&lanBcastSocket, 0, LAN_BCAST);
    EXPECT_EQ(lanBcastSocket.state, uint32_t(LAN_READING));
}

// --- The grid server -----------------------------------------------------

TEST_F(LanSupTest, GridMasterAcceptsMembersAtLevel0AndTheNewestConnectionWins) {
    cfgData.grid.ownIndex = 1;
    cfgData.grid.own.flags = 0x10000;
    // Reports to the grid logic find no switching task to take them.
    taskData[TASK_SWITCH].ready = -1;
    taskData[TASK_SWITCH].state = TASK_STOPPED;
    ASSERT_EQ(taskCreate(TASK_LANGRID), 0);
    ASSERT_TRUE(waitUntil([] { return lanGridListener >= 0; }, 5000));
    int port = platPort(LAN_PORT_GRID);
    LanClient first, second;
    ASSERT_TRUE(first.connect(port));
    ASSERT_TRUE(waitUntil([] { return lanGridSockets == 1 && lanGridSocket[0].state >= LAN_READING; }, 5000));
    EXPECT_EQ(lanGridSocket[0].level, 0);
    EXPECT_EQ(lanGridSocket[0].kind, uint32_t(LAN_GRID));
    ASSERT_TRUE(second.connect(port));
    EXPECT_TRUE(first.closedWithin(5000));
    EXPECT_TRUE(waitUntil([] { return logCount("multiple connections") == 1; }, 5000));
    EXPECT_TRUE(waitUntil([] { return lanGridSockets == 1; }, 5000));
    EXPECT_EQ(lanGridSocket[1].level, 0);
    EXPECT_FALSE(second.closedWithin(100));
    g_nRestart = 6;
    pthread_join(taskData[TASK_LANGRID].thread, nullptr);
    g_nRestart = 0;
    EXPECT_EQ(lanGridListener.load(), -1);
    EXPECT_EQ(logCount("lanGridStop(): GRID closed"), 1);
    EXPECT_TRUE(second.closedWithin(3000));
    taskData[TASK_SWITCH].ready = 0;
    cfgData.grid.ownIndex = 0;
    cfgData.grid.own.flags = 0;
}

// A poll that the switching task asks for while the grid thread waits in
// its select leaves at once, not when the wait runs out; and the grid
// connection sends it without waiting for acknowledgements (no Nagle).
TEST_F(LanSupTest, PollAskedForDuringTheGridThreadsWaitLeavesAtOnce) {
    cfgData.grid.ownIndex = 1;
    cfgData.grid.own.flags = 0x10000;
    // The member's matrix record is online: polls go to it.
    cfgData.mat[1].flags = CFG_FLAG_USED | 0x1;
    cfgData.mat[1].hostIp = IP_LOOPBACK;
    taskData[TASK_SWITCH].ready = -1;
    taskData[TASK_SWITCH].state = TASK_STOPPED;
    ASSERT_EQ(taskCreate(TASK_LANGRID), 0);
    ASSERT_TRUE(waitUntil([] { return lanGridListener >= 0; }, 5000));
    LanClient member;
    ASSERT_TRUE(member.connect(platPort(LAN_PORT_GRID)));
    ASSERT_TRUE(waitUntil([] { return lanGridSockets == 1 && lanGridSocket[0].state >= LAN_READING; }, 5000));
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(lanGridSocket[0].fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);

    // A slow clock: each wait of the thread lasts 10 s of real time.
    platClockScale(0.001);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> lock(swGridRequestMutex);
        ASSERT_EQ(lanGridRequestSet(0, LAN_POLL_STATUS), 0);
    }
    // The busy answer to the connection's own report (no switching task
    // here) may go out in front of it.
    Bytes got = member.receive(14, 2000);
    size_t at = !got.empty() && got[0] == 0x07 ? 1 : 0;
    ASSERT_EQ(got.size() - at, 13u);
    EXPECT_EQ(got[at], 0x1B);
    EXPECT_EQ(got[at + 1], '*');
    EXPECT_EQ(got[at + 2], 'I');

    platClockScale(1.0);
    g_nRestart = 6;
    lanGridWake();
    pthread_join(taskData[TASK_LANGRID].thread, nullptr);
    g_nRestart = 0;
    taskData[TASK_SWITCH].ready = 0;
    cfgData.mat[1].flags = 0;
    cfgData.mat[1].hostIp = 0;
    cfgData.grid.ownIndex = 0;
    cfgData.grid.own.flags = 0;
}

}  // namespace
