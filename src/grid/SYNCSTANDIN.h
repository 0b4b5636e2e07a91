// Stand-in of the partner link's queues and wait until the link is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "BIN.h"

constexpr int32_t SYNC_GETCONFIG = 1;
constexpr int32_t SYNC_GETMODULE = 2;
constexpr int32_t SYNC_MASTERREQUEST = 16;
constexpr int32_t SYNC_INSERTEXT = 32;
constexpr int32_t SYNC_GETBIND = 64;
constexpr int SYNC_DATA_MAX = 8176;

extern std::atomic<int32_t> swSyncStatus;
extern std::atomic<int32_t> swSyncTime;
extern ComData syncRequestData;
extern std::mutex syncRequestMutex;

int swSyncAddRequest(const uint8_t* frame, int length);
int swDoSyncRequest(int32_t bit, int timeoutMs);
