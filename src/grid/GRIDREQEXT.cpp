// GRIDREQEXT: the member requests beyond switching that only the grid master
// carries out: the record of a new extender ('*a'), a directory login ('*c',
// answered '*d') and a user logging in or out at a console ('*e', answered
// '*W'). The senders run in the member's switching task and wait for the
// master's answer; the handlers serve both roles: on the master they carry
// the request out (only for a frame of a present, online member's '*L'), on
// the member they take the answer (only from the current master).
#include "GRID.h"

#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "LOG.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWREQ.h"
#include "SWUPDATE.h"
#include "UTIL.h"

namespace {

constexpr int GRID_EXT_FRAME = 109;      // '*a': port, index, the 96-byte record
constexpr int GRID_EXT_RECORD_AT = 13;
constexpr int GRID_EXT_INDEX_AT = 9;
constexpr int GRID_BIND_FRAME = 41;      // '*c' = '{N' re-tagged
constexpr int GRID_BIND_ANSWER = 25;     // '*d' = '}N' re-tagged
constexpr int GRID_BIND_RESULT_AT = 21;
constexpr int GRID_BIND_PASSWORD_AT = 21;
constexpr int GRID_BIND_LDAP_MS = 2000;  // the master's hand-off to its directory task
constexpr int GRID_LOGIN_FRAME = 9;      // '*e' and '*W': CON ID, user index

static_assert(sizeof(CfgExtRecord) == GRID_EXT_FRAME - GRID_EXT_RECORD_AT);

// Each kind has its own frame buffer: its sender waits, so a kind is never
// queued twice at a time.
SwGridRequest swGridExtRequest;
SwGridRequest swGridBindRequest;
SwGridRequest swGridLoginRequest;
// The '}N' answer of the member's last directory login through the master.
uint8_t swGridBindResult[GRID_BIND_ANSWER];

// The handlers leave no answer unless they say so.
const uint8_t* gridBegin(BinRequestBuffer* rb) {
    rb->answer.pos = 0;
    rb->answer.count = -1;
    return rb->request.data;
}

// A frame shorter than its kind is refused (logged).
bool gridLength(const BinRequestBuffer* rb, int need, const char* fn) {
    int length = binFrameLength(rb);
    if (length >= need) return true;
    logPrint(4, "%s(): invalid length %i", fn, length);
    return false;
}

// Master: the member whose '*L' carries the frame; nullptr (logged) for a
// frame that came any other way.
const CfgMatRecord* gridMember(const BinRequestBuffer* rb, const char* fn) {
    if (swGridRun.member != nullptr && swGridRun.frame == rb) return swGridRun.member;
    logPrint(4, "%s(): not forwarded by a grid member", fn);
    return nullptr;
}

// Member: an answer only from the current master (logged otherwise).
bool gridFromMaster(const BinRequestBuffer* rb, const char* fn) {
    if (swGridFromMaster(rb)) return true;
    logPrint(4, "%s(): not from the grid master", fn);
    return false;
}

// The answer is a copy of the request's first bytes, re-tagged, with the
// length field set.
void gridAnswer(BinRequestBuffer* rb, const uint8_t* f, int copy, uint8_t request, int length) {
    uint8_t* a = rb->answer.data;
    memcpy(a, f, static_cast<size_t>(copy));
    a[BIN_FRAME_SERVER] = '*';
    a[BIN_FRAME_REQUEST] = request;
    putLE16(a + 3, static_cast<uint16_t>(length));
    rb->answer.pos = 0;
    rb->answer.count = length;
}

// Master: the extender assigned at once; a new index goes into the port
// record, which is sent on. The index, 0 when none.
int gridAssignExtender(int portIndex, const CfgExtRecord* record) {
    int index = swHandleNewExtender(portIndex, record);
    if (index <= 0) return 0;
    CfgPortRecord& pr = cfgData.port[portIndex];
    pr.ext = static_cast<uint32_t>(index);
    pr.extType = uint32_t(record->type);
    swUpdatePortData(portIndex, 1);
    return index;
}

}  // namespace

// ---------------------------------------------------------------------------
// Senders.
// ---------------------------------------------------------------------------
int swRequestInsertGridExtender(int portIndex, const CfgExtRecord* record) {
    static const char fn[] = "swRequestInsertGridExtender";
    if (portIndex < 0 || portIndex >= CFG_PORT_MAX || record == nullptr) {
        logPrint(3, "%s(): Invalid data", fn);
        return 0;
    }
    if (swGridIsMaster()) return gridAssignExtender(portIndex, record);
    if (!swGridLinkOpen()) return -1;
    logPrint(1, "%s(): EXT=%i PORT=%i", fn, static_cast<int>(uint32_t(record->id)), portIndex + 1);
    SwGridRequest& r = swGridExtRequest;
    swGridRequestInit(&r, MAT_INSERTEXT, 'a', GRID_EXT_FRAME, GRID_EXT_INDEX_AT, 4);
    putLE32(r.frame + 5, static_cast<uint32_t>(portIndex));
    memcpy(r.frame + GRID_EXT_RECORD_AT, record, sizeof(CfgExtRecord));
    // A full queue or no answer assigns nothing: 0, as for a master that
    // could not assign (the caller takes any value above 0 as the index).
    if (swDoGridRequest(&r, SW_GRID_WAIT_MS) != 0) return 0;
    logPrint(1, "%s(): request done", fn);
    return static_cast<int>(uint32_t(cfgData.port[portIndex].ext));
}

int swRequestGetGridBind(BinRequestBuffer* request) {
    static const char fn[] = "swRequestGetGridBind";
    if (request == nullptr || !swGridLinkOpen()) return 0;
    const uint8_t* q = request->request.data;
    logPrint(1, "%s(): USER=%i", fn, static_cast<int>(getLE32(q + 9)));
    SwGridRequest& r = swGridBindRequest;
    swGridRequestInit(&r, MAT_GETBIND, 'c', GRID_BIND_FRAME, 0, 0);
    memcpy(r.frame + 5, q + 5, GRID_BIND_FRAME - 5);
    // The answer '*d' is shorter than the request: it matches on the four
    // words the directory answer copies (word A, user, slot, word B).
    r.matchFrom = 5;
    r.matchTo = GRID_BIND_RESULT_AT;
    // Until the master answers, the caller holds a refusal.
    uint8_t* a = request->answer.data;
    memcpy(a, q, GRID_BIND_RESULT_AT);
    a[BIN_FRAME_SERVER] = '}';
    a[BIN_FRAME_REQUEST] = 'N';
    putLE16(a + 3, GRID_BIND_ANSWER);
    memset(a + GRID_BIND_RESULT_AT, 0, 4);
    request->answer.pos = 0;
    request->answer.count = GRID_BIND_ANSWER;
    const int result = swDoGridRequest(&r, SW_GRID_WAIT_MS);
    // The password is not kept in the frame once the request is over.
    memset(r.frame + GRID_BIND_PASSWORD_AT, 0, GRID_BIND_FRAME - GRID_BIND_PASSWORD_AT);
    if (result != 0) return 0;
    logPrint(1, "%s(): request done", fn);
    memcpy(a, swGridBindResult, GRID_BIND_ANSWER);
    a[BIN_FRAME_SERVER] = '}';
    a[BIN_FRAME_REQUEST] = 'N';
    return 1;
}

int32_t swRequestSetGridLogin(BinRequestBuffer* request) {
    static const char fn[] = "swRequestSetGridLogin";
    if (request == nullptr || !swGridLinkOpen()) return 1;
    const uint8_t* q = request->request.data;
    logPrint(1, "%s(): USER=%i", fn, static_cast<int>(static_cast<int16_t>(getLE16(q + 7))));
    SwGridRequest& r = swGridLoginRequest;
    swGridRequestInit(&r, MAT_SETLOGIN, 'e', GRID_LOGIN_FRAME, 0, 0);
    memcpy(r.frame + 5, q + 5, GRID_LOGIN_FRAME - 5);
    if (swDoGridRequest(&r, SW_GRID_WAIT_MS) != 0) return 1;
    logPrint(1, "%s(): request done", fn);
    return 0;
}

// ---------------------------------------------------------------------------
// Handlers.
// ---------------------------------------------------------------------------
int swBinInsertGridExtender(BinRequestBuffer* rb) {
    static const char fn[] = "swBinInsertGridExtender";
    if (rb == nullptr) return 0;
    const uint8_t* f = gridBegin(rb);
    if (!gridLength(rb, GRID_EXT_FRAME, fn)) return 0;
    const uint32_t p = getLE32(f + 5);
    if (p >= static_cast<uint32_t>(CFG_PORT_MAX)) {
        logPrint(4, "%s(): invalid port data", fn);
        return 0;
    }
    const int portIndex = static_cast<int>(p);
    if (swGridIsMaster()) {
        const CfgMatRecord* m = gridMember(rb, fn);
        if (m == nullptr) return 0;
        // A member asks only for the ports of its own range.
        if (p + 1 < uint32_t(m->firstPort) || p + 1 > uint32_t(m->lastPort)) {
            logPrint(4, "%s(): PORT=%i invalid port data", fn, portIndex + 1);
            return 0;
        }
        CfgExtRecord record;
        memcpy(&record, f + GRID_EXT_RECORD_AT, sizeof(record));
        gridAnswer(rb, f, GRID_EXT_FRAME, 'a', GRID_EXT_FRAME);
        int index = gridAssignExtender(portIndex, &record);
        putLE32(rb->answer.data + GRID_EXT_INDEX_AT, static_cast<uint32_t>(index));
        return index;
    }
    if (!gridFromMaster(rb, fn)) return 0;
    // The master's assignment is written even when its wait is over.
    CfgPortRecord& pr = cfgData.port[portIndex];
    const uint32_t index = getLE32(f + GRID_EXT_INDEX_AT);
    pr.ext = 0;
    if (index >= 1 && index <= static_cast<uint32_t>(CFG_EXT_MAX)) {
        pr.ext = index;
        pr.extType = getLE32(f + GRID_EXT_RECORD_AT + offsetof(CfgExtRecord, type));
    }
    swGridTakeAnswer(rb, MAT_INSERTEXT);
    return 0;
}

int swBinGetGridBind(BinRequestBuffer* rb) {
    static const char fn[] = "swBinGetGridBind";
    if (rb == nullptr) return 0;
    const uint8_t* f = gridBegin(rb);
    if (!swGridIsMaster() || !gridLength(rb, GRID_BIND_FRAME, fn) || gridMember(rb, fn) == nullptr) return 0;
    logPrint(1, "%s(): USER=%i", fn, static_cast<int>(getLE32(f + 9)));
    static BinRequestBuffer bind;
    memset(&bind, 0, sizeof(bind));
    memcpy(bind.request.data, f, GRID_BIND_FRAME);
    bind.request.data[BIN_FRAME_SERVER] = '{';
    bind.request.data[BIN_FRAME_REQUEST] = 'N';
    bind.request.count = GRID_BIND_FRAME;
    bind.user = rb->user;
    bind.channel = rb->channel;
    const ComData& a = bind.answer;
    if (swUpdateLdapRequest(&bind, GRID_BIND_LDAP_MS) == 1 && a.count == GRID_BIND_ANSWER && a.data[0] == BIN_ESC) {
        gridAnswer(rb, a.data, GRID_BIND_ANSWER, 'd', GRID_BIND_ANSWER);
    } else {
        gridAnswer(rb, f, GRID_BIND_RESULT_AT, 'd', GRID_BIND_ANSWER);
        memset(rb->answer.data + GRID_BIND_RESULT_AT, 0, 4);
    }
    // The password stays only in the frames: clear the copy.
    memset(&bind, 0, sizeof(bind));
    return 0;
}

int swBinRetGridBind(BinRequestBuffer* rb) {
    static const char fn[] = "swBinRetGridBind";
    if (rb == nullptr) return 0;
    const uint8_t* f = gridBegin(rb);
    if (swGridIsMaster() || !gridLength(rb, GRID_BIND_ANSWER, fn) || !gridFromMaster(rb, fn)) return 0;
    logPrint(1, "%s(): USER=%i", fn, static_cast<int>(getLE32(f + 9)));
    // Only the answer to the login that waits is kept for it.
    if (swGridTakeAnswer(rb, MAT_GETBIND) != 1) return 0;
    memcpy(swGridBindResult, f, GRID_BIND_ANSWER);
    swGridBindResult[BIN_FRAME_SERVER] = '}';
    swGridBindResult[BIN_FRAME_REQUEST] = 'N';
    return 0;
}

int swBinSetGridLogin(BinRequestBuffer* rb) {
    static const char fn[] = "swBinSetGridLogin";
    if (rb == nullptr) return 0;
    const uint8_t* f = gridBegin(rb);
    if (!swGridIsMaster() || !gridLength(rb, GRID_LOGIN_FRAME, fn) || gridMember(rb, fn) == nullptr) return 0;
    const int conId = getLE16(f + 5);
    const int user = getLE16(f + 7);
    logPrint(1, "%s(): CON=%i USER=%i", fn, conId, user);
    if (swLoginCheck(conId, user) == 0) swLogin(fn, conId, user);
    gridAnswer(rb, f, GRID_LOGIN_FRAME, 'W', GRID_LOGIN_FRAME);
    return 0;
}

int swBinRetGridLogin(BinRequestBuffer* rb) {
    static const char fn[] = "swBinRetGridLogin";
    if (rb == nullptr) return 0;
    const uint8_t* f = gridBegin(rb);
    if (swGridIsMaster() || !gridLength(rb, GRID_LOGIN_FRAME, fn) || !gridFromMaster(rb, fn)) return 0;
    logPrint(1, "%s(): USER=%i", fn, static_cast<int>(static_cast<int16_t>(getLE16(f + 7))));
    swGridTakeAnswer(rb, MAT_SETLOGIN);
    return 0;
}
