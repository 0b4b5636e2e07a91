// Time of the whole-configuration push against the physical limit, on
// simulated boards whose bus is paced at the line's rate (ten bit times a
// byte):
// - the start-up push: every frame once, by the broadcast line, to N boards
//   at once, each frame waiting for the RTS of every board;
// - the arrival push: the same configuration to one board on its CTS line,
//   each frame waiting for its ACK, with the module ID, the board's row read
//   back and the module list.
// "ratio" is the time taken over the wire time of every byte on the bus
// (frames from the CPU board and the boards' answers); 1 would be a bus
// that never idles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "../sim/EEPROM.h"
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
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWMODUL.h"
#include "SWUPDATE.h"
#include "UTIL.h"

namespace {

// The configuration pushed: 32 computers, 32 consoles, 64 extenders and 8
// users besides the factory records, about 26 kB on the wire.
void pushConfiguration() {
    cfgInit(&cfgData);
    cfgData.sys.traceMask = 0;
    cfgData.sys.syslogMask = 0;
    cfgData.grid.own.firstModul = 1;
    cfgData.grid.own.lastModul = 8;
    for (int i = 0; i < 32; ++i) {
        cfgData.cpu[i].flags = CFG_FLAG_USED;
        cfgData.cpu[i].id = static_cast<uint32_t>(1001 + i);
        cfgData.con[i].flags = CFG_FLAG_USED;
        cfgData.con[i].id = static_cast<uint32_t>(3001 + i);
    }
    for (int i = 0; i < 64; ++i) {
        cfgData.ext[i].flags = CFG_FLAG_USED;
        cfgData.ext[i].id = static_cast<uint32_t>(90000001 + i);
    }
    for (int i = 1; i <= 8; ++i) cfgData.user[i].flags = CFG_FLAG_USED;
}

int pushBoards = 0;

// N boards in slots 1 to N on a paced bus, known to the module list, at the
// rate; false when the set-up failed.
bool pushSetUp(int boards, int32_t rate) {
    static bool rooted = false;
    if (!rooted) {
        static char dir[] = "/tmp/zemrbench-XXXXXX";
        if (mkdtemp(dir) == nullptr || platSetRoot(dir) != 0) return false;
        rooted = true;
    }
    if (pushBoards != boards) {
        simIoBoardStop();
        comClose(&comIoUart);
        spiClose(&spiPIO);
        std::string chassis = "matrix 48\npace on\n";
        for (int slot = 1; slot <= boards; ++slot) chassis += "board " + std::to_string(slot) + "\n";
        if (simLoadText(chassis.c_str()) != 0) return false;
        if (simBoardInit() != 0 || simEepromInit() != 0 || simSerialInit() != 0 || simIoBoardInit() != 0) return false;
        comInit();
        pioInit();
        nSwitchValue = 0;
        nSwitchTimer = 0;
        pushConfiguration();
        g_nFirstModul = 1;
        g_nLastModul = 8;
        modInit();
        for (int slot = 1; slot <= boards; ++slot) modList[slot].status = SW_MOD_RUNNING | SW_MOD_FAST_BUS;
        modUpdateStatusBit();
        binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
        binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
        cfgSetTimeStamp(cfgMyTimeStamp);
        swModulSpeed = SW_SPEED_SLOW;
        pushBoards = boards;
    }
    if (swModulSpeed != rate) {
        for (int slot = 1; slot <= boards; ++slot)
            if (swSetComSpeed(slot, nullptr, rate) != 1) return false;
        swModulSpeed = rate;
    }
    return true;
}

// The start-up push: every table, each frame once, with every present board
// selected.
bool pushAll() {
    using Push = int (*)(int, SwGridPoll*);
    static const Push steps[] = {
        swSetCfgHead,  swSetSysData,  swSetCpuData, swSetConData, swSetExtData,  swSetUserData,
        swSetPortData, swSetFKeyData, swSetMatData, swSetRemData, swSetGridData, swSetEEProm,
        swSetCfgEntry, swSetTime,     swSetTimeStamp,
    };
    pioCtsBcastSet();
    bool ok = true;
    for (Push step : steps)
        if (step(0, nullptr) != 1) ok = false;
    pioCtsBcastClear();
    return ok;
}

double pushNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counters of a run: the bytes on the bus and their wire time per
// iteration, and the time taken over the wire time.
void pushReport(benchmark::State& state, uint64_t bytes, int64_t rate, double seconds) {
    double wire = static_cast<double>(bytes) * 10.0 / static_cast<double>(rate);
    double n = static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes) / n;
    state.counters["wire_ms"] = wire * 1000.0 / n;
    state.counters["ratio"] = wire > 0 ? seconds / wire : 0.0;
}

void BM_StartUpPush(benchmark::State& state) {
    int boards = static_cast<int>(state.range(0));
    int32_t rate = static_cast<int32_t>(state.range(1));
    if (!pushSetUp(boards, rate)) {
        state.SkipWithError("bus set-up");
        return;
    }
    uint64_t before = simIoBoardBytesIn() + simIoBoardBytesOut();
    double start = pushNow();
    for (auto _ : state) {
        uint32_t all = (1u << boards) - 1;
        if (!pushAll() || (modStatus[0] & all) != all) {
            state.SkipWithError("push not taken by every board");
            return;
        }
    }
    pushReport(state, simIoBoardBytesIn() + simIoBoardBytesOut() - before, rate, pushNow() - start);
}

void BM_ArrivalPush(benchmark::State& state) {
    int32_t rate = static_cast<int32_t>(state.range(0));
    if (!pushSetUp(1, rate)) {
        state.SkipWithError("bus set-up");
        return;
    }
    uint64_t before = simIoBoardBytesIn() + simIoBoardBytesOut();
    double start = pushNow();
    for (auto _ : state) {
        if (swInitModul(1) != 1) {
            state.SkipWithError("push not acknowledged");
            return;
        }
    }
    // The 200 ms pause before the row is read back is not bus time.
    double pauses = 0.2 * static_cast<double>(state.iterations());
    pushReport(state, simIoBoardBytesIn() + simIoBoardBytesOut() - before, rate, pushNow() - start - pauses);
}

BENCHMARK(BM_StartUpPush)
    ->ArgsProduct({{1, 4, 8}, {SW_SPEED_SLOW, SW_SPEED_FAST}})
    ->ArgNames({"boards", "rate"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrivalPush)->Arg(SW_SPEED_SLOW)->Arg(SW_SPEED_FAST)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
