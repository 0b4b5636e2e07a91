// Speed of the API server on loopback with a stand-in for the switching
// task: the API task runs in this process and a thread on its pipe answers
// every request with ACK at once, so these figures hold the LAN side alone
// (SwitchBench.cpp measures the real switch).
//   BM_LanStandInRoundTrip: the median round trip of a 9-byte switching
//     request ('[ P') and its ACK through the API task, beside a bare TCP
//     ping-pong of the same sizes (9 bytes there, 1 back) on the same
//     machine; the counters give both medians in microseconds and their
//     ratio.
//   BM_LanStandInSixteenClients: requests per second that 16 clients
//     sustain together, each sending its next request when its answer has
//     come.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

#include "BIN.h"
#include "BenchLanApi.h"
#include "BenchNet.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

using bench::receiveAll;
using bench::sendAll;

const uint8_t kSwitchFrame[9] = {BIN_ESC, '[', 'P', 9, 0, 0xE9, 0x03, 0xB9, 0x0B};

// One request and its ACK; false when the connection failed.
bool lanTrip(int fd) {
    uint8_t answer = 0;
    return sendAll(fd, kSwitchFrame, sizeof(kSwitchFrame)) && receiveAll(fd, &answer, 1) && answer == BIN_ACK;
}

// The API task and its switching stand-in, started once for the run.
struct LanBenchServer {
    int port = 0;
    bench::LanApiStandIn api;

    bool start() {
        // A port the kernel hands out is free: the offset names it.
        if (platSetPortOffset(bench::freePort() - LAN_PORT_API) != 0) return false;
        port = platPort(LAN_PORT_API);
        bench::lanBenchConfig(false);
        return api.start();
    }
    void halt() { api.halt(); }
};

void BM_LanStandInRoundTrip(benchmark::State& state) {
    LanBenchServer server;
    bench::PingPongServer bare;
    if (!server.start() || !bare.start(sizeof(kSwitchFrame))) {
        state.SkipWithError("server start");
        return;
    }
    int lan = bench::connectTo(server.port);
    int tcp = bench::connectTo(bare.port);
    std::vector<int64_t> lanNs, tcpNs;
    lanNs.reserve(1 << 16);
    tcpNs.reserve(1 << 16);
    for (auto _ : state) {
        // Both kinds interleaved, so that both see the same machine.
        int64_t t0 = bench::nowNs();
        if (!lanTrip(lan)) {
            state.SkipWithError("API round trip failed");
            break;
        }
        int64_t t1 = bench::nowNs();
        int64_t tcpTrip = bench::pingPong(tcp, kSwitchFrame, sizeof(kSwitchFrame));
        if (tcpTrip < 0) {
            state.SkipWithError("TCP round trip failed");
            break;
        }
        lanNs.push_back(t1 - t0);
        tcpNs.push_back(tcpTrip);
    }
    double lanMedian = bench::medianOf(lanNs) / 1000.0;
    double tcpMedian = bench::medianOf(tcpNs) / 1000.0;
    state.counters["lan_median_us"] = lanMedian;
    state.counters["tcp_median_us"] = tcpMedian;
    state.counters["ratio"] = tcpMedian > 0 ? lanMedian / tcpMedian : 0;
    close(lan);
    close(tcp);
    bare.halt();
    server.halt();
}
BENCHMARK(BM_LanStandInRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_LanStandInSixteenClients(benchmark::State& state) {
    LanBenchServer server;
    if (!server.start()) {
        state.SkipWithError("server start");
        return;
    }
    int fds[LAN_API_MAX];
    for (int& fd : fds) fd = bench::connectTo(server.port);
    constexpr int kPerClient = 200;
    int64_t total = 0;
    for (auto _ : state) {
        std::atomic<int> failed{0};
        std::vector<std::thread> clients;
        for (int fd : fds)
            clients.emplace_back([fd, &failed] {
                for (int i = 0; i < kPerClient; ++i)
                    if (!lanTrip(fd)) {
                        ++failed;
                        return;
                    }
            });
        for (std::thread& t : clients) t.join();
        if (failed != 0) {
            state.SkipWithError("a client's request failed");
            break;
        }
        total += static_cast<int64_t>(LAN_API_MAX) * kPerClient;
    }
    state.SetItemsProcessed(total);
    state.counters["requests_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
    for (int fd : fds) close(fd);
    server.halt();
}
BENCHMARK(BM_LanStandInSixteenClients)->UseRealTime()->MinTime(2.0);

}  // namespace
