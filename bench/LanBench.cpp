// Speed of the API server on loopback. The API task runs in this process
// with a stand-in for the switching task on its pipe that answers every
// request with ACK.
//   BM_LanRoundTrip: the median round trip of a 9-byte switching request
//     ('[ P') and its ACK through the API task, beside a bare TCP ping-pong
//     of the same sizes (9 bytes there, 1 back) on the same machine; the
//     counters give both medians in microseconds and their ratio.
//   BM_LanSixteenClients: requests per second that 16 clients sustain
//     together, each sending its next request when its answer has come.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "ECHO.h"
#include "LAN.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

using BenchClock = std::chrono::steady_clock;

const uint8_t kSwitchFrame[9] = {BIN_ESC, '[', 'P', 9, 0, 0xE9, 0x03, 0xB9, 0x0B};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(BenchClock::now().time_since_epoch()).count();
}

bool sendAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, data, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool receiveAll(int fd, uint8_t* data, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, data, n, 0);
        if (r <= 0) return false;
        data += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request and its ACK; false when the connection failed.
bool lanTrip(int fd) {
    uint8_t answer = 0;
    return sendAll(fd, kSwitchFrame, sizeof(kSwitchFrame)) && receiveAll(fd, &answer, 1) && answer == BIN_ACK;
}

// The switching task's part: every request answered ACK.
void ackHandler(BinRequestBuffer* b, void*) {
    b->answer.pos = 0;
    b->answer.count = 0;
    comFill8U(&b->answer, BIN_ACK);
}

// The API task and its switching stand-in, started once for the run.
struct LanBenchServer {
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread stub;

    bool start() {
        // A port the kernel hands out is free: the offset names it.
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        close(probe);
        if (platSetPortOffset(ntohs(a.sin_port) - LAN_PORT_API) != 0) return false;
        port = platPort(LAN_PORT_API);

        cfgInit(&cfgData);
        cfgData.sys.traceMask = 0;
        cfgData.sys.syslogMask = 0;
        g_nLevel = 1;
        g_nRestart = 0;
        nSwitchValue = 0;
        crcInit();
        echoInit();
        binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
        taskData[TASK_SWITCH].ready = -1;
        taskData[TASK_SWITCH].state = TASK_WAITING;
        if (taskCreate(TASK_LANAPI) != 0) return false;
        for (int i = 0; i < 5000 && (taskData[TASK_LANAPI].ready == 0 || lanApiListener < 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stub = std::thread([this] {
            while (!stop)
                if (pipeServeWait(&pdLanApiRequest, 20, ackHandler, nullptr, -1) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        return lanApiListener >= 0;
    }
    void halt() {
        stop = true;
        if (stub.joinable()) stub.join();
        g_nRestart = 6;
        pthread_join(taskData[TASK_LANAPI].thread, nullptr);
        g_nRestart = 0;
    }
};

// A bare TCP peer that answers each 9-byte message with one byte.
struct PingPongServer {
    int listener = -1;
    int port = 0;
    std::thread thread;

    bool start() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0) return false;
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] {
            int fd = accept(listener, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            uint8_t in[sizeof(kSwitchFrame)];
            const uint8_t ack = BIN_ACK;
            while (receiveAll(fd, in, sizeof(in)) && sendAll(fd, &ack, 1)) {
            }
            close(fd);
        });
        return true;
    }
    void halt() {
        if (thread.joinable()) thread.join();
        close(listener);
    }
};

double medianOf(std::vector<int64_t>& v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return static_cast<double>(v[v.size() / 2]);
}

void BM_LanRoundTrip(benchmark::State& state) {
    LanBenchServer server;
    PingPongServer bare;
    if (!server.start() || !bare.start()) {
        state.SkipWithError("server start");
        return;
    }
    int lan = connectTo(server.port);
    int tcp = connectTo(bare.port);
    std::vector<int64_t> lanNs, tcpNs;
    lanNs.reserve(1 << 16);
    tcpNs.reserve(1 << 16);
    uint8_t answer = 0;
    for (auto _ : state) {
        // Both kinds interleaved, so that both see the same machine.
        int64_t t0 = nowNs();
        if (!lanTrip(lan)) {
            state.SkipWithError("API round trip failed");
            break;
        }
        int64_t t1 = nowNs();
        if (!sendAll(tcp, kSwitchFrame, sizeof(kSwitchFrame)) || !receiveAll(tcp, &answer, 1)) {
            state.SkipWithError("TCP round trip failed");
            break;
        }
        int64_t t2 = nowNs();
        lanNs.push_back(t1 - t0);
        tcpNs.push_back(t2 - t1);
    }
    double lanMedian = medianOf(lanNs) / 1000.0;
    double tcpMedian = medianOf(tcpNs) / 1000.0;
    state.counters["lan_median_us"] = lanMedian;
    state.counters["tcp_median_us"] = tcpMedian;
    state.counters["ratio"] = tcpMedian > 0 ? lanMedian / tcpMedian : 0;
    close(lan);
    close(tcp);
    bare.halt();
    server.halt();
}
BENCHMARK(BM_LanRoundTrip)->UseRealTime()->MinTime(2.0);

void BM_LanSixteenClients(benchmark::State& state) {
    LanBenchServer server;
    if (!server.start()) {
        state.SkipWithError("server start");
        return;
    }
    int fds[LAN_API_MAX];
    for (int& fd : fds) fd = connectTo(server.port);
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
BENCHMARK(BM_LanSixteenClients)->UseRealTime()->MinTime(2.0);

}  // namespace
