// The configuration file formats: the writer of the current version, its
// reader and the readers of every older version, with the header templates
// and the conversions of the old system sections and macro steps.
//
// A file is a header, the system section and then one section per table:
// u32 index and record for each record stored (macro steps without index).
// The header gives each table's record size and count; the readers never
// trust them: a record size outside what the version allows, a count larger
// than the table, an index outside it or a file that ends inside a section
// ends the reading with the section's code, so nothing is stored beyond a
// table and every record lands at the start of its own slot.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "CFG.h"
#include "LOG.h"
#include "SYS.h"

namespace {

constexpr CfgTableHead table(uint32_t size, uint32_t max) {
    CfgTableHead t{};
    t.recSize = size;
    t.recMax = max;
    t.recCount = 0;
    return t;
}

// Record sizes of one file version (0: the version has no such section).
struct SysSizes {
    uint32_t sys, cpu, con, ext, user, fkey, mat, rem;
};
// Table sizes written in the header of the version.
struct SysTables {
    uint32_t cpu, con, ext, user, fkey, port, mat;
};

// Old headers: the port triple holds the current port record size, and the
// 01.00 to 01.02 headers, written before their files had macros, hold the
// macro triple 8, 8192, 0 all the same. Neither is looked at by the readers.
constexpr CfgHeader makeHead(uint32_t version, SysSizes s, SysTables t) {
    CfgHeader h{};
    h.version = version;
    h.sysSize = s.sys;
    h.cpu = table(s.cpu, t.cpu);
    h.con = table(s.con, t.con);
    h.ext = table(s.ext, t.ext);
    h.user = table(s.user, t.user);
    h.fkey = table(8, t.fkey);
    h.port = table(sizeof(CfgPortRecord), t.port);
    if (s.mat != 0) h.mat = table(s.mat, t.mat);
    if (s.rem != 0) h.rem = table(s.rem, CFG_REM_MAX);
    return h;
}

constexpr SysTables T01 = {512, 512, 512, 256, 8192, 512, 0};
constexpr SysTables T0300 = {512, 512, 2048, 256, 8192, 2032, 16};
constexpr SysTables T0303 = {512, 512, 2048, 256, 8192, 2032, 24};
constexpr SysTables T0304 = {512, 640, 2048, 256, 8192, 2032, 24};
constexpr SysTables T0305 = {512, 1024, 2048, 256, 8192, 2032, 24};
constexpr SysTables TNOW = {CFG_CPU_MAX, CFG_CON_MAX, CFG_EXT_MAX, CFG_USER_MAX, CFG_FKEY_MAX, CFG_PORT_MAX, CFG_MAT_MAX};

}  // namespace

constinit const CfgHeader cfgHead = makeHead(CFG_VERSION, {660, 104, 304, 96, 308, 8, 60, 144}, TNOW);
constinit const CfgHeader cfgHead_0100 = makeHead(0x10000, {268, 104, 240, 76, 176, 0, 0, 0}, T01);
constinit const CfgHeader cfgHead_0101 = makeHead(0x10001, {268, 104, 240, 76, 176, 0, 0, 0}, T01);
constinit const CfgHeader cfgHead_0102 = makeHead(0x10002, {268, 104, 272, 76, 208, 0, 0, 0}, T01);
constinit const CfgHeader cfgHead_0103 = makeHead(0x10003, {268, 104, 272, 76, 208, 8, 0, 0}, T01);
constinit const CfgHeader cfgHead_0104 = makeHead(0x10004, {348, 104, 304, 96, 240, 8, 0, 0}, T01);
constinit const CfgHeader cfgHead_0105 = makeHead(0x10005, {372, 104, 304, 96, 240, 8, 0, 0}, T01);
constinit const CfgHeader cfgHead_0300 = makeHead(0x30000, {372, 104, 304, 96, 240, 8, 60, 0}, T0300);
constinit const CfgHeader cfgHead_0301 = makeHead(0x30001, {540, 104, 304, 96, 276, 8, 60, 0}, T0300);
constinit const CfgHeader cfgHead_0302 = makeHead(0x30002, {644, 104, 304, 96, 276, 8, 60, 0}, T0300);
constinit const CfgHeader cfgHead_0303 = makeHead(0x30003, {660, 104, 304, 96, 276, 8, 60, 0}, T0303);
constinit const CfgHeader cfgHead_0304 = makeHead(0x30004, {660, 104, 304, 96, 276, 8, 60, 0}, T0304);
constinit const CfgHeader cfgHead_0305 = makeHead(0x30005, {660, 104, 304, 96, 308, 8, 60, 0}, T0305);

static_assert(sizeof(CfgSystem) == 660 && sizeof(CfgCpuRecord) == 104 && sizeof(CfgConRecord) == 304 &&
              sizeof(CfgExtRecord) == 96 && sizeof(CfgUserRecord) == 308 && sizeof(CfgFKeyRecord) == 8 &&
              sizeof(CfgMatRecord) == 60 && sizeof(CfgRemRecord) == 144);

namespace {

// What a reader of one version does.
struct SysFormat {
    uint32_t version;
    const char* text;             // "01.00" .. "03.05", null for the current version
    const CfgHeader* head;        // expected sizes; cfgHead: sizes are upper bounds
    int headBytes;                // header bytes after the version word
    bool macros;                  // a macro section follows the user section
    bool keyBlock;                // then a 32-byte keyboard and mouse block (01.03)
    bool matrices;                // a matrix section follows
    bool remotes;                 // a remote section follows
    bool oldExtenders;            // extender post-processing of 01.00 to 03.02
    bool osdDefaults;             // the extender records have no OSD block (01.00 to 01.03)
};

const SysFormat sysFormats[] = {
    {0x10000, "01.00", &cfgHead_0100, 76, false, false, false, false, true, true},
    {0x10001, "01.01", &cfgHead_0101, 76, false, false, false, false, true, true},
    {0x10002, "01.02", &cfgHead_0102, 76, false, false, false, false, true, true},
    {0x10003, "01.03", &cfgHead_0103, 76, true, true, false, false, true, true},
    {0x10004, "01.04", &cfgHead_0104, 76, true, false, false, false, true, false},
    {0x10005, "01.05", &cfgHead_0105, 76, true, false, false, false, true, false},
    {0x30000, "03.00", &cfgHead_0300, 88, true, false, true, false, true, false},
    {0x30001, "03.01", &cfgHead_0301, 88, true, false, true, false, true, false},
    {0x30002, "03.02", &cfgHead_0302, 88, true, false, true, false, true, false},
    {0x30003, "03.03", &cfgHead_0303, 88, true, false, true, false, false, false},
    {0x30004, "03.04", &cfgHead_0304, 88, true, false, true, false, false, false},
    {0x30005, "03.05", &cfgHead_0305, 88, true, false, true, false, false, false},
    {CFG_VERSION, nullptr, &cfgHead, 100, true, false, true, true, false, false},
};

bool readAll(FILE* f, void* to, size_t n) { return n == 0 || fread(to, 1, n, f) == n; }

bool writeAll(FILE* f, const void* from, size_t n) { return n == 0 || fwrite(from, 1, n, f) == n; }

// The record size the header gives for a table, as the version allows it:
// equal to the version's size for an old version, 0 up to the current size
// for the current one. -1 when refused.
int recordSize(const SysFormat& fmt, const CfgTableHead& got, const CfgTableHead& expected) {
    int32_t size = static_cast<int32_t>(uint32_t(got.recSize));
    int32_t want = static_cast<int32_t>(uint32_t(expected.recSize));
    if (fmt.text != nullptr) return size == want ? size : -1;
    return (size >= 0 && size <= want) ? size : -1;
}

// One indexed section: count entries of a u32 index and size record bytes
// into the start of slot index of the table (stride bytes apart). After
// each stored record, post(index) runs. 0 or code.
template <typename Post>
int readSection(FILE* f, const SysFormat& fmt, const CfgTableHead& got, const CfgTableHead& expected, uint8_t* base,
                size_t stride, int max, int code, Post post) {
    int size = recordSize(fmt, got, expected);
    if (size < 0) return code;
    uint32_t count = got.recCount;
    if (count > static_cast<uint32_t>(max)) return code;
    for (uint32_t i = 0; i < count; ++i) {
        le32 index;
        if (!readAll(f, &index, sizeof(index))) return code;
        uint32_t at = index;
        if (at >= static_cast<uint32_t>(max)) return code;
        if (!readAll(f, base + at * stride, static_cast<size_t>(size))) return code;
        post(static_cast<int>(at));
    }
    return 0;
}

void noPost(int) {}

// The extender's flags as kept from a file, and its port row.
void extenderLoaded(CfgRecord* r, int index, bool old) {
    CfgExtRecord& e = r->ext[index];
    e.flags = uint32_t(e.flags) & (old ? 0x80030000u : 0x801f0000u);
    uint32_t port = e.port;
    if ((uint32_t(e.flags) & CFG_EXT_FIXED) != 0 && port >= 1 && port <= static_cast<uint32_t>(CFG_PORT_MAX)) {
        CfgPortRecord& row = r->port[port - 1];
        row.ext = static_cast<uint32_t>(index + 1);
        row.extType = uint32_t(e.type);
        if (old) row.flags = uint32_t(row.flags) | CFG_FLAG_IO;
    } else {
        e.port = 0;
        if (!old) e.port2 = 0;
    }
}

int readMacros(FILE* f, const SysFormat& fmt, CfgRecord* r) {
    const CfgTableHead& got = r->head.fkey;
    int size = recordSize(fmt, got, fmt.head->fkey);
    if (size < 0) return SYS_ERR_FKEY;
    uint32_t count = got.recCount;
    if (count > static_cast<uint32_t>(CFG_FKEY_MAX)) return SYS_ERR_FKEY;
    if (size == static_cast<int>(sizeof(CfgFKeyRecord))) {
        if (!readAll(f, r->fkey, count * sizeof(CfgFKeyRecord))) return SYS_ERR_FKEY;
        return 0;
    }
    // A shorter step of a file of the current version fills the start of
    // its entry.
    for (uint32_t i = 0; i < count; ++i)
        if (!readAll(f, &r->fkey[i], static_cast<size_t>(size))) return SYS_ERR_FKEY;
    return 0;
}

int readFormat(FILE* f, CfgRecord* r, const SysFormat& fmt) {
    if (fmt.text != nullptr) logPrint(3, "sysReadConfig(): reading config version %s", fmt.text);
    uint8_t* head = reinterpret_cast<uint8_t*>(&r->head);
    if (!readAll(f, head + 4, static_cast<size_t>(fmt.headBytes))) return SYS_ERR_SYS_SIZE;
    const CfgHeader& want = *fmt.head;
    if (uint32_t(r->head.sysSize) != uint32_t(want.sysSize)) return SYS_ERR_SYS_SIZE;
    if (sysReadSysConfig(f, r, fmt.version, static_cast<int>(uint32_t(r->head.sysSize))) != 1)
        return SYS_ERR_SYS_DATA;

    int code = readSection(f, fmt, r->head.cpu, want.cpu, reinterpret_cast<uint8_t*>(r->cpu), sizeof(CfgCpuRecord),
                           CFG_CPU_MAX, SYS_ERR_CPU, noPost);
    if (code != 0) return code;
    code = readSection(f, fmt, r->head.con, want.con, reinterpret_cast<uint8_t*>(r->con), sizeof(CfgConRecord),
                       CFG_CON_MAX, SYS_ERR_CON, noPost);
    if (code != 0) return code;
    bool old = fmt.oldExtenders;
    bool osd = fmt.osdDefaults;
    code = readSection(f, fmt, r->head.ext, want.ext, reinterpret_cast<uint8_t*>(r->ext), sizeof(CfgExtRecord),
                       CFG_EXT_MAX, SYS_ERR_EXT, [r, old, osd](int index) {
                           extenderLoaded(r, index, old);
                           if (osd) memcpy(&r->ext[index].osdFlags, osdDefault, sizeof(osdDefault));
                       });
    if (code != 0) return code;
    code = readSection(f, fmt, r->head.user, want.user, reinterpret_cast<uint8_t*>(r->user), sizeof(CfgUserRecord),
                       CFG_USER_MAX, SYS_ERR_USER, noPost);
    if (code != 0) return code;
    if (fmt.macros) {
        code = readMacros(f, fmt, r);
        if (code != 0) return code;
    }
    if (fmt.keyBlock && !readAll(f, r->sys.keyMouse, sizeof(r->sys.keyMouse))) return SYS_ERR_SYS_DATA;
    if (fmt.matrices) {
        code = readSection(f, fmt, r->head.mat, want.mat, reinterpret_cast<uint8_t*>(r->mat), sizeof(CfgMatRecord),
                           CFG_MAT_MAX, SYS_ERR_MAT_REM, noPost);
        if (code != 0) return code;
    }
    if (fmt.remotes) {
        code = readSection(f, fmt, r->head.rem, want.rem, reinterpret_cast<uint8_t*>(r->rem), sizeof(CfgRemRecord),
                           CFG_REM_MAX, SYS_ERR_MAT_REM, noPost);
        if (code != 0) return code;
        // The writer ends the file with the remote section: more bytes mean
        // the file is not one it wrote (the record image of earlier builds).
        if (fgetc(f) != EOF) return SYS_ERR_MAT_REM;
    }
    return 0;
}

const SysFormat* formatOf(uint32_t version) {
    for (const SysFormat& fmt : sysFormats)
        if (fmt.version == version) return &fmt;
    return nullptr;
}

// --- Old system sections -------------------------------------------------
uint32_t oldWord(const uint8_t* old, size_t at) {
    return uint32_t(old[at]) | uint32_t(old[at + 1]) << 8 | uint32_t(old[at + 2]) << 16 | uint32_t(old[at + 3]) << 24;
}

// Converts an old system section of 268 (01.00 to 01.03), 348 (01.04) or
// 372 bytes (01.05, 03.00). Old bytes 276-279 have no field of their own and
// are dropped.
void convertOldSystem(CfgRecord* r, const uint8_t* old, uint32_t version) {
    CfgSystem& s = r->sys;
    memcpy(&s, old, 268);
    bool v0100 = version == 0x10000;
    bool upTo0103 = version <= 0x10003;
    bool from0104 = !upTo0103;
    bool from0105 = version == 0x10005 || version == 0x30000;
    if (!from0105) s.options = uint32_t(s.options) | 0x8000000u;
    if (v0100) s.net.flags = uint32_t(s.net.flags) | 0x102u;
    if (upTo0103) {
        s.traceMask = 252;
        s.syslogMask = 252;
        memcpy(s.keyMouse, scrDefault, sizeof(s.keyMouse));
    } else {
        s.traceMask = oldWord(old, 268);
        s.syslogMask = oldWord(old, 272);
        memcpy(s.keyMouse, old + 316, sizeof(s.keyMouse));
    }
    if (from0105) {
        s.sntp.flags = oldWord(old, 348);
        memcpy(s.sntp.ip, old + 352, sizeof(s.sntp.ip));
        s.sntp.zone = static_cast<int32_t>(oldWord(old, 368));
    }
    memset(s.syslog, 0, sizeof(s.syslog));
    cfgInitSyslog(r);
    if (from0104) {
        if ((uint32_t(s.net.flags) & 0x40u) != 0) s.syslog[0].flags = uint32_t(s.syslog[0].flags) | 0x40u;
        memcpy(s.syslog[0].ip, old + 280, sizeof(s.syslog[0].ip));
        s.syslog[0].levels = oldWord(old, 272);
        s.trap[0].flags = oldWord(old, 296);
        memcpy(s.trap[0].ip, old + 300, sizeof(s.trap[0].ip));
    }
    s.ldap.port = 389;
    for (auto& octet : s.multicastIp) octet = 255;
}

}  // namespace

int sysReadSysConfig(FILE* stream, CfgRecord* record, uint32_t version, int size) {
    static uint8_t scratch[372];
    bool done = false;
    version &= 0xFFFFFFu;
    if (stream != nullptr && record != nullptr && size >= 0 && size <= static_cast<int>(sizeof(CfgSystem))) {
        uint8_t* sys = reinterpret_cast<uint8_t*>(&record->sys);
        if (version >= 0x30003 && version <= 0x30006) {
            done = readAll(stream, sys, static_cast<size_t>(size));
        } else if (version == 0x30001 || version == 0x30002) {
            done = readAll(stream, sys, static_cast<size_t>(size));
            if (done)
                for (auto& octet : record->sys.multicastIp) octet = 255;
        } else if ((version >= 0x10000 && version <= 0x10005) || version == 0x30000) {
            int oldSize = version <= 0x10003 ? 268 : version == 0x10004 ? 348 : 372;
            done = size == oldSize && readAll(stream, scratch, static_cast<size_t>(size));
            if (done) convertOldSystem(record, scratch, version);
        }
    }
    logPrint(0, done ? "%s(): system data conversion done" : "%s(): system data conversion failed",
             "sysReadSysConfig");
    return done ? 1 : 0;
}

int sysConvertFKey(CfgRecord* record) {
    for (CfgFKeyRecord& k : record->fkey) {
        uint32_t key = k.key;
        if (key == 0) continue;
        uint32_t moved = (key & 0x000FFFFFu) | ((key & 0x0FF00000u) << 1);
        if ((key & 0x80000000u) != 0) moved |= 0x20000000u;
        k.key = moved;
    }
    return 0;
}

int sysReadConfig(FILE* stream, CfgRecord* record) { return readFormat(stream, record, *formatOf(CFG_VERSION)); }
int sysReadConfig_0100(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[0]); }
int sysReadConfig_0101(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[1]); }
int sysReadConfig_0102(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[2]); }
int sysReadConfig_0103(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[3]); }
int sysReadConfig_0104(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[4]); }
int sysReadConfig_0105(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[5]); }
int sysReadConfig_0300(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[6]); }
int sysReadConfig_0301(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[7]); }
int sysReadConfig_0302(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[8]); }
int sysReadConfig_0303(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[9]); }
int sysReadConfig_0304(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[10]); }
int sysReadConfig_0305(FILE* stream, CfgRecord* record) { return readFormat(stream, record, sysFormats[11]); }

int sysWriteConfig(FILE* stream, CfgRecord* record) {
    CfgRecord* r = record;
    r->head = cfgHead;
    uint32_t n = 0;
    for (const auto& c : r->cpu) n += (uint32_t(c.flags) & CFG_FLAG_USED) != 0;
    r->head.cpu.recCount = n;
    n = 0;
    for (const auto& c : r->con) n += (uint32_t(c.flags) & CFG_FLAG_USED) != 0;
    r->head.con.recCount = n;
    n = 0;
    for (const auto& e : r->ext) n += (uint32_t(e.flags) & CFG_FLAG_USED) != 0;
    r->head.ext.recCount = n;
    n = 0;
    for (const auto& u : r->user) n += (uint32_t(u.flags) & CFG_FLAG_USED) != 0;
    r->head.user.recCount = n;
    // Macro steps packed in place, in their order; a step holding only marks
    // is free and stays out. The entries after the packed ones are cleared,
    // so the record holds each step once, as the file does.
    n = 0;
    for (int i = 0; i < CFG_FKEY_MAX; ++i) {
        if (!cfgFKeyUsed(r->fkey[i])) continue;
        if (static_cast<int>(n) != i) r->fkey[n] = r->fkey[i];
        ++n;
    }
    memset(&r->fkey[n], 0, (CFG_FKEY_MAX - n) * sizeof(CfgFKeyRecord));
    r->head.fkey.recCount = n;
    n = 0;
    for (const auto& m : r->mat) n += (uint32_t(m.flags) & CFG_FLAG_USED) != 0 || m.name[0] != 0;
    r->head.mat.recCount = n;
    n = 0;
    for (const auto& m : r->rem) n += (uint32_t(m.flags) & CFG_FLAG_USED) != 0;
    r->head.rem.recCount = n;

    bool ok = writeAll(stream, &r->head, sizeof(r->head)) && writeAll(stream, &r->sys, sizeof(r->sys));
    auto indexed = [&](auto& tableOf, auto used) {
        for (size_t i = 0; ok && i < std::size(tableOf); ++i) {
            if (!used(tableOf[i])) continue;
            le32 index;
            index = static_cast<uint32_t>(i);
            ok = writeAll(stream, &index, sizeof(index)) && writeAll(stream, &tableOf[i], sizeof(tableOf[i]));
        }
    };
    auto inUse = [](const auto& rec) { return (uint32_t(rec.flags) & CFG_FLAG_USED) != 0; };
    indexed(r->cpu, inUse);
    indexed(r->con, inUse);
    indexed(r->ext, inUse);
    indexed(r->user, inUse);
    ok = ok && writeAll(stream, r->fkey, uint32_t(r->head.fkey.recCount) * sizeof(CfgFKeyRecord));
    indexed(r->mat, [](const CfgMatRecord& m) { return (uint32_t(m.flags) & CFG_FLAG_USED) != 0 || m.name[0] != 0; });
    indexed(r->rem, inUse);
    return ok ? 0 : 1;
}

// The reader of a version word (its low 24 bits), or null.
using SysReader = int (*)(FILE*, CfgRecord*);
SysReader sysReaderOf(uint32_t version) {
    static const SysReader readers[] = {sysReadConfig_0100, sysReadConfig_0101, sysReadConfig_0102,
                                        sysReadConfig_0103, sysReadConfig_0104, sysReadConfig_0105,
                                        sysReadConfig_0300, sysReadConfig_0301, sysReadConfig_0302,
                                        sysReadConfig_0303, sysReadConfig_0304, sysReadConfig_0305,
                                        sysReadConfig};
    version &= 0xFFFFFFu;
    for (size_t i = 0; i < std::size(readers); ++i)
        if (sysFormats[i].version == version) return readers[i];
    return nullptr;
}
