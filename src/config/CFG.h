// CFG: the configuration record (one fixed little-endian layout of 785316
// bytes shared by the live record and its two copies), its factory defaults,
// change marks, record identifiers, time stamps and lookups.
//
// The layout is an outside interface: configuration-block requests address it
// by byte offset, files carry its sections and the I/O boards, the grid and
// the partner board receive whole records of it. Every field is built from
// the alignment-1 little-endian types, so the structs have no padding and the
// same bytes on any host; CFG.cpp checks every size and offset at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "UTIL.h"

// ---------------------------------------------------------------------------
// Table sizes and record strides.
// ---------------------------------------------------------------------------
constexpr int CFG_CPU_MAX = 512;
constexpr int CFG_CON_MAX = 1024;
constexpr int CFG_EXT_MAX = 2048;
constexpr int CFG_USER_MAX = 256;
constexpr int CFG_FKEY_MAX = 8192;
constexpr int CFG_MAT_MAX = 24;
constexpr int CFG_REM_MAX = 256;
constexpr int CFG_PORT_MAX = 2032;
constexpr int CFG_NEW_EXT_MAX = 8;   // cfgNewExtender slots, indices -1..-8

constexpr int CFG_NAME_LEN = 20;     // names and passwords, terminator included
constexpr int CFG_INFO_LEN = 68;
constexpr int CFG_LOCK_WORDS = 16;   // 512 CPU bits

constexpr uint32_t CFG_VERSION = 0x00030006;
constexpr size_t CFG_RECORD_SIZE = 785316;

// Record flags common to every table.
constexpr uint32_t CFG_FLAG_USED = 0x80000000;     // record in use
constexpr uint32_t CFG_FLAG_IO = 0x40000000;       // still to be sent to the I/O boards
constexpr uint32_t CFG_FLAG_GRID = 0x10000000;     // still to be sent to the grid / partner board
constexpr uint32_t CFG_FKEY_MARK = 0x80000000;     // change mark of a macro step's key word

// CPU flags.
constexpr uint32_t CFG_CPU_ONLINE = 0x1;
constexpr uint32_t CFG_CPU_PRIVATE = 0x2;
constexpr uint32_t CFG_CPU_REFERENCE = 0x8000;
constexpr uint32_t CFG_CPU_VIRTUAL = 0x10000;
constexpr uint32_t CFG_CPU_ALLOW_PRIVATE = 0x20000;
constexpr uint32_t CFG_CPU_FORCE_PRIVATE = 0x40000;
constexpr uint32_t CFG_CPU_FIXED_COLOUR = 0x80000;
constexpr uint32_t CFG_CPU_GROUP = 0x100000;
constexpr uint32_t CFG_CPU_SWITCH = 0x200000;
constexpr uint32_t CFG_CPU_TWO_STEP = 0x400000;
constexpr uint32_t CFG_CPU_REMOTE = 0x800000;
constexpr uint32_t CFG_CPU_EXCLUSIVE = 0x1000000;

// CON flags.
constexpr uint32_t CFG_CON_ONLINE = 0x1;
constexpr uint32_t CFG_CON_PRIVATE = 0x2;
constexpr uint32_t CFG_CON_VIDEO = 0x4;
constexpr uint32_t CFG_CON_REFERENCE = 0x8000;
constexpr uint32_t CFG_CON_VIRTUAL = 0x10000;
constexpr uint32_t CFG_CON_MULTI_CONTROL = 0x400000;
constexpr uint32_t CFG_CON_NO_REDUNDANCY = 0x2000000;
constexpr uint32_t CFG_CON_OSD_DISABLED = 0x8000000;

// EXT flags and type bits.
constexpr uint32_t CFG_EXT_ONLINE = 0x1;
constexpr uint32_t CFG_EXT_FIXED = 0x10000;
constexpr uint32_t CFG_EXT_UNI = 0x20000;
constexpr uint32_t CFG_EXT_TWO_LINKS = 0x40000;
constexpr uint32_t CFG_EXT_KVM_ON = 0x80000;
constexpr uint32_t CFG_EXT_LOCAL_KVM = 0x100000;
constexpr uint32_t CFG_TYPE_CPU = 0xF20001;        // any of these: a CPU-side extender
constexpr uint32_t CFG_TYPE_CON = 0x100F2;         // any of these: a console-side extender
constexpr uint32_t CFG_TYPE_UNIVERSAL = 0x400040;
constexpr uint32_t CFG_TYPE_USB = 0x200020;        // USB standalone on either side
constexpr uint32_t CFG_TYPE_LOCAL_CPU = 0x2000100;

// Port flags.
constexpr uint32_t CFG_PORT_AVAILABLE = 0x1;
constexpr uint32_t CFG_PORT_RELEASE = 0x200;
constexpr uint32_t CFG_PORT_LOCAL_KVM = 0x800;
constexpr uint32_t CFG_PORT_LINK2 = 0x1000;
constexpr uint32_t CFG_PORT_EXTENDER = 0x2000;
constexpr uint32_t CFG_PORT_GRID = 0x4000;
constexpr uint32_t CFG_PORT_BLOCKED = 0x800000;

// System options (CfgSystem.options).
constexpr uint32_t CFG_OPT_SYNCHRONIZE = 0x2;
constexpr uint32_t CFG_OPT_AUTO_SAVE = 0x4;
constexpr uint32_t CFG_OPT_AUTO_CONFIG = 0x8;
constexpr uint32_t CFG_OPT_CON_OPEN = 0x10;
constexpr uint32_t CFG_OPT_USER_OPEN = 0x20;
constexpr uint32_t CFG_OPT_ECHO_ONLY = 0x40;
constexpr uint32_t CFG_OPT_REDUNDANCY = 0x80;
constexpr uint32_t CFG_OPT_LAN_ECHO = 0x200;
constexpr uint32_t CFG_OPT_GRID_ALWAYS = 0x400;

// User rights.
constexpr uint32_t CFG_RIGHT_ADMIN = 0x20;
constexpr uint32_t CFG_RIGHT_SUPER = 0x80;

// ---------------------------------------------------------------------------
// Records. Offsets in the comments are relative to the record unless marked
// absolute.
// ---------------------------------------------------------------------------
struct CfgTableHead {
    le32 recSize;
    le32 recMax;
    le32 recCount;
};

struct CfgHeader {                  // 104 bytes at 0
    le32 version;
    le32 sysSize;
    CfgTableHead cpu, con, ext, user, fkey, port, mat, rem;
};

struct CfgNetRecord {               // 52 bytes
    le32 flags;
    le32 ip[4];                     // one octet per word, last octet first
    le32 mask[4];
    le32 gateway[4];
};

struct CfgSntpRecord {              // 28 bytes at 412
    le32 flags;
    le32 ip[4];
    le32 reserved;
    les32 zone;                     // signed hours from UTC
};

struct CfgSyslogRecord {            // 32 bytes at 440 and 472
    le32 flags;                     // 0x40 server enabled
    le32 ip[4];
    le32 port;
    le32 facility;                  // facility code << 3
    le32 levels;                    // bit n for level n
};

struct CfgTrapRecord {              // 24 bytes at 504 and 528
    le32 flags;
    le32 ip[4];
    le32 port;
};

struct CfgLdapRecord {              // 92 bytes at 552
    le32 flags;                     // 0x2 TLS
    le32 ip[4];
    le32 port;
    uint8_t baseDn[68];
};

struct CfgSystem {                  // 660 bytes at 104 (absolute offsets)
    le32 flags;                     // 104
    uint8_t name[CFG_NAME_LEN];     // 108
    uint8_t info[CFG_INFO_LEN];     // 128
    uint8_t device[CFG_NAME_LEN];   // 196
    CfgNetRecord net;               // 216
    CfgNetRecord netActive;         // 268
    le32 masterIp[4];               // 320
    le32 options;                   // 336
    le32 osdTimeout;                // 340
    le32 cpuTimeout;                // 344
    le32 autoLogout;                // 348
    le32 releaseTime;               // 352
    le32 firstCpuId;                // 356
    le32 firstVCpuId;               // 360
    le32 firstConId;                // 364
    le32 firstVConId;               // 368
    le32 traceMask;                 // 372
    le32 syslogMask;                // 376
    le32 keyMouse[8];               // 380
    CfgSntpRecord sntp;             // 412
    CfgSyslogRecord syslog[2];      // 440
    CfgTrapRecord trap[2];          // 504
    CfgLdapRecord ldap;             // 552
    CfgNetRecord net2;              // 644
    CfgNetRecord netActive2;        // 696
    le32 multicastIp[4];            // 748
};

struct CfgCpuRecord {               // 104 bytes
    uint8_t name[CFG_NAME_LEN];
    le32 flags;                     // 20
    le32 ownerCon;                  // 24
    le32 realCpu;                   // 28
    le32 id;                        // 32
    le32 extCount;                  // 36
    le32 ext[8];                    // 40
    le32 groupCpu;                  // 72
    le32 remoteCpu;                 // 76
    le32 switchPort;                // 80
    le32 colour;                    // 84
    le32 reserved88;                // 88
    le32 fixedColour;               // 92
    le32 reserved96[2];             // 96
};

struct CfgConRecord {               // 304 bytes
    uint8_t name[CFG_NAME_LEN];
    le32 flags;                     // 20
    le32 cpu;                       // 24
    le32 cpu2;                      // 28
    le32 vCon;                      // 32
    le32 scanTime;                  // 36
    le32 id;                        // 40
    le32 extCount;                  // 44
    le32 ext[8];                    // 48: low half own extender, high half linked CPU extender
    le32 conGroup;                  // 80
    le32 ownerConId;                // 84
    le32 frame;                     // 88
    le32 user;                      // 92
    le32 priority;                  // 96
    le32 colour;                    // 100
    le32 fixedColour;               // 104
    le32 reserved108;               // 108
    le32 cLock[CFG_LOCK_WORDS];     // 112
    le32 vLock[CFG_LOCK_WORDS];     // 176
    le32 favourites[16];            // 240
};

struct CfgExtRecord {               // 96 bytes
    uint8_t name[CFG_NAME_LEN];
    le32 flags;                     // 20
    le32 port;                      // 24
    le32 port2;                     // 28
    le32 id;                        // 32
    le32 type;                      // 36
    le32 owner;                     // 40
    le32 keyboard;                  // 44
    le32 mouseSpeedH;               // 48
    le32 mouseSpeedV;               // 52
    le32 doubleClick;               // 56
    le32 keyMouse2[4];              // 60
    le32 osdFlags;                  // 76
    les32 osdRow;                   // 80
    les32 osdColumn;                // 84
    le32 osdTime;                   // 88
    le32 osdSpare;                  // 92
};

struct CfgUserRecord {              // 308 bytes
    uint8_t name[CFG_NAME_LEN];
    uint8_t password[CFG_NAME_LEN]; // 20
    le32 flags;                     // 40
    le32 rights;                    // 44
    le32 cLock[CFG_LOCK_WORDS];     // 48
    le32 vLock[CFG_LOCK_WORDS];     // 112
    le32 favourites[16];            // 176
    uint8_t fullName[36];           // 240
    le32 priority;                  // 276
    le32 groupUser;                 // 280
    le32 lastCpu;                   // 284
    le32 lastMode;                  // 288
    uint8_t guid[16];               // 292
};

struct CfgFKeyRecord {              // 8 bytes
    le32 key;                       // 0 = free step; bit 31 change mark
    le32 params;                    // P1 << 16 | P2
};

// A macro step is in use when its key word holds more than its marks (bit 31
// change mark, bit 30 delete mark of the editing copy): a step that holds
// only marks is free for the slot searches and is not written to a file.
constexpr uint32_t CFG_FKEY_MARKS = 0xC0000000;
inline bool cfgFKeyUsed(const CfgFKeyRecord& k) { return (uint32_t(k.key) & ~CFG_FKEY_MARKS) != 0; }

struct CfgMatRecord {               // 60 bytes
    le32 flags;
    uint8_t name[CFG_NAME_LEN];     // 4
    le32 ports;                     // 24
    le32 firstPort;                 // 28
    le32 lastPort;                  // 32
    le32 firstModul;                // 36
    le32 lastModul;                 // 40
    le32 hostIp;                    // 44
    le32 reqCount;                  // 48
    le32 reqOffset;                 // 52
    le32 reqTime;                   // 56
};

struct CfgRemRecord {               // 144 bytes
    le32 flags;
    le32 type;                      // 4
    uint8_t name[CFG_NAME_LEN];     // 8
    uint8_t user[CFG_NAME_LEN];     // 28
    uint8_t password[CFG_NAME_LEN]; // 48
    uint8_t domain[36];             // 68
    le32 ip[4];                     // 104
    le32 port;                      // 120
    le32 width;                     // 124
    le32 height;                    // 128
    le32 options;                   // 132
    le32 autoClose;                 // 136
    le32 reserved140;               // 140
};

struct CfgPortRecord {              // 20 bytes, run time
    le32 useCount;
    le32 extType;                   // 4: extender type, or the far end of a grid line
    le32 flags;                     // 8
    le32 input;                     // 12
    le32 ext;                       // 16
};

struct CfgGridState {               // 72 bytes at 785244, run time
    CfgMatRecord own;
    le32 ownIndex;                  // 785304
    le32 savePending;               // 785308
    le32 saveCountdown;             // 785312
};

struct CfgRecord {                  // 785316 bytes
    CfgHeader head;                 // 0
    CfgSystem sys;                  // 104
    CfgCpuRecord cpu[CFG_CPU_MAX];  // 764
    CfgConRecord con[CFG_CON_MAX];  // 54012
    CfgExtRecord ext[CFG_EXT_MAX];  // 365308
    CfgUserRecord user[CFG_USER_MAX];   // 561916
    CfgFKeyRecord fkey[CFG_FKEY_MAX];   // 640764
    CfgMatRecord mat[CFG_MAT_MAX];      // 706300
    CfgRemRecord rem[CFG_REM_MAX];      // 707740
    CfgPortRecord port[CFG_PORT_MAX];   // 744604 (run time, never saved)
    CfgGridState grid;                  // 785244 (run time, never saved)
};

// The live record, the load/save/compare buffer and the OSD's editing copy.
extern CfgRecord cfgData, cfgTemp, cfgEdit;

// ---------------------------------------------------------------------------
// Companion data.
// ---------------------------------------------------------------------------
extern const CfgHeader cfgHead;      // header of the current version
// Keyboard and mouse block (8 words) given to the system section at 380 and to
// every new extender at keyboard; OSD block (5 words) for new extenders at
// osdFlags. Little-endian words, so they copy byte for byte into a record.
extern le32 scrDefault[8];
extern le32 osdDefault[5];
// Extenders reported by the I/O boards but not yet taken into the EXT table,
// addressed by cfgExtFromIndex as -1..-8.
extern CfgExtRecord cfgNewExtender[CFG_NEW_EXT_MAX];

// Configuration time stamps: six clockMS words each.
constexpr int CFG_STAMP_WORDS = 6;
extern uint32_t cfgMyTimeStamp[CFG_STAMP_WORDS];   // the live configuration
extern uint32_t cfgTimeStamp[CFG_STAMP_WORDS];     // last read from an I/O board

// Sends new macro steps to the I/O boards (first 0-based step, count). Set by
// the switching core at start-up; while it is null nothing is sent.
using CfgFKeySendHook = int (*)(int first, int count);
extern CfgFKeySendHook cfgFKeySend;

// ---------------------------------------------------------------------------
// Text fields. Names and passwords in records may arrive without their
// terminator; every reader goes through these.
// ---------------------------------------------------------------------------
// Length of the text in a field of size bytes (stops at size).
int cfgTextLen(const uint8_t* field, int size);
// Copies the field into out (outSize bytes), always terminated; returns the
// length copied.
int cfgTextGet(char* out, int outSize, const uint8_t* field, int size);
// Writes text into the field, cut to size - 1 characters, zero-padded.
void cfgTextSet(uint8_t* field, int size, const char* text);

// ---------------------------------------------------------------------------
// Record construction. Indices are 1-based; an index out of range gives null
// and changes nothing.
// ---------------------------------------------------------------------------
int cfgInit(CfgRecord* r);
int cfgInitSyslog(CfgRecord* r);
CfgCpuRecord* cfgCpuInit(CfgRecord* r, int index, uint32_t kind);
CfgConRecord* cfgConInit(CfgRecord* r, int index, uint32_t kind);
CfgExtRecord* cfgExtInit(CfgRecord* r, int index);
CfgUserRecord* cfgUserInit(CfgRecord* r, int index);
CfgMatRecord* cfgMatInit(CfgRecord* r, int index);
CfgRemRecord* cfgRemInit(CfgRecord* r, int index);
CfgFKeyRecord* cfgFKeyInit(CfgRecord* r, int index, uint32_t key);

// ---------------------------------------------------------------------------
// Change marks: OR mask into the flags word (macro steps: key word) of count
// consecutive records from first. The Reload family ORs the I/O-board mark.
// ---------------------------------------------------------------------------
int cfgUpdateCpuData(CfgCpuRecord* first, int count, uint32_t mask);
int cfgUpdateConData(CfgConRecord* first, int count, uint32_t mask);
int cfgUpdateExtData(CfgExtRecord* first, int count, uint32_t mask);
int cfgUpdateUserData(CfgUserRecord* first, int count, uint32_t mask);
int cfgUpdatePortData(CfgPortRecord* first, int count, uint32_t mask);
int cfgUpdateFKeyData(CfgFKeyRecord* first, int count, uint32_t mask);
int cfgUpdateMatData(CfgMatRecord* first, int count, uint32_t mask);
int cfgUpdateRemData(CfgRemRecord* first, int count, uint32_t mask);
int cfgReloadCpuData(CfgCpuRecord* first, int count);
int cfgReloadConData(CfgConRecord* first, int count);
int cfgReloadExtData(CfgExtRecord* first, int count);
int cfgReloadUserData(CfgUserRecord* first, int count);
int cfgReloadPortData(CfgPortRecord* first, int count);
int cfgReloadMatData(CfgMatRecord* first, int count);
int cfgReloadRemData(CfgRemRecord* first, int count);
// Arms the automatic save of the live record: 1 when armed, 0 when a save is
// already pending and force is 0.
int cfgUpdate(CfgRecord* r, int force);
// Keeps the live port table in step when extender record index0 (0-based) is
// replaced by a received one.
int cfgUpdateFixPort(const CfgExtRecord* oldExt, const CfgExtRecord* newExt, int index0);

// ---------------------------------------------------------------------------
// Identifiers, free slots, reference records, time stamps.
// ---------------------------------------------------------------------------
enum CfgIdKind { CFG_ID_CPU = 0, CFG_ID_VCPU = 1, CFG_ID_CON = 2, CFG_ID_VCON = 3, CFG_ID_EXT = 4 };
constexpr uint32_t CFG_EXT_ID_FIRST = 90000000;
constexpr uint32_t CFG_EXT_ID_LAST = 99999999;
constexpr uint32_t CFG_ID_LIMIT = 32768;          // CPU and CON IDs stay below

int cfgGetCpuFree(const CfgRecord* r);
int cfgGetConFree(const CfgRecord* r);
int cfgGetExtFree(const CfgRecord* r);
int cfgGetUserFree(const CfgRecord* r);
int cfgGetRemFree(const CfgRecord* r);
int cfgGetFKeyFree(const CfgRecord* r);
uint32_t cfgGetAutoID(const CfgRecord* r, int kind);
int cfgGetRefCon(CfgRecord* r, int con);
int cfgGetRefCpu(CfgRecord* r, int cpu);
int cfgGetCpuRemote(const CfgRecord* r);
int cfgSetTimeStamp(uint32_t* stamp);
int cfgIsTimeStampEmpty(const uint32_t* stamp);    // 2 when all words are 0
int cfgIsTimeStampValid(const uint32_t* stamp);    // 3 when no word is 0
// 2 a not valid, -1 b newer in some word, 0 equal, 1 a newer.
int cfgCompareTimeStamp(const uint32_t* a, const uint32_t* b);

// ---------------------------------------------------------------------------
// Lookups and predicates. 0 (none, no) for anything out of range unless
// stated. CPU 1..512, CON 1..1024, extender 1..2048, user 1..256, port
// 1..2032.
// ---------------------------------------------------------------------------
int cfgCpuFromID(const CfgRecord* r, uint32_t id);
int cfgConFromID(const CfgRecord* r, uint32_t id);
uint32_t cfgIDFromCpu(const CfgRecord* r, int cpu);
uint32_t cfgIDFromCon(const CfgRecord* r, int con);
int cfgExtFromID(const CfgRecord* r, uint32_t id);                 // used or not
int cfgExtFromIDAndType(const CfgRecord* r, uint32_t id, uint32_t typeMask);
CfgExtRecord* cfgExtFromIndex(CfgRecord* r, int index);           // -1..-8: cfgNewExtender
int cfgUserFromGUID(const CfgRecord* r, const uint8_t* guid);     // used or not; zero GUID: 0

int cfgCpuFromPort(const CfgRecord* r, int port);
int cfgConFromPort(const CfgRecord* r, int port);
int cfgCpuOrConFromPort(const CfgRecord* r, int port);
uint32_t cfgConIDFromPort(const CfgRecord* r, int port);
int cfgVConFromPort(const CfgRecord* r, int port);
int cfgCpuFromOsdPort(const CfgRecord* r, int port);
int cfgPortWithCpuConnection(const CfgRecord* r, int port);
int cfgPortWithExtender(const CfgRecord* r, int port);            // -1 grid line
int cfgPortWithLocalCpu(const CfgRecord* r, int port);
int cfgPortWithLocalKVM(const CfgRecord* r, int port);
int cfgPortFromExtenderID(const CfgRecord* r, uint32_t extId, int link);
int cfgPortOutput(const CfgRecord* r, int port);
// 1 when the console port is fed by its extender's pair: the computer that
// owns the paired extender, or a port of the paired extender itself.
int cfgPortWithExtConnection(const CfgRecord* r, int port);
int cfgPortWithRedundancy(const CfgRecord* r, int port);
int cfgPortSharing(const CfgRecord* r, int port);

int cfgPortIsAvailable(const CfgRecord* r, int port);
int cfgPortIsFixPort(const CfgRecord* r, int port);
int cfgPortIsUniPort(const CfgRecord* r, int port);
int cfgPortIsUsbPort(const CfgRecord* r, int port);
int cfgPortIsMatPort(const CfgRecord* r, int port);
int cfgPortIsPrimPort(const CfgRecord* r, int port);
int cfgConIsFirstPort(const CfgRecord* r, int port);

int cfgCpuFromCpu(const CfgRecord* r, int cpu);
int cfgCpuFromGroup(const CfgRecord* r, int cpu, int n, int mode);
int cfgIsCpuFromCon(const CfgRecord* r, int con0, int cpu);       // con0 0-based

int cfgCpuIsReal(const CfgRecord* r, int cpu);
int cfgCpuIsVirtual(const CfgRecord* r, int cpu);
int cfgCpuIsGroup(const CfgRecord* r, int cpu);
int cfgCpuIsSwitch(const CfgRecord* r, int cpu);
int cfgCpuIsRemote(const CfgRecord* r, int cpu);
int cfgCpuIsSwitchPort(const CfgRecord* r, int cpu);
int cfgCpuIsRemoteCfg(const CfgRecord* r, int cpu);
int cfgCpuAllowPrivate(const CfgRecord* r, int cpu);
int cfgCpuForcePrivate(const CfgRecord* r, int cpu);
int cfgCpuIsAvailable(const CfgRecord* r, int cpu);
int cfgCpuIsOnline(CfgRecord* r, int cpu);                        // writes online bits
int cfgCpuVirtualCount(const CfgRecord* r, int cpu);
int cfgCpuIDValid(const CfgRecord* r, int cpu, uint32_t id);
int cfgCpuVideoCount(const CfgRecord* r, int cpu);
int cfgCpuDviCount(const CfgRecord* r, int cpu);
int cfgCpuWithUsb(const CfgRecord* r, int cpu);

int cfgConIsReal(const CfgRecord* r, int con);
int cfgConIsVirtual(const CfgRecord* r, int con);
int cfgConIsAvailable(const CfgRecord* r, int con);
int cfgConIsOnline(CfgRecord* r, int con);                        // writes online bits
int cfgConRealCount(const CfgRecord* r, int con);
int cfgConIDValid(const CfgRecord* r, int con, uint32_t id);
int cfgConIsOsdEnabled(const CfgRecord* r, int con);
int cfgConWithUsb(const CfgRecord* r, int con);
int cfgConWithUsbOnly(const CfgRecord* r, int con);
int cfgConWithMultiControl(const CfgRecord* r, int con);
int cfgConWithRedundancy(const CfgRecord* r, int con);
int cfgConWithExtConnection(const CfgRecord* r, int con);

int cfgCpuIsInternal(const CfgRecord* r, int cpu);
int cfgConIsInternal(const CfgRecord* r, int con);
int cfgCpuConIsInternal(const CfgRecord* r, int cpu, int con);
int cfgGridIsActive(const CfgRecord* r);

// Connection level: 0 not connected, 1 partly, 2 fully.
int cfgCpuIsConnected(const CfgRecord* r, int cpu, int online);
int cfgConIsConnected(const CfgRecord* r, int con, int online);
int cfgCpuConIsConnected(const CfgRecord* r, int cpu, int con, int online);
int cfgCpuCheckConnection(const CfgRecord* r, const CfgCpuRecord* cpu);
int cfgCpuCheckOnlineConnection(const CfgRecord* r, const CfgCpuRecord* cpu, const CfgConRecord* con);
int cfgConCheckConnection(const CfgRecord* r, const CfgConRecord* con);
int cfgConCheckOnlineConnection(const CfgRecord* r, const CfgConRecord* con, const CfgCpuRecord* cpu);

// Extender and port basics the lookups stand on.
int cfgExtIsOnline(CfgRecord* r, int ext);                        // sets the online bit
int cfgExtIsFixPort(const CfgRecord* r, int ext);
int cfgExtIsUniPort(const CfgRecord* r, int ext);
int cfgExtIsUsbPort(const CfgRecord* r, int ext);
int cfgExtIsMatPort(const CfgRecord* r, int ext);
int cfgExtWithDvi(const CfgRecord* r, int ext);
int cfgExtWithLocalKVM(const CfgRecord* r, int ext);
int cfgCpuFromConExt(const CfgRecord* r, int ext);
int cfgGetExtPortFromGridPort(const CfgRecord* r, int port, int depth);
int cfgGetConCpu(const CfgRecord* r, int con);

// ---------------------------------------------------------------------------
// Ports, extender links and connection rules. Extenders passed as records
// may be null (no port); indices out of range give 0 and change nothing.
// ---------------------------------------------------------------------------
constexpr uint32_t CFG_PORT_KIND = 0x1000000;      // ports join only with an equal kind bit

// Port of an extender on link 1 (port) or 2 (port2); 0 when not 1..2032.
int cfgGetConPort(const CfgRecord* r, const CfgExtRecord* ext, int link);
int cfgGetCpuPort(const CfgRecord* r, const CfgExtRecord* ext, int link);
// The link's port, else the other one.
int cfgGetCpuPortAvailable(const CfgRecord* r, const CfgExtRecord* ext, int link);
// The link's port, else the other one, that sends out nothing (input 0).
int cfgGetConPortFree(const CfgRecord* r, const CfgExtRecord* ext, int link);
// The link's port, else the other one, that is not busyPort (a grid-line
// busyPort stands for the extender port behind the line).
int cfgGetCpuPortNotConnected(const CfgRecord* r, const CfgExtRecord* ext, int busyPort, int link);
// The extender's port whose input is cpuPort (directly / across grid lines).
int cfgGetConPortConnected(const CfgRecord* r, const CfgExtRecord* ext, int cpuPort);
int cfgGetGridConPortConnected(const CfgRecord* r, const CfgExtRecord* ext, int cpuPort);
// The grid forms of the port choices: a port inside the matrix's range is
// preferred. A null matrix gives 0.
int cfgGetGridConPortFree(const CfgRecord* r, const CfgExtRecord* ext, int link, const CfgMatRecord* mat);
int cfgGetGridCpuPortNotConnected(const CfgRecord* r, const CfgExtRecord* ext, int busyPort, int link,
                                  const CfgMatRecord* mat);

// The CPU port feeding a console extender's link (grid lines traced back).
int cfgGetConCpuPort(const CfgRecord* r, int ext, int link);
// The real computer behind the CPU a console shows.
int cfgGetConRCpu(const CfgRecord* r, int con);
// Link (1 or 2) on which a real console's first extender is attached, or 0.
int cfgDetectAvailableKVMPort(const CfgRecord* r, int con);
int cfgExtFromPort(const CfgRecord* r, int port);
uint32_t cfgExtIDFromPort(const CfgRecord* r, int port);

int cfgExtIsNew(const CfgRecord* r, int ext);
int cfgExtIsCpuUsed(const CfgRecord* r, int ext);                 // the owning CPU, else 0
int cfgExtIsConUsed(const CfgRecord* r, int ext);                 // the owning CON, else 0
int cfgExtGetCountry(const CfgRecord* r, int ext);
int cfgExtGetVideo(const CfgRecord* r, int ext);
int cfgExtSetCountry(CfgRecord* r, int ext, int value);
int cfgExtSetVideo(CfgRecord* r, int ext, int value);
int cfgExtIDValid(const CfgRecord* r, int ext, uint32_t id);
// The CPU extender paired with a console extender (first slot that holds it).
int cfgExtWithExtConnection(const CfgRecord* r, int ext);
int cfgExtWithRdtExtConnection(const CfgRecord* r, int ext);
// 1 when the console extender's link is fed by the same link of its pair.
int cfgCheckExtConnection(const CfgRecord* r, int ext, int link);
// 1 when the console extender's links are in order, 0 when they need joining.
int cfgExtCheckExtConnection(const CfgRecord* r, int ext);
// KVM mode 1 off, 2 KVM on, 3 local KVM: 1 when in force afterwards.
int cfgExtSetKVMFlag(CfgRecord* r, int ext, int mode);

// Join rules, non-zero when allowed. In the one-direction rules and the
// port-to-port rule the first port sends out what arrives at the second.
int cfgCanConnectCpu(const CfgRecord* r, int out, int in);        // towards a computer
int cfgCanConnectCon(const CfgRecord* r, int out, int in);        // towards a console
int cfgCanConnectCpuCon(const CfgRecord* r, int cpuPort, int conPort);
int cfgCanConnectPort(const CfgRecord* r, int out, int in);

int cfgConCanScan(const CfgRecord* r, int con, uint32_t mask);
int cfgUserCanScan(const CfgRecord* r, int user, int con, uint32_t mask);

// Run-time bookkeeping of the port table (callers pass the live record).
int cfgPortClearUse(CfgRecord* r);
int cfgPortUpdateUse(CfgRecord* r);
int cfgPortClearBlocked(CfgRecord* r);
// Takes an extender record reported by a board or another matrix into
// incoming, keeping own's ports that lie in this board's (grid: this
// matrix's) port range; 1 when a port was kept.
int cfgExtMerge(CfgExtRecord* own, CfgExtRecord* incoming, int copyBack, int mark, int grid);
int cfgGetConnectMode(const CfgRecord* r, int con, int cpu);

// ---------------------------------------------------------------------------
// Access lists, rights, take-over and release. cLock/vLock per CPU: (0, 0)
// full access, (1, 0) video only, (0, 1) no access. Lock functions answer 0
// allowed, 1 locked (also for anything out of range).
// ---------------------------------------------------------------------------
constexpr uint32_t CFG_OPT_LOCK_OR = 0x2000;        // user OR console list
constexpr uint32_t CFG_OPT_LOCK_AND = 0x4000;       // user AND console list (wins over OR)
constexpr uint32_t CFG_OPT_FORCE_LOGIN = 0x10000;
constexpr uint32_t CFG_OPT_CON_LOCKS = 0x20000;     // console access lists in force
constexpr uint32_t CFG_OPT_USER_LOCKS = 0x40000;    // user access lists in force
constexpr uint32_t CFG_OPT_VIDEO_SHARING = 0x80000;
constexpr uint32_t CFG_OPT_FORCE_CONNECT = 0x100000;
constexpr uint32_t CFG_OPT_FORCE_DISCONNECT = 0x200000;
constexpr uint32_t CFG_CON_USER_LOCKS = 0x20000;    // user access list allowed at this console
constexpr uint32_t CFG_CON_SCAN = 0x100000;         // CPU scan allowed
constexpr uint32_t CFG_USER_GROUP = 0x10000;
constexpr uint32_t CFG_USER_DIRECTORY = 0x20000;    // imported from the directory
constexpr uint32_t CFG_RIGHT_BYPASS = CFG_RIGHT_ADMIN | CFG_RIGHT_SUPER;   // no list applies
constexpr uint32_t CFG_RIGHT_LDAP = 0x100;          // directory user or group

int cfgGetCLock4Con(const CfgRecord* r, int cpu, int con);
int cfgGetVLock4Con(const CfgRecord* r, int cpu, int con);
int cfgGetCLock4VCon(const CfgRecord* r, int cpu, int con);       // list of the governing console
int cfgGetVLock4VCon(const CfgRecord* r, int cpu, int con);
int cfgSetCLock4Con(CfgRecord* r, int cpu, int con, int on);
int cfgSetVLock4Con(CfgRecord* r, int cpu, int con, int on);
int cfgGetCLock4User(const CfgRecord* r, int cpu, int user);
int cfgGetVLock4User(const CfgRecord* r, int cpu, int user);
int cfgSetCLock4User(CfgRecord* r, int cpu, int user, int on);
int cfgSetVLock4User(CfgRecord* r, int cpu, int user, int on);
int cfgGetAllowLogin4Con(const CfgRecord* r, int con);
// CON and user may be 0.
int cfgGetFullAccessLock(const CfgRecord* r, int cpu, int con, int user);
int cfgGetVideoOnlyLock(const CfgRecord* r, int cpu, int con, int user);

int cfgCpuCanVideoOnly(const CfgRecord* r, int con, int cpu);
int cfgCpuCanFullAccess(const CfgRecord* r, int con, int cpu, int privateRequest);
int cfgCpuCanPrivate(const CfgRecord* r, int cpu);
// 1 when console con may take control of cpu from console holder.
int cfgConIsReleased(const CfgRecord* r, int con, int holder, int cpu);

int cfgCpuIsConFavorite(const CfgRecord* r, int cpu, int con);
int cfgCpuIsUserFavorite(const CfgRecord* r, int cpu, int user);

// The OSD's display context. Until the OSD sets cfgSessionUser nobody counts
// as logged in at any session.
struct ScrDisplay;
using CfgSessionUserHook = int (*)(const ScrDisplay* session);   // logged-in user, 0 nobody
extern CfgSessionUserHook cfgSessionUser;
int cfgRequestLogin(const CfgRecord* r, const ScrDisplay* session);
int cfgAllowLogin(const CfgRecord* r, const ScrDisplay* session);

// Directory names appended to a NUL-terminated text of size bytes; they
// answer the text's new length (0 for a user out of range).
int cfgGetUserLDN(const CfgRecord* r, int user, char* text, int size);
int cfgGetUserADN(const CfgRecord* r, int user, char* text, int size);

// ---------------------------------------------------------------------------
// Matrix table and grid lines.
// ---------------------------------------------------------------------------
constexpr uint32_t CFG_MAT_ONLINE = 0x1;
constexpr uint32_t CFG_MAT_DISCONNECTED = 0x08000000;

int cfgMatIsAvailable(const CfgRecord* r, int mat);               // present with a known size
int cfgMatIsOnLine(const CfgRecord* r, int mat);
int cfgGetMatCount(const CfgRecord* r);
CfgMatRecord* cfgGetMatFromIndex(CfgRecord* r, int mat);
const CfgMatRecord* cfgGetMatFromIndex(const CfgRecord* r, int mat);
CfgMatRecord* cfgGetMatFromDevice(CfgRecord* r, const char* name);
const CfgMatRecord* cfgGetMatFromDevice(const CfgRecord* r, const char* name);
CfgMatRecord* cfgGetMatFromHost(CfgRecord* r, uint32_t ip);
const CfgMatRecord* cfgGetMatFromHost(const CfgRecord* r, uint32_t ip);
int cfgGetMatIndexFromHost(const CfgRecord* r, uint32_t ip);
// mask: CFG_PORT_EXTENDER, CFG_PORT_GRID or both.
CfgMatRecord* cfgGetMatFromPort(CfgRecord* r, int port, uint32_t mask);
const CfgMatRecord* cfgGetMatFromPort(const CfgRecord* r, int port, uint32_t mask);
int cfgGetMatIndexFromPort(const CfgRecord* r, int port);
int cfgMatCanConnect(const CfgMatRecord* a, const CfgMatRecord* b);

// Grid-line table: entry p - 1 describes port p while it is a grid line.
// Derived from the live port table, never saved or sent.
struct GridLine {                   // 48 bytes
    uint32_t flags;                 // CFG_GL_ACTIVE, CFG_GL_BUSY
    uint32_t time;                  // clockMS of the last change of inputPort
    uint32_t inputKind;             // CFG_GL_FROM_*, 0 not fed
    uint32_t matrix;                // matrix holding the port
    uint32_t port;
    uint32_t farMatrix;
    uint32_t farPort;
    uint32_t inputPort;             // port feeding the line (grid lines followed back)
    uint32_t input;                 // CON or CPU on inputPort
    uint32_t outputPort;            // the one port fed on the far side, 0 none or several
    uint32_t output;                // CON or CPU on outputPort
    uint32_t outputCount;
};
static_assert(sizeof(GridLine) == 48);
constexpr uint32_t CFG_GL_ACTIVE = 0x1;
constexpr uint32_t CFG_GL_BUSY = 0x2;
constexpr uint32_t CFG_GL_FROM_CPU = 1;
constexpr uint32_t CFG_GL_FROM_CON = 2;
constexpr uint32_t CFG_GL_FROM_OTHER = 3;
extern GridLine glData[CFG_PORT_MAX];

// These work on cfgData and glData; each call runs under the table's lock,
// so tasks may rebuild the table at the same time.
int cfgGLUpdate(int port);          // 0: every port, answers the active count
int cfgGLCreate(int port);
int cfgGLRemove(int port);
int cfgGLGetInput(int port, int depth);
int cfgGLGetOutput(int port, int depth);
int cfgGLGetActive();                // entries marked active
int cfgGLGetBusy();                  // active entries marked busy
// Active and busy lines counted together, so that busy never exceeds active
// while another task rebuilds the table; returns 0.
int cfgGLGetCounts(int* active, int* busy);
