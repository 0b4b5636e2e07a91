// The simulated video console: a pseudo-terminal of 102 x 42 at
// <root>/dev/tty1, drained into a terminal emulator, read back through the
// control socket's `screen` commands.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PLAT.h"
#include "SIM.h"
#include "TestSupport.h"
#include "VIDEO.h"

namespace {

// Each test gets its own root and a running console with fd open on its node. Output goes in
// through send and is read back through command, so the tests see just what the control commands
// report.
class SimVideoTest : public ::testing::Test {
protected:
    TempRoot root;
    int fd = -1;
    void SetUp() override {
        ASSERT_EQ(simVideoInit(), 0);
        // The node exists only once simVideoInit has run. O_NOCTTY keeps it from becoming the
        // controlling terminal of the test process.
        fd = open(root.path("/dev/tty1").c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        // Raw output, as curses sets it: the bytes reach the emulator as written.
        termios tio;
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        cfmakeraw(&tio);
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
    }
    // Runs after a failed SetUp too, and after a test that has closed the terminal itself; fd is
    // -1 in those cases and is not closed again.
    void TearDown() override {
        if (fd >= 0) close(fd);
        simVideoStop();
    }
    // Returns once the emulator has settled, so a screen command right after it sees these bytes.
    // A failed ASSERT here leaves only this helper: the test is marked failed but goes on.
    void send(const std::string& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(simVideoSettle(5000));
    }
    static std::string command(const std::string& line) {
        SimReply reply;
        simCommand(line.c_str(), &reply);
        return std::string(reply.text, reply.len);
    }
};

TEST_F(SimVideoTest, TheNodeIsAPseudoTerminalOfTheConsolesSize) {
    EXPECT_TRUE(isatty(fd));
    winsize ws{};
    ASSERT_EQ(ioctl(fd, TIOCGWINSZ, &ws), 0);
    EXPECT_EQ(ws.ws_row, SIM_VIDEO_ROWS);
    EXPECT_EQ(ws.ws_col, SIM_VIDEO_COLUMNS);
    char target[64] = {};
    // readlink adds no terminating zero; the cleared array and the size less one provide it.
    ASSERT_GT(readlink(root.path("/dev/tty1").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_STREQ(target, simVideoSlave());
    EXPECT_NE(command("state").find(std::string("video /dev/tty1: ") + simVideoSlave()), std::string::npos);
}

// Cursor sequences count rows and columns from 1, the screen commands from 0: ESC[3;5H puts the A
// at cell 2 4.
TEST_F(SimVideoTest, ScreenAndCellReadBackTextCursorAndSixteenColours) {
    // Colours 8 to 15 come as 0 to 7 with bold (foreground) or blink
    // (background); the palette sequences of the console are no text.
    send("\x1b]P0000000\x1b]PFFFFFFF\x1b]R");
    // A and B get red with bold, 1 + 8 = 9, on plain blue 4, as 25 turns blink off. C gets green
    // without bold, 2, on yellow with blink, 3 + 8 = 11. These attributes stay set, so the text of
    // the next send has 2 on 11 as well.
    send("\x1b[3;5H\x1b[31;1m\x1b[44;25mAB\x1b[32;22m\x1b[43;5mC");
    send("\x1b[10;1H\xc3\xa4\xe2\x96\x88z");   // UTF-8: two single cells
    send("\x1b[20;30H");
    std::string screen = command("screen");
    std::vector<std::string> lines;
    size_t at = 0;
    // Every line of the answer ends in a newline, the cursor line included, and the split counts
    // on that.
    while (at < screen.size()) {
        size_t nl = screen.find('\n', at);
        lines.push_back(screen.substr(at, nl - at));
        at = nl + 1;
    }
    // 42 rows and the cursor line make 43. Blanks before the text of a row are kept, those after
    // it are dropped, so an untouched row is an empty line.
    ASSERT_EQ(lines.size(), static_cast<size_t>(SIM_VIDEO_ROWS + 1));
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[2], "    ABC");
    EXPECT_EQ(lines[9], "\xc3\xa4\xe2\x96\x88z");
    EXPECT_EQ(lines[SIM_VIDEO_ROWS], "cursor 19 29 on");
    const struct {
        int row, column;
        const char* answer;
    } cells[] = {
        {2, 4, "cell 2 4: U+0041 \"A\" fg 9 bg 4\n"},
        {2, 6, "cell 2 6: U+0043 \"C\" fg 2 bg 11\n"},
        {9, 1, "cell 9 1: U+2588 \"\xe2\x96\x88\" fg 2 bg 11\n"},
        {0, 0, "cell 0 0: U+0020 \" \" fg 7 bg 0\n"},
        {41, 101, "cell 41 101: U+0020 \" \" fg 7 bg 0\n"},
    };
    // The last two cells were never written and show the defaults, 7 on 0; 41 101 is the bottom
    // right corner.
    for (const auto& c : cells)
        EXPECT_EQ(command("screen cell " + std::to_string(c.row) + " " + std::to_string(c.column)), c.answer);
    send("\x1b[?25l");
    // Hiding the cursor changes nothing above the last line, so the offset found in the earlier
    // answer fits the new one.
    EXPECT_EQ(command("screen").substr(screen.rfind("cursor")), "cursor 19 29 off\n");
    // Rows end at 41 and columns at 101, so 42 and 102 are the first values refused.
    for (const char* bad : {"screen cell 42 0", "screen cell 0 102", "screen cell -1 0", "screen cell 1", "screen row 1",
                            "screen cell a b"})
        EXPECT_EQ(command(bad).rfind("error: usage: screen | screen cell ROW COL", 0), 0u) << bad;
}

// The drain never lets the pseudo-terminal fill: a writer far past its
// buffer goes on.
TEST_F(SimVideoTest, AWriterIsNeverBlocked) {
    std::string chunk(4096, 'x');
    uint64_t before = simVideoBytes();
    // 256 writes of 4096 bytes make 1 MiB. fd is in blocking mode, so without the drain a write
    // would hang here instead of returning an error.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(write(fd, chunk.data(), chunk.size()), 4096);
    ASSERT_TRUE(simVideoSettle(10000));
    EXPECT_EQ(simVideoBytes() - before, 256u * 4096u);
}

TEST_F(SimVideoTest, StopTakesTheLinkAndTheScreenAway) {
    // Closed before the stop, and set to -1 so that TearDown does not close a descriptor number
    // that may be in use again.
    close(fd);
    fd = -1;
    simVideoStop();
    struct stat st;
    // lstat looks at the link itself; stat would also fail on a link left behind whose terminal is
    // gone.
    EXPECT_NE(lstat(root.path("/dev/tty1").c_str(), &st), 0);
    EXPECT_EQ(command("screen"), "error: the video console is not running\n");
    SimVideoCell cell;
    EXPECT_EQ(simVideoCell(0, 0, &cell), 1);
    // Started again: a fresh, empty screen.
    ASSERT_EQ(simVideoInit(), 0);
    EXPECT_EQ(command("screen cell 0 0"), "cell 0 0: U+0020 \" \" fg 7 bg 0\n");
}

// The firmware's chassis has the console from the start; the display
// options are taken and a faulty one ends the start with its reason.
TEST(SimVideoFirmwareTest, TheChassisConsoleAndTheDisplayOptions) {
    TempRoot root(false);
    FirmwareProcess fw;
    ASSERT_TRUE(fw.start(root.dir, testChassis48, 10.0, {"--osd-term", "linux-16color", "--osd-device", "/dev/tty1"}));
    std::string screen;
    // Asks again until the answer holds a cursor line, as the console may not be up yet. The
    // lambda keeps the last answer in screen for the count below.
    EXPECT_TRUE(waitUntil([&] { return (screen = fw.control("screen")).find("cursor ") != std::string::npos; }, 20000))
        << fw.output();
    EXPECT_EQ(countOf(screen, "\n"), SIM_VIDEO_ROWS + 1);
    char target[64] = {};
    EXPECT_GT(readlink(root.path("/dev/tty1").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target).rfind("/dev/pts/", 0), 0u);
    fw.signal(SIGTERM);
    EXPECT_TRUE(fw.waitExit(10000));
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--osd-device", "dev/tty1"}, "--osd-device \"dev/tty1\" is empty, too long or not an absolute path"},
        {{"--osd-term", ""}, "--osd-term \"\" is empty, too long"},
        {{"--osd-tty", std::string(300, 'x')}, "--osd-tty"},
        {{"--osd-tty"}, "usage:"},
    };
    // Each case has a root of its own. The error text is looked for anywhere in the output, so an
    // entry may hold only the part of the message that matters.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.error);
        TempRoot other(false);
        FirmwareProcess f;
        std::vector<std::string> args{"--root", other.dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(f.startArgs(other.dir, args));
        ASSERT_TRUE(f.waitExit(5000));
        EXPECT_EQ(f.exitStatus, 2);
        EXPECT_NE(f.output().find(c.error), std::string::npos) << f.output();
    }
}

}  // namespace
