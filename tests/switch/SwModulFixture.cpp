/*
 * Builds, drives and inspects a 48-port matrix on simulated hardware for tests that act as the
 * switching task themselves. chassis() comes first and puts the firmware's globals into a known
 * state; startUp() then runs the start-up steps, and scan() handles boards that came or left.
 * Results are read from both sides: the firmware's modList and cfgData, and the frames and stored
 * copies of the simulated boards.
 */
#include "SwModulFixture.h"

#include <cstddef>
#include <cstring>

#include "../../sim/EEPROM.h"
#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "CfgFixture.h"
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
#include "SwConnectFixture.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SYS.h"
#include "UTIL.h"
#include "XPOINT.h"

// At eight ports a slot, 48 ports make six slots, so slots 4 to 6 start empty for tests that
// insert boards.
const char* const swModulChassis =
    "matrix 48\n"
    "roles 00\n"
    "loopback off\n"
    "front-switch off\n"
    "board 1\n"
    "board 2\n"
    "board 3\n";

void SwModulFixture::chassis(const char* text) {
    platClockScale(10.0);
    swTestChassis(text);
    // A fatal assertion in a helper only leaves that helper, so the failure is checked here; log
    // is then still null, which the delete in TearDown accepts.
    if (HasFatalFailure()) return;
    echoInit();
    // The release wait of the main task is over.
    nSwitchValue = 0;
    nSwitchTimer = 0;
    sysInit(0);
    cfgFxFactory(&cfgData, 48);
    swTestSwitchState();
    g_nFirstPort = 1;
    g_nLastPort = 48;
    g_nModulCount = 6;
    g_nPortCount = 48;
    swIOSpeedLocked = 0;
    swIOUpdatesLocked = 0;
    swModulReady[0] = swModulReady[1] = 0;
    swTestOwnModule();
    memset(cfgMyTimeStamp, 0, sizeof(cfgMyTimeStamp));
    log = new LogCapture();
}

void SwModulFixture::TearDown() {
    delete log;
    log = nullptr;
    swTestBoardClose();
    platClockScale(1.0);
    // A test that ends early can leave requests locked, and these globals outlive the fixture.
    binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
    swIORequestsLocked = 0;
    g_nRestart = 0;
}

int SwModulFixture::startUp() {
    int r = swInitCallbacks();
    if (r == 0) r = swInitConfig();
    if (r == 0) r = swInitModules();
    return r;
}

void SwModulFixture::restartBoards() {
    simIoBoardStop();
    EXPECT_EQ(simIoBoardInit(), 0);
    swTestOwnModule();
    swModulReady[0] = swModulReady[1] = 0;
    swModulSpeed = SW_SPEED_SLOW;
}

int SwModulFixture::scan() {
    // Dates the last handled board a full swModulDelay back (2000 ms by default), so this scan
    // need not wait; a direct call of swRdyRequest() keeps the spacing in force.
    swModulTime = clockMS() - swModulDelay;
    return swRdyRequest();
}

std::string SwModulFixture::control(const std::string& line) const {
    return controlCommand(root.path("/sim/control"), line);
}

uint32_t SwModulFixture::statusOf(int slot) { return modList[slot].status & ~(MOD_CHANGED_IO | MOD_CHANGED_GRID); }

std::vector<SimIoFrame> SwModulFixture::framesOf(int slot, uint8_t server, uint8_t request) {
    std::vector<SimIoFrame> out;
    SimIoFrame f;
    for (int i = 0; simIoBoardFrame(slot, i, &f); ++i)
        if (f.server == server && f.request == request) out.push_back(f);
    return out;
}

void SwModulFixture::clearFrames() {
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) simIoBoardClearFrames(slot);
}

// One offset serves both sides because the board's copy is laid out like CfgRecord; a failed read
// counts as a difference.
bool SwModulFixture::boardHolds(int slot, size_t offset, size_t size) {
    std::vector<uint8_t> copy(size);
    if (!simIoBoardRead(slot, offset, copy.data(), size)) return false;
    return memcmp(copy.data(), reinterpret_cast<const uint8_t*>(&cfgData) + offset, size) == 0;
}

// Stops at the first mismatch: tables, then ports, then stamp. Ports go eight to a slot: slot 3
// skips (3 - 1) * 8 = 16 records and covers ports 17 to 24. Slots with status 0 are not compared,
// and the grid state only in its first 64 bytes.
std::string SwModulFixture::boardDiffers(int slot) {
    struct Table {
        const char* name;
        size_t offset, size;
    };
    const Table tables[] = {
        {"header", offsetof(CfgRecord, head), sizeof(CfgHeader)},
        {"system", offsetof(CfgRecord, sys), sizeof(CfgSystem)},
        {"cpu", offsetof(CfgRecord, cpu), sizeof(cfgData.cpu)},
        {"con", offsetof(CfgRecord, con), sizeof(cfgData.con)},
        {"ext", offsetof(CfgRecord, ext), sizeof(cfgData.ext)},
        {"user", offsetof(CfgRecord, user), sizeof(cfgData.user)},
        {"macro", offsetof(CfgRecord, fkey), sizeof(cfgData.fkey)},
        {"matrix", offsetof(CfgRecord, mat), sizeof(cfgData.mat)},
        {"remote", offsetof(CfgRecord, rem), sizeof(cfgData.rem)},
        {"grid state", offsetof(CfgRecord, grid), 64},
    };
    for (const Table& t : tables)
        if (!boardHolds(slot, t.offset, t.size)) return t.name;
    // The port records of every slot that shows a board.
    for (int s = 1; s <= 6; ++s)
        if (modList[s].status != 0 && !boardHolds(slot, offsetof(CfgRecord, port) + (s - 1) * 8 * sizeof(CfgPortRecord),
                                                  8 * sizeof(CfgPortRecord)))
            return "ports of slot " + std::to_string(s);
    uint32_t stamp[CFG_STAMP_WORDS];
    if (!simIoBoardStamp(slot, stamp) || memcmp(stamp, cfgMyTimeStamp, sizeof(stamp)) != 0) return "stamp";
    return "";
}
