// The user editor through the page engine and the key handling on the
// simulated video console: New, Edit, Delete, Cancel and Okay as keys drive
// them, the frames Okay sends (run through the switching task's own request
// table), the access lists and the rows by record kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "KEY.h"
#include "LIST.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "SWITCH.h"
#include "TestSupport.h"
#include "VIDEO.h"

#include <csignal>

namespace {

std::string cells(int row, int column, int n) {
    EXPECT_TRUE(simVideoSettle(5000));
    return osdCells(row, column, n);
}

void setText(uint8_t* field, size_t n, const char* s) {
    memset(field, 0, n);
    memcpy(field, s, strlen(s) < n ? strlen(s) : n);
}

class UserEditorTest : public OsdEditorFixture {
protected:
    UserEditorTest() : OsdEditorFixture({"(N", 40, false, false}) {}

    // User 1 keeps its own rights here.
    void prepare() override {
        for (int n = 1; n <= 3; ++n) {
            cfgCpuInit(&cfgData, n, 0);
            cfgData.cpu[n - 1].flags = uint32_t(cfgData.cpu[n - 1].flags) & ~0x40000000u;
        }
        addUser(3, "carol", "pw3");
    }
    static CfgUserRecord& addUser(int k, const char* name, const char* password, uint32_t flags = 0,
                                  uint32_t rights = 0) {
        CfgUserRecord& u = cfgData.user[k - 1];
        memset(static_cast<void*>(&u), 0, sizeof(u));
        setText(u.name, sizeof(u.name), name);
        setText(u.password, sizeof(u.password), password);
        u.flags = CFG_FLAG_USED | flags;
        u.rights = rights;
        return u;
    }
    void show() {
        showPage(&osdPConfigUser);
        ASSERT_TRUE(simVideoSettle(5000));
    }
    // Selects user k in the list.
    void select(int k) {
        int n = scrGetItemsInputOnID(&d, 4001);
        for (int i = 0; i < n; ++i)
            if (scrGetItemValueInputOnID(&d, 4001, i) == k) scrSetItemInputOnID(&d, 4001, i);
    }
    int items(int id) { return scrGetItemsInputOnID(&d, id); }
    // The record the single '( N' frame carries.
    CfgUserRecord sent() const {
        CfgUserRecord u{};
        auto f = frames();
        EXPECT_EQ(f.size(), 1u);
        if (f.size() != 1) return u;
        EXPECT_EQ(f[0].size(), 317u);
        memcpy(static_cast<void*>(&u), f[0].data() + 9, sizeof(u));
        return u;
    }
};

std::string text(const uint8_t* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

// New U. as an administrator does it: the first free record, its default
// name, every CPU under "No access"; a name, a password and its repeat
// typed, Okay appends it at the end of the list, selected, and sends it;
// the new user then logs in with that password.
TEST_F(UserEditorTest, NewUserIsAppendedSelectedSentAndLogsIn) {
    show();
    EXPECT_EQ(items(4001), 2);
    press(4101);
    EXPECT_EQ(cells(8, 53, 10), "USER_00002");
    EXPECT_EQ(items(4033), 3);
    EXPECT_EQ(items(4031), 0);
    EXPECT_EQ(d.inFocus->id, 4011);
    EXPECT_EQ(state(4001), OSD_DISABLED);
    retype(4012, "dave");
    retype(4014, "secret");
    retype(4015, "secret");
    key(KEY_ENTER);   // Enter in a field presses Okay
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(frames()[0][5], 1);
    CfgUserRecord u = sent();
    EXPECT_EQ(text(u.name), "dave");
    EXPECT_EQ(text(u.password), "secret");
    EXPECT_EQ(uint32_t(u.flags), CFG_FLAG_USED);
    apply();
    EXPECT_EQ(text(cfgData.user[1].name), "dave");
    EXPECT_EQ(items(4001), 3);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4001, 2), 2);
    EXPECT_EQ(scrGetItemInputOnID(&d, 4001), 2);
    EXPECT_EQ(state(4012), OSD_DISABLED);

    ASSERT_EQ(scrShowPage(&d, &osdPLogin), 0);
    d.user = 0;
    type("dave");
    key(KEY_TAB);
    type("secret");
    key(KEY_ENTER);
    EXPECT_EQ(d.user, 2);
}

// With "Enable new User" a new user starts with every CPU under "Full
// access"; v and n move the selected CPU and write its lock bits, and the
// last entry's move takes the focus to the target list.
TEST_F(UserEditorTest, NewUserWithOpenAccessAndTheAccessKeys) {
    cfgData.sys.options = uint32_t(cfgData.sys.options) | 0x20u;
    show();
    press(4101);
    EXPECT_EQ(items(4031), 3);
    EXPECT_EQ(items(4033), 0);
    focus(4031);
    key(osdKeyUsage('v'));
    EXPECT_EQ(items(4031), 2);
    EXPECT_EQ(items(4032), 1);
    EXPECT_EQ(cfgGetCLock4User(&cfgEdit, scrGetItemValueInputOnID(&d, 4032, 0), 2), 1);
    key(osdKeyUsage('n'));
    key(osdKeyUsage('n'));
    EXPECT_EQ(items(4031), 0);
    EXPECT_EQ(items(4033), 2);
    EXPECT_EQ(d.inFocus->id, 4033);
    press(4108);
    CfgUserRecord u = sent();
    EXPECT_NE(uint32_t(u.vLock[0]) & 0x7u, 0u);
    EXPECT_EQ(__builtin_popcount(uint32_t(u.vLock[0]) & 0x7u), 2);
    EXPECT_EQ(__builtin_popcount(uint32_t(u.cLock[0]) & 0x7u), 1);
}

// The user cases of Edit and Okay, each from a fresh show of the page.
TEST_F(UserEditorTest, UserCases) {
    struct Case {
        const char* what;
        int user;
        std::vector<std::pair<int, std::string>> typed;
        bool sends;
        void (*check)(const CfgUserRecord& u);
    };
    addUser(2, "bob", "pw2");
    const Case cases[] = {
        {"user 1 renamed keeps its factory name, rights and priority", 1,
         {{4012, "boss"}, {4011, "5"}},
         true,
         [](const CfgUserRecord& u) {
             EXPECT_EQ(text(u.name), "admin");
             EXPECT_EQ(uint32_t(u.rights), 255u);
             EXPECT_EQ(int32_t(uint32_t(u.priority)), 999);
             EXPECT_EQ(uint32_t(u.flags), CFG_FLAG_USED);
         }},
        {"the priority row takes three digits", 2, {{4011, "1000"}}, true,
         [](const CfgUserRecord& u) { EXPECT_EQ(int32_t(uint32_t(u.priority)), 100); }},
        {"letters as priority store 0", 2, {{4011, "abc"}}, true,
         [](const CfgUserRecord& u) { EXPECT_EQ(int32_t(uint32_t(u.priority)), 0); }},
        {"a repeat differing in its last character sends nothing", 2, {{4014, "abcd"}, {4015, "abce"}}, false,
         nullptr},
        {"a trailing blank is a different password", 2, {{4014, "abc "}, {4015, "abc"}}, false, nullptr},
        {"both empty commit an empty password", 2, {{4014, ""}, {4015, ""}}, true,
         [](const CfgUserRecord& u) { EXPECT_EQ(text(u.password), ""); }},
        {"the rights rows of a local user", 2, {}, true,
         [](const CfgUserRecord& u) { EXPECT_EQ(text(u.password), "pw2"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rbOsd1Request.request.count = 0;
        show();
        select(c.user);
        press(4105);
        ASSERT_EQ(d.inFocus->id, 4011);
        for (const auto& [id, s] : c.typed) retype(id, s);
        press(4108);
        if (!c.sends) {
            EXPECT_EQ(frames().size(), 0u);
            EXPECT_STREQ(d.msgText, "Password and Repeat Password are not identical.");
            EXPECT_NE(state(4108), OSD_DISABLED);
            continue;
        }
        CfgUserRecord u = sent();
        EXPECT_EQ(frames()[0][5], c.user - 1);
        c.check(u);
    }
}

// Delete: never of user 1; Enter right after it cancels; Okay sends the
// record as 308 zero bytes and takes the entry out of the list.
TEST_F(UserEditorTest, DeleteSendsAZeroRecordAndNeverUserOne) {
    show();
    select(1);
    EXPECT_EQ(state(4106), OSD_DISABLED);
    select(3);
    EXPECT_EQ(state(4106), OSD_ENABLED);
    press(4106);
    EXPECT_EQ(d.inFocus->id, 4107);
    key(KEY_ENTER);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_EQ(uint32_t(cfgEdit.user[2].flags), CFG_FLAG_USED);
    select(3);
    press(4106);
    press(4108);
    CfgUserRecord u = sent();
    const CfgUserRecord zero{};
    EXPECT_EQ(memcmp(&u, &zero, sizeof(u)), 0);
    EXPECT_EQ(frames()[0][5], 2);
    EXPECT_EQ(items(4001), 1);
}

// Okay sends the live record with only the rows the user changed: a switch
// of that user (its last CPU), a password set through the API meanwhile and
// a name longer than the row all survive an edit of the priority.
TEST_F(UserEditorTest, UnderAnOpenEditorOnlyTheChangedRowsAreApplied) {
    CfgUserRecord& bob = addUser(2, "bob_has_19_letters", "pw2");
    setText(bob.fullName, sizeof(bob.fullName), "a full name of thirty-four chars.");
    show();
    select(2);
    press(4105);
    retype(4011, "42");
    focus(4031);
    ASSERT_EQ(items(4031), 3);
    int moved = scrGetItemValueInputOnID(&d, 4031, 0);
    int other = scrGetItemValueInputOnID(&d, 4031, 1);
    key(osdKeyUsage('n'));
    cfgSetCLock4User(&cfgData, other, 2, 1);
    cfgData.user[1].lastCpu = 7u;
    setText(cfgData.user[1].password, sizeof(cfgData.user[1].password), "fromapi");
    press(4108);
    CfgUserRecord u = sent();
    EXPECT_EQ(int32_t(uint32_t(u.priority)), 42);
    EXPECT_EQ(uint32_t(u.lastCpu), 7u);
    EXPECT_EQ(text(u.password), "fromapi");
    EXPECT_EQ(text(u.name), "bob_has_19_letters");
    EXPECT_EQ(text(u.fullName), "a full name of thirty-four chars.");
    EXPECT_NE(uint32_t(u.vLock[0]) & 1u << (moved - 1), 0u);
    EXPECT_NE(uint32_t(u.cLock[0]) & 1u << (other - 1), 0u);
}

// A record taken by another channel while New had it, or removed while
// Edit had it, is never overwritten: the page says so and reloads.
TEST_F(UserEditorTest, ARecordChangedMeanwhileIsNeverOverwritten) {
    show();
    press(4101);
    retype(4012, "dave");
    addUser(2, "fromapi", "x");
    press(4108);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_STREQ(d.msgText, "User changed meanwhile. Please try again ...");
    EXPECT_EQ(text(cfgEdit.user[1].name), "fromapi");
    EXPECT_EQ(items(4001), 3);
    EXPECT_EQ(state(4012), OSD_DISABLED);
    select(3);
    press(4105);
    memset(static_cast<void*>(&cfgData.user[2]), 0, sizeof(CfgUserRecord));
    press(4108);
    EXPECT_EQ(frames().size(), 0u);
    EXPECT_EQ(items(4001), 2);
}

// Administrators and super users have every CPU under "Full access".
TEST_F(UserEditorTest, AdministratorsListEveryCpuUnderFullAccess) {
    CfgUserRecord& bob = addUser(2, "bob", "pw2", 0, CFG_RIGHT_SUPER);
    memset(bob.vLock, 0xFF, sizeof(bob.vLock));
    show();
    select(2);
    EXPECT_EQ(items(4031), 3);
    EXPECT_EQ(items(4033), 0);
}

// Rows by kind: a local group edits name, info and group; LDAP records
// never their access lists; an AD user without the lock offers only its
// group; the directory name of an LDAP record runs over three lines.
TEST_F(UserEditorTest, RowsAndChoicesByRecordKind) {
    addUser(4, "grp", "", 0x10000);
    addUser(5, "adgrp", "", 0x30000);
    CfgUserRecord& ad = addUser(6, "aduser", "x", 0x20000);
    ad.groupUser = 5u;
    addUser(7, "ldapuser", "x", 0, 0x100);
    show();
    select(4);
    EXPECT_EQ(cells(9, 35, 17), "Group Info      :");
    press(4105);
    EXPECT_EQ(state(4012), OSD_ENABLED);
    EXPECT_EQ(state(4014), OSD_DISABLED);
    EXPECT_EQ(state(4021), OSD_DISABLED);
    EXPECT_EQ(state(4031), OSD_ENABLED);
    press(4107);
    select(7);
    EXPECT_EQ(cells(9, 35, 17), "Login Name      :");
    press(4105);
    EXPECT_EQ(state(4014), OSD_ENABLED);
    EXPECT_EQ(state(4031), OSD_DISABLED);
    press(4107);
    select(6);
    EXPECT_EQ(cells(9, 35, 17), "AD CN=          :");
    EXPECT_EQ(items(4016), 2);
    EXPECT_EQ(scrGetItemValueInputOnID(&d, 4016, 1), 6);
    EXPECT_EQ(cells(13, 53, 22), "00005 adgrp           ");
    press(4105);
    EXPECT_EQ(state(4016), OSD_DISABLED);
    EXPECT_EQ(state(4012), OSD_DISABLED);
    EXPECT_EQ(state(4024), OSD_DISABLED);
    EXPECT_EQ(state(4021), OSD_ENABLED);
    press(4107);
    select(2);
    EXPECT_EQ(items(4016), 2);   // not assigned and the local group
}

// The directory name of an LDAP record in a chain of LDAP groups, longer
// than 72 characters, on three lines of 36.
TEST_F(UserEditorTest, ALongDirectoryNameRunsOverThreeLines) {
    CfgUserRecord& u = addUser(7, "ldapuser", "x", 0, 0x100);
    setText(u.fullName, sizeof(u.fullName), "a user with a long common name");
    u.groupUser = 8u;
    CfgUserRecord& g = addUser(8, "ldapgrp", "", 0x10000, 0x100);
    setText(g.fullName, sizeof(g.fullName), "an organisational unit far down");
    g.groupUser = 9u;
    setText(addUser(9, "top", "", 0x10000, 0x100).fullName, 36, "the organisational unit on top");
    char dn[108] = "";
    cfgGetUserLDN(&cfgData, 7, dn, sizeof(dn));
    std::string name = dn;
    ASSERT_GT(name.size(), 72u);
    show();
    select(7);
    EXPECT_EQ(cells(18, 61, 36), name.substr(0, 36));
    EXPECT_EQ(cells(19, 61, 36), name.substr(36, 36));
    EXPECT_EQ(cells(20, 61, static_cast<int>(name.size()) - 72), name.substr(72));
    select(3);
    EXPECT_EQ(cells(18, 61, 36), std::string(36, ' '));
}

// Each New button enables the rows of its kind; directory records never
// their access lists.
TEST_F(UserEditorTest, TheNewButtonsEnableTheRowsOfTheirKind) {
    struct Case {
        int button;
        uint32_t flags, rights;
        std::vector<int> enabled, disabled;
    };
    const Case cases[] = {
        {4101, 0x0, 0x0, {4012, 4013, 4014, 4015, 4016, 4021, 4024, 4025, 4031, 4033}, {4017}},
        {4102, 0x10000, 0x0, {4012, 4013, 4016, 4031, 4032}, {4014, 4015, 4021, 4024}},
        {4103, 0x0, 0x100, {4012, 4013, 4014, 4016, 4021, 4022, 4023, 4025}, {4024, 4031, 4033}},
        {4104, 0x10000, 0x100, {4012, 4013, 4016}, {4014, 4021, 4031}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        show();
        press(c.button);
        EXPECT_EQ(uint32_t(cfgEdit.user[1].flags), 0xC0000000u | c.flags);
        EXPECT_EQ(uint32_t(cfgEdit.user[1].rights), c.rights);
        for (int id : c.enabled) EXPECT_NE(state(id), OSD_DISABLED) << id;
        for (int id : c.disabled) EXPECT_EQ(state(id), OSD_DISABLED) << id;
        press(4107);
        EXPECT_EQ(uint32_t(cfgEdit.user[1].flags), 0u);
    }
}

// As an administrator does it on the firmware binary through the keystroke
// injector: the login, the way to the user editor, New U., a name, a
// password and its repeat, Okay; the switching task stores the record, and
// the new user then logs in with that password (and not with another).
TEST(UserEditorFirmware, ANewUserTypedOnTheKeyboardLogsIn) {
    TempRoot root(false);
    std::string password = osdFactoryPassword();
    FirmwareProcess fw;
    std::string chassis = osdFwChassis();
    ASSERT_TRUE(fw.start(root.dir, chassis, 10.0, {"--hid-queue", "/zemrcpu_userfw_" + std::to_string(getpid())}));
    ASSERT_TRUE(osdFwReady(fw));
    auto shows = [&](const std::string& t) { return osdFwShows(fw, t); };
    auto keys = [&](const std::string& lines) {
        std::string expect;
        for (char c : lines)
            if (c == '\n') expect += "ok\n";
        EXPECT_EQ(fw.control(lines.substr(0, lines.size() - 1)), expect) << lines;
    };
    keys("key lshift\nkey lshift\n");
    ASSERT_TRUE(waitUntil([&] { return fw.control("state").find("leds 0x06") != std::string::npos; }, 5000));
    keys("key o\n");
    ASSERT_TRUE(shows("Configuration")) << fw.control("screen");
    keys("key f10\n");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    keys("type admin\nkey tab\ntype " + password + "\nkey enter\n");
    ASSERT_TRUE(shows("F10:Logout")) << fw.control("screen");
    keys("key down\nkey down\nkey down\nkey enter\n");
    ASSERT_TRUE(shows("User Macros")) << fw.control("screen");
    keys(std::string("key down\n") + "key down\nkey down\nkey down\nkey down\nkey down\nkey down\n" +
         "key down\nkey down\nkey down\nkey down\nkey enter\n");
    ASSERT_TRUE(shows("User List")) << fw.control("screen");
    keys("key tab\nkey tab\nkey enter\n");
    ASSERT_TRUE(shows("USER_00002")) << fw.control("screen");
    keys("key tab\nkey end\n");
    for (int i = 0; i < 16; ++i) keys("key backspace\n");
    keys("type dave\nkey tab\nkey tab\ntype secret\nkey tab\ntype secret\nkey enter\n");
    ASSERT_TRUE(shows(" 00002 dave")) << fw.control("screen");
    keys("key esc\nkey esc\n");
    ASSERT_TRUE(shows("F10:Logout")) << fw.control("screen");
    keys("key f10\n");
    ASSERT_TRUE(shows("F10:Login")) << fw.control("screen");
    keys("key f10\n");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    keys("type dave\nkey tab\ntype secreT\nkey enter\n");
    EXPECT_TRUE(shows("Login data invalid ...")) << fw.control("screen");
    keys("key esc\n");
    ASSERT_TRUE(waitUntil([&] { return fw.control("screen").find("Password") == std::string::npos; }, 10000))
        << fw.control("screen");
    keys("key f10\n");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    keys("type dave\nkey tab\ntype secret\nkey enter\n");
    EXPECT_TRUE(shows("F10:Logout")) << fw.control("screen");
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(20000));
}
