// SwModulFixture: a matrix on the simulated chassis in the test process, for
// the switching start-up and the boards that arrive and leave. A temporary
// root with the board logic, the crosspoint chips of a 48-port matrix, the
// EEPROM and the I/O boards of a chassis text on the bus; the drivers on
// them; the configuration files made; a factory configuration of the 48-port
// matrix in the live record; this board's own module row with the version
// number the simulated boards carry (01.00); the log captured. The test
// itself is the switching task: it calls the start-up steps and the RDY scan.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IOBOARD.h"
#include "SerialPeer.h"
#include "TestSupport.h"

// Three boards in slots 1 to 3 of a 48-port matrix.
extern const char* const swModulChassis;

class SwModulFixture : public ::testing::Test {
protected:
    TempRoot root;
    LogCapture* log = nullptr;

    void TearDown() override;
    // Starts the chassis of the text and everything the switching task
    // stands on (the log is captured from here on).
    void chassis(const char* text = swModulChassis);
    // The switching task's three start-up steps: 0 when each went on, else
    // the first non-zero result.
    static int startUp();
    // The I/O boards as after a restart of the firmware: the boards start
    // again with what they stored, the firmware's module list and handled
    // set are forgotten.
    static void restartBoards();
    // One RDY scan with the spacing since the last handled one over.
    static int scan();

    std::string control(const std::string& line) const;
    // The slot's module status word without the marks of rows still to be sent.
    static uint32_t statusOf(int slot);
    static std::vector<SimIoFrame> framesOf(int slot, uint8_t server, uint8_t request);
    // The frames of every board forgotten.
    static void clearFrames();
    // True when the board's copy of bytes of the record equals the live one.
    static bool boardHolds(int slot, size_t offset, size_t size);
    // The board holds every table of the live configuration that a push
    // sends, and the live stamp; the first difference as text, else empty.
    static std::string boardDiffers(int slot);
};
