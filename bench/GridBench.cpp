// Speed of the grid download across a bridge: two network namespaces on
// one bridge (as two matrices on one LAN), the master's end of a TCP
// connection in one, the member's end in the other. The download of a full
// configuration and module list (97 + 2 chunks) runs through both sides'
// handlers in this process, every frame crossing the bridge; beside it, on
// the same connection, the floor: 99 bare exchanges of a 17-byte request and
// an 8153-byte answer. The counters give both in milliseconds, their ratio
// and the limit it is held against (10).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "BenchNet.h"
#include "BenchRoot.h"
#include "../tests/grid/GridLoadPeer.h"
#include "../tests/net/LanNetns.h"

namespace {

constexpr double kLimit = 10.0;
constexpr int kFloorExchanges = 99;

void noDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

// The connection across the bridge: the master's end in member namespace 0
// (10.77.0.2), the member's end in namespace 1.
struct BridgeLink {
    int masterFd = -1, memberFd = -1;
    bool open(const LanNetns& ns) {
        int listener = -1;
        int port = 0;
        ns.in(0, [&] {
            listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, "10.77.0.2", &a.sin_addr);
            socklen_t len = sizeof(a);
            if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0 ||
                getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
                close(listener);
                listener = -1;
                return;
            }
            port = ntohs(a.sin_port);
        });
        if (listener < 0) return false;
        ns.in(1, [&] {
            memberFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            inet_pton(AF_INET, "10.77.0.2", &a.sin_addr);
            if (connect(memberFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
                close(memberFd);
                memberFd = -1;
            }
        });
        if (memberFd >= 0) masterFd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        if (masterFd < 0) return false;
        noDelay(masterFd);
        noDelay(memberFd);
        return true;
    }
    ~BridgeLink() {
        if (masterFd >= 0) close(masterFd);
        if (memberFd >= 0) close(memberFd);
    }
};

// 99 bare exchanges: the member's 17 bytes, the master's 8153 back.
int64_t floorNs(const BridgeLink& link) {
    std::vector<uint8_t> ask(17, 0x44), chunk(8153, 0x46);
    std::vector<uint8_t> in(8153);
    int64_t t0 = bench::nowNs();
    for (int i = 0; i < kFloorExchanges; ++i) {
        if (!bench::sendAll(link.memberFd, ask.data(), ask.size()) ||
            !bench::receiveAll(link.masterFd, in.data(), ask.size()) ||
            !bench::sendAll(link.masterFd, chunk.data(), chunk.size()) ||
            !bench::receiveAll(link.memberFd, in.data(), chunk.size()))
            return -1;
    }
    return bench::nowNs() - t0;
}

void BM_GridDownloadAcrossABridge(benchmark::State& state) {
    LanNetns ns;
    if (!ns.up(2)) {
        state.SkipWithError(ns.why.c_str());
        return;
    }
    BridgeLink link;
    if (!link.open(ns)) {
        state.SkipWithError("no connection across the bridge");
        return;
    }
    bench::BenchRoot root;
    crcInit();
    echoInit();
    GridLoadSides sides;
    std::vector<int64_t> loadNs, bareNs;
    for (auto _ : state) {
        state.PauseTiming();
        sides.setUp();
        cfgData.sys.traceMask = 0u;
        sides.master();
        GridLoadSides::fillAreas();
        state.ResumeTiming();
        int64_t t0 = bench::nowNs();
        GridDownload d = sides.download(link.masterFd, link.memberFd);
        int64_t t1 = bench::nowNs();
        if (d.configChunks != 97 || d.moduleChunks != 2) {
            state.SkipWithError("the download did not take 97 + 2 chunks");
            break;
        }
        int64_t bare = floorNs(link);
        if (bare < 0) {
            state.SkipWithError("bare exchange failed");
            break;
        }
        loadNs.push_back(t1 - t0);
        bareNs.push_back(bare);
        state.PauseTiming();
        sides.tearDown();
        state.ResumeTiming();
    }
    double load = bench::medianOf(loadNs) / 1e6;
    double bare = bench::medianOf(bareNs) / 1e6;
    state.counters["download_ms"] = load;
    state.counters["floor_ms"] = bare;
    state.counters["ratio"] = bare > 0 ? load / bare : 0;
    state.counters["limit"] = kLimit;
}
BENCHMARK(BM_GridDownloadAcrossABridge)->UseRealTime()->MinTime(2.0);

}  // namespace
