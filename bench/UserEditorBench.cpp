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
        bench::editorConfigStart();
        bench::BenchNames names;
        bench::benchFillCpus(names);
        for (int i = 1; i < CFG_USER_MAX; ++i) {
            CfgUserRecord& u = cfgData.user[i];
            u.flags = 0x80000000u;
            snprintf(reinterpret_cast<char*>(u.name), CFG_NAME_LEN, "user %05u", (names.next() >> 4) % 100000u);
        }
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
        if (!bench::editorDisplayStart(&d)) return;
        ok = scrShowPage(&d, &osdPConfigUser) == 0 && scrGetItemsInputOnID(&d, 4001) == CFG_USER_MAX &&
             scrGetItemsInputOnID(&d, 4031) == CFG_CPU_MAX;
        simVideoSettle(2000);
    }
    ~UserRun() { bench::editorDisplayStop(&d); }

    using Sample = bench::DrainSample;
};

UserRun& run() {
    static UserRun r;
    return r;
}

bool ready(benchmark::State& state) {
    if (run().ok) return true;
    state.SkipWithError("the user page did not show with full tables");
    return false;
}

void BM_UserPageShow(benchmark::State& state) {
    if (!ready(state)) return;
    bench::drainShowCase(state, &run().d, &osdPConfigUser, SHOW_LIMIT_MS);
}

// Down in the user list, Home again before the end.
void BM_UserPageMove(benchmark::State& state) {
    if (!ready(state)) return;
    bench::drainMoveCase(state, &run().d, MOVE_LIMIT_MS);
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
        UserRun::Sample s = bench::drainKey(&r.d, KEY_ENTER);
        if (rbOsd1Request.request.count != 317) {
            state.SkipWithError("Okay handed over no '( N' frame");
            break;
        }
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    rbOsd1Request.request.count = 0;
    bench::drainReport(state, samples, MOVE_LIMIT_MS);
}

}  // namespace

BENCHMARK(BM_UserPageShow)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserPageMove)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserPageOkay)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
