// SwConnectFixture: the switching logic and its executors on a simulated
// chassis in the test process. A temporary root with the board logic, the
// crosspoint chips of a 48-port matrix and three I/O boards on the bus
// (ports 1 to 24), the drivers on them, a factory configuration of the
// 48-port matrix outside a grid, the boards known to the module list as the
// start-up leaves them, and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "CfgFixture.h"
#include "IOBOARD.h"
#include "SWBUS.h"
#include "SerialPeer.h"
#include "TestSupport.h"

class SwConnectFixture : public ::testing::Test {
protected:
    TempRoot root;
    LogCapture* log = nullptr;
    const char* const chassisText;

    SwConnectFixture();
    // The fixture on a chassis of its own text.
    explicit SwConnectFixture(const char* chassis) : chassisText(chassis) {}

    void SetUp() override;
    void TearDown() override;
    // The tear-down of a fixture that set up through swStartTaskBoard: the
    // fixture's own, the simulated I/O boards stopped, the clock at its own
    // pace, and no stop request, switching task readiness or stopped state of
    // this board left behind.
    void tearDownTaskBoard();

    // ID of a computer or console record.
    static uint32_t cpuId(int cpu) { return cfgData.cpu[cpu - 1].id; }
    static uint32_t conId(int con) { return cfgData.con[con - 1].id; }
    // The input port recorded for a port, and the one its crosspoint output
    // has latched (0 none).
    static int input(int port) { return static_cast<int>(uint32_t(cfgData.port[port - 1].input)); }
    static int latched(int port);
    // Ports of the matrix whose record differs from the latched crosspoint,
    // as "port: record/latched" texts.
    static std::vector<std::string> recordsUnlikeCrosspoint();
    // Makes the crosspoint hold the port records (outputs set and strobed).
    static void latchRecords();

    // Frames of every board forgotten.
    static void clearFrames();
    static std::vector<SimIoFrame> frames(int slot);
    // Strobes the chip took so far.
    static int strobes();
    // Every transfer to the chip fails from now (count -1) or for the next
    // count transfers; 0 ends it.
    static void failChipWrites(int count);

    static constexpr int kSlots[3] = {1, 2, 3};
};

// A request frame as a channel hands it over: ESC, server, request, the u16
// length, the u16 fields (no CRC: the channel has checked and taken it).
std::vector<uint8_t> swTestFrame(uint8_t server, uint8_t code, std::initializer_list<int> fields);
// The frame with its CRC-32 appended, as a '/' request travels.
std::vector<uint8_t> swTestWithCrc(std::vector<uint8_t> frame);

// The board a switching task runs on in the test process: time ten times as
// fast, the factory record of a 48-port matrix with the LAN echo option, the
// simulated chassis started from its text, and the drivers, log, module list
// (this board running the chassis boards' firmware version), echo buffers
// and crosspoint driver set up as the main task leaves them. The caller
// checks HasFatalFailure().
void swStartTaskBoard(const char* chassis);

// Pieces of the start-up's state that the switching fixtures share.
// The simulated chassis of the text started with no stop request and no
// board roles, and the drivers on it: the CRC table, the board logic, the
// bus channel and the crosspoint of the 48-port matrix. The caller checks
// HasFatalFailure().
void swTestChassis(const char* chassis);
// The switching state as the start-up leaves it: boards 1 to 6, no echo
// status, the slow bus speed, the I/O requests unlocked.
void swTestSwitchState();
// This board's own module row: a 48-port CPU board running the version
// that the simulated boards carry (01.00).
void swTestOwnModule();
// The board in the slot known to the module list with the status given,
// running the I/O board firmware 01.00.
void swTestBoardRow(int slot, uint32_t status);
// The drivers of the board logic, the bus and the crosspoint closed and the
// simulated chassis stopped.
void swTestBoardClose();
// Runs a port status frame ('}D') of the board whose first port is first
// through swBinList: the status words and extender indices of its eight
// ports (0 where the lists end), the pending byte and the board's flags.
void swTestPortStatus(int first, std::initializer_list<uint32_t> status, std::initializer_list<int32_t> index,
                      uint8_t pending = 0, uint32_t boardFlags = SW_MOD_RUNNING);
// The computers on ports 1 to n and the consoles on ports 9 to 8 + n into
// cpu and con; true once the switching task has given each a record (IDs not
// 0), false at the first that has none yet.
bool swTestPortsNamed(int* cpu, int* con, int n);
// Asks the switching task of the test process to stop, waits until it has
// and joins its thread.
void swTestStopSwitchTask();

// The fixture with computers A (port 1) and B (port 2) and consoles X (9),
// Y (10) and Z (11), and frames run through swBinList.
class SwSwitchFixture : public SwConnectFixture {
public:
    int a = 0, b = 0, x = 0, y = 0, z = 0;
    BinRequestBuffer rb{};

    void SetUp() override;
    // Runs the frame through swBinList; the answer block's bytes.
    std::vector<uint8_t> send(const std::vector<uint8_t>& f);
    static CfgCpuRecord& cpu(int i) { return cfgFxCpuAt(&cfgData, i); }
    static CfgConRecord& con(int i) { return cfgFxConAt(&cfgData, i); }
};
