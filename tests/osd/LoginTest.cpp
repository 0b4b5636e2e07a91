// Login, logout and the time-outs, driven through the OSD task's own queue
// on the simulated video console: the forced login, the login checks as a
// table of users, the remembered user of the configuration menu, who stays
// logged in across a close, the auto-logout and the display time-out on the
// injected clock, the macro login page with its frame, and what the switching
// pages ask of the console and the user.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mqueue.h>
#include <pthread.h>
#include <string>

#include "CFG.h"
#include "EDIT.h"
#include "HID.h"
#include "KEY.h"
#include "LOG.h"
#include "MAIN.h"
#include "MSG.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "OsdTestSupport.h"
#include "PAGE.h"
#include "PLAT.h"
#include "SCR.h"
#include "TSK.h"
#include "TestSupport.h"
#include "net/LanPeer.h"
#include "VIDEO.h"

namespace {

constexpr uint8_t CMD_OPEN = 3, CMD_KEY = 4, CMD_CLOSE = 5;
constexpr uint32_t FORCE_LOGIN = 0x10000;
constexpr uint32_t GROUP = 0x10000;

std::string videoRow(int row) { return osdVideoRow(row); }
std::string videoScreen() { return osdVideoScreen(); }

void setUser(int index, const char* name, const char* password, uint32_t rights, const char* fullName = "",
             uint32_t flags = CFG_FLAG_USED) {
    CfgUserRecord& u = cfgData.user[index - 1];
    memset(&u, 0, sizeof(u));
    snprintf(reinterpret_cast<char*>(u.name), sizeof(u.name), "%s", name);
    snprintf(reinterpret_cast<char*>(u.password), sizeof(u.password), "%s", password);
    snprintf(reinterpret_cast<char*>(u.fullName), sizeof(u.fullName), "%s", fullName);
    u.flags = flags;
    u.rights = rights;
}

class Login : public ::testing::Test {
protected:
    TempRoot root;
    std::string queue;
    mqd_t sender = static_cast<mqd_t>(-1);
    ScrDisplay layout{};   // the factory layout for typing

    void SetUp() override {
        osdTestScreenSetUp();
        queue = osdTaskPrepare("/zemrcpu_logintest_");
        layout.keyMouse = cfgData.sys.keyMouse;
        setUser(2, "alice", "Secret", 0, "Alice Smith");
        setUser(3, "team", "", 0, "", CFG_FLAG_USED | GROUP);
        setUser(4, "bob", "", 0);
        setUser(5, "carol", "x", 0);
        setUser(6, "carol", "y", 0);
        setUser(7, "dave", "d", 0);
        setUser(8, "dave", "d", CFG_RIGHT_ADMIN);
        ASSERT_EQ(simVideoInit(), 0);
        ASSERT_EQ(taskCreate(TASK_OSD1), 0);
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_OSD1].ready != 0; }));
    }
    void TearDown() override {
        g_nRestart = 1;
        for (int row : {TASK_OSD1, TASK_HID}) {
            if (!pthread_equal(taskData[row].thread, pthread_t{})) pthread_join(taskData[row].thread, nullptr);
            taskData[row].thread = pthread_t{};
        }
        if (sender != static_cast<mqd_t>(-1)) mq_close(sender);
        mq_unlink(queue.c_str());
        platClockScale(1.0);
        g_nRestart = 0;
        osdTestScreenTearDown();
    }
    void post(uint8_t code, uint8_t p1 = 0, uint8_t p2 = 0) {
        if (sender == static_cast<mqd_t>(-1)) sender = mq_open(queue.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_NE(sender, static_cast<mqd_t>(-1)) << strerror(errno);
        const char c[4] = {static_cast<char>(code), static_cast<char>(p1), static_cast<char>(p2), 0};
        ASSERT_TRUE(waitUntil([&] { return mq_send(sender, c, 4, 0) == 0; }, 5000)) << strerror(errno);
    }
    // Waits until the OSD thread has taken everything posted and waits again.
    void settle() {
        ASSERT_TRUE(waitUntil([this] {
            mq_attr a{};
            return mq_getattr(sender, &a) == 0 && a.mq_curmsgs == 0 && taskData[TASK_OSD1].state == TASK_WAITING;
        }));
        ASSERT_TRUE(simVideoSettle(5000));
    }
    void command(uint8_t code) {
        post(code);
        settle();
    }
    void key(int usage, int mod = 0) {
        post(CMD_KEY, static_cast<uint8_t>(mod), static_cast<uint8_t>(usage));
        settle();
    }
    // Types the text through the keys of the factory layout.
    void type(const std::string& text) {
        for (char ch : text) {
            bool found = false;
            for (int column = 0; column < 3 && !found; ++column)
                for (int usage = 0x04; usage <= 0x38 && !found; ++usage)
                    if (scrKeyCode(&layout, column, usage) == static_cast<uint8_t>(ch)) {
                        post(CMD_KEY, column == 0 ? 0 : column == 1 ? 0x02 : 0x40, static_cast<uint8_t>(usage));
                        found = true;
                    }
            ASSERT_TRUE(found) << "no key for " << ch;
        }
        settle();
    }
    // Name, Tab, password, Enter.
    void login(const std::string& name, const std::string& password) {
        type(name);
        key(KEY_TAB);
        type(password);
        key(KEY_ENTER);
    }
    static const OsdPage* page() { return scrDisplay.page; }
    static int focus() { return scrDisplay.inFocus != nullptr ? scrDisplay.inFocus->id : 0; }
    static int user() { return scrDisplay.user; }
    static std::string message() { return videoRow(SCR_ROWS - 2); }
    // Main menu: from " Extended Switch " down to " Configuration ".
    void enterConfiguration() {
        for (int i = 0; i < 3; ++i) key(KEY_DOWN);
        key(KEY_ENTER);
    }
    static void advanceSeconds(int s) { platClockAdvance(static_cast<int64_t>(s) * 1000000); }
    // Waits for the next tick of the OSD thread.
    static bool tickUntil(bool (*pred)()) { return waitUntil(pred, 10000); }
    // Waits for the next page update of the OSD thread.
    static void waitTick() {
        int before = scrDisplay.lastUpdate;
        ASSERT_TRUE(waitUntil([before] { return scrDisplay.lastUpdate != before; }, 10000));
        int seen = scrDisplay.lastUpdate;
        ASSERT_TRUE(waitUntil([seen] { return scrDisplay.lastUpdate != seen; }, 10000));
    }
    // From the Okay button: both fields emptied, the focus on the name.
    void clearFields() {
        key(KEY_TAB);
        ASSERT_EQ(focus(), 4001);
        for (int i = 0; i < 8; ++i) post(CMD_KEY, 0, 0x2A);
        key(KEY_TAB);
        for (int i = 0; i < 8; ++i) post(CMD_KEY, 0, 0x2A);
        key(KEY_TAB, 0x02);
    }
};

// With force login the OSD opens on the login page; Esc, Shift+Esc and the
// close command leave it up; the administrator's name in capitals and the
// password open the main menu.
TEST_F(Login, ForcedLoginHoldsThePageUntilAValidLogin) {
    cfgData.sys.options = uint32_t(cfgData.sys.options) | FORCE_LOGIN;
    command(CMD_OPEN);
    ASSERT_EQ(page(), &osdPLogin);
    EXPECT_NE(videoRow(20).find("Login"), std::string::npos) << videoScreen();
    EXPECT_NE(videoRow(22).find("User"), std::string::npos);
    EXPECT_NE(videoRow(27).find("Okay"), std::string::npos);
    EXPECT_EQ(focus(), 4001);
    key(KEY_ESC);
    EXPECT_EQ(page(), &osdPLogin);
    EXPECT_EQ(focus(), 4101) << "Esc goes to Cancel";
    key(KEY_ESC);
    key(KEY_ESC, 0x02);
    command(CMD_CLOSE);   // the USB task's Left Shift + Esc
    EXPECT_EQ(page(), &osdPLogin) << "the login was skipped";
    key(KEY_TAB, 0x02);   // from Cancel back to the name field
    key(KEY_TAB, 0x02);
    ASSERT_EQ(focus(), 4001);
    login("ADMIN", reinterpret_cast<const char*>(cfgData.user[0].password));
    EXPECT_EQ(page(), &osdPMenu) << videoScreen();
    EXPECT_EQ(user(), 1);
    EXPECT_NE(videoRow(4).find("Menu"), std::string::npos);
    // Nothing of the password is on the screen, nothing of the login logged.
    EXPECT_EQ(logCount("invalid user"), 0);
    // An administrator is logged out when the OSD closes.
    command(CMD_CLOSE);
    EXPECT_EQ(page(), nullptr);
    EXPECT_EQ(user(), 0);
}

// The login checks from F10 of the main menu (any user may log in there).
TEST_F(Login, TheLoginChecksAsATable) {
    struct Case {
        const char* name;
        const char* password;
        int user;          // logged in afterwards, 0 refused
        int focus;         // of the refused login
        int logged;        // "invalid user" lines
    };
    const Case cases[] = {
        {"alice", "Secret", 2, 0, 0},
        {"Alice SMITH", "Secret", 2, 0, 0},   // the full name, any case
        {"alice", "secret", 0, 4002, 0},      // the password's case counts: nothing logged
        {"alice", "", 0, 4002, 0},
        {"nobody", "pw", 0, 4001, 1},         // logged without the typed name
        {"team", "", 0, 4001, 1},             // a group never logs in
        {"bob", "", 4, 0, 0},                 // an empty password with an empty field
        {"bob", "x", 0, 4002, 0},
        {"carol", "y", 0, 4002, 0},           // the first carol decides
        {"carol", "x", 5, 0, 0},
        {"", "", 0, 4001, 1},
    };
    command(CMD_OPEN);
    ASSERT_EQ(page(), &osdPMenu);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.password);
        logCaptureStart();
        key(KEY_F1 + 9);   // F10: nobody logged in, the login page
        ASSERT_EQ(page(), &osdPLogin) << videoScreen();
        login(c.name, c.password);
        EXPECT_EQ(user(), c.user);
        EXPECT_EQ(logCount("invalid user"), c.logged);
        if (c.name[0] != 0) EXPECT_EQ(logCount(c.name), 0) << "the typed name reached the log";
        if (c.user != 0) {
            EXPECT_EQ(page(), &osdPMenu);
            key(KEY_F1 + 9);   // F10 logs out; the menu stays
            EXPECT_EQ(user(), 0);
            EXPECT_EQ(page(), &osdPMenu);
            EXPECT_NE(message().find("Logout ..."), std::string::npos) << videoScreen();
        } else {
            EXPECT_EQ(page(), &osdPLogin);
            EXPECT_EQ(focus(), c.focus);
            EXPECT_NE(message().find("Login data invalid ..."), std::string::npos) << videoScreen();
            key(KEY_ESC);   // Cancel: back to the main menu
            EXPECT_EQ(page(), &osdPMenu);
        }
    }
}

// The configuration asks for rights 0x20: the first of two equal names
// decides even when only the second has them. The administrator who logs
// in there holds the rights only inside: Esc on the configuration menu puts
// the user back who was logged in before.
TEST_F(Login, TheConfigurationLoginAndTheRememberedUser) {
    cfgData.sys.autoLogout = 5;
    command(CMD_OPEN);
    key(KEY_F1 + 9);
    login("alice", "Secret");
    ASSERT_EQ(user(), 2);
    enterConfiguration();
    ASSERT_EQ(page(), &osdPLogin) << videoScreen();
    login("dave", "d");
    EXPECT_EQ(page(), &osdPLogin);
    EXPECT_EQ(focus(), 4001);
    EXPECT_EQ(user(), 0) << "a failed attempt leaves nobody logged in";
    key(KEY_ESC);   // the page it came from
    ASSERT_EQ(page(), &osdPMenu);
    // alice again, then the administrator for the configuration.
    key(KEY_F1 + 9);
    login("alice", "Secret");
    enterConfiguration();
    ASSERT_EQ(page(), &osdPLogin);
    login("admin", reinterpret_cast<const char*>(cfgData.user[0].password));
    ASSERT_EQ(page(), &osdPConfig) << videoScreen();
    EXPECT_EQ(user(), 1);
    key(KEY_ESC);
    EXPECT_EQ(page(), &osdPMenu);
    EXPECT_EQ(user(), 2) << "the remembered user is not back";
    // alice survives a close (auto-logout 5 minutes) and reopens on the menu.
    command(CMD_CLOSE);
    EXPECT_EQ(user(), 2);
    command(CMD_OPEN);
    EXPECT_EQ(page(), &osdPMenu);
    EXPECT_EQ(user(), 2);
}

// Auto-logout 0 logs every user out at the close, so a forced login asks
// again; with a time the login outlasts the close until the time has run
// with the OSD closed, also on this board whose OSD serves no console.
TEST_F(Login, AutoLogoutOnTheInjectedClock) {
    cfgData.sys.options = uint32_t(cfgData.sys.options) | FORCE_LOGIN;
    command(CMD_OPEN);
    login("alice", "Secret");
    ASSERT_EQ(page(), &osdPMenu);
    command(CMD_CLOSE);
    EXPECT_EQ(user(), 0);
    command(CMD_OPEN);
    EXPECT_EQ(page(), &osdPLogin) << "auto-logout 0 did not ask again";

    cfgData.sys.autoLogout = 1;
    login("alice", "Secret");
    ASSERT_EQ(user(), 2);
    command(CMD_CLOSE);
    ASSERT_EQ(user(), 2);
    advanceSeconds(50);
    waitTick();   // ticks: less than the minute since the close
    EXPECT_EQ(user(), 2);
    advanceSeconds(15);
    ASSERT_TRUE(tickUntil([] { return scrDisplay.user == 0; }));
    EXPECT_EQ(logCount("scrUpdateTimeout(): AutoLogout USER=2"), 1);
    command(CMD_OPEN);
    EXPECT_EQ(page(), &osdPLogin);
    // While the OSD is up the time does not log out.
    login("alice", "Secret");
    ASSERT_EQ(page(), &osdPMenu);
    advanceSeconds(120);
    waitTick();
    EXPECT_EQ(user(), 2);
}

// The display time-out closes any page after the time without a command,
// but never the login page; with the time 0 pages stay up.
TEST_F(Login, TheDisplayTimeOutClosesAnyPageButTheLoginPage) {
    cfgData.sys.osdTimeout = 20;
    command(CMD_OPEN);
    key(KEY_DOWN);
    key(KEY_ENTER);
    ASSERT_EQ(page(), &osdPStatus);
    advanceSeconds(15);
    waitTick();
    EXPECT_EQ(page(), &osdPStatus);
    advanceSeconds(10);
    ASSERT_TRUE(tickUntil([] { return scrDisplay.page == nullptr; }));
    EXPECT_EQ(scrFlags(&scrDisplay).load() & SCR_PAGE_UP, 0u);

    command(CMD_OPEN);
    key(KEY_F1 + 9);
    ASSERT_EQ(page(), &osdPLogin);
    advanceSeconds(60);
    waitTick();
    EXPECT_EQ(page(), &osdPLogin);
    key(KEY_ESC);
    ASSERT_EQ(page(), &osdPMenu);

    cfgData.sys.osdTimeout = 0;
    advanceSeconds(600);
    waitTick();
    EXPECT_EQ(page(), &osdPMenu);
}

// The macro login page: a refused login shows "Login not possible !" and
// stays; an accepted one closes the OSD, and with no console behind the
// OSD (port 0) sends no frame.
TEST_F(Login, TheMacroLoginPage) {
    cfgData.sys.autoLogout = 5;
    command(CMD_OPEN);
    ASSERT_EQ(page(), &osdPMenu);
    // No tick while the page is put up from here: the queue wait becomes
    // very long.
    platClockScale(0.1);
    command(0);
    scrShowPage(&scrDisplay, &osdPFKeyLogin);
    platClockScale(10.0);
    settle();
    EXPECT_NE(videoRow(20).find("Macro Login"), std::string::npos) << videoScreen();
    login("alice", "wrong");
    EXPECT_EQ(page(), &osdPFKeyLogin);
    EXPECT_EQ(user(), 0);
    EXPECT_NE(message().find("Login not possible !"), std::string::npos) << videoScreen();
    EXPECT_EQ(logCount("invalid user"), 0);
    EXPECT_EQ(focus(), 4102) << "the field check leaves the focus";
    clearFields();
    login("nobody", "x");
    EXPECT_EQ(logCount("inLoginName(): invalid user"), 1);
    EXPECT_EQ(logCount("nobody"), 0);
    clearFields();
    login("alice", "Secret");
    EXPECT_EQ(page(), nullptr);
    EXPECT_EQ(user(), 2);
    EXPECT_EQ(rbOsd1Request.request.count, 0);
    EXPECT_EQ(logCount("inFKeyLoginPassword()"), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The macro login's '{ F' frame and the switching pages' helpers, on a
// display serving a console on port 9 (CON 1, its virtual CON 2).
// ---------------------------------------------------------------------------
namespace {

class ConsoleLogin : public ::testing::Test {
protected:
    ScrDisplay d{};
    void SetUp() override {
        cfgInit(&cfgData);
        logCaptureStart();
        setUser(2, "alice", "Secret", 0);
        cfgConInit(&cfgData, 1, 0);
        cfgConInit(&cfgData, 2, 0x10000);
        cfgData.con[0].vCon = 2;
        cfgData.con[0].ext[0] = 1;
        cfgData.con[0].extCount = 1;
        cfgExtInit(&cfgData, 1);
        cfgData.ext[0].type = CFG_TYPE_CON;
        cfgData.ext[0].owner = 1;
        cfgData.ext[0].port = 9;
        cfgData.ext[0].port2 = 10;
        cfgData.port[8].flags = uint32_t(cfgData.port[8].flags) | CFG_PORT_EXTENDER;
        cfgData.port[8].ext = 1;
        d.keyMouse = cfgData.sys.keyMouse;
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.conPort = 9;
        d.macroKey = 3;   // F4
        cfgData.sys.autoLogout = 5;   // the user outlasts the close
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    }
    void TearDown() override {
        scrShowPage(&d, nullptr);
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        cfgInit(&cfgData);
        logCaptureStop();
    }
    void key(int mod, int usage) { osdKey(&d, usage, mod); }
    void type(const char* text) {
        for (const char* p = text; *p != 0; ++p)
            for (int column = 0; column < 2; ++column)
                for (int usage = 0x04; usage <= 0x38; ++usage)
                    if (scrKeyCode(&d, column, usage) == static_cast<uint8_t>(*p)) {
                        key(column == 0 ? 0 : 0x02, usage);
                        column = 2;
                        break;
                    }
    }
    uint32_t word(int at) const {
        const uint8_t* b = rbOsd1Request.request.data + at;
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
};

}  // namespace

TEST_F(ConsoleLogin, TheMacroLoginSendsTheUsersMacroOrTheConsoles) {
    ASSERT_EQ(cfgVConFromPort(&cfgData, 9), 2);
    for (bool ownMacro : {false, true}) {
        SCOPED_TRACE(ownMacro ? "the user's own macro" : "the console's macro");
        rbOsd1Request.request.count = 0;
        if (ownMacro) cfgData.fkey[100].key = 0x80000000 | 3 << 16 | 2;   // alice's F4
        ASSERT_EQ(scrShowPage(&d, &osdPFKeyLogin), 0);
        type("alice");
        key(0, KEY_TAB);
        type("Secret");
        key(0, KEY_ENTER);
        EXPECT_EQ(d.page, nullptr) << "the OSD did not close";
        EXPECT_EQ(d.user, 2);
        ASSERT_EQ(rbOsd1Request.request.count, 13);
        const uint8_t* f = rbOsd1Request.request.data;
        EXPECT_EQ(f[0], 0x1B);
        EXPECT_EQ(f[1], '{');
        EXPECT_EQ(f[2], 'F');
        EXPECT_EQ(f[3] | f[4] << 8, 13);
        EXPECT_EQ(word(5), 1u);
        EXPECT_EQ(word(9), ownMacro ? 0x00030002u : 0x20030002u);
        EXPECT_EQ(logCount("inFKeyLoginPassword(): CON=3001 FKEY=F4"), ownMacro ? 2 : 1);
    }
}

TEST_F(ConsoleLogin, WhatTheSwitchingPagesAsk) {
    cfgData.con[0].cpu = 7;
    cfgData.con[0].cpu2 = 8;
    cfgData.user[1].lastCpu = 5;
    cfgEdit = cfgData;
    d.edit = &cfgEdit;
    struct Case {
        int link, local, user;
        int conCpu, conCpuLocal, userCpu, extPort, flag;
    };
    const Case cases[] = {
        {0, 0, 0, 7, 7, 0, 9, 0},
        {1, 0, 2, 8, 8, 5, 10, 0x10},
        {0, 2, 2, 7, 0xFFFFFF, 5, 9, 0},
    };
    for (const Case& c : cases) {
        d.conLink = c.link;
        d.localCpu = c.local;
        d.user = c.user;
        EXPECT_EQ(scrGetConCpu(&d, 1, 0), c.conCpu);
        EXPECT_EQ(scrGetConCpu(&d, 1, 1), c.conCpuLocal);
        EXPECT_EQ(scrGetConCpu(&d, 0, 1), 0);
        EXPECT_EQ(scrGetUserCpu(&d), c.userCpu);
        EXPECT_EQ(scrGetExtPort(&d, 1), c.extPort);
        EXPECT_EQ(scrGetExtPort(&d, 0), 0);
        EXPECT_EQ(scrGetExtPort(&d, 2049), 0);
        EXPECT_EQ(scrGetKVMPortFlag(&d), c.flag);
    }
    // The other port when the link's own is 0.
    cfgEdit.ext[0].port = 0;
    d.conLink = 0;
    EXPECT_EQ(scrGetExtPort(&d, 1), 10);
}

// ---------------------------------------------------------------------------
// As a user does it: the hotkey and the keystroke injector through the
// simulated USB keyboard.
// ---------------------------------------------------------------------------
namespace {

class LoginTyped : public ::testing::Test {
protected:
    TempRoot root;
    std::string queue;
    std::string password;
    void SetUp() override {
        osdTestScreenSetUp();
        queue = osdTaskPrepare("/zemrcpu_logintyped_");
        password = reinterpret_cast<const char*>(cfgData.user[0].password);
        osdTaskStart();
    }
    void TearDown() override { osdTaskStop(queue); }
    static void in(const std::string& line) { EXPECT_EQ(osdInject(line), "ok\n") << line; }
};

}  // namespace

// Force login: the hotkey opens the login page, Esc and Left Shift + Esc
// leave it up; the field takes Shift and AltGr characters of the layout;
// the administrator typed in capitals opens the menu and is logged out when
// Left Shift + Esc closes the OSD.
TEST_F(LoginTyped, TheForcedLoginTypedOnTheKeyboard) {
    cfgData.sys.options = uint32_t(cfgData.sys.options) | FORCE_LOGIN;
    osdOpenByHotkey();
    ASSERT_TRUE(waitUntil([] { return scrDisplay.page == &osdPLogin; }, 5000));
    EXPECT_NE(videoRow(20).find("Login"), std::string::npos) << videoScreen();
    in("key esc");
    in("key lshift+esc");
    EXPECT_EQ(scrDisplay.page, &osdPLogin);
    in("key lshift+tab");
    in("key lshift+tab");
    in("type Zy\xE2\x82\xAC@ab");   // Shift, QWERTZ, AltGr+E, AltGr+Q
    EXPECT_NE(videoRow(22).find("Zy\xE2\x82\xAC@ab"), std::string::npos) << videoScreen();
    for (int i = 0; i < 6; ++i) in("key backspace");
    in("type ADMIN");
    in("key tab");
    in("type " + password);
    EXPECT_NE(videoRow(24).find(std::string(password.size(), '*')), std::string::npos) << videoScreen();
    EXPECT_EQ(videoScreen().find(password), std::string::npos) << "the password shows";
    in("key enter");
    EXPECT_EQ(scrDisplay.page, &osdPMenu) << videoScreen();
    EXPECT_EQ(scrDisplay.user, 1);
    in("key lshift+esc");
    EXPECT_EQ(scrDisplay.page, nullptr);
    EXPECT_EQ(scrDisplay.user, 0);
}

// The firmware binary through its control socket: F10 asks for the login,
// a wrong name is refused on the screen and logged without the typed text,
// the administrator logs in, F10 logs out.
TEST(LoginFirmware, TheLoginThroughTheControlSocket) {
    TempRoot root(false);
    std::string password = osdFactoryPassword();
    FirmwareProcess fw;
    std::string chassis = osdFwChassis();
    ASSERT_TRUE(fw.start(root.dir, chassis, 10.0, {"--hid-queue", "/zemrcpu_loginfw_" + std::to_string(getpid()), "--port-offset", std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(osdFwReady(fw));
    ASSERT_TRUE(osdFwHotkey(fw));
    EXPECT_EQ(fw.control("key o"), "ok\n");
    auto shows = [&](const std::string& text) { return osdFwShows(fw, text); };
    ASSERT_TRUE(shows("Configuration")) << fw.control("screen");
    EXPECT_EQ(fw.control("key f10"), "ok\n");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    EXPECT_EQ(fw.control("type hunter2secret\nkey tab\ntype x\nkey enter"), "ok\nok\nok\nok\n");
    EXPECT_TRUE(shows("Login data invalid ...")) << fw.control("screen");
    EXPECT_TRUE(fw.waitFor("cmdLoginOkay(): invalid user", 5000)) << fw.output();
    EXPECT_EQ(fw.output().find("hunter2secret"), std::string::npos) << "the typed name reached the log";
    EXPECT_EQ(fw.control("key esc"), "ok\n");
    ASSERT_TRUE(waitUntil([&] { return fw.control("screen").find("Password") == std::string::npos; }, 10000))
        << fw.control("screen");
    EXPECT_EQ(fw.control("key f10"), "ok\n");
    ASSERT_TRUE(shows("Password")) << fw.control("screen");
    EXPECT_EQ(fw.control("type admin\nkey tab\ntype " + password + "\nkey enter"), "ok\nok\nok\nok\n");
    ASSERT_TRUE(waitUntil([&] { return fw.control("screen").find("Password") == std::string::npos; }, 10000))
        << fw.control("screen");
    EXPECT_EQ(fw.control("key f10"), "ok\n");
    EXPECT_TRUE(shows("Logout ...")) << fw.control("screen");
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(20000));
    mq_unlink(("/zemrcpu_loginfw_" + std::to_string(getpid())).c_str());
}
