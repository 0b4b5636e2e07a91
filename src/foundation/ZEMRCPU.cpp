// Process entry: signals, the start of taskMAIN and its restart while no
// stop is requested.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"

namespace {
volatile sig_atomic_t sigNumber = 0;
}

// Records the signal and asks the process to leave; no logging here.
void sigHandler(int signal) {
    sigNumber = signal;
    g_nRestart = 6;
}

int main(int argc, char** argv) {
    int init = platInit(argc, argv);
    if (init != 0) return init;

    g_nRestart = 0;
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = sigHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int result = taskCreate(TASK_MAIN);
    sleepS(1);
    // A main task that has ended gives its thread back.
    auto joinMain = [] {
        TaskEntry& t = taskData[TASK_MAIN];
        if (t.state != TASK_STOPPED || pthread_equal(t.thread, pthread_t{})) return;
        pthread_join(t.thread, nullptr);
        t.thread = pthread_t{};
    };
    while (g_nRestart != 6) {
        if (taskData[TASK_MAIN].state == TASK_STOPPED && g_nRestart == 0) {
            joinMain();
            result = taskCreate(TASK_MAIN);
        }
        sleepS(1);
    }
    joinMain();
    if (sigNumber != 0) logPrint(3, "sigHandler(): signal %i received", static_cast<int>(sigNumber));
    logAdd(3, "main(): stopped");
    platExit();
    // The process ends without waiting for the other threads.
    fflush(nullptr);
    _exit(result);
}
