// GRIDLOAD: the download of the configuration and the module list from the
// grid master, both sides. The member asks once ('*E', '*G'), the master
// answers with the first chunk ('*F', '*H'), the member answers every chunk
// with a request for the next ('*D') until the end of the area. The master
// keeps each member's transfer in that member's matrix record, the member
// its own in CfgGridState.
//
// The chunks carry the whole configuration, passwords included, so the
// master serves them only over a grid connection whose peer is the member
// the record names, and the member takes them only from its master's
// connection.
#include "GRID.h"

#include <cstdio>
#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "ECHO.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "UTIL.h"

CfgRecord* cfgPointer = &cfgTemp;
ModListEntry* modPointer = modTemp;

namespace {

constexpr int SW_GRID_TRIES = 4;
constexpr int SW_GRID_LOAD_WAIT_MS = 15000;
constexpr int SW_GRID_RETRY_MS = 2000;
constexpr int32_t SW_GRID_LOADING_CONFIG = 3;
constexpr int32_t SW_GRID_LOADING_MODULE = 4;
constexpr int SW_FRAME_CONFIG_ASK = 137;    // '*E'
constexpr int SW_FRAME_MODULE_ASK = 13;     // '*G'
constexpr int SW_FRAME_NEXT = 17;           // '*D'
constexpr int SW_HEAD_SIZE = 104;
constexpr uint32_t SW_MAT_PRESENT = CFG_FLAG_USED;

// A chunk that could not be stored ended the running try.
bool swGridLoadFault = false;

// One of the two transfers, as both sides see it.
struct SwGridArea {
    char chunk;              // 'F' or 'H'
    uint32_t kind;           // state bit of the member, flag of the master's record
    int start;
    int end;
    int32_t status;          // swGridStatus while the member loads it
    const char* request;     // the member's start of a try
    const char* receive;     // the member's chunk handler
    const char* handle;      // the master's chunk builder
};
const SwGridArea swConfigArea{'F', SW_GRID_KIND_CONFIG, SW_GRID_CFG_START, SW_GRID_CFG_END, SW_GRID_LOADING_CONFIG,
                              "swRequestGetGridConfig", "swBinSetGridConfig", "swHandleGetGridConfig"};
const SwGridArea swModuleArea{'H', SW_GRID_KIND_MODULE, SW_GRID_MOD_START, SW_GRID_MOD_END, SW_GRID_LOADING_MODULE,
                              "swRequestGetGridModule", "swBinSetGridModule", "swHandleGetGridModule"};

uint32_t srcOf(const uint8_t* f) { return getLE32(f + 5); }
uint32_t dstOf(const uint8_t* f) { return getLE32(f + 9); }

void swGridFrameHead(uint8_t* f, char code, int length, uint32_t destination) {
    f[0] = BIN_ESC;
    f[1] = '*';
    f[2] = static_cast<uint8_t>(code);
    putLE16(f + 3, static_cast<uint16_t>(length));
    putLE32(f + 5, ipHost.load());
    putLE32(f + 9, destination);
}

// The words of the master's live module list are read one by one: the other
// tasks change the status words while a chunk is built.
uint32_t swModWord(int offset) {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(modList) + offset);
    return __atomic_load_n(w, __ATOMIC_RELAXED);
}
uint32_t swCfgWord(int offset) { return getLE32(reinterpret_cast<const uint8_t*>(&cfgData) + offset); }

// ---------------------------------------------------------------------------
// Member.
// ---------------------------------------------------------------------------
int swRequestGetGrid(const SwGridArea& a) {
    swGridEnableRows(a.chunk == 'F' ? "F" : "H");
    int result = 4;
    for (int attempt = 0; attempt < SW_GRID_TRIES; ++attempt) {
        if (!(lanStatus.load() & LAN_STATUS_GRID_CONNECTED) || !mainRunning()) return result;
        logPrint(1, "%s(): requesting %s data from grid master ...", a.request, a.chunk == 'F' ? "config" : "module");
        swGridStatus = a.status;
        uint8_t frame[SW_FRAME_CONFIG_ASK] = {};
        int length = a.chunk == 'F' ? SW_FRAME_CONFIG_ASK : SW_FRAME_MODULE_ASK;
        swGridFrameHead(frame, a.chunk == 'F' ? 'E' : 'G', length, ipGridMaster.load());
        if (a.chunk == 'F') {
            memcpy(frame + 13, cfgData.sys.device, CFG_NAME_LEN);
            memcpy(frame + 33, &cfgData.head, SW_HEAD_SIZE);
        }
        CfgMatRecord& own = cfgData.grid.own;
        swGridLoadFault = false;
        swGridStateSet(a.kind);
        own.reqCount = 1;
        own.reqOffset = static_cast<uint32_t>(a.start);
        own.reqTime = static_cast<uint32_t>(clockMS());
        echoAddGridEcho(frame, length, 1);
        result = swDoGridRequest(a.kind, SW_GRID_LOAD_WAIT_MS);
        if (result == 0 && !(swGridState() & a.kind) && !swGridLoadFault) {
            logPrint(1, "%s(): request done", a.request);
            return a.chunk == 'F' ? cfgCheck(&cfgData, 0) : 0;
        }
        swGridStateClear(a.kind);
        if (result == 0) result = 4;
        if (attempt + 1 < SW_GRID_TRIES) sleepMS(SW_GRID_RETRY_MS);
    }
    return result;
}

// A chunk of the member's download ('*F', '*H').
int swBinSetGrid(const SwGridArea& a, BinRequestBuffer* rb) {
    rb->answer.count = -1;
    const uint8_t* f = rb->request.data;
    int length = binFrameLength(rb);
    if (swGridIsMaster() || length < SW_GRID_CHUNK_HEAD || getLE16(f + 3) != length) return 0;
    uint32_t source = srcOf(f);
    if (source == ipHost.load() || dstOf(f) != ipHost.load()) return 0;
    // Only the master's connection brings chunks.
    if (swGridFrameConnection(rb) != 0 || !swGridSourceValid(rb) || source != ipGridMaster.load()) return 0;
    CfgMatRecord& own = cfgData.grid.own;
    if (!(swGridState() & a.kind) || getLE32(f + 13) != uint32_t(own.reqCount)) return 0;
    int64_t offset = getLE32(f + 17);
    int64_t count = getLE32(f + 21);
    if (count < 1 || count > SW_GRID_CHUNK_MAX || count != length - SW_GRID_CHUNK_HEAD ||
        offset < int64_t(uint32_t(own.reqOffset)) || offset < a.start || offset + count > a.end) {
        // Stored nothing: the try ends and the next one starts afresh.
        logPrint(4, "%s(): MAT=%s OFS=%lli CNT=%lli invalid chunk", a.receive, ip4str(source),
                 static_cast<long long>(offset), static_cast<long long>(count));
        swGridLoadFault = true;
        swGridStateClear(a.kind);
        return 0;
    }
    int ofs = static_cast<int>(offset);
    int cnt = static_cast<int>(count);
    logPrint(0, "%s(): MAT=%s OFS=%i CNT=%i", a.receive, ip4str(source), ofs, cnt);
    uint8_t* target = a.chunk == 'F' ? reinterpret_cast<uint8_t*>(cfgPointer) : reinterpret_cast<uint8_t*>(modPointer);
    memcpy(target + ofs, f + SW_GRID_CHUNK_HEAD, static_cast<size_t>(cnt));
    if (ofs + cnt != a.end) {
        own.reqCount = getLE32(f + 13) + 1;
        own.reqOffset = static_cast<uint32_t>(ofs + cnt);
        own.reqTime = static_cast<uint32_t>(clockMS());
        return swRequestGetGridNext(a.kind, rb);
    }
    swGridStateClear(a.kind);
    own.reqOffset = 0;
    own.reqCount = 0;
    logPrint(0, "%s(): request done", a.receive);
    return 0;
}

// ---------------------------------------------------------------------------
// Master.
// ---------------------------------------------------------------------------
// The common admission of '*E', '*G' and '*D': on the master, from another
// address to this one or the broadcast address, over a grid connection (TLS
// while TLS is on) whose peer is the frame's source. The source, or 0.
uint32_t swGridAsked(const BinRequestBuffer* rb, int length) {
    const uint8_t* f = rb->request.data;
    if (!swGridIsMaster() || binFrameLength(rb) != length || getLE16(f + 3) != length) return 0;
    uint32_t source = srcOf(f);
    uint32_t destination = dstOf(f);
    if (source == ipHost.load() || (destination != ipHost.load() && destination != ipMulticast.load())) return 0;
    int index = swGridFrameConnection(rb);
    if (index < 0 || !swGridSourceValid(rb)) return 0;
    if (sslLanServerContext != nullptr && lanGridSocket[index].tls == nullptr) return 0;
    return source;
}

// The member's record by its address: present, not this matrix's own.
CfgMatRecord* swGridMember(uint32_t host) {
    int index = cfgGetMatIndexFromHost(&cfgData, host);
    if (index < 1 || index > CFG_MAT_MAX || index == static_cast<int>(uint32_t(cfgData.grid.ownIndex))) return nullptr;
    CfgMatRecord* m = &cfgData.mat[index - 1];
    return (uint32_t(m->flags) & SW_MAT_PRESENT) ? m : nullptr;
}

int swHandleGetGrid(const SwGridArea& a, CfgMatRecord* r, BinRequestBuffer* rb) {
    int now = clockMS();
    int offset = static_cast<int>(uint32_t(r->reqOffset));
    // The record's word is kept in the area and on a word.
    if (offset < a.start || offset >= a.end) offset = a.start;
    offset &= ~3;
    while (offset < a.end && (a.chunk == 'F' ? swCfgWord(offset) : swModWord(offset)) == 0) offset += 4;
    if (offset >= a.end) offset = a.end - 4;
    int count = a.end - offset;
    if (count > SW_GRID_CHUNK_MAX) count = SW_GRID_CHUNK_MAX;
    uint8_t* f = rb->answer.data;
    swGridFrameHead(f, a.chunk, count + SW_GRID_CHUNK_HEAD, r->hostIp);
    putLE32(f + 13, r->reqCount);
    putLE32(f + 17, static_cast<uint32_t>(offset));
    putLE32(f + 21, static_cast<uint32_t>(count));
    if (a.chunk == 'F') {
        memcpy(f + SW_GRID_CHUNK_HEAD, reinterpret_cast<const uint8_t*>(&cfgData) + offset, static_cast<size_t>(count));
    } else {
        for (int i = 0; i < count; i += 4) putLE32(f + SW_GRID_CHUNK_HEAD + i, swModWord(offset + i));
    }
    rb->answer.pos = 0;
    rb->answer.count = count + SW_GRID_CHUNK_HEAD;
    logPrint(0, "%s(): MAT=%s OFS=%i CNT=%i", a.handle, ip4str(r->hostIp), offset, count);
    r->reqCount = uint32_t(r->reqCount) + 1;
    r->reqOffset = static_cast<uint32_t>(offset + count);
    r->reqTime = static_cast<uint32_t>(now);
    int connection = swGridFrameConnection(rb);
    // No record changes reach the member while it loads; the end of the
    // module list lets them go again.
    if (a.chunk == 'F') lanGridSetEcho(connection, 1);
    if (offset + count == a.end) {
        logPrint(0, "%s(): request done", a.handle);
        r->flags &= ~a.kind;
        if (a.chunk == 'H') lanGridSetEcho(connection, 0);
    }
    return 0;
}

}  // namespace

int swRequestGetGridConfig() { return swRequestGetGrid(swConfigArea); }
int swRequestGetGridModule() { return swRequestGetGrid(swModuleArea); }

int swRequestGetGridNext(uint32_t kind, BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    logAdd(0, "swRequestGetGridNext(): requesting next data from grid master ...");
    uint8_t* f = rb->answer.data;
    swGridFrameHead(f, 'D', SW_FRAME_NEXT, ipGridMaster.load());
    putLE32(f + 13, kind);
    rb->answer.pos = 0;
    rb->answer.count = SW_FRAME_NEXT;
    return 0;
}

int swBinSetGridConfig(BinRequestBuffer* rb) { return rb == nullptr ? 0 : swBinSetGrid(swConfigArea, rb); }
int swBinSetGridModule(BinRequestBuffer* rb) { return rb == nullptr ? 0 : swBinSetGrid(swModuleArea, rb); }

int swHandleGetGridConfig(CfgMatRecord* r, BinRequestBuffer* rb) {
    return r == nullptr || rb == nullptr ? 0 : swHandleGetGrid(swConfigArea, r, rb);
}
int swHandleGetGridModule(CfgMatRecord* r, BinRequestBuffer* rb) {
    return r == nullptr || rb == nullptr ? 0 : swHandleGetGrid(swModuleArea, r, rb);
}

int swBinGetGridConfig(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    uint32_t source = swGridAsked(rb, SW_FRAME_CONFIG_ASK);
    if (source == 0) return 0;
    const uint8_t* f = rb->request.data;
    CfgHeader head;
    memcpy(&head, f + 33, SW_HEAD_SIZE);
    // Another version or other record sizes: no answer, the member's wait
    // runs out.
    if (cfgCompareHead(&head, &cfgData.head) != 0) return 0;
    char device[CFG_NAME_LEN + 1] = {};
    memcpy(device, f + 13, CFG_NAME_LEN);
    CfgMatRecord* r = device[0] != 0 ? cfgGetMatFromDevice(&cfgData, device) : nullptr;
    int index = r != nullptr ? static_cast<int>(r - cfgData.mat) + 1 : 0;
    if (r == nullptr || !(uint32_t(r->flags) & SW_MAT_PRESENT) ||
        index == static_cast<int>(uint32_t(cfgData.grid.ownIndex))) {
        logPrint(4, "swBinGetGridConfig(): MAT=%s not found", ip4str(source));
        return 0;
    }
    uint32_t host = r->hostIp;
    if (host != 0 && host != source) {
        // The record names another member (its address is cleared when that
        // member's connection closes): nothing is taken over.
        char from[16], at[16];
        snprintf(from, sizeof(from), "%s", ip4str(source));
        snprintf(at, sizeof(at), "%s", ip4str(host));
        logPrint(4, "swBinGetGridConfig(): MAT=%s DEV=%s belongs to %s", from, device, at);
        return 0;
    }
    logPrint(0, "swBinGetGridConfig(): MAT=%s", ip4str(source));
    // A member back before it was dropped keeps its record and modules.
    r->flags = (uint32_t(r->flags) & ~CFG_MAT_DISCONNECTED) | SW_GRID_KIND_CONFIG;
    r->hostIp = source;
    r->reqCount = 1;
    r->reqOffset = SW_GRID_CFG_START;
    r->reqTime = 0;
    // The peer is now known as this matrix: its connection takes the grid's
    // internal requests.
    lanGridSocket[swGridFrameConnection(rb)].level = BIN_LEVEL_INTERNAL;
    return swHandleGetGridConfig(r, rb);
}

int swBinGetGridModule(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    uint32_t source = swGridAsked(rb, SW_FRAME_MODULE_ASK);
    if (source == 0) return 0;
    CfgMatRecord* r = swGridMember(source);
    if (r == nullptr) {
        logPrint(4, "swBinGetGridModule(): MAT=%s not found", ip4str(source));
        return 0;
    }
    logPrint(0, "swBinGetGridModule(): MAT=%s", ip4str(source));
    r->flags |= SW_GRID_KIND_MODULE;
    r->reqCount = 1;
    r->reqOffset = SW_GRID_MOD_START;
    r->reqTime = 0;
    return swHandleGetGridModule(r, rb);
}

int swBinGetGridNext(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.count = -1;
    uint32_t source = swGridAsked(rb, SW_FRAME_NEXT);
    if (source == 0) return 0;
    CfgMatRecord* r = swGridMember(source);
    if (r == nullptr) {
        logPrint(4, "swBinGetGridNext(): MAT=%s not found", ip4str(source));
        return 0;
    }
    logPrint(0, "swBinGetGridNext(): MAT=%s", ip4str(source));
    uint32_t kind = getLE32(rb->request.data + 13);
    if (kind != SW_GRID_KIND_CONFIG && kind != SW_GRID_KIND_MODULE) {
        logPrint(4, "swBinGetGridNext(): request %04X invalid", kind);
        return 0;
    }
    uint32_t flags = r->flags;
    if (!(flags & kind)) {
        logPrint(4, "swBinGetGridNext(): request %04X not active", kind);
        return 0;
    }
    if (flags & SW_GRID_KIND_CONFIG) return swHandleGetGridConfig(r, rb);
    return swHandleGetGridModule(r, rb);
}
