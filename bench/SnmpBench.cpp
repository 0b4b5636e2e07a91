// A full walk of the SNMP agent's MIB through a real master agent (snmpd)
// with snmpwalk, every table full: 2032 ports, 254 slots, 2048 extenders,
// 512 CPUs and 1024 CONs, about 40 200 objects. taskSNMP runs in this
// process as the master's subagent; "objects" is the count the walk
// returned and "per_object_us" the time of one GETNEXT through the master.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "CFG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "SNMP.h"
#include "TSK.h"

// The test harness's peers and clients (snmpd, snmptrapd, snmpwalk).
#include "../tests/net/SnmpPeer.cpp"
#include "../tests/support/ChildProcess.cpp"

namespace {

void dropLog(int, const char*) {}

// Every record in use with its ID; the extenders owned in turn by CPUs and
// CONs, so that the owner columns are asked of the configuration.
void fillTables() {
    g_nPortCount = CFG_PORT_MAX;
    g_nModulCount = CFG_PORT_MAX / 8;
    cfgData.grid.own.firstPort = 1;
    cfgData.grid.own.firstModul = 1;
    for (int i = 0; i < CFG_CPU_MAX; ++i) {
        CfgCpuRecord& c = cfgData.cpu[i];
        c.flags = CFG_FLAG_USED | (i % 2 != 0 ? 0x10000u : 0u);
        c.id = 1001 + i;
        c.realCpu = i % 2 != 0 ? i : 0;
        c.ownerCon = 1 + i % CFG_CON_MAX;
        c.extCount = 1;
        c.ext[0] = 1 + i;
    }
    for (int i = 0; i < CFG_CON_MAX; ++i) {
        CfgConRecord& c = cfgData.con[i];
        c.flags = CFG_FLAG_USED;
        c.id = 3001 + i;
        c.cpu = 1 + i % CFG_CPU_MAX;
        c.vCon = 1 + (i + 1) % CFG_CON_MAX;
        c.extCount = 1;
        c.ext[0] = 1 + CFG_CPU_MAX + i;
    }
    for (int i = 0; i < CFG_EXT_MAX; ++i) {
        CfgExtRecord& e = cfgData.ext[i];
        e.flags = CFG_FLAG_USED;
        e.id = 90000001 + i;
        e.port = 1 + i % CFG_PORT_MAX;
        e.type = i < CFG_CPU_MAX ? CFG_TYPE_CPU : CFG_TYPE_CON;
        e.owner = i < CFG_CPU_MAX ? 1 + i : i < CFG_CPU_MAX + CFG_CON_MAX ? 1 + i - CFG_CPU_MAX : 0;
    }
    for (int i = 0; i < CFG_PORT_MAX; ++i) {
        CfgPortRecord& p = cfgData.port[i];
        p.flags = 1;
        p.input = 1 + (i + 7) % CFG_PORT_MAX;
        p.ext = 1 + i;
    }
}

struct SnmpBenchRun {
    std::string dir;
    SnmpPeer peer;
    bool up = false;
    SnmpBenchRun() {
        char pattern[] = "/tmp/zemrbench-snmp-XXXXXX";
        if (mkdtemp(pattern) == nullptr || platSetRoot(pattern) != 0) return;
        dir = pattern;
        platSetLogHook(dropLog);
        if (!peer.start(dir + "/snmp") || platSetAgentXSocket(peer.agentX().c_str()) != 0) return;
        fillTables();
        g_nRestart = 0;
        if (taskCreate(TASK_SNMP) != 0) return;
        for (int i = 0; i < 10000 && !snmpAgentConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 100 && peer.getValue(snmpRootText() + ".3.1.1.1.8") != "INTEGER: 8"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        up = peer.getValue(snmpRootText() + ".3.1.1.1.8") == "INTEGER: 8";
    }
};

void BM_SnmpFullWalk(benchmark::State& state) {
    // The library starts once per process: the task and its peers stay up
    // for the process's life.
    static SnmpBenchRun run;
    if (!run.up) {
        state.SkipWithError("the SNMP peers or the subagent did not come up");
        return;
    }
    size_t objects = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string out = run.peer.walk(snmpRootText());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        objects = SnmpPeer::lines(out).size();
    }
    state.counters["objects"] = static_cast<double>(objects);
    state.counters["per_object_us"] =
        objects != 0 ? seconds * 1e6 / static_cast<double>(objects) / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(BM_SnmpFullWalk)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
