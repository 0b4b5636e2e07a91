// The settings files' update with every stamp current, as each start runs
// it, in a folder under /tmp whose settings files were written before:
//   BM_SysUpdateOSLive: sysUpdateOS(3, 0): the copy of the live record into
//     cfgTemp, the host name and certificate files looked at, the five
//     stamps read and compared; no file written, no command.
//   BM_SysUpdateOSStored: sysUpdateOS(3, 1) as the start's first call: the
//     same after the stored configuration file (factory settings) is loaded.
// Each is held against 5 ms a call: limit_ms, and ratio = measured / limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CFG.h"
#include "MAIN.h"
#include "BenchRoot.h"
#include "PLAT.h"
#include "PLOG.h"
#include "SYS.h"
#include "UTIL.h"

namespace {

constexpr double LIMIT_MS = 5.0;

int commands = 0;
int countCommand(const char*) {
    ++commands;
    return 0;
}

struct Folder : bench::BenchRoot {
    Folder() {
        platSetCommandHook(countCommand);
        crcInit();
        sysInit(0);
        sysOpen(-1, &cfgData);          // the live record as the start loads it
        platSettingsFolders();
        // The first start's files; the certificate as its script leaves it.
        sysUpdateOS(3, 1);
        for (const char* f : {"/home/orvan/bin/key.pem", "/home/orvan/bin/cert.pem"}) {
            FILE* out = fopen(PlatPath(f), "w");
            if (out != nullptr) fclose(out);
        }
        g_nRestart = 0;
        commands = 0;
    }
    ~Folder() { platSetCommandHook(nullptr); }
};

void run(benchmark::State& state, int reload) {
    Folder folder;
    double totalMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sysUpdateOS(3, reload);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    if (commands != 0 || g_nRestart != 0) state.SkipWithError("a stamp was not current");
    double ms = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0.0;
    state.counters["call_ms"] = ms;
    state.counters["limit_ms"] = LIMIT_MS;
    state.counters["ratio"] = ms / LIMIT_MS;
}

void BM_SysUpdateOSLive(benchmark::State& state) { run(state, 0); }
void BM_SysUpdateOSStored(benchmark::State& state) { run(state, 1); }

}  // namespace

BENCHMARK(BM_SysUpdateOSLive)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SysUpdateOSStored)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
