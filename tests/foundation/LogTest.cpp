// Log ring, trace file and system log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

// Drives the log through its public calls and checks the three places a line can end up: the ring
// of 512 records in memory, the system log lines and the trace file. Each test gets a temporary
// folder as the platform root, fixed masks, cleared role flags and a fresh ring, while a hook
// collects every system log line with its priority. Ring checks read logHead and logFile directly,
// so they depend on how slots are numbered. The trace file tests either write the ring out and
// load it again or build files byte by byte, some of them damaged.
struct SyslogLine {
    int priority;
    std::string text;
};
// The hook runs on whichever thread logs. In ThreadsShareTheRing four threads still reach it
// although syslogMask is 0, because a level in the trace mask also goes to the system log. The
// tests read the vector without the lock, once no other thread is logging.
std::mutex capturedMutex;
std::vector<SyslogLine> captured;

void captureLine(int priority, const char* line) {
    std::lock_guard<std::mutex> lock(capturedMutex);
    captured.push_back({priority, line});
}

// The path as the log calls take it. The platform root goes in front of it on the host, so tests
// that open the file themselves must use hostPath().
const char* const kTracePath = "/home/orvan/log/trace.log";

class LogTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override {
        std::string tmpl = ::testing::TempDir() + "logtest.XXXXXX";
        // mkdtemp() overwrites the six X characters in place, so it needs a writable buffer that
        // ends in a zero byte.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root = buf.data();
        ASSERT_EQ(platSetRoot(root.c_str()), 0);
        std::filesystem::create_directories(root + "/home/orvan/log");
        // The records carry local time. With the zone fixed to UTC, a clock value made with
        // timegm() reads back as the same hour on every host.
        setenv("TZ", "UTC", 1);
        tzset();
        // 252 is binary 11111100: one bit per level, with levels 2 to 7 on and 0 and 1 off.
        cfgData.sys.traceMask = 252;
        cfgData.sys.syslogMask = 252;
        g_nMasterCpu = g_nSlaveCpu = g_nPrimaryCpu = g_nSecondaryCpu = 0;
        // The hook is in place before logInit(), so the line from the start is captured and then
        // cleared. The ring still holds that line, so a test that doesn't call clearRing() begins
        // with one record and nextSlot at 1.
        platSetLogHook(captureLine);
        logInit();
        captured.clear();
    }
    void TearDown() override {
        platSetLogHook(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Empties the ring so a test starts from no records at all.
    static void clearRing() {
        memset(&logHead, 0, sizeof(logHead));
        memset(logFile, 0, sizeof(logFile));
    }
    // Texts of the valid records, oldest first.
    static std::vector<std::string> ringTexts() {
        std::vector<std::string> out;
        // The oldest record lies recordCount slots behind nextSlot. The subtraction is done in int
        // because it can go below zero: after 600 messages it is 88 - 512 = -424, and adding 512
        // gives slot 88.
        int slot = static_cast<int>(logHead.nextSlot) - static_cast<int>(logHead.recordCount);
        while (slot < 0) slot += LOG_RING_SIZE;
        for (uint32_t i = 0; i < logHead.recordCount; ++i)
            out.emplace_back(logFile[(slot + i) % LOG_RING_SIZE].text);
        return out;
    }
    std::string hostPath(const char* path) const { return root + path; }

    // Builds one record as it lies in the file: level, date and time as little-endian words, then
    // 64 bytes of text, 12 + 64 = 76 in all. The text may not be longer than 64 bytes. Passing
    // textBytes as 64 fills the field completely and leaves no terminating zero.
    static std::vector<uint8_t> record(uint32_t level, const char* text, size_t textBytes = 0) {
        std::vector<uint8_t> r(76, 0);
        putLE32(r.data(), level);
        putLE32(r.data() + 4, 0x20261217);
        putLE32(r.data() + 8, 0x09053000);
        if (textBytes == 0) textBytes = strlen(text);
        memcpy(r.data() + 12, text, textBytes);
        return r;
    }
    // The count goes into the header as given and need not match the records, and tailBytes adds a
    // piece of an unfinished record. That is how a test makes a file that promises more than it
    // holds.
    void writeFile(uint32_t magic, uint32_t count, const std::vector<std::vector<uint8_t>>& records,
                   size_t tailBytes = 0) const {
        std::vector<uint8_t> bytes(8);
        putLE32(bytes.data(), magic);
        putLE32(bytes.data() + 4, count);
        for (const auto& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
        bytes.insert(bytes.end(), tailBytes, 'x');
        std::ofstream f(hostPath(kTracePath), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(LogTest, InitClearsTheRingAndLogsItsOwnLine) {
    logAdd(2, "one");
    logAdd(2, "two");
    captured.clear();
    logInit();
    EXPECT_EQ(logHead.recordCount, 1u);
    EXPECT_EQ(logHead.nextSlot, 1u);
    EXPECT_EQ(ringTexts(), std::vector<std::string>{"logInit(): log initialized"});
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].text, "[CPU]: logInit(): log initialized");
    EXPECT_EQ(captured[0].priority, 5);
}

TEST_F(LogTest, FactoryMasksDropLevelsZeroAndOne) {
    clearRing();
    for (int level = 0; level < 8; ++level) logPrint(level, "lvl %d", level);
    ASSERT_EQ(logHead.recordCount, 6u);
    // Slot 0 holds level 2 and slot 5 level 7, as dropped levels take up no slot.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(logFile[i].level, static_cast<uint32_t>(i + 2));
    ASSERT_EQ(captured.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(captured[i].text, "[CPU]: lvl " + std::to_string(i + 2));
        EXPECT_EQ(captured[i].priority, 7 - (i + 2));   // level 7 is priority 0 (emergency)
    }
}

TEST_F(LogTest, EachMaskDecidesItsOwnDestination) {
    clearRing();
    cfgData.sys.traceMask = 1u << 2;
    cfgData.sys.syslogMask = 1u << 3;
    logAdd(3, "syslog only");       // not in the ring
    logAdd(2, "trace mask");        // trace mask alone also reaches the system log
    logAdd(4, "neither");
    EXPECT_EQ(logPrint(4, "neither %d", 1), 0);
    EXPECT_EQ(ringTexts(), std::vector<std::string>{"trace mask"});
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(captured[0].text, "[CPU]: syslog only");
    EXPECT_EQ(captured[1].text, "[CPU]: trace mask");
}

TEST_F(LogTest, LevelsOutsideZeroToSevenAreNotLogged) {
    clearRing();
    // With all bits set the masks let everything through, so only the range check can turn these
    // levels away. Level 31 even has a bit of its own in the mask.
    cfgData.sys.traceMask = 0xFFFFFFFF;
    cfgData.sys.syslogMask = 0xFFFFFFFF;
    for (int level : {-1, 8, 31, 32, 1000}) {
        logAdd(level, "bad");
        EXPECT_EQ(logPrint(level, "bad %d", level), 0);
        logSyslog(7, level, 0, 0, "bad");
        logSyslog(0, level, 0, 0, "bad");
    }
    EXPECT_EQ(logHead.recordCount, 0u);
    EXPECT_TRUE(captured.empty());
}

TEST_F(LogTest, RingKeepsTheNewest512) {
    clearRing();
    for (int i = 0; i < 600; ++i) logPrint(2, "msg %d", i);
    EXPECT_EQ(logHead.recordCount, 512u);
    // 600 messages end at slot 600 - 512 = 88. The newest, msg 599, is in slot 87 and the oldest
    // one left, msg 88, is in slot 88.
    EXPECT_EQ(logHead.nextSlot, 88u);
    std::vector<std::string> texts = ringTexts();
    EXPECT_EQ(texts.front(), "msg 88");
    EXPECT_EQ(texts.back(), "msg 599");
    EXPECT_STREQ(logFile[87].text, "msg 599");
}

TEST_F(LogTest, LongTextsAreCut) {
    clearRing();
    std::string hundred(100, 'a');
    logAdd(2, hundred.c_str());
    // The text field has 64 bytes, so 63 characters and the terminating zero fit. The system log
    // line isn't bound by that and carries all 100.
    EXPECT_EQ(strlen(logFile[0].text), 63u);
    EXPECT_EQ(std::string(logFile[0].text), hundred.substr(0, 63));
    EXPECT_EQ(captured.back().text, "[CPU]: " + hundred);

    // A stale longer text in the slot leaves no trace behind a shorter one.
    logHead.nextSlot = 0;
    logAdd(2, "short");
    for (size_t i = 5; i < sizeof(logFile[0].text); ++i) EXPECT_EQ(logFile[0].text[i], 0) << i;

    std::string twoHundred(200, 'b');
    // The formatted text is cut to 127 characters, and the system log line is cut to 127 again
    // with its prefix included: 7 for "[CPU]: " leaves 120 of the text.
    EXPECT_EQ(logPrint(2, "%s", twoHundred.c_str()), 127);
    EXPECT_EQ(captured.back().text.size(), 127u);
    EXPECT_EQ(captured.back().text, "[CPU]: " + twoHundred.substr(0, 120));
}

TEST_F(LogTest, EmptyAndMissingTexts) {
    clearRing();
    EXPECT_EQ(logPrint(2, "%s", ""), 0);   // a text of length 0 is not logged
    std::string emptyFormat;
    EXPECT_EQ(logPrint(2, emptyFormat.c_str(), 0), 0);
    EXPECT_EQ(logPrint(2, nullptr), 0);
    EXPECT_EQ(logHead.recordCount, 0u);
    EXPECT_TRUE(captured.empty());

    logAdd(2, nullptr);                     // a null text gives an empty record
    ASSERT_EQ(logHead.recordCount, 1u);
    EXPECT_STREQ(logFile[0].text, "");
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].text, "[CPU]: ");
    // The result is the length of the text alone, here "x=42", without the prefix.
    EXPECT_EQ(logPrint(3, "x=%d", 42), 4);
}

TEST_F(LogTest, TextIsNeverUsedAsFormat) {
    logAdd(2, "100%s %n %x");
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(captured[0].text, "[CPU]: 100%s %n %x");
    // The line from logInit() is in slot 0, so this text is in slot 1 and nextSlot - 1 can't fall
    // below zero.
    EXPECT_STREQ(logFile[logHead.nextSlot - 1].text, "100%s %n %x");
}

TEST_F(LogTest, RolePrefixes) {
    struct Case {
        int master, slave, primary, secondary;
        const char* line;
    } cases[] = {
        {0, 0, 0, 0, "[CPU]: x"},  {1, 0, 0, 0, "[CPUm]: x"}, {0, 1, 0, 0, "[CPUs]: x"},
        {0, 0, 1, 0, "[CPU1]: x"}, {0, 0, 0, 1, "[CPU2]: x"}, {1, 1, 1, 1, "[CPUm]: x"},
        {0, 1, 1, 0, "[CPUs]: x"}, {0, 0, 1, 1, "[CPU1]: x"},
    };
    // The flags are tested in the order master, slave, primary, secondary, and the first one set
    // decides the prefix. With slave and primary both set the line reads CPUs.
    for (const Case& c : cases) {
        g_nMasterCpu = c.master;
        g_nSlaveCpu = c.slave;
        g_nPrimaryCpu = c.primary;
        g_nSecondaryCpu = c.secondary;
        captured.clear();
        logAdd(3, "x");
        ASSERT_EQ(captured.size(), 1u);
        EXPECT_EQ(captured[0].text, c.line);
    }
}

// The first argument of logSyslog() is the board: 0 gives this CPU's own prefix, 7 gives IO7. Only
// logAdd() at the end leaves a record in the ring. Its level 3 passes by the trace mask, while
// logSyslog() for board 0 drops the same level.
TEST_F(LogTest, IoBoardLinesGoToTheSystemLogOnly) {
    clearRing();
    g_nPrimaryCpu = 1;
    cfgData.sys.traceMask = 1u << 3;
    cfgData.sys.syslogMask = 1u << 4;
    logSyslog(7, 3, 0x20261217, 0x09053000, "port 3 up");
    logSyslog(7, 4, 0, 0, "only in syslog mask");   // an I/O board's line needs the trace mask
    logSyslog(0, 4, 0, 0, "own line");              // this board's needs the syslog mask
    logSyslog(0, 3, 0, 0, "own line in trace mask");
    logSyslog(7, 3, 0, 0, nullptr);
    logAdd(3, "board line");
    ASSERT_EQ(captured.size(), 4u);
    EXPECT_EQ(captured[0].text, "[IO7]: port 3 up");
    EXPECT_EQ(captured[0].priority, 4);
    EXPECT_EQ(captured[1].text, "[CPU1]: own line");
    EXPECT_EQ(captured[1].priority, 3);
    EXPECT_EQ(captured[2].text, "[IO7]: ");
    EXPECT_EQ(captured[3].text, "[CPU1]: board line");
    EXPECT_EQ(ringTexts(), std::vector<std::string>{"board line"});
}

TEST_F(LogTest, HostLinesAlsoOnStandardError) {
    ::testing::internal::CaptureStderr();
    logAdd(2, "taskMAIN: starting");
    std::string err = ::testing::internal::GetCapturedStderr();
    // Searches for the line instead of comparing the whole output, so other text on standard error
    // does no harm.
    EXPECT_NE(err.find("ZEMRCPU: [CPU]: taskMAIN: starting\n"), std::string::npos) << err;
}

TEST_F(LogTest, RecordsCarryTheLocalDateAndTime) {
    clearRing();
    struct tm tm = {};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 17;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_sec = 30;
    // Date and time are stored with one decimal digit per four bits, so 09:05:30 becomes
    // 0x09053000. The extra 250000 microseconds are a quarter of a second, and the low byte still
    // stays 00.
    platClockSet(static_cast<int64_t>(timegm(&tm)) * 1000000 + 250000);
    logAdd(5, "stamped");
    EXPECT_EQ(logFile[0].level, 5u);
    EXPECT_EQ(logFile[0].date, 0x20261217u);
    EXPECT_EQ(logFile[0].time, 0x09053000u);
}

TEST_F(LogTest, DateAndTimeTextsArePerThread) {
    EXPECT_EQ(logDate(0x20261217), 10);
    EXPECT_STREQ(logText(), "2026/12/17");
    std::string other;
    // The second thread copies its text into a string before it ends, so the check after join()
    // doesn't depend on that thread's own buffer.
    std::thread t([&] {
        logTime(0x09053012);
        other = logText();
    });
    t.join();
    EXPECT_EQ(other, "09:05:30.12");
    EXPECT_STREQ(logText(), "2026/12/17");   // untouched by the other thread
    EXPECT_EQ(logTime(0x09053000), 11);
    EXPECT_STREQ(logText(), "09:05:30.00");
}

TEST_F(LogTest, TraceFileRoundTrip) {
    clearRing();
    for (int i = 0; i < 600; ++i) logPrint(2, "old %d", i);   // wrapped: nextSlot 88
    logWrite(kTracePath);

    std::ifstream f(hostPath(kTracePath), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 8u + 512u * 76u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_EQ(getLE32(bytes.data() + 4), 512u);
    EXPECT_EQ(getLE32(bytes.data() + 8), 2u);                                          // level of the newest
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 8 + 12), "old 599");       // newest first
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 8 + 511 * 76 + 12), "old 88");

    logInit();
    for (int i = 1; i < 10; ++i) logPrint(2, "new %d", i);
    // Loading fills the free slots behind the records already there and leaves nextSlot alone. Ten
    // records are present, so 502 from the file fit: the newest ones, old 98 to old 599.
    logRead(kTracePath);
    EXPECT_EQ(logHead.recordCount, 512u);
    EXPECT_EQ(logHead.nextSlot, 10u);
    std::vector<std::string> texts = ringTexts();
    ASSERT_EQ(texts.size(), 512u);
    for (int i = 0; i < 502; ++i) EXPECT_EQ(texts[i], "old " + std::to_string(98 + i)) << i;
    EXPECT_EQ(texts[502], "logInit(): log initialized");
    for (int i = 1; i < 10; ++i) EXPECT_EQ(texts[502 + i], "new " + std::to_string(i));
}

TEST_F(LogTest, ShortTraceFileLoadsWhatIsThere) {
    clearRing();
    logAdd(2, "now");
    // Newest first; the header promises 5 records but only 3 and a part are there.
    writeFile(0x00010000, 5, {record(3, "c"), record(2, "b"), record(7, "a")}, 40);
    logRead(kTracePath);
    EXPECT_EQ(logHead.nextSlot, 1u);
    EXPECT_EQ(ringTexts(), (std::vector<std::string>{"a", "b", "c", "now"}));
    // The newest record of the file goes right before "now" in slot 0, which wraps round to slot
    // 511. The older ones follow in 510 and 509.
    EXPECT_EQ(logFile[511].level, 3u);
    EXPECT_EQ(logFile[511].date, 0x20261217u);
    EXPECT_EQ(logFile[511].time, 0x09053000u);
}

TEST_F(LogTest, TraceFilesThatAreIgnored) {
    struct Case {
        const char* name;
        bool create;
        uint32_t magic, count;
    } cases[] = {
        {"missing", false, 0x00010000, 1},
        {"wrong header", true, 0x00000100, 1},
        {"wrong header", true, 0x00020000, 1},
        {"count 0", true, 0x00010000, 0},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(hostPath(kTracePath));
        if (c.create) writeFile(c.magic, c.count, {record(2, "from file")});
        logInit();
        logRead(kTracePath);
        EXPECT_EQ(ringTexts(), std::vector<std::string>{"logInit(): log initialized"}) << c.name;
    }
    std::filesystem::remove(hostPath(kTracePath));
    // The length is given because the bytes contain zeros. The temporary stream closes at the end
    // of the statement, so the three bytes are on disk before logRead() opens the file.
    std::ofstream(hostPath(kTracePath), std::ios::binary).write("\0\0\1", 3);   // header cut short
    logInit();
    logRead(kTracePath);
    EXPECT_EQ(logHead.recordCount, 1u);
}

// A refused record is skipped and reading goes on, so "oldest" behind the three bad ones still
// loads. The 64 z characters fill the text field without a terminating zero, which is why that
// record is refused.
TEST_F(LogTest, BadRecordsFromAFileAreRefused) {
    clearRing();
    writeFile(0x00010000, 5,
              {record(2, "newest"), record(8, "level 8"), record(0xFFFFFFFF, "level -1"),
               record(4, std::string(64, 'z').c_str(), 64), record(7, "oldest")});
    logRead(kTracePath);
    EXPECT_EQ(ringTexts(), (std::vector<std::string>{"oldest", "newest"}));
    for (uint32_t i = 0; i < 512; ++i) EXPECT_LE(logFile[i].level, 7u);
}

TEST_F(LogTest, WriteToAFolderThatIsMissingChangesNothing) {
    EXPECT_EQ(logWrite("/home/orvan/nofolder/trace.log"), 0);
    EXPECT_FALSE(std::filesystem::exists(hostPath("/home/orvan/nofolder")));
}

TEST_F(LogTest, ThreadsShareTheRing) {
    clearRing();
    cfgData.sys.syslogMask = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) logPrint(2, "t%d m%d", t, i);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(logHead.recordCount, 512u);
    // Four threads with 200 messages each make 800, and 800 - 512 = 288. A lost step of nextSlot
    // would show here. Which messages remain depends on scheduling, so only their first letter is
    // checked.
    EXPECT_EQ(logHead.nextSlot, 800u % 512u);
    for (const std::string& s : ringTexts()) EXPECT_EQ(s[0], 't') << s;
}

}  // namespace
