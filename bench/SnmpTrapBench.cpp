// The time from a switch to its trap at the trap receiver. The whole
// firmware (taskMAIN and its workers: taskLANAPI, taskSWITCH, taskSNMP)
// runs in this process on the default simulated chassis, its SNMP service
// on and its first trap receiver taking the switch trap. A real master
// agent (snmpd, AgentX master, forwarding to its trap2sink) and a real
// trap receiver (snmptrapd) run as children in the benchmark's folder.
//   BM_SnmpSwitchToTrap: a client on loopback switches console 3001 between
//     computers 1001 and 1002 with '[ P'; each sample runs from the send of
//     the request to the moment snmptrapd prints the switch trap that
//     carries that computer. Reported: the median (trap_median_ms) and the
//     90th percentile, beside the limit of 100 ms (ratio_limit) and the
//     median round trip of the switch's own answer (ack_median_ms), which
//     is the part of the time that is the switch itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "BenchFirmware.h"
#include "BenchNet.h"
#include "CFG.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SIM.h"
#include "SNMP.h"
#include "SYS.h"
#include "TSK.h"

namespace {

constexpr double kLimitMs = 100.0;
constexpr int kSamples = 60;

const char* const kChassis =
    "matrix 48\nroles 00\nloopback off\njumpers none\nfront-switch off\n"
    "version ZEMRPXP  PLD 1 F01.02 17.12.26\n"
    "board 1\nboard 2\nboard 3\nextender 1 cpu\nextender 2 cpu\nextender 9 con\nextender 10 con\n";

int freeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof(a);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A child with the peers' environment (nothing of the host's SNMP files),
// its standard output into fd out (or /dev/null).
pid_t spawn(const std::string& dir, const std::vector<std::string>& args, int out) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    setenv("SNMPCONFPATH", dir.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", (dir + "/persist").c_str(), 1);
    setenv("MIBDIRS", dir.c_str(), 1);
    setenv("MIBS", "", 1);
    int null = open("/dev/null", O_RDWR);
    dup2(out >= 0 ? out : null, 1);
    dup2(null, 2);
    dup2(null, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

void stopChild(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// snmpd and snmptrapd; the receiver's lines read as they come, each with
// its time.
struct Peers {
    std::string dir;
    int agentPort = 0, agentXPort = 0, trapPort = 0;
    pid_t agent = -1, receiver = -1;
    int pipeRead = -1;
    std::thread reader;
    std::mutex mutex;
    std::vector<std::pair<int64_t, std::string>> lines;

    bool start(const std::string& folder) {
        dir = folder;
        std::filesystem::create_directories(dir + "/persist");
        agentPort = freeUdpPort();
        agentXPort = bench::freePort();
        trapPort = freeUdpPort();
        std::ofstream(dir + "/snmpd.conf") << "agentAddress udp:127.0.0.1:" << agentPort
                                           << "\nmaster agentx\nagentXSocket tcp:127.0.0.1:" << agentXPort
                                           << "\nrocommunity public 127.0.0.1\ntrap2sink 127.0.0.1:" << trapPort
                                           << " public\n";
        std::ofstream(dir + "/snmptrapd.conf") << "disableAuthorization yes\n";
        int p[2];
        if (pipe(p) != 0) return false;
        receiver = spawn(dir, {"snmptrapd", "-f", "-Lo", "-On", "-C", "-c", dir + "/snmptrapd.conf",
                               "udp:127.0.0.1:" + std::to_string(trapPort)},
                         p[1]);
        close(p[1]);
        pipeRead = p[0];
        reader = std::thread([this] { readLines(); });
        agent = spawn(dir, {"snmpd", "-f", "-Lo", "-C", "-c", dir + "/snmpd.conf"}, -1);
        // Up once the receiver has snmpd's start notification.
        for (int i = 0; i < 10000; ++i) {
            if (seen(".1.3.6.1.6.3.1.1.5.1", 0) >= 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    void readLines() {
        std::string part;
        char buffer[4096];
        for (;;) {
            ssize_t n = read(pipeRead, buffer, sizeof(buffer));
            if (n <= 0) return;
            int64_t at = bench::nowNs();
            part.append(buffer, static_cast<size_t>(n));
            size_t end;
            while ((end = part.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lock(mutex);
                lines.emplace_back(at, part.substr(0, end));
                part.erase(0, end + 1);
            }
        }
    }
    // The time of the first line from index from on that holds text; -1.
    int64_t seen(const std::string& text, size_t from, size_t* index = nullptr) {
        std::lock_guard<std::mutex> lock(mutex);
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].second.find(text) != std::string::npos) {
                if (index != nullptr) *index = i;
                return lines[i].first;
            }
        return -1;
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    void stop() {
        stopChild(agent);
        stopChild(receiver);
        if (reader.joinable()) reader.join();
        if (pipeRead >= 0) close(pipeRead);
        pipeRead = -1;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The firmware's configuration: the SNMP service on, the first trap
// receiver on for the switch trap and pointing where snmpd forwards.
bool writeSettings(const std::string& root, int trapPort) {
    static CfgRecord rec;
    cfgInit(&rec);
    // The grid settings of a single 48-port matrix, as its first start makes them.
    rec.grid.own.ports = 48;
    rec.grid.own.firstPort = 1;
    rec.grid.own.lastPort = 48;
    rec.grid.own.firstModul = 1;
    rec.grid.own.lastModul = 6;
    rec.sys.net.flags = uint32_t(rec.sys.net.flags) | LAN_NET_SNMP;
    CfgTrapRecord& t = rec.sys.trap[0];
    t.flags = 0x1 | 0x100;
    const uint32_t ip[4] = {1, 0, 0, 127};
    for (int i = 0; i < 4; ++i) t.ip[i] = ip[i];
    t.port = static_cast<uint32_t>(trapPort);
    std::filesystem::create_directories(root + "/home/orvan/config");
    return sysSave(-1, &rec) == 0;
}

// bench::firmwareStart with the settings written before the main task
// starts; true once the main task runs.
bool firmwareStart(std::string* root, int* apiPort, int trapPort) {
    std::string pattern = "/tmp/zemrsnmptrapfw-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || platSetRoot(pattern.c_str()) != 0) return false;
    *root = pattern;
    platSetCommandHook(bench::firmwareRecordOnly);
    platClockScale(1.0);
    if (platSetPortOffset(bench::freePort() - LAN_PORT_API) != 0) return false;
    *apiPort = platPort(LAN_PORT_API);
    if (simLoadText(kChassis) != 0 || simStart() != 0) return false;
    crcInit();
    if (!writeSettings(pattern, trapPort)) return false;
    platSettingsFolders();
    sysUpdateOS(3, 1);
    g_nRestart = 0;
    nSwitchValue = 0;
    return taskCreate(TASK_MAIN) == 0;
}

void BM_SnmpSwitchToTrap(benchmark::State& state) {
    Peers peers;
    char folder[] = "/tmp/zemrsnmptrap-XXXXXX";
    if (mkdtemp(folder) == nullptr || !peers.start(std::string(folder) + "/peer")) {
        state.SkipWithError("snmpd or snmptrapd did not start");
        return;
    }
    // The firmware in this process, its settings written before its start.
    std::string root;
    int apiPort = 0;
    platSetAgentXSocket(("tcp:127.0.0.1:" + std::to_string(peers.agentXPort)).c_str());
    const bool started = firmwareStart(&root, &apiPort, peers.trapPort);
    const bool up = started && bench::firmwareWait([] {
             return taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0 && snmpAgentConnected() &&
                    cfgCpuFromID(&cfgData, 1002) > 0 && cfgConFromID(&cfgData, 3001) > 0;
         });
    int fd = up ? bench::connectTo(apiPort) : -1;
    if (fd < 0) {
        state.SkipWithError("the firmware did not come up");
    } else {
        std::vector<double> trap, ack;
        int turn = 0, lost = 0;
        for (auto _ : state) {
            trap.clear();
            ack.clear();
            for (int i = 0; i < kSamples; ++i) {
                const uint16_t cpu = static_cast<uint16_t>(1001 + (turn++ & 1));
                const uint8_t frame[9] = {BIN_ESC, '[', 'P', 9, 0, static_cast<uint8_t>(cpu),
                                          static_cast<uint8_t>(cpu >> 8), 0xB9, 0x0B};   // CON 3001
                const size_t from = peers.count();
                const int64_t t0 = bench::nowNs();
                uint8_t answer = 0;
                if (!bench::sendAll(fd, frame, sizeof(frame)) || !bench::receiveAll(fd, &answer, 1)) break;
                const int64_t t1 = bench::nowNs();
                // The switch trap whose CPU value is this computer.
                const std::string want = ".4.32.0 = INTEGER: " + std::to_string(cpu);
                int64_t at = -1;
                for (int w = 0; w < 2000 && at < 0; ++w) {
                    at = peers.seen(want, from);
                    if (at < 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
                if (answer != BIN_ACK || at < 0) {
                    ++lost;
                    continue;
                }
                ack.push_back(static_cast<double>(t1 - t0) / 1e6);
                trap.push_back(static_cast<double>(at - t0) / 1e6);
            }
        }
        if (trap.empty()) {
            state.SkipWithError("no switch trap arrived");
        } else {
            std::sort(trap.begin(), trap.end());
            std::sort(ack.begin(), ack.end());
            const double median = trap[trap.size() / 2];
            state.counters["trap_median_ms"] = median;
            state.counters["trap_p90_ms"] = trap[trap.size() * 9 / 10];
            state.counters["ack_median_ms"] = ack[ack.size() / 2];
            state.counters["limit_ms"] = kLimitMs;
            state.counters["ratio_limit"] = median / kLimitMs;
            state.counters["samples"] = static_cast<double>(trap.size());
            state.counters["lost"] = lost;
        }
        close(fd);
    }
    if (started) {
        bench::firmwareStop(root);
    } else {
        simStop();
        platSetCommandHook(nullptr);
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    platSetAgentXSocket(nullptr);
    peers.stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_SnmpSwitchToTrap)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
