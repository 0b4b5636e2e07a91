// GRIDPOLL: the grid master's poll of its members and the distribution of
// changed records to every matrix of the grid.
//
// The master asks one member at a time: '*I' fetches the member's changed
// records ('*J'), '*K' the requests it has queued for the master ('*L'),
// which the master runs and answers. The master's own changes go to every
// member as record frames in the grid echo, which the LAN layer sends
// wrapped in '*A'.
//
// Every walk over frames or records from a peer is bounded by the frame it
// came in: a part that does not lie wholly inside ends the walk.
#include "GRID.h"

#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "CFGCHECK.h"
#include "ECHO.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "UTIL.h"

int32_t swGridLoop = 0;

namespace {

constexpr int GRID_HEAD = 13;              // grid frames: ESC '*' c, length, source, destination
constexpr int GRID_WRAP_HEAD = 15;         // '*A': the byte count at +13, the frames from +15
constexpr int GRID_STATUS_HEAD = 16;       // '*J' and '*L': three flag bytes, the payload from +16
constexpr int GRID_STATUS_RECORDS = 4080;  // record bytes of one '*J'
constexpr int GRID_ANSWERS_LIMIT = 8192;   // the reply to '*L' stays below this
constexpr int GRID_RECORD_HEAD = 4;        // '*J' record head: index low 16 bits, kind high 16 bits
constexpr int GRID_RUNNING = 5;            // swGridStatus of a running grid
constexpr int32_t GRID_POLL_TIMEOUT_MS = 2500;
constexpr int32_t GRID_REFRESH_MS = 300000;
constexpr int GRID_ECHO_RESERVE = 1024;    // every member's grid echo keeps this much free
constexpr uint32_t GRID_MAT_ONLINE = 0x1;
constexpr int GRID_MARK_AHEAD = 16;        // records ahead whose mark the '*J' walk fetches early
constexpr size_t GRID_MARK_LINE = 64;      // a cache line: smaller records share lines
constexpr size_t GRID_MARK_LINES_AHEAD = 8; // lines ahead the walk fetches for records that share lines

// One table of the grid's records: its kind in '*J', the request of its
// record frame in the distribution (0: not distributed), record size,
// records, and where its changed mark is.
struct GridTable {
    uint16_t kind;
    uint8_t request;
    int size;
    int count;
    int markAt;
    uint32_t mark;
};

// In the order of the '*J' kinds.
constexpr GridTable gridTables[] = {
    {2, 'F', sizeof(CfgPortRecord), CFG_PORT_MAX, offsetof(CfgPortRecord, flags), CFG_FLAG_GRID},
    {3, 'L', sizeof(CfgExtRecord), CFG_EXT_MAX, offsetof(CfgExtRecord, flags), CFG_FLAG_GRID},
    {4, 'H', sizeof(CfgCpuRecord), CFG_CPU_MAX, offsetof(CfgCpuRecord, flags), CFG_FLAG_GRID},
    {5, 'J', sizeof(CfgConRecord), CFG_CON_MAX, offsetof(CfgConRecord, flags), CFG_FLAG_GRID},
    {6, 'N', sizeof(CfgUserRecord), CFG_USER_MAX, offsetof(CfgUserRecord, flags), CFG_FLAG_GRID},
    {7, 'Z', sizeof(CfgFKeyRecord), CFG_FKEY_MAX, offsetof(CfgFKeyRecord, key), CFG_FKEY_MARK},
    {8, 0, sizeof(CfgMatRecord), CFG_MAT_MAX, offsetof(CfgMatRecord, flags), CFG_FLAG_GRID},
    {9, 'q', sizeof(CfgRemRecord), CFG_REM_MAX, offsetof(CfgRemRecord, flags), CFG_FLAG_GRID},
    {10, 'P', sizeof(ModListEntry), MOD_LIST_SIZE, offsetof(ModListEntry, status), MOD_CHANGED_GRID},
};
constexpr int GRID_KIND_PORT = 2, GRID_KIND_EXT = 3, GRID_KIND_MAT = 8, GRID_KIND_MODULE = 10;

const GridTable* gridTableOf(uint32_t kind) {
    for (const GridTable& t : gridTables)
        if (t.kind == kind) return &t;
    return nullptr;
}

uint8_t* gridRecord(const GridTable& t, int i) {
    uint8_t* base = nullptr;
    switch (t.kind) {
        case 2: base = reinterpret_cast<uint8_t*>(cfgData.port); break;
        case 3: base = reinterpret_cast<uint8_t*>(cfgData.ext); break;
        case 4: base = reinterpret_cast<uint8_t*>(cfgData.cpu); break;
        case 5: base = reinterpret_cast<uint8_t*>(cfgData.con); break;
        case 6: base = reinterpret_cast<uint8_t*>(cfgData.user); break;
        case 7: base = reinterpret_cast<uint8_t*>(cfgData.fkey); break;
        case 8: base = reinterpret_cast<uint8_t*>(cfgData.mat); break;
        case 9: base = reinterpret_cast<uint8_t*>(cfgData.rem); break;
        default: base = reinterpret_cast<uint8_t*>(modList); break;
    }
    return base + static_cast<size_t>(i) * static_cast<size_t>(t.size);
}

// The module rows' status word is shared with other tasks: it changes
// through modStatusWord only.
bool gridMarked(const GridTable& t, int i) {
    if (t.kind == GRID_KIND_MODULE) return (modStatusWord(modList[i]).load() & t.mark) != 0;
    return (uint32_t(*reinterpret_cast<le32*>(gridRecord(t, i) + t.markAt)) & t.mark) != 0;
}

// The first record from i to last whose mark is set, or last + 1. The walk
// reads only the mark words, one record apart from one base, and asks ahead
// for the lines they lie in (once a line for records that share lines):
// mostly the other tasks have pushed them out of the cache since the last
// poll. Not for the module list, whose marks are in atomic status words.
int gridNextMarked(const GridTable& t, int i, int last) {
    const size_t stride = static_cast<size_t>(t.size);
    const bool shared = stride < GRID_MARK_LINE;
    const int ahead = shared ? static_cast<int>(GRID_MARK_LINES_AHEAD * GRID_MARK_LINE / stride) : GRID_MARK_AHEAD;
    const uint8_t* p = gridRecord(t, i) + t.markAt;
    for (; i <= last; ++i, p += stride) {
        const bool lineStart = !shared || (reinterpret_cast<uintptr_t>(p) & (GRID_MARK_LINE - 1)) < stride;
        if (lineStart && i + ahead <= last) __builtin_prefetch(p + static_cast<size_t>(ahead) * stride);
        if ((uint32_t(*reinterpret_cast<const le32*>(p)) & t.mark) != 0) return i;
    }
    return i;
}

void gridClearMark(const GridTable& t, int i) {
    if (t.kind == GRID_KIND_MODULE) {
        modStatusWord(modList[i]).fetch_and(~t.mark);
        return;
    }
    le32& word = *reinterpret_cast<le32*>(gridRecord(t, i) + t.markAt);
    word = uint32_t(word) & ~t.mark;
}

// The record sender of a table (0-based index, one record).
void gridSendOn(const GridTable& t, int i) {
    switch (t.kind) {
        case 2: swUpdatePortData(i, 1); break;
        case 3: swUpdateExtData(i, 1); break;
        case 4: swUpdateCpuData(i, 1); break;
        case 5: swUpdateConData(i, 1); break;
        case 6: swUpdateUserData(i, 1); break;
        case 7: swUpdateFKeyData(i, 1); break;
        case 8: swUpdateMatData(i, 1, 0); break;
        case 9: swUpdateRemData(i, 1); break;
        default: swUpdateModList(i, 1); break;
    }
}

uint32_t gridWord() { return swGridState(); }
void gridSetBits(uint32_t bits) { swGridStateSet(bits); }
void gridClearBits(uint32_t bits) { swGridStateClear(bits); }
void gridSetActivity(int32_t now) { cfgData.grid.own.reqTime = static_cast<uint32_t>(now); }
int32_t gridActivity() { return static_cast<int32_t>(uint32_t(cfgData.grid.own.reqTime)); }

uint32_t gridPeerOf(int index) {
    if (index < 0 || index >= LAN_GRID_MAX) return 0;
    return getLE32(reinterpret_cast<const uint8_t*>(&lanGridSocket[index].peer.sin_addr.s_addr));
}

int gridNext(int index) { return index + 1 >= LAN_GRID_MAX || index < 0 ? 0 : index + 1; }

// The frame's own bytes: its length field, bounded by what arrived.
int gridFrameBytes(const BinRequestBuffer* rb) { return binFrameLength(rb); }

// A grid frame this matrix takes: another matrix's source, to the own IP
// or the broadcast address.
bool gridAddressed(const BinRequestBuffer* rb) {
    if (gridFrameBytes(rb) < GRID_HEAD) return false;
    const uint8_t* f = rb->request.data;
    uint32_t source = getLE32(f + 5), dest = getLE32(f + 9);
    uint32_t own = ipHost.load();
    return source != own && (dest == own || dest == ipMulticast.load());
}

// A member answers the polls of its current master only, which come on the
// member's connection to it (connection 0).
bool gridFromMaster(const BinRequestBuffer* rb, const char* fn) {
    uint32_t source = getLE32(rb->request.data + 5);
    uint32_t master = ipGridMaster.load();
    if (master != 0 && source == master && swGridFrameConnection(rb) == 0 && swGridSourceValid(rb)) return true;
    logPrint(4, "%s(): MAT=%s not from the grid master", fn, ip4str(source));
    return false;
}

// The matrix record of the member on the grid connection the answer came
// on, or nullptr (logged) when its peer is no present matrix.
CfgMatRecord* gridSender(const BinRequestBuffer* rb, const char* fn) {
    uint32_t source = getLE32(rb->request.data + 5);
    int channel = swGridFrameConnection(rb);
    CfgMatRecord* m = nullptr;
    if (channel >= 0 && swGridSourceValid(rb)) m = cfgGetMatFromHost(&cfgData, gridPeerOf(channel));
    if (m != nullptr && (uint32_t(m->flags) & CFG_FLAG_USED) != 0) return m;
    logPrint(4, "%s(): MAT=%s no grid member", fn, ip4str(source));
    return nullptr;
}

// Marks the next connection from start on for the poll bit; the caller
// holds swGridRequestMutex.
int gridPollFrom(int start, uint32_t bit) {
    int found = lanGridRequestSet(start, bit);
    if (found >= 0) {
        gridSetBits(bit);
        gridSetActivity(clockMS());
        swGridLoop = found;
    }
    return found;
}

// An outstanding poll: 1 while it still waits, 0 when it timed out (the
// member skipped) or was not outstanding.
int gridPollWait(uint32_t bit, const char* what, bool closeStranger) {
    std::lock_guard<std::mutex> lock(swGridRequestMutex);
    if ((gridWord() & bit) == 0) return 0;
    int32_t now = clockMS();
    if (gridActivity() > now) {
        gridSetActivity(now);
        return 1;
    }
    if (now - gridActivity() <= GRID_POLL_TIMEOUT_MS) return 1;
    uint32_t peer = gridPeerOf(swGridLoop);
    logPrint(3, "swUpdateGrid(): MAT=%s get grid %s timeout", ip4str(peer), what);
    if (closeStranger && cfgGetMatFromHost(&cfgData, peer) == nullptr && swGridLoop >= 0 &&
        swGridLoop < LAN_GRID_MAX && lanGridSocket[swGridLoop].fd != -1)
        lanGridSocket[swGridLoop].state = LAN_CLOSE;
    gridClearBits(bit);
    lanGridRequestClear(swGridLoop, bit);
    swGridLoop = gridNext(swGridLoop);
    // The busy frame keeps the other members waiting.
    swUpdateGridMasterBusy();
    return 0;
}

// A scratch request buffer for the frames run out of '*A' and '*L'.
BinRequestBuffer gridScratch;

// The embedded frame at p with left bytes after it: its row and length, or
// nullptr with the reason logged. A frame must hold its row's fixed part
// (3 bytes, or 5 with a length field) and lie within its row's maximum and
// the bytes left.
const BinListEntry* gridEmbedded(const uint8_t* p, int left, int* length, const char* fn, const char* who) {
    if (left < 3 || p[0] != BIN_ESC) {
        logPrint(4, "%s(): %sframe invalid", fn, who);
        return nullptr;
    }
    const BinListEntry* row = binGetServer(swBinList, p[1], p[2]);
    if (row == nullptr) return nullptr;
    int n = 3;
    if (row->size != 3) {
        n = left >= 5 ? getLE16(p + 3) : 0;
        if (n < 5 || n > row->size || n > left) {
            logPrint(4, "%s(): %sESC %c %c length %i invalid", fn, who, p[1], p[2], n);
            return nullptr;
        }
    }
    *length = n;
    return row;
}

bool gridIn(uint8_t c, const char* set) { return c != 0 && strchr(set, c) != nullptr; }

// What the master distributes to its members in the grid echo.
bool gridDistributed(uint8_t server, uint8_t request) {
    switch (server) {
        case '(': return gridIn(request, "FLHJNZqPgh");
        case '{': return request == 'G';
        case '*': return gridIn(request, "RYZ");
        default: return false;
    }
}

// The requests a member forwards to the master.
bool gridForwarded(uint8_t server, uint8_t request) { return server == '*' && gridIn(request, "MNOPQTXYZace"); }

// Runs one embedded frame in the scratch buffer: 1 when its row ran.
int gridRun(const uint8_t* p, int n, uint32_t channel, uint32_t user) {
    memset(&gridScratch, 0, sizeof(gridScratch));
    memcpy(gridScratch.request.data, p, static_cast<size_t>(n));
    gridScratch.request.count = n;
    gridScratch.channel = channel;
    gridScratch.user = user;
    return binDoRequest(swBinList, &gridScratch);
}

// Whether the answer to a poll is current (came on the polled connection).
bool gridCurrent(const BinRequestBuffer* rb, const char* fn, uint32_t bit) {
    std::lock_guard<std::mutex> lock(swGridRequestMutex);
    if (swGridFrameConnection(rb) == swGridLoop) {
        gridClearBits(bit);
        return true;
    }
    logPrint(3, "%s(): MAT=%s delayed response", fn, ip4str(getLE32(rb->request.data + 5)));
    return false;
}

// Moves the poll to the next member.
void gridPollNext() {
    std::lock_guard<std::mutex> lock(swGridRequestMutex);
    swGridLoop = gridNext(swGridLoop);
    gridPollFrom(swGridLoop, LAN_POLL_STATUS);
}

// Polls the same member again with the bit; not found: the next one's turn.
void gridPollAgain(uint32_t bit) {
    std::lock_guard<std::mutex> lock(swGridRequestMutex);
    if (gridPollFrom(swGridLoop, bit) < 0) swGridLoop = gridNext(swGridLoop);
}

bool gridInRange(int value, uint32_t first, uint32_t last) {
    return value >= 1 && static_cast<uint32_t>(value) >= first && static_cast<uint32_t>(value) <= last;
}

// One received record of a '*J' merged into the master's tables. sender is
// the reporting member's matrix record.
void gridMergeRecord(const GridTable& t, int index, const uint8_t* body, const CfgMatRecord& sender) {
    const uint32_t source = sender.hostIp;
    switch (t.kind) {
        case GRID_KIND_PORT:
            if (!gridInRange(index + 1, sender.firstPort, sender.lastPort)) {
                logPrint(4, "swBinRetGridStatus(): MAT=%s PORT=%i outside its range", ip4str(source), index + 1);
                return;
            }
            break;
        case GRID_KIND_MODULE:
            if (!gridInRange(index, sender.firstModul, sender.lastModul)) {
                logPrint(4, "swBinRetGridStatus(): MAT=%s SLOT=%i outside its range", ip4str(source), index);
                return;
            }
            break;
        case GRID_KIND_MAT: {
            // A member reports its own row's run-time words only; its place
            // in the grid (ports and modules) is the master's.
            if (&cfgData.mat[index] != &sender) {
                logPrint(4, "swBinRetGridStatus(): MAT=%s MATRIX=%i not its own", ip4str(source), index + 1);
                return;
            }
            CfgMatRecord received;
            memcpy(&received, body, sizeof(received));
            CfgMatRecord& live = cfgData.mat[index];
            live.flags = (uint32_t(live.flags) & ~GRID_MAT_ONLINE) | (uint32_t(received.flags) & GRID_MAT_ONLINE);
            live.hostIp = uint32_t(received.hostIp);
            swUpdateMatData(index, 1, 0);
            return;
        }
        case GRID_KIND_EXT: {
            CfgExtRecord received;
            memcpy(&received, body, sizeof(received));
            CfgExtRecord& live = cfgData.ext[index];
            if (memcmp(&live, &received, sizeof(received)) == 0) return;
            cfgExtMerge(&live, &received, 1, 1, 1);
            swUpdateExtData(index, 1);
            return;
        }
        default:
            break;
    }
    if (t.kind == GRID_KIND_MODULE) {
        ModListEntry& row = modList[index];
        ModListEntry received;
        memcpy(&received, body, sizeof(received));
        row.kind = received.kind;
        row.second = received.second;
        memcpy(row.version, received.version, sizeof(row.version));
        modStatusWord(row).store(received.status);
    } else {
        memcpy(gridRecord(t, index), body, static_cast<size_t>(t.size));
    }
    gridSendOn(t, index);
}

// The head of a '*J' or '*L' answer in the answer block.
uint8_t* gridAnswerHead(BinRequestBuffer* rb, uint8_t request) {
    uint8_t* a = rb->answer.data;
    memset(a, 0, GRID_STATUS_HEAD);
    a[0] = BIN_ESC;
    a[1] = '*';
    a[2] = request;
    putLE16(a + 3, GRID_STATUS_HEAD);
    putLE32(a + 5, ipHost.load());
    putLE32(a + 9, getLE32(rb->request.data + 5));
    return a;
}

int gridClip(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

// ---------------------------------------------------------------------------
// Master: the poll step.
// ---------------------------------------------------------------------------
int swUpdateGridPoll() {
    if (swGridStatus != GRID_RUNNING || lanGridRestart.load() != 0) {
        std::lock_guard<std::mutex> lock(swGridRequestMutex);
        uint32_t outstanding = gridWord() & (LAN_POLL_STATUS | LAN_POLL_REQUEST);
        if (outstanding != 0) {
            gridClearBits(outstanding);
            lanGridRequestClear(swGridLoop, outstanding);
        }
        return 0;
    }
    if (gridPollWait(LAN_POLL_STATUS, "status", true)) return -1;
    if (gridPollWait(LAN_POLL_REQUEST, "request", false)) return -1;
    std::lock_guard<std::mutex> lock(swGridRequestMutex);
    return gridPollFrom(swGridLoop, LAN_POLL_STATUS);
}

// Dropping members (grid supervision) comes first; then the poll.
int swUpdateGrid() {
    swUpdateGridDrop();
    return swUpdateGridPoll();
}

// ---------------------------------------------------------------------------
// Master: the distribution of its changed records.
// ---------------------------------------------------------------------------
int swUpdateGridMasterData() {
    if (!mainRunning() || lanGridRestart.load() != 0) return 0;
    int32_t now = clockMS();
    if (swGridRefreshTime > now) swGridRefreshTime = now;
    if (now - swGridRefreshTime > GRID_REFRESH_MS) {
        cfgCheckGrid();
        swGridRefreshTime = now;
        return 0;
    }
    uint8_t frame[9 + sizeof(CfgUserRecord)];
    for (const GridTable& t : gridTables) {
        if (t.request == 0) continue;
        const int length = t.size + 9;
        for (int i = 0; i < t.count; ++i) {
            if (!gridMarked(t, i)) continue;
            if (echoGridEchoSize(GRID_ECHO_RESERVE) < length) break;
            gridClearMark(t, i);
            frame[0] = BIN_ESC;
            frame[1] = '(';
            frame[2] = t.request;
            putLE16(frame + 3, static_cast<uint16_t>(length));
            putLE16(frame + 5, static_cast<uint16_t>(i));
            putLE16(frame + 7, 1);
            memcpy(frame + 9, gridRecord(t, i), static_cast<size_t>(t.size));
            echoAddGridEcho(frame, length, 0);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Master: matrix rows a member sends itself ('(h').
// ---------------------------------------------------------------------------
void swGridMemberMatRows(BinRequestBuffer* rb, uint8_t* rows, int first, int count) {
    if (rb == nullptr || rows == nullptr || !swGridIsMaster()) return;
    const int channel = swGridFrameConnection(rb);
    if (channel < 0) return;
    const CfgMatRecord* sender = cfgGetMatFromHost(&cfgData, gridPeerOf(channel));
    for (int i = 0; i < count; ++i) {
        const int index = first + i;
        if (index < 0 || index >= CFG_MAT_MAX) continue;
        CfgMatRecord received;
        uint8_t* row = rows + static_cast<size_t>(i) * sizeof(CfgMatRecord);
        memcpy(&received, row, sizeof(received));
        CfgMatRecord kept = cfgData.mat[index];
        if (&cfgData.mat[index] == sender) {
            kept.flags = (uint32_t(kept.flags) & ~GRID_MAT_ONLINE) | (uint32_t(received.flags) & GRID_MAT_ONLINE);
            kept.hostIp = uint32_t(received.hostIp);
        } else if (memcmp(&kept, &received, sizeof(kept)) != 0) {
            logPrint(4, "swBinSyncMatData(): MAT=%s MATRIX=%i not its own", ip4str(gridPeerOf(channel)), index + 1);
        }
        memcpy(row, &kept, sizeof(kept));
    }
}

// ---------------------------------------------------------------------------
// Member: '*I' answered with '*J'.
// ---------------------------------------------------------------------------
int swBinGetGridStatus(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    if (swGridIsMaster() || !gridAddressed(rb) || !gridFromMaster(rb, "swBinGetGridStatus")) return 0;
    uint8_t* a = gridAnswerHead(rb, 'J');
    a[14] = 1;
    const CfgMatRecord& own = cfgData.grid.own;
    const int ownIndex = static_cast<int>(uint32_t(cfgData.grid.ownIndex));
    const int lastModul = static_cast<int>(uint32_t(own.lastModul));
    int used = 0;
    for (const GridTable& t : gridTables) {
        int first = 0, last = t.count - 1;
        if (t.kind == GRID_KIND_PORT) {
            first = gridClip(static_cast<int>(uint32_t(own.firstPort)), 1, t.count + 1) - 1;
            last = gridClip(static_cast<int>(uint32_t(own.lastPort)), 0, t.count) - 1;
        } else if (t.kind == GRID_KIND_MAT) {
            first = last = ownIndex - 1;
            if (ownIndex < 1 || ownIndex > t.count) continue;
        } else if (t.kind == GRID_KIND_MODULE) {
            first = gridClip(static_cast<int>(uint32_t(own.firstModul)), 0, t.count);
            last = gridClip(lastModul, -1, t.count - 1);
        }
        for (int i = first; i <= last; ++i) {
            if (t.kind != GRID_KIND_MODULE && (i = gridNextMarked(t, i, last)) > last) break;
            if (gridMarked(t, i)) {
                if (used + GRID_RECORD_HEAD + t.size > GRID_STATUS_RECORDS) break;
                gridClearMark(t, i);
                uint8_t* p = a + GRID_STATUS_HEAD + used;
                putLE32(p, (static_cast<uint32_t>(t.kind) << 16) | static_cast<uint32_t>(i));
                memcpy(p + GRID_RECORD_HEAD, gridRecord(t, i), static_cast<size_t>(t.size));
                used += GRID_RECORD_HEAD + t.size;
            }
            if (t.kind == GRID_KIND_MODULE && i == lastModul) a[14] = 0;
        }
    }
    a[13] = used > 0 ? 1 : 0;
    {
        std::lock_guard<std::mutex> lock(echoGridRequestMutex);
        a[15] = echoGridRequest.count > 0 && swIOUpdatesLocked.load() == 0 ? 1 : 0;
    }
    const int length = GRID_STATUS_HEAD + used;
    putLE16(a + 3, static_cast<uint16_t>(length));
    rb->answer.count = length;
    swGridTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// Master: a member's '*J'.
// ---------------------------------------------------------------------------
int swBinRetGridStatus(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = -1;
    if (!swGridIsMaster() || !gridAddressed(rb)) return 0;
    CfgMatRecord* sender = gridSender(rb, "swBinRetGridStatus");
    if (sender == nullptr) return 0;
    const bool current = gridCurrent(rb, "swBinRetGridStatus", LAN_POLL_STATUS);
    const int end = gridFrameBytes(rb);
    if (end < GRID_STATUS_HEAD) return 0;
    const uint8_t* f = rb->request.data;
    const bool records = f[13] != 0, more = f[14] != 0, requests = f[15] != 0;
    if (records) {
        int pos = GRID_STATUS_HEAD;
        while (pos + GRID_RECORD_HEAD <= end) {
            uint32_t head = getLE32(f + pos);
            const GridTable* t = gridTableOf(head >> 16);
            if (t == nullptr) {
                pos += GRID_RECORD_HEAD;
                continue;
            }
            if (pos + GRID_RECORD_HEAD + t->size > end) {
                logPrint(4, "swBinRetGridStatus(): MAT=%s record cut", ip4str(getLE32(f + 5)));
                break;
            }
            const int index = static_cast<int>(head & 0xFFFF);
            if (index < t->count) gridMergeRecord(*t, index, f + pos + GRID_RECORD_HEAD, *sender);
            pos += GRID_RECORD_HEAD + t->size;
        }
    }
    if (!current) return 0;
    if (records && more) {
        gridPollAgain(LAN_POLL_STATUS);
        return 0;
    }
    if (requests) {
        gridPollAgain(LAN_POLL_REQUEST);
        return 0;
    }
    if (records) return 0;
    gridPollNext();
    return 0;
}

// ---------------------------------------------------------------------------
// Member: '*K' answered with '*L'.
// ---------------------------------------------------------------------------
int swBinGetGridRequest(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    if (swGridIsMaster() || !gridAddressed(rb) || !gridFromMaster(rb, "swBinGetGridRequest")) return 0;
    uint8_t* a = gridAnswerHead(rb, 'L');
    int length = GRID_STATUS_HEAD;
    {
        std::lock_guard<std::mutex> lock(echoGridRequestMutex);
        EchoBuffer& q = echoGridRequest;
        int n = static_cast<int>(q.count);
        if (n > COM_DATA_SIZE - GRID_STATUS_HEAD) n = COM_DATA_SIZE - GRID_STATUS_HEAD;
        if (n > 0) {
            memcpy(a + GRID_STATUS_HEAD, q.data + q.readPos, static_cast<size_t>(n));
            length += n;
            a[13] = 1;
            echoClearData(&q, 0);
        }
    }
    putLE16(a + 3, static_cast<uint16_t>(length));
    rb->answer.count = length;
    swGridTime = clockMS();
    return 0;
}

// ---------------------------------------------------------------------------
// Master: a socket event on a grid connection drops its outstanding poll;
// on the polled connection the poll moves to the next member.
// ---------------------------------------------------------------------------
void swGridAbandonPoll(int connection) {
    if (connection < 0 || connection >= LAN_GRID_MAX) return;
    std::lock_guard<std::mutex> lock(swGridRequestMutex);
    lanGridRequestClear(connection, LAN_POLL_STATUS | LAN_POLL_REQUEST);
    if (connection != swGridLoop) return;
    const uint32_t outstanding = gridWord() & (LAN_POLL_STATUS | LAN_POLL_REQUEST);
    if (outstanding == 0) return;
    gridClearBits(outstanding);
    swGridLoop = gridNext(swGridLoop);
}

// ---------------------------------------------------------------------------
// Master: a member's '*L': its queued requests run, their answers collected.
// ---------------------------------------------------------------------------
int swBinRetGridRequest(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = 0;
    if (!swGridIsMaster() || !gridAddressed(rb)) return 0;
    const CfgMatRecord* member = gridSender(rb, "swBinRetGridRequest");
    if (member == nullptr) return 0;
    const bool current = gridCurrent(rb, "swBinRetGridRequest", LAN_POLL_REQUEST);
    // Only a member that is online hands the master its requests.
    const bool online = (uint32_t(member->flags) & GRID_MAT_ONLINE) != 0;
    if (!online) logPrint(4, "swBinRetGridRequest(): MAT=%s not online", ip4str(getLE32(rb->request.data + 5)));
    const int end = gridFrameBytes(rb);
    // The frames run from a copy: their handlers may use the request block.
    static uint8_t frames[COM_DATA_SIZE];
    memcpy(frames, rb->request.data, static_cast<size_t>(end));
    const char* source = ip4str(getLE32(frames + 5));
    char who[40];
    snprintf(who, sizeof(who), "MAT=%s ", source);
    int collected = 0;
    if (online && end >= GRID_STATUS_HEAD && frames[13] != 0) {
        int pos = GRID_STATUS_HEAD;
        while (pos < end) {
            const uint8_t* p = frames + pos;
            int n = 0;
            if (end - pos >= 3 && p[0] == BIN_ESC && binGetServer(swBinList, p[1], p[2]) == nullptr) {
                logPrint(4, "swBinRetGridRequest(): %sESC %c %c unknown", who, p[1], p[2]);
                break;
            }
            if (gridEmbedded(p, end - pos, &n, "swBinRetGridRequest", who) == nullptr) break;
            pos += n;
            if (!gridForwarded(p[1], p[2])) {
                logPrint(4, "swBinRetGridRequest(): %sESC %c %c not a grid request", who, p[1], p[2]);
                continue;
            }
            swGridRun = {&gridScratch, member, false};
            const int ran = gridRun(p, n, rb->channel, rb->user);
            swGridRun = {};
            if (ran != 1 || gridScratch.answer.count <= 0) continue;
            const int answer = gridScratch.answer.count;
            if (collected + answer >= GRID_ANSWERS_LIMIT) {
                logPrint(4, "swBinRetGridRequest(): %sTX buffer full", who);
                continue;
            }
            memcpy(rb->answer.data + collected, gridScratch.answer.data, static_cast<size_t>(answer));
            collected += answer;
        }
    }
    rb->answer.count = collected;
    if (current) gridPollNext();
    return 0;
}

// ---------------------------------------------------------------------------
// Every matrix: the grid echo wrapper '*A'.
// ---------------------------------------------------------------------------
int swBinSetBroadcast(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    rb->answer.pos = 0;
    rb->answer.count = -1;
    if (!gridAddressed(rb)) return 0;
    // Only the current master's echo, on the connection to it or as its
    // datagram.
    const uint32_t source = getLE32(rb->request.data + 5);
    const uint32_t master = ipGridMaster.load();
    const bool link = swGridFrameConnection(rb) == 0 || rb == &lanBcastSocket.request;
    if (master == 0 || source != master || !link || !swGridSourceValid(rb)) {
        logPrint(4, "swBinSetBroadcast(): MAT=%s not the grid master", ip4str(source));
        return 0;
    }
    const int length = gridFrameBytes(rb);
    if (length < GRID_WRAP_HEAD) return 0;
    static uint8_t frames[COM_DATA_SIZE];
    memcpy(frames, rb->request.data, static_cast<size_t>(length));
    const int count = getLE16(frames + 13);
    if (count > length - GRID_WRAP_HEAD) {
        logPrint(4, "swBinSetBroadcast(): COUNT=%i invalid", count);
        return 0;
    }
    const int end = GRID_WRAP_HEAD + count;
    echoLock();
    int pos = GRID_WRAP_HEAD;
    while (pos < end) {
        const uint8_t* p = frames + pos;
        if (end - pos >= 3 && p[0] == BIN_ESC && binGetServer(swBinList, p[1], p[2]) == nullptr) {
            logPrint(4, "swBinSetBroadcast(): unknown request");
            break;
        }
        int n = 0;
        if (gridEmbedded(p, end - pos, &n, "swBinSetBroadcast", "") == nullptr) break;
        pos += n;
        if (!gridDistributed(p[1], p[2])) {
            logPrint(4, "swBinSetBroadcast(): ESC %c %c not distributed", p[1], p[2]);
            continue;
        }
        // An embedded frame may wait for the master: the mark is its own
        // buffer's, and the frames run inside that wait are not marked.
        swGridRun = {&gridScratch, nullptr, true};
        gridRun(p, n, rb->channel, 0);
        swGridRun = {};
    }
    if (!g_nSlaveCpu) msSetStrobe();
    echoUnlock();
    swGridTime = clockMS();
    return 0;
}
