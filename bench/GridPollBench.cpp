// The master's poll of a quiet grid of 24, each matrix a firmware instance
// in a network namespace of its own (tests/support/GridMembers) at the real
// clock rate.
//   BM_GridPollRound: the time of one poll round with nothing to report
//     (the master's '*I' to member 2 and its next '*I' to member 2, taken off
//     the wire at the master's port of the bridge), held against 10 times the
//     floor: 23 bare exchanges of a 13-byte request and a 16-byte answer
//     between two namespaces on the same bridge, each end in a thread of its
//     own that sleeps in its receive, as two peers talk (every message wakes
//     a thread; about 100 us an exchange on this host). Counters: round_ms,
//     floor_ms, ratio, limit, within (1 when the round kept the limit);
//     member_us / master_us (and their means): a member's answer time from
//     '*I' to '*J' and the master's time from that '*J' to its next '*I';
//     one_thread_floor_ms (for reading the figures only): the same 23
//     exchanges with both ends served by one thread that never sleeps, the
//     kernel's part alone. One exchange of the firmware wakes six threads:
//     each side's grid thread on the socket, its switching task on the pipe,
//     the grid thread again on the answer.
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

#include "BenchGrid.h"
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

// Where a round's time goes, off the same tap: the median time from the
// master's '*I' to a member until that member's '*J' crossed the port
// (member_us: the wire, the member's threads and its answer) and from a
// '*J' until the master's next '*I' (master_us: the master's threads).
// The means beside the medians show the exchanges that met a pass of the
// switching task's periodic run on either side.
void pollSplit(const GridMembers& grid, int ms, double* memberUs, double* masterUs, double* memberMeanUs,
               double* masterMeanUs) {
    *memberUs = *masterUs = *memberMeanUs = *masterMeanUs = -1;
    const int fd = bench::tapMasterPort(grid);
    if (fd < 0) return;
    in_addr master{};
    inet_pton(AF_INET, GridMembers::address(1).c_str(), &master);
    std::vector<int64_t> toMember, toMaster;
    int64_t asked = -1, answered = -1;
    static uint8_t buf[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        sockaddr_ll from;
        const ssize_t n = bench::tapTake(fd, buf, sizeof(buf), &from);
        if (n <= 0) continue;
        const int64_t now = bench::nowNs();
        const size_t at = bench::tcpPayloadAt(buf, n, from);
        const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
        if (at == 0 || static_cast<size_t>(n) < at + 13 || buf[at] != 0x1B || buf[at + 1] != '*') continue;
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
        sockaddr_ll from;
        const ssize_t n = bench::tapTake(tap, buf, sizeof(buf), &from);
        if (n <= 0) continue;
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
    if (!bench::membersJoined(grid, GRID_POLL_MEMBERS, state)) return false;
    // Settled: the members' start-up records are distributed.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    return true;
}

void BM_GridDistribution(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        if (!startGrid(grid, state)) return;
        const int tap = bench::tapMasterPort(grid);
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
        std::vector<int64_t> times = bench::pollsToMember2(grid, 5000);
        std::vector<int64_t> rounds;
        for (size_t i = 1; i < times.size(); ++i) rounds.push_back(times[i] - times[i - 1]);
        double memberUs = -1, masterUs = -1, memberMeanUs = -1, masterMeanUs = -1;
        pollSplit(grid, 2000, &memberUs, &masterUs, &memberMeanUs, &masterMeanUs);
        const bench::BareExchanges floor23 = bench::bareExchanges(grid, FLOOR_EXCHANGES);
        const int64_t bare = floor23.woken, oneThread = floor23.oneThread;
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
        state.counters["one_thread_floor_ms"] = static_cast<double>(oneThread) / 1e6;
        state.counters["ratio"] = round / floor;
        state.counters["limit"] = LIMIT;
        state.counters["within"] = round <= LIMIT * floor ? 1 : 0;
    }
}
BENCHMARK(BM_GridPollRound)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
