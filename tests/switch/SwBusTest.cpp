// The I/O-board bus transfers, acknowledge waits and hand-offs, driven
// against the simulated I/O boards on the real bus channel and board logic
// lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

#include "BINCFG.h"
#include "BOARD.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "IOBOARD.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SwBusFixture.h"
#include "TSK.h"

namespace {

class SwTransferTest : public SwBusFixture {};

// A handler a test puts into a row of the switching table for its own run;
// the row's handler comes back at the end, so later tests see the table as
// the firmware sets it.
struct TestHandler {
    uint8_t server, request;
    BinHandler before;
    TestHandler(uint8_t s, uint8_t r, BinHandler h) : server(s), request(r), before(binGetCallback(swBinList, s, r)) {
        binSetCallback(swBinList, s, r, h);
    }
    ~TestHandler() { binSetCallback(swBinList, server, request, before); }
};

TEST_F(SwTransferTest, AnswersOfOneBoardRunTheirHandlers) {
    // The board's own module row lands in the holding record.
    memset(&modTmpData, 0, sizeof(modTmpData));
    ASSERT_EQ(swGetModList(2, 0), 1);
    EXPECT_EQ(modTmpData.kind, 0x201u);
    EXPECT_STREQ(modTmpData.version, "ZIO8DVIA SYS 1 F01.00 01.01.26");
    EXPECT_EQ(modTmpData.status & SW_MOD_FAST_BUS, SW_MOD_FAST_BUS);
    auto asked = framesOf(2, '(', 'O');
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(static_cast<uint16_t>(asked[0].first), 0xFFFF);
    EXPECT_TRUE(frames(1).empty());

    // The stamp set on the board is read back.
    cfgSetTimeStamp(cfgMyTimeStamp);
    ASSERT_EQ(swSetTimeStamp(2, nullptr), 1);
    memset(cfgTimeStamp, 0, sizeof(cfgTimeStamp));
    ASSERT_EQ(swGetTimeStamp(2), 1);
    EXPECT_EQ(memcmp(cfgTimeStamp, cfgMyTimeStamp, sizeof(cfgTimeStamp)), 0);
    EXPECT_TRUE(linesReleased());
}

// Every failing step is logged with the function and slot, and leaves no
// line raised.
TEST_F(SwTransferTest, FailuresAreLoggedAndReleaseTheLines) {
    simIoBoardSetFault(2, SIM_IO_FAULT_SILENT);
    simIoBoardSetFault(3, SIM_IO_FAULT_NAK);
    struct Case {
        const char* name;
        int (*transfer)(int slot);
        int slot;
        const char* text;
    } cases[] = {
        {"silent row", [](int s) { return swGetModList(s, 0); }, 2, "swGetModList(): SLOT=2 binWaitACK failed"},
        {"silent stamp", swGetTimeStamp, 2, "swGetTimeStamp(): SLOT=2 binWaitACK failed"},
        {"nak stamp", swGetTimeStamp, 3, "swGetTimeStamp(): SLOT=3 binWaitACK failed"},
        {"nak id", [](int s) { return swSetModulID(s, nullptr); }, 3, "swSetModulID(): SLOT=3 binWaitACK failed"},
        {"nak ports", swGetPortStatus, 3, "swGetPortStatus(): SLOT=3 binWaitACK failed"},
        {"silent ack", swAckRequest, 2, "swAckRequest(): SLOT=2 binWaitACK failed"},
        {"nak busy", [](int s) { return swRetBusy(s, 5); }, 3, "swRetBusy(): SLOT=3 binWaitACK failed"},
        {"nak bind", [](int s) { return swRetBind(s, 1, 2, 3, 0); }, 3, "swRetBind(): SLOT=3 binWaitACK failed"},
    };
    for (const Case& c : cases) {
        log->clear();
        EXPECT_EQ(c.transfer(c.slot), 0) << c.name;
        EXPECT_TRUE(log->contains(c.text)) << c.name;
        EXPECT_TRUE(linesReleased()) << c.name;
    }
    // A request the board refuses fails too.
    simIoBoardSetFault(3, SIM_IO_FAULT_NONE);
    log->clear();
    EXPECT_EQ(swGetExtenderData(3, 5000, 1), 0);
    EXPECT_TRUE(log->contains("swGetExtenderData(): SLOT=3 binWaitACK failed"));
}

TEST_F(SwTransferTest, LockedRowReachesNoBoardThatCameDuringTheLock) {
    swLockIORequests();
    modList[2].status |= SW_MOD_LOCK_ARRIVAL;
    log->clear();
    EXPECT_EQ(swGetTimeStamp(2), 0);
    EXPECT_EQ(swGetTimeStamp(1), 1);
    EXPECT_TRUE(frames(2).empty());
    EXPECT_FALSE(log->contains("swGetTimeStamp()"));
}

TEST_F(SwTransferTest, PortStatusReportsTheExtenders) {
    int seen = 0;
    static int* seenAt = nullptr;
    seenAt = &seen;
    // The handler of '}D' runs after the slot is released.
    TestHandler handler('}', 'D', [](BinRequestBuffer* request) {
        if (SwBusFixture::linesReleased()) ++*seenAt;
        return binNAK(request);
    });
    ASSERT_EQ(swGetPortStatus(2), 1);
    EXPECT_EQ(seen, 1);
    const uint8_t* status = swRequest.request.data;
    ASSERT_EQ(swRequest.request.count, 76);
    EXPECT_EQ(getLE16(status + 5), 9);                    // first port of slot 2
    EXPECT_EQ(getLE32(status + 12), 0x2041u);             // port 9: console extender
    EXPECT_EQ(static_cast<int32_t>(getLE32(status + 44)), -1);
    EXPECT_EQ(getLE32(status + 12 + 8), 0x1u);            // port 11: no extender
    // The board's record of the extender waiting in its holding slot.
    ASSERT_EQ(swGetExtenderData(2, -1, 1), 1);
    EXPECT_EQ(uint32_t(cfgNewExtender[0].id), 90000009u);
    EXPECT_EQ(uint32_t(cfgNewExtender[0].type), 0x00010002u);
}

TEST_F(SwTransferTest, ConfigurationDownloadFillsTheRecord) {
    int cpu = cfgFxCpu(&cfgData, {1});
    int con = cfgFxCon(&cfgData, {9});
    cfgTextSet(cfgData.sys.name, CFG_NAME_LEN, "Downloaded");
    ASSERT_EQ(swSetSysData(1, nullptr), 1);
    ASSERT_EQ(swSetCpuData(1, nullptr), 1);
    ASSERT_EQ(swSetConData(1, nullptr), 1);
    static CfgRecord before;
    before = cfgData;
    memset(&cfgData.cpu, 0, sizeof(cfgData.cpu));
    memset(&cfgData.sys.name, 0, sizeof(cfgData.sys.name));
    cfgData.grid.ownIndex = 5;   // the run-time tail is this board's own

    ASSERT_EQ(swGetCfgData(1), 1);
    EXPECT_EQ(memcmp(&cfgData.sys, &before.sys, sizeof(before.sys)), 0);
    EXPECT_EQ(memcmp(&cfgData.cpu, &before.cpu, sizeof(before.cpu)), 0);
    EXPECT_EQ(memcmp(&cfgData.con[con - 1], &before.con[con - 1], sizeof(CfgConRecord)), 0);
    EXPECT_EQ(uint32_t(cfgData.grid.ownIndex), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(cfgData.cpu[cpu - 1].name),
                 reinterpret_cast<const char*>(before.cpu[cpu - 1].name));
    // 97 blocks, the last one only up to the run-time tail.
    auto blocks = framesOf(1, '(', 'A');
    ASSERT_EQ(blocks.size(), 97u);
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwTransferTest, DownloadFromABoardThatStopsAnsweringEndsWithZero) {
    int cpu = cfgFxCpu(&cfgData, {1});
    uint32_t id = cfgFxCpuAt(&cfgData, cpu).id;
    ASSERT_EQ(swSetSysData(1, nullptr), 1);   // the log masks come back with block 0
    ASSERT_EQ(swSetCpuData(1, nullptr), 1);
    cfgFxCpuAt(&cfgData, cpu).id = 4242;
    cfgData.con[400].flags = CFG_FLAG_USED;   // in block 21, not on the board
    std::atomic<bool> done{false};
    std::atomic<size_t> askedWhenSilent{0};
    // The board falls silent once it answered ten blocks (or a few more,
    // when the watcher runs late under load).
    std::thread watcher([&] {
        while (!done && framesOf(1, '(', 'A').size() < 10) std::this_thread::yield();
        simIoBoardSetFault(1, SIM_IO_FAULT_SILENT);
        askedWhenSilent = framesOf(1, '(', 'A').size();
    });
    int result = swGetCfgData(1);
    done = true;
    watcher.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log->contains("swGetCfgData(): SLOT=1 binWaitACK failed"));
    // The blocks that came are stored, the record is cleared from the
    // block that did not come on.
    EXPECT_EQ(uint32_t(cfgFxCpuAt(&cfgData, cpu).id), id);
    EXPECT_EQ(uint32_t(cfgData.con[400].flags), 0u);
    // The download asks for no block after the one that went unanswered.
    EXPECT_LE(framesOf(1, '(', 'A').size(), askedWhenSilent + 1);
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwTransferTest, PortLockAndUpdateHoldThePortChanges) {
    // Nothing to send to when no board is present.
    static uint32_t status[2];
    memcpy(status, modStatus, sizeof(status));
    modStatus[0] = modStatus[1] = 0;
    EXPECT_EQ(swRequestPortLock(), 0);
    EXPECT_EQ(swRequestPortUpdate(), 0);
    EXPECT_TRUE(frames(1).empty());
    memcpy(modStatus, status, sizeof(status));

    ASSERT_EQ(swRequestPortLock(), 1);
    for (int slot : boards) EXPECT_TRUE(simIoBoardHolding(slot));
    cfgData.port[20].flags = 0x2041;
    cfgData.port[20].input = 3;
    ASSERT_EQ(swUpdatePortData(20, 1), 1);
    const size_t port = offsetof(CfgRecord, port) + 20 * sizeof(CfgPortRecord);
    EXPECT_FALSE(boardHolds(1, port, sizeof(CfgPortRecord)));
    ASSERT_EQ(swRequestPortUpdate(), 1);
    for (int slot : boards) {
        EXPECT_FALSE(simIoBoardHolding(slot));
        EXPECT_TRUE(boardHolds(slot, port, sizeof(CfgPortRecord))) << slot;
    }
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwTransferTest, BroadcastNotAcknowledgedCountsTheMissingBoardOnly) {
    modList[1].status |= 3u << MOD_NAK_SHIFT;
    modList[3].status |= 2u << MOD_NAK_SHIFT;
    simIoBoardSetFault(3, SIM_IO_FAULT_NAK);
    ASSERT_EQ(swUpdateCMD(7, 255, 0, 255, 0), 0);
    EXPECT_TRUE(log->contains("swWaitACK(): SLOT=3 missing"));
    EXPECT_TRUE(log->contains("swUpdateCMD(): SLOT=255 swWaitACK failed"));
    EXPECT_EQ(modGetNakCount(1), 0);
    EXPECT_EQ(modGetNakCount(3), 3);
    EXPECT_FALSE(log->contains("swWaitACK(): SLOT=1 missing"));
    EXPECT_TRUE(linesReleased());

    // A board without RDY is not waited for.
    simIoBoardSetFault(3, SIM_IO_FAULT_NONE);
    simBoardSetRdy(2, false);
    simIoBoardSetFault(2, SIM_IO_FAULT_SILENT);
    EXPECT_EQ(swUpdateCMD(7, 255, 0, 255, 0), 1);
    EXPECT_EQ(modGetNakCount(2), 0);
}

// The acknowledge waits sleep between their polls of the lines, never spin:
// a board whose RTS stays raised after the broadcast (slot 4, its lines held
// active) keeps the release wait to its time limit, with pauses.
TEST_F(SwTransferTest, AcknowledgeWaitsPauseBetweenPolls) {
    modList[4].status = SW_MOD_RUNNING | SW_MOD_FAST_BUS;
    modUpdateStatusBit();
    simBoardSetRdy(4, true);
    simBoardSetRts(4, true);
    int before = simBoardTransfers();
    EXPECT_EQ(swUpdateCMD(7, 255, 0, 255, 0), 1);
    EXPECT_TRUE(log->contains("swWaitACK(): timeout removing signal ACK"));
    // 300 ms of waiting: a few hundred polls, where a spin makes many thousands.
    EXPECT_LT(simBoardTransfers() - before, 1000);
    simBoardSetRts(4, false);
    simBoardSetRdy(4, false);
}

// The simulated boards' bus task sleeps while nothing comes on the bus.
TEST_F(SwTransferTest, BusAtRestWakesNobody) {
    ASSERT_EQ(swRequestPortLock(), 1);
    ASSERT_EQ(swRequestPortUpdate(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));   // the frames' last bytes taken
    uint64_t before = simIoBoardBusWakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(simIoBoardBusWakeups() - before, 1u);
}

// Boards above the 32nd position of this board's range acknowledge in the
// second word of the slot sets: on a 288-port chassis slots 33 to 36, on
// the second board of a 576-port pair slots 69 to 72. A broadcast waits for
// them as for the others and counts a silent one missing.
TEST_F(SwTransferTest, BroadcastAcknowledgesOfBoardsAboveTheThirtySecondPosition) {
    const struct {
        const char* chassis;
        int first, last;
        int slots[3];
    } cases[] = {
        {"matrix 288\nboard 1\nboard 33\nboard 36\n", 1, 36, {1, 33, 36}},
        {"matrix 576 second\nboard 37\nboard 69\nboard 72\n", 37, 72, {37, 69, 72}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chassis);
        start(c.chassis);
        g_nFirstModul = c.first;
        g_nLastModul = c.last;
        modInit();
        for (int slot : c.slots) {
            ASSERT_TRUE(simIoBoardPresent(slot)) << slot;
            modList[slot].kind = 0x201;
            modList[slot].status = SW_MOD_RUNNING | SW_MOD_FAST_BUS;
        }
        modUpdateStatusBit();

        EXPECT_EQ(swRequestPortLock(), 1);
        for (int slot : c.slots) EXPECT_TRUE(simIoBoardHolding(slot)) << slot;
        EXPECT_FALSE(log->contains("missing"));

        // The board at the 33rd position stays silent, then the one at the 36th.
        for (int silent : {c.slots[1], c.slots[2]}) {
            log->clear();
            simIoBoardSetFault(silent, SIM_IO_FAULT_SILENT);
            EXPECT_EQ(swRequestPortUpdate(), 0) << silent;
            EXPECT_TRUE(log->contains("swWaitACK(): SLOT=" + std::to_string(silent) + " missing"));
            EXPECT_EQ(modGetNakCount(silent), 1);
            for (int slot : c.slots)
                if (slot != silent) EXPECT_EQ(modGetNakCount(slot), 0) << slot;
            simIoBoardSetFault(silent, SIM_IO_FAULT_NONE);
            EXPECT_EQ(swRequestPortUpdate(), 1) << silent;
            EXPECT_EQ(modGetNakCount(silent), 0);
        }
        EXPECT_TRUE(linesReleased());
    }
    g_nFirstModul = 1;
    g_nLastModul = 6;
}

TEST_F(SwTransferTest, QueuedRequestsAreFetchedInBatches) {
    static std::vector<int> batches;
    batches.clear();
    TestHandler handler('}', 'B', [](BinRequestBuffer* request) {
        batches.push_back(getLE16(request->request.data + 7));
        swAckRequest(getLE16(request->request.data + 5));
        return 0;
    });
    // Empty queue: one empty batch.
    EXPECT_EQ(swGetRequest(1), 1);
    EXPECT_TRUE(log->contains("swGetRequest(): SLOT=1 Empty request"));
    EXPECT_TRUE(batches.empty());

    // Three frames of 3000 bytes: two batches, the second the last.
    static uint8_t frame[3000];
    frame[0] = 0x1B;
    frame[1] = '{';
    frame[2] = 'H';
    putLE16(frame + 3, sizeof(frame));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(simIoBoardQueue(2, frame, sizeof(frame)), 0);
    EXPECT_EQ(swGetRequest(2), 1);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0], 6000);
    EXPECT_EQ(batches[1], 3000);
    EXPECT_EQ(framesOf(2, '{', 'C').size(), 2u);
    EXPECT_EQ(swGetRequest(2), 1);   // nothing queued any more
    EXPECT_EQ(batches.size(), 2u);

    simIoBoardSetFault(3, SIM_IO_FAULT_SILENT);
    EXPECT_EQ(swGetRequest(3), 0);
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwTransferTest, ClientFrameToOneBoardOrToAll) {
    static BinRequestBuffer buffer;
    memset(&buffer, 0, sizeof(buffer));
    auto put = [](const Bytes& frame) {
        memset(&buffer.request, 0, sizeof(buffer.request));
        memcpy(buffer.request.data, frame.data(), frame.size());
        buffer.request.count = static_cast<int32_t>(frame.size());
    };
    // A request for data: the board's answer replaces the frame.
    put(binFrame('(', 'Q', {}, false));
    ASSERT_EQ(swUpdateRequest(&buffer, 200, 1), 1);
    EXPECT_EQ(buffer.request.count, 29);
    EXPECT_EQ(buffer.request.data[1], ')');
    // A command to every board.
    put(binFrame('{', 'G', {7, 0, 0, 0, 255, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(swUpdateRequest(&buffer, 600, 255), 1);
    for (int slot : boards) EXPECT_EQ(framesOf(slot, '{', 'G').size(), 1u) << slot;
    // An EEPROM text in an STX frame goes to every board too.
    put(stxFrame('i', {'0', '1', '2', 'H', 'i', 0}));
    ASSERT_EQ(swUpdateRequest(&buffer, 600, 255), 1);
    for (int slot : boards) EXPECT_EQ(framesOf(slot, 0x02, 'i').size(), 1u) << slot;
    // No board in the slot: nothing is sent.
    put(binFrame('{', 'G', {7, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(swUpdateRequest(&buffer, 200, 5), 0);
    simIoBoardSetFault(2, SIM_IO_FAULT_SILENT);
    EXPECT_EQ(swUpdateRequest(&buffer, 200, 2), 0);
    EXPECT_TRUE(log->contains("swUpdateRequest(): SLOT=2 binWaitACK failed"));
    EXPECT_TRUE(linesReleased());
}

TEST_F(SwTransferTest, SpeedChangeMovesTheBoardToTheNewRate) {
    ASSERT_EQ(swSetComSpeed(1, nullptr, SW_SPEED_FAST), 1);
    EXPECT_TRUE(log->contains("swSetComSpeed(): SLOT=1 SPEED=460800"));
    EXPECT_EQ(simIoBoardRate(1), SW_SPEED_FAST);
    // At the old rate the board cannot read the bus any more.
    EXPECT_EQ(swGetTimeStamp(1), 0);
    swModulSpeed = SW_SPEED_FAST;
    EXPECT_EQ(swGetTimeStamp(1), 1);
    EXPECT_EQ(simSerialRate(SIM_SERIAL_S1), SW_SPEED_FAST);
}

// --- hand-offs ---------------------------------------------------------------

class SwHandOffTest : public SwBusFixture {
protected:
    std::atomic<bool> serving{false};
    std::atomic<int> delayMs{0};
    std::thread server;
    PipeDescriptor* pd = nullptr;

    void SetUp() override {
        SwBusFixture::SetUp();
        for (PipeDescriptor* p : {&pdSwitchIntRequest, &pdSwitchIntReturn, &pdSwitchLdapRequest, &pdSwitchLdapReturn}) {
            pipeInit(p, nullptr);
            pipeOpen(p);
        }
    }
    void TearDown() override {
        serving = false;
        if (server.joinable()) server.join();
        for (PipeDescriptor* p : {&pdSwitchIntRequest, &pdSwitchIntReturn, &pdSwitchLdapRequest, &pdSwitchLdapReturn})
            pipeClose(p);
        taskData[TASK_INT].ready = 0;
        taskData[TASK_LDAP].ready = 0;
        SwBusFixture::TearDown();
    }
    // A server task that answers every request with its channel word in an
    // answer frame, after the delay.
    void serve(PipeDescriptor* request) {
        serving = true;
        server = std::thread([this, request] {
            while (serving)
                pipeServeWait(request, 20, [](BinRequestBuffer* b, void* self) {
                    sleepMS(static_cast<SwHandOffTest*>(self)->delayMs);
                    b->answer.count = 0;
                    comFill8U(&b->answer, BIN_ACK);
                    comFill32U(&b->answer, b->channel);
                }, this, -1);
        });
    }
    static BinRequestBuffer request(uint8_t server, uint8_t code) {
        BinRequestBuffer b{};
        b.request.data[0] = BIN_ESC;
        b.request.data[1] = server;
        b.request.data[2] = code;
        b.request.count = 3;
        return b;
    }
};

TEST_F(SwHandOffTest, ChassisUnitRequestGoesToTaskIntAndComesBack) {
    static BinRequestBuffer b;
    b = request('<', 'F');
    EXPECT_EQ(swUpdateIntRequest(&b, 2, 500), 0);   // taskINT not ready
    taskData[TASK_INT].ready = -1;
    serve(&pdSwitchIntRequest);
    ASSERT_EQ(swUpdateIntRequest(&b, 2, 2000), 1);
    EXPECT_EQ(b.answer.count, 5);
    EXPECT_EQ(b.answer.data[0], BIN_ACK);
    EXPECT_EQ(getLE32(b.answer.data + 1), 2u);   // the unit went with it
    EXPECT_EQ(b.channel, 2u);
}

TEST_F(SwHandOffTest, StaleTokenOfAnEarlierTimeOutIsReadAway) {
    static BinRequestBuffer b;
    taskData[TASK_INT].ready = -1;
    b = request('<', 'F');
    EXPECT_EQ(swUpdateIntRequest(&b, 1, 50), 0);    // nobody serves: time-out
    EXPECT_EQ(b.answer.count, 0);
    serve(&pdSwitchIntRequest);                     // the old token is answered "ERROR"
    sleepMS(50);
    ASSERT_EQ(swUpdateIntRequest(&b, 3, 2000), 1);
    EXPECT_EQ(getLE32(b.answer.data + 1), 3u);
    EXPECT_FALSE(log->contains("swUpdateIntRequest(): invalid response"));
}

TEST_F(SwHandOffTest, DirectoryRequestGoesToTaskLdapOnlyWhileItIsReady) {
    static BinRequestBuffer b;
    b = request('{', 'O');
    EXPECT_EQ(swUpdateLdapRequest(&b, 2000), 0);
    taskData[TASK_LDAP].ready = -1;
    serve(&pdSwitchLdapRequest);
    ASSERT_EQ(swUpdateLdapRequest(&b, 2000), 1);
    EXPECT_EQ(b.answer.data[0], BIN_ACK);
    // The switching task's own buffer goes as it is.
    rbSwitchLdapRequest = request('{', 'O');
    ASSERT_EQ(swUpdateLdapRequest(&rbSwitchLdapRequest, 2000), 1);
    EXPECT_EQ(rbSwitchLdapRequest.answer.data[0], BIN_ACK);
}

TEST_F(SwHandOffTest, WrongTokenIsAnInvalidResponse) {
    static BinRequestBuffer b;
    b = request('{', 'O');
    taskData[TASK_LDAP].ready = -1;
    serving = true;
    server = std::thread([this] {
        char text[PIPE_TEXT_SIZE];
        while (serving) {
            if (pipeRead(&pdSwitchLdapRequest, text) > 0) pipeWrite(&pdSwitchLdapReturn, "ERROR");
            sleepMS(1);
        }
    });
    EXPECT_EQ(swUpdateLdapRequest(&b, 2000), 0);
    EXPECT_TRUE(log->contains("swUpdateLdapRequest(): invalid response"));
    EXPECT_EQ(b.answer.count, 0);
}

}  // namespace
