// What the editor benchmarks share: a display on the simulated video
// console (102 x 42) driven in this process, and the time from an action
// (a page show, a key) to the last byte the emulator drains from the
// pseudo-terminal.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "BenchRoot.h"
#include "CFG.h"
#include "KEY.h"
#include "OSD.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "SCR.h"
#include "VIDEO.h"

namespace bench {

// One key (no modifier) to the screen's key handling.
inline int benchKey(ScrDisplay* d, int usage) {
    uint8_t c[4] = {4, 0, static_cast<uint8_t>(usage), 0};
    return scrHandleKey(d, c);
}

// An action timed to the last byte the emulator drained from the
// pseudo-terminal (no byte for 5 ms after the action ends): the ms and the
// bytes drained.
struct DrainSample {
    double ms;
    uint64_t bytes;
};
inline DrainSample drainTimed(const std::function<void()>& action) {
    using Clock = std::chrono::steady_clock;
    simVideoSettle(1000);
    uint64_t first = simVideoBytes(), seen = first;
    auto t0 = Clock::now();
    action();
    auto last = Clock::now();
    for (;;) {
        uint64_t b = simVideoBytes();
        auto now = Clock::now();
        if (b != seen) {
            seen = b;
            last = now;
        }
        if (now - last > std::chrono::milliseconds(5)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return {std::chrono::duration<double, std::milli>(last - t0).count(), seen - first};
}

// Sorts the times and sets the median and 99th percentile counters.
inline void benchMedianP99(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The counters of timed actions against their limit: median, 99th
// percentile, bytes drained per action, the limit and the median's share of
// it.
inline void drainReport(benchmark::State& state, const std::vector<DrainSample>& samples, double limit) {
    if (samples.empty()) return;
    std::vector<double> ms;
    uint64_t bytes = 0;
    for (const auto& s : samples) {
        ms.push_back(s.ms);
        bytes += s.bytes;
    }
    benchMedianP99(state, ms);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(samples.size());
    state.counters["limit_ms"] = limit;
    state.counters["median_of_limit"] = ms[ms.size() / 2] / limit;
}

struct EditorRun {
    using Clock = std::chrono::steady_clock;
    BenchRoot root;
    ScrDisplay d{};
    bool ok = false;

    EditorRun() {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        cfgInit(&cfgData);
        scrRead();
        platSetDisplay("", "", "");
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.request = &rbOsd1Request;
        d.msgRow = 1;
        d.user = 1;
        ok = simVideoInit() == 0 && scrInit(&d, nullptr) == 0 && d.window != nullptr;
    }
    ~EditorRun() {
        scrShowPage(&d, nullptr);
        scrClean(&d);
        simVideoStop();
        platSetDisplay("", "", "");
    }
    int key(int usage) { return benchKey(&d, usage); }
    // Runs the action and answers the ms to the last byte drained (no byte
    // for 5 ms after the action ends).
    double measure(const std::function<void()>& action) {
        double ms = drainTimed(action).ms;
        rbOsd1Request.request.count = 0;
        return ms;
    }
};

// The median and 99th percentile beside the limit they are held against.
inline void editorReport(benchmark::State& state, std::vector<double> ms, double limitMs) {
    if (ms.empty()) return;
    benchMedianP99(state, ms);
    state.counters["limit_median_ms"] = limitMs;
}

}  // namespace bench
