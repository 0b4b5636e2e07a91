// The client connection of a grid member in the test's process: taskLANGRID
// of a member that is not the master connects to a stand-in master on
// 127.0.0.1, reports the connection to the grid logic with '*S', marks it in
// lanStatus and forgets the master when the stand-in closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "LanTaskState.h"
#include "Loopback.h"
#include "TestSupport.h"
#include "net/LanPeer.h"

namespace {

constexpr uint32_t IP_LOOPBACK = 0x0100007F;    // first octet in the low byte
constexpr uint32_t IP_HOST = 0x05004D0A;        // 10.77.0.5

// Stands in for the switching task on the grid pipe; records every frame.
struct GridPipeStub {
    std::mutex m;
    std::vector<Bytes> seen;
    std::atomic<bool> stop{false};
    std::thread thread;
    static void serve(BinRequestBuffer* b, void* context) {
        auto* self = static_cast<GridPipeStub*>(context);
        {
            std::lock_guard<std::mutex> lock(self->m);
            self->seen.emplace_back(b->request.data, b->request.data + b->request.count);
        }
        b->answer.pos = 0;
        b->answer.count = 0;
    }
    void start() {
        thread = std::thread([this] {
            while (!stop)
                if (pipeServeWait(&pdLanGridRequest, 20, serve, this, -1) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    void halt() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::vector<Bytes> frames() {
        std::lock_guard<std::mutex> lock(m);
        return seen;
    }
    ~GridPipeStub() { halt(); }
};

int acceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

struct LanGridClientTest : ::testing::Test {
    TempRoot root;
    int offset = 0;
    bool started = false;
    GridPipeStub stub;
    void SetUp() override {
        lanTestConfig();
        lanTaskState();
        offset = lanFreePortOffset();
        ASSERT_EQ(platSetPortOffset(offset), 0);
        logCaptureStart();
        // An idle switching task takes the reports of the grid pipe.
        lanSwitchRowIdle();
    }
    void TearDown() override {
        if (started) {
            g_nRestart = 6;
            pthread_join(taskData[TASK_LANGRID].thread, nullptr);
            g_nRestart = 0;
        }
        stub.halt();
        logCaptureStop();
        taskData[TASK_SWITCH].ready = 0;
        cfgData.grid.ownIndex = 0;
        cfgData.grid.own.flags = 0;
        ipGridMaster = 0;
        ipHost = 0;
        swGridStatus = 0;
        lanStatus = 0;
    }
};

TEST_F(LanGridClientTest, MemberConnectsToTheMasterReportsStarSAndForgetsTheMasterWhenItCloses) {
    int master = loopbackListener(platPort(LAN_PORT_GRID), 4);
    ASSERT_GE(master, 0);
    // A member (index 1, no master flag) told to connect to the master.
    cfgData.grid.ownIndex = 1;
    cfgData.grid.own.flags = 0;
    ipHost = IP_HOST;
    stub.start();
    ASSERT_EQ(taskCreate(TASK_LANGRID), 0);
    started = true;
    // The task's start frees its records, which makes a member forget its
    // master; the grid logic names the master once the task is ready.
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_LANGRID].ready != 0; }, 5000));
    ipGridMaster = IP_LOOPBACK;
    swGridStatus = 2;

    int conn = acceptWithin(master, 5000);
    ASSERT_GE(conn, 0);
    ASSERT_TRUE(waitUntil([] { return lanGridSocket[0].state == LAN_READING; }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !stub.frames().empty(); }, 5000));
    EXPECT_TRUE(lanStatus.load() & LAN_STATUS_GRID_CONNECTED);
    EXPECT_EQ(lanGridSocket[0].kind, uint32_t(LAN_GRID));
    EXPECT_EQ(lanGridSocket[0].level, 0);
    EXPECT_TRUE(lanGridSocket[0].echo.flags & LAN_ECHO_CLASS_GRID);
    // Small frames leave at once (no Nagle): an answer behind an echo does
    // not wait for the master's delayed acknowledgement.
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(getsockopt(lanGridSocket[0].fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    EXPECT_EQ(logCount("lanOpen(): GRID SOCKET="), 2);   // connecting, connected
    EXPECT_EQ(logCount("connected"), 1);

    // ESC '*' 'S', length 17, this board's address, the master as peer, state 4.
    const Bytes want = {0x1B, '*', 'S', 17, 0, 0x0A, 0x4D, 0x00, 0x05, 0x7F, 0, 0, 1, 4, 0, 0, 0};
    EXPECT_EQ(stub.frames().front(), want);

    // The master goes away: the member drops the connection and the mark.
    close(conn);
    EXPECT_TRUE(waitUntil([] { return (lanStatus.load() & LAN_STATUS_GRID_CONNECTED) == 0; }, 5000));
    EXPECT_EQ(ipGridMaster.load(), 0u);
    EXPECT_EQ(swGridStatus, 6);
    EXPECT_TRUE(waitUntil([] { return lanGridSocket[0].fd == -1; }, 5000));
    close(master);
}

}  // namespace
