// The configuration server's handlers: record ranges, slices, fixed blocks,
// the directory lists and the status.
#include "BINCFG.h"

#include <cstddef>
#include <cstring>

#include "GRID.h"
#include "INT.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "TSK.h"
#include "myCOM.h"


namespace {

// Serves configuration requests: a handler reads the frame in rb->request, and either copies part
// of the live cfgData or a related global into an answer frame in rb->answer, or checks the
// received bytes, writes them over the stored ones and acknowledges. Record tables share
// binCfgGetRecords and binCfgSetRecords, and the three directory lists share binCfgList. Range,
// slice and block answers carry the server byte ')', under which sets are also reached, so one
// board can store what another answered. The return value reports a change and not success: a
// refusal and a completed get both return 0, and only the answer block tells them apart.
static_assert(sizeof(CfgSystem) == 660);
// On the second board of a pair the system settings are taken without the
// board's own active address of its second network (netActive2).
constexpr int BIN_CFG_SYS_HEAD = offsetof(CfgSystem, netActive2);
constexpr int BIN_CFG_SYS_TAIL = offsetof(CfgSystem, multicastIp);
// The settings travel as the raw struct, so these offsets are positions in the frame as well as in
// memory. Moving a field would change what a peer board reads, and the asserts stop the build
// before that happens.
static_assert(BIN_CFG_SYS_HEAD == 592 && BIN_CFG_SYS_TAIL == 644);
// The skipped part covers bytes 592 to 643, which is 52 bytes, and the tail from 644 to 659 is 16,
// so a slave takes 608 of the 660 bytes.
constexpr int BIN_CFG_TAIL_SIZE = static_cast<int>(sizeof(CfgSystem)) - BIN_CFG_SYS_TAIL;

constexpr int BIN_CFG_STAMP_BYTES = CFG_STAMP_WORDS * 4;
constexpr int BIN_CFG_ENTRY_BYTES = static_cast<int>(sizeof(cfgEntry));
static_assert(BIN_CFG_ENTRY_BYTES == 828);

// The value of swGridStatus that binGetStatus reports as bit 10.
constexpr int GRID_RUNNING = 5;

// Writes the head of an answer frame and makes the answer that long; the
// caller fills the payload behind the head.
uint8_t* binCfgAnswer(BinRequestBuffer* rb, uint8_t server, uint8_t request, int length) {
    // The caller must have bounded length beforehand: it goes into a 16-bit field and is not
    // compared with the size of the answer block here. Handlers do their checks before this call,
    // because from here on the request counts as answered.
    uint8_t* a = rb->answer.data;
    a[0] = BIN_ESC;
    a[1] = server;
    a[2] = request;
    putLE16(a + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
    rb->answer.pos = 0;
    // A non-zero count is what marks the answer as present; a caller that learns the final size
    // later, as binCfgList does, must correct both this and the length field.
    rb->answer.count = length;
    return a;
}

int binCfgAck(BinRequestBuffer* rb) { return comFill8U(&rb->answer, BIN_ACK); }

// Answer of a record get: ')' with first, count and the records.
uint8_t* binCfgRecordAnswer(BinRequestBuffer* rb, int16_t first, int16_t count, int size) {
    // Three records of 24 bytes give 9 + 3 * 24 = 81 bytes, head included.
    int length = BIN_CFG_RECORD_HEAD + count * size;
    // The request byte is echoed from the frame, so one routine serves the gets of several tables
    // without being told their keys.
    uint8_t* a = binCfgAnswer(rb, ')', rb->request.data[BIN_FRAME_REQUEST], length);
    putLE16(a + 5, static_cast<uint16_t>(first));
    putLE16(a + 7, static_cast<uint16_t>(count));
    return a + BIN_CFG_RECORD_HEAD;
}

// Record get of a table of tableSize records of size bytes.
int binCfgGetRecords(BinRequestBuffer* rb, const void* table, int size, int tableSize) {
    if (binFrameLength(rb) < BIN_CFG_RECORD_HEAD) return 0;
    int16_t first = binFrameI16(rb, 5);
    int16_t count = binFrameI16(rb, 7);
    int length = BIN_CFG_RECORD_HEAD + count * size;
    // The check comes before the first write to the answer block, so a refused range leaves it
    // empty. It sees the full answer length as well as the range, since both depend on the count
    // the requester sent.
    if (!binCheckGet(length, first, count, tableSize)) return 0;
    uint8_t* out = binCfgRecordAnswer(rb, first, count, size);
    memcpy(out, static_cast<const uint8_t*>(table) + first * size, static_cast<size_t>(count) * size);
    return 0;
}

// The records of a set frame that passed the checks: their first and count
// and where they begin, or nullptr when the range lies outside the table or
// the frame does not carry every record it announces.
const uint8_t* binCfgSetRange(const BinRequestBuffer* rb, int size, int tableSize, int16_t* first,
                              int16_t* count) {
    // The head must be complete before first and count are read; otherwise they would come from
    // bytes the frame never carried.
    if (binFrameLength(rb) < BIN_CFG_RECORD_HEAD) return nullptr;
    *first = binFrameI16(rb, 5);
    *count = binFrameI16(rb, 7);
    if (!binCheckSet(*first, *count, tableSize)) return nullptr;
    // Two records of 100 bytes need a frame of at least 9 + 200 = 209 bytes. A longer frame
    // passes, and its surplus is ignored.
    if (binFrameLength(rb) < BIN_CFG_RECORD_HEAD + *count * size) return nullptr;
    return rb->request.data + BIN_CFG_RECORD_HEAD;
}

// Record set: stores the received records over the stored ones and
// acknowledges. With compare, an unchanged range is left alone and gives 0;
// without, every stored range gives 1. A refused set answers nothing.
int binCfgSetRecords(BinRequestBuffer* rb, void* table, int size, int tableSize, bool compare) {
    int16_t first, count;
    const uint8_t* in = binCfgSetRange(rb, size, tableSize, &first, &count);
    if (in == nullptr) return 0;
    // The pointer arithmetic is done in bytes because the routine knows only the record size:
    // first 5 with 24-byte records starts 120 bytes into the table.
    uint8_t* stored = static_cast<uint8_t*>(table) + first * size;
    int bytes = count * size;
    // The comparison has to run before the copy, as afterwards both sides would be equal.
    int changed = compare ? binCompare(stored, in, bytes) : 1;
    if (changed) binCopy(stored, in, bytes);
    // An unchanged range is acknowledged too; the sender cannot tell from the answer whether
    // anything was written.
    binCfgAck(rb);
    return changed;
}

// An IPv4 address from four octet words, the first octet in the last word.
uint32_t binCfgAddress(const le32 ip[4]) { return ip4addr(nullptr, ip[3], ip[2], ip[1], ip[0]); }

// Sets or clears the bit from this board's own role variable. Clearing matters as much as setting,
// because the flags word has just been overwritten with that of the sending board, whose role may
// differ.
void binCfgRoleBit(CfgSystem& s, uint32_t bit, int32_t on) {
    if (on) s.flags |= bit;
    else s.flags &= ~bit;
}

// The name field of a list entry: the name's text, zero-padded.
void binCfgListName(uint8_t* entry, const uint8_t* name) {
    int n = cfgTextLen(name, CFG_NAME_LEN);
    // The field is wiped first since the answer block is reused, and a short name would otherwise
    // be followed by bytes of an earlier answer. The name begins at byte 4, behind the 32-bit id.
    memset(entry + 4, 0, CFG_NAME_LEN);
    memcpy(entry + 4, name, static_cast<size_t>(n));
}

// One list walk: kind 'g' computers, 'h' consoles, 'i' users.
int binCfgList(BinRequestBuffer* rb, uint8_t kind) {
    if (binFrameLength(rb) < 7) return 0;
    const uint8_t* f = rb->request.data;
    uint8_t server = f[BIN_FRAME_SERVER] == '/' ? '\\' : ']';
    int first = binFrameI16(rb, 5);
    int tableSize = kind == 'g' ? CFG_CPU_MAX : kind == 'h' ? CFG_CON_MAX : CFG_USER_MAX;
    // An empty list of 9 bytes is set up first, so a start position outside the table gets a valid
    // answer with no entries instead of a refusal. The real length and counts replace these values
    // after the walk.
    uint8_t* a = binCfgAnswer(rb, server, f[BIN_FRAME_REQUEST], BIN_CFG_RECORD_HEAD);
    putLE16(a + 5, 0);
    putLE16(a + 7, 0);
    if (first < 0 || first >= tableSize) return 0;

    const uint32_t user = rb->user;
    int entries = 0;
    // Position at which the requester should continue, or 0 when the list is complete. Zero is
    // free for this because a continuation can only follow 256 listed records and so never lies at
    // position 0.
    int next = 0;
    for (int pos = first; pos < tableSize; ++pos) {
        uint8_t* entry = a + BIN_CFG_RECORD_HEAD + entries * BIN_CFG_LIST_ENTRY;
        if (kind == 'g') {
            const CfgCpuRecord& cpu = cfgData.cpu[pos];
            if (!(cpu.flags & CFG_FLAG_USED)) continue;
            // User 0 is not filtered. Computers are numbered from 1 in this call, hence pos + 1,
            // and a skipped computer takes no room in the answer.
            if (user != 0 && cfgGetVLock4User(&cfgData, pos + 1, static_cast<int>(user))) continue;
            // The limit is tested only after a record has proved listable, so next points at a
            // record that will be listed. With exactly 256 such records the walk runs to the end
            // and next stays 0.
            if (entries == BIN_CFG_LIST_MAX) {
                next = pos;
                break;
            }
            putLE32(entry, cpu.id);
            binCfgListName(entry, cpu.name);
            entry[21] = cfgCpuIsOnline(&cfgData, pos + 1) ? 1 : 0;
        } else if (kind == 'h') {
            const CfgConRecord& con = cfgData.con[pos];
            if (!(con.flags & CFG_FLAG_USED)) continue;
            if (entries == BIN_CFG_LIST_MAX) {
                next = pos;
                break;
            }
            putLE32(entry, con.id);
            binCfgListName(entry, con.name);
            entry[21] = cfgConIsOnline(&cfgData, pos + 1) ? 1 : 0;
            putLE16(entry + 22, static_cast<uint16_t>(con.user));
        } else {
            const CfgUserRecord& u = cfgData.user[pos];
            if (!(u.flags & CFG_FLAG_USED)) continue;
            if (entries == BIN_CFG_LIST_MAX) {
                next = pos;
                break;
            }
            // Users are identified by their position counted from 1, whereas computers and
            // consoles send the id stored in their record.
            putLE32(entry, static_cast<uint32_t>(pos + 1));
            binCfgListName(entry, u.name);
        }
        ++entries;
    }
    // Two entries give 9 + 2 * 24 = 57 bytes; the full 256 give 6153. The length goes both into
    // the frame and into the block's count, which have to agree.
    int length = BIN_CFG_RECORD_HEAD + entries * BIN_CFG_LIST_ENTRY;
    putLE16(a + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
    putLE16(a + 5, static_cast<uint16_t>(entries));
    putLE16(a + 7, static_cast<uint16_t>(next));
    rb->answer.count = length;
    return 0;
}

bool binCfgTaskRunning(int row) {
    // The state is copied once so that the three comparisons judge the same value even if the task
    // changes state in between.
    int32_t state = taskData[row].state;
    return state == TASK_ACTIVE || state == TASK_BUSY || state == TASK_WAITING;
}

// Gives the three status bits of one power unit. Bit 0 is set for each of the three known values,
// bit 1 only for 3 and bit 2 only for 4; other values give 0. The result must stay within three
// bits, because binGetStatus packs the units side by side.
uint32_t binCfgPowerBits(int32_t status) {
    switch (status) {
        case 1: return 0b001;
        case 3: return 0b011;
        case 4: return 0b101;
        default: return 0;
    }
}

// The same for a fan unit, in two bits: status 1 gives 1, status 2 gives 3, anything else 0.
uint32_t binCfgFanBits(int32_t status) {
    switch (status) {
        case 1: return 0b01;
        case 2: return 0b11;
        default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Slices of the record.
// ---------------------------------------------------------------------------
int binGetCfgData(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_CFG_SLICE_HEAD) return 0;
    const uint8_t* f = rb->request.data;
    uint32_t offset = getLE32(f + 5);
    uint32_t size = getLE32(f + 9);
    // No more than the ')A' row of the peer takes, and nothing beyond the
    // record; the sums are formed wide so that nothing wraps.
    if (size > static_cast<uint32_t>(BIN_CFG_SLICE_MAX)) return 0;
    // A slice may end exactly at the end of the record but not pass it: with 4 bytes left, size 4
    // is served and size 8 refused.
    if (offset >= CFG_RECORD_SIZE || uint64_t(offset) + size > CFG_RECORD_SIZE) return 0;
    // The largest slice gives 13 + 8176 = 8189 bytes, the limit of the receiving row. Size 0 is
    // accepted and yields the head alone.
    int length = BIN_CFG_SLICE_HEAD + static_cast<int>(size);
    uint8_t* a = binCfgAnswer(rb, ')', 'A', length);
    putLE32(a + 5, offset);
    putLE32(a + 9, size);
    memcpy(a + BIN_CFG_SLICE_HEAD, reinterpret_cast<const uint8_t*>(&cfgData) + offset, size);
    return 0;
}

int binSetCfgData(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_CFG_SLICE_HEAD) return 0;
    const uint8_t* f = rb->request.data;
    uint32_t offset = getLE32(f + 5);
    uint32_t size = getLE32(f + 9);
    // Size has no cap of its own here, so the wide sum matters: offset 16 with size 0xFFFFFFFF
    // would wrap to 15 in 32 bits and pass, while in 64 bits it is refused.
    if (offset >= CFG_RECORD_SIZE || uint64_t(offset) + size > CFG_RECORD_SIZE) return 0;
    // The announced size must really be in the frame, or bytes behind it would be copied into the
    // configuration.
    if (uint64_t(binFrameLength(rb)) < uint64_t(BIN_CFG_SLICE_HEAD) + size) return 0;
    // The bytes go in as they are, and a slice over the system settings does not recompute address
    // globals such as ipHost, as binSetSysData does.
    binCopy(reinterpret_cast<uint8_t*>(&cfgData) + offset, f + BIN_CFG_SLICE_HEAD, static_cast<int>(size));
    binCfgAck(rb);
    return 0;
}

// ---------------------------------------------------------------------------
// System settings.
// ---------------------------------------------------------------------------
int binGetSysData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    // The answer key ')C' is also a set key, so a board that asked for the settings can pass this
    // frame to binSetSysData.
    uint8_t* a = binCfgAnswer(rb, ')', 'C', BIN_FRAME_PAYLOAD + static_cast<int>(sizeof(CfgSystem)));
    memcpy(a + BIN_FRAME_PAYLOAD, &cfgData.sys, sizeof(CfgSystem));
    return 0;
}

int binSetSysData(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_FRAME_PAYLOAD + static_cast<int>(sizeof(CfgSystem))) return 0;
    const uint8_t* in = rb->request.data + BIN_FRAME_PAYLOAD;
    uint8_t* stored = reinterpret_cast<uint8_t*>(&cfgData.sys);
    const bool slave = g_nSlaveCpu != 0;
    // A slave keeps its own netActive2 by copying around it in two pieces; any other board takes
    // the whole struct.
    if (slave) {
        binCopy(stored, in, BIN_CFG_SYS_HEAD);
        binCopy(stored + BIN_CFG_SYS_TAIL, in + BIN_CFG_SYS_TAIL, BIN_CFG_TAIL_SIZE);
    } else {
        binCopy(stored, in, static_cast<int>(sizeof(CfgSystem)));
    }

    CfgSystem& s = cfgData.sys;
    // The role bits are put right before any address is derived, because the choice of network
    // record below reads them back from s.flags.
    binCfgRoleBit(s, CFG_SYS_MASTER_CPU, g_nMasterCpu);
    binCfgRoleBit(s, CFG_SYS_SLAVE_CPU, g_nSlaveCpu);
    binCfgRoleBit(s, CFG_SYS_PRIMARY_CPU, g_nPrimaryCpu);
    binCfgRoleBit(s, CFG_SYS_SECONDARY_CPU, g_nSecondaryCpu);

    ipMaster = slave ? 0 : binCfgAddress(s.masterIp);
    const uint32_t flags = s.flags;
    // A slave or secondary board is reached through netActive2, the others through netActive. On a
    // slave this is the address the copy above left in place.
    const uint32_t host = (flags & (CFG_SYS_SLAVE_CPU | CFG_SYS_SECONDARY_CPU)) ? binCfgAddress(s.netActive2.ip)
                                                                                : binCfgAddress(s.netActive.ip);
    ipHost = host;
    // Only a slave differs here: its host address comes from netActive2 but its grid address from
    // netActive. A secondary board without the slave role uses netActive2 for both.
    const uint32_t grid = (flags & CFG_SYS_SLAVE_CPU) ? binCfgAddress(s.netActive.ip) : host;
    ipGrid = grid;
    cfgData.grid.own.hostIp = grid;

    s.syslogMask = 0;
    // Cleared before the loop, which only ever adds bits; without this, switching off the last
    // syslog server would leave the service bit on.
    s.net.flags &= ~CFG_NET_SYSLOG;
    for (int i = 0; i < 2; ++i) {
        const CfgSyslogRecord& rec = s.syslog[i];
        if (rec.flags & CFG_SYSLOG_ON) {
            s.net.flags |= CFG_NET_SYSLOG;
            ipSyslog[i] = binCfgAddress(rec.ip);
        } else {
            ipSyslog[i] = 0;
        }
        s.syslogMask |= rec.levels;
    }
    // A disabled trap receiver gets address 0, like a disabled syslog server above.
    for (int i = 0; i < 2; ++i) ipSnmp[i] = (s.trap[i].flags & CFG_TRAP_ON) ? binCfgAddress(s.trap[i].ip) : 0;
    // The time and directory servers count only while their service is on,
    // as when the network starts: 0 tells their users the service is off.
    ipSntp = (s.net.flags & CFG_NET_SNTP) ? binCfgAddress(s.sntp.ip) : 0;
    ipLdap = (s.net.flags & CFG_NET_LDAP) ? binCfgAddress(s.ldap.ip) : 0;
    binCfgAck(rb);
    return 0;
}

// ---------------------------------------------------------------------------
// Record tables.
// ---------------------------------------------------------------------------
int binGetPortData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.port, sizeof(CfgPortRecord), CFG_PORT_MAX) : 0;
}
int binSetPortData(BinRequestBuffer* rb) {
    // The last argument selects comparison: a set that repeats the stored ports is acknowledged
    // but returns 0.
    return rb ? binCfgSetRecords(rb, cfgData.port, sizeof(CfgPortRecord), CFG_PORT_MAX, true) : 0;
}
int binGetCpuData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.cpu, sizeof(CfgCpuRecord), CFG_CPU_MAX) : 0;
}
int binSetCpuData(BinRequestBuffer* rb) {
    // Without comparison, each accepted set returns 1, even one that repeats the stored records;
    // consoles below are handled the same way.
    return rb ? binCfgSetRecords(rb, cfgData.cpu, sizeof(CfgCpuRecord), CFG_CPU_MAX, false) : 0;
}
int binGetConData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.con, sizeof(CfgConRecord), CFG_CON_MAX) : 0;
}
int binSetConData(BinRequestBuffer* rb) {
    return rb ? binCfgSetRecords(rb, cfgData.con, sizeof(CfgConRecord), CFG_CON_MAX, false) : 0;
}
int binGetUserData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.user, sizeof(CfgUserRecord), CFG_USER_MAX) : 0;
}
int binSetUserData(BinRequestBuffer* rb) {
    return rb ? binCfgSetRecords(rb, cfgData.user, sizeof(CfgUserRecord), CFG_USER_MAX, true) : 0;
}
int binGetMatData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.mat, sizeof(CfgMatRecord), CFG_MAT_MAX) : 0;
}
int binSetMatData(BinRequestBuffer* rb) {
    return rb ? binCfgSetRecords(rb, cfgData.mat, sizeof(CfgMatRecord), CFG_MAT_MAX, true) : 0;
}
int binGetRemData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.rem, sizeof(CfgRemRecord), CFG_REM_MAX) : 0;
}
int binSetRemData(BinRequestBuffer* rb) {
    return rb ? binCfgSetRecords(rb, cfgData.rem, sizeof(CfgRemRecord), CFG_REM_MAX, true) : 0;
}
int binGetFKeyData(BinRequestBuffer* rb) {
    return rb ? binCfgGetRecords(rb, cfgData.fkey, sizeof(CfgFKeyRecord), CFG_FKEY_MAX) : 0;
}

int binSetFKeyData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int16_t first, count;
    // Checked here as well as in binCfgSetRecords, since the loop over the stored steps needs
    // first and count. After this check the second cannot refuse, so a 0 from it means the range
    // was unchanged.
    if (binCfgSetRange(rb, sizeof(CfgFKeyRecord), CFG_FKEY_MAX, &first, &count) == nullptr) return 0;
    int changed = binCfgSetRecords(rb, cfgData.fkey, sizeof(CfgFKeyRecord), CFG_FKEY_MAX, true);
    // A stored step carries no change mark: the mark tells the sweep of
    // changed steps what is still to be sent.
    if (changed)
        for (int i = first; i < first + count; ++i) cfgData.fkey[i].key &= ~CFG_FKEY_MARK;
    return changed;
}

int binGetExtData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    if (binFrameLength(rb) < BIN_CFG_RECORD_HEAD) return 0;
    int16_t first = binFrameI16(rb, 5);
    if (first >= 0) return binCfgGetRecords(rb, cfgData.ext, sizeof(CfgExtRecord), CFG_EXT_MAX);
    // The slots of extenders reported but not configured, from slot
    // -first - 1 on.
    int16_t count = binFrameI16(rb, 7);
    // First -1 means slot 0 and -8 slot 7. A range grows towards higher slots, so first -3 with
    // count 2 covers slots 2 and 3.
    int slot = -first - 1;
    if (first < -CFG_NEW_EXT_MAX || count < 1 || slot + count > CFG_NEW_EXT_MAX) return 0;
    // The negative first is echoed, so a receiver that stores this answer addresses the same
    // slots.
    uint8_t* out = binCfgRecordAnswer(rb, first, count, sizeof(CfgExtRecord));
    memcpy(out, &cfgNewExtender[slot], static_cast<size_t>(count) * sizeof(CfgExtRecord));
    return 0;
}

int binSetExtData(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_CFG_RECORD_HEAD) return 0;
    int16_t first = binFrameI16(rb, 5);
    int16_t count = binFrameI16(rb, 7);
    const int size = sizeof(CfgExtRecord);
    if (first < 0) {
        int slot = -first - 1;
        // The same range rule as in binGetExtData. It is tested here because binCfgSetRange serves
        // the configured table only.
        if (first < -CFG_NEW_EXT_MAX || count < 1 || slot + count > CFG_NEW_EXT_MAX) return 0;
        if (binFrameLength(rb) < BIN_CFG_RECORD_HEAD + count * size) return 0;
        const uint8_t* in = rb->request.data + BIN_CFG_RECORD_HEAD;
        CfgExtRecord* stored = cfgExtFromIndex(&cfgData, first);
        if (stored == nullptr) return 0;
        int changed = binCompare(stored, in, count * size);
        if (changed) binCopy(stored, in, count * size);
        binCfgAck(rb);
        return changed;
    }
    // The whole range and the frame length are verified before the loop, so no port binding is
    // touched on behalf of a set that is then refused.
    const uint8_t* in = binCfgSetRange(rb, size, CFG_EXT_MAX, &first, &count);
    if (in == nullptr) return 0;
    // The fixed-port bindings of the port table follow each record about to
    // change, before it changes.
    for (int i = 0; i < count; ++i) {
        CfgExtRecord received;
        // Copied into a local record because the payload starts at byte 9 of the frame and need
        // not be aligned for the struct.
        memcpy(&received, in + i * size, sizeof(received));
        cfgUpdateFixPort(&cfgData.ext[first + i], &received, first + i);
    }
    return binCfgSetRecords(rb, cfgData.ext, size, CFG_EXT_MAX, true);
}

int binGetModList(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_CFG_RECORD_HEAD) return 0;
    // Position -1 asks for this board's own record, whatever count the frame carries; the answer
    // holds exactly one entry.
    if (binFrameI16(rb, 5) == BIN_CFG_OWN_MODULE) {
        uint8_t* out = binCfgRecordAnswer(rb, BIN_CFG_OWN_MODULE, 1, sizeof(ModListEntry));
        // The status word is read in one step: other tasks change it meanwhile.
        ModListEntry own;
        own.kind = modMyData.kind;
        own.second = modMyData.second;
        own.status = modMyStatus();
        memcpy(own.version, modMyData.version, sizeof(own.version));
        memcpy(out, &own, sizeof(ModListEntry));
        return 0;
    }
    return binCfgGetRecords(rb, modList, sizeof(ModListEntry), MOD_LIST_SIZE);
}

int binSetModList(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_CFG_RECORD_HEAD) return 0;
    if (binFrameI16(rb, 5) == BIN_CFG_OWN_MODULE) {
        if (binFrameLength(rb) < BIN_CFG_RECORD_HEAD + static_cast<int>(sizeof(ModListEntry))) return 0;
        // A record sent to position -1 goes into modTmpData, so this board's own modMyData is left
        // alone. It returns 0 even if the content is new.
        memcpy(&modTmpData, rb->request.data + BIN_CFG_RECORD_HEAD, sizeof(ModListEntry));
        binCfgAck(rb);
        return 0;
    }
    return binCfgSetRecords(rb, modList, sizeof(ModListEntry), MOD_LIST_SIZE, true);
}

// ---------------------------------------------------------------------------
// Fixed blocks.
// ---------------------------------------------------------------------------
int binGetTimeStamp(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    uint8_t* a = binCfgAnswer(rb, ')', 'Q', BIN_FRAME_PAYLOAD + BIN_CFG_STAMP_BYTES);
    // Words are written one by one in little-endian order, so the frame does not depend on the
    // byte order of the processor.
    for (int i = 0; i < CFG_STAMP_WORDS; ++i) putLE32(a + BIN_FRAME_PAYLOAD + 4 * i, cfgTimeStamp[i]);
    return 0;
}

int binSetTimeStamp(BinRequestBuffer* rb) {
    if (rb == nullptr || binFrameLength(rb) < BIN_FRAME_PAYLOAD + BIN_CFG_STAMP_BYTES) return 0;
    const uint8_t* in = rb->request.data + BIN_FRAME_PAYLOAD;
    for (int i = 0; i < CFG_STAMP_WORDS; ++i) cfgTimeStamp[i] = getLE32(in + 4 * i);
    // The status bit is raised after the last word is stored, so it does not announce a stamp that
    // is still being written.
    modMyStatusSet(MOD_STAMP_SET);
    binCfgAck(rb);
    return 0;
}

int binGetCfgEntry(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    uint8_t* a = binCfgAnswer(rb, ')', 'W', BIN_FRAME_PAYLOAD + BIN_CFG_ENTRY_BYTES);
    memcpy(a + BIN_FRAME_PAYLOAD, cfgEntry, BIN_CFG_ENTRY_BYTES);
    return 0;
}

int binSetCfgEntry(BinRequestBuffer* rb) {
    // A short frame is refused whole; the list is never partly overwritten.
    if (rb == nullptr || binFrameLength(rb) < BIN_FRAME_PAYLOAD + BIN_CFG_ENTRY_BYTES) return 0;
    memcpy(cfgEntry, rb->request.data + BIN_FRAME_PAYLOAD, BIN_CFG_ENTRY_BYTES);
    binCfgAck(rb);
    return 0;
}

// ---------------------------------------------------------------------------
// Lists and status.
// ---------------------------------------------------------------------------
int binGetCpuList(BinRequestBuffer* rb) { return rb ? binCfgList(rb, 'g') : 0; }
int binGetConList(BinRequestBuffer* rb) { return rb ? binCfgList(rb, 'h') : 0; }
int binGetUserList(BinRequestBuffer* rb) { return rb ? binCfgList(rb, 'i') : 0; }

int binGetStatus(BinRequestBuffer* rb) {
    // Only the server and request bytes are needed, so a frame without a length field is accepted.
    if (rb == nullptr || rb->request.count < 3) return 0;
    const uint8_t* f = rb->request.data;
    uint8_t server = f[BIN_FRAME_SERVER] == '/' ? '\\' : ']';
    uint8_t* a = binCfgAnswer(rb, server, 'z', BIN_CFG_STATUS_LENGTH);

    // The order fixes the bit numbers: TASK_MAIN is bit 0 and TASK_INT bit 6. Bit 7 stays clear,
    // and bits from 8 on are taken below, so only one more task would fit.
    static const int taskBits[] = {TASK_MAIN, TASK_LANAPI, TASK_LANGRID, TASK_SWITCH, TASK_SYNC, TASK_UART, TASK_INT};
    uint32_t bits = 0;
    for (int i = 0; i < 7; ++i)
        if (binCfgTaskRunning(taskBits[i])) bits |= 1u << i;
    if (msStatus & 1) bits |= 1u << 8;
    if (msStatus & 2) bits |= 1u << 9;
    if (swGridStatus == GRID_RUNNING) bits |= 1u << 10;
    if (cfgData.grid.own.flags & CFG_GRID_MASTER) bits |= 1u << 11;
    if (g_nMasterCpu) bits |= 1u << 12;
    if (g_nSlaveCpu) bits |= 1u << 13;
    if (g_nPrimaryCpu) bits |= 1u << 14;
    if (g_nSecondaryCpu) bits |= 1u << 15;
    // Four units of three bits fill bits 16 to 27: unit 2 with status 3 gives 0b011 << 22, or
    // 0xC00000. The two fans follow with two bits each in 28 to 31, which uses up the word.
    for (int i = 0; i < 4; ++i) bits |= binCfgPowerBits(mibTrapPowerStatus[i]) << (16 + 3 * i);
    for (int i = 0; i < 2; ++i) bits |= binCfgFanBits(mibTrapFanStatus[i]) << (28 + 2 * i);

    cfgGLUpdate(0);
    // One reading of both counts: another task may rebuild the table between
    // two readings, and free lines must not come out below zero.
    int activeLines = 0, busyLines = 0;
    cfgGLGetCounts(&activeLines, &busyLines);
    uint32_t active = static_cast<uint32_t>(activeLines);
    uint32_t busy = static_cast<uint32_t>(busyLines);
    putLE32(a + 5, bits);
    putLE32(a + 9, 0);
    putLE32(a + 13, active);
    putLE32(a + 17, busy);
    // Ten active lines of which four are busy give 6 free ones. This fifth word ends at byte 25,
    // the status length.
    putLE32(a + 21, active - busy);
    return 0;
}
