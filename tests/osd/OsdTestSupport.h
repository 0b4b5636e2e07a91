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
