// What the editor benchmarks share: a display on the simulated video
// console (102 x 42) driven in this process, and the time from an action
// (a page show, a key) to the last byte the emulator drains from the
// pseudo-terminal.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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
using DrainClock = std::chrono::steady_clock;
// The bytes the emulator drains followed from t0, when it had drained
// first, until done(now, last) holds, last being the time the last byte
// came (at the latest last, given); pause between two looks. The sample from
// t0 to the last byte.
template <typename Done>
DrainSample drainFollow(uint64_t first, DrainClock::time_point t0, DrainClock::time_point last, Done done,
                        std::chrono::microseconds pause) {
    uint64_t seen = first;
    for (;;) {
        uint64_t b = simVideoBytes();
        auto now = DrainClock::now();
        if (b != seen) {
            seen = b;
            last = now;
        }
        if (done(now, last)) break;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return {std::chrono::duration<double, std::milli>(last - t0).count(), seen - first};
}

inline DrainSample drainTimed(const std::function<void()>& action) {
    simVideoSettle(1000);
    uint64_t first = simVideoBytes();
    auto t0 = DrainClock::now();
    action();
    return drainFollow(
        first, t0, DrainClock::now(),
        [](DrainClock::time_point now, DrainClock::time_point last) { return now - last > std::chrono::milliseconds(5); },
        std::chrono::microseconds(100));
}

// Sorts the times and sets the median and 99th percentile counters.
inline void benchMedianP99(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// The median and 99th percentile of the samples' times and the bytes
// drained per sample (samples not empty): the times, sorted.
inline std::vector<double> drainCounters(benchmark::State& state, const std::vector<DrainSample>& samples) {
    std::vector<double> ms;
    uint64_t bytes = 0;
    for (const auto& s : samples) {
        ms.push_back(s.ms);
        bytes += s.bytes;
    }
    benchMedianP99(state, ms);
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(samples.size());
    return ms;
}

// The counters of timed actions against their limit: median, 99th
// percentile, bytes drained per action, the limit and the median's share of
// it.
inline void drainReport(benchmark::State& state, const std::vector<DrainSample>& samples, double limit) {
    if (samples.empty()) return;
    std::vector<double> ms = drainCounters(state, samples);
    state.counters["limit_ms"] = limit;
    state.counters["median_of_limit"] = ms[ms.size() / 2] / limit;
}

// The start of a run on the simulated video console: LINES and COLUMNS
// cleared (they would override the console's size), the factory
// configuration, the start texts read, the display settings at their
// defaults.
inline void editorConfigStart() {
    unsetenv("LINES");
    unsetenv("COLUMNS");
    cfgInit(&cfgData);
    scrRead();
    platSetDisplay("", "", "");
}

// d as the editor benchmarks draw it (the whole screen, message row 1,
// user 1, its frames to the OSD request block) on the simulated video
// console: whether the screen came up.
inline bool editorDisplayStart(ScrDisplay* d) {
    d->rows = SCR_ROWS;
    d->columns = SCR_COLUMNS;
    d->request = &rbOsd1Request;
    d->msgRow = 1;
    d->user = 1;
    return simVideoInit() == 0 && scrInit(d, nullptr) == 0 && d->window != nullptr;
}
// The page taken down, d cleaned up and the video console stopped.
inline void editorDisplayStop(ScrDisplay* d) {
    scrShowPage(d, nullptr);
    scrClean(d);
    simVideoStop();
}

// The names of full tables: a fixed pseudo-random sequence, the same on
// every run.
struct BenchNames {
    uint32_t seed = 4711;
    uint32_t next() { return seed = seed * 1103515245u + 12345u; }
};
// Every CPU record in use, IDs from 1, names "cpu NNNNN".
inline void benchFillCpus(BenchNames& names) {
    for (int i = 0; i < CFG_CPU_MAX; ++i) {
        CfgCpuRecord& c = cfgData.cpu[i];
        c.flags = 0x80000000u;
        c.id = static_cast<uint32_t>(1 + i);
        snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "cpu %05u", (names.next() >> 4) % 100000u);
    }
}

// One key to d timed to the last byte drained.
inline DrainSample drainKey(ScrDisplay* d, int usage) {
    return drainTimed([d, usage] { benchKey(d, usage); });
}

// The cases of a full-table editor page, each iteration timed to the last
// byte drained and reported against limit: the page shown again; one key
// with the record list (4001) focused; Down in that list, Home again
// (untimed) every 500 steps before the end.
inline void drainShowCase(benchmark::State& state, ScrDisplay* d, const OsdPage* page, double limit) {
    std::vector<DrainSample> samples;
    for (auto _ : state) {
        DrainSample s = drainTimed([d, page] { scrShowPage(d, page); });
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    drainReport(state, samples, limit);
}
inline void drainKeyCase(benchmark::State& state, ScrDisplay* d, int usage, double limit) {
    scrFocusInput(d, scrGetInputOnID(d, 4001));
    std::vector<DrainSample> samples;
    for (auto _ : state) {
        DrainSample s = drainKey(d, usage);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    drainReport(state, samples, limit);
}
inline void drainMoveCase(benchmark::State& state, ScrDisplay* d, double limit) {
    scrFocusInput(d, scrGetInputOnID(d, 4001));
    std::vector<DrainSample> samples;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % 500 == 0) {
            state.PauseTiming();
            benchKey(d, KEY_HOME);
            state.ResumeTiming();
        }
        DrainSample s = drainKey(d, KEY_DOWN);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    drainReport(state, samples, limit);
}

struct EditorRun {
    using Clock = std::chrono::steady_clock;
    BenchRoot root;
    ScrDisplay d{};
    bool ok = false;

    EditorRun() {
        editorConfigStart();
        ok = editorDisplayStart(&d);
    }
    ~EditorRun() {
        editorDisplayStop(&d);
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
