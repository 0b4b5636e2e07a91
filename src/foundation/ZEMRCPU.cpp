// Process entry: signals, the start of taskMAIN and its restart while no
// stop is requested.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"

namespace {
// Lock-free, so that the handler may write it and other threads read it.
std::atomic<int> sigNumber{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The stop signals are taken by the main thread alone: every other thread
// starts with them blocked (a thread inherits the mask of the one that
// creates it), so a stop signal cuts the main thread's wait short.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGTERM);
    return set;
}

int startMain() {
    sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int result = mainStart();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return result;
}
}  // namespace

// Records the signal and asks the process to leave; no logging here.
void sigHandler(int signal) {
    sigNumber = signal;
    g_nRestart = 6;
}

int main(int argc, char** argv) {
    // Blocked until the handler is in place (the threads of the platform
    // start blocked too); a stop signal that comes meanwhile waits.
    sigset_t stops = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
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
    platSetStopRecord(&sigNumber);

    int result = startMain();
    sleepS(1);
    // A stop signal ends the loop also when a board command of the stop
    // work has written its own stop request over the signal's.
    while (g_nRestart != 6 && sigNumber == 0) {
        if (taskData[TASK_MAIN].state == TASK_STOPPED && g_nRestart == 0) result = startMain();
        sleepS(1);
    }
    if (sigNumber != 0) logPrint(3, "sigHandler(): signal %i received", sigNumber.load());
    logAdd(3, "main(): stopped");
    platExit();
    // The process ends without waiting for the other threads.
    fflush(nullptr);
    _exit(result);
}
