// Macro steps of the configuration record: lookup, validation, accessors,
// the operands' text forms and the favourite slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CFG.h"
#include "CFGFKEY.h"
#include "fixtures/CfgFixture.h"

namespace {

// A key word built field by field.
uint32_t stepKey(uint32_t type, int owner, int key, int step, uint32_t cmd) {
    // Owner takes bits 0 to 15, key bits 16 to 20, step bits 21 to 24 and command bits 25 to 28;
    // type arrives already in place above them. Key and step are stored less one, so owner 5, key
    // 3, step 2, command 1 with type 0 gives 0x02220005. Nothing is masked: key or step 0 would
    // wrap and fill the higher fields.
    return type | static_cast<uint32_t>(owner) | static_cast<uint32_t>(key - 1) << 16 |
           static_cast<uint32_t>(step - 1) << 21 | cmd << 25;
}

class CfgFKey : public ::testing::Test {
protected:
    // The record is one global shared by the tests, which write straight into it, so it goes
    // through the factory helper before each of them.
    void SetUp() override { cfgFxFactory(r); }
    // Stores a step in entry n.
    void put(int n, uint32_t type, int owner, int key, int step, uint32_t cmd, uint32_t p1 = 0, uint32_t p2 = 0) {
        // Entry numbers count from 1 and the array from 0. The whole word is replaced, so marks
        // set earlier are lost and must be added after this call.
        r->fkey[n - 1].key = stepKey(type, owner, key, step, cmd);
        // P1 is the high half and P2 the low half; a p2 above 0xFFFF would run into P1.
        r->fkey[n - 1].params = p1 << 16 | p2;
    }
    // The x fill keeps old stack bytes from passing as a terminated result. The returned length
    // must equal the text length without the terminator, and size may not exceed the 64 bytes of
    // the local buffer.
    std::string p1(int n, int size = 64) {
        char t[64];
        memset(t, 'x', sizeof(t));
        int len = cfgGetFKeyStrP1(r, n, t, size);
        EXPECT_EQ(len, static_cast<int>(strlen(t)));
        return t;
    }
    std::string p2(int n, int size = 64) {
        char t[64];
        memset(t, 'x', sizeof(t));
        int len = cfgGetFKeyStrP2(r, n, t, size);
        EXPECT_EQ(len, static_cast<int>(strlen(t)));
        return t;
    }
    CfgRecord* r = &cfgData;
};

TEST_F(CfgFKey, FindMatchesOwnerKeyStepAndTypeWhateverTheCommand) {
    put(10, CFG_FKEY_CON, 5, 3, 2, CFG_FKEY_GET);
    put(20, CFG_FKEY_CON, 5, 3, 2, CFG_FKEY_CONNECT);     // same step again: the lower entry wins
    put(30, 0, 5, 3, 2, CFG_FKEY_CONNECT);                // user 5
    // The highest user, key and step together fill their ranges, so a field read one bit short
    // would miss this entry.
    put(40, 0, 256, 32, 16, CFG_FKEY_LOGIN);
    r->fkey[40 - 1].key |= CFG_FKEY_MARKS;                // the marks do not count
    const struct {
        const char* name;
        uint32_t type;
        int step, key, owner, entry;
    } cases[] = {
        {"console owner, lowest entry", CFG_FKEY_CON, 2, 3, 5, 10},
        {"user owner of the same number", 0, 2, 3, 5, 30},
        {"last user, key and step, marked", 0, 16, 32, 256, 40},
        {"other step", CFG_FKEY_CON, 1, 3, 5, 0},
        {"step 0", CFG_FKEY_CON, 0, 3, 5, 0},
        {"step 17", CFG_FKEY_CON, 17, 3, 5, 0},
        {"user 257", 0, 2, 3, 257, 0},
        {"owner 0", CFG_FKEY_CON, 2, 3, 0, 0},
        {"console 1025", CFG_FKEY_CON, 2, 3, 1025, 0},
    };
    // The lookup answers with the entry number, and as entries start at 1, a result of 0 can only
    // mean no match. Owners end at 256 for users but at 1024 for consoles.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cfgFKeyFind(r, c.type, c.step, c.key, c.owner), c.entry);
    }
}

// The result is 0 or one single bit: 2 user owner, 4 console owner, 8 command, 16 P1, 32 P2, 64
// login user. Tests run in the order owner, command, P1, P2, so P1 1025 with P2 513 gives 16 and
// not 48.
TEST_F(CfgFKey, ValidationStopsAtTheFirstFailedTest) {
    const struct {
        const char* name;
        uint32_t type;
        int owner;
        uint32_t cmd, p1, p2;
        int bit;
    } cases[] = {
        {"connect", CFG_FKEY_CON, 1, 1, 0, 512, 0},
        {"console owner 0", CFG_FKEY_CON, 0, 1, 0, 0, 4},
        {"user owner 257", 0, 257, 1, 0, 0, 2},
        {"owner before command", 0, 0, 0, 0, 0, 2},
        {"command 0", 0, 1, 0, 0, 0, 8},
        {"command 13", 0, 1, 13, 0, 0, 8},
        {"connect P1 1025", 0, 1, 1, 1025, 0, 16},
        {"connect video P2 513", 0, 1, 2, 1024, 513, 32},
        {"private, P1 before P2", 0, 1, 7, 1025, 513, 16},
        {"disconnect P1 1025", 0, 1, 3, 1025, 9999, 16},
        {"push P2 not used", 0, 1, 8, 1, 9999, 0},
        {"get video P1 1025", 0, 1, 11, 1025, 0, 16},
        {"logout anything", 0, 1, 4, 60000, 60000, 0},
        {"assign CPU P1 0", 0, 1, 5, 0, 0, 16},
        {"assign CPU P1 513", 0, 1, 5, 513, 0, 16},
        {"assign CPU P2 513", 0, 1, 5, 512, 513, 32},
        {"assign CON P2 1024", 0, 1, 6, 0, 1024, 0},
        {"assign CON P2 1025", 0, 1, 6, 0, 1025, 32},
        {"login current user", CFG_FKEY_CON, 7, 12, 0, 32767, 0},
        {"login user 300", CFG_FKEY_CON, 7, 12, 0, 300, 64},
        {"login user 256", CFG_FKEY_CON, 7, 12, 1024, 256, 0},
        {"login P1 1025", CFG_FKEY_CON, 7, 12, 1025, 300, 16},
    };
    // Each case gets its own entry, which also shows that the answer depends on the entry number
    // passed in.
    int n = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(n, c.type, c.owner, 1, 1, c.cmd, c.p1, c.p2);
        // With user type, owner 0, command 0, key 1 and step 1 the word would be 0, which counts
        // as a free entry and yields 0. Bit 20 makes it used, so the owner test is reached and
        // reports 2 before the command is looked at.
        if (c.owner == 0 && c.cmd == 0) r->fkey[n - 1].key = CFG_FKEY_MARK | 0x100000;   // key 17, owner 0
        EXPECT_EQ(cfgFKeyValid(r, n), c.bit);
        ++n;
    }
    // A free entry, one holding only its marks, and entries out of range.
    r->fkey[100].key = 0;
    EXPECT_EQ(cfgFKeyValid(r, 101), 0);
    r->fkey[100].key = CFG_FKEY_MARKS;
    r->fkey[100].params = 0xFFFFFFFF;
    // Once the marks are set aside the key word is 0, so the entry counts as free and its
    // parameters are not checked, even with all bits set.
    EXPECT_EQ(cfgFKeyValid(r, 101), 0);
    // Out of range gives the same 0 as a valid entry, so a caller can't tell the two apart by this
    // result.
    EXPECT_EQ(cfgFKeyValid(r, 0), 0);
    EXPECT_EQ(cfgFKeyValid(r, CFG_FKEY_MAX + 1), 0);
}

TEST_F(CfgFKey, AccessorsReadAndReplaceTheirOwnBits) {
    // The last entry checks that the upper bound is inclusive.
    const int n = CFG_FKEY_MAX;
    r->fkey[n - 1].key = 0xFFFFFFFF;
    r->fkey[n - 1].params = 0x12345678;
    EXPECT_EQ(cfgGetFKeyIndex(r, n), 0xFFFFu);
    // All five key bits set read 31, and the getter adds the 1 that storage leaves out; the step
    // below goes from 15 to 16 in the same way.
    EXPECT_EQ(cfgGetFKeyKey(r, n), 32u);
    EXPECT_EQ(cfgGetFKeyPos(r, n), 16u);
    EXPECT_EQ(cfgGetFKeyCMD(r, n), 15u);
    EXPECT_EQ(cfgGetFKeyType(r, n), CFG_FKEY_CON);
    EXPECT_EQ(cfgGetFKeyP1(r, n), 0x1234u);
    EXPECT_EQ(cfgGetFKeyP2(r, n), 0x5678u);

    r->fkey[n - 1].key = CFG_FKEY_MARKS;
    // Setters return the whole updated word, not just the field. Only bit 29 is taken from the
    // argument, and the two mark bits above it stay set.
    EXPECT_EQ(cfgSetFKeyType(r, n, 0xFFFFFFFF), 0xE0000000u);
    EXPECT_EQ(cfgSetFKeyIndex(r, n, 0x12345), 0xE0002345u);
    EXPECT_EQ(cfgSetFKeyKey(r, n, 33), 0xE0002345u);          // key 33 stores key 1
    EXPECT_EQ(cfgGetFKeyKey(r, n), 1u);
    // 32 is stored as 31, which is 0x1F shifted to bit 16. The next step stores 15 at bit 21,
    // adding 0x01E00000.
    EXPECT_EQ(cfgSetFKeyKey(r, n, 32), 0xE01F2345u);
    EXPECT_EQ(cfgSetFKeyPos(r, n, 16), 0xE1FF2345u);
    EXPECT_EQ(cfgSetFKeyCMD(r, n, 0x1C), 0xF9FF2345u);        // masked to 4 bits: 12
    EXPECT_EQ(cfgGetFKeyCMD(r, n), 12u);
    // Clearing the type drops bit 29 alone, turning 0xF9 into 0xD9 in the top byte; marks and
    // command survive.
    EXPECT_EQ(cfgSetFKeyType(r, n, 0), 0xD9FF2345u);
    // Only the low 16 bits are kept, so 0xABCDE becomes 0xBCDE in the high half while P2 keeps
    // 0x5678.
    EXPECT_EQ(cfgSetFKeyP1(r, n, 0xABCDE), 0xBCDE5678u);
    EXPECT_EQ(cfgSetFKeyP2(r, n, 0x10001), 0xBCDE0001u);
    // Writing the parameters must leave the key word alone.
    EXPECT_EQ(uint32_t(r->fkey[n - 1].key), 0xD9FF2345u);

    // Entry numbers out of range read 0 and change nothing.
    const CfgFKeyRecord first = r->fkey[0];
    for (int bad : {0, CFG_FKEY_MAX + 1, -1}) {
        SCOPED_TRACE(bad);
        // The three results are joined by OR, so a single nonzero one fails the check.
        EXPECT_EQ(cfgGetFKeyKey(r, bad) | cfgGetFKeyPos(r, bad) | cfgGetFKeyIndex(r, bad), 0u);
        EXPECT_EQ(cfgSetFKeyIndex(r, bad, 5), 0u);
        EXPECT_EQ(cfgSetFKeyP1(r, bad, 5), 0u);
    }
    EXPECT_EQ(memcmp(&first, &r->fkey[0], sizeof(first)), 0);
}

TEST_F(CfgFKey, TextFormsOfTheOperands) {
    int cpu = cfgFxCpu(r, {1});
    int con = cfgFxCon(r, {10});
    int user = cfgFxUser(r, "operator", "pw");
    cfgTextSet(r->cpu[cpu - 1].name, CFG_NAME_LEN, "Server");
    cfgTextSet(r->con[con - 1].name, CFG_NAME_LEN, "Desk");
    char cpuText[32], conText[32], userText[32];
    // CPU and console texts begin with the id from their record, padded to five digits, whereas
    // the user text begins with the user number itself.
    snprintf(cpuText, sizeof(cpuText), "%05u Server", uint32_t(r->cpu[cpu - 1].id));
    snprintf(conText, sizeof(conText), "%05u Desk", uint32_t(r->con[con - 1].id));
    snprintf(userText, sizeof(userText), "%05i operator", user);
    const uint32_t c = static_cast<uint32_t>(con), k = static_cast<uint32_t>(cpu), u = static_cast<uint32_t>(user);
    // The command decides how each operand reads. P1 0 means the current console for connect, but
    // is invalid for push and for assign CPU. A P2 of 513 for connect or 600 for assign CPU reads
    // like 0, while login reports a bad user as invalid.
    const struct {
        const char* name;
        uint32_t cmd, p1, p2;
        std::string text1, text2;
    } cases[] = {
        {"connect", 1, c, k, conText, cpuText},
        {"connect video, current console, disconnect", 2, 0, 0, "Current CON device", "Disconnect CON"},
        {"connect private, bad operands", 7, 1025, 513, "invalid CON parameter", "Disconnect CON"},
        {"disconnect", 3, 0, 7, "Current CON device", ""},
        {"logout", 4, c, k, "", ""},
        {"assign CPU", 5, k, k, cpuText, cpuText},
        {"assign CPU, P1 0, remove", 5, 0, 0, "invalid CPU parameter", "Remove Assignment"},
        {"assign CPU, P1 513", 5, 513, 600, "invalid CPU parameter", "Remove Assignment"},
        {"assign CON", 6, c, c, conText, conText},
        {"assign CON, remove", 6, 0, 1025, "Current CON device", "Remove Assignment"},
        {"push", 8, c, 0, conText, ""},
        {"push video, P1 0", 9, 0, 0, "invalid CON parameter", ""},
        {"get, P1 1025", 10, 1025, 0, "invalid CON parameter", ""},
        {"get video", 11, c, 0, conText, ""},
        {"login user", 12, c, u, conText, userText},
        {"login, logout", 12, 0, 0, "Current CON device", "Logout"},
        {"login, current user", 12, 0, 32767, "Current CON device", "Current user"},
        {"login, user 257", 12, 0, 257, "Current CON device", "invalid USER parameter"},
        {"command 0", 0, c, k, "", ""},
        {"command 13", 13, c, k, "", ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        put(1, 0, 1, 1, 1, t.cmd, t.p1, t.p2);
        EXPECT_EQ(p1(1), t.text1);
        EXPECT_EQ(p2(1), t.text2);
    }
    // "Disconnect CON" is 14 characters; a buffer too small for it is cut,
    // terminated, and nothing past it is written.
    put(1, 0, 1, 1, 1, CFG_FKEY_CONNECT, 0, 0);
    char t[16];
    memset(t, 'x', sizeof(t));
    // Size 15 is the exact fit: 14 characters plus the terminator.
    EXPECT_EQ(cfgGetFKeyStrP2(r, 1, t, 15), 14);
    EXPECT_STREQ(t, "Disconnect CON");
    memset(t, 'x', sizeof(t));
    // The size counts the terminator, so 6 leaves room for 5 characters, and the return value is
    // the cut length, not the full one.
    EXPECT_EQ(cfgGetFKeyStrP2(r, 1, t, 6), 5);
    EXPECT_STREQ(t, "Disco");
    EXPECT_EQ(t[6], 'x');
    put(1, 0, 1, 1, 1, CFG_FKEY_CONNECT, c, 0);
    memset(t, 'x', sizeof(t));
    EXPECT_EQ(cfgGetFKeyStrP1(r, 1, t, 4), 3);
    // Building the string from 4 bytes brings the terminator into the comparison, so its position
    // is checked as well.
    EXPECT_EQ(std::string(t, 4), std::string(conText, 3) + '\0');
    EXPECT_EQ(t[4], 'x');
    memset(t, 'x', sizeof(t));
    // One byte holds just the terminator.
    EXPECT_EQ(cfgGetFKeyStrP1(r, 1, t, 1), 0);
    EXPECT_EQ(t[0], '\0');
    EXPECT_EQ(t[1], 'x');
    EXPECT_EQ(cfgGetFKeyStrP1(r, 1, t, 0), 0);
    EXPECT_EQ(cfgGetFKeyStrP1(r, 1, nullptr, 16), 0);
    // An entry out of range empties the buffer.
    memset(t, 'x', sizeof(t));
    EXPECT_EQ(cfgGetFKeyStrP1(r, CFG_FKEY_MAX + 1, t, 16), 0);
    EXPECT_EQ(t[0], '\0');
}

// Sixteen words hold 32 slots: slot s lives in word s modulo 16, in the low half below 16 and in
// the high half from 16 on.
TEST_F(CfgFKey, FavouriteSlotsAreHalvesOfTheirWords) {
    CfgConRecord& con = r->con[0];
    CfgUserRecord& user = r->user[0];
    memset(con.favourites, 0, sizeof(con.favourites));
    memset(user.favourites, 0, sizeof(user.favourites));
    // The cases build on each other and must stay in this order: word 0 goes from 7 to 0x00090007
    // to 0x00090005, each store keeping the other half.
    const struct {
        int slot, word;
        uint32_t cpu, stored;   // the word's value after the store
    } cases[] = {
        {0, 0, 7, 0x00000007},
        {16, 0, 9, 0x00090007},      // slot 16 leaves slot 0 as it was
        {0, 0, 0x10005, 0x00090005}, // low 16 bits only
        {15, 15, 512, 0x00000200},
        {31, 15, 3, 0x00030200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_EQ(cfgSetConFCpu(&con, c.slot, c.cpu), 0);
        EXPECT_EQ(cfgSetUserFCpu(&user, c.slot, c.cpu), 0);
        EXPECT_EQ(uint32_t(con.favourites[c.word]), c.stored);
        EXPECT_EQ(uint32_t(user.favourites[c.word]), c.stored);
        EXPECT_EQ(cfgGetConFCpu(&con, c.slot), c.cpu & 0xFFFF);
        EXPECT_EQ(cfgGetUserFCpu(&user, c.slot), c.cpu & 0xFFFF);
    }
    // Slot 16 still holds its 9 after the later store into slot 0 of the same word.
    EXPECT_EQ(cfgGetConFCpu(&con, 16), 9u);
    // Slots out of range and null records read 0 and change nothing.
    CfgConRecord before = con;
    for (int slot : {-1, 32}) {
        // The setter returns 0 for a good slot too, so the result proves nothing here; the byte
        // comparison after the loop does.
        EXPECT_EQ(cfgSetConFCpu(&con, slot, 1), 0);
        EXPECT_EQ(cfgGetConFCpu(&con, slot), 0u);
        EXPECT_EQ(cfgGetUserFCpu(&user, slot), 0u);
    }
    EXPECT_EQ(memcmp(&before, &con, sizeof(con)), 0);
    EXPECT_EQ(cfgGetConFCpu(nullptr, 0), 0u);
    EXPECT_EQ(cfgGetUserFCpu(nullptr, 0), 0u);
    EXPECT_EQ(cfgSetConFCpu(nullptr, 0, 1), 0);
    EXPECT_EQ(cfgSetUserFCpu(nullptr, 0, 1), 0);
}

// The favourite tests of the rights read the same slots.
TEST_F(CfgFKey, FavouriteTestsReadBothHalves) {
    int cpu = cfgFxCpu(r, {1});
    int con = cfgFxCon(r, {10});
    int user = cfgFxUser(r, "operator", "pw");
    memset(r->con[con - 1].favourites, 0, sizeof(r->con[con - 1].favourites));
    memset(r->user[user - 1].favourites, 0, sizeof(r->user[user - 1].favourites));
    EXPECT_EQ(cfgCpuIsConFavorite(r, cpu, con), 0);
    // Slot 20 is the high half of word 4 and slot 3 the low half of word 3, so between them the
    // two checks cover both halves.
    cfgSetConFCpu(&r->con[con - 1], 20, static_cast<uint32_t>(cpu));
    cfgSetUserFCpu(&r->user[user - 1], 3, static_cast<uint32_t>(cpu));
    // A hit returns the CPU number rather than 1, and a miss returns 0.
    EXPECT_EQ(cfgCpuIsConFavorite(r, cpu, con), cpu);
    EXPECT_EQ(cfgCpuIsUserFavorite(r, cpu, user), cpu);
}

}  // namespace
