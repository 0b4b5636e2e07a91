// Round trip of a chassis-unit request against the wire: a version request
// ('<A', 8 bytes) handed from the switching task's side to taskINT, sent to
// cooling unit 1 on the paced chassis-unit line (115200 baud, ten bit times a
// byte) and its answer ('>A', 38 bytes) handed back. "ratio" is the time
// taken over the wire time of both frames; the limit is 1.25.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "BIN.h"
#include "BOARD.h"
#include "COM.h"
#include "INT.h"
#include "MAIN.h"
#include "PIO.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "TSK.h"
#include "UNITS.h"

namespace {

constexpr int INT_BENCH_RATE = 115200;
constexpr int INT_BENCH_REQUEST = 8;
constexpr int INT_BENCH_ANSWER = 38;

double intNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The units on a paced line and taskINT running, past its first tick (the
// second cooling unit's frame type found), so that no unit's time-out falls
// into the measurement.
bool intBenchUp() {
    static bool rooted = false;
    if (!rooted) {
        static char dir[] = "/tmp/zemrbench-XXXXXX";
        if (mkdtemp(dir) == nullptr || platSetRoot(dir) != 0) return false;
        rooted = true;
    }
    comClose(&comIntUart);
    spiClose(&spiPIO);
    if (simLoadText("matrix 48\npace on\n") != 0) return false;
    if (simBoardInit() != 0 || simSerialInit() != 0 || simUnitsInit() != 0) return false;
    platClockScale(1.0);
    comInit();
    pioInit();
    pipeInit(&pdSwitchIntRequest, &rbSwitchIntRequest);
    pipeInit(&pdSwitchIntReturn, nullptr);
    pipeOpen(&pdSwitchIntRequest);
    pipeOpen(&pdSwitchIntReturn);
    g_nRestart = 0;
    nSwitchValue = 0;
    nSwitchTimer = 0;
    if (taskCreate(TASK_INT) != 0) return false;
    for (int i = 0; i < 10000; ++i) {
        if (taskData[TASK_INT].ready != 0 && intMode[1] >= 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void intBenchDown() {
    g_nRestart = 1;
    pthread_join(taskData[TASK_INT].thread, nullptr);
    taskData[TASK_INT].thread = pthread_t{};
    g_nRestart = 0;
    pipeClose(&pdSwitchIntRequest);
    pipeClose(&pdSwitchIntReturn);
    simUnitsStop();
}

void BM_UnitRequestRoundTrip(benchmark::State& state) {
    if (!intBenchUp()) {
        state.SkipWithError("unit set-up");
        return;
    }
    static BinRequestBuffer b;
    const uint8_t frame[INT_BENCH_REQUEST] = {BIN_ESC, '<', 'A', INT_BENCH_REQUEST, 0, 0, 3, 0};
    double start = intNow();
    for (auto _ : state) {
        memcpy(b.request.data, frame, sizeof(frame));
        b.request.pos = 0;
        b.request.count = INT_BENCH_REQUEST;
        if (swUpdateIntRequest(&b, 1, 9050) != 1 || b.answer.count != INT_BENCH_ANSWER) {
            state.SkipWithError("no answer from the unit");
            break;
        }
    }
    double seconds = intNow() - start;
    intBenchDown();
    double n = static_cast<double>(state.iterations());
    double wire = (INT_BENCH_REQUEST + INT_BENCH_ANSWER) * 10.0 / INT_BENCH_RATE;
    state.counters["wire_ms"] = wire * 1000.0;
    state.counters["ratio"] = n > 0 ? seconds / n / wire : 0.0;
    state.counters["limit"] = 1.25;
}

// One run of a fixed count: the set-up waits for the first tick of the units.
BENCHMARK(BM_UnitRequestRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
