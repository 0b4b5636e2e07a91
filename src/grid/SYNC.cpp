// The partner board of a 576-port pair: the link task and its queues, the
// hand-off of the partner's frames to the switching task, the switching
// task's wait for the partner, and the partner calls of the switching task.
#include "SYNC.h"

#include <cstdio>
#include <cstring>

#include "CFG.h"
#include "COM.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "TSK.h"

std::atomic<int32_t> syncActive{0};
std::atomic<int32_t> syncConfigRequest{0};
std::atomic<int32_t> swSyncStatus{0};
std::atomic<int32_t> swSyncTime{0};
std::atomic<int32_t> swSyncRemoveTime{0};
std::atomic<int32_t> syncLevel{0};

ComData syncEchoData[SYNC_ECHO_BUFFERS];
int syncEchoWrite = 0, syncEchoRead = 0, syncEchoCount = 0;
std::mutex syncEchoMutex;
ComData syncRequestData;
std::mutex syncRequestMutex;
BinRequestBuffer rbSyncRequest;

// The partner's frames with their own handlers; all rows level 1, enabled
// by taskSYNC. The closing row chains to the switching task's table.
BinListEntry syncBinList[] = {
    {'(', 'A', 13, swBinGetSyncConfig, 1, 0},
    {')', 'A', 8189, swBinRetSyncConfig, 1, 0},
    {')', 'O', 8149, swBinRetSyncModule, 1, 0},
    {'(', 'i', 3, swBinGetSyncStatus, 1, 0},
    {')', 'i', 4088, swBinRetSyncStatus, 1, 0},
    {'(', 'j', 3, swBinGetSyncRequest, 1, 0},
    {')', 'j', 8184, swBinRetSyncRequest, 1, 0},
    {'(', 'k', 8181, swBinSetSyncEcho, 1, 0},
    {'(', 'l', 13, swBinConnectSyncPort, 1, 0},
    {'(', 'm', 13, swBinPowerSyncPort, 1, 0},
    {'(', 'n', 109, swBinInsertSyncExt, 1, 0},
    {'[', 'f', 9, swBinSetSyncConKVM, 1, 0},
    {'[', 'j', 13, swBinSetSyncConKVMEx, 1, 0},
    {'{', 'N', 41, swBinGetSyncBind, 1, 0},
    {'}', 'N', 25, swBinRetSyncBind, 1, 0},
    {'(', 'v', SYNC_RUN_MAX, swBinRunSyncRequest, 1, 0},
    {')', 'v', SYNC_ANSWER_MAX, swBinRetSyncAnswer, 1, 0},
    binEnd(swBinList),
};

namespace {

bool syncIsPairBoard() { return g_nMasterCpu != 0 || g_nSlaveCpu != 0; }

void syncEmpty(ComData* block) {
    block->pos = 0;
    block->count = 0;
}

// The ring, the request buffer and the shared state as the task starts.
void syncResetState() {
    {
        std::lock_guard<std::mutex> lock(syncEchoMutex);
        for (ComData& b : syncEchoData) syncEmpty(&b);
        syncEchoWrite = syncEchoRead = syncEchoCount = 0;
    }
    {
        std::lock_guard<std::mutex> lock(syncRequestMutex);
        syncEmpty(&syncRequestData);
    }
    syncActive = 0;
    syncConfigRequest = 0;
    syncEchoStatus = 0;
    swSyncStatus = 0;
    swSyncTime = 0;
    swSyncRemoveTime = 0;
}

// The channel's send block written; failure logged with the text given.
void syncWrite(const char* failure) {
    if (comSyncUart.tx.count > 0 && comWriteTX(&comSyncUart) != 0) logAdd(4, failure);
    comClearTX(&comSyncUart);
}

// One ring buffer into the send block: the first board wraps it in one '(k'
// frame, the second sends its frames as they are. True when there was one.
bool syncTakeEcho() {
    std::lock_guard<std::mutex> lock(syncEchoMutex);
    if (syncEchoData[syncEchoRead].count <= 0 && syncEchoCount > 0) {
        --syncEchoCount;
        syncEchoRead = (syncEchoRead + 1) % SYNC_ECHO_BUFFERS;
        logPrint(3, "syncEchoRequest(): buffer %i", syncEchoRead);
    }
    ComData& b = syncEchoData[syncEchoRead];
    int n = b.count;
    if (n <= 0) return false;
    comClearTX(&comSyncUart);
    if (g_nMasterCpu) {
        uint8_t head[BIN_FRAME_PAYLOAD] = {BIN_ESC, '(', 'k', 0, 0};
        putLE16(head + BIN_FRAME_LENGTH, static_cast<uint16_t>(n + BIN_FRAME_PAYLOAD));
        comPutTX(&comSyncUart, head, BIN_FRAME_PAYLOAD);
    }
    comPutTX(&comSyncUart, b.data, n);
    syncEmpty(&b);
    return true;
}

bool syncTakeRequests() {
    std::lock_guard<std::mutex> lock(syncRequestMutex);
    int n = syncRequestData.count;
    if (n <= 0) return false;
    comClearTX(&comSyncUart);
    comPutTX(&comSyncUart, syncRequestData.data, n);
    syncEmpty(&syncRequestData);
    return true;
}

// Appends to a block of the link under its lock: 0, or 2 when it does not fit.
int syncAppend(ComData* block, const uint8_t* frame, int length) {
    if (block->count < 0) block->count = 0;
    if (length > SYNC_FILL_MAX - block->count) return 2;
    memcpy(block->data + block->count, frame, static_cast<size_t>(length));
    block->count += length;
    return 0;
}

void syncServe(BinRequestBuffer* request, void*) { swDoRequest(syncBinList, request); }

const char* syncBitName(int32_t bit) {
    switch (bit) {
        case SYNC_GETCONFIG: return "(SYNC_GETCONFIG)";
        case SYNC_GETMODULE: return "(SYNC_GETMODULE)";
        case SYNC_GETSTATUS: return "(SYNC_GETSTATUS)";
        case SYNC_GETREQUEST: return "(SYNC_GETREQUEST)";
        case SYNC_MASTERREQUEST: return "(SYNC_MASTERREQUEST)";
        case SYNC_INSERTEXT: return "(SYNC_INSERTEXT)";
        case SYNC_GETBIND: return "(SYNC_GETBIND)";
        case SYNC_MASTERANSWER: return "(SYNC_MASTERANSWER)";
        default: return "";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The task.
// ---------------------------------------------------------------------------
void* taskSYNC(void*) {
    TaskEntry& self = taskData[TASK_SYNC];
    logAdd(2, "taskSYNC: starting");
    self.state = TASK_STARTING;
    pipeInit(&pdSyncRequest, nullptr);
    pipeInit(&pdSyncReturn, nullptr);
    pipeOpen(&pdSyncRequest);
    pipeOpen(&pdSyncReturn);
    memset(&rbSyncRequest, 0, sizeof(rbSyncRequest));
    syncResetState();
    binEnableRequest(syncBinList, BIN_ALL, BIN_ALL);
    syncLevel = SYNC_LEVEL;

    if (comOpen(&comSyncUart, SYNC_UART_RATE) == 0) {
        logAdd(2, "taskSYNC: ready");
        self.ready = -1;
        comClearAll(&comSyncUart);
        while (mainRunning()) {
            taskSetWaiting(TASK_SYNC);
            // binPoll lets the wait pass on a line that reports readable
            // without bytes (a far end gone), so the loop never spins.
            int quiet = binPoll(&comSyncUart, SYNC_WAIT_MS);
            taskSetActive(TASK_SYNC);
            if (!mainRunning()) break;
            uint8_t byte;
            if (quiet != 0 || comGet(&comSyncUart, &byte) != 1) {
                syncEchoRequest();
                continue;
            }
            // Bytes outside a frame are skipped one by one.
            if (byte != BIN_ESC) continue;
            comClearAll(&comSyncUart);
            comFillRX(&comSyncUart, byte);
            syncBinRequest();
        }
        logAdd(3, "taskSYNC(): stopping");
        syncEchoRequest();
        sleepMS(1000);
        comClose(&comSyncUart);
    }

    // The partner sees this board not ready from now on.
    pioOutOn(PIO_OUT_MS_READY);
    pipeClose(&pdSyncRequest);
    pipeClose(&pdSyncReturn);
    logAdd(3, "taskSYNC: stopped");
    self.state = TASK_STOPPED;
    self.ready = 0;
    return nullptr;
}

int syncEchoRequest() {
    if (pioMSActive() != 0 && syncEchoStatus == 0 && syncTakeEcho()) {
        syncWrite("syncEchoRequest(): comWriteTX for echo failed");
        return 0;
    }
    // Once the second board is ready the first fetches its requests with
    // '(j'; before that it sends them itself.
    if (g_nSlaveCpu && pioMSReady() != 0) return 0;
    if (syncTakeRequests()) syncWrite("syncEchoRequest(): comWriteTX for request failed");
    return 0;
}

int syncBinRequest() {
    if (!binRequest(syncBinList, &comSyncUart, &rbSyncRequest, 1)) {
        logAdd(4, "syncBinRequest(): binRequest failed");
        // The frame is dropped; the partner gets no NAK for it.
        comClearTX(&comSyncUart);
        return 0;
    }
    syncDoBinRequest();
    comClearTX(&comSyncUart);
    const ComData& a = rbSyncRequest.answer;
    if (a.count > 0) {
        comPutTX(&comSyncUart, a.data, a.count);
        syncWrite("syncBinRequest(): comWriteTX failed");
    }
    return 1;
}

int syncDoBinRequest() {
    BinRequestBuffer& rb = rbSyncRequest;
    syncEmpty(&rb.answer);
    if (!mainRunning()) return 1;
    if (!binCheckRequest(syncBinList, rb.request.data, syncLevel)) return 1;
    int timeoutMs = taskData[TASK_SWITCH].state == TASK_BUSY ? 2 * SYNC_HANDOFF_MS : SYNC_HANDOFF_MS;
    if (pipeRequest(&pdSyncRequest, &rb, timeoutMs, TASK_SYNC) != PIPE_DONE) {
        logAdd(3, "syncDoBinRequest(): delayed response");
        return 2;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Queues.
// ---------------------------------------------------------------------------
int swSyncAddEcho(const uint8_t* frame, int length) {
    if (syncEchoStatus != 0 || !syncIsPairBoard() || pioMSActive() == 0) return 0;
    if (frame == nullptr || length <= 0) return 0;
    std::lock_guard<std::mutex> lock(syncEchoMutex);
    // A buffer that holds nothing takes the frame if any can: moving on from
    // it would only queue an empty buffer.
    ComData* w = &syncEchoData[syncEchoWrite];
    if (w->count > 0 && length > SYNC_FILL_MAX - w->count && syncEchoCount < SYNC_ECHO_BUFFERS - 1) {
        ++syncEchoCount;
        syncEchoWrite = (syncEchoWrite + 1) % SYNC_ECHO_BUFFERS;
        logPrint(3, "swSyncAddEcho(): buffer %i", syncEchoWrite);
        w = &syncEchoData[syncEchoWrite];
    }
    if (syncAppend(w, frame, length) == 0) return 0;
    logAdd(4, "swSyncAddEcho(): buffer full");
    return 2;
}

int swSyncAddRequest(const uint8_t* frame, int length) {
    if (!syncIsPairBoard() || pioMSActive() == 0) return 0;
    if (frame == nullptr || length <= 0) return 0;
    std::lock_guard<std::mutex> lock(syncRequestMutex);
    if (syncAppend(&syncRequestData, frame, length) == 0) return 0;
    logAdd(4, "swSyncAddRequest(): buffer full");
    return 2;
}

// ---------------------------------------------------------------------------
// The switching task's wait for the partner.
// ---------------------------------------------------------------------------
int swDoSyncRequest(int32_t bit, int timeoutMs) {
    for (;;) {
        if ((swSyncStatus & bit) == 0) return 0;
        if (!mainRunning()) return 4;
        // Only the partner's pipe is served meanwhile; the switching task's
        // state is left as its caller shows it.
        if (pipeServeWait(&pdSyncRequest, SYNC_WAIT_MS, syncServe, nullptr, -1) < 0) sleepMS(SYNC_WAIT_MS);
        if ((swSyncStatus & bit) == 0) return 0;
        // Counted from the last progress; a clock that has wrapped past
        // midnight since (or that stands at it) starts the period again.
        int since = swSyncTime;
        int waited = clockWaited(since);
        if (since != swSyncTime) swSyncTime = since;
        if (waited > timeoutMs) {
            logPrint(4, "swDoSyncRequest(): timeout %s", syncBitName(bit));
            return 4;
        }
    }
}

