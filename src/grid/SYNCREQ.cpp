// SYNCREQ: the requests the second board of a pair hands to the first board
// (switching requests, port connect and power, new extenders, directory
// binds) and the partner link's handlers that carry them out on the other
// side, with the first board's echo batches and the KVM frames.
//
// All of it runs in taskSWITCH. A forwarding call blocks the second board's
// switching task while it waits for the first board (swDoSyncRequest serves
// the partner link meanwhile); the requester's hand-off waits with it, as the
// switching task is on its buffer the whole time.
#include <cstring>

#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWPORT.h"
#include "SWREQ.h"
#include "SWUPDATE.h"
#include "SYNC.h"
#include "UTIL.h"

uint8_t swRetSyncBind[SYNC_BIND_ANSWER];

namespace {

constexpr int SYNC_REQUEST_WAIT_MS = 10000;
constexpr int SYNC_LDAP_WAIT_MS = 2000;
constexpr int SYNC_KVM_WAIT_MS = 9100;
constexpr int SYNC_ALL_SLOTS = 255;
constexpr int SYNC_PORT_FRAME = 13;          // '(l' '(m'
constexpr int SYNC_EXT_FRAME = 109;          // '(n'
constexpr int SYNC_BIND_REQUEST = 41;        // '{N'
constexpr int SYNC_BIND_HEAD = 21;           // bytes of the request an answer keeps
constexpr int SYNC_KVM_FRAME = 9;            // '[f'
constexpr int SYNC_KVM_EX_FRAME = 13;        // '[j'
constexpr int SYNC_RUN_HEAD = 13;            // '(v': ESC ( v u16, u32 tag, u32 user
constexpr int SYNC_ANSWER_HEAD = 11;         // ')v': ESC ) v u16, u32 tag, i16 count
constexpr uint32_t SYNC_KVM_FIRST = 1, SYNC_KVM_LAST = 3;

// Static frame buffers of the requests (one request is open at a time).
uint8_t syncMasterFrame[SYNC_RUN_MAX];
uint8_t syncPortFrame[SYNC_PORT_FRAME];
uint8_t syncExtFrame[SYNC_EXT_FRAME];
uint8_t syncBindFrame[SYNC_BIND_REQUEST];
uint8_t syncAnswerFrame[SYNC_ANSWER_MAX];

// The forwarded switching request waiting for its answer: its tag, and the
// answer count (-2 none yet, -1 nothing to send, 0 none produced) and bytes.
uint32_t syncMasterTag = 0;
int32_t syncMasterCount = -2;
uint8_t syncMasterAnswer[SYNC_ANSWER_MAX - SYNC_ANSWER_HEAD];

// The extender insert waiting for the first board: its port index and the
// EXT index the first board gave (0 none).
int syncInsertPort = -1;
int syncInsertIndex = 0;

// The scratch buffers in which the frames of an echo batch and a forwarded
// request are run.
BinRequestBuffer syncEchoScratch;
BinRequestBuffer syncRunScratch;

void syncHead(uint8_t* f, uint8_t server, uint8_t request, int length) {
    f[0] = BIN_ESC;
    f[BIN_FRAME_SERVER] = server;
    f[BIN_FRAME_REQUEST] = request;
    putLE16(f + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
}

// The bytes of the received frame that belong to it: its length field, never
// more than was received.
int syncLength(const BinRequestBuffer* rb) { return binFrameLength(rb); }

void syncNoAnswer(BinRequestBuffer* rb) {
    rb->answer.count = 0;
    rb->answer.pos = 0;
}

bool syncFirstActive() { return pioMSActive() != 0; }

// Ends a wait of the bit: the bit cleared, and a request that is still queued
// (not fetched by the first board) taken out, so that it is not carried out
// after its requester was told it failed.
void syncEndWait(int32_t bit, const uint8_t* frame, int length, int result) {
    swSyncStatus &= ~bit;
    if (result != 0) swSyncTakeRequest(frame, length);
}

// Queues a request frame and waits for the bit: 0 done, 2 not queued, else
// the wait's result.
int syncForward(const char* fn, int32_t bit, const uint8_t* frame, int length) {
    if (swSyncAddRequest(frame, length) != 0) {
        logPrint(4, "%s(): swSyncAddRequest failed", fn);
        return 2;
    }
    swSyncTime = clockMS();
    swSyncStatus |= bit;
    int r = swDoSyncRequest(bit, SYNC_REQUEST_WAIT_MS);
    if ((swSyncStatus & bit) != 0 && r == 0) r = 4;
    syncEndWait(bit, frame, length, r);
    return r;
}

// A port request of the second board ('(l', '(m').
int32_t syncPortRequest(const char* fn, const char* what, uint8_t request, int port, int flag) {
    logPrint(1, "%s(): PORT=%i %s=%i", fn, port, what, flag);
    if (!g_nSlaveCpu) {
        logPrint(4, "%s(): access violation", fn);
        return 0;
    }
    if (!syncFirstActive()) return 0;
    syncHead(syncPortFrame, '(', request, SYNC_PORT_FRAME);
    putLE32(syncPortFrame + 5, static_cast<uint32_t>(port));
    putLE32(syncPortFrame + 9, static_cast<uint32_t>(flag));
    int r = syncForward(fn, SYNC_MASTERREQUEST, syncPortFrame, SYNC_PORT_FRAME);
    if (r == 2) return 2;
    if (r == 0) logPrint(1, "%s(): request done", fn);
    else logPrint(4, "%s(): request failed", fn);
    return r;
}

// The port record of a port index takes the extender's EXT index and its
// type bits.
void syncSetPortExt(int portIndex, int ext, const CfgExtRecord& record) {
    CfgPortRecord& pr = cfgData.port[portIndex];
    pr.ext = static_cast<uint32_t>(ext);
    pr.extType = uint32_t(record.type);
}

bool syncExtIndex(uint32_t ext) { return ext >= 1 && ext <= static_cast<uint32_t>(CFG_EXT_MAX); }

// The answer a bind gets when the directory gives none: the request's first
// bytes as '}N', length 25, result 0.
void syncBindFailure(uint8_t* answer, const uint8_t* request) {
    memcpy(answer, request, SYNC_BIND_HEAD);
    syncHead(answer, '}', 'N', SYNC_BIND_ANSWER);
    memset(answer + SYNC_BIND_HEAD, 0, SYNC_BIND_ANSWER - SYNC_BIND_HEAD);
}

// A frame of the partner link's own rows other than the KVM frames.
bool syncLinkFrame(uint8_t server, uint8_t request) {
    if (server == '[') return false;
    for (const BinListEntry* row = syncBinList; row->server != 0; ++row)
        if (row->server == server && row->request == request) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The frames of a batch, one after another.
// ---------------------------------------------------------------------------
int swSyncWalk(const char* fn, const uint8_t* p, int n, BinRequestBuffer* scratch, uint32_t user) {
    int at = 0, run = 0;
    while (at < n) {
        const int left = n - at;
        const uint8_t* f = p + at;
        if (left < 3 || f[0] != BIN_ESC) {
            logPrint(4, "%s(): no frame at %i", fn, at);
            break;
        }
        BinListEntry* row = binGetServer(syncBinList, f[BIN_FRAME_SERVER], f[BIN_FRAME_REQUEST]);
        if (row == nullptr) {
            logPrint(4, "%s(): ESC %c %c unknown", fn, f[BIN_FRAME_SERVER], f[BIN_FRAME_REQUEST]);
            break;
        }
        int length = 3, bytes = 3;
        if (row->size != 3) {
            length = left >= BIN_FRAME_PAYLOAD ? getLE16(f + BIN_FRAME_LENGTH) : 0;
            bytes = length + (binServerWithCRC(row) ? 4 : 0);
            if (length < BIN_FRAME_PAYLOAD || length > row->size || bytes > left) {
                logPrint(4, "%s(): ESC %c %c length %i invalid", fn, f[BIN_FRAME_SERVER], f[BIN_FRAME_REQUEST], length);
                break;
            }
        }
        // Cleared up to the row's largest frame: a handler that reads a
        // field past a short frame finds 0, not the bytes of the frame before.
        const int clear = row->size + 4 < COM_DATA_SIZE ? row->size + 4 : COM_DATA_SIZE;
        memset(scratch->request.data, 0, static_cast<size_t>(clear));
        memcpy(scratch->request.data, f, static_cast<size_t>(bytes));
        scratch->request.count = bytes;
        scratch->request.pos = 0;
        scratch->answer.count = 0;
        scratch->answer.pos = 0;
        scratch->first = scratch->channel = 0;
        scratch->user = user;
        binDoRequest(syncBinList, scratch);
        ++run;
        at += bytes;
    }
    return run;
}

int swSyncTakeRequest(const uint8_t* frame, int length) {
    if (frame == nullptr || length <= 0) return 0;
    std::lock_guard<std::mutex> lock(syncRequestMutex);
    ComData& d = syncRequestData;
    for (int at = 0; at + length <= d.count; ++at) {
        if (d.data[at] != BIN_ESC || memcmp(d.data + at, frame, static_cast<size_t>(length)) != 0) continue;
        memmove(d.data + at, d.data + at + length, static_cast<size_t>(d.count - at - length));
        d.count -= length;
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Second board: requests to the first board.
// ---------------------------------------------------------------------------
int32_t swDoSyncMasterRequest(BinRequestBuffer* request) {
    const char* fn = "swDoSyncMasterRequest";
    if (!g_nSlaveCpu) {
        logPrint(4, "%s(): access violation", fn);
        return 1;
    }
    if (request == nullptr || !syncFirstActive() || pioMSReady() == 0) return 1;
    const int count = request->request.count;
    if (count < 3 || count > SYNC_RUN_MAX - SYNC_RUN_HEAD) {
        logPrint(4, "%s(): swSyncAddRequest failed", fn);
        return 1;
    }
    // The frame travels with a tag of its own, which its answer carries back.
    if (++syncMasterTag == 0) syncMasterTag = 1;
    const int length = SYNC_RUN_HEAD + count;
    syncHead(syncMasterFrame, '(', 'v', length);
    putLE32(syncMasterFrame + 5, syncMasterTag);
    putLE32(syncMasterFrame + 9, request->user);
    memcpy(syncMasterFrame + SYNC_RUN_HEAD, request->request.data, static_cast<size_t>(count));
    syncMasterCount = -2;
    int r = syncForward(fn, SYNC_MASTERANSWER, syncMasterFrame, length);
    if (r == 2) return 1;
    if (r != 0) {
        logPrint(4, "%s(): request failed", fn);
        return 4;
    }
    // Done on the first board when it answered ACK or an answer frame.
    const bool done = syncMasterCount > 0 && (syncMasterAnswer[0] == BIN_ACK || syncMasterAnswer[0] == BIN_ESC);
    if (!done) {
        logPrint(3, "%s(): request refused", fn);
        return 3;
    }
    logPrint(1, "%s(): request done", fn);
    return 0;
}

int32_t swRequestConnectSyncPort(int port, int flag) {
    return syncPortRequest("swRequestConnectSyncPort", "CONNECT", 'l', port, flag);
}

int32_t swRequestPowerSyncPort(int port, int flag) {
    return syncPortRequest("swRequestPowerSyncPort", "POWER", 'm', port, flag);
}

int swRequestInsertSyncExtender(int portIndex, const CfgExtRecord* record) {
    const char* fn = "swRequestInsertSyncExtender";
    if (record == nullptr) return 0;
    logPrint(2, "%s(): PORT=%i EXT=%i", fn, portIndex + 1, static_cast<int>(uint32_t(record->id)));
    if (!g_nSlaveCpu) {
        logPrint(4, "%s(): access violation", fn);
        return 0;
    }
    if (!syncFirstActive()) return 0;
    syncHead(syncExtFrame, '(', 'n', SYNC_EXT_FRAME);
    putLE32(syncExtFrame + 5, static_cast<uint32_t>(portIndex));
    putLE32(syncExtFrame + 9, 0);
    memcpy(syncExtFrame + 13, record, sizeof(CfgExtRecord));
    syncInsertPort = portIndex;
    syncInsertIndex = 0;
    int r = syncForward(fn, SYNC_INSERTEXT, syncExtFrame, SYNC_EXT_FRAME);
    syncInsertPort = -1;
    if (r == 2) return 2;
    if (r != 0) {
        logPrint(4, "%s(): request failed", fn);
        return 4;
    }
    // Answered: assigned only with an EXT index of the table.
    if (!syncExtIndex(static_cast<uint32_t>(syncInsertIndex))) {
        logPrint(3, "%s(): no extender record assigned", fn);
        return 0;
    }
    logPrint(1, "%s(): request done", fn);
    return 1;
}

int swRequestGetSyncBind(BinRequestBuffer* request) {
    const char* fn = "swRequestGetSyncBind";
    if (!g_nSlaveCpu) {
        logPrint(4, "%s(): access violation", fn);
        return 0;
    }
    if (request == nullptr || !syncFirstActive()) return 0;
    memset(syncBindFrame, 0, sizeof(syncBindFrame));
    const int count = request->request.count < SYNC_BIND_REQUEST ? request->request.count : SYNC_BIND_REQUEST;
    if (count > 0) memcpy(syncBindFrame, request->request.data, static_cast<size_t>(count));
    syncBindFailure(request->answer.data, syncBindFrame);
    request->answer.count = SYNC_BIND_ANSWER;
    request->answer.pos = 0;
    memset(swRetSyncBind, 0, sizeof(swRetSyncBind));
    int r = syncForward(fn, SYNC_GETBIND, syncBindFrame, SYNC_BIND_REQUEST);
    if (r == 2) return 2;
    if (r != 0) {
        logPrint(4, "%s(): request failed", fn);
        return 4;
    }
    logPrint(1, "%s(): request done", fn);
    memcpy(request->answer.data, swRetSyncBind, SYNC_BIND_ANSWER);
    return 1;
}

// ---------------------------------------------------------------------------
// Handlers of the partner link.
// ---------------------------------------------------------------------------
int swBinSetSyncEcho(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    if (!g_nSlaveCpu) {
        logAdd(4, "swBinSetSyncEcho(): access violation");
        return 0;
    }
    const int length = syncLength(rb);
    if (length <= BIN_FRAME_PAYLOAD) return 0;
    // A batch inside a batch would run from the scratch buffer its own
    // frames are copied into: it is not walked.
    static bool inBatch = false;
    if (inBatch) {
        logAdd(4, "swBinSetSyncEcho(): nested batch");
        return 0;
    }
    inBatch = true;
    syncEchoStatus = 1;
    swSyncWalk("swBinSetSyncEcho", rb->request.data + BIN_FRAME_PAYLOAD, length - BIN_FRAME_PAYLOAD, &syncEchoScratch);
    syncEchoStatus = 0;
    inBatch = false;
    return 0;
}

int swBinConnectSyncPort(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    if (syncLength(rb) < SYNC_PORT_FRAME) return 0;
    const int port = static_cast<int>(getLE32(rb->request.data + 5));
    const int flag = static_cast<int>(getLE32(rb->request.data + 9));
    logPrint(1, "swBinConnectSyncPort(): PORT=%i CONNECT=%i", port, flag);
    if (port < 1 || port > CFG_PORT_MAX) return 0;
    if (flag != 0) swConnectPort(port);
    else swDisconnectPort(port);
    return 0;
}

int swBinPowerSyncPort(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    if (syncLength(rb) < SYNC_PORT_FRAME) return 0;
    const int port = static_cast<int>(getLE32(rb->request.data + 5));
    const int flag = static_cast<int>(getLE32(rb->request.data + 9));
    logPrint(1, "swBinPowerSyncPort(): PORT=%i POWER=%i", port, flag);
    if (port < 1 || port > CFG_PORT_MAX) return 0;
    if (flag != 0) {
        swPowerUpPort(port);
        return 0;
    }
    const CfgMatRecord& own = cfgData.grid.own;
    if (port >= int(own.firstPort) && port <= int(own.lastPort))
        swPowerDownPort(port, uint32_t(cfgData.port[port - 1].flags));
    return 0;
}

int swBinInsertSyncExt(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    uint8_t* f = rb->request.data;
    const bool whole = syncLength(rb) >= SYNC_EXT_FRAME;
    const int portIndex = whole ? static_cast<int>(getLE32(f + 5)) : -1;
    CfgExtRecord record;
    memcpy(&record, f + 13, sizeof(record));
    logPrint(2, "swBinInsertSyncExt(): PORT=%i EXT=%i", portIndex + 1, whole ? static_cast<int>(uint32_t(record.id)) : 0);
    if (portIndex < 0 || portIndex >= CFG_PORT_MAX) {
        logPrint(4, "%s(): invalid port data", "swBinInsertSyncExt");
        return 0;
    }
    if (g_nMasterCpu) {
        int ext = 0;
        if (cfgGridIsActive(&cfgData) && !swGridIsMaster()) {
            ext = swRequestInsertGridExtender(portIndex, &record);
        } else {
            // A record of the extender that the table holds already is the
            // one it gets; a second record of the same extender would follow.
            ext = cfgExtFromIDAndType(&cfgData, record.id, record.type);
            if (ext == 0) ext = swHandleNewExtender(portIndex, &record);
        }
        if (syncExtIndex(static_cast<uint32_t>(ext))) {
            syncSetPortExt(portIndex, ext, record);
            swUpdatePortData(portIndex, 1);
        } else {
            ext = 0;
        }
        putLE32(f + 9, static_cast<uint32_t>(ext));
        swSyncAddRequest(f, SYNC_EXT_FRAME);
        return ext;
    }
    if (!g_nSlaveCpu) return 0;
    const uint32_t ext = getLE32(f + 9);
    cfgData.port[portIndex].ext = 0;
    if (syncExtIndex(ext)) syncSetPortExt(portIndex, static_cast<int>(ext), record);
    if ((swSyncStatus & SYNC_INSERTEXT) != 0 && portIndex == syncInsertPort) {
        syncInsertIndex = syncExtIndex(ext) ? static_cast<int>(ext) : 0;
        swSyncTime = clockMS();
        swSyncStatus &= ~SYNC_INSERTEXT;
    }
    return syncExtIndex(ext) ? static_cast<int>(ext) : 0;
}

int swBinSetSyncConKVM(BinRequestBuffer* rb) {
    if (syncLength(rb) < SYNC_KVM_FRAME) {
        syncNoAnswer(rb);
        return 0;
    }
    const uint8_t* f = rb->request.data;
    const uint32_t conId = getLE16(f + 5), mode = getLE16(f + 7);
    const int con = conId != 0 ? cfgConFromID(&cfgData, conId) : 0;
    if (con < 1 || con > CFG_CON_MAX || mode < SYNC_KVM_FIRST || mode > SYNC_KVM_LAST) {
        syncNoAnswer(rb);
        return 0;
    }
    if (!g_nSlaveCpu) return swBinSetConKVM(rb);
    syncNoAnswer(rb);
    logPrint(2, "swBinSetSyncConKVM(): CON=%i KVM=%i", static_cast<int>(conId), static_cast<int>(mode));
    swUpdateRequest(rb, SYNC_KVM_WAIT_MS, SYNC_ALL_SLOTS);
    for (const le32& slot : cfgData.con[con - 1].ext)
        cfgExtSetKVMFlag(&cfgData, static_cast<int>(uint32_t(slot) & 0xFFFF), static_cast<int>(mode));
    syncNoAnswer(rb);   // the boards' answers are not the partner's
    return 0;
}

int swBinSetSyncConKVMEx(BinRequestBuffer* rb) {
    if (syncLength(rb) < SYNC_KVM_EX_FRAME) {
        syncNoAnswer(rb);
        return 0;
    }
    const uint8_t* f = rb->request.data;
    const uint32_t conId = getLE16(f + 5), extId = getLE32(f + 7), mode = getLE16(f + 11);
    const int con = conId != 0 ? cfgConFromID(&cfgData, conId) : 0;
    const int ext = extId != 0 ? cfgExtFromID(&cfgData, extId) : 0;
    if (con < 1 || con > CFG_CON_MAX || ext < 1 || ext > CFG_EXT_MAX || mode < SYNC_KVM_FIRST || mode > SYNC_KVM_LAST) {
        syncNoAnswer(rb);
        return 0;
    }
    if (!g_nSlaveCpu) return swBinSetConKVMEx(rb);
    syncNoAnswer(rb);
    logPrint(2, "swBinSetSyncConKVMEx(): CON=%i EXT=%i KVM=%i", static_cast<int>(conId), static_cast<int>(extId),
             static_cast<int>(mode));
    swUpdateRequest(rb, SYNC_KVM_WAIT_MS, SYNC_ALL_SLOTS);
    cfgExtSetKVMFlag(&cfgData, ext, static_cast<int>(mode));
    syncNoAnswer(rb);   // the boards' answers are not the partner's
    return 0;
}

int swBinGetSyncBind(BinRequestBuffer* rb) {
    // Only the first board binds for its partner (on the second the bind
    // would be forwarded again from inside the wait for the partner).
    if (!g_nMasterCpu) {
        syncNoAnswer(rb);
        return 0;
    }
    uint8_t request[SYNC_BIND_REQUEST] = {};
    const int count = rb->request.count < SYNC_BIND_REQUEST ? rb->request.count : SYNC_BIND_REQUEST;
    if (count > 0) memcpy(request, rb->request.data, static_cast<size_t>(count));
    uint8_t answer[SYNC_BIND_ANSWER];
    syncNoAnswer(rb);
    if (swUpdateLdapRequest(rb, SYNC_LDAP_WAIT_MS) == 1 && rb->answer.count >= SYNC_BIND_ANSWER &&
        rb->answer.data[0] == BIN_ESC) {
        memcpy(answer, rb->answer.data, SYNC_BIND_ANSWER);
        syncHead(answer, '}', 'N', SYNC_BIND_ANSWER);
    } else {
        syncBindFailure(answer, request);
    }
    // The answer travels in the echo ring, not as an answer on the link.
    syncNoAnswer(rb);
    swSyncAddEcho(answer, SYNC_BIND_ANSWER);
    return 0;
}

int swBinRetSyncBind(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    if (syncLength(rb) < SYNC_BIND_ANSWER) return 0;
    const uint8_t* f = rb->request.data;
    // An answer to a bind that is no longer waited for (its request's bytes
    // differ) is left alone.
    if ((swSyncStatus & SYNC_GETBIND) == 0 ||
        memcmp(f + BIN_FRAME_PAYLOAD, syncBindFrame + BIN_FRAME_PAYLOAD, SYNC_BIND_HEAD - BIN_FRAME_PAYLOAD) != 0)
        return 0;
    memcpy(swRetSyncBind, f, SYNC_BIND_ANSWER);
    swSyncTime = clockMS();
    swSyncStatus &= ~SYNC_GETBIND;
    return 0;
}

int swBinRunSyncRequest(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    const int length = syncLength(rb);
    if (!g_nMasterCpu || length < SYNC_RUN_HEAD + 3) return 0;
    const uint8_t* f = rb->request.data;
    const uint32_t tag = getLE32(f + 5);
    const uint8_t* inner = f + SYNC_RUN_HEAD;
    const int n = length - SYNC_RUN_HEAD;
    // One frame, whole, and none of the link's own frames but the KVM ones
    // (which the second board forwards as its clients sent them).
    int ran = 0;
    syncRunScratch.answer.count = 0;
    if (!syncLinkFrame(inner[BIN_FRAME_SERVER], inner[BIN_FRAME_REQUEST]))
        ran = swSyncWalk("swBinRunSyncRequest", inner, n, &syncRunScratch, getLE32(f + 9)) == 1 ? 1 : 0;
    // Its answer goes back: an answer too long to carry says ACK (the
    // request was carried out).
    const ComData& a = syncRunScratch.answer;
    int count = ran ? a.count : 0;
    const bool tooLong = count > SYNC_ANSWER_MAX - SYNC_ANSWER_HEAD;
    if (tooLong) count = 1;
    syncHead(syncAnswerFrame, ')', 'v', SYNC_ANSWER_HEAD + (count > 0 ? count : 0));
    putLE32(syncAnswerFrame + 5, tag);
    putLE16(syncAnswerFrame + 9, static_cast<uint16_t>(static_cast<int16_t>(count)));
    if (tooLong) syncAnswerFrame[SYNC_ANSWER_HEAD] = BIN_ACK;
    else if (count > 0) memcpy(syncAnswerFrame + SYNC_ANSWER_HEAD, a.data, static_cast<size_t>(count));
    swSyncAddRequest(syncAnswerFrame, SYNC_ANSWER_HEAD + (count > 0 ? count : 0));
    return 0;
}

int swBinRetSyncAnswer(BinRequestBuffer* rb) {
    syncNoAnswer(rb);
    const int length = syncLength(rb);
    if (length < SYNC_ANSWER_HEAD) return 0;
    const uint8_t* f = rb->request.data;
    if ((swSyncStatus & SYNC_MASTERANSWER) == 0 || getLE32(f + 5) != syncMasterTag) {
        logPrint(3, "swBinRetSyncAnswer(): answer of an ended request");
        return 0;
    }
    int count = static_cast<int16_t>(getLE16(f + 9));
    if (count > length - SYNC_ANSWER_HEAD) count = length - SYNC_ANSWER_HEAD;
    if (count > 0) memcpy(syncMasterAnswer, f + SYNC_ANSWER_HEAD, static_cast<size_t>(count));
    syncMasterCount = count;
    swSyncTime = clockMS();
    swSyncStatus &= ~SYNC_MASTERANSWER;
    return 0;
}
