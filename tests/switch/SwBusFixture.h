// SwBusFixture: the I/O-board bus in the test process. A temporary root
// with the simulated board logic, EEPROM, serial far ends and I/O boards of
// a chassis text, the board logic driver and the bus channel of the
// firmware on them, the factory configuration of a 48-port matrix, the
// boards known to the module list (as the start-up would leave them), the
// rows of swBinList enabled with the answer handlers the transfers need,
// and the log captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "IOBOARD.h"
#include "SerialPeer.h"
#include "TestSupport.h"

// Three boards in slots 1 to 3, extenders on ports 1, 2 (computers) and 9,
// 10 (consoles).
extern const char* const swBusChassis;

class SwBusFixture : public ::testing::Test {
protected:
    TempRoot root;
    LogCapture* log = nullptr;

    void SetUp() override { start(swBusChassis); }
    void TearDown() override;
    // Loads the chassis and seeds the module list with its boards.
    void start(const char* chassis);

    // The frames a board took, oldest first.
    static std::vector<SimIoFrame> frames(int slot);
    // The frames with this key.
    static std::vector<SimIoFrame> framesOf(int slot, uint8_t server, uint8_t request);
    // True when the board's copy of a part of the record equals the live one.
    static bool boardHolds(int slot, size_t offset, size_t size);
    // Every CTS line and the broadcast line inactive.
    static bool linesReleased();
    // Boards in the chassis (slot numbers).
    std::vector<int> boards;
};
