// The partner link of a 576-port pair: the test relay between two lines,
// the chassis key that links the link's node to one of them, the echo ring
// and request buffer, taskSYNC of the test process on the relay (its
// sending, its receiving of good and bad frames, its hand-off to a switching
// task played by the test) and the switching task's wait for the partner.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../../sim/BOARD.h"
#include "../../sim/SERIAL.h"
#include "../../sim/SIM.h"
#include "BIN.h"
#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "MAIN.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SPI.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "SerialPeer.h"
#include "SyncRelay.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"

namespace {

constexpr uint32_t kPartnerActiveBit = 1u << 11;   // IN bit 11, low while the partner is active

// A line opened by its path as the far instance opens it: raw, non-blocking.
struct LinePeer : SerialPeer {
    explicit LinePeer(const std::string& path, speed_t speed = B500000) : SerialPeer(-1) {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        termios tio;
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~LinePeer() {
        if (fd >= 0) close(fd);
    }
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;
};

speed_t lineSpeed(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    termios tio;
    speed_t speed = tcgetattr(fd, &tio) == 0 ? cfgetospeed(&tio) : 0;
    close(fd);
    return speed;
}

Bytes pattern(size_t n, uint8_t offset) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + offset);
    return b;
}

// A frame of n bytes in all (n >= 5) with a length field, payload filled.
Bytes frameOf(uint8_t server, uint8_t request, int n, uint8_t fill) {
    Bytes f(static_cast<size_t>(n), fill);
    f[0] = BIN_ESC;
    f[1] = server;
    f[2] = request;
    putLE16(f.data() + 3, static_cast<uint16_t>(n));
    return f;
}

void resetQueues() {
    {
        std::lock_guard<std::mutex> lock(syncEchoMutex);
        for (ComData& b : syncEchoData) b.pos = 0, b.count = 0;
        syncEchoWrite = syncEchoRead = syncEchoCount = 0;
    }
    std::lock_guard<std::mutex> lock(syncRequestMutex);
    syncRequestData.pos = 0;
    syncRequestData.count = 0;
}

int echoBytesQueued() {
    std::lock_guard<std::mutex> lock(syncEchoMutex);
    int n = 0;
    for (const ComData& b : syncEchoData) n += b.count;
    return n;
}

// The test's own handler of '(i': answers ACK and ends the status wait.
std::atomic<int> statusFrames{0};
int testStatusHandler(BinRequestBuffer* rb) {
    ++statusFrames;
    swSyncStatus &= ~SYNC_GETSTATUS;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    comFill8U(&rb->answer, BIN_ACK);
    return 0;
}

// The chassis of one board of a pair with its partner link on relay line A;
// taskSYNC of the process, the partner on line B.
class SyncLinkTest : public ::testing::Test {
protected:
    TempRoot root;
    SyncRelay relay;
    LogCapture* log = nullptr;
    bool task = false;
    std::thread switching;              // the test's switching task, when it runs
    std::atomic<bool> serving{false};
    BinHandler statusRow = nullptr;     // the table's own '(i' handler while the test's runs

    void SetUp() override {
        ASSERT_TRUE(relay.ok());
        g_nRestart = 0;
        g_nMasterCpu = 1;
        g_nSlaveCpu = 0;
        std::string chassis = "matrix 48\npartner-active on\nserial /dev/ttyS5 " + relay.slave(SyncRelay::A) + "\n";
        ASSERT_EQ(simLoadText(chassis.c_str()), 0);
        ASSERT_EQ(simStart(), 0);
        crcInit();
        pioInit();
        nSwitchValue = 0;   // the front switch as the main loop reads it: off
        comInit();
        syncEchoStatus = 0;
        swSyncStatus = 0;
        resetQueues();
        log = new LogCapture();
    }
    void TearDown() override {
        stopSwitching();
        if (task) {
            g_nRestart = 6;
            pthread_join(taskData[TASK_SYNC].thread, nullptr);
        }
        if (statusRow != nullptr) binSetCallback(syncBinList, '(', 'i', statusRow);
        binDisableRequest(syncBinList, BIN_ALL, BIN_ALL);
        delete log;
        comClose(&comSyncUart);
        spiClose(&spiPIO);
        simStop();
        platClockScale(1.0);
        resetQueues();
        swSyncStatus = 0;
        g_nMasterCpu = g_nSlaveCpu = 0;
        g_nRestart = 0;
        taskData[TASK_SWITCH].state = TASK_UNKNOWN;
    }

    void startTask() {
        ASSERT_EQ(taskCreate(TASK_SYNC), 0);
        task = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_SYNC].ready != 0; }, 10000));
    }
    // The switching task played by the test: serves the partner's pipe
    // through syncBinList as taskSWITCH does, until stopped.
    void startSwitching() {
        serving = true;
        switching = std::thread([this] {
            while (serving) pipeServeWait(&pdSyncRequest, 20, [](BinRequestBuffer* rb, void*) { swDoRequest(syncBinList, rb); },
                                          nullptr, -1);
        });
    }
    void stopSwitching() {
        serving = false;
        if (switching.joinable()) switching.join();
    }
    void useStatusHandler() {
        BinListEntry* row = binGetServer(syncBinList, '(', 'i');
        statusRow = row->handler;
        ASSERT_GE(binSetCallback(syncBinList, '(', 'i', testStatusHandler), 0);
        statusFrames = 0;
    }
    static void setPartner(bool active) { simBoardSetIn(kPartnerActiveBit, active ? 0 : kPartnerActiveBit); }
};

// The relay: both lines take 500000 baud and read it back, and 10240 bytes
// of every value pass each way unchanged while the other way runs too; a
// cut link loses what is sent and a joined one carries again; a side that
// stops reading holds up nothing.
TEST(SyncRelayTest, CarriesEveryByteBothWaysAndCanBeCut) {
    SyncRelay relay;
    ASSERT_TRUE(relay.ok());
    LinePeer a(relay.slave(SyncRelay::A)), b(relay.slave(SyncRelay::B));
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    EXPECT_EQ(lineSpeed(relay.slave(SyncRelay::A)), static_cast<speed_t>(B500000));
    EXPECT_EQ(lineSpeed(relay.slave(SyncRelay::B)), static_cast<speed_t>(B500000));

    const Bytes toB = pattern(10240, 0), toA = pattern(10240, 0x80);
    Bytes atB, atA;
    std::thread readB([&] { atB = b.receive(toB.size(), 10000); });
    std::thread readA([&] { atA = a.receive(toA.size(), 10000); });
    std::thread sendA([&] { a.send(toB); });
    b.send(toA);
    sendA.join();
    readB.join();
    readA.join();
    EXPECT_EQ(atB, toB);
    EXPECT_EQ(atA, toA);
    EXPECT_EQ(relay.carried(SyncRelay::A), 10240u);

    relay.cut();
    a.send({1, 2, 3});
    EXPECT_TRUE(b.drain(200).empty());
    relay.join();
    a.send({4, 5});
    EXPECT_EQ(b.receive(2, 3000), (Bytes{4, 5}));
    relay.inject(SyncRelay::A, {9, 8});
    EXPECT_EQ(a.receive(2, 3000), (Bytes{9, 8}));

    // B stops reading (an instance killed): what A sends beyond B's line is
    // lost, and B's bytes still reach A at once.
    const Bytes flood = pattern(256 * 1024, 0);
    a.send(flood);
    b.send({7});
    EXPECT_EQ(a.receive(1, 3000), Bytes{7});
}

// The chassis key links the partner link's node to the line given and keeps
// no far end of its own; faulty lines keep the chassis from starting.
TEST_F(SyncLinkTest, SerialKeyLinksTheNodeAndRefusesFaults) {
    char target[256] = {};
    ASSERT_GT(readlink(root.path("/dev/ttyS5").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), relay.slave(SyncRelay::A));
    EXPECT_EQ(simSerialMaster(SIM_SERIAL_S5), -1);
    EXPECT_GE(simSerialMaster(SIM_SERIAL_S1), 0);
    simStop();

    const char* faults[] = {
        "serial /dev/ttyS1 /dev/null\n",                      // only the partner link
        "serial /dev/ttyS5\n",                                // no path
        "serial /dev/ttyS5 relative/path\n",                  // not absolute
        "serial /dev/ttyS5 /a /b\n",                          // one path
        "serial /dev/ttyS5 /dev/null\nserial /dev/ttyS5 /dev/zero\n",   // twice
    };
    for (const char* text : faults) {
        std::string chassis = std::string("matrix 48\n") + text;
        if (simLoadText(chassis.c_str()) != 0) continue;   // refused while read
        EXPECT_NE(simStart(), 0) << text;
        simStop();
    }
    ASSERT_EQ(simLoadText("matrix 48\npartner-active on\n"), 0);
    ASSERT_EQ(simStart(), 0);
}

// The echo ring: four buffers of 8176 bytes; the next frame that fits none
// is lost with "swSyncAddEcho(): buffer full" and 2. Nothing is queued
// while the partner is absent, while echo is held back, or on a board of no
// pair; the request buffer takes 8176 bytes.
TEST_F(SyncLinkTest, RingAndRequestBufferBounds) {
    const Bytes full = frameOf('(', 'H', SYNC_FILL_MAX, 0x11);
    for (int i = 0; i < SYNC_ECHO_BUFFERS; ++i) EXPECT_EQ(swSyncAddEcho(full.data(), SYNC_FILL_MAX), 0) << i;
    EXPECT_EQ(syncEchoCount, 3);
    EXPECT_TRUE(log->contains("swSyncAddEcho(): buffer 3"));
    const Bytes small = frameOf('(', 'F', 25, 0x22);
    EXPECT_EQ(swSyncAddEcho(small.data(), 25), 2);
    EXPECT_EQ(log->count("swSyncAddEcho(): buffer full"), 1);
    EXPECT_EQ(echoBytesQueued(), SYNC_ECHO_BUFFERS * SYNC_FILL_MAX);

    // A frame larger than a buffer fits nowhere; the ring does not move on
    // from an empty buffer for it.
    resetQueues();
    const Bytes big = frameOf('(', 'H', SYNC_FILL_MAX + 1, 0x33);
    EXPECT_EQ(swSyncAddEcho(big.data(), SYNC_FILL_MAX + 1), 2);
    EXPECT_EQ(syncEchoCount, 0);
    EXPECT_EQ(echoBytesQueued(), 0);

    resetQueues();
    EXPECT_EQ(swSyncAddRequest(full.data(), SYNC_FILL_MAX), 0);
    EXPECT_EQ(swSyncAddRequest(small.data(), 25), 2);
    EXPECT_TRUE(log->contains("swSyncAddRequest(): buffer full"));

    struct Case {
        const char* what;
        bool partner;
        int32_t echoHeld;
        int first, second;
        bool requestIgnored;
    };
    const Case ignored[] = {
        {"partner absent", false, 0, 1, 0, true},
        {"echo held back", true, 1, 1, 0, false},
        {"no pair", true, 0, 0, 0, true},
        {"second board, partner absent", false, 0, 0, 1, true},
    };
    for (const Case& c : ignored) {
        resetQueues();
        setPartner(c.partner);
        syncEchoStatus = c.echoHeld;
        g_nMasterCpu = c.first;
        g_nSlaveCpu = c.second;
        EXPECT_EQ(swSyncAddEcho(small.data(), 25), 0) << c.what;
        EXPECT_EQ(swSyncAddRequest(small.data(), 25), 0) << c.what;
        EXPECT_EQ(echoBytesQueued(), 0) << c.what;
        EXPECT_EQ(syncRequestData.count, c.requestIgnored ? 0 : 25) << c.what;
    }
    syncEchoStatus = 0;
}

// The task opens its line at 500000 baud and sends the ring one buffer a
// pass: the first board wraps each buffer in one '(k' frame, the second
// sends the frames as they are; requests go out once the ring is empty.
TEST_F(SyncLinkTest, SendsRingBuffersThenRequests) {
    LinePeer partner(relay.slave(SyncRelay::B));
    ASSERT_GE(partner.fd, 0);
    const Bytes a = frameOf('(', 'H', 8000, 0x41), b = frameOf('(', 'J', 300, 0x42);
    const Bytes poll{BIN_ESC, '(', 'i'};
    startTask();   // the task starts from empty queues
    if (HasFatalFailure()) return;
    ASSERT_EQ(swSyncAddEcho(a.data(), static_cast<int>(a.size())), 0);
    ASSERT_EQ(swSyncAddEcho(b.data(), static_cast<int>(b.size())), 0);   // buffer 1, unless 0 has left
    ASSERT_EQ(swSyncAddRequest(poll.data(), 3), 0);
    EXPECT_EQ(lineSpeed(relay.slave(SyncRelay::A)), static_cast<speed_t>(B500000));

    Bytes first = partner.receive(5 + a.size(), 10000);
    ASSERT_EQ(first.size(), 5 + a.size());
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 5), (Bytes{BIN_ESC, '(', 'k', 0x45, 0x1F}));   // 8005
    EXPECT_EQ(Bytes(first.begin() + 5, first.end()), a);
    Bytes second = partner.receive(5 + b.size(), 10000);
    ASSERT_EQ(second.size(), 5 + b.size());
    EXPECT_EQ(Bytes(second.begin() + 5, second.end()), b);
    EXPECT_EQ(partner.receive(3, 5000), poll);
    EXPECT_TRUE(partner.drain(200).empty());
    // When the ring moved on to buffer 1, the sending followed it there.
    EXPECT_EQ(log->contains("swSyncAddEcho(): buffer 1"), log->contains("syncEchoRequest(): buffer 1"));

    // The second board: its frames unwrapped; its requests only while its
    // own not-ready output is set.
    g_nMasterCpu = 0;
    g_nSlaveCpu = 1;
    pioOutOff(PIO_OUT_MS_READY);
    ASSERT_EQ(swSyncAddRequest(poll.data(), 3), 0);
    ASSERT_EQ(swSyncAddEcho(b.data(), static_cast<int>(b.size())), 0);
    EXPECT_EQ(partner.receive(b.size(), 5000), b);
    EXPECT_TRUE(partner.drain(300).empty()) << "requests pushed by a ready second board";
    pioOutOn(PIO_OUT_MS_READY);
    EXPECT_EQ(partner.receive(3, 5000), poll);
}

// A frame from the partner is handed to the switching task and its answer
// goes back on the link; frames of length 0, past their row, of unknown
// servers, bytes outside frames and a cut link leave the task serving.
TEST_F(SyncLinkTest, BadFramesAndACutLinkLeaveTheTaskRunning) {
    LinePeer partner(relay.slave(SyncRelay::B));
    ASSERT_GE(partner.fd, 0);
    useStatusHandler();
    if (HasFatalFailure()) return;
    startTask();
    if (HasFatalFailure()) return;
    startSwitching();
    const Bytes poll{BIN_ESC, '(', 'i'};
    EXPECT_EQ(partner.ask(poll), Bytes{BIN_ACK});

    struct Bad {
        const char* what;
        Bytes bytes;
    };
    const Bad bad[] = {
        {"length 0", {BIN_ESC, '(', 'k', 0, 0}},
        {"length past the row", frameOf(')', 'i', 4089, 0)},
        {"unknown server", {BIN_ESC, 0x01, 'i'}},
        {"unknown request", {BIN_ESC, '(', 0x7F}},
    };
    for (const Bad& b : bad) {
        log->clear();
        relay.inject(SyncRelay::A, b.bytes);
        EXPECT_TRUE(waitUntil([this] { return log->contains("syncBinRequest(): binRequest failed"); }, 5000)) << b.what;
        EXPECT_TRUE(partner.drain(300).empty()) << b.what << ": a refused frame is not answered";
    }
    relay.inject(SyncRelay::A, {'x', 0x00, 0xFF, BIN_ACK});
    relay.cut();
    partner.send(poll);
    partner.send(frameOf('(', 'k', 40, 0));
    EXPECT_TRUE(partner.drain(300).empty());
    relay.join();
    EXPECT_EQ(partner.ask(poll), Bytes{BIN_ACK});
    EXPECT_EQ(statusFrames.load(), 2);
    EXPECT_NE(taskData[TASK_SYNC].ready.load(), 0);
}

// The hand-off waits 9100 ms for the switching task, 18200 ms while it is
// busy, then logs a delayed response and goes on.
TEST_F(SyncLinkTest, HandOffWaitsLongerWhileTheSwitchingTaskIsBusy) {
    LinePeer partner(relay.slave(SyncRelay::B));
    ASSERT_GE(partner.fd, 0);
    platClockScale(10.0);
    startTask();
    if (HasFatalFailure()) return;
    const Bytes poll{BIN_ESC, '(', 'i'};
    struct Case {
        int32_t state;
        int least, most;
    };
    const Case cases[] = {{TASK_WAITING, 9100, 18200}, {TASK_BUSY, 18200, 40000}};
    for (const Case& c : cases) {
        taskData[TASK_SWITCH].state = c.state;
        log->clear();
        int start = clockMS();
        partner.send(poll);
        ASSERT_TRUE(waitUntil([this] { return log->contains("syncDoBinRequest(): delayed response"); }, 20000));
        int waited = clockElapsed(start);
        EXPECT_GE(waited, c.least) << c.state;
        EXPECT_LT(waited, c.most) << c.state;
    }
    EXPECT_NE(taskData[TASK_SYNC].ready.load(), 0);
}

// The switching task's wait: it serves the partner's posted frames through
// syncBinList until the handler clears the bit, answers a token that names
// another buffer "ERROR", and ends on a stop.
TEST_F(SyncLinkTest, WaitServesThePartnerAndRefusesAWrongToken) {
    LinePeer partner(relay.slave(SyncRelay::B));
    useStatusHandler();
    if (HasFatalFailure()) return;
    startTask();
    if (HasFatalFailure()) return;

    swSyncStatus = SYNC_GETSTATUS | SYNC_MASTERREQUEST;
    swSyncTime = clockMS();
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = swDoSyncRequest(SYNC_GETSTATUS, 5000); });
    ASSERT_EQ(pipeWrite(&pdSyncRequest, "taskSYNC(00000001,DEADBEEF)"), 27);
    char text[PIPE_TEXT_SIZE] = {};
    ASSERT_TRUE(waitUntil([&] { return pipeRead(&pdSyncReturn, text) > 0; }, 5000));
    EXPECT_STREQ(text, "ERROR");
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(partner.ask({BIN_ESC, '(', 'i'}), Bytes{BIN_ACK});
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(swSyncStatus.load(), SYNC_MASTERREQUEST);

    std::thread stopped([&] { result = swDoSyncRequest(SYNC_MASTERREQUEST, 60000); });
    sleepMS(100);
    nSwitchValue = 1;
    stopped.join();
    nSwitchValue = 0;
    EXPECT_EQ(result.load(), 4);
    EXPECT_FALSE(log->contains("swDoSyncRequest(): timeout"));
}

// The wait's time-out counts on clockMS from swSyncTime and still ends when
// the clock wraps at midnight meanwhile, whether the partner is active or
// not: the period starts again at the wrap.
TEST_F(SyncLinkTest, WaitTimesOutAcrossMidnight) {
    platClockScale(10.0);
    for (bool partner : {true, false}) {
        setPartner(partner);
        log->clear();
        timeval tv;
        platTimeOfDay(&tv);
        int64_t dayStart = (static_cast<int64_t>(tv.tv_sec) / 86400) * 86400;
        platClockSet((dayStart + 86399) * 1000000);   // 23:59:59
        swSyncStatus = SYNC_MASTERREQUEST;
        swSyncTime = clockMS();
        std::atomic<int> result{-1};
        std::thread waiter([&] { result = swDoSyncRequest(SYNC_MASTERREQUEST, 3000); });
        bool ended = waitUntil([&] { return result.load() >= 0; }, 10000);
        if (!ended) nSwitchValue = 1;   // a wait that never ends is stopped
        waiter.join();
        nSwitchValue = 0;
        EXPECT_TRUE(ended) << partner;
        EXPECT_EQ(result.load(), 4) << partner;
        EXPECT_TRUE(log->contains("swDoSyncRequest(): timeout (SYNC_MASTERREQUEST)")) << partner;
        int now = clockMS();
        EXPECT_GE(now, 3000) << partner;   // counted again from the wrap
        EXPECT_LT(now, 60000) << partner;
    }
    platClockSet(std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace
