// The extender editor with a full table (2048 extenders): the page show, F5
// (refresh), F1 and F2 (sort by ID and by name, each a selection sort of
// 2048 entries) and a Down key in the full list (which reloads every detail
// row), each to the last byte on the video console's pseudo-terminal. A show
// or a sort is held against 100 ms, a move against 50 ms.
#include "EditorBench.h"

#include <cstdio>

#include "OSD_DATA.h"

namespace {

constexpr int KEY_F1_USAGE = 0x3A, KEY_F2_USAGE = 0x3B, KEY_F5_USAGE = 0x3E;

bench::EditorRun& run() {
    static bench::EditorRun r;
    static bool filled = false;
    if (!filled) {
        filled = true;
        for (int i = 0; i < CFG_EXT_MAX; ++i) {
            CfgExtRecord& x = cfgData.ext[i];
            char name[CFG_NAME_LEN];
            // Names and IDs in an order of their own, so every sort moves.
            snprintf(name, sizeof(name), "EXT_%04d", (i * 1237) % CFG_EXT_MAX);
            cfgTextSet(x.name, CFG_NAME_LEN, name);
            x.id = CFG_EXT_ID_FIRST + static_cast<uint32_t>((i * 7919) % CFG_EXT_MAX);
            x.flags = 0x80000000u;
            x.type = 0x10012u;
            x.port = static_cast<uint32_t>(i % CFG_PORT_MAX + 1);
        }
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
    }
    return r;
}

void BM_ExtEditorShow(benchmark::State& state) {
    bench::EditorRun& r = run();
    if (!r.ok) return state.SkipWithError("no video console");
    std::vector<double> ms;
    for (auto _ : state) {
        double t = r.measure([&] { scrShowPage(&r.d, &osdPConfigExt); });
        state.SetIterationTime(t / 1000.0);
        ms.push_back(t);
    }
    bench::editorReport(state, ms, 100.0);
}

void keyCase(benchmark::State& state, const std::vector<int>& usages, bool inList, double limit) {
    bench::EditorRun& r = run();
    if (!r.ok) return state.SkipWithError("no video console");
    scrShowPage(&r.d, &osdPConfigExt);
    if (inList) scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4001));
    std::vector<double> ms;
    size_t i = 0;
    for (auto _ : state) {
        int u = usages[i++ % usages.size()];
        double t = r.measure([&] { r.key(u); });
        state.SetIterationTime(t / 1000.0);
        ms.push_back(t);
    }
    bench::editorReport(state, ms, limit);
}

void BM_ExtEditorRefresh(benchmark::State& state) { keyCase(state, {KEY_F5_USAGE}, false, 100.0); }
void BM_ExtEditorSortById(benchmark::State& state) { keyCase(state, {KEY_F1_USAGE}, false, 100.0); }
void BM_ExtEditorSortByName(benchmark::State& state) { keyCase(state, {KEY_F2_USAGE}, false, 100.0); }
void BM_ExtEditorMove(benchmark::State& state) { keyCase(state, {KEY_DOWN, KEY_UP}, true, 50.0); }

}  // namespace

BENCHMARK(BM_ExtEditorShow)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtEditorRefresh)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtEditorSortById)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtEditorSortByName)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtEditorMove)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
