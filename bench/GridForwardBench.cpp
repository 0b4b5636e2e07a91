// Switching from a grid member: a grid of 24, each matrix a firmware
// instance in a network namespace of its own (tests/support/GridMembers) at
// the real clock rate. The master (member 1) has grid lines to members 2
// to 17; members 2 to 9 each have a console, members 10 to 17 a computer,
// and the master a console and a computer of its own.
//   BM_GridForwardSwitch: '[P' on member 2's API between its console and
//     the computer on member 10, and back to no computer, each timed from
//     the request to its ACK (forwarded to the master with the next poll of
//     member 2, routed there, answered in the reply to '*L'). Held against
//     the same switch inside one matrix (the master's own console and
//     computer on the master's API) plus 10 bare poll rounds (24 exchanges
//     of a 13-byte request and a 16-byte answer between two namespaces on
//     the bridge, each end a thread that sleeps in its receive, as two
//     peers talk) for the median, plus one round of the firmware's own
//     polling (the master's '*I' to member 2 and its next, off the wire)
//     for the 99th percentile. Counters: fwd_median_ms, fwd_p99_ms,
//     local_median_ms, floor_ms, round_ms, median_limit_ms, p99_limit_ms,
//     within (1 when both kept their limits); for reading the figures only,
//     each forwarded switch split at the master's '*K' to member 2 on the
//     wire (the fetch of member 2's queue): to_fetch_ms (median, request to
//     that '*K': the wait for the master's poll of member 2) and
//     fetch_to_ack_ms (median, '*K' to ACK: the fetch, the switch on the
//     master, its answer and the hand-offs on member 2).
//   BM_GridForwardParallel: members 2 to 9 switch their consoles to the
//     computers of members 10 to 17 and back, all at once, for 10 s:
//     switches_per_s (ACKed requests), naks, per_member_per_s.
// Needs network namespaces (root); without them the benchmark says so and
// skips.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchGrid.h"
#include "BenchNet.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"

namespace {

constexpr int MEMBERS = 24;
constexpr int ROUND_EXCHANGES = MEMBERS;
constexpr int PORTS = 48;
constexpr int LINE = 17;               // each member's line port
constexpr int CON_MEMBERS = 8;         // members 2..9 consoles, 10..17 computers
constexpr int LOCAL_CPU_PORT = 1, LOCAL_CON_PORT = 9, MEMBER_CPU_PORT = 1, MEMBER_CON_PORT = 9;
constexpr uint32_t LOCAL_CPU = 1001u, LOCAL_CON = 3001u;
constexpr int SAMPLES = 200;

constexpr int onGrid(int member, int port) { return PORTS * (member - 1) + port; }
uint32_t cpuOf(int member) { return 1000u + static_cast<uint32_t>(member); }   // members 10..17
uint32_t conOf(int member) { return 3000u + static_cast<uint32_t>(member); }   // members 2..9
uint32_t cpuExtOf(int member) { return 94000000u + static_cast<uint32_t>(member); }
uint32_t conExtOf(int member) { return 93000000u + static_cast<uint32_t>(member); }
bool hasCon(int member) { return member >= 2 && member < 2 + CON_MEMBERS; }
bool hasCpu(int member) { return member >= 2 + CON_MEMBERS && member < 2 + 2 * CON_MEMBERS; }
int masterLineTo(int member) { return LINE + member - 2; }   // master ports 17..32

std::string chassisOf(int member) {
    std::ostringstream s;
    s << "matrix 48\nroles 00\nloopback off\njumpers none\nfront-switch off\nboard 1\nboard 2\nboard 3\n";
    if (member == 1) {
        s << "board 4\n";
        s << "extender " << LOCAL_CPU_PORT << " cpu " << cpuExtOf(1) << '\n';
        s << "extender " << LOCAL_CON_PORT << " con " << conExtOf(1) << '\n';
        for (int m = 2; m < 2 + 2 * CON_MEMBERS; ++m)
            s << "gridline " << masterLineTo(m) << ' ' << onGrid(m, LINE) << ' ' << GridMembers::address(m) << '\n';
    } else if (hasCon(member) || hasCpu(member)) {
        s << "gridline " << LINE << ' ' << onGrid(1, masterLineTo(member)) << ' ' << GridMembers::address(1) << '\n';
        if (hasCon(member)) s << "extender " << MEMBER_CON_PORT << " con " << conExtOf(member) << '\n';
        else s << "extender " << MEMBER_CPU_PORT << " cpu " << cpuExtOf(member) << '\n';
    }
    return s.str();
}

// The grid's computers and consoles, each with one extender the chassis
// reports by its ID.
void records(int, CfgRecord* r) {
    auto add = [r](bool cpu, uint32_t id, uint32_t extId) {
        if (cpu) {
            const int c = cfgFxCpu(r, {0});
            cfgFxCpuAt(r, c).id = id;
            cfgFxExtAt(r, static_cast<int>(uint32_t(cfgFxCpuAt(r, c).ext[0]))).id = extId;
        } else {
            const int c = cfgFxCon(r, {0});
            cfgFxConAt(r, c).id = id;
            cfgFxExtAt(r, static_cast<int>(uint32_t(cfgFxConAt(r, c).ext[0]) & 0xFFFF)).id = extId;
        }
    };
    add(true, LOCAL_CPU, cpuExtOf(1));
    add(false, LOCAL_CON, conExtOf(1));
    for (int m = 2; m < 2 + CON_MEMBERS; ++m) add(false, conOf(m), conExtOf(m));
    for (int m = 2 + CON_MEMBERS; m < 2 + 2 * CON_MEMBERS; ++m) add(true, cpuOf(m), cpuExtOf(m));
}

// An API connection at full access; -1 on failure.
int apiClient(const GridMembers& grid, int member) {
    int fd = grid.connect(member, LAN_PORT_API);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    const uint8_t level[] = {0x1B, '(', 'a', 9, 0, 90, 0, 0, 0};
    if (!bench::sendAll(fd, level, sizeof(level))) {
        close(fd);
        return -1;
    }
    return fd;
}

// One '[P' and its one-byte answer (0 on failure).
uint8_t switchOnce(int fd, uint32_t cpu, uint32_t con) {
    uint8_t f[9] = {0x1B, '[', 'P', 9, 0};
    putLE16(f + 5, static_cast<uint16_t>(cpu));
    putLE16(f + 7, static_cast<uint16_t>(con));
    uint8_t answer = 0;
    if (!bench::sendAll(fd, f, sizeof(f)) || !bench::receiveAll(fd, &answer, 1)) return 0;
    return answer;
}

// The port record flags of port (1-based) as the member's API gives them.
uint32_t portFlags(const GridMembers& grid, int member, int port) {
    int fd = grid.connect(member, LAN_PORT_API);
    if (fd < 0) return 0;
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    uint8_t ask[9] = {0x1B, '(', 'E', 9, 0};
    putLE16(ask + 5, static_cast<uint16_t>(port - 1));
    putLE16(ask + 7, 1);
    uint8_t head[5], rest[256];
    uint32_t flags = 0;
    if (bench::sendAll(fd, ask, sizeof(ask)) && bench::receiveAll(fd, head, 5) && head[0] == 0x1B) {
        const size_t n = getLE16(head + 3);
        if (n >= 9 + 12 && n - 5 <= sizeof(rest) && bench::receiveAll(fd, rest, n - 5)) flags = getLE32(rest + 4 + 8);
    }
    close(fd);
    return flags;
}

// The firmware's own poll round: the median time between the master's '*I'
// frames to member 2 on the master's port of the bridge, over ms (-1 when
// fewer than two were seen).
double pollRoundMs(const GridMembers& grid, int ms) {
    const std::vector<int64_t> times = bench::pollsToMember2(grid, ms);
    std::vector<int64_t> rounds;
    for (size_t i = 1; i < times.size(); ++i) rounds.push_back(times[i] - times[i - 1]);
    return rounds.empty() ? -1 : bench::medianOf(rounds) / 1e6;
}

double percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return static_cast<double>(v[std::min(i, v.size() - 1)]) / 1e6;
}

// The grid of 24 joined and the master holding every extender and line
// end; false (the benchmark skipped) otherwise.
bool startGrid(GridMembers& grid, benchmark::State& state) {
    GridMemberOptions options;
    options.members = MEMBERS;
    options.timeScale = 1.0;
    options.edit = records;
    if (!grid.up(options)) {
        state.SkipWithError(grid.why.c_str());
        return false;
    }
    for (int i = 1; i <= MEMBERS; ++i) {
        grid.options.chassis = chassisOf(i);
        if (!grid.start(i)) {
            state.SkipWithError("a member did not start");
            return false;
        }
    }
    if (!bench::membersJoined(grid, MEMBERS, state)) return false;
    const auto ready = [&] {
        if ((portFlags(grid, 1, LOCAL_CPU_PORT) & CFG_PORT_EXTENDER) == 0) return false;
        if ((portFlags(grid, 1, LOCAL_CON_PORT) & CFG_PORT_EXTENDER) == 0) return false;
        for (int m = 2; m < 2 + 2 * CON_MEMBERS; ++m) {
            const int ext = onGrid(m, hasCon(m) ? MEMBER_CON_PORT : MEMBER_CPU_PORT);
            if ((portFlags(grid, 1, ext) & CFG_PORT_EXTENDER) == 0) return false;
            if ((portFlags(grid, 1, onGrid(m, LINE)) & CFG_PORT_GRID) == 0) return false;
            if ((portFlags(grid, 1, masterLineTo(m)) & CFG_PORT_GRID) == 0) return false;
        }
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until) {
            state.SkipWithError("the master does not know every extender and line");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return true;
}

// Times SAMPLES switches on member's API between con and cpu, alternating
// with no computer; the request-to-ACK times in ns, empty when one was not
// ACKed. spans (when given) gets each switch's request and ACK times.
std::vector<int64_t> timedSwitches(const GridMembers& grid, int member, uint32_t cpu, uint32_t con,
                                   std::vector<std::pair<int64_t, int64_t>>* spans = nullptr) {
    std::vector<int64_t> times;
    const int fd = apiClient(grid, member);
    if (fd < 0) return times;
    for (int i = 0; i < SAMPLES; ++i) {
        const int64_t t0 = bench::nowNs();
        const uint8_t a = switchOnce(fd, i % 2 == 0 ? cpu : 0, con);
        if (a != 0x06) {
            times.clear();
            break;
        }
        const int64_t t1 = bench::nowNs();
        times.push_back(t1 - t0);
        if (spans != nullptr) spans->emplace_back(t0, t1);
    }
    close(fd);
    return times;
}

// The times at which a 13-byte poll frame with the code (ESC '*' code and
// its length, anywhere in a TCP segment: it may follow an echo) went from
// the master to member 2, until stop is set.
std::vector<int64_t> framesToMember2(int fd, uint8_t code, const std::atomic<bool>& stop) {
    const uint8_t head[] = {0x1B, '*', code, 13, 0};
    std::vector<int64_t> times;
    static uint8_t buf[65536];
    while (!stop.load()) {
        sockaddr_ll from;
        const ssize_t n = bench::tapTake(fd, buf, sizeof(buf), &from);
        if (n <= 0) continue;
        const int64_t at = bench::nowNs();
        const size_t data = bench::tcpPayloadAt(buf, n, from);
        if (data == 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
        if (static_cast<size_t>(n) > data &&
            std::search(buf + data, buf + n, head, head + sizeof(head)) != buf + n)
            times.push_back(at);
    }
    return times;
}

// Each switch split at the first fetch ('*K') seen inside it: the medians
// of request-to-fetch and fetch-to-ACK in ms (-1 when no switch had one).
void splitAtFetch(const std::vector<std::pair<int64_t, int64_t>>& spans, const std::vector<int64_t>& fetches,
                  double* toFetch, double* fetchToAck) {
    std::vector<int64_t> before, after;
    for (const auto& [t0, t1] : spans) {
        auto k = std::lower_bound(fetches.begin(), fetches.end(), t0);
        if (k == fetches.end() || *k > t1) continue;
        before.push_back(*k - t0);
        after.push_back(t1 - *k);
    }
    *toFetch = before.empty() ? -1 : bench::medianOf(before) / 1e6;
    *fetchToAck = after.empty() ? -1 : bench::medianOf(after) / 1e6;
}

void BM_GridForwardSwitch(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        if (!startGrid(grid, state)) return;
        const std::vector<int64_t> local = timedSwitches(grid, 1, LOCAL_CPU, LOCAL_CON);
        std::vector<std::pair<int64_t, int64_t>> spans;
        std::vector<int64_t> fetches;
        std::vector<int64_t> forwarded;
        const int tap = bench::tapMasterToMember2(grid);
        {
            std::atomic<bool> stop{false};
            std::thread watcher([&] {
                if (tap >= 0) fetches = framesToMember2(tap, 'K', stop);
            });
            forwarded = timedSwitches(grid, 2, cpuOf(2 + CON_MEMBERS), conOf(2), &spans);
            stop = true;
            watcher.join();
        }
        if (tap >= 0) close(tap);
        double toFetch = -1, fetchToAck = -1;
        splitAtFetch(spans, fetches, &toFetch, &fetchToAck);
        const int64_t bare = bench::bareExchanges(grid, ROUND_EXCHANGES).woken;
        const double round = pollRoundMs(grid, 3000);
        if (local.empty() || forwarded.empty() || bare <= 0 || round <= 0) {
            state.SkipWithError(local.empty()       ? "a local switch was not ACKed"
                                : forwarded.empty() ? "a forwarded switch was not ACKed"
                                : bare <= 0         ? "the bare exchange failed"
                                                    : "no poll seen on the wire");
            return;
        }
        const double localMedian = bench::medianOf(local) / 1e6;
        const double median = bench::medianOf(forwarded) / 1e6;
        const double p99 = percentile(forwarded, 0.99);
        const double floor = static_cast<double>(bare) / 1e6;
        const double medianLimit = localMedian + 10 * floor;
        const double p99Limit = medianLimit + round;
        state.counters["fwd_median_ms"] = median;
        state.counters["fwd_p99_ms"] = p99;
        state.counters["local_median_ms"] = localMedian;
        state.counters["floor_ms"] = floor;
        state.counters["round_ms"] = round;
        state.counters["median_limit_ms"] = medianLimit;
        state.counters["p99_limit_ms"] = p99Limit;
        state.counters["within"] = median <= medianLimit && p99 <= p99Limit ? 1 : 0;
        state.counters["to_fetch_ms"] = toFetch;
        state.counters["fetch_to_ack_ms"] = fetchToAck;
    }
}
BENCHMARK(BM_GridForwardSwitch)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GridForwardParallel(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        if (!startGrid(grid, state)) return;
        std::atomic<int> acks{0}, naks{0}, failed{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int m = 2; m < 2 + CON_MEMBERS; ++m) {
            threads.emplace_back([&, m] {
                const int fd = apiClient(grid, m);
                if (fd < 0) {
                    ++failed;
                    return;
                }
                for (int i = 0; !stop.load(); ++i) {
                    const uint8_t a = switchOnce(fd, i % 2 == 0 ? cpuOf(m + CON_MEMBERS) : 0, conOf(m));
                    if (a == 0x06) ++acks;
                    else if (a != 0) ++naks;
                    else {
                        ++failed;
                        break;
                    }
                }
                close(fd);
            });
        }
        const int64_t t0 = bench::nowNs();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        stop = true;
        for (std::thread& t : threads) t.join();
        const double seconds = static_cast<double>(bench::nowNs() - t0) / 1e9;
        if (failed.load() != 0) {
            state.SkipWithError("a member's API connection failed");
            return;
        }
        state.counters["switches_per_s"] = acks.load() / seconds;
        state.counters["per_member_per_s"] = acks.load() / seconds / CON_MEMBERS;
        state.counters["naks"] = naks.load();
    }
}
BENCHMARK(BM_GridForwardParallel)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
