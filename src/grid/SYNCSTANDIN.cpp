// Stand-in of the partner link's queues and wait until the link is built.
#include "SYNCSTANDIN.h"

#include <cstring>

#include "MAIN.h"
#include "PIO.h"
#include "UTIL.h"

// Collects request frames in one shared buffer under a mutex and lets a caller poll a status bit
// until it clears or time runs out.
std::atomic<int32_t> swSyncStatus{0};
std::atomic<int32_t> swSyncTime{0};
ComData syncRequestData;
std::mutex syncRequestMutex;

int swSyncAddRequest(const uint8_t* frame, int length) {
    if ((!g_nMasterCpu && !g_nSlaveCpu) || pioMSActive() == 0) return 0;
    std::lock_guard<std::mutex> lock(syncRequestMutex);
    // A frame goes in whole or is refused with 2: at count 8000, length 176 still fits and 177
    // does not.
    if (length < 0 || syncRequestData.count < 0 || syncRequestData.count + length > SYNC_DATA_MAX) return 2;
    memcpy(syncRequestData.data + syncRequestData.count, frame, static_cast<size_t>(length));
    syncRequestData.count += length;
    return 0;
}

int swDoSyncRequest(int32_t bit, int timeoutMs) {
    for (;;) {
        if ((swSyncStatus & bit) == 0) return 0;
        if (g_nRestart) return 4;
        sleepMS(40);
        // The limit counts from swSyncTime, not from the call, so a newer stamp prolongs the wait.
        int since = swSyncTime;
        if (clockWaited(since) > timeoutMs) return 4;
    }
}
