// Date and time words and setting the battery-backed clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <linux/rtc.h>
#include <sstream>
#include <string>
#include <vector>

#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "RTC.h"
#include "config/CFG.h"

namespace {

// Filled by recordCommand through the command hook and emptied in SetUp, so a test sees just the
// commands it caused itself, in call order.
std::vector<std::string> commands;
// Handed back by recordCommand as the command's result; a test sets it non-zero to play a failing
// command.
int commandStatus = 0;
int recordCommand(const char* command) {
    commands.emplace_back(command);
    return commandStatus;
}

std::vector<std::string> lines;
void captureLine(int, const char* line) { lines.emplace_back(line); }

// timegm reads the fields as UTC whatever TZ says, so a test can set the clock in UTC and still
// expect local words. The fields are offset first: 2026-12 becomes tm_year 126 and tm_mon 11.
int64_t epochUs(int year, int month, int day, int hour, int min, int sec) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return static_cast<int64_t>(timegm(&tm)) * 1000000;
}

// Nothing is range-checked or normalised here: month 13 becomes tm_mon 12 and reaches rtcWrite as
// it is, which the refusal test depends on.
struct rtc_time rtcTime(int year, int month, int day, int hour, int min, int sec) {
    struct rtc_time t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

class RtcTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "rtctest.XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy of the
        // template.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root = buf.data();
        ASSERT_EQ(platSetRoot(root.c_str()), 0);
        // TZ belongs to the whole process, so it is set anew here; a test that switched to another
        // zone does not affect the next one.
        setenv("TZ", "UTC", 1);
        tzset();
        cfgData.sys.traceMask = 252;
        cfgData.sys.syslogMask = 252;
        g_nMasterCpu = g_nSlaveCpu = g_nPrimaryCpu = g_nSecondaryCpu = 0;
        commands.clear();
        commandStatus = 0;
        platSetCommandHook(recordCommand);
        platSetLogHook(captureLine);
        logInit();
        // Cleared after logInit so that a line logged during start-up cannot upset the exact
        // comparisons in the tests.
        lines.clear();
    }
    void TearDown() override {
        platSetCommandHook(nullptr);
        platSetLogHook(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A file that cannot be opened yields an empty string, so a missing file shows up as a failed
    // comparison.
    std::string readFile(const char* path) const {
        std::ifstream f(root + path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

TEST_F(RtcTest, DateAndTimeWordsInUtc) {
    // The expected words hold decimal digits as hex nibbles, YYYYMMDD and HHMMSScc: 09:05:30 is
    // 0x09053000, with the last byte for hundredths.
    struct Case {
        int y, mo, d, h, mi, s;
        uint32_t date, time;
    } cases[] = {
        {2026, 12, 17, 9, 5, 30, 0x20261217, 0x09053000},
        {2000, 1, 1, 0, 0, 0, 0x20000101, 0x00000000},
        {2099, 12, 31, 23, 59, 59, 0x20991231, 0x23595900},
        {2024, 2, 29, 12, 0, 7, 0x20240229, 0x12000700},
    };
    for (const Case& c : cases) {
        platClockSet(epochUs(c.y, c.mo, c.d, c.h, c.mi, c.s) + 990000);   // hundredths stay 00
        EXPECT_EQ(rtcGetDate(), c.date) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(rtcGetTime(), c.time) << c.h << ":" << c.mi << ":" << c.s;
    }
}

TEST_F(RtcTest, DateAndTimeWordsAreLocalTime) {
    // In a POSIX TZ string the sign counts west of UTC, so CET-1 is one hour ahead: 09:05:30 UTC
    // reads as 10:05:30.
    setenv("TZ", "CET-1", 1);
    tzset();
    platClockSet(epochUs(2026, 12, 17, 9, 5, 30));
    EXPECT_EQ(rtcGetDate(), 0x20261217u);
    EXPECT_EQ(rtcGetTime(), 0x10053000u);
    platClockSet(epochUs(2026, 12, 31, 23, 30, 0));   // already the new year in local time
    EXPECT_EQ(rtcGetDate(), 0x20270101u);
    EXPECT_EQ(rtcGetTime(), 0x00300000u);
}

TEST_F(RtcTest, WriteSetsTheClockThenTheSystemTime) {
    struct rtc_time t = rtcTime(2026, 12, 17, 9, 5, 30);
    EXPECT_EQ(rtcWrite(&t), 0);
    EXPECT_EQ(readFile("/sim/rtc"), "2026-12-17 09:05:30\n");
    EXPECT_EQ(commands, std::vector<std::string>{"hwclock --hctosys --rtc /dev/rtc0"});
    EXPECT_NE(readFile("/sim/commands.log").find("hwclock --hctosys --rtc /dev/rtc0\n"), std::string::npos);
    EXPECT_TRUE(lines.empty());

    // The whole file is compared, so a second write must replace the first time, not append to it.
    struct rtc_time later = rtcTime(2027, 1, 2, 23, 59, 59);
    EXPECT_EQ(rtcWrite(&later), 0);
    EXPECT_EQ(readFile("/sim/rtc"), "2027-01-02 23:59:59\n");
}

TEST_F(RtcTest, FailedSystemTimeUpdateIsReported) {
    // The clock is written before the command runs, so a failing command gives 1 but leaves the
    // new time in place.
    commandStatus = 1;
    struct rtc_time t = rtcTime(2026, 12, 17, 9, 5, 30);
    EXPECT_EQ(rtcWrite(&t), 1);
    EXPECT_EQ(readFile("/sim/rtc"), "2026-12-17 09:05:30\n");
    EXPECT_EQ(lines, std::vector<std::string>{"[CPU]: rtcWrite(): update system time failed"});
}

TEST_F(RtcTest, RefusedTimeRunsNoCommand) {
    // A valid write first gives the file known content, which the last check uses to show that no
    // refused time altered it.
    struct rtc_time good = rtcTime(2026, 12, 17, 9, 5, 30);
    ASSERT_EQ(rtcWrite(&good), 0);
    commands.clear();
    struct rtc_time bad[] = {
        rtcTime(2026, 13, 1, 0, 0, 0),   // month 12 of 0-11
        rtcTime(2026, 2, 29, 0, 0, 0),
        rtcTime(2026, 1, 1, 24, 0, 0),
        rtcTime(1969, 1, 1, 0, 0, 0),
    };
    for (const struct rtc_time& t : bad) {
        // Emptied on each pass, so every refused time must log exactly one line.
        lines.clear();
        EXPECT_LT(rtcWrite(&t), 0);
        EXPECT_EQ(lines, std::vector<std::string>{"[CPU]: rtcWrite(): ioctl failed (Invalid argument)"});
    }
    EXPECT_TRUE(commands.empty());
    EXPECT_EQ(readFile("/sim/rtc"), "2026-12-17 09:05:30\n");
}

TEST_F(RtcTest, MissingRecordOrDevice) {
    EXPECT_EQ(rtcWrite(nullptr), 1);
    EXPECT_TRUE(lines.empty());

    // A plain file where a folder is expected makes opening a path below it fail with ENOTDIR, the
    // error text expected below.
    std::ofstream(root + "/sim") << "not a folder";   // the simulated device cannot be opened
    struct rtc_time t = rtcTime(2026, 12, 17, 9, 5, 30);
    EXPECT_EQ(rtcWrite(&t), 1);
    EXPECT_EQ(lines, std::vector<std::string>{"[CPU]: rtcWrite(): open failed (Not a directory)"});
    EXPECT_TRUE(commands.empty());
}

}  // namespace
