// A macro against the single requests of the same effect. The whole firmware
// runs in this process on an unpaced simulated chassis (a 48-port matrix,
// three I/O boards, computers 1001 to 1003 and consoles 3001 to 3003 on
// their extenders). Console 3001 owns two stored macros of three steps:
// key 1 connects console 300n to computer 100n (n = 1, 2, 3), key 2
// disconnects the three consoles. A client on loopback then alternates
//   - '[o' key 1, '[o' key 2: one bracket of the I/O boards ('{M' ... '{L'
//     and one strobe) around the three steps of each macro,
//   - three '[P' (CPU 100n, CON 300n), three '[P' (0, CON 300n): each
//     request brackets itself.
//   BM_MacroAgainstSingleRequests: macro_us is the median round trip of one
//     three-step '[o', three_p_us the median time of the three '[P' of the
//     same effect sent one after the other; ratio = macro_us / three_p_us
//     (held below 1). bus_frames_macro / bus_frames_three are the median
//     frames the boards received for each (a broadcast counted once).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"
#include "BenchFirmware.h"
#include "BenchNet.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "IOBOARD.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SIM.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

const char* const kChassis =
    "matrix 48\nroles 00\nloopback off\njumpers none\nfront-switch off\n"
    "version ZEMRPXP  PLD 1 F01.02 17.12.26\n"
    "board 1\nboard 2\nboard 3\n"
    "extender 1 cpu\nextender 2 cpu\nextender 3 cpu\nextender 9 con\nextender 10 con\nextender 11 con\n"
    "pace off\n";

struct FirmwareRun {
    bool running = false;
    int port = 0;
    std::string root;

    bool start() {
        if (running) return true;
        if (!bench::firmwareStart("zemrmacro", kChassis, &root, &port)) return false;
        running = true;
        if (bench::firmwareWait([] {
                return taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0 && cfgCpuFromID(&cfgData, 1003) > 0 &&
                       cfgConFromID(&cfgData, 3003) > 0;
            }))
            return true;
        fprintf(stderr, "macro bench: the firmware did not come up\n");
        return false;
    }
    void stop() {
        if (!running) return;
        bench::firmwareStop(root);
        running = false;
    }
    ~FirmwareRun() { stop(); }
};
FirmwareRun firmware;

// The two macros of console 3001.
bool storeMacros() {
    const int owner = cfgConFromID(&cfgData, 3001);
    if (owner == 0) return false;
    int entry = 0;
    for (int key = 1; key <= 2; ++key)
        for (int n = 1; n <= 3; ++n) {
            const int con = cfgConFromID(&cfgData, static_cast<uint32_t>(3000 + n));
            const int cpu = key == 1 ? cfgCpuFromID(&cfgData, static_cast<uint32_t>(1000 + n)) : 0;
            if (con == 0 || (key == 1 && cpu == 0)) return false;
            entry = cfgGetFKeyFree(&cfgData);
            if (entry == 0) return false;
            CfgFKeyRecord& k = cfgData.fkey[entry - 1];
            const uint32_t cmd = key == 1 ? CFG_FKEY_CONNECT : CFG_FKEY_DISCONNECT;
            k.key = CFG_FKEY_CON | static_cast<uint32_t>(owner) | static_cast<uint32_t>(key - 1) << 16 |
                    static_cast<uint32_t>(n - 1) << 21 | cmd << 25;
            k.params = static_cast<uint32_t>(con) << 16 | static_cast<uint32_t>(cpu);
        }
    return true;
}

// One request and its one-byte answer; the answer, or 0 on failure.
uint8_t trip(int fd, uint8_t code, std::initializer_list<int> fields) {
    uint8_t f[16] = {BIN_ESC, '[', code, 0, 0};
    int n = 5;
    for (int v : fields) {
        putLE16(f + n, static_cast<uint16_t>(v));
        n += 2;
    }
    putLE16(f + 3, static_cast<uint16_t>(n));
    uint8_t answer = 0;
    if (!bench::sendAll(fd, f, static_cast<size_t>(n)) || !bench::receiveAll(fd, &answer, 1)) return 0;
    return answer;
}

int busFrames() {
    int frames = 0;
    for (int slot = 1; slot <= 3; ++slot) {
        const int n = simIoBoardFrameCount(slot);
        for (int i = 0; i < n; ++i) {
            SimIoFrame f{};
            if (simIoBoardFrame(slot, i, &f) && (f.broadcast == 0 || slot == 1)) ++frames;
        }
    }
    return frames;
}

void clearBus() {
    for (int slot = 1; slot <= 3; ++slot) simIoBoardClearFrames(slot);
}

void BM_MacroAgainstSingleRequests(benchmark::State& state) {
    if (!firmware.start() || !storeMacros()) {
        state.SkipWithError("firmware start");
        return;
    }
    state.SetLabel("unpaced");
    const int fd = bench::connectTo(firmware.port);
    if (fd < 0) {
        state.SkipWithError("connect");
        return;
    }
    std::vector<int64_t> macroNs, threeNs;
    std::vector<double> macroFrames, threeFrames;
    int naks = 0;
    for (auto _ : state) {
        for (int key = 1; key <= 2; ++key) {
            clearBus();
            const int64_t t0 = bench::nowNs();
            const uint8_t a = trip(fd, 'o', {key, 0, 3001, 3001});
            macroNs.push_back(bench::nowNs() - t0);
            macroFrames.push_back(busFrames());
            naks += a != BIN_ACK;
        }
        for (int key = 1; key <= 2; ++key) {
            clearBus();
            const int64_t t0 = bench::nowNs();
            for (int n = 1; n <= 3; ++n) naks += trip(fd, 'P', {key == 1 ? 1000 + n : 0, 3000 + n}) != BIN_ACK;
            threeNs.push_back(bench::nowNs() - t0);
            threeFrames.push_back(busFrames());
        }
    }
    close(fd);
    const double macro = bench::medianOf(macroNs) / 1000.0, three = bench::medianOf(threeNs) / 1000.0;
    state.counters["macro_us"] = macro;
    state.counters["three_p_us"] = three;
    state.counters["ratio"] = three > 0 ? macro / three : 0;
    state.counters["bus_frames_macro"] = bench::medianOf(macroFrames);
    state.counters["bus_frames_three"] = bench::medianOf(threeFrames);
    state.counters["naks"] = naks;
    // The other benchmarks of the binary start their own firmware.
    firmware.stop();
}
BENCHMARK(BM_MacroAgainstSingleRequests)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
