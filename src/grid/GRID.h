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

struct BinRequestBuffer;
struct CfgExtRecord;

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
int swUpdateGridMaster();
int swUpdateGridPorts(int release);
int swUpdateGridSlave();
int swUpdateGridSlaveData();
// Busy announcement to the members: 1 when sent, else 0.
int swRefreshGridMasterBusy(SwGridPoll* poll);

// --- Polling of the members and distribution of changes -----------------
// The grid master polls one member at a time; swGridLoop (0 to 23) is the
// grid connection being polled. swGridLoop, the poll bits of the grid-state
// word (LAN_POLL_STATUS '*I', LAN_POLL_REQUEST '*K' outstanding) and the
// activity time change only under swGridRequestMutex.
extern int32_t swGridLoop;
// clockMS of the master's last check of the grid configuration.
extern int32_t swGridRefreshTime;
// Master, every pass: members dropped, then the poll step: the index of the
// connection marked for a poll, -1 when none was marked, 0 outside a
// running grid (the outstanding poll cleared).
int swUpdateGrid();
int swUpdateGridPoll();
// Master, every pass: the periodic check of the grid configuration, else
// the changed records into every member's grid echo while each keeps 1024
// bytes free after them. 0.
int swUpdateGridMasterData();
// '*I' (member): answers '*J' with the changed records. '*J' (master):
// merges a member's records and polls on. '*K' (member): answers '*L' with
// the queued requests. '*L' (master): runs the forwarded requests and
// answers with their answers. '*A' (member): runs the frames the master
// distributes.
int swBinGetGridStatus(BinRequestBuffer* request);
int swBinRetGridStatus(BinRequestBuffer* request);
int swBinGetGridRequest(BinRequestBuffer* request);
int swBinRetGridRequest(BinRequestBuffer* request);
int swBinSetBroadcast(BinRequestBuffer* request);
// Master: matrix rows ('(h') that came from a grid member on its
// connection are cut down to what a member may tell of itself: its own
// row's online bit and host address; every other word and row stays as
// stored. Rows from anywhere else pass unchanged.
void swGridMemberMatRows(BinRequestBuffer* request, uint8_t* rows, int first, int count);

// --- Requests to the grid master ------------------------------------------
// A member hands these to the master and returns the master's result. Until
// grid membership is built no member has a grid link, so each answers as
// over a link that is down.
// Full access ('*O'), video only ('*M'), computer side ('*N'): -1.
int32_t swRequestSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode);
int32_t swRequestSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode);
int32_t swRequestSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode);
// One console extender linked to one computer extender, or unlinked ('*X'): -1.
int32_t swRequestSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link);
// A virtual computer assigned to a real one ('*T'): -1.
int32_t swRequestSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId);
// A port restored (1) or released (0) after its extender came or went
// ('*P'), a grid line that came or went ('*Q'): -1, the caller does the work.
int32_t swRequestConnectGridPort(int port, int flag);
int32_t swRequestPowerGridPort(int port, int flag);
// KVM mode of a console ('*Y') and of one of its extenders ('*Z'): -1.
int32_t swRequestSetGridConKVM(uint32_t conId, uint32_t value);
int32_t swRequestSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value);
// A '[e' or ']d' login sent to the master: 0 when it confirmed, else 1.
int32_t swRequestSetGridLogin(BinRequestBuffer* request);
// On the master with flag 1: all connections off for every member, then the
// pending grid port pairs. No member to tell: 0.
int32_t swRequestSetGridPort(int flag);
// A new extender of a member: the master finds or creates its record. Above
// 0 when it did; without a master 0.
int swRequestInsertGridExtender(int portIndex, const CfgExtRecord* record);
// A directory login carried out by the master: 1 when it was, else 0.
int swRequestGetGridBind(BinRequestBuffer* request, int timeoutMs);

// The matrix of row mat (1 to 24) leaves the grid: with echo locked, every
// I/O board of its module range that is known is removed, its record keeps
// only its present bit and loses its host address, and with notify set the
// record is broadcast. A row without a matrix record does nothing. 0.
int swHandleRemoveSlave(int mat, int notify);

// --- Grid lines ---------------------------------------------------------------
// A grid line came up on a port (its record is read from the I/O board) or
// went: 1 when the line is taken, else 0. Without grid membership no line is
// taken, so the port flags stay and the next port report tries again.
int swHandleInsertGridPort(int portIndex);
int swHandleRemoveGridPort(int portIndex);
