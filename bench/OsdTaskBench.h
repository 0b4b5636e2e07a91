// What the benchmarks of the OSD task share: the task run in this process
// on the simulated video console, fed through its command queue, and the
// time from a send to the last byte the emulator drains.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <mqueue.h>
#include <pthread.h>
#include <vector>

#include "EditorBench.h"
#include "MAIN.h"
#include "TSK.h"
#include "VIDEO.h"

namespace bench {

// The OSD task's queue empty and the task waiting on it.
inline bool osdTaskIdle(mqd_t sender) {
    mq_attr a{};
    return mq_getattr(sender, &a) == 0 && a.mq_curmsgs == 0 && taskData[TASK_OSD1].state == TASK_WAITING;
}

// Sends (the caller has waited for the task) and follows the bytes the
// emulator drains: the time from the send to the last byte, once the task
// has taken a command, waits again and no byte has come for 5 ms.
template <typename Send>
DrainSample osdTaskFollow(mqd_t sender, Send send) {
    simVideoSettle(1000);
    uint64_t first = simVideoBytes();
    int32_t count = taskData[TASK_OSD1].count;
    auto t0 = DrainClock::now();
    send();
    return drainFollow(
        first, t0, t0,
        [&](DrainClock::time_point now, DrainClock::time_point last) {
            return taskData[TASK_OSD1].count != count && osdTaskIdle(sender) &&
                   now - last > std::chrono::milliseconds(5) && now - t0 > std::chrono::milliseconds(5);
        },
        std::chrono::microseconds(0));
}

// The OSD and USB tasks told to end and joined.
inline void osdTasksJoin() {
    g_nRestart = 1;
    for (int row : {TASK_OSD1, TASK_HID}) {
        if (!pthread_equal(taskData[row].thread, pthread_t{})) pthread_join(taskData[row].thread, nullptr);
        taskData[row].thread = pthread_t{};
    }
}

// The median and 99th percentile of the times, the bytes per command, and
// the limits they are held against.
inline void osdTaskReport(benchmark::State& state, const std::vector<DrainSample>& samples, double limitBytes,
                          double limitMs) {
    if (samples.empty()) return;
    drainCounters(state, samples);
    state.counters["limit_bytes"] = limitBytes;
    state.counters["limit_median_ms"] = limitMs;
}

}  // namespace bench
