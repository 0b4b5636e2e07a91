// Switching requests on their real road: the switching task running on the
// simulated chassis, whose extenders it finds through the boards' port
// status, takes the requests of the API task's pipe; and the firmware as a
// whole checks the CRC of the '/' requests a client sends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "../../sim/XPOINT.h"
#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "COM.h"
#include "ECHO.h"
#include "I2C.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SIM.h"
#include "SPI.h"
#include "SWITCH.h"
#include "SerialPeer.h"
#include "SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kChassis = testChassis48;

Bytes frame(uint8_t code, std::initializer_list<int> fields) { return swTestFrame('[', code, fields); }

// The switching task on the chassis, time ten times as fast, a LAN echo
// subscriber, and the API task's side of its pipe pair.
class SwReqTaskTest : public ::testing::Test {
protected:
    TempRoot root;
    LogCapture* log = nullptr;
    EchoBuffer echo{};
    BinRequestBuffer rb{};
    bool started = false;
    int cpu1 = 0, cpu2 = 0, con1 = 0, con2 = 0;   // IDs found on ports 1, 2, 9, 10

    void SetUp() override {
        swStartTaskBoard(kChassis);
        if (HasFatalFailure()) return;
        log = new LogCapture();
        echo.flags = ECHO_ON | ECHO_CLASS_LAN;
        ASSERT_EQ(echoAddBuffer(&echo), 0);
        pipeInit(&pdLanApiRequest, nullptr);
        pipeInit(&pdLanApiReturn, nullptr);
        ASSERT_EQ(pipeOpen(&pdLanApiRequest), 0);
        ASSERT_EQ(pipeOpen(&pdLanApiReturn), 0);
        ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
        started = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_SWITCH].ready != 0; }));
        // The boards' extenders are found while the matrix runs.
        ASSERT_TRUE(waitUntil([this] {
            cpu1 = static_cast<int>(cfgIDFromCpu(&cfgData, cfgCpuFromPort(&cfgData, 1)));
            cpu2 = static_cast<int>(cfgIDFromCpu(&cfgData, cfgCpuFromPort(&cfgData, 2)));
            con1 = static_cast<int>(cfgIDFromCon(&cfgData, cfgConFromPort(&cfgData, 9)));
            con2 = static_cast<int>(cfgIDFromCon(&cfgData, cfgConFromPort(&cfgData, 10)));
            return cpu1 && cpu2 && con1 && con2;
        }));
        EXPECT_EQ(log->count("swHandleNewExtender(): new CPU"), 2);
        EXPECT_EQ(log->count("swHandleNewExtender(): new CON"), 2);
        takeEcho();
    }
    void TearDown() override {
        if (started) swTestStopSwitchTask();
        pipeClose(&pdLanApiRequest);
        pipeClose(&pdLanApiReturn);
        echoRemoveBuffer(&echo);
        delete log;
        swTestBoardClose();
        simIoBoardStop();
        platClockScale(1.0);
        g_nRestart = 0;
        modMyData.status = 1;
    }

    // Hands the frame to the switching task as the API task does: its answer.
    Bytes post(const Bytes& f) {
        memset(&rb, 0, sizeof(rb));
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int32_t>(f.size());
        EXPECT_EQ(pipeRequest(&pdLanApiRequest, &rb, LAN_SWITCH_WAIT_MS, -1), PIPE_DONE);
        return rb.answer.count > 0 ? Bytes(rb.answer.data, rb.answer.data + rb.answer.count) : Bytes{};
    }
    Bytes takeEcho() {
        std::lock_guard<std::mutex> lock(echoEchoListMutex);
        Bytes out(echo.data, echo.data + echo.count);
        echoClearData(&echo, 0);
        return out;
    }
};

TEST_F(SwReqTaskTest, SwitchingRequestsThroughThePipeAreAnsweredAndEchoed) {
    const struct {
        const char* name;
        Bytes request;
        bool accepted;
        int port, input;   // a crosspoint output and the input it then shows
    } cases[] = {
        {"full access", frame('P', {cpu1, con1}), true, 9, 1},
        {"video only", frame('I', {con2, cpu1}), true, 10, 1},
        {"private", frame('b', {cpu2, con1, 2}), true, 9, 2},
        {"computer 0 disconnects", frame('P', {0, con1}), true, 9, 0},
        {"unknown computer", frame('P', {999, con1}), false, 9, 0},
        {"unknown console", frame('P', {cpu1, 999}), false, 10, 1},
        {"output port outside the matrix", frame('C', {49, 1}), false, 9, 0},
        {"service mode", frame('P', {cpu1, con1}), false, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "service mode") modMyData.status |= 0x10;
        EXPECT_EQ(post(c.request), Bytes{c.accepted ? BIN_ACK : BIN_NAK});
        EXPECT_EQ(takeEcho(), c.accepted ? c.request : Bytes{});
        EXPECT_EQ(simXpointLatchedInput(c.port), c.input);
    }
}

// A client's '/' request is taken only with its right CRC; the answer to a
// '/' read carries one.
TEST(SwReqFirmwareTest, CrcOfSlashRequestsIsChecked) {
    TempRoot root(false);
    crcInit();
    int offset = lanFreePortOffset();
    FirmwareProcess fw;
    std::vector<std::string> args{"--root", root.dir, "--chassis",
                                  std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                  "--time-scale", "10", "--port-offset", std::to_string(offset)};
    ASSERT_TRUE(fw.startArgs(root.dir, args));
    ASSERT_TRUE(fw.waitFor("new CON 3002", 30000)) << fw.output();
    ASSERT_TRUE(fw.waitFor("lanApiStart(): API=", 20000)) << fw.output();
    LanClient c;
    ASSERT_TRUE(c.connect(LAN_PORT_API + offset));

    Bytes bad = lanFrame('/', 'P', {0xE9, 0x03, 0xB9, 0x0B});   // CPU 1001 to CON 3001
    bad.back() ^= 0xFF;
    ASSERT_TRUE(c.send(bad));
    EXPECT_EQ(c.answer(5000), Bytes{BIN_NAK});
    ASSERT_TRUE(c.send(lanFrame('/', 'H', {0xB9, 0x0B})));
    Bytes h = c.answer(5000);
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 9), (Bytes{BIN_ESC, '\\', 'H', 9, 0, 0xB9, 0x0B, 0, 0}));
    EXPECT_EQ(getLE32(h.data() + 9), crcGet2(h.data(), 9));

    ASSERT_TRUE(c.send(lanFrame('/', 'P', {0xE9, 0x03, 0xB9, 0x0B})));
    EXPECT_EQ(c.answer(5000), Bytes{BIN_ACK});
    ASSERT_TRUE(c.send(lanFrame('/', 'H', {0xB9, 0x0B})));
    h = c.answer(5000);
    ASSERT_EQ(h.size(), 13u);
    EXPECT_EQ(Bytes(h.begin(), h.begin() + 9), (Bytes{BIN_ESC, '\\', 'H', 9, 0, 0xB9, 0x0B, 0xE9, 0x03}));
    EXPECT_EQ(getLE32(h.data() + 9), crcGet2(h.data(), 9));
    fw.kill();
}

}  // namespace
