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
