// A list view of 2048 extenders on the simulated video console (102 x 42),
// from the key to the last byte on the pseudo-terminal: F1 and F2 (rebuild,
// sort by ID or by name, redraw), a find (one typed character that only the
// last entry matches: the incremental search runs over every entry, then
// the view scrolls there) and Page Down. Each case gives the median and the
// 99th percentile of the time and the bytes per key, beside the limit it is
// held against (limit_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "BenchRoot.h"
#include "CFG.h"
#include "EDIT.h"
#include "KEY.h"
#include "LIST.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "SCR.h"
#include "EditorBench.h"
#include "VIDEO.h"

namespace {


constexpr int ENTRIES = CFG_EXT_MAX;
constexpr double LIMIT_MS = 50.0;

int benchPrint(ScrDisplay* d, OsdInputRow* row, int i) {
    auto* l = static_cast<OsdListState*>(row->data);
    int r = lstEntries(l)[i] & LST_RECORD;
    const CfgExtRecord& e = d->edit->ext[r - 1];
    char s[48];
    snprintf(s, sizeof(s), " %09u %-16.16s ", uint32_t(e.id), reinterpret_cast<const char*>(e.name));
    scrSelectColor(d, static_cast<uint32_t>(i) == l->selected ? 9 : 8);
    scrPrintAt(d, row->row + i - static_cast<int>(l->top), row->column, s);
    return 0;
}

// The page's list row: built from every extender in use, sorted by the
// list's direction and key.
int benchList(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    auto* l = static_cast<OsdListState*>(row->data);
    if (event == OSD_EV_SHOW) {
        memset(l, 0, sizeof(*l));
        l->flags = LST_MARK;
        l->direction = LST_ASCENDING;
        l->key = LST_BY_NAME;
        l->print = benchPrint;
    }
    if (event == OSD_EV_SHOW || event == OSD_EV_TICK) {
        int n = 0;
        for (int i = 0; i < ENTRIES; ++i)
            if ((uint32_t(d->edit->ext[i].flags) & 0x80000000u) != 0) lstEntries(l)[n++] = static_cast<uint16_t>(i + 1);
        l->count = static_cast<uint32_t>(n);
        lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_EXT, d->edit);
    }
    return inListView(d, row, event, value, cmd, arg);
}

const OsdMenuRow benchMenu[] = {{2001, OSD_M_F1, OSD_ENABLED, 1, 2, "ID", nullptr, keySortListID},
                                {2002, OSD_M_F1 + 1, OSD_ENABLED, 1, 10, "Name", nullptr, keySortListName},
                                {}};
const OsdInputRow benchInput[] = {
    {4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 3, 2, 36, 40, lstSize(ENTRIES), {nullptr}, benchList},
    {4201, OSD_I_FIELD, OSD_ENABLED, LST_EXT, 0, 3, 60, 1, 24, editTextSize(24), {nullptr}, inFindItem},
    {}};
const OsdPage benchPage = {0, 0, nullptr, benchMenu, nullptr, benchInput, 1, 1, nullptr};

struct ListRun {
    bench::BenchRoot root;
    ScrDisplay d{};
    bool ok = false;

    ListRun() {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        cfgInit(&cfgData);
        scrRead();
        platSetDisplay("", "", "");
        uint32_t seed = 12345;
        for (int i = 0; i < ENTRIES; ++i) {
            seed = seed * 1103515245u + 12345u;
            CfgExtRecord& e = cfgData.ext[i];
            e.flags = 0x80000000u;
            e.id = (seed >> 8) % 100000000u;
            memset(e.name, 0, sizeof(e.name));
            snprintf(reinterpret_cast<char*>(e.name), sizeof(e.name), "ext %05u", (seed >> 4) % 100000u);
        }
        // The one name with a q, last in ascending name order.
        snprintf(reinterpret_cast<char*>(cfgData.ext[7].name), CFG_NAME_LEN, "zzq");
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        if (simVideoInit() != 0 || scrInit(&d, nullptr) != 0 || d.window == nullptr) return;
        ok = scrShowPage(&d, &benchPage) == 0;
        simVideoSettle(2000);
    }
    ~ListRun() {
        scrShowPage(&d, nullptr);
        scrClean(&d);
        simVideoStop();
    }

    OsdListState* list() { return static_cast<OsdListState*>(scrGetItemListInputOnID(&d, 4001)); }

    using Sample = bench::DrainSample;
    // One key; the time from the key to the last byte the emulator drained,
    // once no byte has come for 5 ms.
    Sample key(int usage) {
        return bench::drainTimed([this, usage] { bench::benchKey(&d, usage); });
    }
    void untimed(int usage) { bench::benchKey(&d, usage); }
};

ListRun& run() {
    static ListRun r;
    return r;
}

void report(benchmark::State& state, std::vector<ListRun::Sample>& samples) {
    bench::drainReport(state, samples, LIMIT_MS);
}

// F1 (or F2) again and again: ascending and descending in turn.
void sortCase(benchmark::State& state, int usage) {
    ListRun& r = run();
    if (!r.ok) {
        state.SkipWithError("the list page did not show");
        return;
    }
    scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4001));
    std::vector<ListRun::Sample> samples;
    for (auto _ : state) {
        ListRun::Sample s = r.key(usage);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    report(state, samples);
}

void BM_ListSortById(benchmark::State& state) { sortCase(state, KEY_F1); }
void BM_ListSortByName(benchmark::State& state) { sortCase(state, KEY_F1 + 1); }

// 'q' in the find field: only "zzq" matches, the last entry by name.
void BM_ListFind(benchmark::State& state) {
    ListRun& r = run();
    if (!r.ok) {
        state.SkipWithError("the list page did not show");
        return;
    }
    OsdListState* l = r.list();
    l->direction = 0;   // F2 then sorts ascending by name
    scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4001));
    r.untimed(KEY_F1 + 1);
    scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4201));
    std::vector<ListRun::Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        scrSetItemInputOnID(&r.d, 4001, 0);
        state.ResumeTiming();
        ListRun::Sample s = r.key(0x14);   // q
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
        state.PauseTiming();
        if (static_cast<int>(l->selected) != ENTRIES - 1) state.SkipWithError("the find missed the last entry");
        r.untimed(0x2A);   // Backspace: an empty text does not search
        state.ResumeTiming();
    }
    report(state, samples);
}

void BM_ListPageDown(benchmark::State& state) {
    ListRun& r = run();
    if (!r.ok) {
        state.SkipWithError("the list page did not show");
        return;
    }
    scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4001));
    r.untimed(KEY_HOME);
    std::vector<ListRun::Sample> samples;
    for (auto _ : state) {
        if (static_cast<int>(r.list()->selected) >= ENTRIES - 1) {
            state.PauseTiming();
            r.untimed(KEY_HOME);
            state.ResumeTiming();
        }
        ListRun::Sample s = r.key(KEY_PGDN);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    report(state, samples);
}

}  // namespace

BENCHMARK(BM_ListSortById)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListSortByName)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFind)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageDown)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
