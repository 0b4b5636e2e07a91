// The simulated I/O boards: chassis keys, who listens when, acknowledges by
// RTS, the fault command and state lines, the bus rate and the pacing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <thread>

#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "COM.h"
#include "IOBOARD.h"
#include "MAIN.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "TestSupport.h"
#include "switch/SwBusFixture.h"

namespace {

std::string command(const char* line) {
    SimReply reply;
    simCommand(line, &reply);
    return std::string(reply.text, reply.len);
}

int64_t nowUs() {
    timeval tv;
    platTimeOfDay(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

TEST(SimIoBoardKeys, BoardAndExtenderLines) {
    TempRoot root;
    // The board logic of a plain chassis, whatever an earlier test loaded.
    ASSERT_EQ(simLoadText("matrix 48\n"), 0);
    ASSERT_EQ(simBoardInit(), 0);
    ASSERT_EQ(simSerialInit(), 0);
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"board 1\nboard 2 speed 200000\nextender 9 con 77\npace off\n", 0},
        {"board 0\n", 1},
        {"board 73\n", 1},
        {"board 1 speed 9600\n", 1},
        {"board 1 speed 200000 version X\n", 1},
        {"board 1 colour red\n", 1},
        {"board 1 version ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n", 1},
        {"board 1\nboard 1\n", 1},
        {"board 1\nextender 9 con\n", 1},
        {"board 1\nextender 1 cable\n", 1},
        {"board 1\nextender 1 cpu 12 13\n", 1},
        {"board 1\nextender 1 cpu -4\n", 1},
        {"pace maybe\n", 1},
        {"matrix 48\nboard 37\n", 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(simLoadText(c.text), 0) << c.text;
        EXPECT_EQ(simIoBoardInit(), c.result) << c.text;
        simIoBoardStop();
    }

    // The version text keeps its blanks; a board without the fast bus says so.
    ASSERT_EQ(simLoadText("board 4 version ZIO8HDM  SYS 2 F02.01 03.04.25 speed 200000\nboard 5\n"), 0);
    ASSERT_EQ(simIoBoardInit(), 0);
    EXPECT_TRUE(simIoBoardPresent(4));
    EXPECT_FALSE(simIoBoardPresent(3));
    EXPECT_EQ(simIoBoardStatus(4), 0x3u);
    EXPECT_EQ(simIoBoardStatus(5), 0x43u);
    comInit();
    pioInit();
    g_nFirstModul = 1;
    swModulSpeed = SW_SPEED_SLOW;   // the rate a board starts at
    pioCtsSet(4);
    swBusOpen("test", 4);
    swFrameBegin('(', 'O', true);
    swFramePut16(0xFFFF);
    swFramePut16(1);
    swFrameEnd();
    comWriteTX(&comIoUart);
    ASSERT_EQ(binWaitACK(&comIoUart, 500), 3);
    // The board's own module row: its version text from byte 9 + 12.
    static uint8_t answer[53];
    int got = 1;
    while (got < 53) {
        if (comGet(&comIoUart, &answer[got]) == 1) ++got;
        else if (comWait(&comIoUart, 200) != 0) break;
    }
    pioCtsClear(-1);
    ASSERT_EQ(got, 53);
    EXPECT_EQ(memcmp(answer + 9 + 12, "ZIO8HDM  SYS 2 F02.01 03.04.25", 30), 0);
    comClose(&comIoUart);
    spiClose(&spiPIO);
    simIoBoardStop();
    EXPECT_FALSE(simIoBoardPresent(4));
    simSerialExit();
    simBoardStop();
}

class SimIoBoardTest : public SwBusFixture {
protected:
    // A 3-byte frame to whoever listens; the first answer byte, 0 for none.
    uint8_t ask(uint8_t server, uint8_t request) {
        swBusOpen("test", 0);
        swFrameBegin(server, request, false);
        comWriteTX(&comIoUart);
        int r = binWaitACK(&comIoUart, 100);
        return r == 1 ? BIN_ACK : r == 2 ? BIN_NAK : r == 3 ? BIN_ESC : 0;
    }
};

TEST_F(SimIoBoardTest, OnlyTheSelectedBoardListens) {
    EXPECT_EQ(ask('(', 'Q'), 0);
    for (int slot : boards) EXPECT_TRUE(frames(slot).empty());

    pioCtsSet(2);
    EXPECT_EQ(ask('(', 'Q'), BIN_ESC);
    pioCtsClear(-1);
    EXPECT_TRUE(frames(1).empty());
    ASSERT_EQ(frames(2).size(), 1u);
    EXPECT_EQ(frames(2)[0].answer, BIN_ESC);
    EXPECT_EQ(frames(2)[0].broadcast, 0);
}

// A board whose CTS line goes inactive while its frame comes in (the CPU
// board gave up waiting) keeps its answer: the next board asked reads only
// its own.
TEST_F(SimIoBoardTest, ABoardNoLongerSelectedKeepsItsAnswer) {
    pioCtsSet(2);
    swBusOpen("test", 0);
    const uint8_t esc = BIN_ESC;
    comClearAll(&comIoUart);
    comPutTX(&comIoUart, &esc, 1);
    comWriteTX(&comIoUart);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // the frame has begun
    pioCtsClear(-1);
    const uint8_t rest[2] = {'(', 'Q'};
    comClearAll(&comIoUart);
    comPutTX(&comIoUart, rest, 2);
    comWriteTX(&comIoUart);
    EXPECT_EQ(binWaitACK(&comIoUart, 200), 4);   // time-out

    pioCtsSet(1);
    EXPECT_EQ(ask('(', 'Q'), BIN_ESC);
    pioCtsClear(-1);
    ASSERT_EQ(frames(1).size(), 1u);
    EXPECT_EQ(frames(1)[0].answer, BIN_ESC);
}

TEST_F(SimIoBoardTest, BroadcastIsAcknowledgedByRtsUntilTheLineIsReleased) {
    simIoBoardSetFault(3, SIM_IO_FAULT_NAK);
    pioOutOff(PIO_OUT_CTS_BCAST);
    EXPECT_EQ(ask('{', 'M'), 0);   // no answer bytes on a broadcast
    auto start = std::chrono::steady_clock::now();
    while (pioRTSBit(2) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    }
    EXPECT_NE(pioRTSBit(1), 0u);
    EXPECT_NE(pioRTSBit(2), 0u);
    EXPECT_EQ(pioRTSBit(3), 0u);
    EXPECT_TRUE(simIoBoardHolding(1));
    EXPECT_FALSE(simIoBoardHolding(3));
    pioOutOn(PIO_OUT_CTS_BCAST);
    start = std::chrono::steady_clock::now();
    while (pioRTS() != 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
    }
    EXPECT_EQ(pioRTS(), 0u);
}

TEST_F(SimIoBoardTest, FaultCommandAndStateLines) {
    EXPECT_EQ(command("board fault 2 nak"), "ok\n");
    EXPECT_EQ(simIoBoardFault(2), SIM_IO_FAULT_NAK);
    pioCtsSet(2);
    EXPECT_EQ(ask('(', 'Q'), BIN_NAK);
    pioCtsClear(-1);
    EXPECT_EQ(command("board fault 2 silent"), "ok\n");
    pioCtsSet(2);
    EXPECT_EQ(ask('(', 'Q'), 0);
    pioCtsClear(-1);
    EXPECT_EQ(command("board fault 2 none"), "ok\n");
    for (const char* bad : {"board fault 9 nak", "board fault 2 late", "board fault x nak", "board", "board insert 1"})
        EXPECT_EQ(command(bad).rfind("error:", 0), 0u) << bad;

    std::string state = command("state");
    EXPECT_NE(state.find("board 1: status 0x00000043 rate 200000 fault none id 0 frames 0 last:\n"),
              std::string::npos)
        << state;
    EXPECT_NE(state.find("board 2: status 0x00000043 rate 200000 fault none id 0 frames 1 last: (Q NAK\n"),
              std::string::npos)
        << state;
}

// The KVM frames go to every board by the broadcast line: each board
// acknowledges at once and sets the mode in its copy of the extender records
// by the CPU board's own rule, so its copy stays the live one.
TEST_F(SimIoBoardTest, KvmFramesAreAcknowledgedAndTaken) {
    int con = cfgFxCon(&cfgData, {9, 10});
    cfgFxCon(&cfgData, {11});   // extender 3, of another console
    for (int ext = 1; ext <= 3; ++ext) cfgFxExtAt(&cfgData, ext).flags |= CFG_EXT_ONLINE;
    ASSERT_EQ(swUpdateExtData(0, 3), 1);
    ASSERT_EQ(swUpdateConData(0, 2), 1);
    const size_t exts = offsetof(CfgRecord, ext), extSize = 3 * sizeof(CfgExtRecord);
    for (int slot : boards) ASSERT_TRUE(boardHolds(slot, exts, extSize)) << slot;

    auto send = [](std::initializer_list<uint8_t> frame) {
        static BinRequestBuffer rb;
        memset(&rb, 0, sizeof(rb));
        for (uint8_t byte : frame) rb.request.data[rb.request.count++] = byte;
        auto begin = std::chrono::steady_clock::now();
        int result = swUpdateRequest(&rb, 9050, 255);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
        return result;
    };
    uint16_t conId = static_cast<uint16_t>(uint32_t(cfgFxConAt(&cfgData, con).id));
    // '[f': KVM on for both extenders of the console.
    EXPECT_EQ(send({BIN_ESC, '[', 'f', 9, 0, static_cast<uint8_t>(conId), static_cast<uint8_t>(conId >> 8), 2, 0}), 1);
    for (int ext : {1, 2}) cfgExtSetKVMFlag(&cfgData, ext, 2);
    // '[j': KVM on for the other console's extender, and off again.
    uint32_t extId = cfgFxExtAt(&cfgData, 3).id;
    for (uint8_t mode : {2, 1}) {
        EXPECT_EQ(send({BIN_ESC, '[', 'j', 13, 0, static_cast<uint8_t>(conId), static_cast<uint8_t>(conId >> 8),
                        static_cast<uint8_t>(extId), static_cast<uint8_t>(extId >> 8),
                        static_cast<uint8_t>(extId >> 16), static_cast<uint8_t>(extId >> 24), mode, 0}),
                  1);
        cfgExtSetKVMFlag(&cfgData, 3, mode);
    }
    EXPECT_NE(uint32_t(cfgFxExtAt(&cfgData, 1).flags) & CFG_EXT_KVM_ON, 0u);
    for (int slot : boards) {
        EXPECT_TRUE(boardHolds(slot, exts, extSize)) << slot;
        auto f = framesOf(slot, '[', 'f');
        ASSERT_EQ(f.size(), 1u) << slot;
        EXPECT_EQ(f[0].broadcast, 1);
        EXPECT_EQ(f[0].answer, BIN_ACK);
        EXPECT_EQ(framesOf(slot, '[', 'j').size(), 2u) << slot;
    }
    EXPECT_FALSE(log->contains("swWaitACK(): timeout"));
}

TEST_F(SimIoBoardTest, SlowBoardRefusesTheFastBus) {
    start("board 1 speed 200000\nboard 2\n");
    EXPECT_EQ(swSetComSpeed(1, nullptr, SW_SPEED_FAST), 0);
    EXPECT_EQ(simIoBoardRate(1), SW_SPEED_SLOW);
    EXPECT_EQ(swSetComSpeed(1, nullptr, SW_SPEED_SLOW), 1);
    EXPECT_EQ(swSetComSpeed(2, nullptr, SW_SPEED_FAST), 1);
    // The board takes the new rate once its acknowledge is out.
    EXPECT_TRUE(waitUntil([] { return simIoBoardRate(2) == SW_SPEED_FAST; }, 2000)) << simIoBoardRate(2);
}

TEST_F(SimIoBoardTest, PacedBusTakesTheWireTime) {
    start("board 1\npace on\n");
    platClockScale(10);
    // 8013 bytes at 200000 baud, ten bits each: 400.65 ms on the wire.
    static uint8_t bytes[8000];
    swBusOpen("test", 1);
    swFrameBegin('(', 'B', true);
    swFramePut32(1000);
    swFramePut32(sizeof(bytes));
    swFramePut(bytes, sizeof(bytes));
    swFrameEnd();
    pioCtsSet(1);
    int64_t begin = nowUs();
    comWriteTX(&comIoUart);
    EXPECT_EQ(binWaitACK(&comIoUart, 2000), 1);
    int64_t took = nowUs() - begin;
    pioCtsClear(-1);
    EXPECT_GE(took, 400650);
}

TEST(SimIoBoardFirmware, StateAndFaultThroughTheControlSocket) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, "matrix 48\nboard 1\nboard 3 speed 200000\nextender 1 cpu\n", 10.0));
    ASSERT_TRUE(fw.waitFor("taskMAIN: ready")) << fw.output();
    // Both boards are pushed at start-up; board 3 stays at 200000.
    std::string state = fw.control("state");
    EXPECT_NE(state.find("board 1: status 0x0000004F"), std::string::npos) << state;
    EXPECT_NE(state.find("board 3: status 0x0000000F"), std::string::npos) << state;
    EXPECT_EQ(fw.control("board fault 3 silent"), "ok\n");
    EXPECT_NE(fw.control("state").find("board 3: status 0x0000000F rate 200000 fault silent"), std::string::npos);
    EXPECT_EQ(fw.control("board fault 2 silent").rfind("error:", 0), 0u);
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(5000));
}

}  // namespace
