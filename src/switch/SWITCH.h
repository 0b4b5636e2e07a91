// SWITCH: the switching task. It serves the request pipes of the channel
// tasks through its request table swBinList, does the periodic work of the
// CPU board between requests, and owns its start-up (callbacks,
// configuration, modules) and stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "BIN.h"

struct SwGridPoll;

void* taskSWITCH(void*);

// The switching task's request table; rows start disabled and unlocked, the
// start-up enables the servers '(' ')' '<' '>' '[' ']' '/' '\' '{' '}'.
extern BinListEntry swBinList[];

// Handler of the rows whose requests are not served yet: answers NAK and
// logs the request.
int swBinNotServed(BinRequestBuffer* request);

// Runs the frame at the start of the buffer's received block: ESC frames
// through the table (binDoRequest), STX frames through stxList. 1 when a
// handler ran, else 0. No access level is tested.
int swDoRequest(BinListEntry* table, BinRequestBuffer* request);
// Serves at most one request waiting on taskLANGRID's pipe without waiting:
// 1 when run and answered, 0 when "ERROR" was answered or nothing waited,
// -1 when the pipe is not open.
int swQueryGridSocket();
// swQueryGridSocket, then with a poll state the grid master's busy
// announcement; the result of the last call. Long I/O-board work calls it
// between transfers.
int swUpdateGridSocket(SwGridPoll* poll);

// Periodic steps of the loop.
void swUpdateSpeed();
int swUpdatePorts();
void swUpdateLdap();

// Start-up steps; each 0 to go on.
int swInitCallbacks();
int swInitConfig();
int swInitModules();
// The search for the newest configuration: 0 none found, 1 a board's was
// loaded, 2 the partner board's. The push of the configuration to every
// board of the chassis: 0, or 1 when a board of the wrong version was found.
int swFindConfig();
int swInitModulesFast();
void swGetVersion();

// --- Bus state (the I/O-board bus code reads and changes it) -------------
// Non-zero while requests to the I/O boards are locked.
extern std::atomic<int32_t> swIORequestsLocked;
extern std::atomic<int32_t> swModulSpeed;        // 200000 or 460800 baud
extern std::atomic<int32_t> swIOSpeedLocked;     // the bus is not raised again
extern std::atomic<int32_t> swIOUpdatesLocked;   // one board receives its whole configuration

// --- Task state, written by the switching task ---------------------------
extern int32_t swModulCount;        // ready boards one port poll visits (4 idle, 2 busy)
extern int32_t swModulLoop;         // slot at which the next port poll goes on
extern uint32_t swModulReady[2];    // 64-slot set of the slots whose arrival was handled
extern int32_t swModulDelay;        // least ms between two handled arrivals or departures
extern int32_t swModulTime;         // clock of the last arrival or departure handled
extern int32_t swLdapTime;          // clock of the last directory refresh
extern int32_t swGridSize;          // matrices of the grid, 0 outside a grid
extern char swVersion[2][36];
// The file transfer of the system server: the open file and its mode (0
// none, 3 read, 4 write).
extern FILE* swFile;
extern int32_t swFileMode;
// End of the last periodic run (clockMS) and the number of runs since the
// task started.
extern std::atomic<int32_t> swPeriodicTime;
extern std::atomic<int32_t> swPeriodicCount;

// Request buffers of the hand-offs to taskINT and taskLDAP.
extern BinRequestBuffer rbSwitchIntRequest;
extern BinRequestBuffer rbSwitchLdapRequest;
