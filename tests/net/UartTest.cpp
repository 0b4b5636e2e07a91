// The serial control port: the serial task and the switching task of the
// test process on the simulated chassis, spoken to through the relay's
// pseudo-terminal <root>/sim/serial0 as a program outside the process
// would; the short macro command driven directly on the port's channel; and
// the firmware binary reached through the same link.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "../../sim/IOBOARD.h"
#include "../../sim/SERIAL.h"
#include "../../sim/SERIALRELAY.h"
#include "BIN.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "COM.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SerialPeer.h"
#include "switch/SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UART.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

constexpr uint32_t kSerialEcho = 0x100;

const Bytes kAck{BIN_ACK}, kNak{BIN_NAK}, kBusy{BIN_BUSY};

Bytes level(uint32_t value) {
    return binFrame('(', 'a', {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), 0, 0});
}

// A peer on the relay's pseudo-terminal, opened as an outside program opens
// it: by the link's name, raw.
struct RelayPeer : SerialPeer {
    explicit RelayPeer(const std::string& link) : SerialPeer(-1) {
        fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        termios tio;
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~RelayPeer() {
        if (fd >= 0) close(fd);
    }
    RelayPeer(const RelayPeer&) = delete;
    RelayPeer& operator=(const RelayPeer&) = delete;
    Bytes ask(const Bytes& frame, size_t n, int timeoutMs = 5000) const {
        send(frame);
        return receive(n, timeoutMs);
    }
};

// The switching task on the simulated chassis (computers on ports 1 and 2,
// consoles on 9 and 10, serial echo on); the serial task, or the port's
// channel and pipes set up as the task sets them up, for the direct calls.
class UartTest : public SwConnectFixture {
protected:
    bool switching = false, uart = false, direct = false;
    int cpu[2] = {}, con[2] = {};

    void SetUp() override {
        swStartTaskBoard(testChassis48);
        if (HasFatalFailure()) return;
        cfgData.sys.options |= kSerialEcho;
        log = new LogCapture();
    }
    void TearDown() override {
        relay.reset();
        if (switching || uart) g_nRestart = 6;
        if (uart) pthread_join(taskData[TASK_UART].thread, nullptr);
        if (switching) pthread_join(taskData[TASK_SWITCH].thread, nullptr);
        if (direct) {
            comClose(&comExtUart);
            pipeClose(&pdUartRequest);
            pipeClose(&pdUartReturn);
        }
        binDisableRequest(uartBinList, BIN_ALL, BIN_ALL);
        tearDownTaskBoard();
    }
    void startSwitching() {
        ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
        switching = true;
        ASSERT_TRUE(waitUntil([this] { return swTestPortsNamed(cpu, con, 2) && taskData[TASK_SWITCH].ready != 0; }));
    }
    void startUart() {
        ASSERT_EQ(taskCreate(TASK_UART), 0);
        uart = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_UART].ready != 0; }));
    }
    // The switching and serial tasks started and an outside program on the
    // relay's link, for the tests that speak to the port as a peer.
    std::optional<RelayPeer> relay;
    void startPort() {
        startSwitching();
        if (HasFatalFailure()) return;
        startUart();
        if (HasFatalFailure()) return;
        relay.emplace(link());
        ASSERT_GE(relay->fd, 0);
    }
    // The port as the serial task leaves it at its start, for the direct
    // calls of the test's own thread.
    void openDirect() {
        uartEnableRows();
        uartLevel = g_nLevel.load();
        pipeInit(&pdUartRequest, nullptr);
        pipeInit(&pdUartReturn, nullptr);
        ASSERT_EQ(pipeOpen(&pdUartRequest), 0);
        ASSERT_EQ(pipeOpen(&pdUartReturn), 0);
        ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
        direct = true;
    }
    std::string link() const { return root.path(SIM_SERIAL_RELAY_LINK); }
    static uint16_t cpuIdOf(int c) { return static_cast<uint16_t>(cfgIDFromCpu(&cfgData, c)); }
    static uint16_t conIdOf(int c) { return static_cast<uint16_t>(cfgIDFromCon(&cfgData, c)); }
    Bytes connect(int c, int k) const { return swTestFrame('[', 'P', {cpuIdOf(cpu[c]), conIdOf(con[k])}); }
};

// The first byte of what comes next, and the firmware clock when it came.
struct Arrival {
    Bytes bytes;
    int at = 0;
};
Arrival arrival(const SerialPeer& peer, size_t n, int timeoutMs) {
    Arrival a;
    a.bytes = peer.receive(n, timeoutMs);
    a.at = clockMS();
    return a;
}

// A switch request is answered at once; its echo follows once the line has
// been quiet for 500 ms of the firmware's clock, and a burst of input holds
// it back until the burst has ended.
TEST_F(UartTest, EchoFollowsHalfASecondOfQuiet) {
    startPort();
    if (HasFatalFailure()) return;
    RelayPeer& peer = *relay;
    peer.send(level(10));

    const Bytes first = connect(0, 0);
    peer.send(first);
    Arrival ack = arrival(peer, 1, 5000);
    ASSERT_EQ(ack.bytes, kAck);
    Arrival echo = arrival(peer, 3, 10000);
    ASSERT_EQ(echo.bytes.size(), 3u);
    EXPECT_EQ(echo.bytes[0], BIN_ESC);
    EXPECT_EQ(echo.bytes[1], '[');
    // The quiet period began before the answer left the port.
    EXPECT_GE(echo.at - ack.at, 400);
    peer.drain(200);
    EXPECT_EQ(latched(9), 1);

    // A burst: bytes that begin no frame, every 40 ms of the firmware's
    // clock for 1.5 s, right after the answer.
    platClockScale(2.0);
    peer.send(connect(1, 1));
    ASSERT_EQ(peer.receive(1, 5000), kAck);
    int burstStart = clockMS();
    int last = burstStart;
    while (clockElapsed(burstStart) < 1500) {
        peer.send({'x'});
        last = clockMS();
        sleepMS(40);
        ASSERT_TRUE(peer.drain(0).empty()) << "echo sent during the burst";
    }
    Arrival late = arrival(peer, 3, 10000);
    ASSERT_EQ(late.bytes.size(), 3u);
    EXPECT_EQ(late.bytes[0], BIN_ESC);
    EXPECT_GE(late.at - last, 400);
    EXPECT_EQ(latched(10), 2);
}

// '( a' is never answered and sets the level within g_nLevel..90; a
// request of level 10 passes at level 10; '[ k' (level 99) and rows the port
// does not enable are refused with NAK.
TEST_F(UartTest, LevelRequestAndAccess) {
    startPort();
    if (HasFatalFailure()) return;
    RelayPeer& peer = *relay;

    peer.send(level(200));
    EXPECT_TRUE(peer.drain(300).empty());
    EXPECT_EQ(uartLevel, 90);
    peer.send(level(0));
    EXPECT_TRUE(peer.drain(300).empty());
    EXPECT_EQ(uartLevel, g_nLevel.load());

    peer.send(level(10));
    EXPECT_TRUE(peer.drain(300).empty());
    EXPECT_EQ(uartLevel, 10);
    // '< O' (level 10): the serial number of this board.
    Bytes serial = peer.ask(binFrame('<', 'O', {0, 0, 0}), 12);
    ASSERT_EQ(serial.size(), 12u);
    EXPECT_EQ(serial[1], '>');
    EXPECT_EQ(serial[2], 'O');
    // The same at level 1 is refused.
    peer.send(level(1));
    peer.drain(200);
    EXPECT_EQ(uartLevel, std::max<int32_t>(1, g_nLevel.load()));
    if (uartLevel < 10) EXPECT_EQ(peer.ask(binFrame('<', 'O', {0, 0, 0}), 1), kNak);

    peer.send(level(90));
    peer.drain(200);
    EXPECT_EQ(peer.ask(binFrame('[', 'k', {1, 0}), 1), kNak);
    EXPECT_EQ(log->count("binCheckRequest(): request ESC [ k access violation"), 1);
    // A row the port never enables: '( B' of the configuration server.
    EXPECT_EQ(peer.ask(binFrame('(', 'B', {0, 0}), 1), kNak);
    EXPECT_TRUE(peer.drain(100).empty());
}

// A frame that breaks off is answered NAK once the line has been silent for
// 200 ms; the port serves the next frame.
TEST_F(UartTest, BrokenOffFrameIsAnsweredNak) {
    startPort();
    if (HasFatalFailure()) return;
    RelayPeer& peer = *relay;
    peer.send(level(10));

    Bytes whole = connect(0, 0);
    Bytes part(whole.begin(), whole.begin() + 6);
    peer.send(part);
    int sent = clockMS();
    Arrival nak = arrival(peer, 1, 5000);
    EXPECT_EQ(nak.bytes, kNak);
    EXPECT_GE(nak.at - sent, 180);
    EXPECT_TRUE(waitUntil([this] { return log->count("uartBinRequest(): binRequest failed") == 1; }, 2000));
    EXPECT_EQ(latched(9), 0);
    EXPECT_EQ(peer.ask(whole, 1), kAck);
}

// STX frames go to the switching task at the STX table's level: a block
// written to the EEPROMs and read back.
TEST_F(UartTest, StxRequestsHandedToTheSwitchingTask) {
    startPort();
    if (HasFatalFailure()) return;
    RelayPeer& peer = *relay;
    peer.send(level(10));
    auto block = [](uint8_t code, int n, const std::string& text) {
        std::string p = "0";
        p += static_cast<char>('0' + (n & 0xF));
        p += static_cast<char>('0' + (n >> 4));
        p += text;
        return stxFrame(code, Bytes(p.begin(), p.end()));
    };
    EXPECT_EQ(peer.ask(block('i', 20, "written"), 1, 15000), kAck);
    const Bytes expected = stxFrame('j', Bytes{'w', 'r', 'i', 't', 't', 'e', 'n'});
    EXPECT_EQ(peer.ask(block('j', 20, ""), expected.size()), expected);
    // A code without a row is refused by the reader.
    EXPECT_EQ(peer.ask(stxFrame('z', {}), 1), kNak);
    EXPECT_TRUE(peer.drain(100).empty());
}

// While the switching task is starting (or in any state but active and
// waiting) every request is answered 0x07 at once, '( a' too.
TEST_F(UartTest, BusyByteWhileTheSwitchingTaskStarts) {
    startUart();
    if (HasFatalFailure()) return;
    RelayPeer peer(link());
    ASSERT_GE(peer.fd, 0);
    taskData[TASK_SWITCH].state = TASK_STARTING;
    int before = uartLevel;
    EXPECT_EQ(peer.ask(binFrame('[', 'z', {}, false), 1), kBusy);
    EXPECT_EQ(peer.ask(level(50), 1), kBusy);
    EXPECT_EQ(uartLevel, before);
    EXPECT_EQ(peer.ask(stxFrame('j', {'0', '4', '1'}), 1), kBusy);
    taskData[TASK_SWITCH].state = TASK_BUSY;
    EXPECT_EQ(peer.ask(binFrame('[', 'z', {}, false), 1), kBusy);
    taskData[TASK_SWITCH].state = TASK_STOPPED;
}

// The short macro command on the port's channel: "1!" runs macro 1 of user
// 1 (which connects the first computer to the first console) through '[ o'
// and is answered "In1 All" CR LF; a refused macro gets no text.
TEST_F(UartTest, ShortMacroCommand) {
    startSwitching();
    if (HasFatalFailure()) return;
    openDirect();
    if (HasFatalFailure()) return;
    RelayPeer peer(link());
    ASSERT_GE(peer.fd, 0);
    // Step 1 of key 1 of user 1: connect.
    cfgData.fkey[0].params = static_cast<uint32_t>(con[0]) << 16 | static_cast<uint32_t>(cpu[0]);
    cfgData.fkey[0].key = 1u | uint32_t{CFG_FKEY_CONNECT} << 25;

    auto run = [&](uint8_t digit, const Bytes& rest) {
        comClearAll(&comExtUart);
        comFillRX(&comExtUart, digit);
        peer.send(rest);
        return uartMuacRequest(&comExtUart, &rbUartRequest);
    };
    ASSERT_EQ(run('1', {'!'}), 1);
    const Bytes frame = swTestFrame('[', 'o', {1, 1, 0, 0});
    EXPECT_EQ(Bytes(rbUartRequest.request.data, rbUartRequest.request.data + rbUartRequest.request.count), frame);
    const std::string text = "In1 All\r\n";
    EXPECT_EQ(peer.receive(text.size()), Bytes(text.begin(), text.end()));
    EXPECT_EQ(latched(9), 1);

    // Refused (here the port's '[ o' row disabled): the answer byte, no
    // text.
    binDisableRequest(uartBinList, '[', 'o');
    EXPECT_EQ(run('2', {'!'}), 1);
    EXPECT_EQ(peer.receive(1), kNak);
    binEnableRequest(uartBinList, '[', 'o');
    // Another digit or another end byte: no request, nothing written.
    EXPECT_EQ(run('5', {'!'}), 0);
    EXPECT_EQ(run('3', {'?'}), 0);
    EXPECT_EQ(log->count("muacRequest(): unknown request"), 2);
    EXPECT_TRUE(peer.drain(100).empty());
    // Nothing after the digit: NAK after 200 ms.
    EXPECT_EQ(run('4', {}), 0);
    EXPECT_EQ(peer.receive(1), kNak);
    EXPECT_EQ(log->count("muacRequest(): timeout"), 1);
    EXPECT_TRUE(peer.drain(100).empty());
}

// The relay passes every byte value both ways and outlives an outside
// program that closes the port and comes back.
TEST_F(UartTest, RelayCarriesAllBytesAcrossReopens) {
    openDirect();
    if (HasFatalFailure()) return;
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RelayPeer peer(link());
        ASSERT_GE(peer.fd, 0);
        peer.send(all);
        ComData got{};
        ASSERT_TRUE(waitUntil([&] {
            comWait(&comExtUart, 20);
            comGetData(&comExtUart, &got, 256 - got.count);
            return got.count >= 256;
        }, 5000));
        EXPECT_EQ(Bytes(got.data, got.data + got.count), all);
        ASSERT_EQ(comWriteData(&comExtUart, all.data(), 256), 0);
        EXPECT_EQ(peer.receive(256), all);
    }
}

// An echo whose write stalls part way (nobody reads the line for a while)
// keeps only what did not leave: the peer gets every echo byte once, in
// order.
class UartEchoTest : public SerialFixture {};

TEST_F(UartEchoTest, StalledEchoIsSentOnceInOrder) {
    platClockScale(10);   // the bounded wait of a stalled write takes 110 ms
    ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
    SerialPeer peer(SIM_SERIAL_S0);
    // The line filled with bytes the echo never holds.
    static uint8_t filler[COM_DATA_SIZE];
    memset(filler, 0xEE, sizeof(filler));
    for (int rounds = 0; rounds < 200 && comWriteData(&comExtUart, filler, sizeof(filler)) == 0; ++rounds) {
    }
    // Room for a part of the echo only.
    Bytes got = peer.receive(3000);
    ASSERT_EQ(got.size(), 3000u);
    got.clear();
    constexpr int kEcho = 8000;
    {
        std::lock_guard<std::mutex> lock(echoEchoListMutex);
        echoClearData(&uartEcho, 0);
        for (int i = 0; i < kEcho; ++i) uartEcho.data[i] = static_cast<uint8_t>(i % 200);
        uartEcho.count = kEcho;
        uartEcho.writePos = kEcho;
    }
    int first = uartDoEcho(&comExtUart);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, kEcho);
    EXPECT_EQ(uartEcho.count, static_cast<uint32_t>(kEcho - first));
    // The line read again; the next quiet period sends the rest.
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            Bytes b = peer.drain(20);
            got.insert(got.end(), b.begin(), b.end());
        }
    });
    EXPECT_EQ(uartDoEcho(&comExtUart), kEcho - first);
    EXPECT_EQ(uartEcho.count, 0u);
    EXPECT_EQ(uartDoEcho(&comExtUart), 0);
    sleepMS(500);
    done = true;
    reader.join();
    Bytes b = peer.drain(100);
    got.insert(got.end(), b.begin(), b.end());
    size_t start = 0;
    while (start < got.size() && got[start] == 0xEE) ++start;
    ASSERT_EQ(got.size() - start, static_cast<size_t>(kEcho));
    for (int i = 0; i < kEcho; ++i) ASSERT_EQ(got[start + static_cast<size_t>(i)], i % 200) << i;
}

// The firmware binary: its serial task serves the control port that the
// simulation relays to <root>/sim/serial0.
TEST(UartFirmwareTest, ControlPortReachedThroughTheRelayLink) {
    TempRoot root(false);
    crcInit();
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, testChassis48, 10.0, {"--port-offset", std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(fw.waitFor("taskUART: ready", 30000)) << fw.output();
    RelayPeer peer(root.path(SIM_SERIAL_RELAY_LINK));
    ASSERT_GE(peer.fd, 0);
    // Busy until the switching task runs.
    Bytes status;
    ASSERT_TRUE(waitUntil([&] {
        status = peer.ask(binFrame('[', 'z', {}, false), 25, 2000);
        return status.size() == 25u;
    }, 30000)) << fw.output();
    EXPECT_EQ(status[1], ']');
    EXPECT_EQ(status[2], 'z');
    peer.send(level(90));
    EXPECT_TRUE(peer.drain(300).empty());
    EXPECT_EQ(peer.ask(binFrame('[', 'k', {1, 0}), 1), kNak);
    fw.kill();
}

}  // namespace
