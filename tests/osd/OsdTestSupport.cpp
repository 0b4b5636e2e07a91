#include "OsdTestSupport.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "CFG.h"
#include "PDISPLAY.h"
#include "SCR.h"
#include "TestSupport.h"
#include "VIDEO.h"

void osdTestScreenSetUp() {
    unsetenv("LINES");
    unsetenv("COLUMNS");
    cfgInit(&cfgData);
    cfgData.sys.syslogMask = 0xFF;
    scrRead();
    logCaptureStart();
    platSetDisplay("", "", "");
}

void osdTestScreenStart(ScrDisplay* d) {
    ASSERT_EQ(simVideoInit(), 0);
    ASSERT_EQ(scrInit(d, nullptr), 0);
    ASSERT_NE(d->window, nullptr);
}

void osdTestScreenTearDown() {
    simVideoStop();
    platSetDisplay("", "", "");
    logCaptureStop();
}

std::string TmuxPane::run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool TmuxPane::start(const std::string& socket) {
    tmux = "tmux -S " + socket + " ";
    std::string create = tmux + "-f /dev/null new-session -d -s osd -x 102 -y 42 'sleep 100000' \\; set -g status off";
    if (system(create.c_str()) != 0) {
        tty = "tmux new-session failed";
        return false;
    }
    server = static_cast<pid_t>(atoi(run(tmux + "display -p -t osd '#{pid}'").c_str()));
    tty = run(tmux + "display -p -t osd '#{pane_tty}'");
    while (!tty.empty() && (tty.back() == '\n' || tty.back() == '\r')) tty.pop_back();
    return server > 0 && !tty.empty();
}

std::string TmuxPane::capture() const { return run(tmux + "capture-pane -p -t osd"); }

TmuxPane::~TmuxPane() {
    if (server > 0) kill(server, SIGTERM);
}
