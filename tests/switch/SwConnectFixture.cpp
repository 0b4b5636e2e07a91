#include "SwConnectFixture.h"

#include "../../sim/EEPROM.h"
#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "I2C.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "XPOINT.h"

namespace {

const char* const kChassis =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "front-switch off\n"
    "board 1\n"
    "board 2\n"
    "board 3\n";

constexpr int kPorts = 48;

}  // namespace

void SwConnectFixture::SetUp() {
    g_nRestart = 0;
    g_nPrimaryCpu = g_nSecondaryCpu = g_nMasterCpu = g_nSlaveCpu = 0;
    ASSERT_EQ(simLoadText(kChassis), 0);
    ASSERT_EQ(simStart(), 0);
    crcInit();
    pioInit();
    comInit();
    msInit();
    ASSERT_EQ(msType.load(), 3);
    cfgFxFactory(&cfgData, kPorts);
    g_nFirstModul = 1;
    g_nLastModul = 6;
    echoStatus = 0;
    syncEchoStatus = 0;
    swModulSpeed = SW_SPEED_SLOW;
    swIORequestsLocked = 0;

    // The boards as the start-up knows them: running.
    modInit();
    for (int slot : kSlots) {
        ASSERT_TRUE(simIoBoardPresent(slot));
        ModListEntry& row = modList[slot];
        row.kind = 0x201;
        row.status = SW_MOD_RUNNING;
        snprintf(row.version, sizeof(row.version), "ZIO8DVIA SYS 1 F01.00 01.01.26");
    }
    modUpdateStatusBit();
    binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    log = new LogCapture();
}

void SwConnectFixture::TearDown() {
    failChipWrites(0);
    delete log;
    log = nullptr;
    comClose(&comIoUart);
    spiClose(&spiPIO);
    i2cClose();
    simStop();
}

int SwConnectFixture::latched(int port) { return simXpointLatchedInput(port); }

std::vector<std::string> SwConnectFixture::recordsUnlikeCrosspoint() {
    std::vector<std::string> out;
    for (int p = 1; p <= kPorts; ++p)
        if (input(p) != latched(p))
            out.push_back(std::to_string(p) + ": " + std::to_string(input(p)) + "/" + std::to_string(latched(p)));
    return out;
}

void SwConnectFixture::latchRecords() {
    for (int p = 1; p <= kPorts; ++p) ASSERT_EQ(msSetOutputPort(p, input(p)), 0) << p;
    ASSERT_EQ(msSetStrobe(), 0);
}

void SwConnectFixture::clearFrames() {
    for (int slot : kSlots) simIoBoardClearFrames(slot);
}

std::vector<SimIoFrame> SwConnectFixture::frames(int slot) {
    std::vector<SimIoFrame> out;
    SimIoFrame f;
    for (int i = 0; simIoBoardFrame(slot, i, &f); ++i) out.push_back(f);
    return out;
}

int SwConnectFixture::strobes() { return simXpointStrobes(msChip[0].address); }

void SwConnectFixture::failChipWrites(int count) { simXpointSetNack(msChip[0].address, count); }
