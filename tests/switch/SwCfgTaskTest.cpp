// Record blocks through the running switching task on the simulated chassis:
// the API task's pipe and, while a board is being pushed, the grid pipe the
// push serves between its frames; what the boards take is read from the
// simulated I/O boards, what the crosspoints latch from the chips.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "../../sim/XPOINT.h"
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
#include "RecordBytes.h"
#include "TestSupport.h"
#include "UTIL.h"

namespace {

Bytes block(uint8_t request, int first, const Bytes& rows, int size) {
    return binFrame('(', request, blockPayload(first, static_cast<int>(rows.size()) / size, rows));
}

// Frames a board took with this key and first row.
int framesOf(int slot, uint8_t request, int first) {
    int n = 0;
    for (int i = 0; i < simIoBoardFrameCount(slot) && i < SIM_IO_FRAME_LOG; ++i) {
        SimIoFrame f;
        if (simIoBoardFrame(slot, i, &f) && f.server == '(' && f.request == request && f.first == first) ++n;
    }
    return n;
}

// The board's copy of a part of the record equals the live one.
bool boardHolds(int slot, const void* part, size_t size) {
    size_t offset = static_cast<size_t>(static_cast<const uint8_t*>(part) - reinterpret_cast<const uint8_t*>(&cfgData));
    std::vector<uint8_t> copy(size);
    return simIoBoardRead(slot, offset, copy.data(), size) && memcmp(copy.data(), part, size) == 0;
}

// The switching task on a chassis, time ten times as fast, with the API
// task's and the grid task's pipe pairs.
class SwCfgTaskTest : public ::testing::Test {
protected:
    TempRoot root;
    LogCapture* log = nullptr;
    BinRequestBuffer rb{};
    bool started = false;
    std::vector<int> slots;

    // Starts the task on the chassis; prepare changes the record before.
    void start(const char* chassis, int ports, void (*prepare)() = nullptr) {
        platClockScale(10.0);
        g_nRestart = 0;
        nSwitchValue = 0;
        cfgFxFactory(&cfgData, ports);
        if (prepare != nullptr) prepare();
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simStart(), 0);
        crcInit();
        pioInit();
        g_nPrimaryCpu = g_nSecondaryCpu = g_nSlaveCpu = 0;
        g_nMasterCpu = pioMSMaster();
        logInit();
        swTestOwnModule();
        echoInit();
        comInit();
        msInit();
        g_nPortCount = ports;
        g_nModulCount = ports / 8;
        nSwitchValue = 0;
        nSwitchTimer = 0;
        log = new LogCapture();
        for (PipeDescriptor* p : {&pdLanApiRequest, &pdLanApiReturn, &pdLanGridRequest, &pdLanGridReturn}) {
            pipeInit(p, nullptr);
            ASSERT_EQ(pipeOpen(p), 0);
        }
        ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
        started = true;
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_SWITCH].ready != 0; }));
        for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot)
            if (simIoBoardPresent(slot)) slots.push_back(slot);
    }
    void TearDown() override {
        if (started) swTestStopSwitchTask();
        for (PipeDescriptor* p : {&pdLanApiRequest, &pdLanApiReturn, &pdLanGridRequest, &pdLanGridReturn})
            pipeClose(p);
        delete log;
        swTestBoardClose();
        simIoBoardStop();
        platClockScale(1.0);
        g_nRestart = 0;
        g_nMasterCpu = 0;
    }

    // Hands the frame to the task on the pipe; its answer.
    Bytes post(const Bytes& f, PipeDescriptor* pipe = &pdLanApiRequest) {
        memset(&rb, 0, sizeof(rb));
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int32_t>(f.size());
        EXPECT_EQ(pipeRequest(pipe, &rb, LAN_SWITCH_WAIT_MS, -1), PIPE_DONE);
        return rb.answer.count > 0 ? Bytes(rb.answer.data, rb.answer.data + rb.answer.count) : Bytes{};
    }
    // Lets the task run its periodic work (the sweep among it) twice more.
    void settle() {
        int seen = swPeriodicCount;
        ASSERT_TRUE(waitUntil([seen] { return swPeriodicCount >= seen + 2; }));
    }
};

const Bytes kAck{BIN_ACK};
const Bytes kNak{BIN_NAK};

// A port block equal to the stored rows goes no further; the same CPU block
// is sent to the boards again, a changed port block once.
TEST_F(SwCfgTaskTest, UnchangedPortBlockIsNotSentButCpuBlockIs) {
    ASSERT_NO_FATAL_FAILURE(start(testChassis48, 48));
    settle();
    Bytes port = bytesOf(cfgData.port[39]);
    Bytes cpu = bytesOf(cfgData.cpu[100]);
    for (int slot : slots) simIoBoardClearFrames(slot);

    EXPECT_EQ(post(block('F', 39, port, sizeof(CfgPortRecord))), kAck);
    EXPECT_EQ(post(block('H', 100, cpu, sizeof(CfgCpuRecord))), kAck);
    settle();
    for (int slot : slots) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(framesOf(slot, 'F', 39), 0);
        EXPECT_EQ(framesOf(slot, 'H', 100), 1);
    }

    CfgPortRecord changed{};
    changed.extType = 0x77;
    EXPECT_EQ(post(block('F', 39, bytesOf(changed), sizeof(CfgPortRecord))), kAck);
    settle();
    for (int slot : slots) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(framesOf(slot, 'F', 39), 1);
        EXPECT_TRUE(boardHolds(slot, &cfgData.port[39], sizeof(CfgPortRecord)));
    }
    // A refused block (no rows) answers nothing and sends nothing.
    EXPECT_EQ(post(block('H', 100, {}, sizeof(CfgCpuRecord))), Bytes{});
}

// Blocks that come while a board receives its whole configuration are only
// marked; once the push has ended every board gets them, the macro rows
// included. The macro table is full, so the push lasts long enough on the
// paced bus for the blocks to arrive inside it.
TEST_F(SwCfgTaskTest, BlocksDuringAPushReachEveryBoardAfterIt) {
    std::string chassis = std::string(testChassis48) + "pace on\n";
    ASSERT_NO_FATAL_FAILURE(start(chassis.c_str(), 48, [] {
        for (int i = 0; i < CFG_FKEY_MAX; ++i) {
            cfgData.fkey[i].key = 0x00010000u | static_cast<uint32_t>(i % 200 + 1);
            cfgData.fkey[i].params = static_cast<uint32_t>(i);
        }
    }));
    settle();

    CfgCpuRecord cpu{};
    cfgTextSet(cpu.name, CFG_NAME_LEN, "Pushed");
    cpu.flags = CFG_FLAG_USED;
    cpu.id = 1300;
    CfgUserRecord user{};
    cfgTextSet(user.name, CFG_NAME_LEN, "During");
    user.flags = CFG_FLAG_USED;
    CfgFKeyRecord keys[2];
    keys[0].key = 0x00220005u;
    keys[0].params = 0x10u;
    keys[1].key = 0x00220006u;
    keys[1].params = 0x20u;
    Bytes keyRows = bytesOf(keys);
    CfgSystem sys = cfgData.sys;
    cfgTextSet(sys.name, CFG_NAME_LEN, "Pushed sys");

    const int slot = 4;
    ASSERT_EQ(simIoBoardInsert(slot, nullptr), 0);
    ASSERT_TRUE(waitUntil([] { return swIOUpdatesLocked != 0; })) << "no push";
    EXPECT_EQ(post(block('H', 100, bytesOf(cpu), sizeof(CfgCpuRecord)), &pdLanGridRequest), kAck);
    EXPECT_EQ(post(block('N', 12, bytesOf(user), sizeof(CfgUserRecord)), &pdLanGridRequest), kAck);
    EXPECT_EQ(post(block('Z', 5000, keyRows, sizeof(CfgFKeyRecord)), &pdLanGridRequest), kAck);
    EXPECT_EQ(post(binFrame('(', 'D', bytesOf(sys)), &pdLanGridRequest), kAck);
    ASSERT_NE(swIOUpdatesLocked, 0) << "the push ended before the blocks were taken";
    EXPECT_NE(uint32_t(cfgData.cpu[100].flags) & CFG_FLAG_IO, 0u);
    EXPECT_NE(uint32_t(cfgData.user[12].flags) & CFG_FLAG_IO, 0u);
    EXPECT_NE(uint32_t(cfgData.fkey[5000].key) & CFG_FKEY_MARK, 0u);
    EXPECT_NE(uint32_t(cfgData.fkey[5001].key) & CFG_FKEY_MARK, 0u);
    EXPECT_NE(uint32_t(cfgData.sys.flags) & CFG_FLAG_IO, 0u);
    for (int s : {1, 2, 3}) {
        EXPECT_EQ(framesOf(s, 'H', 100), 0) << s;
        EXPECT_EQ(framesOf(s, 'Z', 5000), 0) << s;
    }

    ASSERT_TRUE(waitUntil([] { return swIOUpdatesLocked == 0; }, 30000));
    std::vector<int> all = slots;
    all.push_back(slot);
    for (int s : all) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(waitUntil([s] {
            return boardHolds(s, &cfgData.cpu[100], sizeof(CfgCpuRecord)) &&
                   boardHolds(s, &cfgData.user[12], sizeof(CfgUserRecord)) &&
                   boardHolds(s, &cfgData.fkey[5000], 2 * sizeof(CfgFKeyRecord)) &&
                   boardHolds(s, cfgData.sys.name, CFG_NAME_LEN);
        }));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfgData.cpu[100].name)), "Pushed");
    EXPECT_EQ(uint32_t(cfgData.cpu[100].flags) & CFG_FLAG_IO, 0u);
    EXPECT_EQ(uint32_t(cfgData.sys.flags) & CFG_FLAG_IO, 0u);
}

// The crosspoint rows of a port block: on the first board of a 576-port
// pair an input that differs from the stored one is switched and latched,
// and the board keeps its own run-time fields; on a matrix on its own the
// rows are stored as they come and no output changes.
TEST_F(SwCfgTaskTest, PortBlockSetsCrosspointsOnTheFirstBoardOfAPair) {
    ASSERT_NO_FATAL_FAILURE(start("matrix 576 first\nboard 1\nboard 2\nextender 1 cpu\nextender 9 con\n", 576));
    ASSERT_EQ(g_nMasterCpu, 1);
    ASSERT_TRUE(waitUntil([] { return cfgPortWithExtender(&cfgData, 9) != 0 && cfgPortWithExtender(&cfgData, 1) != 0; }));
    settle();
    const CfgPortRecord stored = cfgData.port[8];
    CfgPortRecord row{};
    row.input = 1;   // extType, flags and ext are the board's own
    EXPECT_EQ(post(block('F', 8, bytesOf(row), sizeof(CfgPortRecord))), kAck);
    EXPECT_EQ(simXpointLatchedInput(9), 1);
    EXPECT_EQ(uint32_t(cfgData.port[8].input), 1u);
    EXPECT_EQ(uint32_t(cfgData.port[8].ext), uint32_t(stored.ext));
    EXPECT_EQ(uint32_t(cfgData.port[8].extType), uint32_t(stored.extType));
    EXPECT_EQ(uint32_t(cfgData.port[8].flags), uint32_t(stored.flags) | CFG_FLAG_GRID);

    row = cfgData.port[8];
    row.input = 0;
    EXPECT_EQ(post(block('F', 8, bytesOf(row), sizeof(CfgPortRecord))), kAck);
    EXPECT_EQ(simXpointLatchedInput(9), 0);
}

TEST_F(SwCfgTaskTest, PortBlockOnAMatrixOnItsOwnOnlyStoresTheRows) {
    ASSERT_NO_FATAL_FAILURE(start(testChassis48, 48));
    ASSERT_TRUE(waitUntil([] { return cfgPortWithExtender(&cfgData, 9) != 0; }));
    settle();
    CfgPortRecord row{};
    row.input = 1;
    EXPECT_EQ(post(block('F', 8, bytesOf(row), sizeof(CfgPortRecord))), kAck);
    EXPECT_EQ(simXpointLatchedInput(9), 0);
    EXPECT_EQ(bytesOf(cfgData.port[8]), bytesOf(row));
}

}  // namespace
