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
//     the bridge) for the median, plus one round of the firmware's own
//     polling (the master's '*I' to member 2 and its next, off the wire)
//     for the 99th percentile. Counters: fwd_median_ms, fwd_p99_ms,
//     local_median_ms, floor_ms, round_ms, median_limit_ms, p99_limit_ms,
//     within (1 when both kept their limits).
//   BM_GridForwardParallel: members 2 to 9 switch their consoles to the
//     computers of members 10 to 17 and back, all at once, for 10 s:
//     switches_per_s (ACKed requests), naks, per_member_per_s.
// Needs network namespaces (root); without them the benchmark says so and
// skips.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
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
#include <vector>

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

bool inMember(const GridMembers& grid, int i, const std::function<void()>& fn) {
    bool entered = false;
    std::string path = "/run/netns/" + grid.ns(i);
    std::thread t([&] {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        entered = setns(fd, CLONE_NEWNET) == 0;
        close(fd);
        if (entered) fn();
    });
    t.join();
    return entered;
}

// One bare poll round over the bridge: 24 exchanges of 13 bytes from
// member 1's namespace and 16 back from member 2's; the median of 21 runs
// in ns (-1 on failure).
int64_t bareRoundNs(const GridMembers& grid) {
    int listener = -1, port = 0, near = -1, far = -1;
    inMember(grid, 1, [&] {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, GridMembers::address(1).c_str(), &a.sin_addr);
        socklen_t len = sizeof(a);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    });
    if (port == 0) {
        if (listener >= 0) close(listener);
        return -1;
    }
    inMember(grid, 2, [&] {
        far = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, GridMembers::address(1).c_str(), &a.sin_addr);
        if (connect(far, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(far);
            far = -1;
        }
    });
    if (far >= 0) near = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    std::vector<int64_t> runs;
    if (near >= 0) {
        int one = 1;
        setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        uint8_t ask[13] = {0x1B, '*', 'I'}, answer[16] = {0x1B, '*', 'J'}, in[16];
        for (int run = 0; run < 21; ++run) {
            const int64_t t0 = bench::nowNs();
            bool ok = true;
            for (int i = 0; i < ROUND_EXCHANGES && ok; ++i)
                ok = bench::sendAll(near, ask, sizeof(ask)) && bench::receiveAll(far, in, sizeof(ask)) &&
                     bench::sendAll(far, answer, sizeof(answer)) && bench::receiveAll(near, in, sizeof(answer));
            if (!ok) break;
            runs.push_back(bench::nowNs() - t0);
        }
    }
    if (near >= 0) close(near);
    if (far >= 0) close(far);
    return runs.size() == 21 ? static_cast<int64_t>(bench::medianOf(runs)) : -1;
}

// The firmware's own poll round: the median time between the master's '*I'
// frames to member 2 on the master's port of the bridge, over ms (-1 when
// fewer than two were seen).
double pollRoundMs(const GridMembers& grid, int ms) {
    int fd = -1;
    grid.inHub([&] {
        fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd < 0) return;
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex("p1"));
        if (at.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            close(fd);
            fd = -1;
        }
    });
    if (fd < 0) return -1;
    in_addr master{}, member2{};
    inet_pton(AF_INET, GridMembers::address(1).c_str(), &master);
    inet_pton(AF_INET, GridMembers::address(2).c_str(), &member2);
    std::vector<int64_t> times;
    static uint8_t buf[65536];
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_pkttype == PACKET_OUTGOING ||
            from.sll_protocol != htons(ETH_P_IP))
            continue;
        const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
        const size_t ipLen = ip->ihl * 4u;
        if (ip->protocol != IPPROTO_TCP || ip->saddr != master.s_addr || ip->daddr != member2.s_addr) continue;
        if (static_cast<size_t>(n) < ipLen + sizeof(tcphdr)) continue;
        const tcphdr* tcp = reinterpret_cast<const tcphdr*>(buf + ipLen);
        const size_t at = ipLen + tcp->doff * 4u;
        if (static_cast<size_t>(n) >= at + 13 && buf[at] == 0x1B && buf[at + 1] == '*' && buf[at + 2] == 'I')
            times.push_back(bench::nowNs());
    }
    close(fd);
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
    for (int i = 2; i <= MEMBERS; ++i)
        if (!grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 180000)) {
            state.SkipWithError("a member did not join");
            return false;
        }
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
// ACKed.
std::vector<int64_t> timedSwitches(const GridMembers& grid, int member, uint32_t cpu, uint32_t con) {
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
        times.push_back(bench::nowNs() - t0);
    }
    close(fd);
    return times;
}

void BM_GridForwardSwitch(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        if (!startGrid(grid, state)) return;
        const std::vector<int64_t> local = timedSwitches(grid, 1, LOCAL_CPU, LOCAL_CON);
        const std::vector<int64_t> forwarded = timedSwitches(grid, 2, cpuOf(2 + CON_MEMBERS), conOf(2));
        const int64_t bare = bareRoundNs(grid);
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
