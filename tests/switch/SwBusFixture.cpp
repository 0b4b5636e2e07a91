/*
 * Sets up the I/O-board bus for a test: the simulated hardware is loaded from a chassis text, the
 * firmware's drivers are opened on it, and the configuration, module list and request table are
 * filled. Tests then drive transfers and compare the frames and memory of the simulated boards
 * with the live record. start() may be called again within a test to change the chassis.
 */
#include "SwBusFixture.h"

#include <cstring>

#include "../../sim/EEPROM.h"
#include "BINCFG.h"
#include "BOARD.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "COM.h"
#include "ECHO.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SwConnectFixture.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWCFG.h"
#include "SWITCH.h"
#include "TestSupport.h"

const char* const swBusChassis = testChassis48;


void SwBusFixture::start(const char* chassis) {
    // A second start replaces the chassis of the first.
    delete log;
    log = nullptr;
    simIoBoardStop();
    comClose(&comIoUart);
    spiClose(&spiPIO);
    ASSERT_EQ(simLoadText(chassis), 0);
    ASSERT_EQ(simBoardInit(), 0);
    ASSERT_EQ(simEepromInit(), 0);
    ASSERT_EQ(simSerialInit(), 0);
    ASSERT_EQ(simIoBoardInit(), 0);
    comInit();
    pioInit();
    cfgFxFactory(&cfgData, 48);
    // Process-wide, and SwApiRun::stop() leaves it set, so tasks of a later test would end at
    // once.
    g_nRestart = 0;
    g_nPrimaryCpu = g_nSecondaryCpu = g_nMasterCpu = g_nSlaveCpu = 0;
    swTestSwitchState();

    // The boards as the start-up knows them: running, fast bus.
    modInit();
    boards.clear();
    // Only slots 1 to 6 are seeded, the 48 ports at eight to a board. A test on a larger chassis
    // must fill the module rows of higher slots itself.
    for (int slot = 1; slot <= 6; ++slot) {
        if (!simIoBoardPresent(slot)) continue;
        boards.push_back(slot);
        swTestBoardRow(slot, SW_MOD_RUNNING | SW_MOD_FAST_BUS);
    }
    modUpdateStatusBit();

    binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    // The answer rows' handlers of the configuration server.
    binSetCallback(swBinList, ')', 'A', swBinRetCfgData);
    binSetCallback(swBinList, ')', 'O', binSetModList);
    binSetCallback(swBinList, ')', 'Q', binSetTimeStamp);
    binSetCallback(swBinList, ')', 'E', binSetPortData);
    binSetCallback(swBinList, ')', 'K', binSetExtData);
    // Created last, so messages of the set-up do not appear in what a test searches.
    log = new LogCapture();
}

void SwBusFixture::TearDown() {
    delete log;
    log = nullptr;
    simIoBoardStop();
    comClose(&comIoUart);
    spiClose(&spiPIO);
    simSerialExit();
    simEepromStop();
    simBoardStop();
    // Puts the clock back to normal speed for the tests that follow in this process.
    platClockScale(1.0);
}

std::vector<SimIoFrame> SwBusFixture::frames(int slot) {
    std::vector<SimIoFrame> out;
    SimIoFrame f;
    // The index runs until the board has no further frame, so the result is a snapshot; frames
    // taken later need a new call.
    for (int i = 0; simIoBoardFrame(slot, i, &f); ++i) out.push_back(f);
    return out;
}

std::vector<SimIoFrame> SwBusFixture::framesOf(int slot, uint8_t server, uint8_t request) {
    std::vector<SimIoFrame> out;
    for (const SimIoFrame& f : frames(slot))
        if (f.server == server && f.request == request) out.push_back(f);
    return out;
}

bool SwBusFixture::boardHolds(int slot, size_t offset, size_t size) {
    std::vector<uint8_t> copy(size);
    // A failed read also gives false, so a false result alone does not prove that the contents
    // differ.
    if (!simIoBoardRead(slot, offset, copy.data(), size)) return false;
    return memcmp(copy.data(), reinterpret_cast<const uint8_t*>(&cfgData) + offset, size) == 0;
}

bool SwBusFixture::linesReleased() {
    uint32_t w1 = 0, w2 = 0;
    simBoardCts(&w1, &w2);
    // The lines are active low: 32 in the first word and 8 in the low byte of the second, all ones
    // at rest. The upper bits of the second word are ignored.
    return w1 == 0xFFFFFFFF && (w2 & 0xFF) == 0xFF && !simBoardBroadcastActive();
}
