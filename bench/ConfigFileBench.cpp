// Saving and loading a full configuration (every table full: 512 CPUs, 1024
// consoles, 2048 extenders, 256 users, 8192 macro steps, 24 matrices and 256
// remote records) as the active file, in a folder under /tmp.
//   BM_ConfigSave: sysSave(-1, cfgTemp): the writer, the new file's flush and
//     fsync, the rename and the folder's fsync.
//   BM_ConfigLoad: sysOpen(-1, cfgData): clearing the record, the reader and
//     the consistency check.
// Each is held against 20 ms a call: limit_ms, and ratio = measured / limit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CFG.h"
#include "PLAT.h"
#include "PLOG.h"
#include "BenchRoot.h"
#include "SYS.h"

namespace {

constexpr double LIMIT_MS = 20.0;

void fullRecord(CfgRecord* r) {
    cfgInit(r);
    for (int i = 0; i < CFG_CPU_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->cpu[i].name), CFG_NAME_LEN, "CPU_%04i", i);
        r->cpu[i].flags = CFG_FLAG_USED;
        r->cpu[i].id = 1001 + i;
    }
    for (int i = 0; i < CFG_CON_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->con[i].name), CFG_NAME_LEN, "CON_%04i", i);
        r->con[i].flags = CFG_FLAG_USED;
        r->con[i].id = 3001 + i;
    }
    for (int i = 0; i < CFG_EXT_MAX; ++i) {
        bool fixed = i < CFG_PORT_MAX;
        r->ext[i].flags = CFG_FLAG_USED | (fixed ? CFG_EXT_FIXED : 0);
        r->ext[i].port = fixed ? i + 1 : 0;
        r->ext[i].id = 90000001 + i;
        r->ext[i].type = (i & 1) ? 0x2 : 0x1;
    }
    for (int i = 0; i < CFG_USER_MAX; ++i) {
        snprintf(reinterpret_cast<char*>(r->user[i].name), CFG_NAME_LEN, "user%03i", i);
        r->user[i].flags = CFG_FLAG_USED;
    }
    for (int i = 0; i < CFG_FKEY_MAX; ++i) r->fkey[i].key = 0x00100000u | static_cast<uint32_t>(i + 1);
    for (int i = 0; i < CFG_MAT_MAX; ++i) r->mat[i].flags = CFG_FLAG_USED;
    for (int i = 0; i < CFG_REM_MAX; ++i) r->rem[i].flags = CFG_FLAG_USED;
}

struct Folder : bench::BenchRoot {
    Folder() {
        cfgData.sys.traceMask = 0;      // nothing is logged
        cfgData.sys.syslogMask = 0;
        std::filesystem::create_directories(dir + "/home/orvan/config");
    }
};

void report(benchmark::State& state, double totalMs, const Folder& folder) {
    double ms = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0.0;
    state.counters["call_ms"] = ms;
    state.counters["limit_ms"] = LIMIT_MS;
    state.counters["ratio"] = ms / LIMIT_MS;
    std::error_code ec;
    state.counters["file_bytes"] =
        static_cast<double>(std::filesystem::file_size(folder.dir + "/home/orvan/config/config.okc", ec));
}

void BM_ConfigSave(benchmark::State& state) {
    Folder folder;
    fullRecord(&cfgTemp);
    double totalMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int result = sysSave(-1, &cfgTemp);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) state.SkipWithError("save failed");
    }
    report(state, totalMs, folder);
}

void BM_ConfigLoad(benchmark::State& state) {
    Folder folder;
    fullRecord(&cfgTemp);
    if (sysSave(-1, &cfgTemp) != 0) state.SkipWithError("save failed");
    double totalMs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int result = sysOpen(-1, &cfgData);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) state.SkipWithError("load failed");
        cfgData.sys.traceMask = 0;
        cfgData.sys.syslogMask = 0;
    }
    report(state, totalMs, folder);
}

}  // namespace

BENCHMARK(BM_ConfigSave)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConfigLoad)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
