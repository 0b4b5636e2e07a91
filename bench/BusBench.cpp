// Time of the I/O-board bus against the physical limit: one CPU record
// broadcast to every board and a push of 200 CPU records to one board, on
// simulated boards whose bus is paced at the line's rate (ten bit times a
// byte). "ratio" is the time taken over the wire time of every byte on the
// bus (frames from the CPU board and the boards' answers); 1 would be a bus
// that never idles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "BOARD.h"
#include "CFG.h"
#include "COM.h"
#include "IOBOARD.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"

namespace {

bool busReady = false;
int32_t busRate = 0;

// Three boards in slots 1 to 3 on a paced bus, known to the module list.
bool busSetUp() {
    if (busReady) return true;
    static char dir[] = "/tmp/zemrbench-XXXXXX";
    if (mkdtemp(dir) == nullptr || platSetRoot(dir) != 0) return false;
    if (simLoadText("matrix 48\nboard 1\nboard 2\nboard 3\npace on\n") != 0) return false;
    if (simBoardInit() != 0 || simSerialInit() != 0 || simIoBoardInit() != 0) return false;
    comInit();
    pioInit();
    cfgInit(&cfgData);
    cfgData.sys.traceMask = 0;
    cfgData.sys.syslogMask = 0;
    cfgData.grid.own.firstModul = 1;
    cfgData.grid.own.lastModul = 6;
    g_nFirstModul = 1;
    g_nLastModul = 6;
    modInit();
    for (int slot = 1; slot <= 3; ++slot) modList[slot].status = SW_MOD_RUNNING | SW_MOD_FAST_BUS;
    modUpdateStatusBit();
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    for (int i = 0; i < 200; ++i) {
        cfgData.cpu[i].flags = CFG_FLAG_USED;
        cfgData.cpu[i].id = static_cast<uint32_t>(1001 + i);
    }
    swModulSpeed = SW_SPEED_SLOW;
    busRate = SW_SPEED_SLOW;
    busReady = true;
    return true;
}

// Brings the boards and the bus to the rate.
bool busAt(int32_t rate) {
    if (!busSetUp()) return false;
    if (busRate == rate) return true;
    for (int slot = 1; slot <= 3; ++slot)
        if (swSetComSpeed(slot, nullptr, rate) != 1) return false;
    swModulSpeed = rate;
    busRate = rate;
    return true;
}

// Counters of a run: the bytes on the bus and their wire time per
// iteration, and the time taken over the wire time.
void busReport(benchmark::State& state, uint64_t bytes, int64_t rate, double seconds) {
    double wire = static_cast<double>(bytes) * 10.0 / static_cast<double>(rate);
    double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes) / n;
    state.counters["wire_ms"] = wire * 1000.0 / n;
    state.counters["ratio"] = wire > 0 ? seconds / wire : 0.0;
}

double busNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs the transfer once per iteration on the bus at the rate of the
// benchmark's argument and reports its bytes and wire time; failure names a
// transfer that was not acknowledged.
template <typename Transfer>
void busRun(benchmark::State& state, Transfer transfer, const char* failure) {
    int32_t rate = static_cast<int32_t>(state.range(0));
    if (!busAt(rate)) {
        state.SkipWithError("bus set-up");
        return;
    }
    uint64_t before = simIoBoardBytesIn() + simIoBoardBytesOut();
    double start = busNow();
    for (auto _ : state) {
        if (transfer() != 1) {
            state.SkipWithError(failure);
            return;
        }
    }
    busReport(state, simIoBoardBytesIn() + simIoBoardBytesOut() - before, rate, busNow() - start);
}

void BM_RecordBroadcast(benchmark::State& state) {
    busRun(state, [] { return swUpdateCpuData(0, 1); }, "broadcast not acknowledged");
}

void BM_Push200Cpus(benchmark::State& state) {
    busRun(state, [] { return swSetCpuData(1, nullptr); }, "push not acknowledged");
}

BENCHMARK(BM_RecordBroadcast)->Arg(SW_SPEED_SLOW)->Arg(SW_SPEED_FAST)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Push200Cpus)->Arg(SW_SPEED_SLOW)->Arg(SW_SPEED_FAST)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace
