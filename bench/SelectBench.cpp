// The Select CPU page with 512 computers in their groups (64 groups of
// seven members) on the simulated video console (102 x 42), each case to
// the last byte on the pseudo-terminal: the show of the page, a move down
// the tree, a find by name (one typed character that only the last group
// matches) and a switch (Enter on a group: its member's '[ c' frame in the
// OSD request block, handed to the switching task after the event). Each
// case gives the median and the 99th percentile of the time and the bytes,
// beside the limit it is held against (limit_ms: 100 for the show, 20 for
// the others).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "BIN.h"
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


constexpr int GROUPS = 64;
constexpr int CON_PORT = 9;
constexpr uint32_t CON_TYPE = 0x00010002;

void setName(uint8_t* field, const char* name) {
    memset(field, 0, CFG_NAME_LEN);
    snprintf(reinterpret_cast<char*>(field), CFG_NAME_LEN, "%.19s", name);
}

struct SelectRun {
    bench::BenchRoot root;
    ScrDisplay d{};
    bool ok = false;

    SelectRun() {
        unsetenv("LINES");
        unsetenv("COLUMNS");
        cfgInit(&cfgData);
        scrRead();
        platSetDisplay("", "", "");
        // The console: CON 1 with its extender on the port the OSD serves.
        CfgExtRecord& ce = cfgData.ext[0];
        ce.flags = CFG_FLAG_USED | CFG_EXT_ONLINE;
        ce.type = CON_TYPE;
        ce.port = CON_PORT;
        ce.id = 90000001;
        ce.owner = 1;
        CfgPortRecord& p = cfgData.port[CON_PORT - 1];
        p.flags = CFG_PORT_AVAILABLE | CFG_PORT_EXTENDER;
        p.ext = 1;
        p.extType = CON_TYPE;
        CfgConRecord& con = cfgData.con[0];
        con.flags = CFG_FLAG_USED;
        con.id = 3001;
        con.ext[0] = 1;
        con.extCount = 1;
        setName(con.name, "console");
        // 64 groups, then 448 members with an online extender each.
        uint32_t seed = 12345;
        for (int c = 1; c <= CFG_CPU_MAX; ++c) {
            CfgCpuRecord& r = cfgData.cpu[c - 1];
            r.id = static_cast<uint32_t>(1000 + c);
            seed = seed * 1103515245u + 12345u;
            char name[24];
            snprintf(name, sizeof(name), "%s %05u", c <= GROUPS ? "group" : "cpu", (seed >> 4) % 100000u);
            setName(r.name, name);
            if (c <= GROUPS) {
                r.flags = CFG_FLAG_USED | CFG_CPU_GROUP;
                continue;
            }
            int e = c - GROUPS + 1;
            CfgExtRecord& x = cfgData.ext[e - 1];
            x.flags = CFG_FLAG_USED | CFG_EXT_ONLINE;
            x.id = static_cast<uint32_t>(90000000 + e);
            x.owner = static_cast<uint32_t>(c);
            r.flags = CFG_FLAG_USED;
            r.ext[0] = static_cast<uint32_t>(e);
            r.extCount = 1;
            r.groupCpu = static_cast<uint32_t>(1 + (c - GROUPS - 1) % GROUPS);
        }
        // The one name with a q, last in ascending name order.
        setName(cfgData.cpu[GROUPS - 1].name, "zzq");
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.conPort = CON_PORT;
        if (simVideoInit() != 0 || scrInit(&d, nullptr) != 0 || d.window == nullptr) return;
        ok = scrShowPage(&d, &osdPSelectCpu) == 0 && tree() != nullptr && tree()->count == GROUPS;
        simVideoSettle(2000);
    }
    ~SelectRun() {
        scrShowPage(&d, nullptr);
        scrClean(&d);
        simVideoStop();
    }

    OsdListState* tree() { return static_cast<OsdListState*>(scrGetItemListInputOnID(&d, 4001)); }

    using Sample = bench::DrainSample;
    // The time from the call to the last byte the emulator drained, once no
    // byte has come for 5 ms.
    Sample timed(const std::function<void()>& fn) { return bench::drainTimed(fn); }
    Sample key(int usage) {
        return timed([&] { bench::benchKey(&d, usage); });
    }
    void untimed(int usage) { bench::benchKey(&d, usage); }
};

SelectRun& run() {
    static SelectRun r;
    return r;
}

void report(benchmark::State& state, std::vector<SelectRun::Sample>& samples, double limit) {
    bench::drainReport(state, samples, limit);
}

bool ready(benchmark::State& state) {
    if (run().ok) return true;
    state.SkipWithError("the Select CPU page did not show its 64 groups");
    return false;
}

void BM_SelectCpuShow(benchmark::State& state) {
    if (!ready(state)) return;
    SelectRun& r = run();
    std::vector<SelectRun::Sample> samples;
    for (auto _ : state) {
        SelectRun::Sample s = r.timed([&] { scrShowPage(&r.d, &osdPSelectCpu); });
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    report(state, samples, 100.0);
}

void BM_SelectCpuMove(benchmark::State& state) {
    if (!ready(state)) return;
    SelectRun& r = run();
    scrShowPage(&r.d, &osdPSelectCpu);
    std::vector<SelectRun::Sample> samples;
    for (auto _ : state) {
        if (static_cast<int>(r.tree()->selected) >= GROUPS - 1) {
            state.PauseTiming();
            r.untimed(KEY_HOME);
            state.ResumeTiming();
        }
        SelectRun::Sample s = r.key(KEY_DOWN);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    report(state, samples, 20.0);
}

// 'q' in the find field: only "zzq" matches, the last group by name.
void BM_SelectCpuFind(benchmark::State& state) {
    if (!ready(state)) return;
    SelectRun& r = run();
    scrShowPage(&r.d, &osdPSelectCpu);
    scrFocusInput(&r.d, scrGetInputOnID(&r.d, 4201));
    std::vector<SelectRun::Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        scrSetItemInputOnID(&r.d, 4001, 0);
        state.ResumeTiming();
        SelectRun::Sample s = r.key(0x14);   // q
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
        state.PauseTiming();
        if (static_cast<int>(r.tree()->selected) != GROUPS - 1) state.SkipWithError("the find missed the last group");
        r.untimed(0x2A);   // Backspace: an empty text does not search
        state.ResumeTiming();
    }
    report(state, samples, 20.0);
}

// Enter on a group: the frame of its first free member queued, the page
// closed; the request block is emptied and the page shown again untimed.
void BM_SelectCpuSwitch(benchmark::State& state) {
    if (!ready(state)) return;
    SelectRun& r = run();
    std::vector<SelectRun::Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        scrShowPage(&r.d, &osdPSelectCpu);
        scrSetItemInputOnID(&r.d, 4001, static_cast<int>(samples.size() % GROUPS));
        simVideoSettle(1000);
        state.ResumeTiming();
        SelectRun::Sample s = r.key(KEY_ENTER);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
        state.PauseTiming();
        if (rbOsd1Request.request.count != 15 || rbOsd1Request.request.data[2] != 'c')
            state.SkipWithError("no switch frame was queued");
        state.ResumeTiming();
    }
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
    report(state, samples, 20.0);
}

}  // namespace

BENCHMARK(BM_SelectCpuShow)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectCpuMove)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectCpuFind)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectCpuSwitch)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);
