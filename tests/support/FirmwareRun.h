// Helpers for tests that run the whole firmware in this process on the
// simulated chassis: the board commands recorded instead of acted out, the
// task table as a board starts it, and what a run leaves behind put back.
#pragma once

#include <string>
#include <vector>

// The command hook that only records the board commands (and answers 0).
// The record lasts until clearCommands.
int recordCommand(const char* command);
void clearCommands();
// A copy of the commands recorded so far, in their order.
std::vector<std::string> recordedCommands();
// Whether exactly this command was recorded.
bool commandRecorded(const std::string& command);

// The rows that earlier tests drove by hand start as a board starts them:
// not ready, stopped, no activations.
void firmwareResetTasks();

// What a run in this process leaves behind that the tests after it start
// from: the log capture and the chassis stopped, the command hook and the
// clock back to their defaults, the stop request, the switch value and the
// module speed as at power-on.
void firmwareRestore();
