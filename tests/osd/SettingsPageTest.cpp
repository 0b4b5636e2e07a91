// The settings pages through the page engine and the key handling on the
// simulated video console: their screens, the field limits typed through
// keys, what Okay sends (the live system section with only the rows the
// user changed), Cancel, the grid page's two frames, the syslog summary bit
// and live mask, " Set RTC ", and the open page. The frames are then run
// through the switching task's own request table.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "BIN.h"
#include "CFG.h"
#include "COMMIT.h"
#include "KEY.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "RTC.h"
#include "SETTINGS.h"
#include "SWITCH.h"
#include "SYS.h"
#include "TestSupport.h"
#include "net/LanPeer.h"
#include "VIDEO.h"

#include <unistd.h>

namespace {

constexpr int SYS = 104;            // the system section in the record
constexpr int MAT = 706300;         // the matrix table

// The US layout's usages of the characters the tests type.

std::string cells(int row, int column, int n) { return osdCells(row, column, n); }

uint32_t word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

class SettingsPageTest : public OsdEditorFixture {
protected:
    SettingsPageTest() : OsdEditorFixture({"(D(f(T{G", 70, false, false}) {}

    void prepare() override {
        memset(cfgEntry, 0, sizeof(cfgEntry));
        OsdEditorFixture::prepare();
    }
    void show(const OsdPage* p) { showPage(p); }
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    // The word at a record offset as the frames sent it.
    uint32_t sent(int offset) const {
        for (const auto& f : frames()) {
            if (f[2] == 'D' && offset >= SYS && offset < SYS + static_cast<int>(sizeof(CfgSystem)))
                return word(f.data() + 5 + offset - SYS);
            if (f[2] == 'f' && offset >= MAT) return word(f.data() + 9 + offset - MAT);
        }
        ADD_FAILURE() << "no frame holds offset " << offset;
        return 0;
    }
};

// ---------------------------------------------------------------------------
// The screens.
// ---------------------------------------------------------------------------
struct ScreenText {
    const OsdPage* page;
    int row, column;
    const char* text;
};

TEST_F(SettingsPageTest, EachPageShowsItsLabelsFieldsHelpTextsAndButtons) {
    snprintf(reinterpret_cast<char*>(cfgData.sys.device), CFG_NAME_LEN, "%s", "Matrix7");
    cfgData.sys.masterIp[3] = 192u;
    cfgData.sys.masterIp[0] = 5u;
    cfgData.sys.options = 0x4u;   // Auto Save
    cfgData.sys.keyMouse[0] = 1u;   // German DE
    cfgData.sys.net.ip[3] = 10u;
    cfgData.sys.sntp.zone = -3;
    snprintf(reinterpret_cast<char*>(cfgEntry[3].name), CFG_NAME_LEN, "%s", "Third");
    snprintf(reinterpret_cast<char*>(cfgData.mat[12].name), CFG_NAME_LEN, "%s", "Far");
    cfgData.mat[12].ports = 48u;
    const ScreenText table[] = {
        {&osdPConfigSystem, 1, 1, "Configuration"},
        {&osdPConfigSystem, 3, 6, "System"},
        {&osdPConfigSystem, 5, 8, "Device  :"},
        {&osdPConfigSystem, 5, 18, "Matrix7"},
        {&osdPConfigSystem, 5, 37, "Host name for network environment"},
        {&osdPConfigSystem, 10, 8, "Sub Matrix          :"},
        {&osdPConfigSystem, 10, 30, " N "},
        {&osdPConfigSystem, 12, 30, " Y "},
        {&osdPConfigSystem, 18, 8, "Master IP Address   :"},
        {&osdPConfigSystem, 18, 30, "192 ."},
        {&osdPConfigSystem, 18, 45, "005"},
        {&osdPConfigSystem, 21, 30, "1"},
        {&osdPConfigSystem, 21, 38, "Start ID for automatic assignment of real CPU devices"},
        {&osdPConfigSystem, 32, 6, "OSD Data CPU"},
        {&osdPConfigSystem, 36, 40, "200"},
        {&osdPConfigSystem, 37, 40, "German DE,129   "},
        {&osdPConfigSystem, 35, 87, " Cancel "},
        {&osdPConfigSystem, 37, 87, "  Okay  "},
        {&osdPConfigAccess, 4, 6, "Access"},
        {&osdPConfigAccess, 16, 8, "OSD Timeout    [sec]:"},
        {&osdPConfigAccess, 20, 36, "Show CPU connection info on all CON units"},
        {&osdPConfigAccess, 25, 77, " Cancel "},
        {&osdPConfigSwitch, 4, 6, "Switch"},
        {&osdPConfigSwitch, 12, 36, "which CPU will be disconnected automatically"},
        {&osdPConfigSwitch, 24, 87, "  Okay  "},
        {&osdPConfigNetwork, 4, 6, "Network Interface"},
        {&osdPConfigNetwork, 8, 26, "010"},
        {&osdPConfigNetwork, 12, 46, "Grid Multicast or Broadcast (255.255.255.255)"},
        {&osdPConfigNetwork, 35, 8, "Trace           : DEB"},
        {&osdPConfigNetwork, 33, 6, "Log Levels"},
        {&osdPConfigSnmp, 3, 6, "SNMP Agent"},
        {&osdPConfigSnmp, 10, 61, "Server #2"},
        {&osdPConfigSnmp, 32, 8, "Power Supply #4 :"},
        {&osdPConfigSnmp, 36, 87, "  Okay  "},
        {&osdPConfigDateTime, 4, 6, "Time Server"},
        {&osdPConfigDateTime, 10, 24, " GMT-03 "},
        {&osdPConfigDateTime, 14, 6, "Real Time Clock"},
        {&osdPConfigDateTime, 28, 66, " Set RTC "},
        {&osdPConfigDateTime, 23, 31, "hh = hours (0..23) mm = minutes (0..59) ss = seconds (0..59)"},
        {&osdPConfigOpen, 4, 6, "Open..."},
        {&osdPConfigOpen, 9, 8, " Default "},
        {&osdPConfigOpen, 18, 8, " File #4 "},
        {&osdPConfigOpen, 16, 23, "Third           "},
        {&osdPConfigOpen, 32, 87, "  Okay  "},
        {&osdPConfigGrid, 4, 6, "Matrix Grid"},
        {&osdPConfigGrid, 8, 57, "Active  Device             Ports"},
        {&osdPConfigGrid, 10, 65, "Far"},
        {&osdPConfigGrid, 10, 84, "48"},
        {&osdPConfigGrid, 23, 11, "* Any modification of an active grid will trigger a restart of that grid"},
    };
    const OsdPage* shown = nullptr;
    for (const ScreenText& t : table) {
        if (t.page != shown) {
            show(t.page);
            shown = t.page;
            settle();
        }
        std::string want = t.text;
        EXPECT_EQ(cells(t.row, t.column, static_cast<int>(want.size())), want) << "row " << t.row << ", column " << t.column;
    }
}

// ---------------------------------------------------------------------------
// Limits, typed.
// ---------------------------------------------------------------------------
struct Limit {
    const OsdPage* page;
    int id;
    const char* typed;
    int offset;          // record offset of the stored word
    uint32_t stored;
};

TEST_F(SettingsPageTest, TypedValuesAreClampedToTheFieldLimits) {
    const Limit table[] = {
        // A 4-wide field takes three characters: the fourth digit is not taken.
        {&osdPConfigAccess, 4009, "1500", 340, 150},
        {&osdPConfigAccess, 4009, "999", 340, 999},
        {&osdPConfigAccess, 4010, "-5", 348, 0xFFFFFFFFu},
        {&osdPConfigSwitch, 4005, "", 344, 0},
        {&osdPConfigSwitch, 4008, "12x", 352, 12},
        {&osdPConfigSystem, 4027, "255", 392, 25},
        {&osdPConfigSystem, 4027, "90", 392, 10},
        {&osdPConfigSystem, 4025, "12", 384, 9},
        {&osdPConfigSystem, 4017, "0", 356, 1},
        {&osdPConfigSystem, 4020, "40000", 368, 32000},
        {&osdPConfigSystem, 4012, "300", 332, 255},
        {&osdPConfigNetwork, 4002, "300", 232, 255},
        {&osdPConfigNetwork, 4027, "70000", 460, 65535},
        {&osdPConfigNetwork, 4014, "230", 760, 230},
        {&osdPConfigNetwork, 4014, "200", 760, 255},
        {&osdPConfigSnmp, 4035, "99999", 548, 65535},
        {&osdPConfigGrid, 4004, "999", MAT + 24, 576},
        {&osdPConfigGrid, 4004, "-1", MAT + 24, 0},
    };
    for (const Limit& c : table) {
        SCOPED_TRACE(std::to_string(c.id) + " \"" + c.typed + "\"");
        cfgInit(&cfgData);
        cfgData.sys.keyMouse[0] = 0u;
        cfgData.sys.cpuTimeout = 7u;
        cfgData.sys.multicastIp[0] = 1u;
        show(c.page);
        retype(c.id, c.typed);
        press(d.inOkay->id);
        ASSERT_EQ(frames().size(), c.page == &osdPConfigGrid ? 2u : 1u);
        EXPECT_EQ(sent(c.offset), c.stored);
        rbOsd1Request.request.count = 0;
    }
    // A first multicast octet outside 224..239 makes the whole address the
    // broadcast; one inside keeps the others.
    cfgInit(&cfgData);
    cfgData.sys.keyMouse[0] = 0u;
    cfgData.sys.multicastIp[0] = 1u;
    show(&osdPConfigNetwork);
    retype(4014, "200");
    press(d.inOkay->id);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sent(748 + 4 * i), 255u) << i;
    rbOsd1Request.request.count = 0;
    show(&osdPConfigNetwork);
    retype(4014, "230");
    press(d.inOkay->id);
    EXPECT_EQ(sent(748), 1u);
    EXPECT_EQ(sent(760), 230u);
}

// The double-click time of 255 ms is kept as 25 and shown as 250; a stored
// layout byte above 8 shows the layout with id 8; a stored time zone of 15
// shows +12, and the entry of -5 stores -5.
TEST_F(SettingsPageTest, StoredValuesShowWithinTheFieldLimits) {
    cfgData.sys.keyMouse[3] = 25u;
    cfgData.sys.keyMouse[0] = 0x0109u;
    show(&osdPConfigSystem);
    settle();
    EXPECT_EQ(cells(36, 40, 4), "250 ");
    EXPECT_EQ(cells(37, 40, 16), "Russian RU,1251 ");

    cfgData.sys.sntp.zone = 15;
    show(&osdPConfigDateTime);
    settle();
    EXPECT_EQ(cells(10, 24, 8), " GMT+12 ");
    focus(4006);
    for (int i = 0; i < 17; ++i) key(KEY_DOWN);
    settle();
    EXPECT_EQ(cells(10, 24, 8), " GMT-05 ");
    press(d.inOkay->id);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(sent(436)), -5);

    // The layout chooser stores the chosen layout's id in the low byte.
    show(&osdPConfigSystem);
    rbOsd1Request.request.count = 0;
    focus(4028);
    key(KEY_UP);   // from Russian RU (8) to German DE (1)
    press(d.inOkay->id);
    EXPECT_EQ(sent(380), 0x0101u);
}

// ---------------------------------------------------------------------------
// What Okay sends.
// ---------------------------------------------------------------------------
TEST_F(SettingsPageTest, OkaySendsNothingWithoutAChangeAndTheLiveSectionWithOne) {
    show(&osdPConfigSystem);
    press(4102);
    EXPECT_EQ(rbOsd1Request.request.count, 0);
    EXPECT_EQ(std::string(d.msgText), "");

    // A setting changed meanwhile through the switching task (as the API
    // would) is kept: the frame is the live section with the one change.
    show(&osdPConfigSystem);
    focus(4006);   // Auto Save
    key(0x2C);
    cfgData.sys.osdTimeout = 77u;
    cfgData.sys.options = uint32_t(cfgData.sys.options) | 0x100u;   // COM echo, from elsewhere
    CfgSystem want;
    memcpy(&want, &cfgData.sys, sizeof(want));
    want.options = uint32_t(want.options) | 0x4u;
    want.flags = uint32_t(want.flags) | 0x40000000u;
    press(4102);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 665u);
    EXPECT_EQ(f[0][0], BIN_ESC);
    EXPECT_EQ(f[0][1], '(');
    EXPECT_EQ(f[0][2], 'D');
    EXPECT_EQ(f[0][3], 0x99);
    EXPECT_EQ(f[0][4], 0x02);
    EXPECT_EQ(memcmp(f[0].data() + 5, &want, sizeof(want)), 0);
    EXPECT_EQ(std::string(d.msgText), "Updating configuration...");
    EXPECT_EQ(scrFlags(&d).load() & SCR_EDITED, 0u);

    apply();
    EXPECT_EQ(uint32_t(cfgData.sys.options) & 0x104u, 0x104u);
    EXPECT_EQ(uint32_t(cfgData.sys.osdTimeout), 77u);

    // A second Okay has nothing left to send.
    press(4102);
    EXPECT_EQ(rbOsd1Request.request.count, 0);
}

// " Sub Matrix " stays on the system page; once it is on, the OSD still
// takes the commands of its own keyboard.
TEST_F(SettingsPageTest, SubMatrixIsCommittedAndTheOsdKeepsItsOwnKeys) {
    show(&osdPConfigSystem);
    focus(4004);
    key(0x2C);
    press(4102);
    apply();
    ASSERT_EQ(uint32_t(cfgData.sys.options) & 0x1u, 0x1u);
    show(&osdPConfigSystem);
    OsdCommand tab{4, 0, KEY_TAB, 0};
    scrHandleCommand(&d, &tab);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4002));
}

// A stored value the field cannot hold stays unless the user edits that
// row: a 19-character device name in the 16-character field, a double-click
// time that is no multiple of 10, a layout byte above 8.
TEST_F(SettingsPageTest, RowsTheUserDidNotChangeStoreNothing) {
    const char* longName = "ABCDEFGHIJKLMNOPQRS";
    memcpy(cfgData.sys.device, longName, 19);
    cfgData.sys.keyMouse[3] = 5u;
    cfgData.sys.keyMouse[0] = 0x0109u;
    show(&osdPConfigSystem);
    settle();
    EXPECT_EQ(cells(5, 18, 17), "ABCDEFGHIJKLMNOPQ");
    // Cursor moves in the name and a chooser key that changes nothing.
    focus(4001);
    key(KEY_HOME);
    key(KEY_LEFT);
    focus(4028);
    key(KEY_END);   // already the last layout shown
    focus(4007);
    key(0x2C);
    press(4102);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(memcmp(frames()[0].data() + 5 + (196 - SYS), longName, 19), 0);
    EXPECT_EQ(sent(392), 5u);
    EXPECT_EQ(sent(380), 0x0109u);
    EXPECT_EQ(sent(336) & 0x100u, 0x100u);

    // Typing into the name stores it, cut to the field.
    rbOsd1Request.request.count = 0;
    cfgData.sys.keyMouse[0] = 0u;
    show(&osdPConfigSystem);
    focus(4001);
    key(0x2A);
    key(0x2A);
    type("xy");
    press(4102);
    char name[21] = {};
    memcpy(name, frames()[0].data() + 5 + (196 - SYS), 20);
    EXPECT_EQ(std::string(name), "ABCDEFGHIJKLMNOx");
}

TEST_F(SettingsPageTest, CancelRestoresEveryRowWithItsMessage) {
    cfgData.sys.osdTimeout = 30u;
    show(&osdPConfigAccess);
    focus(4001);
    key(0x2C);
    retype(4009, "5");
    settle();
    EXPECT_EQ(cells(6, 30, 3), " Y ");
    focus(4101);
    key(KEY_ENTER);
    settle();
    EXPECT_EQ(std::string(d.msgText), "Restoring configuration...");
    EXPECT_EQ(cells(6, 30, 3), " N ");
    EXPECT_EQ(cells(16, 30, 4), "30  ");
    EXPECT_EQ(scrFlags(&d).load() & SCR_EDITED, 0u);
    press(4102);
    EXPECT_EQ(rbOsd1Request.request.count, 0) << "Okay after Cancel sent the cancelled rows";

    // The keyboard layout chooser too.
    show(&osdPConfigSystem);
    focus(4028);
    key(KEY_DOWN);
    settle();
    EXPECT_NE(cells(37, 40, 16), "English US,103P ");
    focus(4101);
    key(KEY_ENTER);
    settle();
    EXPECT_EQ(cells(37, 40, 16), "English US,103P ");
}

TEST_F(SettingsPageTest, TheGridPageSendsTheSystemSectionThenTheMatrixTable) {
    snprintf(reinterpret_cast<char*>(cfgData.mat[1].name), CFG_NAME_LEN, "%s", "Old");
    show(&osdPConfigGrid);
    press(4102);
    EXPECT_EQ(rbOsd1Request.request.count, 0);

    show(&osdPConfigGrid);
    retype(4006, "new");   // matrix 1's name
    CfgSystem want;
    memcpy(&want, &cfgData.sys, sizeof(want));
    want.flags = uint32_t(want.flags) | 0x40000000u;
    press(4102);
    auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0][2], 'D');
    EXPECT_EQ(memcmp(f[0].data() + 5, &want, sizeof(want)), 0) << "the system section changed";
    ASSERT_EQ(f[1].size(), 1449u);
    EXPECT_EQ(f[1][2], 'f');
    EXPECT_EQ(f[1][3], 0xA9);
    EXPECT_EQ(f[1][4], 0x05);
    EXPECT_EQ(f[1][5] | f[1][6] << 8, 0);
    EXPECT_EQ(f[1][7] | f[1][8] << 8, 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f[1].data()) + 9 + 60 + 4), "new");
    apply();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfgData.mat[1].name)), "new");

    // The grid switch and a matrix's active flag.
    show(&osdPConfigGrid);
    focus(4001);
    key(0x2C);
    focus(4005);
    key(0x2C);
    press(4102);
    EXPECT_EQ(sent(336) & 0x10000000u, 0x10000000u);
    EXPECT_EQ(sent(MAT + 60), 0x80000000u | (uint32_t(cfgData.mat[1].flags) & 0x7FFFFFFFu));
}

// Syslog #2 alone sets the summary bit (both off clear it); the live syslog
// mask follows the level rows at once.
TEST_F(SettingsPageTest, SyslogSummaryBitAndLiveMask) {
    cfgData.sys.syslog[0].levels = 0x10u;
    cfgData.sys.syslog[1].levels = 0u;
    show(&osdPConfigNetwork);
    focus(4028);
    key(0x2C);
    focus(4053);   // syslog #2 INF
    key(0x2C);
    uint32_t maskBefore = cfgData.sys.syslogMask;
    press(4102);
    EXPECT_EQ(sent(216) & 0x40u, 0x40u);
    EXPECT_EQ(sent(472) & 0x40u, 0x40u);
    EXPECT_EQ(sent(440) & 0x40u, 0u);
    EXPECT_EQ(sent(500), 0x2u);
    EXPECT_EQ(uint32_t(cfgData.sys.syslogMask), 0x12u) << "was " << maskBefore;
    apply();
    EXPECT_EQ(uint32_t(cfgData.sys.net.flags) & 0x40u, 0x40u);

    show(&osdPConfigNetwork);
    focus(4028);
    key(0x2C);
    press(4102);
    EXPECT_EQ(sent(216) & 0x40u, 0u);

    // The NOT, WAR and ERR trace rows take no focus.
    show(&osdPConfigNetwork);
    for (int id : {4044, 4045, 4046}) EXPECT_EQ(scrGetInputOnID(&d, id)->state, OSD_DISABLED);
}

// " Set RTC " sends the clock fields filled from the clock when the page was
// shown, with the typed hour; without typing it sends nothing; the other
// rows' changes stay for Okay.
TEST_F(SettingsPageTest, SetRtcSendsTodaysDateWithTheTypedHourAndKeepsOtherEdits) {
    show(&osdPConfigDateTime);
    uint32_t date = rtcGetDate();
    press(4101);
    EXPECT_EQ(rbOsd1Request.request.count, 0);

    show(&osdPConfigDateTime);
    settle();
    EXPECT_EQ(cells(16, 18, 2), std::string(1, '0' + (date >> 12 & 0xF)) + std::string(1, '0' + (date >> 8 & 0xF)));
    focus(4006);
    key(KEY_DOWN);   // time zone 0 -> -1
    retype(4015, "7");
    press(4101);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 12u);
    EXPECT_EQ(f[0][2], 'T');
    EXPECT_EQ(f[0][7], 0x07);
    EXPECT_EQ(f[0][9], date & 0xFF);
    EXPECT_EQ(f[0][10], date >> 8 & 0xFF);
    EXPECT_EQ(f[0][11], date >> 16 & 0xFF);
    EXPECT_GE(f[0][8], 1);
    EXPECT_LE(f[0][8], 7);
    EXPECT_EQ(std::string(d.msgText), "Setting system time...");
    apply();
    std::string rtc = root.read("/sim/rtc");
    char want[32];
    snprintf(want, sizeof(want), "20%02X-%02X-%02X 07:", date >> 16 & 0xFF, date >> 8 & 0xFF, date & 0xFF);
    EXPECT_EQ(rtc.substr(0, strlen(want)), want) << rtc;

    // The time zone change is still pending; Okay sends it and no clock.
    EXPECT_NE(scrFlags(&d).load() & SCR_EDITED, 0u);
    press(4103);
    f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][2], 'D');
    EXPECT_EQ(static_cast<int32_t>(sent(436)), -1);
}

TEST_F(SettingsPageTest, OpenChoosesAFileAndOkaySendsItsNumber) {
    show(&osdPConfigOpen);
    // Cancel and Okay are disabled until a file is chosen: Tab never
    // reaches them, and Enter there sends nothing.
    EXPECT_EQ(scrGetInputOnID(&d, 4102)->state, OSD_DISABLED);
    for (int i = 0; i < 12; ++i) {
        key(KEY_TAB);
        EXPECT_LT(d.inFocus->id, 4100);
    }
    press(4102);
    EXPECT_EQ(rbOsd1Request.request.count, 0);
    show(&osdPConfigOpen);

    press(4004);   // " File #3 "
    EXPECT_EQ(std::string(d.msgText), "To restart configuration File #3 press the Okay button.");
    EXPECT_EQ(scrGetInputOnID(&d, 4001)->state, OSD_DISABLED);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, 4101));
    press(4102);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    ASSERT_EQ(f[0].size(), 17u);
    EXPECT_EQ(f[0][1], '{');
    EXPECT_EQ(f[0][2], 'G');
    EXPECT_EQ(word(f[0].data() + 5), 5u);
    EXPECT_EQ(word(f[0].data() + 9), 3u);
    EXPECT_EQ(word(f[0].data() + 13), 0u);
    EXPECT_EQ(std::string(d.msgText), "Restarting matrix...");
    EXPECT_EQ(scrGetInputOnID(&d, 4102)->state, OSD_DISABLED);

    rbOsd1Request.request.count = 0;
    show(&osdPConfigOpen);
    press(4001);
    press(4102);
    ASSERT_EQ(frames().size(), 1u);
    EXPECT_EQ(word(frames()[0].data() + 9), 0u);
}

// ---------------------------------------------------------------------------
// The firmware binary, driven through its simulated keyboard.
// ---------------------------------------------------------------------------
// The screen row of the control socket's "screen" answer.
std::string screenRow(const std::string& screen, int row) {
    size_t at = 0;
    for (int r = 0; r < row && at != std::string::npos; ++r) {
        at = screen.find('\n', at);
        if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos) return "";
    size_t end = screen.find('\n', at);
    return screen.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// An administrator logs in on the way to the configuration menu, opens the
// system page, switches " Auto Save " on and presses Okay; shown again, the
// page reads the switching task's stored setting.
TEST(SettingsFirmware, AnOptionTypedOnTheSystemPageIsStoredByTheSwitchingTask) {
    cfgInit(&cfgData);   // the factory administrator, as the binary has it
    std::string password(reinterpret_cast<const char*>(cfgData.user[0].password));
    TempRoot root(false);
    FirmwareProcess fw;
    std::string chassis = osdFwChassis();
    // At the real rate: a key held past the repeat delay of a faster clock
    // would come twice.
    ASSERT_TRUE(fw.start(root.dir, chassis, 1.0, {"--hid-queue", "/zemrcpu_setfw_" + std::to_string(getpid()), "--port-offset", std::to_string(lanFreePortOffset())}));
    ASSERT_TRUE(osdFwReady(fw, "usb 1 keyboard claimed"));
    auto shows = [&](const std::string& text) { return osdFwShows(fw, text); };
    ASSERT_TRUE(osdFwHotkey(fw));
    ASSERT_TRUE(osdFwConfigurationMenu(fw, password));
    fw.control("key enter");   // " System "
    ASSERT_TRUE(shows("Auto Save")) << fw.control("screen");
    EXPECT_EQ(screenRow(fw.control("screen"), 12).substr(30, 3), " N ");
    for (int i = 0; i < 5; ++i) fw.control("key tab");
    fw.control("key space");
    fw.control("key enter");
    ASSERT_TRUE(shows("Updating configuration...")) << fw.control("screen");
    fw.control("key esc");
    ASSERT_TRUE(shows("Factory Reset")) << fw.control("screen");
    fw.control("key enter");
    ASSERT_TRUE(shows("Auto Save")) << fw.control("screen");
    EXPECT_EQ(screenRow(fw.control("screen"), 12).substr(30, 3), " Y ") << fw.control("screen");
}

}  // namespace
