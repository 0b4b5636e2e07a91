// Fixture files of every configuration file version (see SysFixtures.h).
#include "SysFixtures.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One version as its files are laid out: header bytes, section record
// sizes (0: no such section) and the table sizes its header names.
struct FxVersion {
    // The major number sits in bits 16 to 23 and the minor number in the low byte, so 0x30006 is
    // 03.06. Plain numeric comparison therefore puts versions in order.
    uint32_t version;
    // Also decides how many triples the header gets: after two words, 80 bytes hold six triples of
    // 12, 92 hold seven and 104 hold eight.
    int head;
    // Record sizes leave out the index word that indexed() puts in front, so a CPU record of 104
    // takes 108 bytes in the file. The value of fkey only tells whether macro steps exist; their
    // two words are written one by one.
    int sys, cpu, con, ext, user, fkey, mat, rem;
    bool keyBlock;
    // These go into the header only. They don't set how many records a file holds; that is the
    // counts array in sysFxFile().
    uint32_t tCpu, tCon, tExt, tUser, tFkey, tPort, tMat;
};

// Rows are filled by position, so a field added to FxVersion has to be added at the same place in
// every row. Row order is also the order sysFxVersions() returns.
const FxVersion fxVersions[] = {
    {0x10000, 80, 268, 104, 240, 76, 176, 0, 0, 0, false, 512, 512, 512, 256, 8192, 512, 0},
    {0x10001, 80, 268, 104, 240, 76, 176, 0, 0, 0, false, 512, 512, 512, 256, 8192, 512, 0},
    {0x10002, 80, 268, 104, 272, 76, 208, 0, 0, 0, false, 512, 512, 512, 256, 8192, 512, 0},
    {0x10003, 80, 268, 104, 272, 76, 208, 8, 0, 0, true, 512, 512, 512, 256, 8192, 512, 0},
    {0x10004, 80, 348, 104, 304, 96, 240, 8, 0, 0, false, 512, 512, 512, 256, 8192, 512, 0},
    {0x10005, 80, 372, 104, 304, 96, 240, 8, 0, 0, false, 512, 512, 512, 256, 8192, 512, 0},
    {0x30000, 92, 372, 104, 304, 96, 240, 8, 60, 0, false, 512, 512, 2048, 256, 8192, 2032, 16},
    {0x30001, 92, 540, 104, 304, 96, 276, 8, 60, 0, false, 512, 512, 2048, 256, 8192, 2032, 16},
    {0x30002, 92, 644, 104, 304, 96, 276, 8, 60, 0, false, 512, 512, 2048, 256, 8192, 2032, 16},
    {0x30003, 92, 660, 104, 304, 96, 276, 8, 60, 0, false, 512, 512, 2048, 256, 8192, 2032, 24},
    {0x30004, 92, 660, 104, 304, 96, 276, 8, 60, 0, false, 512, 640, 2048, 256, 8192, 2032, 24},
    {0x30005, 92, 660, 104, 304, 96, 308, 8, 60, 0, false, 512, 1024, 2048, 256, 8192, 2032, 24},
    {0x30006, 104, 660, 104, 304, 96, 308, 8, 60, 144, false, 512, 1024, 2048, 256, 8192, 2032, 24},
};

const FxVersion* find(uint32_t version) {
    for (const FxVersion& v : fxVersions)
        if (v.version == version) return &v;
    return nullptr;
}

using Bytes = std::vector<uint8_t>;

// Stores the low byte first: 0x30001 becomes 01 00 03 00. The buffer must already be large enough,
// as at() doesn't grow it.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));   // a fixture bug throws
}

// Unlike put32(), this cuts the text silently at the end of the buffer. It writes no terminator
// and knows no field width, so it relies on a zero-filled record and on texts shorter than their
// field: a system name at 4 has 20 bytes before the info text at 24.
void putText(Bytes& b, size_t at, const char* text) {
    for (size_t i = 0; text[i] != 0 && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(text[i]);
}

// An address as four words, last octet first.
void putIp(Bytes& b, size_t at, int o1, int o2, int o3, int o4) {
    put32(b, at, o4);
    put32(b, at + 4, o3);
    put32(b, at + 8, o2);
    put32(b, at + 12, o1);
}

void append(Bytes& file, const Bytes& part) { file.insert(file.end(), part.begin(), part.end()); }

void appendWord(Bytes& file, uint32_t v) {
    Bytes w(4);
    put32(w, 0, v);
    append(file, w);
}

// The system section of the version: the first 268 bytes are laid out alike
// in every version; 01.00 to 03.00 go on with their own layout, the later
// ones with that of the current version.
Bytes systemSection(const FxVersion& v, bool minimal) {
    Bytes s(static_cast<size_t>(v.sys), 0);
    std::string name = minimal ? "Hex" : "Fx " + sysFxVersionText(v.version);
    putText(s, 4, name.c_str());
    // Everything but the name stays zero in the minimal form, whatever the size of the section.
    if (minimal) return s;
    put32(s, 0, 0x1);                              // flags
    putText(s, 24, "Fixture file");                // info
    putText(s, 92, "MATRIX_FX");                   // device
    put32(s, 112, 0x40);                           // net flags: syslog on
    putIp(s, 116, 10, 1, 2, 3);
    putIp(s, 132, 255, 255, 0, 0);
    putIp(s, 148, 10, 1, 0, 1);
    putIp(s, 216, 10, 1, 2, 200);                  // master address
    put32(s, 232, 0x14);                           // options
    put32(s, 236, 30);                             // OSD time-out
    put32(s, 252, 1001);
    put32(s, 256, 2001);
    put32(s, 260, 3001);
    put32(s, 264, 4001);
    // 03.00 belongs with the old ones: its section has the 372 bytes of 01.05.
    bool oldLayout = v.version <= 0x30000;
    if (oldLayout) {
        // The section size tells which fields exist. 268 bytes (01.00 to 01.03) end right after
        // the word at 264, and any further put32() would throw.
        if (v.sys < 348) return s;
        put32(s, 268, 0x3C);                       // trace mask
        put32(s, 272, 0x1F0);                      // syslog mask and levels
        put32(s, 276, 0x5A5A5A5A);                 // no field: dropped
        putIp(s, 280, 10, 1, 2, 50);               // syslog server
        put32(s, 296, 0x1);                        // trap receiver flags
        putIp(s, 300, 10, 1, 2, 60);
        for (int i = 0; i < 8; ++i) put32(s, 316 + 4 * i, 11 + i);   // keyboard and mouse
        // 348 bytes (01.04) end with the eighth keyboard word, 316 + 32, so the time server fields
        // exist from 372 bytes on.
        if (v.sys < 372) return s;
        put32(s, 348, 0x80);                       // time server flags
        putIp(s, 352, 10, 1, 2, 70);
        put32(s, 368, 0xFFFFFFFE);                 // zone -2
        return s;
    }
    // Current layout (offsets of the section, record offset - 104).
    put32(s, 268, 0x3C);
    put32(s, 272, 0x1F0);
    // The same values 11 to 18 as in the old layout, but 40 bytes earlier. They fill 276 to 307,
    // which is why the time server flags follow at 308.
    for (int i = 0; i < 8; ++i) put32(s, 276 + 4 * i, 11 + i);
    put32(s, 308, 0x80);                           // sntp
    putIp(s, 312, 10, 1, 2, 70);
    put32(s, 332, 0xFFFFFFFE);
    put32(s, 336, 0x40);                           // syslog[0]
    putIp(s, 340, 10, 1, 2, 50);
    put32(s, 356, 514);
    put32(s, 448, 0x2);                            // ldap flags
    put32(s, 468, 636);                            // ldap port
    // The 540 bytes of 03.01 end before either address. 644 bytes reach the first one only; the
    // multicast address is the last 16 bytes of a 660-byte section.
    if (v.sys >= 644) putIp(s, 544, 10, 2, 2, 3);  // net2 address
    if (v.sys >= 660) putIp(s, 644, 239, 1, 1, 1); // multicast
    return s;
}

Bytes record(int size) { return Bytes(static_cast<size_t>(size), 0); }

// Writes what fits of a field into an old, shorter record.
void put32Fit(Bytes& r, size_t at, uint32_t v) {
    // For the extender word at 76, a 76-byte record is left alone because 80 is past its end,
    // while a 96-byte record takes it.
    if (at + 4 <= r.size()) put32(r, at, v);
}

// The index travels with the record, so a file can hold rows 0 and 5 without the ones between.
void indexed(Bytes& file, uint32_t index, const Bytes& rec) {
    appendWord(file, index);
    append(file, rec);
}

// The entries of counts follow the order of the triples: CPU, CON, extender, user, macro step,
// port, matrix, remote. Each must equal the number of records the caller appends afterwards.
void header(Bytes& file, const FxVersion& v, const uint32_t counts[8]) {
    Bytes h(static_cast<size_t>(v.head), 0);
    put32(h, 0, v.version);
    put32(h, 4, static_cast<uint32_t>(v.sys));
    const uint32_t triples[8][2] = {
        {static_cast<uint32_t>(v.cpu), v.tCpu}, {static_cast<uint32_t>(v.con), v.tCon},
        {static_cast<uint32_t>(v.ext), v.tExt}, {static_cast<uint32_t>(v.user), v.tUser},
        {8, v.tFkey},                           {20, v.tPort},
        {static_cast<uint32_t>(v.mat), v.tMat}, {static_cast<uint32_t>(v.rem), 256},
    };
    for (int t = 0; t < 8; ++t) {
        size_t at = 8 + 12 * static_cast<size_t>(t);
        // With an 80-byte header, triple 6 would start at 80 and end at 92, so the loop stops
        // after six. Counts for the triples left out are ignored.
        if (at + 12 > h.size()) break;
        put32(h, at, triples[t][0]);
        put32(h, at + 4, triples[t][1]);
        put32(h, at + 8, counts[t]);
    }
    append(file, h);
}

}  // namespace

const std::vector<uint32_t>& sysFxVersions() {
    // Built on the first call and kept, so the returned reference stays valid for later calls.
    static const std::vector<uint32_t> versions = [] {
        std::vector<uint32_t> v;
        for (const FxVersion& f : fxVersions) v.push_back(f.version);
        return v;
    }();
    return versions;
}

std::string sysFxVersionText(uint32_t version) {
    char text[16];
    // Both parts print in decimal, so a minor byte of 0x0A would read "10".
    snprintf(text, sizeof(text), "%02u.%02u", (version >> 16) & 0xFFu, version & 0xFFu);
    return text;
}

std::vector<uint8_t> sysFxFile(uint32_t version, bool minimal) {
    const FxVersion* vp = find(version);
    // An unknown version gives an empty file rather than an error.
    if (vp == nullptr) return {};
    const FxVersion& v = *vp;
    // Selects the stored form of the macro keys: versions up to 03.01 take the old one, 03.02 and
    // later the current one.
    bool oldKeys = version < 0x30002;
    Bytes file;
    if (minimal) {
        uint32_t counts[8] = {1, 0, 1, 1, v.fkey ? 1u : 0u, 0, 0, 0};
        header(file, v, counts);
        // Sections carry no tag of their own. Only their order and the header's sizes and counts
        // tell where each begins, so the appends below must keep this order.
        append(file, systemSection(v, true));
        Bytes cpu = record(v.cpu);
        putText(cpu, 0, "C1");
        put32(cpu, 20, 0x80000000);
        indexed(file, 1, cpu);
        Bytes ext = record(v.ext);
        put32(ext, 20, 0x80010000);
        put32(ext, 24, 3);
        put32(ext, 36, 1);
        indexed(file, 0, ext);
        Bytes user = record(v.user);
        putText(user, 0, "admin");
        put32(user, 40, 0x80000000);
        indexed(file, 0, user);
        if (v.fkey) {
            appendWord(file, oldKeys ? 0x80100001u : 0x20200001u);
            appendWord(file, 0x00020003u);
        }
        // No header triple describes these eight words; only the version says that 32 more bytes
        // follow the macro steps.
        if (v.keyBlock)
            for (int i = 0; i < 8; ++i) appendWord(file, 21 + i);
        return file;
    }

    // The port count stays 0 because no port records are written. Sections the version lacks count
    // 0, matching the conditions around their appends below.
    uint32_t counts[8] = {2, 1, 2, 2, v.fkey ? 3u : 0u, 0, v.mat ? 2u : 0u, v.rem ? 1u : 0u};
    header(file, v, counts);
    append(file, systemSection(v, false));

    const struct { uint32_t index; const char* name; uint32_t id; } cpus[] = {{0, "CPU_A", 1001}, {5, "CPU_F", 1006}};
    for (const auto& c : cpus) {
        Bytes r = record(v.cpu);
        putText(r, 0, c.name);
        put32(r, 20, 0x80000000);
        put32(r, 32, c.id);
        indexed(file, c.index, r);
    }
    Bytes con = record(v.con);
    putText(con, 0, "CON_C");
    put32(con, 20, 0x80000000);
    put32(con, 40, 3003);
    // Marks the very end of the record, byte 239, 271 or 303 depending on the version, so a reader
    // that drops the tail of the record can be noticed.
    con[static_cast<size_t>(v.con) - 1] = 0x77;
    indexed(file, 2, con);

    const struct { uint32_t index; const char* name; uint32_t flags, port, port2, id, type; } exts[] = {
        {0, "EXT_FIX", 0xC0010001, 7, 8, 90000001, 1}, {3, "EXT_FREE", 0x80080000, 9, 10, 90000004, 2}};
    for (const auto& e : exts) {
        Bytes r = record(v.ext);
        putText(r, 0, e.name);
        put32(r, 20, e.flags);
        put32(r, 24, e.port);
        put32(r, 28, e.port2);
        put32(r, 32, e.id);
        put32(r, 36, e.type);
        put32Fit(r, 76, 0x1234);                   // OSD flags where the record has them
        indexed(file, e.index, r);
    }
    const struct { uint32_t index; const char* name; uint32_t rights; } users[] = {{0, "admin", 255}, {4, "bob", 1}};
    for (const auto& u : users) {
        Bytes r = record(v.user);
        putText(r, 0, u.name);
        putText(r, 20, "pw");
        put32(r, 40, 0x80000000);
        put32(r, 44, u.rights);
        indexed(file, u.index, r);
    }
    if (v.fkey) {
        // A macro step is a key word and a parameter word without an index. Step 1 is stored as
        // 0x0FF00001 in 01.03 and as 0x1FE00001 in 03.06, with the same parameters in both.
        for (int i = 0; i < 3; ++i) {
            appendWord(file, oldKeys ? SYS_FX_FKEY_OLD[i] : SYS_FX_FKEY_NEW[i]);
            appendWord(file, SYS_FX_FKEY_PARAMS[i]);
        }
    }
    if (v.keyBlock)
        for (int i = 0; i < 8; ++i) appendWord(file, 21 + i);
    if (v.mat) {
        // This record has a name but a zero first word, the next one has the flag but no name, so
        // a name can't stand in for the in-use flag.
        Bytes named = record(v.mat);
        putText(named, 4, "MAT_2");
        put32(named, 24, 48);
        indexed(file, 1, named);
        Bytes used = record(v.mat);
        put32(used, 0, 0x80000000);
        put32(used, 24, 16);
        indexed(file, 3, used);
    }
    if (v.rem) {
        Bytes r = record(v.rem);
        put32(r, 0, 0x80000000);
        putText(r, 8, "RDP_1");
        put32(r, 120, 3389);
        indexed(file, 7, r);
    }
    return file;
}

bool sysFxParseHex(const std::string& text, std::vector<uint8_t>* out) {
    // Cleared even when parsing fails later; after a false return it holds the bytes read up to
    // the bad token.
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        // Stops on the line end, which the white space branch then skips. A comment on the last
        // line may end with the text instead.
        if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
            continue;
        }
        // A '#' ends a token too, so "0A#x" gives the byte 0A and then a comment.
        size_t end = i;
        while (end < text.size() && !isspace(static_cast<unsigned char>(text[end])) && text[end] != '#') ++end;
        std::string token = text.substr(i, end - i);
        i = end;
        // Has to come before the two-digit check, which would refuse the longer token. "00*16"
        // appends 16 zero bytes.
        if (token.rfind("00*", 0) == 0) {
            char* stop = nullptr;
            long n = strtol(token.c_str() + 3, &stop, 10);
            // "00*4x" fails because the number stops at the x, and a bare "00*" fails because it
            // reads as 0.
            if (*stop != 0 || n <= 0) return false;
            out->insert(out->end(), static_cast<size_t>(n), 0);
            continue;
        }
        // Exactly two hex digits: "0", "001" and "0x1F" are all refused, so the conversion below
        // can't fail or exceed a byte.
        if (token.size() != 2 || !isxdigit(static_cast<unsigned char>(token[0])) ||
            !isxdigit(static_cast<unsigned char>(token[1])))
            return false;
        out->push_back(static_cast<uint8_t>(strtoul(token.c_str(), nullptr, 16)));
    }
    // Text that is empty or holds only comments is valid and gives no bytes.
    return true;
}
