// The switching server's handlers: switching by IDs and by ports, blocks,
// all off, logins, KVM modes, fixed colours and the reads.
#include "SWREQ.h"

#include "CFG.h"
#include "CFGFKEY.h"
#include "ECHO.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SWBUS.h"
#include "SWEXT.h"
#include "SWFKEY.h"
#include "SWHANDLE.h"
#include "SWVIRT.h"
#include "SYNC.h"
#include "SWUPDATE.h"
#include "UTIL.h"
#include "myCOM.h"

namespace {

constexpr uint32_t SW_SERVICE_MODE = 0x10;       // status bit of this board's module row
constexpr uint32_t SW_OPT_OLD_ECHO = 0x8000000;  // system option: old echo forms of '[c'
constexpr int SW_KVM_WAIT_MS = 9050;             // the I/O boards take a KVM frame
constexpr int SW_ALL_SLOTS = 255;
constexpr int SW_KVM_FRAME = 9;                  // '[f' as mirrored to the partner board
constexpr int SW_KVM_EX_FRAME = 13;              // '[j'
constexpr int SW_BLOCK_HEAD = 7;                 // ESC, server, request, length, count
constexpr int SW_ENTRY = 4;                      // one (u16, u16) entry
constexpr uint32_t SW_KVM_OFF = 1, SW_KVM_ON = 2, SW_KVM_LOCAL = 3;
// Error bits of one port entry of a port block.
constexpr int32_t SW_PORT_BAD_OUT = 1;
constexpr int32_t SW_PORT_LOCKED = 2;
constexpr int32_t SW_PORT_BAD_IN = 4;

// ---------------------------------------------------------------------------
// Frame access.
// ---------------------------------------------------------------------------
const uint8_t* swFrame(const BinRequestBuffer* rb) { return rb->request.data; }

// The bytes of the frame that are really there: its length field, but never
// more than the block holds; a fixed three-byte frame has no length field.
int swFrameLength(const BinRequestBuffer* rb, bool fixed = false) {
    int n = rb->request.count;
    if (n < 0) return 0;
    if (n > COM_DATA_SIZE) n = COM_DATA_SIZE;
    if (fixed || n < BIN_FRAME_PAYLOAD) return n < 3 ? n : 3;
    int field = getLE16(rb->request.data + BIN_FRAME_LENGTH);
    return field < n ? field : n;
}

// Every 16-bit field is read as a signed value.
int swI16(const BinRequestBuffer* rb, int at) { return static_cast<int16_t>(getLE16(rb->request.data + at)); }
uint32_t swU16(const BinRequestBuffer* rb, int at) { return getLE16(rb->request.data + at); }

void swClearAnswer(BinRequestBuffer* rb) {
    rb->answer.pos = 0;
    rb->answer.count = 0;
}

// NAK for a request refused by its checks: 1.
int swRefuse(BinRequestBuffer* rb) {
    binNAK(rb);
    return 1;
}

// false (after a log line and NAK) when the frame is shorter than its fields.
bool swNeed(BinRequestBuffer* rb, const char* name, int bytes) {
    int length = swFrameLength(rb);
    if (length >= bytes) return true;
    logPrint(4, "%s(): invalid length %i", name, length);
    binNAK(rb);
    return false;
}

// A block of entries (u16, u16) or of single u16 entries behind a head of
// head bytes: its count, or -1 (after a log line and NAK) when the count is
// negative or does not match the frame's length.
int swBlockCount(BinRequestBuffer* rb, const char* name, int head, int entry) {
    int length = swFrameLength(rb);
    int n = length >= head ? swI16(rb, BIN_FRAME_PAYLOAD) : -1;
    if (n < 0 || head + entry * n != length) {
        logPrint(4, "%s(): COUNT=%i does not match the length %i", name, n, length);
        binNAK(rb);
        return -1;
    }
    return n;
}

// The answer frame head (ESC, ']' or '\' by the request's server, the
// request character, the length); nullptr when it would not fit.
uint8_t* swAnswer(BinRequestBuffer* rb, int length) {
    if (length > COM_DATA_SIZE) return nullptr;
    const uint8_t* f = swFrame(rb);
    uint8_t* a = rb->answer.data;
    a[0] = BIN_ESC;
    a[1] = f[BIN_FRAME_SERVER] == '/' ? '\\' : ']';
    a[2] = f[BIN_FRAME_REQUEST];
    putLE16(a + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
    rb->answer.pos = 0;
    rb->answer.count = length;
    return a;
}

// A 9-byte answer of two u16 values.
int swAnswerPair(BinRequestBuffer* rb, uint32_t a, uint32_t b) {
    uint8_t* out = swAnswer(rb, 9);
    putLE16(out + 5, static_cast<uint16_t>(a));
    putLE16(out + 7, static_cast<uint16_t>(b));
    return 0;
}

// The accepted frame goes into the echo buffers, a '/' frame with its CRC.
void swEchoRequest(BinRequestBuffer* rb, bool fixed = false) {
    rb->request.count = swFrameLength(rb, fixed);
    crcSet(&rb->request);
    echoAddData(rb->request.data, rb->request.count);
}

// Steps 7 and 8 of the switching pattern.
int swFinish(BinRequestBuffer* rb, int32_t result, bool echo = true, bool fixed = false) {
    if (result == 0) {
        if (echo) swEchoRequest(rb, fixed);
        comFill8U(&rb->answer, BIN_ACK);
    } else {
        binNAK(rb);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Records by ID; an ID of 0 or below names none.
// ---------------------------------------------------------------------------
int swCpu(int id) { return id > 0 ? cfgCpuFromID(&cfgData, static_cast<uint32_t>(id)) : 0; }
int swCon(int id) { return id > 0 ? cfgConFromID(&cfgData, static_cast<uint32_t>(id)) : 0; }
uint32_t swCpuId(int cpu) { return cfgIDFromCpu(&cfgData, cpu); }
uint32_t swConId(int con) { return cfgIDFromCon(&cfgData, con); }

bool swServiceMode() { return (modMyStatus() & SW_SERVICE_MODE) != 0; }

// The mode of a request built from scratch: link 2 when only the second link
// of the console's first extender has a port.
uint32_t swLinkMode(int conId, uint32_t mode) {
    return cfgDetectAvailableKVMPort(&cfgData, swCon(conId)) == 2 ? mode | SW_MODE_LINK2 : mode;
}

// One switch of the mode's kind: full access (0, 2), video only (1), computer
// side (3), refresh (4, where allowed); any other kind does nothing. A
// successful full-access or video switch is recorded for the user at the
// console.
int32_t swSwitch(int cpuId, int conId, uint32_t mode, uint32_t lock, uint32_t video, bool refresh) {
    const uint32_t cpu = static_cast<uint32_t>(cpuId), con = static_cast<uint32_t>(conId);
    int32_t r = 0;
    switch (mode & SW_MODE_KIND) {
        case SW_KIND_FULL:
        case SW_KIND_PRIVATE:
            r = swHandleSetCpuCon(cpu, con, mode, lock);
            if (r == 0) swUpdateUser(con, cpu, mode);
            return r;
        case SW_KIND_VIDEO:
            r = swHandleSetCon(con, cpu, mode, lock, video);
            if (r == 0) swUpdateUser(con, cpu, mode);
            return r;
        case SW_KIND_CPU:
            return swHandleSetCpu(cpu, con, mode, lock);
        case SW_KIND_REFRESH:
            return refresh ? swHandleRefreshCpuCon(cpu, con, mode) : 0;
        default:
            return 0;
    }
}

// Steps 1 to 6 of the switching pattern for one request.
struct SwOne {
    uint32_t user, fromCon;   // the trap's requesting user and console
    int cpu, con;             // IDs
    uint32_t trapMode, mode;
    bool refresh;
};
int32_t swRunOne(BinRequestBuffer* rb, const SwOne& s) {
    if (swServiceMode()) return -1;
    if (g_nSlaveCpu) return swDoSyncMasterRequest(rb);
    swDoTrapSwitch(s.user, s.fromCon, static_cast<uint32_t>(s.cpu), static_cast<uint32_t>(s.con), s.trapMode);
    return swSwitch(s.cpu, s.con, s.mode, 1, 1, s.refresh);
}

// A block request: its entries (a, b) each carried out by entry, in order,
// their results OR-ed; outside a grid one bracket around them all when the
// kind is bracketed.
struct SwBlockKind {
    const char* name;
    bool bracketed;
    int32_t (*entry)(const SwBlockKind& k, int a, int b);
    uint32_t kind;    // switching blocks: the kind of the single request
    bool conFirst;    // switching blocks: the CON ID stands first
};

int swBlock(BinRequestBuffer* rb, const SwBlockKind& k) {
    swClearAnswer(rb);
    int n = swBlockCount(rb, k.name, SW_BLOCK_HEAD, SW_ENTRY);
    if (n < 0) return 1;
    if (swServiceMode()) return swFinish(rb, -1);
    if (g_nSlaveCpu) return swFinish(rb, swDoSyncMasterRequest(rb));
    const bool bracket = k.bracketed && cfgData.grid.ownIndex == 0;
    if (bracket) swRequestPortLock();
    int32_t result = 0;
    for (int i = 0; i < n; ++i)
        result |= k.entry(k, swI16(rb, SW_BLOCK_HEAD + SW_ENTRY * i), swI16(rb, SW_BLOCK_HEAD + SW_ENTRY * i + 2));
    if (bracket) {
        swRequestPortUpdate();
        if (msSetStrobe() != 0) result |= SW_HANDLE_FAILED;
    }
    return swFinish(rb, result);
}

// An entry of '[K' '[O' '[Q': the trap and the mode of its single request,
// lock 0.
int32_t swSwitchEntry(const SwBlockKind& k, int a, int b) {
    int cpu = k.conFirst ? b : a, con = k.conFirst ? a : b;
    swDoTrapSwitch(0, 0, static_cast<uint32_t>(cpu), static_cast<uint32_t>(con), k.kind);
    return swSwitch(cpu, con, swLinkMode(con, k.kind), 0, 1, false);
}

// An ID field for the mapping operations: 0 and below name none.
uint32_t swIdOf(int id) { return id > 0 ? static_cast<uint32_t>(id) : 0; }

// Entries of '[Y' (real CON ID, virtual CON ID) and '[a' (virtual CPU ID,
// real CPU ID, lock 0): no trap.
int32_t swVConEntry(const SwBlockKind&, int a, int b) { return swHandleSetVCon(swIdOf(a), swIdOf(b)); }
int32_t swRCpuEntry(const SwBlockKind&, int a, int b) { return swHandleSetRCpu(swIdOf(a), swIdOf(b), 0); }

// '[U' '[W' '[q' '[l': service mode and the second board as in the switching
// pattern, then the one call (result); no trap and no user record.
int swMapping(BinRequestBuffer* rb, int32_t (*call)(const BinRequestBuffer* rb)) {
    if (swServiceMode()) return swFinish(rb, -1);
    if (g_nSlaveCpu) return swFinish(rb, swDoSyncMasterRequest(rb));
    return swFinish(rb, call(rb));
}

// One port request: the console on the output port gets the computer on the
// input port (0 or no computer: disconnects), full access or video only.
int32_t swPortSwitch(const char* name, int out, int in, bool video, bool lockTest) {
    const CfgMatRecord& own = cfgData.grid.own;
    auto inRange = [&](int port) { return port >= 1 && port >= int(own.firstPort) && port <= int(own.lastPort); };
    if (!inRange(out)) {
        logPrint(4, "%s(): invalid OutPort", name);
        return SW_PORT_BAD_OUT;
    }
    if (in != 0 && !inRange(in)) {
        logPrint(4, "%s(): invalid InPort", name);
        return SW_PORT_BAD_IN;
    }
    // A computer's port takes no console by port; the consoles' ports are
    // the ones a port block switches.
    if (lockTest && cfgCpuFromPort(&cfgData, out) != 0) {
        logPrint(3, "%s(): OutPort locked by CPUCON", name);
        return SW_PORT_LOCKED;
    }
    int con = cfgConFromPort(&cfgData, out);
    if (con == 0) {
        logPrint(4, "%s(): port without CON device", name);
        return SW_PORT_BAD_IN;
    }
    const uint32_t conId = swConId(con);
    const uint32_t cpuId = in != 0 ? swCpuId(cfgCpuFromPort(&cfgData, in)) : 0;
    const uint32_t mode = video ? SW_KIND_VIDEO : SW_KIND_FULL;
    int32_t r = video ? swHandleSetCon(conId, cpuId, mode, 1, 1) : swHandleSetCpuCon(cpuId, conId, mode, 1);
    if (r == 0) swUpdateUser(conId, cpuId, mode);
    return r;
}

int swPortRequest(BinRequestBuffer* rb, const char* name, bool video) {
    swClearAnswer(rb);
    if (!swNeed(rb, name, 9)) return 1;
    if (g_nSlaveCpu || swServiceMode()) return swFinish(rb, -1);
    return swFinish(rb, swPortSwitch(name, swI16(rb, 5), swI16(rb, 7), video, false));
}

int swPortBlock(BinRequestBuffer* rb, const char* name, bool video, bool lockTest) {
    swClearAnswer(rb);
    int n = swBlockCount(rb, name, SW_BLOCK_HEAD, SW_ENTRY);
    if (n < 0) return 1;
    if (g_nSlaveCpu || swServiceMode()) return swFinish(rb, -1);
    int32_t result = 0;
    for (int i = 0; i < n; ++i)
        result |= swPortSwitch(name, swI16(rb, SW_BLOCK_HEAD + SW_ENTRY * i), swI16(rb, SW_BLOCK_HEAD + SW_ENTRY * i + 2),
                               video, lockTest);
    if (msSetStrobe() != 0) result |= SW_HANDLE_FAILED;
    return swFinish(rb, result);
}

// The KVM requests are carried out here outside an active grid on any board
// but the second of a pair, and always for a frame mirrored from the
// partner board.
bool swKvmHere() { return syncEchoStatus != 0 || (!cfgGridIsActive(&cfgData) && !g_nSlaveCpu); }

// After a KVM change carried out here: mirror to the partner board (unless
// the frame is the partner's), then to every I/O board, whose outcome is not
// looked at.
void swKvmSend(BinRequestBuffer* rb, int length) {
    if (syncEchoStatus == 0 && g_nMasterCpu) swSyncAddEcho(swFrame(rb), length);
    swUpdateRequest(rb, SW_KVM_WAIT_MS, SW_ALL_SLOTS);
}

// KVM value of the console's first extender.
uint32_t swKvmValue(const CfgExtRecord& x) {
    const uint32_t flags = x.flags, type = x.type;
    if ((flags & CFG_EXT_LOCAL_KVM) && (type & CFG_TYPE_LOCAL_CPU)) return SW_KVM_LOCAL;
    if ((flags & (CFG_EXT_TWO_LINKS | CFG_EXT_ONLINE)) && (flags & CFG_EXT_KVM_ON) && !(flags & CFG_EXT_LOCAL_KVM))
        return SW_KVM_ON;
    return SW_KVM_OFF;
}

// The computer a console shows: cpu, else cpu2, else none.
uint32_t swConCpuId(int con) { return swCpuId(cfgGetConCpu(&cfgData, con)); }
// The ID of a record already found in use: read as it stands, so that a
// record deleted meanwhile still lists with the ID it was listed for.
uint32_t swCpuRecordId(int cpu) { return cfgData.cpu[cpu - 1].id; }
uint32_t swConRecordId(int con) { return cfgData.con[con - 1].id; }
uint32_t swOwnerId(int cpu) { return swConId(static_cast<int>(uint32_t(cfgData.cpu[cpu - 1].ownerCon))); }

// A block get of IDs ('[J' '[N' '[X' '[Z'): for each of the n IDs from
// offset 7 the ID and its value, (ID, 0) for an ID the request does not
// know; n = 0 answers every record the kind lists, in table order.
struct SwGetKind {
    const char* name;
    const char* what;              // of the log line for an unknown ID
    int tableSize;
    int (*find)(int id);           // record index, 0 unknown
    bool (*listed)(int index);
    uint32_t (*id)(int index);     // of a listed record
    uint32_t (*value)(int index);
};

// Every table fits an answer that lists all of its records.
static_assert(SW_BLOCK_HEAD + SW_ENTRY * CFG_CON_MAX <= COM_DATA_SIZE && CFG_CPU_MAX <= CFG_CON_MAX);

int swGetBlock(BinRequestBuffer* rb, const SwGetKind& k) {
    swClearAnswer(rb);
    int n = swBlockCount(rb, k.name, SW_BLOCK_HEAD, 2);
    if (n < 0) return 1;
    uint8_t* p = rb->answer.data + SW_BLOCK_HEAD;
    auto put = [&p](uint32_t id, uint32_t value) {
        putLE16(p, static_cast<uint16_t>(id));
        putLE16(p + 2, static_cast<uint16_t>(value));
        p += SW_ENTRY;
    };
    if (n == 0) {
        // The whole table: each record is looked at once and counted as it
        // is listed (the LAN threads read while the switching task writes).
        int count = 0;
        for (int i = 1; i <= k.tableSize; ++i)
            if (k.listed(i)) {
                put(k.id(i), k.value(i));
                ++count;
            }
        uint8_t* a = swAnswer(rb, SW_BLOCK_HEAD + SW_ENTRY * count);
        putLE16(a + 5, static_cast<uint16_t>(count));
        return 0;
    }
    uint8_t* a = swAnswer(rb, SW_BLOCK_HEAD + SW_ENTRY * n);
    if (a == nullptr) return 1;
    putLE16(a + 5, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) {
        int id = swI16(rb, SW_BLOCK_HEAD + 2 * i);
        int index = k.find(id);
        if (index == 0) logPrint(4, "%s(): invalid %s", k.name, k.what);
        put(static_cast<uint32_t>(id), index != 0 ? k.value(index) : 0);
    }
    return 0;
}

bool swCpuUsed(int cpu) { return (cfgData.cpu[cpu - 1].flags & CFG_FLAG_USED) != 0; }
bool swConUsed(int con) { return (cfgData.con[con - 1].flags & CFG_FLAG_USED) != 0; }
int swVCpu(int id) {
    int cpu = swCpu(id);
    return cfgCpuIsVirtual(&cfgData, cpu) ? cpu : 0;
}

const SwGetKind swGetConBlockKind = {
    "swBinGetConBlock", "CON", CFG_CON_MAX, swCon, [](int con) { return cfgConIsReal(&cfgData, con) != 0; },
    swConRecordId, swConCpuId};
const SwGetKind swGetCpuBlockKind = {"swBinGetCpuBlock", "CPU", CFG_CPU_MAX, swCpu, swCpuUsed, swCpuRecordId, swOwnerId};
const SwGetKind swGetVConBlockKind = {
    "swBinGetVConBlock", "CON", CFG_CON_MAX, swCon,
    [](int con) { return swConUsed(con) && cfgData.con[con - 1].vCon != 0; }, swConRecordId,
    [](int con) { return swConId(static_cast<int>(uint32_t(cfgData.con[con - 1].vCon))); }};
const SwGetKind swGetRCpuBlockKind = {
    "swBinGetRCpuBlock", "VCPU", CFG_CPU_MAX, swVCpu, [](int cpu) { return cfgCpuIsVirtual(&cfgData, cpu) != 0; },
    swCpuRecordId, [](int cpu) { return swCpuId(static_cast<int>(uint32_t(cfgData.cpu[cpu - 1].realCpu))); }};

// A get of one ID: ID at offset 5, the answer (ID, value) or NAK when the
// request does not know the ID.
int swGetOne(BinRequestBuffer* rb, const char* name, int (*find)(int id), uint32_t (*value)(int index)) {
    swClearAnswer(rb);
    if (!swNeed(rb, name, 7)) return 1;
    int id = swI16(rb, 5);
    int index = find(id);
    if (index == 0) return swRefuse(rb);
    return swAnswerPair(rb, static_cast<uint32_t>(id), value(index));
}

}  // namespace

// The login checks of '[e' and ']d': 0, 1 unknown console, 2 user out of range.
int32_t swLoginCheck(int conId, int user) {
    if (swCon(conId) == 0) return 1;
    if (user < 0 || user > CFG_USER_MAX) return 2;
    return 0;
}

// Sets the console's user: the user before.
uint32_t swLogin(const char* name, int conId, int user) {
    int con = swCon(conId);
    CfgConRecord& c = cfgData.con[con - 1];
    uint32_t before = c.user;
    if (user == 0) {
        logPrint(2, "%s(): CON=%i logout user", name, conId);
    } else {
        char text[CFG_NAME_LEN + 1];
        cfgTextGet(text, sizeof(text), cfgData.user[user - 1].name, CFG_NAME_LEN);
        logPrint(2, "%s(): CON=%i USER=%i %s", name, conId, user, text);
    }
    c.user = static_cast<uint32_t>(user);
    swUpdateConData(con - 1, 1);
    return before;
}

// ---------------------------------------------------------------------------
// Switching by IDs.
// ---------------------------------------------------------------------------
int swBinSetCpuCon(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetCpuCon", 9)) return 1;
    int cpu = swI16(rb, 5), con = swI16(rb, 7);
    return swFinish(rb, swRunOne(rb, {0, 0, cpu, con, SW_KIND_FULL, swLinkMode(con, SW_KIND_FULL), false}));
}

int swBinSetCon(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetCon", 9)) return 1;
    int con = swI16(rb, 5), cpu = swI16(rb, 7);
    return swFinish(rb, swRunOne(rb, {0, 0, cpu, con, SW_KIND_VIDEO, swLinkMode(con, SW_KIND_VIDEO), false}));
}

int swBinSetCpu(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetCpu", 9)) return 1;
    int cpu = swI16(rb, 5), con = swI16(rb, 7);
    return swFinish(rb, swRunOne(rb, {0, 0, cpu, con, SW_KIND_CPU, swLinkMode(con, SW_KIND_CPU), false}));
}

int swBinSetCpuConEx(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetCpuConEx", 11)) return 1;
    int cpu = swI16(rb, 5), con = swI16(rb, 7);
    uint32_t mode = swU16(rb, 9);
    logPrint(0, "swBinSetCpuConEx(): CPU=%i CON=%i Mode=%02x", cpu, con, mode);
    return swFinish(rb, swRunOne(rb, {0, 0, cpu, con, mode, mode, false}));
}

int swBinSetCpuConInt(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetCpuConInt", 15)) return 1;
    uint32_t user = swU16(rb, 5);
    int from = swI16(rb, 7), cpu = swI16(rb, 9), con = swI16(rb, 11);
    uint32_t mode = swU16(rb, 13);
    logPrint(2, "swBinSetCpuConInt(): CPU=%i CON=%i Mode=%02x", cpu, con, mode);
    int32_t result = swRunOne(rb, {user, static_cast<uint32_t>(from), cpu, con, mode, mode, true});
    if (!(cfgData.sys.options & SW_OPT_OLD_ECHO)) return swFinish(rb, result);
    // Old echoes: the single request of the same effect, never the frame.
    if (result == 0) {
        const uint32_t c = static_cast<uint32_t>(cpu), k = static_cast<uint32_t>(con);
        switch (mode & SW_MODE_KIND) {
            case SW_KIND_FULL:
            case SW_KIND_PRIVATE: swEchoSetCpuCon(c, k); break;
            case SW_KIND_VIDEO: swEchoSetCon(k, c); break;
            case SW_KIND_CPU: swEchoSetCpu(c, k); break;
            default: break;
        }
    }
    return swFinish(rb, result, false);
}

int swBinSetConBlock(BinRequestBuffer* rb) {
    static const SwBlockKind k{"swBinSetConBlock", true, swSwitchEntry, SW_KIND_VIDEO, true};
    return swBlock(rb, k);
}
int swBinSetCpuBlock(BinRequestBuffer* rb) {
    static const SwBlockKind k{"swBinSetCpuBlock", true, swSwitchEntry, SW_KIND_CPU, false};
    return swBlock(rb, k);
}
int swBinSetCpuConBlock(BinRequestBuffer* rb) {
    static const SwBlockKind k{"swBinSetCpuConBlock", true, swSwitchEntry, SW_KIND_FULL, false};
    return swBlock(rb, k);
}

// ---------------------------------------------------------------------------
// Virtual consoles and computers, groups and extender links.
// ---------------------------------------------------------------------------
int swBinSetVCon(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetVCon", 9)) return 1;
    return swMapping(rb, [](const BinRequestBuffer* f) {
        return swHandleSetVCon(swIdOf(swI16(f, 5)), swIdOf(swI16(f, 7)));
    });
}

int swBinSetRCpu(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetRCpu", 9)) return 1;
    return swMapping(rb, [](const BinRequestBuffer* f) {
        return swHandleSetRCpu(swIdOf(swI16(f, 5)), swIdOf(swI16(f, 7)), 1);
    });
}

int swBinSetGCpu(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetGCpu", 9)) return 1;
    return swMapping(rb, [](const BinRequestBuffer* f) {
        return swHandleSetGCpu(swIdOf(swI16(f, 5)), swIdOf(swI16(f, 7)));
    });
}

// Fields: CPU ID, CPU slot, CON ID, CON slot. The link is the one the
// console's first extender has a port on.
int swBinSetConExt(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetConExt", 13)) return 1;
    logPrint(0, "%s(): CON=%i-%i -> CPU=%i-%i", "swBinSetConExt", swI16(rb, 9), swI16(rb, 11), swI16(rb, 5),
             swI16(rb, 7));
    return swMapping(rb, [](const BinRequestBuffer* f) {
        const int conId = swI16(f, 9);
        const uint32_t link = static_cast<uint32_t>(cfgDetectAvailableKVMPort(&cfgData, swCon(conId)));
        return swHandleSetConExt(swIdOf(conId), static_cast<uint32_t>(swI16(f, 11)), swIdOf(swI16(f, 5)),
                                 static_cast<uint32_t>(swI16(f, 7)), link, 1);
    });
}

int swBinSetVConBlock(BinRequestBuffer* rb) {
    static const SwBlockKind k{"swBinSetVConBlock", false, swVConEntry, 0, false};
    return swBlock(rb, k);
}

int swBinSetRCpuBlock(BinRequestBuffer* rb) {
    static const SwBlockKind k{"swBinSetRCpuBlock", true, swRCpuEntry, 0, false};
    return swBlock(rb, k);
}

int swBinSetCpuConMatrix(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    const char* name = "swBinSetCpuConMatrix";
    int length = swFrameLength(rb);
    int c = length >= 9 ? swI16(rb, 5) : -1, k = length >= 9 ? swI16(rb, 7) : -1;
    if (c < 0 || k < 0 || 9 + SW_ENTRY * (c + k) != length) {
        logPrint(4, "%s(): COUNT=%i+%i does not match the length %i", name, c, k, length);
        return swRefuse(rb);
    }
    if (swServiceMode()) return swFinish(rb, -1);
    if (g_nSlaveCpu) return swFinish(rb, swDoSyncMasterRequest(rb));
    const bool bracket = cfgData.grid.ownIndex == 0;
    if (bracket) swRequestPortLock();
    int32_t result = 0;
    // What the consoles view first, then the computers' keyboards and mice:
    // a console's keyboard reaches a computer only over the video path the
    // console shows, so a new pair of both lists needs its video in place
    // before its keyboard. Pairs without a change are skipped.
    for (int i = 0; i < k; ++i) {
        int at = 9 + SW_ENTRY * (c + i);
        int con = swI16(rb, at), cpu = swI16(rb, at + 2);
        const uint32_t uc = static_cast<uint32_t>(cpu), uk = static_cast<uint32_t>(con);
        if (!swCheckSetCon(uk, uc)) continue;
        const uint32_t mode = swLinkMode(con, SW_KIND_VIDEO);
        int32_t r = swHandleSetCon(uk, uc, mode, 0, 0);
        if (r == 0) swUpdateUser(uk, uc, mode);
        result |= r;
    }
    for (int i = 0; i < c; ++i) {
        int cpu = swI16(rb, 9 + SW_ENTRY * i), con = swI16(rb, 11 + SW_ENTRY * i);
        const uint32_t uc = static_cast<uint32_t>(cpu), uk = static_cast<uint32_t>(con);
        if (swCheckSetCpu(uc, uk)) result |= swHandleSetCpu(uc, uk, swLinkMode(con, SW_KIND_CPU), 0);
    }
    if (bracket) {
        swRequestPortUpdate();
        if (msSetStrobe() != 0) result |= SW_HANDLE_FAILED;
    }
    return swFinish(rb, result);
}

// ---------------------------------------------------------------------------
// Switching by ports.
// ---------------------------------------------------------------------------
int swBinSetPort(BinRequestBuffer* rb) { return swPortRequest(rb, "swBinSetPort", false); }
int swBinSetPortEx(BinRequestBuffer* rb) { return swPortRequest(rb, "swBinSetPortEx", true); }
int swBinSetPortBlock(BinRequestBuffer* rb) { return swPortBlock(rb, "swBinSetPortBlock", false, true); }
int swBinSetPortBlockEx(BinRequestBuffer* rb) { return swPortBlock(rb, "swBinSetPortBlockEx", true, false); }

int swBinSetAllOff(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (g_nSlaveCpu || (swGridIsMember() && !swGridIsMaster())) return swFinish(rb, -1);
    const CfgMatRecord& own = cfgData.grid.own;
    int32_t result = 0;
    for (int port = 1; port <= CFG_PORT_MAX; ++port) {
        CfgPortRecord& pr = cfgData.port[port - 1];
        if (pr.input == 0) continue;
        // An output whose chip write failed keeps its input in the record,
        // which then still says what the crosspoint holds.
        if (port >= int(own.firstPort) && port <= int(own.lastPort) && msSetOutputPort(port, 0) == 3) {
            result |= SW_HANDLE_FAILED;
            continue;
        }
        pr.input = 0;
        pr.flags &= ~CFG_PORT_RELEASE;
        swUpdatePortData(port - 1, 1);
    }
    if (msSetStrobe() != 0) result |= SW_HANDLE_FAILED;
    for (int cpu = 1; cpu <= CFG_CPU_MAX; ++cpu) {
        CfgCpuRecord& c = cfgData.cpu[cpu - 1];
        if (c.ownerCon == 0) continue;
        c.ownerCon = 0;
        c.flags &= ~CFG_CPU_PRIVATE;
        swUpdateCpuData(cpu - 1, 1);
    }
    for (int con = 1; con <= CFG_CON_MAX; ++con) {
        CfgConRecord& c = cfgData.con[con - 1];
        if (c.cpu == 0 && c.cpu2 == 0) continue;
        c.cpu = 0;
        c.cpu2 = 0;
        c.flags &= ~(CFG_CON_PRIVATE | CFG_CON_VIDEO);
        swUpdateConData(con - 1, 1);
    }
    cfgUpdate(&cfgData, 0);
    if (swGridIsMaster()) swRequestSetGridPort(1);
    return swFinish(rb, result, true, true);
}

// ---------------------------------------------------------------------------
// Logins.
// ---------------------------------------------------------------------------
int swBinSetLogin(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetLogin", 9)) return 1;
    int conId = swI16(rb, 5), user = swI16(rb, 7);
    int32_t result = swLoginCheck(conId, user);
    if (result == 0) {
        if (g_nSlaveCpu) result = swDoSyncMasterRequest(rb);
        else if (swGridIsMember() && !swGridIsMaster()) result = swRequestSetGridLogin(rb);
        else swLogin("swBinSetLogin", conId, user);
    }
    return swFinish(rb, result, false);
}

int swBinRetLogin(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (swFrameLength(rb) < 9) {
        logPrint(4, "swBinRetLogin(): invalid length %i", swFrameLength(rb));
        return 1;
    }
    int conId = swI16(rb, 5), user = swI16(rb, 7);
    if (swLoginCheck(conId, user) != 0) return 1;
    if (g_nSlaveCpu) return swDoSyncMasterRequest(rb);
    if (swGridIsMember() && !swGridIsMaster()) return swRequestSetGridLogin(rb);
    uint32_t before = swLogin("swBinRetLogin", conId, user);
    // The logins of administrators are not shown to the clients.
    uint32_t who = user != 0 ? static_cast<uint32_t>(user) : before;
    if (who >= 1 && who <= static_cast<uint32_t>(CFG_USER_MAX) && (cfgData.user[who - 1].rights & CFG_RIGHT_ADMIN))
        return 0;
    swEchoSetLogin(static_cast<uint32_t>(user), static_cast<uint32_t>(conId));
    return 0;
}

// ---------------------------------------------------------------------------
// KVM modes and fixed colours.
// ---------------------------------------------------------------------------
int swBinSetConKVM(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetConKVM", SW_KVM_FRAME)) return 1;
    int conId = swI16(rb, 5);
    uint32_t value = swU16(rb, 7);
    int con = swCon(conId);
    int32_t result = con == 0 ? 1 : (value < SW_KVM_OFF || value > SW_KVM_LOCAL) ? 2 : 0;
    if (result == 0 && !swKvmHere()) {
        result = g_nSlaveCpu ? swDoSyncMasterRequest(rb) : swRequestSetGridConKVM(conId, value);
    } else if (result == 0) {
        logPrint(2, "swBinSetConKVM(): CON=%i KVM=%i", conId, static_cast<int>(value));
        for (const le32& slot : cfgData.con[con - 1].ext)
            cfgExtSetKVMFlag(&cfgData, static_cast<int>(uint32_t(slot) & 0xFFFF), static_cast<int>(value));
        swKvmSend(rb, SW_KVM_FRAME);
    }
    return swFinish(rb, result);
}

int swBinSetConKVMEx(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetConKVMEx", SW_KVM_EX_FRAME)) return 1;
    int conId = swI16(rb, 5);
    uint32_t extId = getLE32(swFrame(rb) + 7);
    uint32_t value = swU16(rb, 11);
    int ext = extId != 0 ? cfgExtFromID(&cfgData, extId) : 0;
    int32_t result = swCon(conId) == 0 ? 1 : ext == 0 ? 2 : (value < SW_KVM_OFF || value > SW_KVM_LOCAL) ? 3 : 0;
    if (result == 0 && !swKvmHere()) {
        result = g_nSlaveCpu ? swDoSyncMasterRequest(rb) : swRequestSetGridConKVMEx(conId, extId, value);
    } else if (result == 0) {
        logPrint(2, "swBinSetConKVMEx(): CON=%i EXT=%i KVM=%i", conId, static_cast<int>(extId), static_cast<int>(value));
        cfgExtSetKVMFlag(&cfgData, ext, static_cast<int>(value));
        swKvmSend(rb, SW_KVM_EX_FRAME);
    }
    return swFinish(rb, result);
}

int swBinSetFixColor(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetFixColor", 11)) return 1;
    if (swServiceMode()) return swFinish(rb, -1, false);
    int cpuId = swI16(rb, 5), conId = swI16(rb, 7);
    uint32_t colour = swU16(rb, 9) & 7;
    int32_t result = 0;
    if (cpuId != 0) {
        int cpu = swCpu(cpuId);
        if (cpu == 0) {
            result = 1;
        } else {
            cfgData.cpu[cpu - 1].fixedColour = colour;
            swUpdateCpuData(cpu - 1, 1);
        }
    }
    if (conId != 0) {
        int con = swCon(conId);
        if (con == 0) {
            result |= 2;
        } else {
            cfgData.con[con - 1].fixedColour = colour;
            swUpdateConData(con - 1, 1);
        }
    }
    return swFinish(rb, result, false);
}

// ---------------------------------------------------------------------------
// Reads.
// ---------------------------------------------------------------------------
int swBinGetPort(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinGetPort", 7)) return 1;
    int port = swI16(rb, 5);
    if (port < 1 || port > CFG_PORT_MAX) {
        logAdd(4, "swBinGetPort(): invalid OutPort");
        return swRefuse(rb);
    }
    return swAnswerPair(rb, static_cast<uint32_t>(port), uint32_t(cfgData.port[port - 1].input) & 0xFFFF);
}

int swBinGetPortBlock(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    int n = swBlockCount(rb, "swBinGetPortBlock", SW_BLOCK_HEAD, 2);
    if (n < 0) return 1;
    uint8_t* a = swAnswer(rb, SW_BLOCK_HEAD + SW_ENTRY * n);
    if (a == nullptr) return 1;
    putLE16(a + 5, static_cast<uint16_t>(n));
    for (int i = 0; i < n; ++i) {
        int port = swI16(rb, SW_BLOCK_HEAD + 2 * i);
        uint32_t input = 0;
        if (port < 1 || port > CFG_PORT_MAX) logAdd(4, "swBinGetPortBlock(): invalid OutPort");
        else input = uint32_t(cfgData.port[port - 1].input) & 0xFFFF;
        putLE16(a + SW_BLOCK_HEAD + SW_ENTRY * i, static_cast<uint16_t>(port));
        putLE16(a + SW_BLOCK_HEAD + SW_ENTRY * i + 2, static_cast<uint16_t>(input));
    }
    return 0;
}

int swBinGetCon(BinRequestBuffer* rb) { return swGetOne(rb, "swBinGetCon", swCon, swConCpuId); }
int swBinGetCpu(BinRequestBuffer* rb) { return swGetOne(rb, "swBinGetCpu", swCpu, swOwnerId); }
int swBinGetConBlock(BinRequestBuffer* rb) { return swGetBlock(rb, swGetConBlockKind); }
int swBinGetCpuBlock(BinRequestBuffer* rb) { return swGetBlock(rb, swGetCpuBlockKind); }
int swBinGetVConBlock(BinRequestBuffer* rb) { return swGetBlock(rb, swGetVConBlockKind); }
int swBinGetRCpuBlock(BinRequestBuffer* rb) { return swGetBlock(rb, swGetRCpuBlockKind); }

int swBinGetVCon(BinRequestBuffer* rb) {
    return swGetOne(
        rb, "swBinGetVCon",
        [](int id) {
            int con = swCon(id);
            return cfgConIsReal(&cfgData, con) ? con : 0;
        },
        [](int con) { return swConId(static_cast<int>(uint32_t(cfgData.con[con - 1].vCon))); });
}

int swBinGetRCpu(BinRequestBuffer* rb) {
    return swGetOne(rb, "swBinGetRCpu", swVCpu,
                    [](int cpu) { return swCpuId(static_cast<int>(uint32_t(cfgData.cpu[cpu - 1].realCpu))); });
}

int swBinGetGCpu(BinRequestBuffer* rb) {
    return swGetOne(
        rb, "swBinGetGCpu",
        [](int id) {
            int cpu = swCpu(id);
            return cfgCpuIsReal(&cfgData, cpu) ? cpu : 0;
        },
        [](int cpu) { return swCpuId(static_cast<int>(uint32_t(cfgData.cpu[cpu - 1].groupCpu))); });
}

// The read runs in the LAN threads while the switching task changes the
// records: each record is looked at once, and listed and counted in the
// same step, so the counts always match the entries written. Every record
// of both tables fits the answer block.
static_assert(9 + SW_ENTRY * (CFG_CPU_MAX + CFG_CON_MAX) <= COM_DATA_SIZE);

int swBinGetCpuConMatrix(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    uint8_t* p = rb->answer.data + 9;
    int c = 0, k = 0;
    auto put = [&p](uint32_t id, uint32_t value) {
        putLE16(p, static_cast<uint16_t>(id));
        putLE16(p + 2, static_cast<uint16_t>(value));
        p += SW_ENTRY;
    };
    for (int cpu = 1; cpu <= CFG_CPU_MAX; ++cpu)
        if (swCpuUsed(cpu)) {
            put(swCpuRecordId(cpu), swOwnerId(cpu));
            ++c;
        }
    for (int con = 1; con <= CFG_CON_MAX; ++con)
        if (swConUsed(con)) {
            put(swConRecordId(con), swConCpuId(con));
            ++k;
        }
    uint8_t* a = swAnswer(rb, 9 + SW_ENTRY * (c + k));
    putLE16(a + 5, static_cast<uint16_t>(c));
    putLE16(a + 7, static_cast<uint16_t>(k));
    return 0;
}

int swBinGetLogin(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinGetLogin", 7)) return 1;
    int id = swI16(rb, 5);
    int con = swCon(id);
    return swAnswerPair(rb, static_cast<uint32_t>(id), con != 0 ? uint32_t(cfgData.con[con - 1].user) : 0);
}

int swBinGetConKVM(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinGetConKVM", 7)) return 1;
    int id = swI16(rb, 5);
    logPrint(0, "swBinGetConKVM(): CON=%i", id);
    int con = swCon(id);
    if (con == 0) return 1;
    uint32_t ext = uint32_t(cfgData.con[con - 1].ext[0]) & 0xFFFF;
    if (ext < 1 || ext > static_cast<uint32_t>(CFG_EXT_MAX)) return 1;
    uint32_t value = swKvmValue(cfgData.ext[ext - 1]);
    logPrint(0, "swBinGetConKVM(): CON=%i KVM=%i", id, static_cast<int>(value));
    return swAnswerPair(rb, static_cast<uint32_t>(id), value);
}

// ---------------------------------------------------------------------------
// Macro request.
// ---------------------------------------------------------------------------
// '[o': runs the macro of a key (1 to 32) owned by a user (offset 7, 1 to
// 256) or, with user 0, by the console of offset 9, at the console of offset
// 11 (none when it names no console). ACK or NAK; no echo, no trap: the
// macro's steps echo and trap what they do.
int swBinSetMacro(BinRequestBuffer* rb) {
    swClearAnswer(rb);
    if (!swNeed(rb, "swBinSetMacro", 13)) return 1;
    if (g_nSlaveCpu) return swFinish(rb, swDoSyncMasterRequest(rb), false);
    const int key = swI16(rb, 5), user = swI16(rb, 7), ownerId = swI16(rb, 9), runId = swI16(rb, 11);
    if (key < 1 || key > CFG_FKEY_KEYS) return swFinish(rb, 1, false);
    uint32_t word = static_cast<uint32_t>(key - 1) << 16;
    if (user != 0) {
        if (user < 1 || user > CFG_USER_MAX) return swFinish(rb, 2, false);
        word |= static_cast<uint32_t>(user);
    } else {
        const int owner = swCon(ownerId);
        if (owner == 0) return swFinish(rb, 3, false);
        word |= static_cast<uint32_t>(owner) | CFG_FKEY_CON;
    }
    return swFinish(rb, swHandleFKey(word, swCon(runId)), false);
}
