// SYNC: the partner board of a 576-port pair: the link task that owns the
// serial line to the partner, its two outgoing queues (the echo ring of
// changed records and the request buffer), the hand-off of received frames
// to the switching task, the wait the switching task uses while the partner
// answers, and the calls of the switching task on either board.
//
// Both boards run the same code; their roles differ only by g_nMasterCpu
// (the first board, slots 1 to 36) and g_nSlaveCpu (the second, 37 to 72).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "BIN.h"
#include "ECHO.h"   // syncEchoStatus: nothing is added to the echo ring while it is set
#include "PIPE.h"

struct CfgExtRecord;

// Task-table row 6, started only on a board of a pair.
void* taskSYNC(void*);

// --- Link constants ---------------------------------------------------------
constexpr uint32_t SYNC_UART_RATE = 4101;        // termios code of 500000 baud
constexpr int SYNC_WAIT_MS = 40;                 // input wait of one pass of the task
constexpr int SYNC_FILL_MAX = 8176;              // bytes of one ring buffer or of the request buffer
constexpr int SYNC_ECHO_BUFFERS = 4;
constexpr int SYNC_HANDOFF_MS = 9100;            // hand-off to taskSWITCH, twice that while it is busy
constexpr int32_t SYNC_LEVEL = BIN_LEVEL_INTERNAL;

// swSyncStatus: the partner requests of the switching task still open, one
// bit each, cleared by the handler of the partner's answer.
constexpr int32_t SYNC_GETCONFIG = 1;            // configuration download running
constexpr int32_t SYNC_GETMODULE = 2;            // module list download running
constexpr int32_t SYNC_GETSTATUS = 4;            // status poll '(i' outstanding
constexpr int32_t SYNC_GETREQUEST = 8;           // request poll '(j' outstanding
constexpr int32_t SYNC_MASTERREQUEST = 16;       // a request forwarded to the first board
constexpr int32_t SYNC_INSERTEXT = 32;           // an extender insert forwarded
constexpr int32_t SYNC_GETBIND = 64;             // a directory bind forwarded

// --- State shared with the switching task -----------------------------------
// All reset to 0 when taskSYNC starts.
// The partner was seen active at the last swSyncUpdate.
extern std::atomic<int32_t> syncActive;
// Set while the partner downloads this board's configuration.
extern std::atomic<int32_t> syncConfigRequest;
extern std::atomic<int32_t> swSyncStatus;
// Clock (clockMS) of the last progress of a pending request.
extern std::atomic<int32_t> swSyncTime;
extern std::atomic<int32_t> swSyncRemoveTime;
// Access level of the link: 99 while taskSYNC runs (every row of the
// chained tables is allowed).
extern std::atomic<int32_t> syncLevel;

// The echo ring: syncEchoWrite is the buffer being filled, syncEchoRead the
// one being sent, syncEchoCount the filled buffers waiting behind the one
// being sent (0 to 3). Each buffer holds at most SYNC_FILL_MAX bytes. All
// guarded by syncEchoMutex.
extern ComData syncEchoData[SYNC_ECHO_BUFFERS];
extern int syncEchoWrite, syncEchoRead, syncEchoCount;
extern std::mutex syncEchoMutex;
// Request frames for the partner, guarded by syncRequestMutex.
extern ComData syncRequestData;
extern std::mutex syncRequestMutex;
// The frame taskSYNC hands to taskSWITCH (pdSyncRequest) and its answer.
extern BinRequestBuffer rbSyncRequest;

// The partner link's request table: 17 rows of level 1, all disabled until
// taskSYNC enables them; its closing row chains to swBinList, so every
// request of the switching task is also accepted from the partner.
extern BinListEntry syncBinList[];

// --- The link's own steps (taskSYNC) ----------------------------------------
// One sending pass, after 40 ms without input: one ring buffer (the first
// board wraps it in '(k'), else the request buffer. 0.
int syncEchoRequest();
// Receives the frame whose ESC is in the channel's emptied frame block,
// hands it over and writes the answer. 1 when a frame was taken, else 0.
int syncBinRequest();
// Hands the frame in rbSyncRequest to taskSWITCH and waits for its answer:
// 0 answered, 1 refused or stopped (no answer), 2 delayed response.
int syncDoBinRequest();

// --- Queues (any task) --------------------------------------------------------
// Append a frame to the echo ring / request buffer: 0 added or ignored (no
// pair, partner not active, for the ring also while syncEchoStatus is set),
// 2 full (the frame is lost and logged).
int swSyncAddEcho(const uint8_t* frame, int length);
int swSyncAddRequest(const uint8_t* frame, int length);

// --- The wait of the switching task -----------------------------------------
// Waits in taskSWITCH until bit is clear in swSyncStatus, serving the
// partner's request pipe meanwhile: 0 done, 4 when more than timeoutMs
// passed since swSyncTime, or a stop.
int swDoSyncRequest(int32_t bit, int timeoutMs);

// --- Start-up, download and status exchange (SYNCINIT) ------------------------
// Clock of the last configuration chunk this board served.
extern std::atomic<int32_t> syncConfigTime;
// Milliseconds still to wait before the next removal of a gone second
// board's module.
extern std::atomic<int32_t> swSyncRemoveDelay;
// First board, at the start of the switching task: prepares the polls and
// clears its not-ready output. 0.
int swSyncInitMaster();
// Second board, in the switching start-up (the search result) and when the
// first board comes back (1): downloads the first board's configuration and
// module list; 0 with the mode takes everything, non-zero refreshes. 0
// active, 1 failed or stopped, -1 restart ordered (settings differ).
int swSyncInitSlave(int mode);
// First board without an own configuration: 2 when the partner's whole
// configuration and module list were taken, 0 when not (the live record is
// then as it was).
int swSyncFindConfig();
// Second board: takes the records of the download (cfgTemp, modTemp) that
// differ and marks its own for the next status poll. 0.
int swSyncRefreshData();
// The downloads into cfgPointer / modPointer: 0 done, non-zero failed.
int swRequestGetSyncConfig(int firstOffset);
int swRequestGetSyncModule();
// Every pass of the switching task on a board of a pair (1), and on the
// second board after a served download (0): presence bits, polls,
// re-adoption. 0, or the result of the re-adoption.
int swSyncUpdate(int readopt);
// While syncConfigRequest is set: serves only the partner's and
// taskLANGRID's pipes until the partner is active. 4 on time-out or stop.
int swSyncWait(int state);
// First board: removes the second board's modules, all at once (0) or one
// per call with delayMs between them once the partner has been gone 10 s.
// 1 when a module was removed.
int swSyncRemoveSlave(int delayMs);
// Second board: removes the first board's modules. 0.
int swSyncRemoveMaster();

// --- Request forwarding between the boards ----------------------------------
// The second board hands its switching requests, port requests, new
// extenders and directory binds to the first board and waits up to 10000 ms
// from the last progress (serving the partner link meanwhile).

// Bit of swSyncStatus: a forwarded switching request waits for its answer.
constexpr int32_t SYNC_MASTERANSWER = 128;
// '(v' carries a forwarded request (u32 tag, u32 user, the frame) to the
// first board, ')v' its answer back (u32 tag, i16 answer count: -1 nothing,
// 0 none, else the answer bytes that follow).
constexpr int SYNC_RUN_MAX = 8176;
constexpr int SYNC_ANSWER_MAX = 11 + 1024;
constexpr int SYNC_BIND_ANSWER = 25;

// The frame of a client request carried out by the first board: 0 when it
// answered ACK (or an answer frame); 1 not forwarded (another board, the
// partner lines down, no room); 3 refused by the first board; 4 no answer in
// time.
int32_t swDoSyncMasterRequest(BinRequestBuffer* request);
// A port restored (1) or released (0) after its extender came or went
// ('(l'), a port powered up or down ('(m'): 0 done or not applicable, 2 no
// room, 4 no answer.
int32_t swRequestConnectSyncPort(int port, int flag);
int32_t swRequestPowerSyncPort(int port, int flag);
// A new extender of the second board: 1 when the first board assigned it an
// EXT index (now in the port record), 0 when it did not or is not there, 2 no
// room, 4 no answer.
int swRequestInsertSyncExtender(int portIndex, const CfgExtRecord* record);
// A directory bind ('{N') carried out by the first board: 1 with its '}N'
// answer in the buffer; otherwise the answer holds '}N' with result 0 and the
// result is 0 (not applicable), 2 (no room) or 4 (no answer).
int swRequestGetSyncBind(BinRequestBuffer* request);
// The last '}N' answer of the first board.
extern uint8_t swRetSyncBind[SYNC_BIND_ANSWER];

// Handlers of the forwarded request and its answer.
int swBinRunSyncRequest(BinRequestBuffer* request);     // '(v' first board
int swBinRetSyncAnswer(BinRequestBuffer* request);      // ')v' second board

// Runs the frames that lie back to back in p[0..n) through syncBinList in the
// scratch buffer, each bounded by its row (3 bytes for a row of length 3,
// else its length field of at least 5, at most the row's maximum and the
// bytes left); a frame that is not there, unknown or out of bounds ends the
// walk with a log line of fn. The frames run.
int swSyncWalk(const char* fn, const uint8_t* p, int n, BinRequestBuffer* scratch, uint32_t user = 0);
// Takes a frame queued for the partner out of the request buffer again: 1
// when it was still there.
int swSyncTakeRequest(const uint8_t* frame, int length);

// --- Handlers of syncBinList ---------------------------------------------------
int swBinGetSyncConfig(BinRequestBuffer* request);     // '(A'
int swBinRetSyncConfig(BinRequestBuffer* request);     // ')A'
int swBinRetSyncModule(BinRequestBuffer* request);     // ')O'
int swBinGetSyncStatus(BinRequestBuffer* request);     // '(i'
int swBinRetSyncStatus(BinRequestBuffer* request);     // ')i'
int swBinGetSyncRequest(BinRequestBuffer* request);    // '(j'
int swBinRetSyncRequest(BinRequestBuffer* request);    // ')j'
int swBinSetSyncEcho(BinRequestBuffer* request);       // '(k'
int swBinConnectSyncPort(BinRequestBuffer* request);   // '(l'
int swBinPowerSyncPort(BinRequestBuffer* request);     // '(m'
int swBinInsertSyncExt(BinRequestBuffer* request);     // '(n'
int swBinSetSyncConKVM(BinRequestBuffer* request);     // '[f'
int swBinSetSyncConKVMEx(BinRequestBuffer* request);   // '[j'
int swBinGetSyncBind(BinRequestBuffer* request);       // '{N'
int swBinRetSyncBind(BinRequestBuffer* request);       // '}N'
