// TSK: the task table. One row per thread of the firmware; every task writes
// only its own row's ready, state, count, meanBusy and lastActive.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "UTIL.h"

enum TaskRow {
    TASK_MAIN = 0, TASK_LAN = 1, TASK_LANAPI = 2, TASK_LANGRID = 3, TASK_UART = 4, TASK_SWITCH = 5,
    TASK_SYNC = 6, TASK_INT = 7, TASK_SNMP = 8, TASK_OSD1 = 9, TASK_HID = 10, TASK_LDAP = 11,
    TASK_COUNT = 12
};

enum TaskState {
    TASK_UNKNOWN = 0, TASK_STARTING = 1, TASK_ACTIVE = 2, TASK_BUSY = 3, TASK_WAITING = 4, TASK_STOPPED = 5
};

using TaskFunction = void* (*)(void*);

struct TaskEntry {
    std::atomic<int32_t> ready;      // 0 not serving, -1 running its loop
    std::atomic<int32_t> state;      // TaskState
    std::atomic<int32_t> count;      // activations since the row was started
    std::atomic<int32_t> meanBusy;   // running mean busy time (processor clock ticks)
    std::atomic<int32_t> lastActive; // processor clock at the last activation
    const char* name;
    pthread_t thread;
    TaskFunction entry;
};

extern TaskEntry taskData[TASK_COUNT];
extern const char* const taskStatus[7];   // display names, eight characters each

// Clears the row's counters and starts its thread; 0 on success, 1 for a
// missing row, else the error of thread creation (the row is then marked
// stopped and the failure logged).
int taskCreate(int row);
int taskSetWaiting(int row);
int taskSetActive(int row);

// Replaces the entry function of a row (tests, and subsystems that start
// later in the build order).
void taskSetEntry(int row, TaskFunction entry);

// A worker in its first form, for rows whose subsystem is not built yet:
// starts, reports ready, idles in 100 ms waits while the worker loops may run
// (until a power-off or leave request with untilPowerOff), and stops.
void taskIdleWorker(int row, bool untilPowerOff = false);

// A worker in its first form whose readiness waits on what that form does
// not have yet (the serial task's control port, the directory task's
// client): it starts and stops at once, never claiming ready or running, so
// that the status bits and the hand-offs to it see a task that does not run.
void taskUnreadyWorker(int row);
