/*
 * Builds and takes down the simulated 48-port matrix that the switching tests run on, and turns
 * plain values into the frames the switching code reads. There are two ways up: SetUp goes through
 * swTestChassis and swTestSwitchState and marks the I/O boards running by hand, while
 * swStartTaskBoard prepares the ground for a live switching task. Both work on process-wide state
 * such as cfgData, modList and g_nRestart, so what one test leaves there is seen by the next
 * unless it is reset. Request helpers put a frame in a BinRequestBuffer and run it through
 * swDoRequest on swBinList.
 */
#include "SwConnectFixture.h"

#include <cstdio>
#include <cstring>
#include <pthread.h>

#include "../../sim/EEPROM.h"
#include "BIN.h"
#include "BOARD.h"
#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "I2C.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "TSK.h"
#include "UTIL.h"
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

SwConnectFixture::SwConnectFixture() : chassisText(kChassis) {}

void SwConnectFixture::SetUp() {
    swTestChassis(chassisText);
    // A failed ASSERT inside swTestChassis returns only from that function, so the failure has to
    // be checked here before going on without a chassis.
    if (HasFatalFailure()) return;
    cfgFxFactory(&cfgData, kPorts);
    swTestSwitchState();

    // The boards as the start-up knows them: running.
    modInit();
    for (int slot : kSlots) {
        ASSERT_TRUE(simIoBoardPresent(slot));
        swTestBoardRow(slot, SW_MOD_RUNNING);
    }
    modUpdateStatusBit();
    binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    // Created last: if set-up stops early the pointer is still null, and the delete in TearDown,
    // which GoogleTest runs even then, does nothing.
    log = new LogCapture();
}

void SwConnectFixture::TearDown() {
    failChipWrites(0);
    delete log;
    log = nullptr;
    swTestBoardClose();
}

void SwConnectFixture::tearDownTaskBoard() {
    // The qualified name bypasses virtual dispatch, so a derived TearDown may call this function
    // without recursing.
    SwConnectFixture::TearDown();
    simIoBoardStop();
    platClockScale(1.0);
    g_nRestart = 0;
    taskData[TASK_SWITCH].ready = 0;
    modMyData.status = 1;
}

// Both arrays are filled only up to the pair that fails, so their contents count only after a true
// result.
bool swTestPortsNamed(int* cpu, int* con, int n) {
    for (int i = 0; i < n; ++i) {
        cpu[i] = cfgCpuFromPort(&cfgData, 1 + i);
        con[i] = cfgConFromPort(&cfgData, 9 + i);
        if (cfgIDFromCpu(&cfgData, cpu[i]) == 0 || cfgIDFromCon(&cfgData, con[i]) == 0) return false;
    }
    return true;
}

void swTestChassis(const char* chassis) {
    g_nRestart = 0;
    g_nPrimaryCpu = g_nSecondaryCpu = g_nMasterCpu = g_nSlaveCpu = 0;
    ASSERT_EQ(simLoadText(chassis), 0);
    ASSERT_EQ(simStart(), 0);
    crcInit();
    pioInit();
    comInit();
    msInit();
    ASSERT_EQ(msType.load(), 3);
}

void swTestSwitchState() {
    g_nFirstModul = 1;
    g_nLastModul = 6;
    echoStatus = 0;
    syncEchoStatus = 0;
    swModulSpeed = SW_SPEED_SLOW;
    swIORequestsLocked = 0;
}

void swTestOwnModule() {
    modInit();
    modMyData.kind = 258;
    modMyData.status = 1;
    snprintf(modMyData.version, sizeof(modMyData.version), "ZEMR048  APP 1 F01.00 01.01.26");
    modList[0] = modMyData;
}

void swTestBoardRow(int slot, uint32_t status) {
    ModListEntry& row = modList[slot];
    row.kind = 0x201;
    row.status = status;
    snprintf(row.version, sizeof(row.version), "ZIO8DVIA SYS 1 F01.00 01.01.26");
}

// Status words start at byte 12 and extender indices at byte 44, four bytes each: the third index
// lands at 52. Each list may hold at most eight values, since a ninth status word would run into
// the indices.
void swTestPortStatus(int first, std::initializer_list<uint32_t> status, std::initializer_list<int32_t> index,
                      uint8_t pending, uint32_t boardFlags) {
    static BinRequestBuffer rb;
    memset(&rb, 0, sizeof(rb));
    uint8_t* f = rb.request.data;
    f[0] = BIN_ESC;
    f[1] = '}';
    f[2] = 'D';
    putLE16(f + 3, SW_PORT_STATUS_SIZE);
    putLE16(f + 5, static_cast<uint16_t>(first));
    f[7] = pending;
    putLE32(f + 8, boardFlags);
    int p = 0;
    for (uint32_t s : status) putLE32(f + 12 + 4 * p++, s);
    p = 0;
    for (int32_t e : index) putLE32(f + 44 + 4 * p++, static_cast<uint32_t>(e));
    rb.request.count = SW_PORT_STATUS_SIZE;
    swDoRequest(swBinList, &rb);
}

// g_nRestart stays at 6 afterwards, so it must be cleared before another task is started, as
// tearDownTaskBoard does.
void swTestStopSwitchTask() {
    g_nRestart = 6;
    waitUntil([] { return taskData[TASK_SWITCH].state == TASK_STOPPED; });
    pthread_join(taskData[TASK_SWITCH].thread, nullptr);
}

void swTestBoardClose() {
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

// All outputs are set first and one strobe then latches them together; without it latched() would
// still show the old inputs.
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

// Fields go low byte first, and the length counts the five header bytes: fields 1001 and 3001 give
// length 9 and the bytes E9 03 B9 0B.
std::vector<uint8_t> swTestFrame(uint8_t server, uint8_t code, std::initializer_list<int> fields) {
    std::vector<uint8_t> f{BIN_ESC, server, code, 0, 0};
    for (int v : fields) {
        f.push_back(static_cast<uint8_t>(v));
        f.push_back(static_cast<uint8_t>(v >> 8));
    }
    putLE16(f.data() + 3, static_cast<uint16_t>(f.size()));
    return f;
}

void SwSwitchFixture::SetUp() {
    SwConnectFixture::SetUp();
    if (HasFatalFailure()) return;
    a = cfgFxCpu(&cfgData, {1});
    b = cfgFxCpu(&cfgData, {2});
    x = cfgFxCon(&cfgData, {9});
    y = cfgFxCon(&cfgData, {10});
    z = cfgFxCon(&cfgData, {11});
}

std::vector<uint8_t> SwSwitchFixture::send(const std::vector<uint8_t>& f) {
    // Clearing the whole buffer also drops the previous answer, so a request that writes none
    // returns an empty vector.
    memset(&rb, 0, sizeof(rb));
    memcpy(rb.request.data, f.data(), f.size());
    rb.request.count = static_cast<int32_t>(f.size());
    swDoRequest(swBinList, &rb);
    if (rb.answer.count <= 0) return {};
    return std::vector<uint8_t>(rb.answer.data, rb.answer.data + rb.answer.count);
}

void swStartTaskBoard(const char* chassis) {
    platClockScale(10.0);
    g_nRestart = 0;
    nSwitchValue = 0;
    g_nPrimaryCpu = g_nSecondaryCpu = g_nMasterCpu = g_nSlaveCpu = 0;
    cfgFxFactory(&cfgData, 48);
    cfgData.sys.options |= 0x200;   // LAN echo
    ASSERT_EQ(simLoadText(chassis), 0);
    ASSERT_EQ(simStart(), 0);
    crcInit();
    pioInit();
    logInit();
    // This board's own version: the boards of the chassis run the same.
    swTestOwnModule();
    echoInit();
    comInit();
    msInit();
    nSwitchValue = 0;
    nSwitchTimer = 0;
}

std::vector<uint8_t> swTestWithCrc(std::vector<uint8_t> frame) {
    // Computed before anything is appended, so it covers just the bytes passed in; it then follows
    // low byte first, 0x11223344 as 44 33 22 11.
    uint32_t crc = crcGet2(frame.data(), static_cast<int>(frame.size()));
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return frame;
}
