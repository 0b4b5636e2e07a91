// The user editor with full tables on the simulated video console
// (102 x 42): 256 users and 512 CPUs in the access lists of each of them.
// Each case runs from the call or key to the last byte on the
// pseudo-terminal: the page show, a move in the user list (Down: the detail
// rows, the group chooser and the three access lists loaded again) and
// Okay after Edit up to the '( N' frame handed over to the request block.
// Median and 99th percentile beside the limit each is held against
// (limit_ms): 100 ms for a show, 50 ms for a move and for Okay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "BenchRoot.h"
#include "CFG.h"
#include "KEY.h"
#include "LIST.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "SCR.h"
#include "EditorBench.h"
#include "VIDEO.h"

namespace {


constexpr double SHOW_LIMIT_MS = 100.0;
constexpr double MOVE_LIMIT_MS = 50.0;

struct UserRun {
    bench::BenchRoot root;
    ScrDisplay d{};
    bool ok = false;

    UserRun() {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        cfgInit(&cfgData);
        scrRead();
        platSetDisplay("", "", "");
        uint32_t seed = 4711;
        auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        for (int i = 0; i < CFG_CPU_MAX; ++i) {
            CfgCpuRecord& c = cfgData.cpu[i];
            c.flags = 0x80000000u;
            c.id = static_cast<uint32_t>(1 + i);
            snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "cpu %05u", (next() >> 4) % 100000u);
        }
        for (int i = 1; i < CFG_USER_MAX; ++i) {
            CfgUserRecord& u = cfgData.user[i];
            u.flags = 0x80000000u;
            snprintf(reinterpret_cast<char*>(u.name), CFG_NAME_LEN, "user %05u", (next() >> 4) % 100000u);
        }
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.user = 1;
        d.msgRow = 1;
        d.request = &rbOsd1Request;
        if (simVideoInit() != 0 || scrInit(&d, nullptr) != 0 || d.window == nullptr) return;
        ok = scrShowPage(&d, &osdPConfigUser) == 0 && scrGetItemsInputOnID(&d, 4001) == CFG_USER_MAX &&
             scrGetItemsInputOnID(&d, 4031) == CFG_CPU_MAX;
        simVideoSettle(2000);
    }
    ~UserRun() {
        scrShowPage(&d, nullptr);
        scrClean(&d);
        simVideoStop();
    }

    using Sample = bench::DrainSample;
    // The time from the call to the last byte the emulator drained, once no
    // byte has come for 5 ms.
    Sample timed(const std::function<void()>& what) { return bench::drainTimed(what); }
    Sample key(int usage) {
        return timed([this, usage] { bench::benchKey(&d, usage); });
    }
    void focusList() { scrFocusInput(&d, scrGetInputOnID(&d, 4001)); }
};

UserRun& run() {
    static UserRun r;
    return r;
}

void report(benchmark::State& state, std::vector<UserRun::Sample>& samples, double limit) {
    bench::drainReport(state, samples, limit);
}

bool ready(benchmark::State& state) {
    if (run().ok) return true;
    state.SkipWithError("the user page did not show with full tables");
    return false;
}

void BM_UserPageShow(benchmark::State& state) {
    if (!ready(state)) return;
    UserRun& r = run();
    std::vector<UserRun::Sample> samples;
    for (auto _ : state) {
        UserRun::Sample s = r.timed([&r] { scrShowPage(&r.d, &osdPConfigUser); });
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    report(state, samples, SHOW_LIMIT_MS);
}

// Down in the user list, Home again before the end.
void BM_UserPageMove(benchmark::State& state) {
    if (!ready(state)) return;
    UserRun& r = run();
    r.focusList();
    std::vector<UserRun::Sample> samples;
    int steps = 0;
    for (auto _ : state) {
        if (++steps % 500 == 0) {
            state.PauseTiming();
            bench::benchKey(&r.d, KEY_HOME);
            state.ResumeTiming();
        }
        UserRun::Sample s = r.key(KEY_DOWN);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    report(state, samples, MOVE_LIMIT_MS);
}

// Edit on the selected user, then Okay timed up to the frame in the
// request block and the last byte of the page drawn again.
void BM_UserPageOkay(benchmark::State& state) {
    if (!ready(state)) return;
    UserRun& r = run();
    std::vector<UserRun::Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        rbOsd1Request.request.count = 0;
        scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4105));
        bench::benchKey(&r.d, KEY_ENTER);
        scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4108));
        state.ResumeTiming();
        UserRun::Sample s = r.key(KEY_ENTER);
        if (rbOsd1Request.request.count != 317) {
            state.SkipWithError("Okay handed over no '( N' frame");
            break;
        }
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    rbOsd1Request.request.count = 0;
    report(state, samples, MOVE_LIMIT_MS);
}

}  // namespace

BENCHMARK(BM_UserPageShow)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserPageMove)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserPageOkay)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
