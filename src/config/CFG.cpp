// CFG: the three configuration records, the compile-time checks of their
// layout, the factory record, the record initialisers and the change marks.
#include "CFG.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "CFGINDEX.h"

// Factory password of the built-in administrator (user 1). It is a build
// setting (CMake cache variable ZEMRCPU_ADMIN_PASSWORD, passed as a compile
// definition) whose default is the value stored files and peers know.
#ifndef ZEMRCPU_ADMIN_PASSWORD
#error "ZEMRCPU_ADMIN_PASSWORD must be set by the build"
#endif
static_assert(sizeof(ZEMRCPU_ADMIN_PASSWORD) <= CFG_NAME_LEN, "administrator password longer than 19 characters");

// Being globals, the three records start as zero bytes; cfgHead and the factory values get into
// one only through a call such as cfgInit.
CfgRecord cfgData;
CfgRecord cfgTemp;
CfgRecord cfgEdit;
CfgExtRecord cfgNewExtender[CFG_NEW_EXT_MAX];
// Starts null, so a caller has to test it before calling through it.
CfgFKeySendHook cfgFKeySend = nullptr;

namespace {

// Makes an le32 from a plain number in a constant expression, so the default tables below can be
// filled at compile time. The braces on x matter: before C++20 a constexpr function may not hold
// an uninitialised variable.
constexpr le32 w(uint32_t v) {
    le32 x{};
    x = v;
    return x;
}

}  // namespace

// Copied as one block, so the order of the words is the order of the record fields. In an extender
// they land as keyboard 1, mouseSpeedH 4, mouseSpeedV 5, doubleClick 20 and the four words of
// keyMouse2 as 0, 0, 255, 255. The table is writable, so a change to it shows in records
// initialised later.
le32 scrDefault[8] = {w(1), w(4), w(5), w(20), w(0), w(0), w(255), w(255)};
// Negative numbers are kept as two's complement: -2 is stored as 0xFFFFFFFE, and a reader must
// cast back to a signed type. cfgExtInit does not copy this table; it leaves the osd fields of a
// new extender zero.
le32 osdDefault[5] = {w(0x80000000u), w(3), w(static_cast<uint32_t>(-2)), w(1000), w(0)};

// ---------------------------------------------------------------------------
// Layout checks: every size and offset is part of the outside interface.
// ---------------------------------------------------------------------------
static_assert(sizeof(CfgTableHead) == 12);
// 8 bytes followed by eight table heads of 12 bytes each: 8 + 8 * 12 = 104, which is also where
// the system section starts.
static_assert(sizeof(CfgHeader) == 104);
static_assert(offsetof(CfgHeader, cpu) == 8 && offsetof(CfgHeader, con) == 20 && offsetof(CfgHeader, ext) == 32 &&
              offsetof(CfgHeader, user) == 44 && offsetof(CfgHeader, fkey) == 56 && offsetof(CfgHeader, port) == 68 &&
              offsetof(CfgHeader, mat) == 80 && offsetof(CfgHeader, rem) == 92);

static_assert(sizeof(CfgNetRecord) == 52);
static_assert(offsetof(CfgNetRecord, ip) == 4 && offsetof(CfgNetRecord, mask) == 20 &&
              offsetof(CfgNetRecord, gateway) == 36);
static_assert(sizeof(CfgSntpRecord) == 28);
static_assert(offsetof(CfgSntpRecord, ip) == 4 && offsetof(CfgSntpRecord, reserved) == 20 &&
              offsetof(CfgSntpRecord, zone) == 24);
static_assert(sizeof(CfgSyslogRecord) == 32);
static_assert(offsetof(CfgSyslogRecord, ip) == 4 && offsetof(CfgSyslogRecord, port) == 20 &&
              offsetof(CfgSyslogRecord, facility) == 24 && offsetof(CfgSyslogRecord, levels) == 28);
static_assert(sizeof(CfgTrapRecord) == 24);
static_assert(offsetof(CfgTrapRecord, ip) == 4 && offsetof(CfgTrapRecord, port) == 20);
static_assert(sizeof(CfgLdapRecord) == 92);
static_assert(offsetof(CfgLdapRecord, ip) == 4 && offsetof(CfgLdapRecord, port) == 20 &&
              offsetof(CfgLdapRecord, baseDn) == 24);

// System section: offsets relative to the section, absolute = 104 + relative.
#define CFG_SYS_AT(field, absolute) static_assert(offsetof(CfgSystem, field) + 104 == (absolute), #field)
// The section runs from 104 to 764 in the record, so 764 - 104 = 660. A new field has to come out
// of existing space, or everything behind it moves.
static_assert(sizeof(CfgSystem) == 660);
CFG_SYS_AT(flags, 104);
CFG_SYS_AT(name, 108);
CFG_SYS_AT(info, 128);
CFG_SYS_AT(device, 196);
CFG_SYS_AT(net, 216);
CFG_SYS_AT(netActive, 268);
CFG_SYS_AT(masterIp, 320);
CFG_SYS_AT(options, 336);
CFG_SYS_AT(osdTimeout, 340);
CFG_SYS_AT(cpuTimeout, 344);
CFG_SYS_AT(autoLogout, 348);
CFG_SYS_AT(releaseTime, 352);
CFG_SYS_AT(firstCpuId, 356);
CFG_SYS_AT(firstVCpuId, 360);
CFG_SYS_AT(firstConId, 364);
CFG_SYS_AT(firstVConId, 368);
CFG_SYS_AT(traceMask, 372);
CFG_SYS_AT(syslogMask, 376);
CFG_SYS_AT(keyMouse, 380);
CFG_SYS_AT(sntp, 412);
// Two entries of 32 bytes fill 440 to 504, and two traps of 24 bytes fill 504 to 552. A third
// entry of either would push ldap and all that follows.
CFG_SYS_AT(syslog, 440);
CFG_SYS_AT(trap, 504);
CFG_SYS_AT(ldap, 552);
CFG_SYS_AT(net2, 644);
CFG_SYS_AT(netActive2, 696);
CFG_SYS_AT(multicastIp, 748);
#undef CFG_SYS_AT

static_assert(sizeof(CfgCpuRecord) == 104);
static_assert(offsetof(CfgCpuRecord, flags) == 20 && offsetof(CfgCpuRecord, ownerCon) == 24 &&
              offsetof(CfgCpuRecord, realCpu) == 28 && offsetof(CfgCpuRecord, id) == 32 &&
              offsetof(CfgCpuRecord, extCount) == 36 && offsetof(CfgCpuRecord, ext) == 40 &&
              offsetof(CfgCpuRecord, groupCpu) == 72 && offsetof(CfgCpuRecord, remoteCpu) == 76 &&
              offsetof(CfgCpuRecord, switchPort) == 80 && offsetof(CfgCpuRecord, colour) == 84 &&
              offsetof(CfgCpuRecord, reserved88) == 88 && offsetof(CfgCpuRecord, fixedColour) == 92 &&
              offsetof(CfgCpuRecord, reserved96) == 96);

static_assert(sizeof(CfgConRecord) == 304);
static_assert(offsetof(CfgConRecord, flags) == 20 && offsetof(CfgConRecord, cpu) == 24 &&
              offsetof(CfgConRecord, cpu2) == 28 && offsetof(CfgConRecord, vCon) == 32 &&
              offsetof(CfgConRecord, scanTime) == 36 && offsetof(CfgConRecord, id) == 40 &&
              offsetof(CfgConRecord, extCount) == 44 && offsetof(CfgConRecord, ext) == 48 &&
              offsetof(CfgConRecord, conGroup) == 80 && offsetof(CfgConRecord, ownerConId) == 84 &&
              offsetof(CfgConRecord, frame) == 88 && offsetof(CfgConRecord, user) == 92 &&
              offsetof(CfgConRecord, priority) == 96 && offsetof(CfgConRecord, colour) == 100 &&
              offsetof(CfgConRecord, fixedColour) == 104 && offsetof(CfgConRecord, reserved108) == 108 &&
              offsetof(CfgConRecord, cLock) == 112 && offsetof(CfgConRecord, vLock) == 176 &&
              offsetof(CfgConRecord, favourites) == 240);

static_assert(sizeof(CfgExtRecord) == 96);
// keyboard at 44 up to osdFlags at 76 is the 32-byte block that cfgExtInit fills with a single
// copy; the fields between must stay adjacent and in this order.
static_assert(offsetof(CfgExtRecord, flags) == 20 && offsetof(CfgExtRecord, port) == 24 &&
              offsetof(CfgExtRecord, port2) == 28 && offsetof(CfgExtRecord, id) == 32 &&
              offsetof(CfgExtRecord, type) == 36 && offsetof(CfgExtRecord, owner) == 40 &&
              offsetof(CfgExtRecord, keyboard) == 44 && offsetof(CfgExtRecord, mouseSpeedH) == 48 &&
              offsetof(CfgExtRecord, mouseSpeedV) == 52 && offsetof(CfgExtRecord, doubleClick) == 56 &&
              offsetof(CfgExtRecord, keyMouse2) == 60 && offsetof(CfgExtRecord, osdFlags) == 76 &&
              offsetof(CfgExtRecord, osdRow) == 80 && offsetof(CfgExtRecord, osdColumn) == 84 &&
              offsetof(CfgExtRecord, osdTime) == 88 && offsetof(CfgExtRecord, osdSpare) == 92);

static_assert(sizeof(CfgUserRecord) == 308);
static_assert(offsetof(CfgUserRecord, password) == 20 && offsetof(CfgUserRecord, flags) == 40 &&
              offsetof(CfgUserRecord, rights) == 44 && offsetof(CfgUserRecord, cLock) == 48 &&
              offsetof(CfgUserRecord, vLock) == 112 && offsetof(CfgUserRecord, favourites) == 176 &&
              offsetof(CfgUserRecord, fullName) == 240 && offsetof(CfgUserRecord, priority) == 276 &&
              offsetof(CfgUserRecord, groupUser) == 280 && offsetof(CfgUserRecord, lastCpu) == 284 &&
              offsetof(CfgUserRecord, lastMode) == 288 && offsetof(CfgUserRecord, guid) == 292);

// A function key has just key and params and no flags word, which is why its marks are kept in key
// and it needs its own update function.
static_assert(sizeof(CfgFKeyRecord) == 8 && offsetof(CfgFKeyRecord, params) == 4);

static_assert(sizeof(CfgMatRecord) == 60);
static_assert(offsetof(CfgMatRecord, name) == 4 && offsetof(CfgMatRecord, ports) == 24 &&
              offsetof(CfgMatRecord, firstPort) == 28 && offsetof(CfgMatRecord, lastPort) == 32 &&
              offsetof(CfgMatRecord, firstModul) == 36 && offsetof(CfgMatRecord, lastModul) == 40 &&
              offsetof(CfgMatRecord, hostIp) == 44 && offsetof(CfgMatRecord, reqCount) == 48 &&
              offsetof(CfgMatRecord, reqOffset) == 52 && offsetof(CfgMatRecord, reqTime) == 56);

static_assert(sizeof(CfgRemRecord) == 144);
static_assert(offsetof(CfgRemRecord, type) == 4 && offsetof(CfgRemRecord, name) == 8 &&
              offsetof(CfgRemRecord, user) == 28 && offsetof(CfgRemRecord, password) == 48 &&
              offsetof(CfgRemRecord, domain) == 68 && offsetof(CfgRemRecord, ip) == 104 &&
              offsetof(CfgRemRecord, port) == 120 && offsetof(CfgRemRecord, width) == 124 &&
              offsetof(CfgRemRecord, height) == 128 && offsetof(CfgRemRecord, options) == 132 &&
              offsetof(CfgRemRecord, autoClose) == 136 && offsetof(CfgRemRecord, reserved140) == 140);

static_assert(sizeof(CfgPortRecord) == 20);
static_assert(offsetof(CfgPortRecord, extType) == 4 && offsetof(CfgPortRecord, flags) == 8 &&
              offsetof(CfgPortRecord, input) == 12 && offsetof(CfgPortRecord, ext) == 16);

static_assert(sizeof(CfgGridState) == 72);
static_assert(offsetof(CfgGridState, ownIndex) == 60 && offsetof(CfgGridState, savePending) == 64 &&
              offsetof(CfgGridState, saveCountdown) == 68);

static_assert(sizeof(CfgRecord) == CFG_RECORD_SIZE);
// Byte alignment means the compiler inserts no padding and a record may lie at any address in a
// buffer. A plain uint32_t member would raise the alignment and fail here.
static_assert(alignof(CfgRecord) == 1);
// The gaps fix the table sizes as well as the order. For example (54012 - 764) / 104 gives 512 CPU
// records and (365308 - 54012) / 304 gives 1024 console records, so raising one of these limits
// shifts every later table.
static_assert(offsetof(CfgRecord, head) == 0 && offsetof(CfgRecord, sys) == 104 &&
              offsetof(CfgRecord, cpu) == 764 && offsetof(CfgRecord, con) == 54012 &&
              offsetof(CfgRecord, ext) == 365308 && offsetof(CfgRecord, user) == 561916 &&
              offsetof(CfgRecord, fkey) == 640764 && offsetof(CfgRecord, mat) == 706300 &&
              offsetof(CfgRecord, rem) == 707740 && offsetof(CfgRecord, port) == 744604 &&
              offsetof(CfgRecord, grid) == 785244);

// ---------------------------------------------------------------------------
// Text fields.
// ---------------------------------------------------------------------------
int cfgTextLen(const uint8_t* field, int size) {
    if (!field || size <= 0) return 0;
    // A field filled to its last byte has no terminator, so the search is bounded by size and the
    // full size is the length in that case. strlen could run into the next field.
    const void* end = memchr(field, 0, static_cast<size_t>(size));
    return end ? static_cast<int>(static_cast<const uint8_t*>(end) - field) : size;
}

int cfgTextGet(char* out, int outSize, const uint8_t* field, int size) {
    if (!out || outSize <= 0) return 0;
    int n = cfgTextLen(field, size);
    // Keeps one byte for the terminator: with outSize 8 and a 12-character field, 7 characters are
    // copied and 7 is returned. A null field gives length 0 and an empty string.
    if (n > outSize - 1) n = outSize - 1;
    if (n > 0) memcpy(out, field, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

void cfgTextSet(uint8_t* field, int size, const char* text) {
    if (!field || size <= 0) return;
    // Clearing the whole field removes the tail of a longer old text, so equal texts are also
    // equal bytes; cfgUpdateFixPort compares extenders with memcmp and depends on such equality.
    // Because the field is wiped first, text must not point into it.
    memset(field, 0, static_cast<size_t>(size));
    if (!text) return;
    // Stops at size - 1 so that the last byte stays zero: a 20-byte field takes at most 19
    // characters and the rest is dropped silently.
    size_t n = strnlen(text, static_cast<size_t>(size - 1));
    memcpy(field, text, n);
}

// ---------------------------------------------------------------------------
// Factory record.
// ---------------------------------------------------------------------------
namespace {

void setIp(le32* ip, int o1, int o2, int o3, int o4) {
    // last octet first
    ip[0] = static_cast<uint32_t>(o4);
    ip[1] = static_cast<uint32_t>(o3);
    ip[2] = static_cast<uint32_t>(o2);
    ip[3] = static_cast<uint32_t>(o1);
}

// Only the last octet of the address differs between the interfaces; mask and gateway are the same
// for all of them.
void initNet(CfgNetRecord* n, int last) {
    n->flags = 0x102;
    setIp(n->ip, 192, 168, 100, last);
    setIp(n->mask, 255, 255, 255, 0);
    setIp(n->gateway, 192, 168, 100, 1);
}

// The name printed from an ID or index, cut to the field.
void printName(uint8_t* field, const char* format, long value) {
    // Room for more than the field holds; cfgTextSet makes the final cut to CFG_NAME_LEN - 1
    // characters. The formats use li, so the value has to be passed as a long.
    char text[32];
    snprintf(text, sizeof(text), format, value);
    cfgTextSet(field, CFG_NAME_LEN, text);
}

}  // namespace

// Sets port, facility and levels of both servers and leaves their other fields alone, so it can
// also be applied to a record already in use without losing the server addresses.
int cfgInitSyslog(CfgRecord* r) {
    static const uint32_t facility[2] = {128, 136};
    for (int i = 0; i < 2; ++i) {
        r->sys.syslog[i].port = 514;
        r->sys.syslog[i].facility = facility[i];
        r->sys.syslog[i].levels = 252;
    }
    return 0;
}

// Builds the complete factory record in r, which must not be null. Everything not set below stays
// zero, including a pending save in the grid state.
int cfgInit(CfgRecord* r) {
    memset(r, 0, sizeof(*r));
    // Must follow the memset, and must come before the user count is set further down, because it
    // replaces the whole header.
    r->head = cfgHead;

    CfgSystem& s = r->sys;
    cfgTextSet(s.device, sizeof(s.device), "SWITCH_01");
    cfgTextSet(s.name, sizeof(s.name), "Standard");
    cfgTextSet(s.info, sizeof(s.info), "Factory settings");

    initNet(&s.net, 99);
    // The configured and the active settings start out equal, so the factory address is in both
    // copies from the start.
    initNet(&s.netActive, 99);
    initNet(&s.net2, 98);
    initNet(&s.netActive2, 98);

    cfgInitSyslog(r);
    // 389 and 162 are the standard ports for LDAP and SNMP traps.
    s.ldap.port = 389;
    s.trap[0].port = 162;
    s.trap[1].port = 162;

    s.options = 0x488;
    s.firstCpuId = 1001;
    s.firstVCpuId = 2001;
    s.firstConId = 3001;
    s.firstVConId = 4001;
    s.releaseTime = 10;
    s.traceMask = 252;
    s.syslogMask = 252;

    // User 1 sits in slot 0. It is filled by hand rather than with cfgUserInit, so its vLock stays
    // zero whatever the options say, and its name is not derived from the index.
    CfgUserRecord& admin = r->user[0];
    cfgTextSet(admin.name, sizeof(admin.name), "admin");
    cfgTextSet(admin.password, sizeof(admin.password), ZEMRCPU_ADMIN_PASSWORD);
    admin.flags = CFG_FLAG_USED;
    admin.rights = 255;
    admin.priority = 999;
    // Counts the administrator just entered; the value copied from cfgHead is overwritten.
    r->head.user.recCount = 1;

    // The length is that of the destination, 32 bytes (380 to 412 in the layout), which equals the
    // eight words of scrDefault.
    memcpy(s.keyMouse, scrDefault, sizeof(s.keyMouse));
    setIp(s.multicastIp, 255, 255, 255, 255);
    return 0;
}

// ---------------------------------------------------------------------------
// Record initialisers.
// ---------------------------------------------------------------------------
CfgCpuRecord* cfgCpuInit(CfgRecord* r, int index, uint32_t kind) {
    // Indexes are 1-based: 1 is slot 0, and 0 or a number above the limit yields null with nothing
    // changed. The other initialisers follow the same rule, so callers must test the result.
    if (index < 1 || index > CFG_CPU_MAX) return nullptr;
    CfgCpuRecord* c = &r->cpu[index - 1];
    // The old contents go before a new ID is requested, so cfgGetAutoID is handed a record in
    // which this slot no longer carries its former ID. A caller that wants to keep anything has to
    // save it first.
    memset(c, 0, sizeof(*c));
    uint32_t flags;
    int idKind;
    const char* format;
    switch (kind) {
    // Each kind adds its own bit to the common 0xC0000000: a group gets 0x00100000, a virtual CPU
    // 0x00010000. Groups and virtual CPUs draw their IDs from the CFG_ID_VCPU range, the rest from
    // CFG_ID_CPU. A kind not listed is treated as a real CPU.
    case CFG_CPU_GROUP:   flags = 0xC0100000; idKind = CFG_ID_VCPU; format = "GCPU_%05li"; break;
    case CFG_CPU_VIRTUAL: flags = 0xC0010000; idKind = CFG_ID_VCPU; format = "VCPU_%05li"; break;
    case CFG_CPU_SWITCH:  flags = 0xC0200000; idKind = CFG_ID_CPU; format = "SCPU_%05li"; break;
    case CFG_CPU_REMOTE:  flags = 0xC0800000; idKind = CFG_ID_CPU; format = "IPC_%05li"; break;
    default:              flags = 0xC0000000; idKind = CFG_ID_CPU; format = "RCPU_%05li"; break;
    }
    uint32_t id = cfgGetAutoID(r, idKind);
    c->flags = flags;
    c->id = id;
    // The name comes from the ID, not from the index: a remote CPU with ID 1001 is called
    // IPC_01001.
    printName(c->name, format, static_cast<long>(id));
    return c;
}

CfgConRecord* cfgConInit(CfgRecord* r, int index, uint32_t kind) {
    if (index < 1 || index > CFG_CON_MAX) return nullptr;
    CfgConRecord* c = &r->con[index - 1];
    memset(c, 0, sizeof(*c));
    bool isVirtual = kind == CFG_CON_VIRTUAL;
    // Any kind other than CFG_CON_VIRTUAL counts as a real console, for the ID range, the flags
    // and the name alike.
    uint32_t id = cfgGetAutoID(r, isVirtual ? CFG_ID_VCON : CFG_ID_CON);
    c->flags = isVirtual ? 0xC0010000 : 0xC0000000;
    c->id = id;
    printName(c->name, isVirtual ? "VCON_%05li" : "RCON_%05li", static_cast<long>(id));
    // Without the option, every bit of the 64-byte vLock is set; with it, the zeros of the memset
    // remain. The options are read from the same record, so they must be in place before consoles
    // are created.
    if (!(r->sys.options & CFG_OPT_CON_OPEN)) memset(c->vLock, 0xFF, sizeof(c->vLock));
    return c;
}

CfgExtRecord* cfgExtInit(CfgRecord* r, int index) {
    if (index < 1 || index > CFG_EXT_MAX) return nullptr;
    CfgExtRecord* e = &r->ext[index - 1];
    memset(e, 0, sizeof(*e));
    uint32_t id = cfgGetAutoID(r, CFG_ID_EXT);
    e->flags = 0xC0010000;
    e->id = id;
    printName(e->name, "EXT_%09li", static_cast<long>(id));
    // The copy below starts at keyboard and runs over several members, so this checks that it ends
    // exactly at osdFlags: 76 - 44 = 32 bytes. Adding a field in between or a word to the table
    // breaks the build instead of the record.
    static_assert(offsetof(CfgExtRecord, osdFlags) - offsetof(CfgExtRecord, keyboard) == sizeof(scrDefault));
    memcpy(&e->keyboard, scrDefault, sizeof(scrDefault));
    return e;
}

CfgUserRecord* cfgUserInit(CfgRecord* r, int index) {
    if (index < 1 || index > CFG_USER_MAX) return nullptr;
    CfgUserRecord* u = &r->user[index - 1];
    memset(u, 0, sizeof(*u));
    u->flags = 0xC0000000;
    // A user record has no ID field, so the name uses the index: slot 0 is USER_00001. Matrix and
    // remote records are named by index in the same way.
    printName(u->name, "USER_%05li", index);
    // Same rule as for consoles, but governed by its own option bit.
    if (!(r->sys.options & CFG_OPT_USER_OPEN)) memset(u->vLock, 0xFF, sizeof(u->vLock));
    return u;
}

CfgMatRecord* cfgMatInit(CfgRecord* r, int index) {
    if (index < 1 || index > CFG_MAT_MAX) return nullptr;
    CfgMatRecord* m = &r->mat[index - 1];
    memset(m, 0, sizeof(*m));
    m->flags = 0xC0000000;
    printName(m->name, "SWITCH_%02li", index);
    return m;
}

CfgRemRecord* cfgRemInit(CfgRecord* r, int index) {
    if (index < 1 || index > CFG_REM_MAX) return nullptr;
    CfgRemRecord* m = &r->rem[index - 1];
    memset(m, 0, sizeof(*m));
    m->flags = 0xC0000000;
    printName(m->name, "REM_%05li", index);
    return m;
}

CfgFKeyRecord* cfgFKeyInit(CfgRecord* r, int index, uint32_t key) {
    if (index < 1 || index > CFG_FKEY_MAX) return nullptr;
    CfgFKeyRecord* k = &r->fkey[index - 1];
    // No memset is needed, since key and params are the whole 8-byte record. The mark shares the
    // word with the key code, so a comparison with a bare code has to mask it out.
    k->key = key | CFG_FKEY_MARK;
    k->params = 0;
    return k;
}

// ---------------------------------------------------------------------------
// Change marks.
// ---------------------------------------------------------------------------
namespace {

// Works on any record type with a flags member. It adds the bits of mask and keeps those already
// set: 0xC0000000 with mask 1 becomes 0xC0000001. A null pointer or a count of 0 does nothing, but
// count is not checked against the table, so the caller must keep the run inside it.
template <typename Rec>
int markRun(Rec* first, int count, uint32_t mask) {
    if (!first) return 0;
    for (int i = 0; i < count; ++i) first[i].flags |= mask;
    return 0;
}

}  // namespace

int cfgUpdateCpuData(CfgCpuRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }
int cfgUpdateConData(CfgConRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }
int cfgUpdateExtData(CfgExtRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }
int cfgUpdateUserData(CfgUserRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }
int cfgUpdatePortData(CfgPortRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }
int cfgUpdateMatData(CfgMatRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }
int cfgUpdateRemData(CfgRemRecord* first, int count, uint32_t mask) { return markRun(first, count, mask); }

// The counterpart of markRun for function keys, setting the bits in key. A mask that overlaps the
// key code would change which key the record stands for.
int cfgUpdateFKeyData(CfgFKeyRecord* first, int count, uint32_t mask) {
    if (!first) return 0;
    for (int i = 0; i < count; ++i) first[i].key |= mask;
    return 0;
}

// The reload functions are the update functions with the mask fixed to CFG_FLAG_IO; they set that
// mark and do not themselves read or reload anything.
int cfgReloadCpuData(CfgCpuRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }
int cfgReloadConData(CfgConRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }
int cfgReloadExtData(CfgExtRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }
int cfgReloadUserData(CfgUserRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }
int cfgReloadPortData(CfgPortRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }
int cfgReloadMatData(CfgMatRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }
int cfgReloadRemData(CfgRemRecord* first, int count) { return markRun(first, count, CFG_FLAG_IO); }

// Asks for a delayed save. Returns 1 when the countdown was started or restarted, 0 when a save
// was already pending in r and force is 0, so a running countdown is not put off by each further
// change. A null r skips that test and always restarts it.
int cfgUpdate(CfgRecord* r, int force) {
    if (r && r->grid.savePending != 0 && force == 0) return 0;
    // The countdown always runs on the live record, whichever record the
    // change was made in.
    cfgData.grid.savePending = 1;
    // Only the starting value is set here; the counting down is done elsewhere, and a forced call
    // puts it back to 600.
    cfgData.grid.saveCountdown = 600;
    return 1;
}

// ---------------------------------------------------------------------------
// Fixed-port bookkeeping.
// ---------------------------------------------------------------------------
namespace {

// Enters an extender as the fixed one of a port, replacing whatever extender the port record named
// before. ext is the 1-based extender number, so that 0 can mean none.
void bindPort(uint32_t port, uint32_t ext, uint32_t type) {
    // Guards the index below: port is unsigned, so port 0 would wrap round to a huge index.
    if (!portOk(port)) return;
    CfgPortRecord& p = cfgData.port[port - 1];
    // Drops all flags, including change marks, so marks for this port must be set after the call,
    // not before.
    p.flags = 0;
    p.ext = ext;
    p.extType = type;
}

// Clears the port without checking which extender it names; input is left as it was.
void releasePort(uint32_t port) {
    if (!portOk(port)) return;
    CfgPortRecord& p = cfgData.port[port - 1];
    p.flags = 0;
    p.ext = 0;
    p.extType = 0;
}

}  // namespace

// Brings the port table of cfgData in line with an edited extender. The caller passes the extender
// before and after the edit and its 0-based index; neither copy is changed, and the result is 0 in
// all cases.
int cfgUpdateFixPort(const CfgExtRecord* oldExt, const CfgExtRecord* newExt, int index0) {
    if (!oldExt || !newExt || memcmp(oldExt, newExt, sizeof(CfgExtRecord)) == 0) return 0;
    bool oldFixed = (oldExt->flags & CFG_EXT_FIXED) != 0;
    bool newFixed = (newExt->flags & CFG_EXT_FIXED) != 0;
    // Port records name extenders from 1, so index 0 is stored as 1.
    uint32_t ext = static_cast<uint32_t>(index0 + 1);
    if (!oldFixed && newFixed) {
        bindPort(newExt->port, ext, newExt->type);
    } else if (oldFixed && !newFixed) {
        // Uses the port of the old copy, since the edit may have changed or cleared the port along
        // with the fixed flag.
        releasePort(oldExt->port);
    } else if (oldFixed && newFixed && uint32_t(oldExt->port) != uint32_t(newExt->port)) {
        // A move, for example from port 5 to port 9: 5 is emptied and 9 gets the extender. Without
        // the release both ports would name it.
        releasePort(oldExt->port);
        bindPort(newExt->port, ext, newExt->type);
    }
    return 0;
}
