/*
 * Keeps a mutex-guarded list of the commands that recordCommand receives as the platform's command
 * hook, and resets the global state that firmware runs in one process share. The lock lets
 * firmware threads record while a test reads; readers get a copy.
 */
#include "FirmwareRun.h"

#include <mutex>

#include "MAIN.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWITCH.h"
#include "TSK.h"
#include "TestSupport.h"

namespace {

std::mutex commandsMutex;
std::vector<std::string> commands;

}  // namespace

int recordCommand(const char* command) {
    std::lock_guard<std::mutex> lock(commandsMutex);
    commands.emplace_back(command);
    return 0;
}

void clearCommands() {
    std::lock_guard<std::mutex> lock(commandsMutex);
    commands.clear();
}

std::vector<std::string> recordedCommands() {
    std::lock_guard<std::mutex> lock(commandsMutex);
    return commands;
}

bool commandRecorded(const std::string& command) {
    std::lock_guard<std::mutex> lock(commandsMutex);
    for (auto& c : commands)
        if (c == command) return true;
    return false;
}

void firmwareResetTasks() {
    // Starts at 1: row 0 is left as it is.
    for (int row = 1; row < TASK_COUNT; ++row) {
        taskData[row].ready = 0;
        taskData[row].state = TASK_STOPPED;
        taskData[row].count = 0;
    }
}

void firmwareRestore() {
    logCaptureStop();
    simStop();
    platSetCommandHook(nullptr);
    platClockScale(1.0);
    g_nRestart = 0;
    nSwitchValue = 0;
    swModulSpeed = 200000;
}
