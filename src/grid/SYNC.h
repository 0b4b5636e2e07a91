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

// --- Requests of the second board to the first ------------------------------
// Until the link is built the partner is never seen active: the calls answer
// as they do with the partner lines down.
// The frame of a client request handed to the first board: 0 when it was
// fetched; 1 with the lines down and on any other board.
int32_t swDoSyncMasterRequest(BinRequestBuffer* request);
// A port restored (1) or released (0) after its extender came or went
// ('(l'), a port powered up or down ('(m'): 0 when done or when the partner
// is not active; on the first board "access violation" and 0.
int32_t swRequestConnectSyncPort(int port, int flag);
int32_t swRequestPowerSyncPort(int port, int flag);
// A new extender of the second board: 1 when the first board assigned it.
int swRequestInsertSyncExtender(int portIndex, const CfgExtRecord* record);
// A directory login carried out by the first board: 1 when it was, else 0.
int swRequestGetSyncBind(BinRequestBuffer* request, int timeoutMs);
// Appends a frame to the echo ring towards the partner board: nothing is
// appended without the link. 0.
int swSyncAddEcho(const uint8_t* frame, int length);
