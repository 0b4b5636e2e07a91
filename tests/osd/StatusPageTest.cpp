// The status pages drawn on the simulated video console: the network and
// SNMP pages from the running records, the firmware list from the module
// list of boards put into a simulated chassis, the temperature page from the
// crosspoint sensors and fan presets as the temperature watch leaves them,
// and the trace page over the log ring while it is written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CFG.h"
#include "CFGCHECK.h"
#include "ChassisBench.h"
#include "EEPROM.h"
#include "KEY.h"
#include "LOG.h"
#include "MOD.h"
#include "MS.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "OsdTestSupport.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "PLAT.h"
#include "SCR.h"
#include "SIM.h"
#include "TestSupport.h"
#include "VIDEO.h"
#include "../switch/SwModulFixture.h"

namespace {

std::string videoText(int row, int column, int n) { return osdCells(row, column, n); }

SimVideoCell videoCell(int row, int column) { return osdCell(row, column); }

const ScrColorScheme& scheme(int n) { return osdScheme(n); }

bool inScheme(int row, int column, int n) {
    SimVideoCell c = videoCell(row, column);
    return c.fg == scheme(n).fg && c.bg == scheme(n).bg;
}

void setIp(le32* words, int a, int b, int c, int d) {
    words[3] = a;
    words[2] = b;
    words[1] = c;
    words[0] = d;
}

int key(ScrDisplay* d, int usage) { return osdKey(d, usage); }

// A screen for tests whose fixture owns the live record and the log capture.
struct Screen {
    ScrDisplay d{};
    void start() {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        scrRead();
        platSetDisplay("", "", "");
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        ASSERT_EQ(simVideoInit(), 0);
        ASSERT_EQ(scrInit(&d, nullptr), 0);
    }
    void stop() {
        scrShowPage(&d, nullptr);
        scrClean(&d);
        simVideoStop();
        platSetDisplay("", "", "");
    }
    void show(const OsdPage* page) {
        ASSERT_EQ(scrShowPage(&d, page), 0);
        ASSERT_TRUE(simVideoSettle(5000));
    }
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
};

class StatusPageTest : public ::testing::Test {
protected:
    TempRoot root;
    Screen screen;
    ScrDisplay& d = screen.d;
    void SetUp() override {
        osdTestScreenSetUp();
        screen.start();
    }
    void TearDown() override {
        screen.stop();
        osdTestScreenTearDown();
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Network and SNMP.
// ---------------------------------------------------------------------------

// The page shows the running record: the second network record, or the
// fourth on the second board of a pair and on a secondary board. The syslog
// rows follow each server's own switch, not the summary bit.
TEST_F(StatusPageTest, NetworkPageShowsTheRunningRecordOfTheBoard) {
    CfgSystem& s = cfgData.sys;
    s.netActive.flags = 0x1 | 0x2;
    setIp(s.netActive.ip, 192, 168, 1, 10);
    setIp(s.netActive.mask, 255, 255, 255, 0);
    setIp(s.netActive.gateway, 192, 168, 1, 1);
    s.netActive2.flags = 0x800 | 0x400;
    setIp(s.netActive2.ip, 10, 0, 0, 7);
    setIp(s.netActive2.mask, 255, 0, 0, 0);
    setIp(s.netActive2.gateway, 10, 0, 0, 254);
    setIp(s.multicastIp, 239, 1, 2, 3);
    s.syslog[0].flags = 0;
    s.syslog[1].flags = 0x40;   // server 2 alone, the summary bit clear
    setIp(s.syslog[1].ip, 10, 1, 1, 2);
    s.syslog[1].port = 514;
    s.syslog[0].levels = 0x10;
    s.syslog[1].levels = 0x3;
    s.traceMask = 0x5;
    setIp(s.ldap.ip, 10, 9, 8, 7);
    s.ldap.port = 389;
    cfgTextSet(s.ldap.baseDn, sizeof(s.ldap.baseDn), "dc=example,dc=org");
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xFE};
    memcpy(macID, mac, 6);

    const struct {
        uint32_t flags;
        const char *dhcp, *ip, *mask, *gateway, *api, *ssl, *ldap;
    } cases[] = {
        {0, "YES", "192.168.001.010", "255.255.255.000", "192.168.001.001", "YES", "NO ", "NO "},
        {0x2000000, "NO ", "010.000.000.007", "255.000.000.000", "010.000.000.254", "NO ", "YES", "YES"},
        {0x8000000, "NO ", "010.000.000.007", "255.000.000.000", "010.000.000.254", "NO ", "YES", "YES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        s.flags = c.flags;
        screen.show(&osdPStatusNetwork);
        EXPECT_EQ(videoText(1, 1, 6), "Status");
        EXPECT_EQ(videoText(3, 6, 17), "Network Interface");
        EXPECT_EQ(videoText(16, 6, 16), "Network Services");
        EXPECT_EQ(videoText(33, 6, 10), "Log Levels");
        EXPECT_EQ(videoText(5, 8, 21), std::string("DHCP            : ") + c.dhcp);
        EXPECT_EQ(videoText(7, 8, 33), std::string("IP Address      : ") + c.ip);
        EXPECT_EQ(videoText(8, 26, 15), c.mask);
        EXPECT_EQ(videoText(9, 26, 15), c.gateway);
        EXPECT_EQ(videoText(11, 8, 33), "Multicast       : 239.001.002.003");
        EXPECT_EQ(videoText(13, 8, 35), "MAC ID          : 00:1A:2B:3C:4D:FE");
        EXPECT_EQ(videoText(18, 26, 3), c.api);
        EXPECT_EQ(videoText(18, 31, 35), "Enable API Service port (5555/5565)");
        EXPECT_EQ(videoText(20, 26, 3), c.ssl);
        EXPECT_EQ(videoText(22, 8, 21), "Syslog        #1: NO ");
        EXPECT_EQ(videoText(23, 26, 16), "000.000.000.000:");
        EXPECT_EQ(videoText(25, 8, 21), "Syslog        #2: YES");
        EXPECT_EQ(videoText(26, 8, 40), "Syslog Server #2: 010.001.001.002:514   ");
        EXPECT_EQ(videoText(28, 26, 3), c.ldap);
        EXPECT_EQ(videoText(29, 8, 37), "LDAP Server     : 010.009.008.007:389");
        EXPECT_EQ(videoText(30, 8, 36), "LDAP Base DN    : dc=example,dc=org ");
        EXPECT_EQ(videoText(35, 8, 65), "Trace           : DEB YES   INF NO    NOT YES   WAR NO    ERR NO ");
        EXPECT_EQ(videoText(36, 8, 65), "Syslog        #1: DEB NO    INF NO    NOT NO    WAR NO    ERR YES");
        EXPECT_EQ(videoText(37, 8, 65), "Syslog        #2: DEB YES   INF YES   NOT NO    WAR NO    ERR NO ");
        EXPECT_TRUE(inScheme(7, 26, 34));
        EXPECT_TRUE(inScheme(7, 8, 12));
        EXPECT_TRUE(inScheme(35, 30, 34));
    }
}

// Receiver 1 at column 26, receiver 2 at column 56: the trap bits of each
// record row by row, the addresses without their ports.
TEST_F(StatusPageTest, SnmpPageShowsBothReceiversSideBySide) {
    CfgSystem& s = cfgData.sys;
    s.netActive.flags = 0x20;
    s.trap[0].flags = 0x1 | 0x2 | 0x4000;
    s.trap[1].flags = 0x4 | 0x200;
    setIp(s.trap[0].ip, 10, 0, 0, 1);
    s.trap[0].port = 162;
    setIp(s.trap[1].ip, 172, 16, 0, 2);
    screen.show(&osdPStatusSnmp);
    EXPECT_EQ(videoText(3, 6, 10), "SNMP Agent");
    EXPECT_EQ(videoText(8, 6, 11), "SNMP Server");
    EXPECT_EQ(videoText(5, 8, 21), "Enable          : YES");
    EXPECT_EQ(videoText(10, 8, 62), "Enable Traps    : YES  Server #1                NO   Server #2");
    EXPECT_EQ(videoText(12, 8, 64), "Server Address  : 010.000.000.001               172.016.000.002 ");
    const struct {
        int row;
        const char* label;
        const char *one, *two;
    } rows[] = {{14, "Status          :", "YES", "NO "}, {15, "Temperature     :", "NO ", "YES"},
                {17, "Insert Board    :", "NO ", "NO "}, {26, "Fan Tray #1     :", "NO ", "YES"},
                {32, "Power Supply #4 :", "YES", "NO "}};
    for (const auto& r : rows) {
        EXPECT_EQ(videoText(r.row, 8, 17), r.label) << r.row;
        EXPECT_EQ(videoText(r.row, 26, 3), r.one) << r.row;
        EXPECT_EQ(videoText(r.row, 56, 3), r.two) << r.row;
    }
    // The rows stand in the table receiver by receiver, alternating.
    OsdOutputRow* last = scrGetOutputOnID(&d, 3042);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->index, 1);
    EXPECT_EQ(last->item, 0x4000);
    EXPECT_EQ(last->column, 56);
}

// ---------------------------------------------------------------------------
// Trace.
// ---------------------------------------------------------------------------
namespace {

// Logs records until the write index stands at slot, passing it once more
// than a whole ring; the text of record n is "record n".
int logUntil(int slot) {
    int n = 0;
    int start = static_cast<int>(logHead.nextSlot);
    int count = (slot - start + LOG_RING_SIZE) % LOG_RING_SIZE + LOG_RING_SIZE;
    for (; n < count; ++n) logPrint(n % 5, "record %i", n);
    return n;
}

std::string traceText(int line) { return videoText(6 + line, 2 + 27, 62); }

std::string padded(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

}  // namespace

// Line 0 of sub-page 1 is the newest record; sub-page 2 begins with the
// 33rd newest; with the write index at 5, line 5 of sub-page 1 is the record
// of slot 511. Date, time and level in their colours.
TEST_F(StatusPageTest, TracePageShowsTheRingNewestFirstOverItsSubPages) {
    cfgData.sys.traceMask = 0xFF;
    int n = logUntil(5);
    ASSERT_EQ(logHead.nextSlot, 5u);
    screen.show(&osdPStatusTrace);
    EXPECT_EQ(videoText(3, 2, 5), "Trace");
    EXPECT_EQ(videoText(5, 2, 30), "Date       Time        Message");
    EXPECT_EQ(traceText(0), padded("record " + std::to_string(n - 1), 62));
    EXPECT_EQ(traceText(4), padded("record " + std::to_string(n - 5), 62));
    EXPECT_EQ(traceText(5), padded(logFile[511].text, 62));
    EXPECT_EQ(traceText(31), padded("record " + std::to_string(n - 32), 62));
    std::string date = videoText(6, 2, 22);
    // "20YY/MM/DD hh:mm:ss.00": digits where the pattern has '9'.
    const char* shape = "2099/99/99 99:99:99.00";
    bool shaped = date.size() == strlen(shape);
    for (size_t i = 0; shaped && i < date.size(); ++i)
        shaped = shape[i] == '9' ? date[i] >= '0' && date[i] <= '9' : date[i] == shape[i];
    EXPECT_TRUE(shaped) << date;
    SimVideoCell dc = videoCell(6, 2);
    EXPECT_EQ(dc.fg, 15);
    EXPECT_EQ(dc.bg, 5);
    // Record n - 1 has level (n - 1) % 5; the five lines show every colour.
    const char* names[5] = {"DEB", "INF", "NOT", "WAR", "ERR"};
    const int colours[5] = {3, 12, 9, 13, 11};
    for (int line = 0; line < 5; ++line) {
        int level = (n - 1 - line) % 5;
        EXPECT_EQ(videoText(6 + line, 25, 3), names[level]) << line;
        EXPECT_EQ(videoCell(6 + line, 25).fg, colours[level]) << line;
        EXPECT_EQ(videoCell(6 + line, 29).fg, colours[level]) << line;
        EXPECT_EQ(videoCell(6 + line, 25).bg, 5) << line;
    }
    // The sub-page bar has the focus: PgDn goes to sub-page 2, End to 16.
    ASSERT_NE(d.inFocus, nullptr);
    EXPECT_EQ(d.inFocus->id, 4001);
    key(&d, KEY_PGDN);
    EXPECT_EQ(d.pageCopy.subPage, 2);
    screen.settle();
    EXPECT_EQ(traceText(0), padded("record " + std::to_string(n - 33), 62));
    key(&d, KEY_END);
    EXPECT_EQ(d.pageCopy.subPage, 16);
    screen.settle();
    // The last line of the last sub-page is the oldest record, the one the
    // next record will take the place of.
    EXPECT_EQ(traceText(31), padded("record " + std::to_string(n - 512), 62));
    key(&d, KEY_ESC);
    EXPECT_EQ(d.page, &osdPStatus);
}

// Other tasks log while the page is drawn: every line shows one record
// whole (the records are copied under the ring's lock; a thread checker
// run flags a read beside the writers).
TEST_F(StatusPageTest, TracePageDrawsWholeRecordsWhileOtherTasksLog) {
    cfgData.sys.traceMask = 0xFF;
    logCaptureStop();   // the writers' lines need not be kept
    std::atomic<bool> stop{false};
    std::string a(63, 'A'), b(63, 'B');
    for (int i = 0; i < LOG_RING_SIZE; ++i) logAdd(1, a.c_str());
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) logAdd(1, (i % 2 ? a : b).c_str());
    });
    screen.show(&osdPStatusTrace);
    for (int i = 0; i < 20; ++i) key(&d, i % 2 == 0 ? KEY_PGDN : KEY_PGUP);
    stop = true;
    writer.join();
    screen.settle();
    for (int line = 0; line < 32; ++line) {
        std::string t = traceText(line);
        EXPECT_TRUE(t == a.substr(0, 62) || t == b.substr(0, 62)) << line << ": " << t;
    }
}

// ---------------------------------------------------------------------------
// Temperature, on a 288-port chassis with the temperature watch.
// ---------------------------------------------------------------------------
namespace {

class StatusTemperatureTest : public ::testing::Test {
protected:
    ChassisBench bench;
    Screen screen;
    void SetUp() override {
        platClockScale(50.0);
        bench.start("matrix 288\n");
        memset(modMyData.version, ' ', 30);
        msInit();
        cfgCheck(&cfgData, 1);
        ASSERT_EQ(msReset(), 0);
        screen.start();
    }
    void TearDown() override {
        screen.stop();
        platClockScale(1.0);
    }
    static std::string control(const char* line) {
        SimReply reply;
        simCommand(line, &reply);
        return std::string(reply.text, reply.len);
    }
};

}  // namespace

// Before the first reading the fans run at their start preset 7 (046 %);
// code 14 at the sensors switches the matrix off and the next update of the
// page shows it, in its colour, with the new temperatures and presets.
TEST_F(StatusTemperatureTest, RowsFollowTheTemperatureWatchOnEveryUpdate) {
    ScrDisplay& d = screen.d;
    screen.show(&osdPStatusTemperature);
    EXPECT_EQ(videoText(4, 6, 11), "Temperature");
    EXPECT_EQ(videoText(6, 8, 19), "Temperature 1 : 000");
    EXPECT_EQ(videoText(12, 8, 19), "Temperature 4 : 000");
    EXPECT_EQ(videoText(6, 38, 19), "Fan Preset 1  : 046");
    EXPECT_EQ(videoText(8, 38, 19), "Fan Preset 2  : 046");
    EXPECT_EQ(videoText(6, 68, 24), "Switch Status : Enabled ");
    EXPECT_TRUE(inScheme(6, 84, 34));

    EXPECT_EQ(control("temperature 14"), "ok\n");
    platClockAdvance(30000000);
    msGetTempMon();
    ASSERT_EQ(msStatus & 0x2, 0x2);
    scrUpdatePage(&d, OSD_EV_TICK);
    screen.settle();
    EXPECT_EQ(videoText(6, 24, 3), "140");
    EXPECT_EQ(videoText(10, 24, 3), "140");
    EXPECT_EQ(videoText(6, 54, 3), "100");
    EXPECT_EQ(videoText(6, 84, 8), "Disabled");
    EXPECT_TRUE(inScheme(6, 84, 36));

    EXPECT_EQ(control("temperature 6"), "ok\n");
    platClockAdvance(30000000);
    msGetTempMon();
    scrUpdatePage(&d, OSD_EV_TICK);
    screen.settle();
    EXPECT_EQ(videoText(6, 24, 3), "080");
    EXPECT_EQ(videoText(8, 54, 3), "040");   // preset 6
    EXPECT_EQ(videoText(6, 84, 8), "Enabled ");
}

// ---------------------------------------------------------------------------
// Firmware, on a chassis with boards in slots 3 and 6.
// ---------------------------------------------------------------------------
namespace {

class StatusFirmwareTest : public SwModulFixture {
protected:
    Screen screen;
    void SetUp() override {
        chassis("matrix 48\nroles 00\nloopback off\nfront-switch off\nboard 3\nboard 6\n");
        ASSERT_EQ(startUp(), 0);
        screen.start();
    }
    void TearDown() override {
        screen.stop();
        SwModulFixture::TearDown();
    }
    static std::string version(int slot) {
        return std::string(modList[slot].version, strnlen(modList[slot].version, MOD_VERSION_LEN));
    }
};

}  // namespace

// The board's own line 000, then the occupied slots in order; a slot whose
// status holds only the bits that do not count is not listed. The selection
// moves with the keys and the list is rebuilt on every update.
TEST_F(StatusFirmwareTest, ListsTheOccupiedSlotsUnderTheBoardsOwnLine) {
    ScrDisplay& d = screen.d;
    modList[4].status = 0x04000000;
    modList[5].status = 0x10000000;
    ASSERT_NE(modList[3].status, 0u);
    ASSERT_NE(modList[6].status, 0u);
    screen.show(&osdPStatusFirmware);
    EXPECT_EQ(videoText(4, 6, 8), "Firmware");
    EXPECT_EQ(videoText(6, 7, 14), "Slot  Firmware");
    EXPECT_EQ(videoText(8, 8, 3), "000");
    EXPECT_TRUE(inScheme(8, 8, 12));
    EXPECT_EQ(videoText(8, 13, 30), padded(version(0), 30));
    EXPECT_TRUE(inScheme(8, 13, 34));
    EXPECT_EQ(videoText(10, 7, 37), " 003  " + padded(version(3), 30) + " ");
    EXPECT_EQ(videoText(11, 7, 37), " 006  " + padded(version(6), 30) + " ");
    EXPECT_EQ(videoText(12, 7, 37), std::string(37, ' '));
    EXPECT_EQ(scrGetItemsInputOnID(&d, 4001), 2);
    EXPECT_TRUE(inScheme(10, 8, 21));   // selected, focused
    EXPECT_TRUE(inScheme(11, 8, 23));
    key(&d, KEY_DOWN);
    screen.settle();
    EXPECT_TRUE(inScheme(10, 8, 23));
    EXPECT_TRUE(inScheme(11, 8, 21));

    // A board taken out leaves the list at the next update; the selection
    // stays on its slot.
    EXPECT_EQ(control("board remove 3"), "ok\n");
    scan();
    ASSERT_EQ(modList[3].status & ~0x14000000u, 0u);
    scrUpdatePage(&d, OSD_EV_TICK);
    screen.settle();
    EXPECT_EQ(videoText(10, 7, 6), " 006  ");
    EXPECT_TRUE(inScheme(10, 8, 21));
    EXPECT_EQ(videoText(11, 7, 37), std::string(37, ' '));
}
