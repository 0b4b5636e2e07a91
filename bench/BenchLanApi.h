// The API task in a benchmark's process with a stand-in for the switching
// task on its pipe that answers every request ACK at once, so that the
// figures hold the LAN side alone.
#pragma once

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>

#include "../tests/support/LanTaskState.h"
#include "BIN.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace bench {

// The switching task's part: every request answered ACK.
inline void lanAckHandler(BinRequestBuffer* b, void*) {
    b->answer.pos = 0;
    b->answer.count = 0;
    comFill8U(&b->answer, BIN_ACK);
}

// The configuration at its defaults with no traces (tls: the TLS flag set),
// level 1 and the state the LAN tasks start from.
inline void lanBenchConfig(bool tls) {
    cfgInit(&cfgData);
    cfgData.sys.traceMask = 0;
    cfgData.sys.syslogMask = 0;
    if (tls) cfgData.sys.net.flags = uint32_t(cfgData.sys.net.flags) | LAN_NET_TLS;
    g_nLevel = 1;
    lanTaskState();
}

// The API task on the ports already set, and its stand-in.
struct LanApiStandIn {
    std::atomic<bool> stop{false};
    std::thread stub;
    bool started = false;

    // False when the task did not start or its listener did not open.
    bool start() {
        lanSwitchRowIdle();
        if (taskCreate(TASK_LANAPI) != 0) return false;
        started = true;
        for (int i = 0; i < 5000 && (taskData[TASK_LANAPI].ready == 0 || lanApiListener < 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = false;
        stub = std::thread([this] {
            while (!stop)
                if (pipeServeWait(&pdLanApiRequest, 20, lanAckHandler, nullptr, -1) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        return lanApiListener >= 0;
    }
    void halt() {
        stop = true;
        if (stub.joinable()) stub.join();
        if (started) {
            g_nRestart = 6;
            pthread_join(taskData[TASK_LANAPI].thread, nullptr);
            started = false;
        }
        g_nRestart = 0;
    }
};

}  // namespace bench
