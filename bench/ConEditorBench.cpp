// The CON editor page with full tables on the simulated video console
// (102 x 42): 1024 CONs, 512 CPUs in the access lists of the selected CON
// and 2048 extenders (1024 of them console-side and free, so the free
// extender list is loaded and sorted on each selection). Each case runs from
// the call or key to the last byte on the pseudo-terminal: the page show,
// F5 (reload and rebuild), F1 and F2 (sort by ID or name) and a move in
// the full CON list (Down: the detail rows, both extender lists and the
// three access lists loaded again). Median and 99th percentile beside the
// limit each is held against (limit_ms): 100 ms for a show or sort, 50 ms
// for a move.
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

struct ConRun {
    bench::BenchRoot root;
    ScrDisplay d{};
    bool ok = false;

    ConRun() {
        bench::editorConfigStart();
        bench::BenchNames names;
        bench::benchFillCpus(names);
        for (int i = 0; i < CFG_CON_MAX; ++i) {
            CfgConRecord& c = cfgData.con[i];
            c.flags = 0x80000000u;
            c.id = static_cast<uint32_t>(1 + i);
            snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "con %05u", (names.next() >> 4) % 100000u);
        }
        for (int i = 0; i < CFG_EXT_MAX; ++i) {
            CfgExtRecord& e = cfgData.ext[i];
            e.flags = 0x80000000u;
            e.id = 90000000u + (names.next() >> 8) % 10000000u;
            e.type = i % 2 == 0 ? 0x2u : 0x1u;
            snprintf(reinterpret_cast<char*>(e.name), CFG_NAME_LEN, "ext %05u", (names.next() >> 4) % 100000u);
        }
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
        if (!bench::editorDisplayStart(&d)) return;
        ok = scrShowPage(&d, &osdPConfigCon) == 0 && scrGetItemsInputOnID(&d, 4041) == CFG_CPU_MAX;
        simVideoSettle(2000);
    }
    ~ConRun() { bench::editorDisplayStop(&d); }

    using Sample = bench::DrainSample;
};

ConRun& run() {
    static ConRun r;
    return r;
}

bool ready(benchmark::State& state) {
    if (run().ok) return true;
    state.SkipWithError("the CON page did not show with full tables");
    return false;
}

void BM_ConPageShow(benchmark::State& state) {
    if (!ready(state)) return;
    bench::drainShowCase(state, &run().d, &osdPConfigCon, SHOW_LIMIT_MS);
}

void keyCase(benchmark::State& state, int usage, double limit) {
    if (!ready(state)) return;
    bench::drainKeyCase(state, &run().d, usage, limit);
}

void BM_ConPageRefresh(benchmark::State& state) { keyCase(state, KEY_F1 + 4, SHOW_LIMIT_MS); }
void BM_ConPageSortById(benchmark::State& state) { keyCase(state, KEY_F1, SHOW_LIMIT_MS); }
void BM_ConPageSortByName(benchmark::State& state) { keyCase(state, KEY_F1 + 1, SHOW_LIMIT_MS); }

// Down in the full CON list, Home again before the end.
void BM_ConPageMove(benchmark::State& state) {
    if (!ready(state)) return;
    bench::drainMoveCase(state, &run().d, MOVE_LIMIT_MS);
}

}  // namespace

BENCHMARK(BM_ConPageShow)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConPageRefresh)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConPageSortById)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConPageSortByName)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConPageMove)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
