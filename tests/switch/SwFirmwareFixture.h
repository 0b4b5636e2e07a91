// The whole firmware in this process on the simulated chassis (time 20
// times as fast, board commands through the test's hook) with a client on
// loopback connected to its API port, which the switching task serves.
#pragma once

#include <gtest/gtest.h>
#include <string>

#include "TestSupport.h"
#include "net/LanPeer.h"

class SwFirmwareTest : public ::testing::Test {
protected:
    TempRoot root;
    LanClient c;
    bool running = false;

    // Starts the chassis and the main task with the settings files current,
    // waits until the switching task serves the API and connects the
    // client. The caller checks HasFatalFailure().
    void startFirmware(const std::string& chassis, TestCommandHook hook);
    // Closes the client, ends the main task and puts back what the run
    // leaves behind; a test may start the firmware again afterwards.
    void TearDown() override;
};
