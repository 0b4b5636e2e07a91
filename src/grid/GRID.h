// GRID: the grid of matrices as the switching task sees it: the grid state,
// the set-up of the grid rows of the request tables, the start-up step and
// the master's and member's periodic duties.
//
// Membership (master election, configuration and module-list download,
// supervision, dropping and re-joining members) and the master's polling of
// its members with the distribution of changed records are built here.
// A member forwards its switching requests to the master (GRIDREQ). The
// partner board is not built yet.
#pragma once

#include <atomic>
#include <cstdint>

struct BinRequestBuffer;
struct CfgExtRecord;
struct CfgMatRecord;

// System option (CfgSystem.options): the matrix belongs to a grid.
constexpr uint32_t SW_GRID_OPTION = 0x10000000;
// Run-time grid flags (own matrix record of CfgGridState): this matrix is
// the grid master.
constexpr uint32_t SW_GRID_MASTER = 0x10000;

// Grid state. swGridStatus: 1 waiting for the master's address, 2
// connecting, 3 configuration download, 4 module download, 5 running,
// 6 restart. Plain words, each written whole.
extern int32_t swGridStatus;
// The grid master's matrix index: the LAN task clears it when a member's
// connection to the master ends.
extern std::atomic<int32_t> swGridMasterIndex;
extern uint32_t swGridMasterDate;   // BCD 0x20YYMMDD
extern uint32_t swGridMasterTime;   // BCD 0xHHMMSS00
// The clock of the last master traffic: the switching task's handlers and
// the LAN task (a poll that comes while the switching task starts) set it.
extern std::atomic<int32_t> swGridTime;

// The grid master's poll state: the clock of its last busy announcement.
struct SwGridPoll {
    std::atomic<int32_t> time{0};
};
extern SwGridPoll swGridPoll;

// 1 when the own matrix index is not 0 (the matrix takes part in a grid).
int swGridIsMember();
// 1 when this matrix is in a grid and its run-time flags make it the master.
int swGridIsMaster();

// With flags2 bit 0x400 set or a grid index: disables the '*' rows of
// swBinList and lanBinList and the switching servers of lanBinList, enables
// '*U' in both and resets the poll state. 0.
int swGridInitCallbacks();
// Grid membership at start-up (start kind: the newest-configuration search's
// result, 1 for a re-join): finds the master, connects, downloads and
// merges, or becomes master after twice the own index failed attempts. 0
// running as member or master; -1 stop requested or restart ordered.
int swGridInitConfig(int searchResult);

// --- Grid start, election and supervision ----------------------------------
// swGridMasterLoop: clock of this master's last announcement;
// swGridRefreshTime: clock of the last periodic grid check.
extern int32_t swGridMasterLoop;
extern int32_t swGridRefreshTime;
// The waits of the start: 0 done; 4 not within 10000 / 18000 ms; -1 stop.
int swGetGridMasterAddress();
int swConnectGridMaster();
// A download whose matrix table (cfgTemp) differs from the live one: the
// grid's table is saved with the live record as the active file and a
// restart ordered (the I/O boards' too with a non-zero start kind). -1.
int swGridRestartWithTable(int kind);
// Merges the downloaded configuration (cfgTemp, modTemp) into the live one. 0.
int swGridRefreshData();
// The election: 1 when an announcing master (index, start date, start time)
// beats the current one, else 0. A later date never wins; on one date the
// lower index wins; the start time breaks a tie of the index only.
int swChangeGridMaster(int index, uint32_t date, uint32_t time);
// The immediate announcement answering a master query from record. 0.
int swHandleGetGridMaster(CfgMatRecord* record);
// One busy frame '*b' to the members. 0.
int swUpdateGridMasterBusy();
// Removes the modules and resets the records of every other present
// matrix (a member that has just become master). 0.
int swHandleRemoveMaster();
// Milliseconds since a clockMS value, across midnight as well (the clock
// wraps once a day).
int swGridElapsed(int32_t since);
// The master's dropping of members whose connection has stayed closed for
// more than 30000 ms (the first step of swUpdateGrid, before its poll). 0.
int swUpdateGridDrop();
// A poll of the connection the LAN layer reports closed or busy is given up:
// its poll marks cleared and, on the polled connection, the outstanding poll
// ended and the poll moved to the next member.
void swGridAbandonPoll(int connection);
// The LAN layer's own socket event '*S' carries this mark in its request
// buffer's first word; a '*S' without it came from a peer and is refused.
constexpr uint32_t SW_GRID_EVENT_MARK = 0x2A530000u;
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
// Switching requests of the switching core in a grid. On the master each
// runs its grid operation (the swDo functions below) and gives its result;
// on a member each is forwarded to the master (swDoGridRequest) and gives -1
// without a connection to the master, 2 when the request queue is full, 4
// when no answer came in 15000 ms (or a restart or stop ended the wait),
// else the master's result from the answer (0 done).
// Full access ('*O'), video only ('*M'), computer side ('*N').
int32_t swRequestSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode);
int32_t swRequestSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode);
int32_t swRequestSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode);
// One console extender linked to one computer extender, or unlinked ('*X').
int32_t swRequestSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link);
// A virtual computer assigned to a real one ('*T').
int32_t swRequestSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId);
// A port restored (1) or released (0) after its extender came or went
// ('*P'), a grid line that came or went ('*Q').
int32_t swRequestConnectGridPort(int port, int flag);
int32_t swRequestPowerGridPort(int port, int flag);
// KVM mode of a console ('*Y') and of one of its extenders ('*Z'); the
// member's wait ends with the master's copy in its grid echo.
int32_t swRequestSetGridConKVM(uint32_t conId, uint32_t value);
int32_t swRequestSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value);
// The grid master's pair list '*R' into the grid echo and applied here: with
// flag 1 all outputs off (every matrix switches off its own range), else the
// rows of gridPorts. 0 (also for an empty list, which sends nothing), 2 when
// the grid echo has no room (nothing applied), else the echo's result with 4
// added when a pair of the own range named an input outside it.
int32_t swRequestSetGridPort(int flag);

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

// ===========================================================================
// Grid frames ('*' server), the grid-state word and the waits of a member.
// ===========================================================================
struct CfgRecord;
struct ModListEntry;
struct CfgMatRecord;

// Bits of the grid-state word (cfgData.grid.own.flags). A member sets a MAT
// bit when it starts a request to the master and waits until the handler of
// the answer clears it.
constexpr uint32_t MAT_GETMASTER = 0x2;
constexpr uint32_t MAT_CONNECT = 0x4;
constexpr uint32_t MAT_GETCONFIG = 0x8;
constexpr uint32_t MAT_GETMODULE = 0x10;
constexpr uint32_t MAT_SETCON = 0x20;
constexpr uint32_t MAT_SETCPU = 0x40;
constexpr uint32_t MAT_SETCPUCON = 0x80;
constexpr uint32_t MAT_CONNECTPORT = 0x100;
constexpr uint32_t MAT_POWERPORT = 0x200;
constexpr uint32_t SW_GRID_POLL_STATUS = 0x400;    // master: a '*I' poll is outstanding
constexpr uint32_t SW_GRID_POLL_REQUEST = 0x800;   // master: a '*K' poll is outstanding
constexpr uint32_t MAT_RESET = 0x1000;
constexpr uint32_t SW_GRID_SETRCPU = 0x2000;       // '*T' forwarded
constexpr uint32_t MAT_SETLOGIN = 0x4000;
constexpr uint32_t MAT_SETCONEXT = 0x8000;
constexpr uint32_t MAT_SETCONKVM = 0x20000;
constexpr uint32_t MAT_SETCONKVMEX = 0x40000;
constexpr uint32_t MAT_INSERTEXT = 0x80000;
constexpr uint32_t MAT_GETBIND = 0x100000;
constexpr uint32_t SW_GRID_SEND_TAIL = 0x40000000;  // the grid tail is to go to the I/O boards

// The grid-state word and its bits (plain word, also written by taskLANGRID).
uint32_t swGridState();
void swGridStateSet(uint32_t bits);
void swGridStateClear(uint32_t bits);
// The name a wait's time-out prints for a bit ("MAT_SETCON"), "" for a bit
// without a name.
const char* swGridBitName(uint32_t bit);

// Waits until bit is cleared in the grid-state word, serving meanwhile only
// the request pipes of taskLAN and taskLANGRID (20 ms selects). The time-out
// runs from the activity time of CfgGridState, which every progress moves on.
// 0 when the bit was cleared; 4 on time-out, when swGridStatus becomes 6 or a
// stop is requested.
int swDoGridRequest(uint32_t bit, int timeoutMs);

// Row enabling of the grid start: each character of requests enables that
// '*' row in swBinList and lanBinList; the running rows are every '*' row of
// both tables and the '[' ']' '/' '\' rows of lanBinList.
void swGridEnableRows(const char* requests);
void swGridEnableRunning();

// Where a received grid frame came from: the peer of the grid connection or
// the sender of the datagram whose request buffer it is; 0 for a frame that
// came from no socket. The connection index of a grid frame (0..23), else -1.
uint32_t swGridFrameOrigin(const BinRequestBuffer* request);
int swGridFrameConnection(const BinRequestBuffer* request);
// 1 when the frame's source field (+5) is where it came from, and the frame
// holds at least a grid frame's 13 bytes.
int swGridSourceValid(const BinRequestBuffer* request);

// Handlers of the '*' rows of swBinList (each 0, none leaves an answer but
// those that answer with a chunk or a '*D').
int swBinGetGridMaster(BinRequestBuffer* request);    // '*B'
int swBinSetGridMaster(BinRequestBuffer* request);    // '*C'
int swBinGetGridNext(BinRequestBuffer* request);      // '*D'
int swBinGetGridConfig(BinRequestBuffer* request);    // '*E'
int swBinSetGridConfig(BinRequestBuffer* request);    // '*F'
int swBinGetGridModule(BinRequestBuffer* request);    // '*G'
int swBinSetGridModule(BinRequestBuffer* request);    // '*H'
int swBinSetGridPort(BinRequestBuffer* request);      // '*R'
int swBinSetGridSocket(BinRequestBuffer* request);    // '*S'
int swBinGetGridInfo(BinRequestBuffer* request);      // '*U' (also lanBinList)
int swBinSetGridBusy(BinRequestBuffer* request);      // '*b'

// Pair list of the grid master: up to 64 rows of (output, input), ended by
// the first row whose output is 0.
struct GridPortPair {
    uint16_t output;
    uint16_t input;
};
constexpr int SW_GRID_PORTS_MAX = 64;
extern GridPortPair gridPorts[SW_GRID_PORTS_MAX];

// --- Configuration and module-list download ---------------------------------
// Configuration area 764..785244 of the record, module-list area 44..11220
// of the module list; a chunk carries at most 8128 bytes.
constexpr int SW_GRID_CFG_START = 764;
constexpr int SW_GRID_CFG_END = 785244;
constexpr int SW_GRID_MOD_START = 44;
constexpr int SW_GRID_MOD_END = 11220;
constexpr int SW_GRID_CHUNK_MAX = 8128;
constexpr int SW_GRID_CHUNK_HEAD = 25;
constexpr uint32_t SW_GRID_KIND_CONFIG = 0x8;   // '*D' kind and matrix-record flag
constexpr uint32_t SW_GRID_KIND_MODULE = 0x10;

// Targets of the member's download; the start points them to cfgTemp and
// modTemp, cleared beforehand.
extern CfgRecord* cfgPointer;
extern ModListEntry* modPointer;

// Member: the downloads (four tries each). 0 when done (the configuration
// variant gives the result of the check of the live record then), else the
// last wait's result, 4 when no try could run.
int swRequestGetGridConfig();
int swRequestGetGridModule();
// Writes the 17-byte '*D' of kind 8 or 16 as the answer of the buffer. 0.
int swRequestGetGridNext(uint32_t kind, BinRequestBuffer* request);
// Master: writes the next chunk for the member of the record as the answer
// of the buffer. 0.
int swHandleGetGridConfig(CfgMatRecord* record, BinRequestBuffer* request);
int swHandleGetGridModule(CfgMatRecord* record, BinRequestBuffer* request);

// ===========================================================================
// Grid routes and switching across matrices (grid master only).
// ===========================================================================
// Pair list: swAddGridPort writes (out, in) into the row of out or the first
// free row, sets out's input and its blocked bit (in non-zero); the row
// index, -1 for a bad port or a full list. swFindGridPort: the 1-based row
// holding (out, in), else 0. swClearGridPorts empties the list.
int swAddGridPort(int out, int in);
int swFindGridPort(int out, int in);
void swClearGridPorts();
// Route of port in's signal to port out over at most three grid lines:
// the number of matrices on it (1 to 4), 0 when none was found or its pairs
// do not fit into the list (then nothing is added). The CPU direction needs
// lines of its own, the CON direction shares a line already carrying in.
// Callers pass excluded nullptr and depth 0.
int swSetGridCpuPort(int out, int in, CfgMatRecord* excluded, int depth);
int swSetGridConPort(int out, int in, CfgMatRecord* excluded, int depth);
// Releases of an output's route back through its lines (each walk visits a
// port once and follows at most 24 lines), and of every route through a
// port (from: the port the walk came from, 0 at the start). 0.
int swClearGridCpuPort(int port);
int swClearGridConPort(int port);
int swClearGridPort(int from, int port);
// Connection executors (inside a grid switching operation): 0 done; a
// connection of which slots were to be routed but none could be gives
// SW_GRID_EXEC_FAILED and leaves the connection fields as they were.
// swConnectGridConExt 0 routed, else 1; swDisconnectGridConExt 0 when a link
// was released, else 1; swPowerUpGridPort 1 when the port is one end of a
// complete grid line.
constexpr int SW_GRID_EXEC_FAILED = 1;
int swConnectGridCpuCon(int cpu, int con, int priv, int link);
int swConnectGridCpu(int cpu, int con, int link);
int swRefreshGridCpu(int cpu, int con, int link);
int swDisconnectGridCpu(int cpu);
int swDisconnectGridCpuUsb(int cpu);
int swConnectGridCon(int con, int cpu, int record, int link);
int swRefreshGridCon(int con, int cpu, int link);
int swDisconnectGridCon(int con, int clear);
int swConnectGridConExt(int conExt, int cpuExt, int link);
int swRefreshGridConExt(int con, int cpu, int slot, int link);
int swDisconnectGridConExt(int conExt);
int swPowerUpGridPort(int port);
int swPowerDownGridPort(int port);
// A port whose extender came back (its console's or computer's connections
// routed again; consoles showing one of the computer's virtual CPUs too) or
// went (its routes released). 0.
int swConnectGridPort(int port);
int swDisconnectGridPort(int port);
// Switching requests on the grid master, by IDs (0: disconnect). Results as
// their single-matrix counterparts: swHandleSetGridCon 1 no such console, 4
// unknown CPU; swHandleSetGridCpu 1 unknown CPU, 4 unknown console;
// swHandleSetGridCpuCon 4 unknown CPU; swHandleSetGridConExt non-zero when
// nothing was done; swHandleSetGridRCpu 1 not a virtual CPU, 2 not a real
// CPU. SW_GRID_EXEC_FAILED when no part of the connection could be routed.
// MODE: 0x2 private, 0x4 refresh, 0x10 second link.
int swHandleSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode);
int swHandleSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode);
int swHandleSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode);
int swHandleRefreshGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode);
int swHandleSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link);
int swHandleSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId);
// Consoles after a virtual CPU changed its real CPU (indices), and the one
// connection among the switch or remote CPUs of one computer. 0.
int swUpdateGridCon(int vcpu, int formerReal);
int swUpdateGridCpuSwitchRemote(int cpu);
// The handlers above in the bracket of a grid switching operation; the
// collected pairs are broadcast as '*R' at the end.
int swDoSetGridCon(uint32_t conId, uint32_t cpuId, uint32_t mode);
int swDoSetGridCpu(uint32_t cpuId, uint32_t conId, uint32_t mode);
int swDoSetGridCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode);
int swDoSetGridConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link);
int swDoPowerGridPort(int port, int on);
int swDoConnectGridPort(int port, int on);
int swDoSetGridRCpu(uint32_t virtualCpuId, uint32_t realCpuId);
// KVM mode (1 off, 2 on, 3 local) of a console's extenders, or of one
// extender, on every matrix: the mode into the extender records, the '[f'
// ('[j') frame to the partner board and to every I/O board. An unknown
// console or extender, or a mode outside 1..3, is ignored. 0.
int swHandleSetGridConKVM(uint32_t conId, uint32_t value);
int swHandleSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value);
// Grid master: '*Y' ('*Z') into the grid echo for every member, then the
// handler above here. 0; 2 when the grid echo lacks room for the frame
// (nothing applied); else the grid echo's result.
int swDoSetGridConKVM(uint32_t conId, uint32_t value);
int swDoSetGridConKVMEx(uint32_t conId, uint32_t extId, uint32_t value);
// '*Y', '*Z': on the master the operation above (only from a member's
// '*L'), on a member the handler (only from the current master); no answer
// in either role.
int swBinSetGridConKVM(BinRequestBuffer* request);
int swBinSetGridConKVMEx(BinRequestBuffer* request);

// ===========================================================================
// Forwarding of member requests to the grid master.
// ===========================================================================
// One request a member forwards to the master, built by its sender in a
// buffer of its own that lives as long as the process (a sender waits, so a
// kind of request is never queued twice at a time). The master answers with
// a copy of the request in which it has written its result; an answer ends
// the wait only when bytes matchFrom..matchTo of it, less the result field,
// equal the waiting frame's.
constexpr int SW_GRID_REQUEST_MAX = 128;   // the longest request frame ('*a', 109)
constexpr int SW_GRID_WAIT_MS = 15000;     // a member's wait for the master's answer
struct SwGridRequest {
    uint32_t bit;            // MAT bit of the kind (grid-state word)
    int resultAt;            // the master's result in the answer, 0 none
    int resultBytes;         // 2 or 4 (sign-extended)
    int matchFrom;           // compared part of an answer
    int matchTo;
    int length;              // frame bytes
    uint8_t frame[SW_GRID_REQUEST_MAX];
    int32_t result;          // the master's result, kept by the answer's handler
};

// Fills the frame head (ESC '*' code, u16 length), zeroes the payload and
// sets the compared part to the whole frame from +3.
void swGridRequestInit(SwGridRequest* request, uint32_t bit, uint8_t code, int length, int resultAt, int resultBytes);
// 1 while the member's connection to the grid master is open.
int swGridLinkOpen();
// The member's side of a request: -1 without a connection to the master;
// the queue's 2 when the frame does not fit; else the bit set, the activity
// time moved on and the wait of timeoutMs (swDoGridRequest above): 0 when
// the answer ended it (its result in request->result), 4 on time-out,
// restart or stop, the bit then cleared and the frame taken out of the
// queue when the master has not fetched it yet.
int swDoGridRequest(SwGridRequest* request, int timeoutMs);
// The frames a member's answers come in: 1 when the frame came from the
// current grid master, on the member's connection to it (connection 0) or
// in its grid echo ('*A').
int swGridFromMaster(const BinRequestBuffer* rb);
// Member: takes the answer in rb for the request of bit that waits: 1 when
// it matched, its result then kept and the bit cleared; else 0 (logged),
// nothing changes.
int swGridTakeAnswer(const BinRequestBuffer* rb, uint32_t bit);

// Where the frame being run by '*L' or '*A' came from: frame is the buffer
// it runs in; member, on the master, the matrix record of the present,
// online member whose '*L' runs; masterEcho, on a member, set for the frames
// of the current master's '*A'.
struct SwGridRun {
    const BinRequestBuffer* frame = nullptr;
    const CfgMatRecord* member = nullptr;
    bool masterEcho = false;
};
extern SwGridRun swGridRun;

// Handlers of the forwarded switching requests, in both roles: on the
// master (only from a member's '*L') they run the operation, write its
// result into the answer and echo a done switch to the control clients;
// on a member they take the answer.
int swBinSetGridCon(BinRequestBuffer* request);       // '*M'
int swBinSetGridCpu(BinRequestBuffer* request);       // '*N'
int swBinSetGridCpuCon(BinRequestBuffer* request);    // '*O'
int swBinConnectGridPort(BinRequestBuffer* request);  // '*P'
int swBinPowerGridPort(BinRequestBuffer* request);    // '*Q'
int swBinSetGridRCpu(BinRequestBuffer* request);      // '*T'
int swBinSetGridConExt(BinRequestBuffer* request);    // '*X'
// '*Y' and '*Z' are declared with the KVM operations above.

// ===========================================================================
// Member requests the master carries out beyond switching: a new extender's
// record, a directory login, a login at a console.
// ===========================================================================
// A new extender on port portIndex (from 0) with the record its board gave.
// On the master its records are made at once (the index into the port
// record, sent on); on a member the master is asked ('*a') and its answer
// writes the port record. The index, 0 when none was assigned (also bad
// data, a full queue, no answer), -1 on a member without a connection to
// the master.
int swRequestInsertGridExtender(int portIndex, const CfgExtRecord* record);
// Member: the 41-byte '{N' directory login of the buffer carried out by the
// master ('*c', answered '*d'). 1 with the master's '}N' in the buffer's
// answer; else 0 with a refusal there ('}N', result 0), also without a
// connection to the master (the answer then untouched).
int swRequestGetGridBind(BinRequestBuffer* request);
// Member: the 9-byte '[e' or ']d' login of the buffer (+5 CON ID, +7 user
// index, 0 logs out) recorded by the master ('*e', answered '*W'), which
// sends the console record to every member: 0 when it confirmed, else 1.
int32_t swRequestSetGridLogin(BinRequestBuffer* request);
// Handlers of both roles: on the master only for a frame of a member's '*L'
// ('*a' only for a port of that member's range), on a member only for an
// answer of the current master; a port of 2032 or more is refused.
int swBinInsertGridExtender(BinRequestBuffer* request);   // '*a'
int swBinGetGridBind(BinRequestBuffer* request);          // '*c'
int swBinRetGridBind(BinRequestBuffer* request);          // '*d'
int swBinSetGridLogin(BinRequestBuffer* request);         // '*e'
int swBinRetGridLogin(BinRequestBuffer* request);         // '*W'
