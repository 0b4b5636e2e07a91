// The API task and the switching task of the test process on the simulated
// chassis (started with swStartTaskBoard), with computers on ports 1 to 3
// and consoles on 9 to 11 as the start-up recorded them, a LAN echo
// subscriber and a client of the API.
#pragma once

#include <cstdint>
#include <vector>

#include "ECHO.h"
#include "net/LanPeer.h"

struct SwApiRun {
    EchoBuffer echo{};
    bool switching = false, api = false;
    LanClient client;
    // Computer and console indices found on ports 1, 2, 3 and 9, 10, 11.
    int cpu[3] = {}, con[3] = {};

    // Starts both tasks, waits for the records of the extenders and connects
    // the client, which then works at the level given ('(a', never
    // answered). The caller checks HasFatalFailure().
    void start(int level);
    // Closes the client and ends both tasks.
    void stop();
    // What the echo subscriber received since the last call.
    std::vector<uint8_t> takeEcho();
};
