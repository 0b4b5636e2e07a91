// The whole firmware in a benchmark's process: a temporary root, board
// commands only recorded, the clock at its real rate, the API listener on a
// free port and the simulated chassis from its text; the main task starts
// every worker as on the board.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

#include "BenchNet.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "SIM.h"
#include "SYS.h"
#include "UTIL.h"
#include "TSK.h"

namespace bench {

inline int firmwareRecordOnly(const char*) { return 0; }

// Starts the firmware on the chassis under a new root named after prefix:
// false when a step failed. root and apiPort receive the folder and the
// API's port.
inline bool firmwareStart(const char* prefix, const std::string& chassis, std::string* root, int* apiPort) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || platSetRoot(pattern.c_str()) != 0) return false;
    *root = pattern;
    platSetCommandHook(firmwareRecordOnly);
    platClockScale(1.0);
    if (platSetPortOffset(freePort() - LAN_PORT_API) != 0) return false;
    *apiPort = platPort(LAN_PORT_API);
    if (simLoadText(chassis.c_str()) != 0 || simStart() != 0) return false;
    // The first start's settings files, written here: in this process no
    // reboot would restart the main task.
    crcInit();
    platSettingsFolders();
    sysUpdateOS(3, 1);
    g_nRestart = 0;
    nSwitchValue = 0;
    return taskCreate(TASK_MAIN) == 0;
}

// Waits up to 60 s until up() holds.
template <typename Up>
bool firmwareWait(Up up) {
    for (int i = 0; i < 60000; ++i) {
        if (up()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Stops the main task (and with it every worker) and the chassis, and
// removes the root.
inline void firmwareStop(const std::string& root) {
    g_nRestart = 6;
    for (int i = 0; i < 20000 && taskData[TASK_MAIN].state != TASK_STOPPED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pthread_join(taskData[TASK_MAIN].thread, nullptr);
    simStop();
    platSetCommandHook(nullptr);
    platSetLogHook(nullptr);
    g_nRestart = 0;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace bench
