// The OSD screen drawn on the simulated video console and read back through
// its terminal emulator: primitives, colours and schemes, the pointer
// cursor, desktop, boxes, windows and the message row; the display device
// rules of the host build; a tmux pane as the display.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "CFG.h"
#include "EEPROM.h"
#include "OsdTestSupport.h"
#include "PDISPLAY.h"
#include "PLAT.h"
#include "SCR.h"
#include "TXT.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

std::string videoRow(int row) { return osdVideoRow(row); }

SimVideoCell videoCell(int row, int column) { return osdCell(row, column); }

// The cells of one row from a column as text (ASCII cells only).
std::string videoText(int row, int column, int n) { return osdCells(row, column, n); }

class ScrDrawTest : public ::testing::Test {
protected:
    TempRoot root;
    ScrDisplay d{};
    bool video = true;

    void SetUp() override {
        osdTestScreenSetUp();
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
    }
    void TearDown() override {
        scrClean(&d);
        osdTestScreenTearDown();
    }
    void start() { osdTestScreenStart(&d); }
    // Waits until the emulator shows everything drawn so far.
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    void expectColours(int row, int column, int fg, int bg) {
        SimVideoCell c = videoCell(row, column);
        EXPECT_EQ(c.fg, fg) << "row " << row << " column " << column;
        EXPECT_EQ(c.bg, bg) << "row " << row << " column " << column;
    }
};

TEST_F(ScrDrawTest, PrintsAndFillsReadBackWithTheirCellsAndColours) {
    start();
    EXPECT_EQ(d.pairs, SCR_SCHEMES + 1);   // the schemes, then 0 on 0 of the set-up
    EXPECT_EQ(scrSetColor(&d, 15, 4), 0);
    EXPECT_EQ(scrPrintAt(&d, 3, 10, "Hello"), 0);
    EXPECT_EQ(scrPrint(&d, "!"), 0);               // goes on at the drawing position
    EXPECT_EQ(scrSetColor(&d, 2, 9), 0);
    EXPECT_EQ(scrPrintCenter(&d, 5, 51, "abc"), 0);   // 51 - 3 / 2 = 50
    EXPECT_EQ(scrPrintCenter(&d, 6, 51, "abcd"), 0);  // 49
    EXPECT_EQ(scrPrintRight(&d, 7, 100, "end"), 0);   // 98 to 100
    EXPECT_EQ(scrPrintText(&d, 8, 0, 1, "xy"), 3);    // would start at -1
    EXPECT_EQ(scrPrintText(&d, 8, 10, 3, "xy"), 3);   // no such alignment
    EXPECT_EQ(scrPrintAt(&d, 42, 0, "below"), 3);
    EXPECT_EQ(scrPrintAt(&d, 0, 102, "beside"), 3);
    EXPECT_EQ(scrPrintAt(&d, 20, 98, "abcdefgh"), 0);  // cut at the edge
    EXPECT_EQ(scrSetColor(&d, 13, 11), 0);
    EXPECT_EQ(scrFillRect(&d, 10, 20, 3, 5), 0);
    EXPECT_EQ(scrFillRect(&d, 40, 0, 5, 3), 0);        // rows past the window skipped
    EXPECT_EQ(scrFillRect(&d, 10, 102, 3, 5), 3);
    EXPECT_EQ(scrSetColor(&d, 0, 7), 0);
    EXPECT_EQ(scrFillRow(&d, 30), 0);
    EXPECT_EQ(scrFillRow(&d, -1), 3);
    settle();
    EXPECT_EQ(videoText(3, 10, 6), "Hello!");
    expectColours(3, 10, 15, 4);
    expectColours(3, 9, 15, 0);                          // the closed OSD's colours
    EXPECT_EQ(videoText(5, 50, 3), "abc");
    EXPECT_EQ(videoText(6, 49, 4), "abcd");
    EXPECT_EQ(videoText(7, 98, 3), "end");
    expectColours(7, 98, 2, 9);
    EXPECT_EQ(videoCell(8, 10).ch, static_cast<uint32_t>(' '));
    EXPECT_EQ(videoText(20, 98, 4), "abcd");
    EXPECT_EQ(videoRow(21), "");
    for (int r = 10; r < 13; ++r) {
        expectColours(r, 20, 13, 11);
        expectColours(r, 24, 13, 11);
        expectColours(r, 25, 15, 0);
    }
    expectColours(13, 20, 15, 0);
    expectColours(41, 2, 13, 11);
    for (int c : {0, 50, 101}) expectColours(30, c, 0, 7);
}

TEST_F(ScrDrawTest, CharactersComeFromTheLayoutsCodePageAndTheBarGlyphsAreOneCell) {
    start();
    const struct {
        int layout;
        const char* text;
        std::array<uint32_t, 3> cells;
    } cases[] = {
        {1, "\xE4\x80\xFC", {0xE4, 0x20AC, 0xFC}},         // Windows-1252
        {0, "a\x01z", {'a', ' ', 'z'}},                     // a control byte is a blank
        {1, "\x07\x18\x07", {0x2022, 0x2191, 0x2022}},      // but the two mark glyphs of the font
        {8, "\xE9\xC9\xB9", {0x0439, 0x0419, 0x2116}},      // Windows-1251
        {8, "\x85\x82\x85", {0x2588, 0x2592, 0x2588}},      // the bar glyphs in every layout
        {1, "\x85\x82\x85", {0x2588, 0x2592, 0x2588}},
    };
    int row = 2;
    for (const auto& c : cases) {
        cfgData.sys.keyMouse[0] = static_cast<uint32_t>(c.layout);
        EXPECT_EQ(scrPrintAt(&d, row++, 4, c.text), 0);
    }
    EXPECT_EQ(scrCharAt(&d, row, 4, 133), 0);
    EXPECT_EQ(scrCharAt(&d, row, 5, 130), 0);
    EXPECT_EQ(scrCharAt(&d, row, 102, 'x'), 3);
    settle();
    row = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(videoCell(row, 4 + i).ch, c.cells[static_cast<size_t>(i)]);
        EXPECT_EQ(videoCell(row, 7).ch, static_cast<uint32_t>(' '));   // one cell each
        ++row;
    }
    EXPECT_EQ(videoCell(row, 4).ch, 0x2588u);
    EXPECT_EQ(videoCell(row, 5).ch, 0x2592u);
}

TEST_F(ScrDrawTest, EverySchemeDrawsItsColoursAndACombinationKeepsOnePair) {
    start();
    for (const ScrColorScheme& s : scrIntColors) {
        EXPECT_EQ(scrSelectColor(&d, s.scheme), 0);
        scrPrintAt(&d, s.scheme, 0, "S");
    }
    EXPECT_EQ(scrSelectColor(&d, 38), 3);
    const int base = SCR_SCHEMES + 1;   // the schemes and 0 on 0 of the set-up
    EXPECT_EQ(d.pairs, base);           // every scheme is one of them
    // A new combination gets one pair however often it is drawn; a second new
    // one gets the next, and text in the first keeps its colours.
    scrSetColor(&d, 7, 9);
    scrPrintAt(&d, 0, 10, "first");
    EXPECT_EQ(d.pairs, base + 1);
    scrSelectColor(&d, 1);
    scrSetColor(&d, 7, 9);
    scrPrintAt(&d, 1, 10, "again");
    EXPECT_EQ(d.pairs, base + 1);
    scrSetColor(&d, 9, 7);
    scrPrintAt(&d, 2, 10, "second");
    EXPECT_EQ(d.pairs, base + 2);
    EXPECT_EQ(scrSetColor(&d, 16, 0), 3);   // no such colour: nothing changes
    EXPECT_EQ(d.fg, 9);
    EXPECT_EQ(d.pairs, base + 2);
    settle();
    for (const ScrColorScheme& s : scrIntColors) {
        SCOPED_TRACE(s.scheme);
        expectColours(s.scheme, 0, s.fg, s.bg);
    }
    expectColours(0, 10, 7, 9);
    expectColours(1, 10, 7, 9);
    expectColours(2, 10, 9, 7);
    // The small pages' table differs in its listed schemes only.
    d.smallPage = 1;
    scrSelectColor(&d, 12);
    EXPECT_EQ(d.fg, 15);
    EXPECT_EQ(d.bg, 0);
    scrSelectColor(&d, 11);
    EXPECT_EQ(d.fg, 4);
    EXPECT_EQ(d.bg, 8);
}

TEST_F(ScrDrawTest, DesktopMenuBoxAndWindowsStandInTheirSchemes) {
    snprintf(reinterpret_cast<char*>(cfgData.sys.device), CFG_NAME_LEN, "%s", "Matrix7");
    cfgData.sys.flags = uint32_t(cfgData.sys.flags) | 0x1000000 | 0x4000000;
    cfgData.grid.ownIndex = 2;
    cfgData.grid.own.flags = 0x10000;
    snprintf(reinterpret_cast<char*>(cfgData.user[0].name), CFG_NAME_LEN, "%s", "admin");
    start();
    d.user = 1;
    EXPECT_EQ(scrDrawDesktop(&d), 0);
    EXPECT_EQ(d.msgRow, 1);
    EXPECT_EQ(scrDrawMenu(&d, 4, 5, 10, 24, "Assignments"), 0);
    EXPECT_EQ(scrDrawWindow(&d, 20, 30, 5, 40, "Service Mode"), 0);
    EXPECT_EQ(scrDrawWindow(&d, 30, 30, 3, 10, nullptr), 0);
    EXPECT_EQ(scrDrawWindow(&d, 42, 0, 3, 10, "x"), 3);
    settle();
    EXPECT_EQ(videoText(0, 1, 9), "admin@CPU");
    std::string t3 = eepromFrame.text[2];
    EXPECT_EQ(videoText(0, 101 - static_cast<int>(t3.size()), static_cast<int>(t3.size())), t3);
    expectColours(0, 0, 9, 3);                  // frame colours
    expectColours(1, 50, 4, 8);                 // scheme 4, the title line
    expectColours(40, 50, 4, 8);                // scheme 5, the message row
    EXPECT_EQ(videoText(41, 1, 13), "Matrix7m:1(M)");
    expectColours(41, 60, 9, 3);
    std::string t4 = eepromFrame.text[3];
    EXPECT_EQ(videoText(41, 101 - static_cast<int>(t4.size()), static_cast<int>(t4.size())), t4);
    expectColours(2, 50, 3, 6);                 // scheme 1 between
    // Menu: title bar in scheme 7 with the title from column + 1, body in 8.
    EXPECT_EQ(videoText(4, 6, 11), "Assignments");
    expectColours(4, 5, 4, 8);
    expectColours(4, 28, 4, 8);
    expectColours(4, 29, 3, 6);
    expectColours(5, 5, 2, 5);
    expectColours(13, 28, 2, 5);
    expectColours(14, 5, 3, 6);
    // Windows: title bar in 11 and body in 12, or all in 12.
    EXPECT_EQ(videoText(20, 31, 12), "Service Mode");
    expectColours(20, 30, 4, 8);
    expectColours(21, 30, 2, 5);
    expectColours(24, 69, 2, 5);
    expectColours(25, 30, 3, 6);
    expectColours(30, 30, 2, 5);
    expectColours(32, 39, 2, 5);
    // Nobody logged in, no marks and no grid: "CPU" and the name alone.
    d.user = 0;
    cfgData.sys.flags = 0;
    cfgData.grid.ownIndex = 0;
    scrDrawDesktop(&d);
    settle();
    EXPECT_EQ(videoText(0, 1, 4), "CPU ");
    EXPECT_EQ(videoText(41, 1, 8), "Matrix7 ");
    // The closed and the open window of scrSendData.
    scrSendData(&d, 5);
    settle();
    expectColours(0, 0, 15, 0);
    EXPECT_EQ(videoRow(0), "");
    scrSendData(&d, 3);
    settle();
    expectColours(41, 101, 3, 6);
}

TEST_F(ScrDrawTest, MessageLevelsAndExpiryOnTheClock) {
    timeval real;
    gettimeofday(&real, nullptr);
    // Noon: ten seconds on never cross the daily wrap of clockMS.
    platClockSet((static_cast<int64_t>(real.tv_sec) / 86400 * 86400 + 12 * 3600) * 1000000);
    start();
    scrDrawDesktop(&d);
    const int row = SCR_ROWS - 2;
    auto shown = [&](const char* text, int fg, int bg) {
        settle();
        EXPECT_EQ(videoText(row, 1, static_cast<int>(strlen(text))), text);
        expectColours(row, 0, fg, bg);
        expectColours(row, 101, fg, bg);
    };
    scrShowMessage(&d, 1, "Writing configuration...");
    shown("Writing configuration...", 15, 14);
    platClockAdvance(9000 * 1000);
    scrUpdateMessage(&d);
    shown("Writing configuration...", 15, 14);
    platClockAdvance(1001 * 1000);
    scrUpdateMessage(&d);
    settle();
    EXPECT_EQ(videoRow(row), "");
    expectColours(row, 0, 4, 8);
    EXPECT_EQ(d.msgLevel, 0);
    // Levels 2 and 3 in their schemes; level 4 stays and keeps 1 to 3 out.
    scrShowMessage(&d, 3, "three");
    shown("three", 13, 11);
    scrShowMessage(&d, 2, "two");
    shown("two  ", 1, 13);
    scrShowMessage(&d, 4, "four");
    shown("four", 1, 13);
    scrShowMessage(&d, 2, "not shown");
    shown("four     ", 1, 13);
    platClockAdvance(60 * 1000 * 1000);
    scrUpdateMessage(&d);
    scrRefreshMessage(&d);
    shown("four", 1, 13);
    scrShowMessage(&d, 4, "other four");
    shown("other four", 1, 13);
    scrClearMessage(&d);
    settle();
    EXPECT_EQ(videoRow(row), "");
    expectColours(row, 0, 4, 8);
    // A text is cut at 63 characters; a refresh draws the message again.
    std::string longText(80, 'x');
    scrShowMessage(&d, 1, longText.c_str());
    EXPECT_EQ(strlen(d.msgText), 63u);
    scrSelectColor(&d, 5);
    scrFillRow(&d, row);
    scrRefreshMessage(&d);
    settle();
    EXPECT_EQ(videoRow(row), std::string(1, ' ') + std::string(63, 'x'));
    expectColours(row, 0, 15, 14);
    // A time ahead of the clock (the clock was set back) counts from now.
    d.msgTime = clockMS() + 5000;
    scrUpdateMessage(&d);
    EXPECT_EQ(d.msgTime, clockMS());
    // Without a message row nothing is shown.
    d.msgRow = 0;
    scrClearMessage(&d);
    EXPECT_EQ(d.msgLevel, 1);
    gettimeofday(&real, nullptr);
    platClockSet(static_cast<int64_t>(real.tv_sec) * 1000000 + real.tv_usec);
}

TEST_F(ScrDrawTest, PointerCursorFollowsTheMouseCellAndHides) {
    start();
    bool visible = true;
    int row = -1, column = -1;
    settle();
    simVideoCursor(&row, &column, &visible);
    EXPECT_FALSE(visible);
    EXPECT_EQ(scrSetCursor(&d, 7, 9), 0);
    EXPECT_EQ(d.mouse.x, 9 << 4);     // the factory shifts 4 and 5
    EXPECT_EQ(d.mouse.y, 7 << 5);
    // Drawing elsewhere leaves the terminal's cursor on the pointer cell.
    scrPrintAt(&d, 20, 40, "text");
    settle();
    simVideoCursor(&row, &column, &visible);
    EXPECT_TRUE(visible);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 9);
    EXPECT_EQ(scrSyncCursor(&d, 3, 4), 0);
    EXPECT_EQ(d.mouse.x, 9 << 4);
    settle();
    simVideoCursor(&row, &column, &visible);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(scrSetCursor(&d, 42, 0), 3);
    EXPECT_EQ(scrSetPos(&d, 10, 10), 0);   // hides the pointer
    scrPrint(&d, "x");
    settle();
    simVideoCursor(&row, &column, &visible);
    EXPECT_FALSE(visible);
    EXPECT_EQ(videoText(10, 10, 1), "x");
}

TEST_F(ScrDrawTest, TextCallbacksDrawAtTheirRow) {
    start();
    snprintf(eepromStart[2].text, sizeof(eepromStart[2].text), "%s", "Line two");
    eepromStart[2].colour = 12;
    eepromStart[3].text[0] = 0;
    memcpy(macID, "\x02\x4F\x4B\x10\x20\x3A", 6);
    OsdTextRow frame = {1, 1021, 0, 0, 0, 0, 0, {.fn = txtFrameColor}};
    EXPECT_EQ(frame.data.fn(&d, &frame, frame.type), 0);
    EXPECT_EQ(d.fg, static_cast<int>(eepromFrame.fg));
    scrFillRect(&d, 4, 35, 15, 32);
    OsdTextRow rows[] = {
        {2, 1021, 0, 10, 51, 2, 0, {.fn = txtStartInfo}},   // centred: 51 - 8 / 2
        {3, 1021, 0, 11, 51, 3, 0, {.fn = txtStartInfo}},   // empty line: nothing
        {4, 1021, 0, 12, 51, 9, 0, {.fn = txtStartInfo}},   // no such line
        {5, 1021, 0, 8, 43, 0, 0, {.fn = txtIPMAC}},
    };
    for (const OsdTextRow& r : rows) r.data.fn(&d, &r, r.type);
    settle();
    EXPECT_EQ(videoText(10, 47, 8), "Line two");
    expectColours(10, 47, 12, static_cast<int>(eepromFrame.bg));
    EXPECT_EQ(videoText(11, 35, 32), std::string(32, ' '));
    EXPECT_EQ(videoText(12, 35, 32), std::string(32, ' '));
    EXPECT_EQ(videoText(8, 43, 17), "02:4F:4B:10:20:3A");
    memcpy(macID, eepromDefault.mac1, 6);
}

// The set-up again (as service mode runs it) keeps the open terminal; the
// shut-down leaves the screen cleared in the closed OSD's colours.
TEST_F(ScrDrawTest, SetUpAgainReusesTheTerminalAndShutDownClears) {
    start();
    FILE* file = d.file;
    scrSetColor(&d, 7, 9);
    scrPrintAt(&d, 5, 5, "before");
    EXPECT_EQ(d.pairs, SCR_SCHEMES + 2);
    EXPECT_EQ(scrInit(&d, nullptr), 0);
    EXPECT_EQ(d.file, file);
    EXPECT_EQ(d.pairs, SCR_SCHEMES + 1);   // defined again from the start
    settle();
    EXPECT_EQ(videoRow(5), "");
    EXPECT_EQ(logCount("scrDisplayOn(): PORT=0 TYPE=INT"), 2);
    scrClean(&d);
    EXPECT_EQ(d.file, nullptr);
    EXPECT_EQ(d.window, nullptr);
    settle();
    expectColours(20, 50, 15, 0);
    EXPECT_EQ(scrPrintAt(&d, 1, 1, "after"), 3);
}

// Without a pseudo-terminal at the device node the OSD runs without a
// screen: nothing is drawn, the file the node names stays as it was, and the
// host's own console is never opened.
TEST_F(ScrDrawTest, WithoutAPseudoTerminalThereIsNoScreenAndNothingIsTouched) {
    root.write("/plain.txt", "");
    const struct {
        const char* what;
        std::string target;   // the node's link target, "" none
    } cases[] = {
        {"no node", ""},
        {"a regular file", root.path("/plain.txt")},
        {"a character device that is no terminal", "/dev/null"},
        {"the host's console", "/dev/tty1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(root.path("/dev/tty1").c_str());
        if (!c.target.empty()) {
            mkdir(root.path("/dev").c_str(), 0755);
            ASSERT_EQ(symlink(c.target.c_str(), root.path("/dev/tty1").c_str()), 0);
        }
        logCaptureStart();
        ScrDisplay none{};
        none.rows = SCR_ROWS;
        none.columns = SCR_COLUMNS;
        EXPECT_EQ(scrInit(&none, nullptr), 0);
        EXPECT_EQ(none.screen, nullptr);
        EXPECT_EQ(none.file, nullptr);
        EXPECT_EQ(logCount("the OSD runs without a screen"), 1);
        EXPECT_EQ(scrPrintAt(&none, 1, 1, "nothing"), 3);
        EXPECT_EQ(scrDrawDesktop(&none), 3);
        EXPECT_EQ(scrSetCursor(&none, 1, 1), 3);
        scrClean(&none);
        // No descriptor of this process names the host's console.
        for (int fd = 0; fd < 1024; ++fd) {
            char link[64], target[256] = {};
            snprintf(link, sizeof(link), "/proc/self/fd/%i", fd);
            if (readlink(link, target, sizeof(target) - 1) > 0) EXPECT_STRNE(target, "/dev/tty1");
        }
    }
    EXPECT_EQ(root.read("/plain.txt"), "");
    // --osd-tty naming something other than a pseudo-terminal: the same.
    platSetDisplay(nullptr, nullptr, root.path("/plain.txt").c_str());
    ScrDisplay none{};
    EXPECT_EQ(scrInit(&none, nullptr), 0);
    EXPECT_EQ(none.screen, nullptr);
    EXPECT_EQ(root.read("/plain.txt"), "");
}

TEST_F(ScrDrawTest, UnknownTerminalTypeFailsTheSetUpAndKeepsTheSignalHandlers) {
    ASSERT_EQ(simVideoInit(), 0);
    platSetDisplay(nullptr, "no-such-terminal", nullptr);
    EXPECT_EQ(scrInit(&d, nullptr), 1);
    EXPECT_EQ(d.screen, nullptr);
    EXPECT_EQ(d.file, nullptr);
    EXPECT_EQ(logCount("no curses screen for the terminal type no-such-terminal"), 1);
    EXPECT_EQ(strcmp(platDisplayTerm(), "no-such-terminal"), 0);
}

void videoTestHandler(int) {}

TEST_F(ScrDrawTest, CursesLeavesTheProcesssSignalHandlersAsTheyWere) {
    const int sigs[] = {SIGTSTP, SIGWINCH, SIGINT, SIGTERM};
    struct sigaction before[4], mine{};
    mine.sa_handler = videoTestHandler;
    for (int i = 0; i < 4; ++i) sigaction(sigs[i], nullptr, &before[i]);
    sigaction(SIGWINCH, &mine, nullptr);   // one set, the others as the runner has them
    start();
    auto same = [&](const char* when) {
        SCOPED_TRACE(when);
        for (int i = 0; i < 4; ++i) {
            struct sigaction now{};
            sigaction(sigs[i], nullptr, &now);
            EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler),
                      reinterpret_cast<void*>(i == 1 ? videoTestHandler : before[i].sa_handler))
                << "signal " << sigs[i];
        }
    };
    same("after the set-up");
    scrClean(&d);
    same("after the shut-down");
    for (int i = 0; i < 4; ++i) sigaction(sigs[i], &before[i], nullptr);
}

// The screen on a tmux pane (--osd-tty), read back with capture-pane.
TEST_F(ScrDrawTest, DrawsOnATmuxPane) {
    if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TmuxPane pane;
    ASSERT_TRUE(pane.start(root.path("/tmux.sock"))) << pane.tty;
    const std::string& tty = pane.tty;
    platSetDisplay(nullptr, nullptr, tty.c_str());
    EXPECT_EQ(scrInit(&d, nullptr), 0);
    EXPECT_NE(d.window, nullptr);
    scrDrawDesktop(&d);
    scrDrawWindow(&d, 4, 5, 8, 92, "Service Mode");
    scrSetColor(&d, 11, 5);
    scrPrintCenter(&d, 8, 51, "Service mode active. The system is not available.");
    std::string screen;
    bool seen = waitUntil(
        [&] {
            screen = pane.capture();
            return screen.find("Service mode active. The system is not available.") != std::string::npos;
        },
        10000);
    EXPECT_TRUE(seen) << screen;
    EXPECT_EQ(screen.find("CPU"), 1u) << screen;
    EXPECT_NE(screen.find(" Service Mode"), std::string::npos);
    scrClean(&d);
}

}  // namespace

namespace {

// The window takes the terminal's own size, whatever LINES and COLUMNS
// say; a smaller window stands centred.
TEST_F(ScrDrawTest, WindowSizeIsTheTerminalsAndASmallWindowIsCentred) {
    setenv("LINES", "10", 1);
    setenv("COLUMNS", "20", 1);
    start();
    unsetenv("LINES");
    unsetenv("COLUMNS");
    EXPECT_EQ(scrPrintAt(&d, 41, 100, "z"), 0);
    EXPECT_EQ(scrSetSize(&d, 18, 56), 0);
    EXPECT_EQ(scrSetSize(&d, 43, 56), 3);
    EXPECT_EQ(scrSetSize(&d, 18, 129), 3);
    EXPECT_EQ(d.rows, 18);
    scrSetColor(&d, 15, 4);
    scrClearScreen(&d);
    EXPECT_EQ(scrPrintAt(&d, 0, 0, "small"), 0);
    EXPECT_EQ(scrPrintAt(&d, 18, 0, "outside"), 3);
    settle();
    EXPECT_EQ(videoText(41, 100, 1), "z");
    EXPECT_EQ(videoText(12, 23, 5), "small");   // (42 - 18) / 2, (102 - 56) / 2
    expectColours(29, 78, 15, 4);
    expectColours(30, 78, 15, 0);
}

}  // namespace
