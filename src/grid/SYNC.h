// SYNC: the partner board of a 576-port pair: its task, its request table
// and what the switching task calls of the link on either board.
//
// The link itself (partner polls, configuration download, request
// forwarding, the echo ring) is not built yet: each board of a pair runs on
// its own and the calls below only keep the partner state.
#pragma once

#include <atomic>
#include <cstdint>

#include "BIN.h"

struct CfgExtRecord;

void* taskSYNC(void*);

// The partner board's request table, all rows level 1; its closing row
// names swBinList, so a partner frame with another key is found there.
extern BinListEntry syncBinList[];

// Set while the second board downloads the first board's configuration.
extern std::atomic<int32_t> syncConfigRequest;
// The partner board was seen present (its active line) at the last
// swSyncUpdate.
extern std::atomic<int32_t> syncActive;

// First board, at the start of the switching task. 0.
int swSyncInitMaster();
// Second board, in the switching start-up: 0 to go on.
int swSyncInitSlave(int searchResult);
// First board of a pair: 2 when the partner's configuration was taken, 0
// when none was.
int swSyncFindConfig();
// Every pass of the switching task on a board of a pair. 0.
int swSyncUpdate(int readopt);
// While syncConfigRequest is set on the first board. 0.
int swSyncWait(int state);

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

// Handlers of the partner link's request rows.
int swBinSetSyncEcho(BinRequestBuffer* request);        // '(k' second board
int swBinConnectSyncPort(BinRequestBuffer* request);    // '(l' first board
int swBinPowerSyncPort(BinRequestBuffer* request);      // '(m' first board
int swBinInsertSyncExt(BinRequestBuffer* request);      // '(n' both: the EXT index or 0
int swBinSetSyncConKVM(BinRequestBuffer* request);      // '[f' both
int swBinSetSyncConKVMEx(BinRequestBuffer* request);    // '[j' both
int swBinGetSyncBind(BinRequestBuffer* request);        // '{N' first board
int swBinRetSyncBind(BinRequestBuffer* request);        // '}N' second board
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

// Appends a frame to the echo ring towards the partner board: nothing is
// appended without the link. 0.
int swSyncAddEcho(const uint8_t* frame, int length);
