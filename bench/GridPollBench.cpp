// The master's poll of a quiet grid of 24, each matrix a firmware instance
// in a network namespace of its own (tests/support/GridMembers) at the real
// clock rate.
//   BM_GridPollRound: the time of one poll round with nothing to report
//     (the master's '*I' to member 2 and its next '*I' to member 2, taken off
//     the wire at the master's port of the bridge), held against 10 times the
//     floor: 23 bare exchanges of a 13-byte request and a 16-byte answer
//     between two namespaces on the same bridge, both ends served by one
//     thread. Counters: round_ms, floor_ms, ratio, limit, within (1 when the
//     round kept the limit); member_us / master_us (and their means): a
//     member's answer time from '*I' to '*J' and the master's time from that
//     '*J' to its next '*I'; woken_floor_ms (for reading the figures only):
//     the same 23 exchanges with each end in a thread of its own that sleeps
//     in its receive, so that every message wakes a thread as it does in
//     the firmware (where one exchange wakes six: each side's grid thread
//     on the socket, its switching task on the pipe, the grid thread again
//     on the answer).
//   BM_GridDistribution: 500 CPU records set on the master's API reach every
//     member. The passes of the master's switching task that carried them
//     are counted as the '*A' frames with CPU records on the master's
//     connection to member 2 (taken off the wire and reassembled; each pass
//     sends a member what its grid echo holds, so this is at least the
//     number of passes), held against 10; afterwards every member's API is
//     read back. Counters: passes, held (members holding all 500), within.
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
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchNet.h"
#include "CFG.h"
#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"

namespace {

constexpr int GRID_POLL_MEMBERS = 24;
constexpr int FLOOR_EXCHANGES = GRID_POLL_MEMBERS - 1;
constexpr double LIMIT = 10.0;
constexpr int DIST_RECORDS = 500, DIST_PASSES = 10, PER_FRAME = 78;

// Runs fn in a thread that entered member i's namespace.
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

// 23 bare exchanges over the bridge: 13 bytes from member 1's namespace,
// 16 back from member 2's; the median of a few runs in ns (-1 on failure),
// served by one thread; *woken the same with the far end in a thread of its
// own that sleeps in its receive.
int64_t floorNs(const GridMembers& grid, int64_t* woken) {
    *woken = -1;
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
            int64_t t0 = bench::nowNs();
            bool ok = true;
            for (int i = 0; i < FLOOR_EXCHANGES && ok; ++i)
                ok = bench::sendAll(near, ask, sizeof(ask)) && bench::receiveAll(far, in, sizeof(ask)) &&
                     bench::sendAll(far, answer, sizeof(answer)) && bench::receiveAll(near, in, sizeof(answer));
            if (!ok) break;
            runs.push_back(bench::nowNs() - t0);
        }
        std::vector<int64_t> wokenRuns;
        std::thread answerer([&] {
            uint8_t got[16];
            for (int i = 0; i < 21 * FLOOR_EXCHANGES; ++i)
                if (!bench::receiveAll(far, got, sizeof(ask)) || !bench::sendAll(far, answer, sizeof(answer))) return;
        });
        for (int run = 0; run < 21 && runs.size() == 21; ++run) {
            int64_t t0 = bench::nowNs();
            bool ok = true;
            for (int i = 0; i < FLOOR_EXCHANGES && ok; ++i)
                ok = bench::sendAll(near, ask, sizeof(ask)) && bench::receiveAll(near, in, sizeof(answer));
            if (!ok) break;
            wokenRuns.push_back(bench::nowNs() - t0);
        }
        // Runs cut short leave the answerer waiting: the shutdown ends it.
        shutdown(near, SHUT_RDWR);
        answerer.join();
        if (wokenRuns.size() == 21) *woken = static_cast<int64_t>(bench::medianOf(wokenRuns));
    }
    if (near >= 0) close(near);
    if (far >= 0) close(far);
    return runs.size() == 21 ? static_cast<int64_t>(bench::medianOf(runs)) : -1;
}

// The times at which the master's '*I' to member 2 crossed the master's port
// of the bridge (p1 in the hub), over ms. The tap takes only the master's
// TCP packets to member 2 (a filter in the kernel): every packet it takes
// wakes this thread, and that work would land on the sends of the grid
// being measured.
std::vector<int64_t> pollsToMember2(const GridMembers& grid, int ms) {
    int fd = -1;
    in_addr master{}, member2{};
    inet_pton(AF_INET, GridMembers::address(1).c_str(), &master);
    inet_pton(AF_INET, GridMembers::address(2).c_str(), &member2);
    grid.inHub([&] {
        // No protocol until the filter is on: nothing is taken unfiltered.
        fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // The packet starts at its IPv4 header: protocol at 9, source at 12,
        // destination at 16.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_TCP, 0, 5),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 12),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(master.s_addr), 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(member2.s_addr), 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof(code) / sizeof(code[0])), code};
        if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        // Every protocol: a tap of one protocol would see nothing of what the
        // bridge takes from its port.
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex("p1"));
        if (at.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            close(fd);
            fd = -1;
        }
    });
    std::vector<int64_t> times;
    if (fd < 0) return times;
    uint8_t buf[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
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
    return times;
}

// Where a round's time goes, off the same tap: the median time from the
// master's '*I' to a member until that member's '*J' crossed the port
// (member_us: the wire, the member's threads and its answer) and from a
// '*J' until the master's next '*I' (master_us: the master's threads).
// The means beside the medians show the exchanges that met a pass of the
// switching task's periodic run on either side.
void pollSplit(const GridMembers& grid, int ms, double* memberUs, double* masterUs, double* memberMeanUs,
               double* masterMeanUs) {
    *memberUs = *masterUs = *memberMeanUs = *masterMeanUs = -1;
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
    if (fd < 0) return;
    in_addr master{};
    inet_pton(AF_INET, GridMembers::address(1).c_str(), &master);
    std::vector<int64_t> toMember, toMaster;
    int64_t asked = -1, answered = -1;
    static uint8_t buf[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        const int64_t now = bench::nowNs();
        if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_protocol != htons(ETH_P_IP)) continue;
        const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
        const size_t ipLen = ip->ihl * 4u;
        if (ip->protocol != IPPROTO_TCP || static_cast<size_t>(n) < ipLen + sizeof(tcphdr)) continue;
        const tcphdr* tcp = reinterpret_cast<const tcphdr*>(buf + ipLen);
        const size_t at = ipLen + tcp->doff * 4u;
        if (static_cast<size_t>(n) < at + 13 || buf[at] != 0x1B || buf[at + 1] != '*') continue;
        const bool out = from.sll_pkttype == PACKET_OUTGOING;
        if (!out && ip->saddr == master.s_addr && buf[at + 2] == 'I') {
            if (answered >= 0) toMaster.push_back(now - answered);
            asked = now;
            answered = -1;
        } else if (out && ip->daddr == master.s_addr && buf[at + 2] == 'J' && asked >= 0) {
            toMember.push_back(now - asked);
            answered = now;
            asked = -1;
        }
    }
    close(fd);
    auto mean = [](const std::vector<int64_t>& v) {
        double sum = 0;
        for (int64_t x : v) sum += static_cast<double>(x);
        return sum / static_cast<double>(v.size()) / 1e3;
    };
    if (!toMember.empty()) {
        *memberUs = bench::medianOf(toMember) / 1e3;
        *memberMeanUs = mean(toMember);
    }
    if (!toMaster.empty()) {
        *masterUs = bench::medianOf(toMaster) / 1e3;
        *masterMeanUs = mean(toMaster);
    }
}

// A packet socket in the hub on the master's port of the bridge (p1).
int masterPortTap(const GridMembers& grid) {
    int fd = -1;
    grid.inHub([&] {
        fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (fd < 0) return;
        int size = 16 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size));
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        // Every protocol: a tap of one protocol would see nothing of what the
        // bridge takes from its port.
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex("p1"));
        if (at.sll_ifindex == 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

// One TCP payload of the master's traffic to member 2 seen on the tap: its
// sequence number and bytes; false for any other packet.
bool masterToMember2(const uint8_t* buf, ssize_t n, const sockaddr_ll& from, uint32_t* seq, const uint8_t** data,
                     size_t* size) {
    if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_pkttype == PACKET_OUTGOING ||
        from.sll_protocol != htons(ETH_P_IP))
        return false;
    in_addr master{}, member2{};
    inet_pton(AF_INET, GridMembers::address(1).c_str(), &master);
    inet_pton(AF_INET, GridMembers::address(2).c_str(), &member2);
    const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
    const size_t ipLen = ip->ihl * 4u;
    if (ip->protocol != IPPROTO_TCP || ip->saddr != master.s_addr || ip->daddr != member2.s_addr) return false;
    const size_t total = ntohs(ip->tot_len) != 0 ? ntohs(ip->tot_len) : static_cast<size_t>(n);
    if (static_cast<size_t>(n) < ipLen + sizeof(tcphdr) || total > static_cast<size_t>(n)) return false;
    const tcphdr* tcp = reinterpret_cast<const tcphdr*>(buf + ipLen);
    const size_t at = ipLen + tcp->doff * 4u;
    if (total < at) return false;
    *seq = ntohl(tcp->seq);
    *data = buf + at;
    *size = total - at;
    return true;
}

// Sets the 500 CPU records on the master's API; true when every frame was
// acknowledged.
bool setCpuRecords(const GridMembers& grid) {
    int fd = grid.connect(1, LAN_PORT_API);
    if (fd < 0) return false;
    auto frame = [](uint8_t request, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> f{0x1B, '(', request, 0, 0};
        f.insert(f.end(), payload.begin(), payload.end());
        f[3] = static_cast<uint8_t>(f.size());
        f[4] = static_cast<uint8_t>(f.size() >> 8);
        return f;
    };
    bool ok = true;
    // '( a' raises the connection's level for the sets; it answers nothing.
    std::vector<uint8_t> level = frame('a', {90, 0, 0, 0});
    uint8_t ack = 0;
    ok = bench::sendAll(fd, level.data(), level.size());
    for (int first = 0; ok && first < DIST_RECORDS; first += PER_FRAME) {
        const int count = std::min(PER_FRAME, DIST_RECORDS - first);
        std::vector<uint8_t> p(4 + static_cast<size_t>(count) * sizeof(CfgCpuRecord));
        putLE16(p.data(), static_cast<uint16_t>(first));
        putLE16(p.data() + 2, static_cast<uint16_t>(count));
        for (int i = 0; i < count; ++i) {
            CfgCpuRecord c{};
            snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "CPU-D%03i", first + i);
            c.flags = CFG_FLAG_USED;
            c.id = 1000u + static_cast<uint32_t>(first + i);
            memcpy(p.data() + 4 + static_cast<size_t>(i) * sizeof(c), &c, sizeof(c));
        }
        std::vector<uint8_t> f = frame('H', p);
        ok = bench::sendAll(fd, f.data(), f.size()) && bench::receiveAll(fd, &ack, 1) && ack == 0x06;
    }
    close(fd);
    return ok;
}

// True when member i's API holds the 500 records.
bool holdsCpuRecords(const GridMembers& grid, int i) {
    int fd = grid.connect(i, LAN_PORT_API);
    if (fd < 0) return false;
    bool ok = true;
    for (int index = 0; ok && index < DIST_RECORDS; ++index) {
        uint8_t ask[9] = {0x1B, '(', 'G', 9, 0};
        putLE16(ask + 5, static_cast<uint16_t>(index));
        putLE16(ask + 7, 1);
        uint8_t head[5], rest[8192];
        ok = bench::sendAll(fd, ask, sizeof(ask)) && bench::receiveAll(fd, head, 5) && head[0] == 0x1B;
        const size_t length = ok ? getLE16(head + 3) : 0;
        ok = ok && length >= 9 + sizeof(CfgCpuRecord) && length <= sizeof(rest) &&
             bench::receiveAll(fd, rest, length - 5);
        char want[CFG_NAME_LEN];
        snprintf(want, sizeof(want), "CPU-D%03i", index);
        ok = ok && strncmp(reinterpret_cast<const char*>(rest + 4), want, CFG_NAME_LEN) == 0;
    }
    close(fd);
    return ok;
}

// Reads the master's stream to member 2 off the tap until the 500 records
// went by (or ms passed): the '*A' frames that carried CPU records.
int distributionFrames(int tap, int ms, int* seen) {
    std::vector<uint8_t> stream;
    std::vector<bool> got(DIST_RECORDS, false);
    uint32_t next = 0;
    bool started = false;
    int frames = 0;
    *seen = 0;
    static uint8_t buf[1 << 17];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && *seen < DIST_RECORDS) {
        pollfd p{tap, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        sockaddr_ll from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(tap, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        uint32_t seq = 0;
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!masterToMember2(buf, n, from, &seq, &data, &size) || size == 0) continue;
        if (!started) {
            if (size < 2 || data[0] != 0x1B || data[1] != '*') continue;
            started = true;
            next = seq;
        }
        const int32_t ahead = static_cast<int32_t>(seq - next);
        if (ahead > 0) return -1;   // a segment missed: the count would be wrong
        if (static_cast<size_t>(-ahead) >= size) continue;   // seen before
        stream.insert(stream.end(), data + (-ahead), data + size);
        next = seq + static_cast<uint32_t>(size);
        size_t at = 0;
        while (stream.size() - at >= 5) {
            if (stream[at] != 0x1B) return -1;
            const size_t length = getLE16(&stream[at + 3]);
            if (length < 5) return -1;
            if (stream.size() - at < length) break;
            if (stream[at + 1] == '*' && stream[at + 2] == 'A' && length >= 15) {
                bool cpu = false;
                for (size_t e = at + 15; e + 9 <= at + length;) {
                    const size_t el = getLE16(&stream[e + 3]);
                    if (el < 5) break;
                    if (stream[e + 1] == '(' && stream[e + 2] == 'H') {
                        const int index = getLE16(&stream[e + 5]);
                        if (index < DIST_RECORDS && !got[static_cast<size_t>(index)]) {
                            got[static_cast<size_t>(index)] = true;
                            ++*seen;
                        }
                        cpu = true;
                    }
                    e += el;
                }
                if (cpu) ++frames;
            }
            at += length;
        }
        stream.erase(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return frames;
}

// Starts the grid of 24 and waits until every member joined; false (with
// the benchmark skipped) otherwise.
bool startGrid(GridMembers& grid, benchmark::State& state) {
    GridMemberOptions options;
    options.members = GRID_POLL_MEMBERS;
    options.timeScale = 1.0;
    if (!grid.up(options)) {
        state.SkipWithError(grid.why.c_str());
        return false;
    }
    if (!grid.startAll()) {
        state.SkipWithError("a member did not start");
        return false;
    }
    for (int i = 2; i <= GRID_POLL_MEMBERS; ++i)
        if (!grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 180000)) {
            state.SkipWithError("a member did not join");
            return false;
        }
    // Settled: the members' start-up records are distributed.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return true;
}

void BM_GridDistribution(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        if (!startGrid(grid, state)) return;
        const int tap = masterPortTap(grid);
        if (tap < 0) {
            state.SkipWithError("no tap on the master's port");
            return;
        }
        int frames = -1, seen = 0;
        std::thread reader([&] { frames = distributionFrames(tap, 60000, &seen); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool set = setCpuRecords(grid);
        reader.join();
        close(tap);
        if (!set || frames < 0 || seen < DIST_RECORDS) {
            state.SkipWithError(!set ? "the records were not taken" : "the stream to member 2 was not followed");
            return;
        }
        int held = 0;
        for (int i = 2; i <= GRID_POLL_MEMBERS; ++i) held += holdsCpuRecords(grid, i) ? 1 : 0;
        state.counters["passes"] = frames;
        state.counters["limit"] = DIST_PASSES;
        state.counters["held"] = held;
        state.counters["within"] = frames <= DIST_PASSES && held == GRID_POLL_MEMBERS - 1 ? 1 : 0;
    }
}
BENCHMARK(BM_GridDistribution)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GridPollRound(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        if (!startGrid(grid, state)) return;
        std::vector<int64_t> times = pollsToMember2(grid, 5000);
        std::vector<int64_t> rounds;
        for (size_t i = 1; i < times.size(); ++i) rounds.push_back(times[i] - times[i - 1]);
        double memberUs = -1, masterUs = -1, memberMeanUs = -1, masterMeanUs = -1;
        pollSplit(grid, 2000, &memberUs, &masterUs, &memberMeanUs, &masterMeanUs);
        int64_t woken = -1;
        const int64_t bare = floorNs(grid, &woken);
        if (rounds.empty() || bare <= 0) {
            state.SkipWithError(rounds.empty() ? "no poll seen on the wire" : "bare exchange failed");
            return;
        }
        const double round = bench::medianOf(rounds) / 1e6;
        const double floor = static_cast<double>(bare) / 1e6;
        state.counters["round_ms"] = round;
        state.counters["rounds"] = static_cast<double>(rounds.size());
        state.counters["member_us"] = memberUs;
        state.counters["master_us"] = masterUs;
        state.counters["member_mean_us"] = memberMeanUs;
        state.counters["master_mean_us"] = masterMeanUs;
        state.counters["floor_ms"] = floor;
        state.counters["woken_floor_ms"] = static_cast<double>(woken) / 1e6;
        state.counters["ratio"] = round / floor;
        state.counters["limit"] = LIMIT;
        state.counters["within"] = round <= LIMIT * floor ? 1 : 0;
    }
}
BENCHMARK(BM_GridPollRound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
