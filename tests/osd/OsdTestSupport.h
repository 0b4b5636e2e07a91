// What the OSD tests share: the start and end of a test that draws a screen,
// and a tmux pane to draw on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The start a fresh screen expects: LINES and COLUMNS cleared (they would
// override the terminal's own size), the factory configuration with every
// log level, the start texts read, the log captured, the display settings
// at their defaults.
void osdTestScreenSetUp();
struct ScrDisplay;
// A screen set up for d on the simulated video console.
void osdTestScreenStart(ScrDisplay* d);
// Stops the simulated video console, puts the display settings back and
// ends the log capture.
void osdTestScreenTearDown();
// d as the page tests draw it: the whole screen, message row 1, user 1,
// its frames queued in the OSD request block, emptied here.
void osdTestDisplay(ScrDisplay* d);
// Empties the request block, takes the page down and cleans d up.
void osdTestPageClose(ScrDisplay* d);

// What the page and editor fixtures drive a page with.
// The HID usage of a character the tests type: letters (either case; the
// caller adds Shift for capitals), digits, '-' and '_' (same key), '.' and
// space; 0 for any other.
int osdKeyUsage(char c);
// Hands one key (usage and modifier byte) to the screen's key handling: its
// result.
int osdKey(ScrDisplay* d, int usage, int modifiers = 0);
// n screen cells of the simulated video console from row, column, as they
// stand (the caller settles the console first where it must); with wide
// set, a character beyond ASCII reads as wide.
std::string osdCells(int row, int column, int n, char wide = 0);
// One row of the simulated video console as text (UTF-8), empty when there
// is no such row; the whole screen, a line a row.
std::string osdVideoRow(int row);
std::string osdVideoScreen();
struct SimVideoCell;
// One cell of the simulated video console (character and colours).
SimVideoCell osdCell(int row, int column);
// Colour scheme n of the screen's table (the table's first for an unknown n).
struct ScrColorScheme;
const ScrColorScheme& osdScheme(int n);
// The frames of a request block, in order; stops at the first frame whose
// length does not fit.
struct ComData;
std::vector<std::vector<uint8_t>> osdFrames(const ComData& b);

// The keystroke injector for tests that run the OSD task in this process
// (OsdTask-like fixtures): osdInjectStart, before the task starts, puts the
// simulated USB bus up with one keyboard and one mouse; osdInjectStop takes
// it down after the task has ended. osdInject runs one injector command of
// the control socket ("type admin", "key enter", "key lshift+esc", "mouse
// click") through the simulated keyboard and mouse and waits until the
// firmware's USB task has read it, the OSD task has taken every command and
// the screen has settled: the answer ("ok\n", or "error: ...").
// osdOpenByHotkey opens the OSD as a user does: Left Shift twice, then O.
// With a firmware child process, send the same lines with fw.control(...)
// or osdInject(root, line), which goes through the control socket under
// that root when it is there.
struct TempRoot;
void osdInjectStart();
void osdInjectStop();
std::string osdInject(const std::string& line);
std::string osdInject(const TempRoot& root, const std::string& line);
void osdOpenByHotkey();

// The OSD task run in this process on the injector's keyboard and mouse.
// osdTaskPrepare, at the start of SetUp: the clock ten times faster, the
// USB task's queue named prefix and the PID, the restart flags down; the
// queue's name. osdTaskStart: the injector, the video console and the OSD
// task up, the task ready and both devices open. osdTaskStop: the OSD and
// USB tasks ended and joined, the queue removed, the injector down, the
// clock and restart flag back, the screen test ended.
std::string osdTaskPrepare(const std::string& prefix);
void osdTaskStart();
void osdTaskStop(const std::string& queue);

// A tmux server on a socket of its own with one 102 x 42 pane and no status
// row. The server goes by its PID when the pane ends, however the test ends.
struct TmuxPane {
    std::string tmux;       // "tmux -S SOCKET " before each command
    pid_t server = -1;
    std::string tty;        // the pane's terminal

    // Starts the server; false (with the reason in tty) when it did not.
    bool start(const std::string& socket);
    // The pane's text.
    std::string capture() const;
    ~TmuxPane();

    // The output of a shell command.
    static std::string run(const std::string& command);
};

// The OSD of a firmware child process (FirmwareProcess) driven through its
// control socket. osdFwReady: "taskOSD1: ready" logged (30 s) and claim in
// its state (10 s). osdFwShows: text on its screen within 10 s.
// osdFwHotkey: Left Shift twice (both answered "ok", else a failure is
// recorded) and the hotkey active (the LEDs blink, 5 s).
// osdFwConfigurationMenu: from the active hotkey, O, the main menu,
// " Configuration " and the login as admin with password, up to the
// configuration menu.
// The factory administrator's password; the chassis of 48 ports with a USB
// keyboard and mouse that the firmware tests start on.
std::string osdFactoryPassword();
std::string osdFwChassis();
struct FirmwareProcess;
::testing::AssertionResult osdFwReady(FirmwareProcess& fw,
                                      const std::string& claim = "usb 1 keyboard claimed protocol boot");
bool osdFwShows(FirmwareProcess& fw, const std::string& text);
::testing::AssertionResult osdFwHotkey(FirmwareProcess& fw);
::testing::AssertionResult osdFwConfigurationMenu(FirmwareProcess& fw, const std::string& password);

// The common frame of the editor and settings page tests: a screen on the
// simulated video console with user 1 an administrator (prepare() may set
// other records), typing through the US layout, and the switching task's
// requests that the page's Okay sends enabled for the test.
#include "SCR.h"
#include "TestSupport.h"

struct OsdInputRow;
struct OsdPage;

struct OsdEditorSetup {
    const char* requests;          // the enabled requests, two characters each: "(L(H"
    int eraseKeys = 20;            // the Backspace keys retype() clears a field with
    bool shiftCapitals = false;    // type() holds Shift for capitals and '_'
    bool focusEnabledOnly = true;  // focus() fails on a disabled row
};

class OsdEditorFixture : public ::testing::Test {
protected:
    explicit OsdEditorFixture(const OsdEditorSetup& setup) : setup_(setup) {}

    TempRoot root;
    ScrDisplay d{};

    void SetUp() override;
    void TearDown() override;
    // The records the test starts with, before the screen starts; by
    // default user 1 made an administrator.
    virtual void prepare();

    // p shown on d.
    void showPage(const OsdPage* p);
    int key(int u, int modifiers = 0);
    void type(const std::string& s);
    void focus(int id);
    // Clears the field and types the text.
    void retype(int id, const std::string& s);
    void press(int id);
    int state(int id);
    // The selected entry's record in the list 4001, and the entry of record
    // chosen there.
    int selected();
    void select(int record);
    // The frames of the request block, in order.
    std::vector<std::vector<uint8_t>> frames() const;
    // Runs every queued frame through the switching task's table and empties
    // the request block.
    void apply();
    // The message row's text, and whether it holds text.
    std::string message() const;
    bool message(const std::string& text) const;

private:
    OsdEditorSetup setup_;
};

// The common frame of the CPU and CON selection tests: the factory
// configuration of 48 ports with CPUs a and b on ports 1 and 2, CONs x and
// y on ports 9 and 10, the users "power" (administrator) and "plain"
// (right 0x10), every log level, an empty request block, and the whole
// screen for user power on the simulated video console. prepare() adds the
// test's own records before the screen starts.
class OsdSelectFixture : public ::testing::Test {
public:
    TempRoot root;
    ScrDisplay d{};
    int a = 0, b = 0, x = 0, y = 0, power = 0, plain = 0;

    void SetUp() override;
    void TearDown() override;
    virtual void prepare() {}
    static int conId(int con);
    // CON con holds CPU cpu.
    static void holds(int con, int cpu);
    int key(int usage, int modifiers = 0) { return osdKey(&d, usage, modifiers); }
};
