// MAIN: the main task and the process-wide values it owns.
#pragma once

#include <atomic>
#include <cstdint>

// Stop request: 0 run, 1 restart, 2 factory settings and restart,
// 4 save and power off, 6 leave the process.
extern std::atomic<int32_t> g_nRestart;
// Switch value (front switch, on a primary/secondary board also the partner's
// CPU-ready line); non-zero stops every worker loop.
extern std::atomic<int32_t> nSwitchValue;
extern std::atomic<int32_t> nSwitchTimer;
extern std::atomic<int32_t> nSwitchEvent;

// Board role flags.
extern std::atomic<int32_t> g_nPrimaryCpu, g_nSecondaryCpu, g_nMasterCpu, g_nSlaveCpu;
// Board size and range.
extern std::atomic<int32_t> g_nFirstModul, g_nLastModul, g_nModulCount;
extern std::atomic<int32_t> g_nFirstPort, g_nLastPort, g_nPortCount;
extern std::atomic<int32_t> g_nCpuWithOsd, g_nModul;
extern std::atomic<int32_t> g_nLevel;
extern std::atomic<int32_t> g_nSerial;

// True while every worker loop may run (no stop request, switch value clear).
inline bool mainRunning() { return g_nRestart == 0 && nSwitchValue == 0; }

void* taskMAIN(void*);
// Starts row 0 (taskMAIN), the first time and again after it has stopped;
// the thread of the earlier start, which has ended, is joined first so that
// its resources go back. The result of taskCreate.
int mainStart();
// Joins the thread of the last mainStart (waiting for it to end); nothing
// when it was joined already.
void mainJoin();
int taskInit();
int taskWaitExit();
int mainWaitSwitch();
void mainStop();
void mainStopped(int save, int stopCpu);
void mainSetModulStatus();
