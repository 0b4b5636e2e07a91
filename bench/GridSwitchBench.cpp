// Switching across the grid on the grid master, in process: a grid of 24
// matrices of 80 ports, each with 8 grid lines to each of its 4 neighbours
// (the matrices one and two places on in a ring). A computer with 8
// two-link extenders on matrix 1, a console with 8 two-link extenders (with
// redundancy, so both links switch) on matrix 3 or on matrix 13.
//   BM_GridSwitchRouted: a full switch to the console on matrix 3 and its
//     disconnection, each in the bracket that broadcasts the pairs
//     (per_switch: the time of one switch; to stay below 1 ms).
//   BM_GridSwitchNoRoute: the same to the console on matrix 13, which no
//     route of three lines reaches, so every transit is tried (per_switch:
//     the failing switch with its disconnection of nothing; to stay below
//     10 ms, a quarter of the master's 40 ms pass).
// of_limit: the time of one switch as a share of its limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "BenchRoot.h"
#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"

namespace {

constexpr int MATS = 24;
constexpr int PORTS = 80;
constexpr int LINES = 8;
constexpr uint32_t CPU_TYPE = 0x00020001;
constexpr uint32_t CON_TYPE = 0x00010002;

int firstPort(int m) { return PORTS * (m - 1) + 1; }
// Line port i (0..7) of matrix m towards neighbour k: 0 one on, 1 two on,
// 2 one back, 3 two back.
int linePort(int m, int k, int i) { return firstPort(m) + 40 + 8 * k + i; }
int wrap(int m) { return (m - 1 + MATS) % MATS + 1; }

void place(int ext, int port, int link) {
    CfgPortRecord& p = cfgData.port[port - 1];
    p.flags = CFG_PORT_AVAILABLE | CFG_PORT_EXTENDER | (link == 2 ? CFG_PORT_LINK2 : 0);
    p.ext = static_cast<uint32_t>(ext);
    p.extType = cfgData.ext[ext - 1].type;
}

int extender(uint32_t type, int port, int owner) {
    const int e = cfgGetExtFree(&cfgData);
    CfgExtRecord* x = cfgExtInit(&cfgData, e);
    x->flags = CFG_FLAG_USED | CFG_EXT_TWO_LINKS;
    x->type = type;
    x->port = static_cast<uint32_t>(port);
    x->port2 = static_cast<uint32_t>(port + 8);
    x->owner = static_cast<uint32_t>(owner);
    place(e, port, 1);
    place(e, port + 8, 2);
    return e;
}

struct GridSwitchSetup {
    bench::BenchRoot root;
    EchoBuffer gridEcho{};
    uint32_t cpuId = 0, nearId = 0, farId = 0;

    GridSwitchSetup() {
        cfgInit(&cfgData);
        memset(cfgData.port, 0, sizeof(cfgData.port));
        cfgData.sys.traceMask = 0;   // the host's log output is not measured
        cfgData.sys.syslogMask = 0;
        cfgData.sys.options = uint32_t(cfgData.sys.options) | CFG_OPT_REDUNDANCY;
        for (int m = 1; m <= MATS; ++m) {
            CfgMatRecord& r = *cfgMatInit(&cfgData, m);
            r.flags = CFG_FLAG_USED | CFG_MAT_ONLINE;
            r.ports = PORTS;
            r.firstPort = static_cast<uint32_t>(firstPort(m));
            r.lastPort = static_cast<uint32_t>(firstPort(m) + PORTS - 1);
        }
        auto line = [](int a, int b) {
            for (int x : {a, b}) cfgData.port[x - 1].flags = CFG_PORT_GRID | CFG_PORT_AVAILABLE;
            cfgData.port[a - 1].extType = static_cast<uint32_t>(b);
            cfgData.port[b - 1].extType = static_cast<uint32_t>(a);
        };
        for (int m = 1; m <= MATS; ++m)
            for (int i = 0; i < LINES; ++i) {
                line(linePort(m, 0, i), linePort(wrap(m + 1), 2, i));
                line(linePort(m, 1, i), linePort(wrap(m + 2), 3, i));
            }
        cfgData.grid.ownIndex = 1;
        cfgData.grid.own = cfgData.mat[0];
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
        const int cpu = cfgGetCpuFree(&cfgData);
        CfgCpuRecord* c = cfgCpuInit(&cfgData, cpu, 0);
        c->flags = uint32_t(c->flags) & ~(CFG_FLAG_IO | CFG_FLAG_GRID);
        for (int s = 0; s < 8; ++s) c->ext[s] = static_cast<uint32_t>(extender(CPU_TYPE, firstPort(1) + s, cpu));
        c->extCount = 8;
        cpuId = cfgIDFromCpu(&cfgData, cpu);
        nearId = console(3);
        farId = console(13);
        gridEcho.flags = ECHO_ON | ECHO_GRID;
        echoAddBuffer(&gridEcho);
    }
    ~GridSwitchSetup() {
        echoRemoveBuffer(&gridEcho);
        swClearGridPorts();
        cfgInit(&cfgData);
        memset(cfgData.port, 0, sizeof(cfgData.port));
    }
    static uint32_t console(int m) {
        const int con = cfgGetConFree(&cfgData);
        CfgConRecord* k = cfgConInit(&cfgData, con, 0);
        k->flags = uint32_t(k->flags) & ~(CFG_FLAG_IO | CFG_FLAG_GRID);
        for (int s = 0; s < 8; ++s) k->ext[s] = static_cast<uint32_t>(extender(CON_TYPE, firstPort(m) + s, con));
        k->extCount = 8;
        return cfgIDFromCon(&cfgData, con);
    }
};

void runSwitch(benchmark::State& state, bool routed) {
    GridSwitchSetup setup;
    const uint32_t conId = routed ? setup.nearId : setup.farId;
    int64_t switches = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int result = swDoSetGridCpuCon(setup.cpuId, conId, 0);
        if ((result == 0) != routed) state.SkipWithError("unexpected switch result");
        swDoSetGridCpuCon(0, conId, 0);
        echoClearData(&setup.gridEcho, 1);
        // Without a route the disconnection has nothing to release: the
        // pass counts as one switch, its time charged to it in full.
        switches += routed ? 2 : 1;
    }
    state.counters["per_switch"] = benchmark::Counter(static_cast<double>(switches),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The share of the limit one switch takes (1 ms routed, 10 ms without a
    // route): below 1 holds the limit.
    const double limit = routed ? 1e-3 : 10e-3;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["of_limit"] = switches > 0 ? seconds / static_cast<double>(switches) / limit : 0.0;
}

void BM_GridSwitchRouted(benchmark::State& state) { runSwitch(state, true); }
void BM_GridSwitchNoRoute(benchmark::State& state) { runSwitch(state, false); }

BENCHMARK(BM_GridSwitchRouted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridSwitchNoRoute)->Unit(benchmark::kMicrosecond);

}  // namespace
