// Board logic driver (SPI layer, register accessors, named lines) against the
// simulated board logic device.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BOARD.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "PLAT.h"
#include "SIM.h"
#include "support/TestSupport.h"

namespace {

// Runs the board logic driver against a simulated device and compares three views of the same
// lines: the software words such as nOutPio and nCtsPio, the last written words such as spiOUT and
// spiCTS1, and what the device itself reports. A test calls start() with a chassis text, which
// loads the simulation, brings the device up and only then runs pioInit(), since the driver opens
// the device there. Afterwards the test changes lines from one side and reads them from the other.
// The driver's state is global, so SetUp() resets slot range, roles and present modules, and
// TearDown() closes the driver before the device stops.
class PioTest : public ::testing::Test {
protected:
    TempRoot root;

    void SetUp() override {
        g_nFirstModul = 1;
        g_nPrimaryCpu = 0;
        g_nSecondaryCpu = 0;
        modStatus[0] = modStatus[1] = 0;
    }

    void TearDown() override {
        // The driver lets go of its handle while the device still exists; only then is the
        // simulation taken down.
        spiClose(&spiPIO);
        simBoardStop();
    }

    // Brings up the simulated device with the chassis text and starts the
    // driver on it.
    void start(const char* chassis) {
        // Table tests call start() once per row, so a device left open by the row before is closed
        // before the simulation is set up again.
        spiClose(&spiPIO);
        ASSERT_EQ(simLoadText(chassis), 0);
        ASSERT_EQ(simBoardInit(), 0);
        pioInit();
        ASSERT_GE(spiPIO.fd, 0);
    }
};

// A new start of the driver gives back the device that the one before had
// open, so starts in one process never run out of device handles.
TEST_F(PioTest, StartGivesBackTheDeviceItHadOpen) {
    start("front-switch off\n");
    // start() closes the handle itself, so the loop calls pioInit() directly: here it is pioInit()
    // that has to release the open one.
    for (int again = 0; again < 40; ++again) {
        pioInit();
        ASSERT_GE(spiPIO.fd, 0) << "start " << again;
    }
}

TEST_F(PioTest, InitWritesTheInitialWordAndReadsTheLines) {
    start("jumpers JP3\nfront-switch off\n");
    // The same word must stand in the software copy, in the device and in the record of the last
    // write. If they disagreed, a later change could be skipped as already written.
    EXPECT_EQ(nOutPio.load(), 0x00031DF8u);
    EXPECT_EQ(simBoardOut(), 0x00031DF8u);
    EXPECT_EQ(spiOUT, 0x00031DF8u);
    EXPECT_EQ(nInPio, simBoardIn());
    // A CTS line is active at 0, so all ones means that no module is being addressed.
    EXPECT_EQ(nCtsPio[0], 0xFFFFFFFFu);
    EXPECT_EQ(nCtsPio[1], 0xFFFFFFFFu);
    // 1 is a start value that differs from the poll results seen in these tests (0, 0x100, 0x1000
    // and 0x1100), so the first poll that counts reports a change even with the switch off. The
    // timer of 2 is the number of polls ignored before that.
    EXPECT_EQ(nSwitchValue.load(), 1);
    EXPECT_EQ(nSwitchTimer.load(), 2);
    EXPECT_EQ(nSwitchEvent.load(), 0);
    EXPECT_EQ(strcmp(spiPIO.path, "/dev/spidev1.0"), 0);
}

// The expected values are the masks that the functions return, not 0 or 1: the front switch gives
// 0x100 and the partner CPU 0x1000. Callers may test them for non-zero but not compare them with
// 1.
struct InputCase {
    const char* chassis;
    uint32_t jp1, jp2, jp3, ms48c, ms8c, sw, msActive, cpuActive;
};

TEST_F(PioTest, InputTestsFollowTheLines) {
    // The first row is the bare chassis, where every test reads 0. The third row gives the jumpers
    // on two lines, which must add up and not replace one another.
    const InputCase cases[] = {
        {"", 0, 0, 0, 0, 0, 0, 0, 0},
        {"jumpers JP1 JP2 JP3", 1, 2, 4, 0, 0, 0, 0, 0},
        {"jumpers JP2\njumpers JP3", 0, 2, 4, 0, 0, 0, 0, 0},
        {"brisa on\npin8 on", 0, 0, 0, 0x10, 0x20, 0, 0, 0},
        {"front-switch on", 0, 0, 0, 0, 0, 0x100, 0, 0},
        {"partner-active on\npartner-cpu on", 0, 0, 0, 0, 0, 0, 0x800, 0x1000},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.chassis);
        start(c.chassis);
        EXPECT_EQ(pioJP1(), c.jp1);
        EXPECT_EQ(pioJP2(), c.jp2);
        EXPECT_EQ(pioJP3(), c.jp3);
        EXPECT_EQ(pioMS48c(), c.ms48c);
        EXPECT_EQ(pioMS8c(), c.ms8c);
        EXPECT_EQ(pioSWITCH(), c.sw);
        EXPECT_EQ(pioMSActive(), c.msActive);
        EXPECT_EQ(pioCPUActive(), c.cpuActive);
    }
}

TEST_F(PioTest, InputTestsReadTheDeviceAfresh) {
    start("");
    EXPECT_EQ(pioJP1(), 0u);
    // The line changes with no new pioInit(), so the next call has to fetch it from the device; an
    // answer from the word read at the start would still be 0.
    simBoardSetIn(0x1, 0x0);   // JP1 put on while running
    EXPECT_EQ(pioJP1(), 1u);
    simBoardSetFrontSwitch(true);
    EXPECT_EQ(pioSWITCH(), 0x100u);
}

// The expected roles exclude one another: a row has at most one of the four set.
struct RoleCase {
    const char* roles;
    bool loopback;
    int master, slave, primary, secondary;
};

TEST_F(PioTest, RolePinsWithTheLoopBackTest) {
    // Pins 11 and 10 mean master and slave with or without the loop-back. Pins 01 and 00 mean
    // primary and secondary only if the loop-back test passes; without it they give no role, so 00
    // is not mistaken for a secondary board.
    const RoleCase cases[] = {
        {"00", true, 0, 0, 0, 1},  {"00", false, 0, 0, 0, 0},
        {"01", true, 0, 0, 1, 0},  {"01", false, 0, 0, 0, 0},
        {"10", true, 0, 1, 0, 0},  {"10", false, 0, 1, 0, 0},
        {"11", true, 1, 0, 0, 0},  {"11", false, 1, 0, 0, 0},
    };
    for (const RoleCase& c : cases) {
        std::string chassis = std::string("roles ") + c.roles + "\nloopback " + (c.loopback ? "on" : "off");
        SCOPED_TRACE(chassis);
        start(chassis.c_str());
        EXPECT_EQ(pioMSMaster(), c.master);
        EXPECT_EQ(pioMSSlave(), c.slave);
        EXPECT_EQ(pioMSPrimary(), c.primary);
        EXPECT_EQ(pioMSSecondary(), c.secondary);
    }
}

// A passed test returns 1 and leaves the loop line at 0; the case without loop-back below returns
// 0 and has to leave it at 1 in the software word and in the device alike.
TEST_F(PioTest, DesignOkayDrivesTheLoopBackLine) {
    start("loopback on");
    EXPECT_EQ(pioDesignOkay(), 1);
    EXPECT_EQ(simBoardOut() & PIO_OUT_LOOP, 0u);

    start("loopback off");
    EXPECT_EQ(pioDesignOkay(), 0);
    // A failed test leaves the line set.
    EXPECT_NE(simBoardOut() & PIO_OUT_LOOP, 0u);
    EXPECT_NE(nOutPio.load() & PIO_OUT_LOOP, 0u);
}

TEST_F(PioTest, UnchangedWritesCostNoTransfer) {
    start("");
    int t = simBoardTransfers();
    pioLED1On();
    EXPECT_EQ(simBoardTransfers(), t + 1);
    // This call and the two after it leave the word as it is: LED1 is on already, and the coloured
    // LEDs and the broadcast bit are at 1 from the initial word. The transfer count therefore
    // stays at t + 1.
    pioLED1On();
    pioLEDOff();   // the coloured LEDs are already off
    pioOutOn(PIO_OUT_CTS_BCAST);
    EXPECT_EQ(simBoardTransfers(), t + 1);
    // 3 means that nothing was written. It is returned here for an unchanged word, and in later
    // tests also when no device takes the write.
    EXPECT_EQ(spiWriteOUT(&spiPIO, nOutPio.load()), 3);

    // The CTS lines start inactive in the cache and reach the device with
    // the first write that differs from the last written words.
    t = simBoardTransfers();
    // The cache does not change here, yet the write goes out, because the last written CTS word is
    // still 0 after the start. One transfer carries both CTS words, which is why the calls for
    // slot 5 and for all slots after it find nothing left to send.
    EXPECT_EQ(pioCtsClear(5), 0);
    EXPECT_EQ(simBoardTransfers(), t + 1);
    EXPECT_EQ(pioCtsClear(5), 3);
    EXPECT_EQ(pioCtsClear(0), 3);
    EXPECT_EQ(simBoardTransfers(), t + 1);
}

TEST_F(PioTest, LedFunctionsChangeTheirBitOnly) {
    start("");
    // The coloured LEDs light at 0 and LED1 to LED3 at 1, so On clears the bit here and sets it
    // for LED1.
    EXPECT_EQ(pioLEDUREDOn() & PIO_OUT_URED, 0u);
    EXPECT_EQ(simBoardOut() & PIO_OUT_URED, 0u);
    EXPECT_EQ(pioLED1On() & PIO_OUT_LED1, PIO_OUT_LED1);
    EXPECT_EQ(simBoardOut() & PIO_OUT_LED1, PIO_OUT_LED1);
    pioLED3On();
    pioLEDLBLUEOn();
    uint32_t before = nOutPio.load();
    uint32_t after = pioLEDOff();
    // pioLEDOff() keeps bits 0 to 2, sets the coloured bits to 1, which is dark, and leaves
    // everything above bit 8 alone.
    EXPECT_EQ(after & 0x7u, before & 0x7u);
    EXPECT_EQ(after & PIO_OUT_COLOURED, PIO_OUT_COLOURED);
    EXPECT_EQ(after & ~0x1FFu, before & ~0x1FFu);
    EXPECT_EQ(simBoardOut(), after);

    // Each of the 27 functions against the bit it drives and its sense.
    struct LedRow {
        uint32_t (*on)();
        uint32_t (*off)();
        uint32_t (*toggle)();
        uint32_t bit;
        // True where a 1 lights the LED; the coloured ones are lit by a 0.
        bool litHigh;
    };
    const LedRow rows[] = {
        {pioLED1On, pioLED1Off, pioLED1Toggle, PIO_OUT_LED1, true},
        {pioLED2On, pioLED2Off, pioLED2Toggle, PIO_OUT_LED2, true},
        {pioLED3On, pioLED3Off, pioLED3Toggle, PIO_OUT_LED3, true},
        {pioLEDUGREENOn, pioLEDUGREENOff, pioLEDUGREENToggle, PIO_OUT_UGREEN, false},
        {pioLEDUREDOn, pioLEDUREDOff, pioLEDUREDToggle, PIO_OUT_URED, false},
        {pioLEDUBLUEOn, pioLEDUBLUEOff, pioLEDUBLUEToggle, PIO_OUT_UBLUE, false},
        {pioLEDLGREENOn, pioLEDLGREENOff, pioLEDLGREENToggle, PIO_OUT_LGREEN, false},
        {pioLEDLREDOn, pioLEDLREDOff, pioLEDLREDToggle, PIO_OUT_LRED, false},
        {pioLEDLBLUEOn, pioLEDLBLUEOff, pioLEDLBLUEToggle, PIO_OUT_LBLUE, false},
    };
    for (const LedRow& r : rows) {
        SCOPED_TRACE(r.bit);
        // The word without the tested bit is taken afresh for every row, because the LED of the
        // row before stays lit. Comparing whole words makes a function fail if it touches any
        // other bit.
        uint32_t rest = nOutPio.load() & ~r.bit;
        // For a coloured LED lit is 0: On must return rest alone and Off rest with the bit set.
        // For LED1 it is the other way round.
        uint32_t lit = r.litHigh ? r.bit : 0;
        EXPECT_EQ(r.on(), rest | lit);
        EXPECT_EQ(r.off(), rest | (lit ^ r.bit));
        // The toggle follows Off, so it has to light the LED again.
        EXPECT_EQ(r.toggle(), rest | lit);
        EXPECT_EQ(simBoardOut(), rest | lit);
    }
}

TEST_F(PioTest, WatchdogAndLedChangesReachTheHistory) {
    start("");
    // The history already holds what the start recorded, so events are counted from here.
    int events = simBoardHistoryCount();
    pioWDToggle();
    pioWDToggle();
    pioWDToggle();
    pioOutOff(PIO_OUT_XP_RESET);   // not an LED or watchdog change
    pioLED2On();
    EXPECT_EQ(simBoardWatchdogToggles(), 3);
    // Five calls make four events: three watchdog edges and LED2. The reset line reaches the
    // device without an event of its own and shows up in the word of the next one, e[3].
    ASSERT_EQ(simBoardHistoryCount(), events + 4);
    SimBoardEvent e[4];
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(simBoardHistory(events + i, &e[i]));
    EXPECT_NE(e[0].out & PIO_OUT_WATCHDOG, 0u);
    EXPECT_EQ(e[1].out & PIO_OUT_WATCHDOG, 0u);
    EXPECT_NE(e[2].out & PIO_OUT_WATCHDOG, 0u);
    EXPECT_NE(e[3].out & PIO_OUT_LED2, 0u);
    EXPECT_EQ(e[3].out & PIO_OUT_XP_RESET, 0u);
    for (int i = 1; i < 4; ++i) EXPECT_GE(e[i].us, e[i - 1].us);
}

TEST_F(PioTest, IntSelectDrivesTheUnitBits) {
    start("");
    const struct {
        int unit;
        // The unit number goes into bits 20 and 21, so 3 sets both. 7 and -1 would also give 3 if
        // they were merely masked to two bits; the expected 0 shows that units out of range select
        // nothing. 7 follows a 3 so that old bits really have to be cleared.
        uint32_t bits;
    } cases[] = {{1, 1u << 20}, {2, 1u << 21}, {3, 3u << 20}, {0, 0}, {3, 3u << 20}, {7, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        uint32_t word = pioIntSelect(c.unit);
        EXPECT_EQ(word & PIO_OUT_UNIT, c.bits);
        EXPECT_EQ(simBoardOut(), word);
        // Outside the unit field the word must remain the initial one, whatever was selected
        // before.
        EXPECT_EQ(word & ~PIO_OUT_UNIT, PIO_OUT_INITIAL);
    }
}

TEST_F(PioTest, SwitchValueIgnoresTheFirstTwoPolls) {
    start("front-switch off");
    // The start leaves the timer at 2, so two polls return 0 and keep the value 1. The third takes
    // the real value 0, which differs from 1 and is therefore reported as a change.
    EXPECT_EQ(pioSwitchUpdate(), 0);
    EXPECT_EQ(nSwitchValue.load(), 1);
    EXPECT_EQ(pioSwitchUpdate(), 0);
    EXPECT_EQ(nSwitchValue.load(), 1);
    EXPECT_EQ(nSwitchEvent.load(), 0);
    EXPECT_EQ(pioSwitchUpdate(), 1);
    EXPECT_EQ(nSwitchValue.load(), 0);
    EXPECT_EQ(nSwitchEvent.load(), -1);
    // The event mark stays at -1 until somebody takes it back; a poll without a change must not
    // raise it again.
    nSwitchEvent = 0;
    EXPECT_EQ(pioSwitchUpdate(), 0);
    EXPECT_EQ(nSwitchEvent.load(), 0);

    simBoardSetFrontSwitch(true);
    // Once the two ignored polls are over, a single poll is enough to take a change over.
    EXPECT_EQ(pioSwitchUpdate(), 1);
    EXPECT_EQ(nSwitchValue.load(), 0x100);
    EXPECT_EQ(nSwitchEvent.load(), -1);
    simBoardSetFrontSwitch(false);
    EXPECT_EQ(pioSwitchUpdate(), 1);
    EXPECT_EQ(nSwitchValue.load(), 0);
}

TEST_F(PioTest, SwitchValueTakesThePartnerCpuOnAPrimaryOrSecondaryBoard) {
    const struct {
        const char* chassis;
        int32_t value;
    } cases[] = {
        {"roles 01\nloopback on\npartner-cpu on", 0x1000},
        {"roles 00\nloopback on\npartner-cpu on\nfront-switch on", 0x1100},
        {"roles 01\nloopback off\npartner-cpu on", 0},   // single board: line not used
        {"roles 11\nloopback on\npartner-cpu on", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chassis);
        start(c.chassis);
        // The roles are read after start(), when the pins are those of the new chassis; the poll
        // uses these globals to decide whether the partner line counts.
        g_nPrimaryCpu = pioMSPrimary();
        g_nSecondaryCpu = pioMSSecondary();
        // Two polls are ignored after a start, so the third is the first that can replace the
        // initial 1. That is why the rows without a line in use expect 0.
        for (int i = 0; i < 3; ++i) pioSwitchUpdate();
        EXPECT_EQ(nSwitchValue.load(), c.value);
    }
}

TEST_F(PioTest, CtsLinesOfPresentModules) {
    start("");
    modStatus[0] = 0x00000005;   // slots 1 and 3
    modStatus[1] = 0x00000001;   // slot 33
    EXPECT_EQ(pioCtsSet(0), 0);
    for (int line = 1; line <= 40; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(simBoardCtsActive(line), line == 1 || line == 3 || line == 33);
    }
    EXPECT_EQ(pioCtsClear(0), 0);
    for (int line = 1; line <= 40; ++line) EXPECT_FALSE(simBoardCtsActive(line));
    EXPECT_EQ(nCtsPio[0], 0xFFFFFFFFu);
    EXPECT_EQ(nCtsPio[1], 0xFFFFFFFFu);

    // One slot at a time; slot 34 is bit 1 of the second word.
    pioCtsSet(34);
    // Neither slot 34 nor slot 2 is marked present, so a call for one slot does not ask modStatus.
    // Slot 2 is bit 1 of the first word, and both words become 0xFFFFFFFD.
    pioCtsSet(2);
    EXPECT_EQ(nCtsPio[1], 0xFFFFFFFDu);
    EXPECT_EQ(nCtsPio[0], 0xFFFFFFFDu);
    EXPECT_TRUE(simBoardCtsActive(34));
    EXPECT_TRUE(simBoardCtsActive(2));
    pioCtsClear(34);
    EXPECT_FALSE(simBoardCtsActive(34));
    EXPECT_TRUE(simBoardCtsActive(2));

    // Broadcast: the present lines and OUT bit 16.
    pioCtsBcastSet();
    EXPECT_TRUE(simBoardBroadcastActive());
    EXPECT_TRUE(simBoardCtsActive(1));
    EXPECT_TRUE(simBoardCtsActive(33));
    pioCtsBcastClear();
    EXPECT_FALSE(simBoardBroadcastActive());
    for (int line = 1; line <= 40; ++line) EXPECT_FALSE(simBoardCtsActive(line));
}

TEST_F(PioTest, SlotPositionsFollowTheFirstSlotOfTheBoard) {
    start("");
    g_nFirstModul = 37;   // second board of a pair
    // Slot 38 of a board that starts at 37 is position 38 - 37 + 1 = 2, and the device knows
    // positions only.
    pioCtsSet(38);
    EXPECT_TRUE(simBoardCtsActive(2));
    simBoardSetRdy(1, true);
    EXPECT_EQ(pioRDYBit(37), 1u);
    EXPECT_EQ(pioRDYBit(1), 0u);   // outside this board's range

    // A broadcast from a board whose range is not known yet still means
    // every present module, not the slot that would sit at position 1.
    g_nFirstModul = 0;
    modStatus[0] = 0x6;
    pioCtsBcastClear();
    pioCtsBcastSet();
    EXPECT_FALSE(simBoardCtsActive(1));
    EXPECT_TRUE(simBoardCtsActive(2));
    EXPECT_TRUE(simBoardCtsActive(3));
}

TEST_F(PioTest, RdyAndRtsLinesPerSlot) {
    start("");
    EXPECT_EQ(pioRDY(), 0u);
    EXPECT_EQ(pioRTS(), 0u);
    simBoardSetRdy(33, true);
    EXPECT_EQ(pioRDYBit(33), 1u);   // bit 0 of the second word
    EXPECT_EQ(pioRDYBit(1), 0u);
    // The call for one slot has refreshed both cached words, not just the one it needed.
    EXPECT_EQ(nRdyPio[0], 0u);
    EXPECT_EQ(nRdyPio[1], 1u);
    simBoardSetRdy(1, true);
    simBoardSetRdy(36, true);
    EXPECT_NE(pioRDY(), 0u);
    EXPECT_EQ(nRdyPio[0], 1u);
    // Position 36 is bit 3 of the second word, and with position 33 still ready that makes 0x8 |
    // 0x1 = 0x9.
    EXPECT_EQ(nRdyPio[1], 0x9u);
    // 0 and 65 lie just outside the 64 positions of the two words and must read as not ready.
    EXPECT_EQ(pioRDYBit(0), 0u);
    EXPECT_EQ(pioRDYBit(65), 0u);

    simBoardSetRts(2, true);
    EXPECT_EQ(pioRTS(), 2u);
    // The result is the masked bit, so slot 2 gives 2 and not 1.
    EXPECT_EQ(pioRTSBit(2), 2u);
    EXPECT_EQ(pioRTSBit(33), 0u);
    simBoardSetRts(2, false);
    EXPECT_EQ(pioRTSBit(2), 0u);
    EXPECT_EQ(pioRTS(), 0u);
}

TEST_F(PioTest, UnreadableDeviceReadsEveryJumperAndSwitchAsClear) {
    simBoardStop();   // no device answers at /dev/spidev1.0
    pioInit();
    EXPECT_EQ(spiPIO.fd, -1);
    // With nothing to read, the input word falls back to a fixed pattern in which no jumper,
    // switch or partner line counts as set.
    EXPECT_EQ(nInPio, PIO_IN_CLEAR);
    EXPECT_EQ(pioJP1(), 0u);
    EXPECT_EQ(pioJP2(), 0u);
    EXPECT_EQ(pioJP3(), 0u);
    EXPECT_EQ(pioMS48c(), 0u);
    EXPECT_EQ(pioMS8c(), 0u);
    EXPECT_EQ(pioSWITCH(), 0u);
    EXPECT_EQ(pioMSActive(), 0u);
    EXPECT_EQ(pioCPUActive(), 0u);
    // No role may be reported either: pins that cannot be read must not turn the board into one
    // half of a pair.
    EXPECT_EQ(pioMSMaster(), 0);
    EXPECT_EQ(pioMSSlave(), 0);
    EXPECT_EQ(pioMSPrimary(), 0);
    EXPECT_EQ(pioMSSecondary(), 0);
    EXPECT_EQ(pioRDY(), 0u);
    EXPECT_EQ(pioRTS(), 0u);
    // The third poll moves the value from its initial 1 to 0, so the countdown works without a
    // device too.
    for (int i = 0; i < 3; ++i) pioSwitchUpdate();
    EXPECT_EQ(nSwitchValue.load(), 0);
    // Writes have no effect on the device but the software word goes on.
    EXPECT_EQ(spiWriteOUT(&spiPIO, 0x12345678), 3);
    EXPECT_NE(pioLED1On() & PIO_OUT_LED1, 0u);
    // The record of the last write stays at 0 although the software word has LED1 set, so the two
    // may differ while no write succeeds.
    EXPECT_EQ(spiOUT, 0u);
    // The raw transfers report failure as 0, unlike spiWriteOUT(), which returns 3.
    EXPECT_EQ(spiRead(&spiPIO, SPI_REG_IN, 4), 0);
    EXPECT_EQ(spiWrite(&spiPIO, 6), 0);
}

// A device lost while running differs from one that never opened: the input word keeps the last
// good reading instead of falling back to the clear pattern, so a pulled connection does not look
// like a changed jumper.
TEST_F(PioTest, LostDeviceKeepsTheLastLines) {
    start("jumpers JP1\nfront-switch on");
    EXPECT_EQ(pioJP1(), 1u);
    EXPECT_EQ(pioSWITCH(), 0x100u);
    uint32_t out = spiOUT;
    simBoardStop();
    EXPECT_EQ(pioJP1(), 1u);
    EXPECT_EQ(pioSWITCH(), 0x100u);
    EXPECT_EQ(pioJP3(), 0u);
    pioLED1On();
    // Keeping the old word here means that the same change still differs from the record and is
    // not skipped as already written.
    EXPECT_EQ(spiOUT, out);   // a failed write is not recorded as written
    EXPECT_EQ(pioCtsSet(1), 3);
    // The start does not write the CTS words, so the record is still 0, and the failed write must
    // leave it so.
    EXPECT_EQ(spiCTS1, 0u);
}

TEST_F(PioTest, OpenRefusesOtherDevices) {
    start("");
    SpiDevice other;
    memset(&other, 0, sizeof(other));
    snprintf(other.path, sizeof(other.path), "%s", "/dev/spidev0.0");
    // After the memset the handle would be 0, which is a valid descriptor, so it is set to -1 to
    // show that the refused open leaves it closed.
    other.fd = -1;
    EXPECT_EQ(spiOpen(&other), 3);
    EXPECT_EQ(other.fd, -1);
    EXPECT_EQ(spiOpen(nullptr), 3);
}

TEST_F(PioTest, VersionFromTheLogicOrTheUpdateFile) {
    start("version PXP 2.07 2023-05-11");
    EXPECT_STREQ(spiVersion, "PXP 2.07 2023-05-11");
    // The result is the fixed length 30 of a version text, although this one has 19 characters.
    EXPECT_EQ(spiGetVersion(&spiPIO, "ZEMRPXP"), 30);

    // No answer from the logic: the update file's text (after its first 5
    // bytes), or nothing without the file.
    start("");
    EXPECT_STREQ(spiVersion, "");
    // HEAD: fills the 5 skipped bytes and the text is padded with blanks to exactly 30, so the
    // word rest must not appear in the version.
    root.write("/home/orvan/bin/ZEMRPXP.UPD", std::string("HEAD:") + "PXP-FILE-VERSION-1.00         " + "rest");
    EXPECT_EQ(spiGetVersion(&spiPIO, "ZEMRPXP"), 30);
    EXPECT_EQ(std::string(spiVersion), "PXP-FILE-VERSION-1.00         ");
    // Without a name there is no file to fall back on, and the text of the call before must be
    // emptied, not left standing.
    EXPECT_EQ(spiGetVersion(&spiPIO, nullptr), 0);
    EXPECT_STREQ(spiVersion, "");
}

TEST_F(PioTest, OsdUpdateReadsTheOutputBack) {
    start("");
    pioLED3On();
    nOutPio = 0;   // a software word that went astray
    EXPECT_EQ(pioOsdUpdate(), 0u);
    // The device is the reference: its word, with LED3 on, replaces the stray 0 in the software
    // copy.
    EXPECT_EQ(nOutPio.load(), simBoardOut());
    EXPECT_EQ(pioMSReady(), 0u);
    EXPECT_EQ(pioCPUReady(), 0u);
    // Both ready lines are active at 0. The initial word 0x31DF8 has 0x400 and 0x800 set, so they
    // read as not ready until the bits are cleared here.
    pioOutOff(PIO_OUT_MS_READY | PIO_OUT_CPU_READY);
    EXPECT_EQ(pioMSReady(), 0x400u);
    EXPECT_EQ(pioCPUReady(), 0x800u);
}

TEST_F(PioTest, ConcurrentChangesOfDifferentBitsAreNotLost) {
    start("");
    // Six tasks toggle an LED each. Every change must reach the device as a
    // write of its own, in the order of the changes: each recorded OUT word
    // differs from the one before by exactly one bit, and nothing is lost.
    const uint32_t bits[] = {PIO_OUT_LED1, PIO_OUT_LED2, PIO_OUT_LED3,
                             PIO_OUT_UGREEN, PIO_OUT_URED, PIO_OUT_UBLUE};
    constexpr int kToggles = 600;   // 6 x 600 writes fit the device's history
    static_assert(6 * kToggles < SIM_BOARD_HISTORY);
    int first = simBoardHistoryCount();
    // The threads wait for this flag so that they toggle at the same time and not one after
    // another while they are being created.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (uint32_t bit : bits) {
        threads.emplace_back([bit, &go] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kToggles; ++i) pioOutToggle(bit);
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();

    // Every LED is toggled an even number of times and must end where it began, which gives the
    // initial word again.
    EXPECT_EQ(nOutPio.load(), PIO_OUT_INITIAL);
    EXPECT_EQ(simBoardOut(), PIO_OUT_INITIAL);
    EXPECT_EQ(spiOUT, PIO_OUT_INITIAL);
    ASSERT_EQ(simBoardHistoryCount() - first, 6 * kToggles);
    uint32_t previous = PIO_OUT_INITIAL;
    int bad = 0;
    for (int i = first; i < simBoardHistoryCount(); ++i) {
        SimBoardEvent e;
        ASSERT_TRUE(simBoardHistory(i, &e));
        uint32_t changed = e.out ^ previous;
        // changed & (changed - 1) removes the lowest set bit and is 0 when there was just one. Two
        // merged changes such as 0x18 give 0x18 & 0x17 = 0x10 and count as bad, as does a write
        // that changed nothing.
        if (changed == 0 || (changed & (changed - 1)) != 0) ++bad;
        previous = e.out;
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(PioTest, ConcurrentCtsChangesAreNotLost) {
    start("");
    // Each call changes a line, so each must be written as its own
    // transfer; a change merged into another task's write shows as a skip.
    const int lines[] = {1, 3, 32, 33, 40};
    constexpr int kRounds = 5000;
    int transfers = simBoardTransfers();
    std::atomic<bool> go{false};
    std::atomic<int> skipped{0};
    std::vector<std::thread> threads;
    for (int line : lines) {
        threads.emplace_back([line, &go, &skipped] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                // Anything but 0 means that the call wrote nothing, because another task's
                // transfer had already carried its change.
                if (pioCtsSet(line) != 0) ++skipped;
                if (pioCtsClear(line) != 0) ++skipped;
            }
            // The extra set leaves the line active, so the end state can be checked.
            if (pioCtsSet(line) != 0) ++skipped;
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(skipped.load(), 0);
    // Each thread makes 5000 sets, 5000 clears and the last set, 10001 transfers; five threads
    // make 50005.
    EXPECT_EQ(simBoardTransfers() - transfers, 5 * (2 * kRounds + 1));
    EXPECT_EQ(nCtsPio[0], ~((1u << 0) | (1u << 2) | (1u << 31)));
    EXPECT_EQ(nCtsPio[1], ~((1u << 0) | (1u << 7)));
    for (int line = 1; line <= 40; ++line) {
        bool wanted = line == 1 || line == 3 || line == 32 || line == 33 || line == 40;
        EXPECT_EQ(simBoardCtsActive(line), wanted) << line;
    }
    // The last transfer must have carried the final state of both words, with no change left in
    // the cache alone.
    EXPECT_EQ(spiCTS1, nCtsPio[0]);
    EXPECT_EQ(spiCTS2, nCtsPio[1]);
}

}  // namespace
