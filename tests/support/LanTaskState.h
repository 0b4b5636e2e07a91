// The firmware state the LAN tasks start from when a test or a benchmark
// runs them in its own process. Header only: the benchmarks use it too.
#pragma once

#include "BIN.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "TSK.h"
#include "UTIL.h"

// No stop request, switch value 0, the CRC table and the echo lists made
// and the whole LAN request table open.
inline void lanTaskState() {
    g_nRestart = 0;
    nSwitchValue = 0;
    crcInit();
    echoInit();
    binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
}

// The switching task's row as an idle taskSWITCH leaves it: the LAN threads
// hand their requests to the API pipe.
inline void lanSwitchRowIdle() {
    taskData[TASK_SWITCH].ready = -1;
    taskData[TASK_SWITCH].state = TASK_WAITING;
}

// The switching task's row back as no task had started it.
inline void lanSwitchRowStopped() {
    taskData[TASK_SWITCH].ready = 0;
    taskData[TASK_SWITCH].state = TASK_STOPPED;
}
