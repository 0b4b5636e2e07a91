// Factory record, record initialisers, change marks, the automatic save and
// the fixed-port bookkeeping.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "CFG.h"
#include "fixtures/CfgFixture.h"

namespace {

uint8_t* bytes(CfgRecord* r) { return reinterpret_cast<uint8_t*>(r); }

// Writes the low byte first, so 0x102 becomes 02 01 00 00 on any host. That keeps the expected
// bytes independent of how this machine stores its integers.
void put32(uint8_t* base, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) base[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get32(const uint8_t* base, size_t at) {
    return uint32_t(base[at]) | uint32_t(base[at + 1]) << 8 | uint32_t(base[at + 2]) << 16 | uint32_t(base[at + 3]) << 24;
}

void putText(uint8_t* base, size_t at, const char* text) { memcpy(base + at, text, strlen(text)); }

void putIp(uint8_t* base, size_t at, int o1, int o2, int o3, int o4) {
    put32(base, at, o4);
    put32(base, at + 4, o3);
    put32(base, at + 8, o2);
    put32(base, at + 12, o1);
}

// One block is a flags word and three addresses of 16 bytes, 52 bytes in all, which is why the
// blocks below sit in pairs at 216 and 268 and at 644 and 696.
void putNet(uint8_t* base, size_t at, int last) {
    put32(base, at, 0x102);
    putIp(base, at + 4, 192, 168, 100, last);
    putIp(base, at + 20, 255, 255, 255, 0);
    putIp(base, at + 36, 192, 168, 100, 1);
}

// The factory record written byte by byte at the absolute offsets of the
// layout, independent of the record's struct definitions.
void buildFactoryBytes(uint8_t* e) {
    memset(e, 0, CFG_RECORD_SIZE);
    put32(e, 0, 0x00030006);
    put32(e, 4, 660);
    // Each row is record size, capacity and records in use of one table. The rows follow each
    // other from byte 8 in steps of 12, so the user table's count of 1, for the administrator
    // written at the end, lands at 8 + 36 + 8 = 52.
    const uint32_t tables[8][3] = {{104, 512, 0}, {304, 1024, 0}, {96, 2048, 0}, {308, 256, 1},
                                   {8, 8192, 0},  {20, 2032, 0},  {60, 24, 0},   {144, 256, 0}};
    for (int t = 0; t < 8; ++t)
        for (int k = 0; k < 3; ++k) put32(e, 8 + 12 * t + 4 * k, tables[t][k]);
    putText(e, 108, "Standard");
    putText(e, 128, "Factory settings");
    putText(e, 196, "SWITCH_01");
    putNet(e, 216, 99);
    putNet(e, 268, 99);
    putNet(e, 644, 98);
    putNet(e, 696, 98);
    put32(e, 336, 0x488);
    put32(e, 352, 10);
    put32(e, 356, 1001);
    put32(e, 360, 2001);
    put32(e, 364, 3001);
    put32(e, 368, 4001);
    put32(e, 372, 252);
    put32(e, 376, 252);
    const uint32_t keyMouse[8] = {1, 4, 5, 20, 0, 0, 255, 255};
    for (int i = 0; i < 8; ++i) put32(e, 380 + 4 * i, keyMouse[i]);
    // The syslog records are 32 bytes apart, so the second repeats the first at 492 and differs
    // only in the facility word, 136 instead of 128.
    put32(e, 460, 514);
    put32(e, 464, 128);
    put32(e, 468, 252);
    put32(e, 492, 514);
    put32(e, 496, 136);
    put32(e, 500, 252);
    put32(e, 524, 162);
    put32(e, 548, 162);
    put32(e, 572, 389);
    putIp(e, 748, 255, 255, 255, 255);
    // This is where the user table starts, so the fields belong to user 1. The flags word is
    // 0x80000000 here, whereas cfgUserInit also sets 0x40000000.
    const size_t admin = 561916;
    putText(e, admin, "admin");
    putText(e, admin + 20, "tulip");
    put32(e, admin + 40, 0x80000000);
    put32(e, admin + 44, 255);
    put32(e, admin + 276, 999);
}

}  // namespace

TEST(CfgRecord, FactoryRecordIsExactlyTheFactoryValuesAndZeroElsewhere) {
    auto expected = std::make_unique<uint8_t[]>(CFG_RECORD_SIZE);
    buildFactoryBytes(expected.get());
    for (CfgRecord* r : {&cfgData, &cfgTemp, &cfgEdit}) {
        // The fill leaves no zero byte behind, so a byte that cfgInit does not write shows up even
        // where zero is expected.
        memset(r, 0xA5, sizeof(*r));   // whatever was there before, grid state included
        EXPECT_EQ(cfgInit(r), 0);
        // The scan gives the offset of the first wrong byte, which can be looked up in
        // buildFactoryBytes; a plain memcmp would only say that something differs.
        size_t first = 0;
        while (first < CFG_RECORD_SIZE && bytes(r)[first] == expected[first]) ++first;
        EXPECT_EQ(first, CFG_RECORD_SIZE) << "first differing byte at offset " << first;
    }
    // The named fields read back through the struct agree with the bytes.
    EXPECT_EQ(uint32_t(cfgData.sys.firstConId), 3001u);
    EXPECT_EQ(uint32_t(cfgData.sys.syslog[1].facility), 136u);
    EXPECT_EQ(uint32_t(cfgData.head.user.recCount), 1u);
    // The template counts no users, the finished record counts one. With that word adjusted in a
    // copy, the rest of the header must match byte for byte.
    CfgHeader head = cfgHead;   // the template, with the administrator counted
    EXPECT_EQ(uint32_t(head.user.recCount), 0u);
    head.user.recCount = 1;
    EXPECT_EQ(memcmp(&cfgData.head, &head, sizeof(head)), 0);
}

TEST(CfgRecord, SyslogDefaultsOnlyTouchTheSyslogRecords) {
    CfgRecord* r = &cfgTemp;
    memset(r, 0, sizeof(*r));
    // The flags word lies inside a syslog record but is not part of the defaults, so the 0x40 must
    // survive. The rest starts at zero, which lets traceMask stand for the settings that must stay
    // untouched.
    r->sys.syslog[0].flags = 0x40;
    EXPECT_EQ(cfgInitSyslog(r), 0);
    EXPECT_EQ(uint32_t(r->sys.syslog[0].flags), 0x40u);
    EXPECT_EQ(uint32_t(r->sys.syslog[0].port), 514u);
    EXPECT_EQ(uint32_t(r->sys.syslog[1].facility), 136u);
    EXPECT_EQ(uint32_t(r->sys.syslog[1].levels), 252u);
    EXPECT_EQ(uint32_t(r->sys.traceMask), 0u);
}

TEST(CfgRecord, TextFieldsAreBoundedWithoutTerminator) {
    uint8_t field[CFG_NAME_LEN];
    // Reading and writing treat the end of a field differently. The readers accept a field filled
    // to its last byte and stop at the field size, while cfgTextSet cuts the long name to
    // CFG_NAME_LEN - 1 characters to keep the last byte for the terminator.
    memset(field, 'x', sizeof(field));   // no terminator at all
    char out[64];
    EXPECT_EQ(cfgTextLen(field, sizeof(field)), CFG_NAME_LEN);
    EXPECT_EQ(cfgTextGet(out, sizeof(out), field, sizeof(field)), CFG_NAME_LEN);
    EXPECT_EQ(std::string(out), std::string(CFG_NAME_LEN, 'x'));
    char small[8];
    EXPECT_EQ(cfgTextGet(small, sizeof(small), field, sizeof(field)), 7);
    EXPECT_STREQ(small, "xxxxxxx");
    cfgTextSet(field, sizeof(field), "a name that is far too long for the field");
    EXPECT_EQ(field[CFG_NAME_LEN - 1], 0);
    EXPECT_EQ(cfgTextLen(field, sizeof(field)), CFG_NAME_LEN - 1);
}

// ---------------------------------------------------------------------------
// Record initialisers.
// ---------------------------------------------------------------------------
struct InitCase {
    const char* what;
    std::function<void*(CfgRecord*, int)> init;
    // base is the table's offset in the whole record, the other offsets count from the start of
    // one entry. goodIndex counts from 1, so group CPU 3 sits at 764 + 2 * 104 = 972.
    size_t base, stride, flagsAt, nameAt;
    int goodIndex, max;
    uint32_t flags;
    uint32_t id;   // 0: no ID field
    size_t idAt;
    const char* name;
};

// GoogleTest finds this function by the argument's type; without it a failure would print the raw
// bytes of the case.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.what; }

class CfgInitialisers : public ::testing::TestWithParam<InitCase> {};

TEST_P(CfgInitialisers, SetFlagsIdAndNameAndRefuseBadIndex) {
    const InitCase& c = GetParam();
    CfgRecord* r = &cfgData;
    cfgFxFactory(r);
    uint8_t* b = bytes(r);
    // A stale record in the slot is cleared first.
    memset(b + c.base + (c.goodIndex - 1) * c.stride, 0x5A, c.stride);
    void* p = c.init(r, c.goodIndex);
    ASSERT_EQ(p, b + c.base + (c.goodIndex - 1) * c.stride) << c.what;
    const uint8_t* rec = static_cast<const uint8_t*>(p);
    EXPECT_EQ(get32(rec, c.flagsAt), c.flags) << c.what;
    if (c.id) {
        EXPECT_EQ(get32(rec, c.idAt), c.id) << c.what;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(rec + c.nameAt), c.name) << c.what;

    // The snapshot is taken after the valid call and covers the whole record, so a refused index
    // that still wrote anywhere, such as into the table next door, is caught.
    auto before = std::make_unique<uint8_t[]>(CFG_RECORD_SIZE);
    memcpy(before.get(), b, CFG_RECORD_SIZE);
    for (int bad : {0, -1, c.max + 1}) {
        EXPECT_EQ(c.init(r, bad), nullptr) << c.what << " index " << bad;
        EXPECT_EQ(memcmp(before.get(), b, CFG_RECORD_SIZE), 0) << c.what << " index " << bad;
    }
}

// The high bits 0xC0000000 are common to all rows and the kind is added below them. Kind 0x110000
// combines two kinds and falls back to a real CPU without either bit. The number in a CPU or
// console name is the new ID, which starts at 1001, 2001, 3001 or 4001 by kind with factory
// settings; users, matrices and remotes are named after their index.
INSTANTIATE_TEST_SUITE_P(
    Cfg, CfgInitialisers,
    ::testing::Values(
        InitCase{"group CPU", [](CfgRecord* r, int i) -> void* { return cfgCpuInit(r, i, 0x100000); }, 764, 104, 20, 0, 3, 512, 0xC0100000, 2001, 32, "GCPU_02001"},
        InitCase{"virtual CPU", [](CfgRecord* r, int i) -> void* { return cfgCpuInit(r, i, 0x10000); }, 764, 104, 20, 0, 512, 512, 0xC0010000, 2001, 32, "VCPU_02001"},
        InitCase{"switch CPU", [](CfgRecord* r, int i) -> void* { return cfgCpuInit(r, i, 0x200000); }, 764, 104, 20, 0, 1, 512, 0xC0200000, 1001, 32, "SCPU_01001"},
        InitCase{"remote CPU", [](CfgRecord* r, int i) -> void* { return cfgCpuInit(r, i, 0x800000); }, 764, 104, 20, 0, 1, 512, 0xC0800000, 1001, 32, "IPC_01001"},
        InitCase{"real CPU", [](CfgRecord* r, int i) -> void* { return cfgCpuInit(r, i, 0); }, 764, 104, 20, 0, 7, 512, 0xC0000000, 1001, 32, "RCPU_01001"},
        InitCase{"mixed kind is a real CPU", [](CfgRecord* r, int i) -> void* { return cfgCpuInit(r, i, 0x110000); }, 764, 104, 20, 0, 2, 512, 0xC0000000, 1001, 32, "RCPU_01001"},
        InitCase{"virtual CON", [](CfgRecord* r, int i) -> void* { return cfgConInit(r, i, 0x10000); }, 54012, 304, 20, 0, 1024, 1024, 0xC0010000, 4001, 40, "VCON_04001"},
        InitCase{"real CON", [](CfgRecord* r, int i) -> void* { return cfgConInit(r, i, 0); }, 54012, 304, 20, 0, 1, 1024, 0xC0000000, 3001, 40, "RCON_03001"},
        InitCase{"extender", [](CfgRecord* r, int i) -> void* { return cfgExtInit(r, i); }, 365308, 96, 20, 0, 2048, 2048, 0xC0010000, 90000000, 32, "EXT_090000000"},
        InitCase{"user", [](CfgRecord* r, int i) -> void* { return cfgUserInit(r, i); }, 561916, 308, 40, 0, 42, 256, 0xC0000000, 0, 0, "USER_00042"},
        InitCase{"matrix", [](CfgRecord* r, int i) -> void* { return cfgMatInit(r, i); }, 706300, 60, 0, 4, 24, 24, 0xC0000000, 0, 0, "SWITCH_24"},
        InitCase{"remote", [](CfgRecord* r, int i) -> void* { return cfgRemInit(r, i); }, 707740, 144, 0, 8, 256, 256, 0xC0000000, 0, 0, "REM_00256"}),
    [](const ::testing::TestParamInfo<InitCase>& info) {
        std::string n = info.param.what;
        // Test names may hold only letters, digits and underscores, so "group CPU" turns into
        // "group_CPU"; the names must stay distinct after that.
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(CfgInitialiser, NewConsolesAndUsersGetNoAccessUnlessTheOptionOpensIt) {
    struct Case { uint32_t options; bool conOpen, userOpen; };
    // Bit 0x10 opens new consoles and 0x20 new users, independently of each other. Open means that
    // every vLock word is 0 and closed that all its bits are set; the cLock words are 0 either
    // way.
    for (Case c : {Case{0, false, false}, Case{0x10, true, false}, Case{0x20, false, true}, Case{0x30, true, true}}) {
        cfgFxFactory(&cfgData);
        cfgData.sys.options = c.options;
        CfgConRecord* con = cfgConInit(&cfgData, 5, 0);
        CfgUserRecord* user = cfgUserInit(&cfgData, 5);
        for (int w = 0; w < CFG_LOCK_WORDS; ++w) {
            EXPECT_EQ(uint32_t(con->vLock[w]), c.conOpen ? 0u : 0xFFFFFFFFu) << c.options;
            EXPECT_EQ(uint32_t(con->cLock[w]), 0u);
            EXPECT_EQ(uint32_t(user->vLock[w]), c.userOpen ? 0u : 0xFFFFFFFFu) << c.options;
            EXPECT_EQ(uint32_t(user->cLock[w]), 0u);
        }
    }
}

TEST(CfgInitialiser, ExtenderGetsKeyboardDefaultsAndNoOsdBlock) {
    cfgFxFactory(&cfgData);
    CfgExtRecord* e = cfgExtInit(&cfgData, 1);
    const uint32_t keyMouse[8] = {1, 4, 5, 20, 0, 0, 255, 255};
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(e);
    // The eight words take bytes 44 to 75, so the block that must be zero starts right after them
    // at 76 and runs to the end of the 96-byte record.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(get32(raw, 44 + 4 * i), keyMouse[i]);
    for (int at = 76; at < 96; ++at) EXPECT_EQ(raw[at], 0) << at;
    EXPECT_EQ(uint32_t(e->port), 0u);
    // The next extender gets the next ID.
    EXPECT_EQ(uint32_t(cfgExtInit(&cfgData, 2)->id), 90000001u);
}

TEST(CfgInitialiser, AutoIdExhaustedGivesIdZeroAndName) {
    cfgFxFactory(&cfgData);
    // Starting at 40000 the search yields no ID. The call still succeeds: it sets up the record
    // with the usual flags and puts 0 both into the ID and into the name.
    cfgData.sys.firstCpuId = 40000;
    CfgCpuRecord* c = cfgCpuInit(&cfgData, 1, 0);
    EXPECT_EQ(uint32_t(c->id), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(c->name), "RCPU_00000");
    EXPECT_EQ(uint32_t(c->flags), 0xC0000000u);
}

TEST(CfgInitialiser, MacroStepKeepsItsSlotAndSetsTheMark) {
    cfgFxFactory(&cfgData);
    cfgData.fkey[9].params = 0x12345678;
    // The mark is the top bit ORed onto the key, 0x20010005 becoming 0xA0010005, and the stale
    // params are cleared.
    CfgFKeyRecord* k = cfgFKeyInit(&cfgData, 10, 0x20010005);
    ASSERT_EQ(k, &cfgData.fkey[9]);
    EXPECT_EQ(uint32_t(k->key), 0xA0010005u);
    EXPECT_EQ(uint32_t(k->params), 0u);
    CfgFKeyRecord keep = cfgData.fkey[8191];
    EXPECT_EQ(cfgFKeyInit(&cfgData, 8193, 1), nullptr);
    EXPECT_EQ(cfgFKeyInit(&cfgData, 0, 1), nullptr);
    EXPECT_EQ(memcmp(&keep, &cfgData.fkey[8191], sizeof(keep)), 0);
}

// ---------------------------------------------------------------------------
// Change marks: a run of records gets the mask ORed into the flags word at
// the table's offset; neighbours and other bits stay.
// ---------------------------------------------------------------------------
TEST(CfgMarks, EveryFamilyOrsIntoTheFlagsWordOfARun) {
    struct Family {
        const char* what;
        size_t base, stride, flagsAt;
        // The initialisers count from 1, these callbacks from 0, as they form the address of the
        // first entry directly.
        std::function<void(CfgRecord*, int first0, int count, uint32_t mask)> mark;
    };
    const Family families[] = {
        {"cpu", 764, 104, 20, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateCpuData(&r->cpu[f], n, m); }},
        {"con", 54012, 304, 20, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateConData(&r->con[f], n, m); }},
        {"ext", 365308, 96, 20, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateExtData(&r->ext[f], n, m); }},
        {"user", 561916, 308, 40, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateUserData(&r->user[f], n, m); }},
        {"fkey", 640764, 8, 0, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateFKeyData(&r->fkey[f], n, m); }},
        {"mat", 706300, 60, 0, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateMatData(&r->mat[f], n, m); }},
        {"rem", 707740, 144, 0, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdateRemData(&r->rem[f], n, m); }},
        {"port", 744604, 20, 8, [](CfgRecord* r, int f, int n, uint32_t m) { cfgUpdatePortData(&r->port[f], n, m); }},
        {"cpu reload", 764, 104, 20, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadCpuData(&r->cpu[f], n); }},
        {"con reload", 54012, 304, 20, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadConData(&r->con[f], n); }},
        {"ext reload", 365308, 96, 20, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadExtData(&r->ext[f], n); }},
        {"user reload", 561916, 308, 40, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadUserData(&r->user[f], n); }},
        {"mat reload", 706300, 60, 0, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadMatData(&r->mat[f], n); }},
        {"rem reload", 707740, 144, 0, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadRemData(&r->rem[f], n); }},
        {"port reload", 744604, 20, 8, [](CfgRecord* r, int f, int n, uint32_t) { cfgReloadPortData(&r->port[f], n); }},
    };
    CfgRecord* r = &cfgTemp;
    uint8_t* b = bytes(r);
    for (const Family& f : families) {
        const bool reload = strstr(f.what, "reload") != nullptr;
        // The reload functions take no mask and set 0x40000000 themselves. Macro steps, recognised
        // by their 8-byte entries with the flags at 0, have the mark in the top bit; the rest are
        // tested with 0x10000000.
        const uint32_t mask = reload ? 0x40000000u : (f.flagsAt == 0 && f.stride == 8 ? 0x80000000u : 0x10000000u);
        memset(r, 0, sizeof(*r));
        // The 0x1 in five entries shows that the mask is ORed in and not assigned. Marking three
        // entries from index 2 must reach 2 to 4 and leave 1 and 5 alone.
        for (int i = 1; i <= 5; ++i) put32(b, f.base + i * f.stride + f.flagsAt, 0x1);
        f.mark(r, 2, 3, mask);
        auto flagsOf = [&](int i) { return get32(b, f.base + i * f.stride + f.flagsAt); };
        EXPECT_EQ(flagsOf(1), 0x1u) << f.what;
        for (int i = 2; i <= 4; ++i) EXPECT_EQ(flagsOf(i), 0x1u | mask) << f.what << " record " << i;
        EXPECT_EQ(flagsOf(5), 0x1u) << f.what;
        // Marks are only ever added.
        f.mark(r, 2, 1, 0);
        EXPECT_EQ(flagsOf(2), 0x1u | mask) << f.what;
    }
}

TEST(CfgMarks, AutomaticSaveIsArmedOnceUnlessForced) {
    cfgFxFactory(&cfgData);
    EXPECT_EQ(cfgUpdate(&cfgData, 0), 1);
    EXPECT_EQ(uint32_t(cfgData.grid.savePending), 1u);
    EXPECT_EQ(uint32_t(cfgData.grid.saveCountdown), 600u);
    // A value other than 600 tells a running countdown from a restarted one. An unforced call
    // finds the save pending and returns 0 without touching it; a forced call starts again at 600.
    cfgData.grid.saveCountdown = 123;   // the countdown is running
    EXPECT_EQ(cfgUpdate(&cfgData, 0), 0);
    EXPECT_EQ(uint32_t(cfgData.grid.saveCountdown), 123u);
    EXPECT_EQ(cfgUpdate(&cfgData, 1), 1);
    EXPECT_EQ(uint32_t(cfgData.grid.saveCountdown), 600u);
}

// ---------------------------------------------------------------------------
// Fixed-port bookkeeping.
// ---------------------------------------------------------------------------
TEST(CfgFixPort, ReplacedExtenderKeepsThePortTableInStep) {
    struct Case {
        const char* what;
        // The bit 0x10000 makes an extender fixed, and only fixed extenders are entered in the
        // port table here. A move from 5 to 7 therefore binds 7 and releases 5, while an extender
        // that only becomes fixed binds 7 and leaves 5 alone.
        uint32_t oldFlags, oldPort, newFlags, newPort;
        int boundPort, releasedPort;   // 0: none
    };
    const Case cases[] = {
        {"becomes fixed", 0x80000000, 5, 0x80010000, 7, 7, 0},
        {"stops being fixed", 0x80010000, 5, 0x80000000, 7, 0, 5},
        {"fixed port moves", 0x80010000, 5, 0x80010000, 7, 7, 5},
        {"fixed, same port, other change", 0x80010000, 5, 0x80010001, 5, 0, 0},
        {"neither fixed", 0x80000000, 5, 0x80000001, 7, 0, 0},
        {"port out of range is skipped", 0x80000000, 5, 0x80010000, 2033, 0, 0},
    };
    for (const Case& c : cases) {
        cfgFxFactory(&cfgData);
        for (int p : {5, 7}) {
            cfgData.port[p - 1].flags = 0x2001;
            cfgData.port[p - 1].ext = 99;
            cfgData.port[p - 1].extType = 0x55;
            cfgData.port[p - 1].input = 3;
        }
        CfgPortRecord before[CFG_PORT_MAX];
        memcpy(before, cfgData.port, sizeof(before));
        CfgExtRecord o{}, n{};
        o.flags = c.oldFlags;
        o.port = c.oldPort;
        n.flags = c.newFlags;
        n.port = c.newPort;
        n.type = 0x20001;
        // The index 41 counts from 0, but the port stores the extender number, 42. The call takes
        // no record and works on the global cfgData.
        EXPECT_EQ(cfgUpdateFixPort(&o, &n, 41), 0);
        for (int p = 1; p <= CFG_PORT_MAX; ++p) {
            const CfgPortRecord& q = cfgData.port[p - 1];
            if (p == c.boundPort) {
                EXPECT_EQ(uint32_t(q.flags), 0u) << c.what;
                EXPECT_EQ(uint32_t(q.ext), 42u) << c.what;
                EXPECT_EQ(uint32_t(q.extType), 0x20001u) << c.what;
            } else if (p == c.releasedPort) {
                EXPECT_EQ(uint32_t(q.flags), 0u) << c.what;
                EXPECT_EQ(uint32_t(q.ext), 0u) << c.what;
                EXPECT_EQ(uint32_t(q.extType), 0u) << c.what;
            } else {
                EXPECT_EQ(memcmp(&q, &before[p - 1], sizeof(q)), 0) << c.what << " port " << p;
            }
        }
    }
}

TEST(CfgFixPort, IdenticalOrMissingRecordsChangeNothing) {
    cfgFxFactory(&cfgData);
    cfgData.port[4].flags = 0x2001;
    CfgExtRecord o{};
    o.flags = 0x80010000;
    o.port = 5;
    CfgExtRecord same = o;
    CfgExtRecord moved = o;
    // If a missing old or new record were taken as empty, port 9 would be bound or port 5
    // released; the two checks at the end watch for that.
    moved.port = 9;
    EXPECT_EQ(cfgUpdateFixPort(&o, &same, 0), 0);
    EXPECT_EQ(cfgUpdateFixPort(nullptr, &moved, 0), 0);
    EXPECT_EQ(cfgUpdateFixPort(&o, nullptr, 0), 0);
    EXPECT_EQ(uint32_t(cfgData.port[4].flags), 0x2001u);
    EXPECT_EQ(uint32_t(cfgData.port[8].ext), 0u);
}
