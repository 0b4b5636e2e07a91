// What the OSD tests share: the start and end of a test that draws a screen,
// and a tmux pane to draw on.
#pragma once

#include <string>
#include <sys/types.h>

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
