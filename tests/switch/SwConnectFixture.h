// SwConnectFixture: the switching logic and its executors on a simulated
// chassis in the test process. A temporary root with the board logic, the
// crosspoint chips of a 48-port matrix and three I/O boards on the bus
// (ports 1 to 24), the drivers on them, a factory configuration of the
// 48-port matrix outside a grid, the boards known to the module list as the
// start-up leaves them, and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "CfgFixture.h"
#include "IOBOARD.h"
#include "SerialPeer.h"
#include "SwListHandlers.h"
#include "TestSupport.h"

class SwConnectFixture : public ::testing::Test {
protected:
    SwListHandlers handlers;
    TempRoot root;
    LogCapture* log = nullptr;

    void SetUp() override;
    void TearDown() override;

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
