// GRID: the grid of matrices as the switching task sees it: the grid state,
// the set-up of the grid rows of the request tables, the start-up step and
// the master's and member's periodic duties.
//
// Grid membership itself (master election, configuration and module-list
// download, polling of the members, switching across matrices) is not built
// yet: a matrix runs on its own, and the start-up step and the duties below
// have nothing to do (0).
#pragma once

#include <atomic>
#include <cstdint>

// System option (CfgSystem.options): the matrix belongs to a grid.
constexpr uint32_t SW_GRID_OPTION = 0x10000000;
// Run-time grid flags (own matrix record of CfgGridState): this matrix is
// the grid master.
constexpr uint32_t SW_GRID_MASTER = 0x10000;

// Grid state. swGridStatus: 1 waiting for the master's address, 2
// connecting, 3 configuration download, 4 module download, 5 running,
// 6 restart. swGridTime: clock of the last master traffic.
// Plain words, each written whole.
extern int32_t swGridStatus;
extern int32_t swGridMasterIndex;
extern uint32_t swGridMasterDate;   // BCD 0x20YYMMDD
extern uint32_t swGridMasterTime;   // BCD 0xHHMMSS00
extern int32_t swGridTime;

// The grid master's poll state: the clock of its last busy announcement.
struct SwGridPoll {
    std::atomic<int32_t> time{0};
};
extern SwGridPoll swGridPoll;

// 1 when the own matrix index is not 0 (the matrix takes part in a grid).
int swGridIsMember();
// 1 when this matrix is in a grid and its run-time flags make it the master.
int swGridIsMaster();

// With the grid option set or a grid index: disables the '*' rows of
// swBinList and lanBinList and the switching servers of lanBinList, enables
// '*U' in both and resets the poll state. 0.
int swGridInitCallbacks();
// Grid membership at start-up: 0 to go on, -1 to end the start-up.
int swGridInitConfig(int searchResult);
// The master's and member's duties on each periodic run. 0.
int swUpdateGrid();
int swUpdateGridMaster();
int swUpdateGridMasterData();
int swUpdateGridPorts(int release);
int swUpdateGridSlave();
int swUpdateGridSlaveData();
// Busy announcement to the members: 1 when sent, else 0.
int swRefreshGridMasterBusy(SwGridPoll* poll);
