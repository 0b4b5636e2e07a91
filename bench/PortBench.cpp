// The restore of a computer port (swConnectPort) on simulated boards whose
// I/O-board bus is paced at 460800 baud (ten bit times a byte), with the
// crosspoint chips of a 48-port matrix in the process: computer A on port
// 1, N consoles on ports 9 to 8 + N that all show it, the first one its
// owner; spread:1 puts the consoles on every second port. Each iteration
// releases the port (not timed) and restores it: the owner's keyboard and
// mouse and every console's video, the changed port records broadcast to
// the boards (neighbouring ports in one frame), then the strobe.
//   BM_PortRestorePaced/consoles:N/spread:S
//     records       port record frames the restore sent
//     record_ms     wire time of those frames
//     bus_ms        wire time of every byte on the bus during the restore
//                   (frames and the boards' answers)
//     ratio         time taken over record_ms (target: at most 1.25)
//     ratio_bus     time taken over bus_ms
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "BIN.h"
#include "CFG.h"
#include "COM.h"
#include "I2C.h"
#include "IOBOARD.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PLAT.h"
#include "SIM.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWPORT.h"
#include "UTIL.h"

namespace {

constexpr int kSlots = 6;

bool portSetUp() {
    static bool ready = false;
    if (ready) return true;
    static char dir[] = "/tmp/zemrportbench-XXXXXX";
    if (mkdtemp(dir) == nullptr || platSetRoot(dir) != 0) return false;
    // A chassis of its own: whatever another benchmark of the binary left
    // running is closed first.
    comClose(&comIoUart);
    spiClose(&spiPIO);
    i2cClose();
    simStop();
    std::string chassis = "matrix 48\nroles 00\nloopback off\nfront-switch off\npace on\n";
    for (int slot = 1; slot <= kSlots; ++slot) chassis += "board " + std::to_string(slot) + "\n";
    if (simLoadText(chassis.c_str()) != 0 || simStart() != 0) return false;
    crcInit();
    pioInit();
    comInit();
    msInit();
    if (msType.load() != 3) return false;
    nSwitchValue = 0;
    nSwitchTimer = 0;
    cfgInit(&cfgData);
    cfgData.sys.traceMask = 0;
    cfgData.sys.syslogMask = 0;
    cfgData.grid.own.ports = 48;
    cfgData.grid.own.firstPort = 1;
    cfgData.grid.own.lastPort = 48;
    cfgData.grid.own.firstModul = 1;
    cfgData.grid.own.lastModul = kSlots;
    g_nFirstModul = 1;
    g_nLastModul = kSlots;
    modInit();
    for (int slot = 1; slot <= kSlots; ++slot) modList[slot].status = SW_MOD_RUNNING | SW_MOD_FAST_BUS;
    modUpdateStatusBit();
    binUnlockIORequest(swBinList, BIN_ALL, BIN_ALL);
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    swModulSpeed = SW_SPEED_SLOW;
    for (int slot = 1; slot <= kSlots; ++slot)
        if (swSetComSpeed(slot, nullptr, SW_SPEED_FAST) != 1) return false;
    swModulSpeed = SW_SPEED_FAST;
    ready = true;
    return true;
}

// One extender of the type on the port, owned by record owner.
int portExtender(uint32_t type, int port, int owner) {
    int e = cfgGetExtFree(&cfgData);
    CfgExtRecord* x = cfgExtInit(&cfgData, e);
    x->flags = CFG_FLAG_USED | CFG_EXT_ONLINE;
    x->type = type;
    x->port = static_cast<uint32_t>(port);
    x->owner = static_cast<uint32_t>(owner);
    CfgPortRecord& p = cfgData.port[port - 1];
    p.flags = CFG_PORT_AVAILABLE | CFG_PORT_EXTENDER | 0x40;
    p.ext = static_cast<uint32_t>(e);
    p.extType = type;
    return e;
}

// Computer 1 on port 1, consoles 1..n on ports 9.. (every port, or every
// second one when spread) showing it, console 1 its owner.
void portRecords(int consoles, int spread) {
    memset(cfgData.cpu, 0, sizeof(cfgData.cpu));
    memset(cfgData.con, 0, sizeof(cfgData.con));
    memset(cfgData.ext, 0, sizeof(cfgData.ext));
    memset(cfgData.port, 0, sizeof(cfgData.port));
    CfgCpuRecord& a = cfgData.cpu[0];
    a.flags = CFG_FLAG_USED;
    a.id = 1001;
    a.extCount = 1;
    a.ext[0] = static_cast<uint32_t>(portExtender(0x20001, 1, 1));
    a.ownerCon = 1;
    for (int i = 0; i < consoles; ++i) {
        CfgConRecord& c = cfgData.con[i];
        c.flags = CFG_FLAG_USED;
        c.id = static_cast<uint32_t>(3001 + i);
        c.extCount = 1;
        c.ext[0] = static_cast<uint32_t>(portExtender(0x10002, 9 + i * (spread + 1), i + 1));
        c.cpu = 1;
    }
}

double portNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Bytes of the port record frames board 1 took since its log was cleared.
int portRecordBytes(int* frames) {
    int bytes = 0;
    SimIoFrame f;
    for (int i = 0; simIoBoardFrame(1, i, &f); ++i)
        if (f.server == '(' && f.request == 'F') {
            bytes += f.length;
            ++*frames;
        }
    return bytes;
}

void BM_PortRestorePaced(benchmark::State& state) {
    const int consoles = static_cast<int>(state.range(0));
    const int spread = static_cast<int>(state.range(1));
    const int last = 9 + (consoles - 1) * (spread + 1);
    if (!portSetUp()) {
        state.SkipWithError("chassis set-up");
        return;
    }
    portRecords(consoles, spread);
    double seconds = 0;
    uint64_t busBytes = 0, recordBytes = 0;
    int records = 0;
    for (auto _ : state) {
        swDisconnectPort(1);
        for (int slot = 1; slot <= kSlots; ++slot) simIoBoardClearFrames(slot);
        const uint64_t before = simIoBoardBytesIn() + simIoBoardBytesOut();
        const double start = portNow();
        swConnectPort(1);
        const double took = portNow() - start;
        state.SetIterationTime(took);
        seconds += took;
        busBytes += simIoBoardBytesIn() + simIoBoardBytesOut() - before;
        recordBytes += static_cast<uint64_t>(portRecordBytes(&records));
        if (uint32_t(cfgData.port[0].input) != 9u || uint32_t(cfgData.port[last - 1].input) != 1u) {
            state.SkipWithError("not restored");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    const double recordWire = static_cast<double>(recordBytes) * 10.0 / SW_SPEED_FAST;
    const double busWire = static_cast<double>(busBytes) * 10.0 / SW_SPEED_FAST;
    state.counters["records"] = records / n;
    state.counters["record_ms"] = recordWire * 1000.0 / n;
    state.counters["bus_ms"] = busWire * 1000.0 / n;
    state.counters["ratio"] = recordWire > 0 ? seconds / recordWire : 0.0;
    state.counters["ratio_bus"] = busWire > 0 ? seconds / busWire : 0.0;
}

BENCHMARK(BM_PortRestorePaced)
    ->Args({8, 0})
    ->Args({24, 0})
    ->Args({40, 0})
    ->Args({8, 1})
    ->Args({20, 1})
    ->ArgNames({"consoles", "spread"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
