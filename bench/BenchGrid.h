// What the grid benchmarks share: the bare exchanges of a poll's sizes over
// the bridge that a poll round is held against, taps of the master's port
// of the bridge, and the times of the master's polls to member 2 on it.
#pragma once

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "BenchNet.h"
#include "GridMembers.h"

namespace bench {

// Waits until members 2 to n are done with their download; false, the run
// skipped with the reason, when one is not within 180 s.
inline bool membersJoined(GridMembers& grid, int n, benchmark::State& state) {
    for (int i = 2; i <= n; ++i)
        if (!grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 180000)) {
            state.SkipWithError("a member did not join");
            return false;
        }
    return true;
}

// The medians (ns, of 21 runs; -1 on failure) of count bare exchanges of a
// 13-byte request from member 1's namespace and a 16-byte answer from
// member 2's, without Nagle's delay on either end:
//   oneThread: both ends served by one thread, which never sleeps;
//   woken: the far end in a thread of its own that sleeps in its receive,
//     and the near end sleeping in its receive for the answer, as two peers
//     that talk over the bridge do: every message wakes a thread.
struct BareExchanges {
    int64_t oneThread = -1;
    int64_t woken = -1;
};

inline BareExchanges bareExchanges(const GridMembers& grid, int count) {
    BareExchanges result;
    int listener = -1, port = 0, near = -1, far = -1;
    grid.in(1, [&] {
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
        return result;
    }
    grid.in(2, [&] {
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
    if (near >= 0) {
        int one = 1;
        setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        uint8_t ask[13] = {0x1B, '*', 'I'}, answer[16] = {0x1B, '*', 'J'}, in[16];
        constexpr int RUNS = 21;
        std::vector<int64_t> runs;
        for (int run = 0; run < RUNS; ++run) {
            int64_t t0 = nowNs();
            bool ok = true;
            for (int i = 0; i < count && ok; ++i)
                ok = sendAll(near, ask, sizeof(ask)) && receiveAll(far, in, sizeof(ask)) &&
                     sendAll(far, answer, sizeof(answer)) && receiveAll(near, in, sizeof(answer));
            if (!ok) break;
            runs.push_back(nowNs() - t0);
        }
        if (runs.size() == RUNS) result.oneThread = static_cast<int64_t>(medianOf(runs));
        std::vector<int64_t> wokenRuns;
        std::thread answerer([&] {
            uint8_t got[16];
            for (int i = 0; i < RUNS * count; ++i)
                if (!receiveAll(far, got, sizeof(ask)) || !sendAll(far, answer, sizeof(answer))) return;
        });
        for (int run = 0; run < RUNS && runs.size() == RUNS; ++run) {
            int64_t t0 = nowNs();
            bool ok = true;
            for (int i = 0; i < count && ok; ++i)
                ok = sendAll(near, ask, sizeof(ask)) && receiveAll(near, in, sizeof(answer));
            if (!ok) break;
            wokenRuns.push_back(nowNs() - t0);
        }
        // Runs cut short leave the answerer waiting: the shutdown ends it.
        shutdown(near, SHUT_RDWR);
        answerer.join();
        if (wokenRuns.size() == RUNS) result.woken = static_cast<int64_t>(medianOf(wokenRuns));
    }
    if (near >= 0) close(near);
    if (far >= 0) close(far);
    return result;
}

// A packet socket in the hub on the master's port of the bridge (p1), its
// receive buffer large enough for a burst; -1 on failure.
inline int tapMasterPort(const GridMembers& grid) {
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

// A tap in the hub on the master's port of the bridge (p1) that takes only
// the master's TCP packets to member 2 (a filter in the kernel, so that the
// grid's other traffic wakes no thread here); -1 on failure.
inline int tapMasterToMember2(const GridMembers& grid) {
    int fd = -1;
    in_addr master{}, member2{};
    inet_pton(AF_INET, GridMembers::address(1).c_str(), &master);
    inet_pton(AF_INET, GridMembers::address(2).c_str(), &member2);
    grid.inHub([&] {
        // No protocol until the filter is on: nothing is taken unfiltered.
        fd = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // The packet starts at its IPv4 header: protocol at 9, source at
        // 12, destination at 16.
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
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        // Every protocol: a tap of one protocol would see nothing of what the
        // bridge takes from its port.
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(if_nametoindex("p1"));
        if (setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof(program)) != 0 || at.sll_ifindex == 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0) {
            close(fd);
            fd = -1;
        }
    });
    return fd;
}

// The next packet a tap takes within 50 ms, into buf, with the link-level
// address it came with: its size, or -1 when none came.
inline ssize_t tapTake(int fd, uint8_t* buf, size_t size, sockaddr_ll* from) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return -1;
    *from = sockaddr_ll{};
    socklen_t len = sizeof(*from);
    return recvfrom(fd, buf, size, 0, reinterpret_cast<sockaddr*>(from), &len);
}

// Where the TCP payload of a packet taken off a tap starts (the packet
// starts at its IPv4 header), or 0 for a packet that is no IPv4 TCP one.
inline size_t tcpPayloadAt(const uint8_t* buf, ssize_t n, const sockaddr_ll& from) {
    if (n < static_cast<ssize_t>(sizeof(iphdr)) || from.sll_protocol != htons(ETH_P_IP)) return 0;
    const iphdr* ip = reinterpret_cast<const iphdr*>(buf);
    const size_t ipLen = ip->ihl * 4u;
    if (ip->protocol != IPPROTO_TCP || static_cast<size_t>(n) < ipLen + sizeof(tcphdr)) return 0;
    return ipLen + reinterpret_cast<const tcphdr*>(buf + ipLen)->doff * 4u;
}

// The times at which the master's '*I' to member 2 crossed the master's port
// of the bridge (p1 in the hub), over ms. The tap takes only the master's
// TCP packets to member 2 (a filter in the kernel): every packet it takes
// wakes this thread, and that work would land on the sends of the grid
// being measured.
inline std::vector<int64_t> pollsToMember2(const GridMembers& grid, int ms) {
    const int fd = tapMasterToMember2(grid);
    std::vector<int64_t> times;
    if (fd < 0) return times;
    uint8_t buf[65536];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        sockaddr_ll from;
        const ssize_t n = tapTake(fd, buf, sizeof(buf), &from);
        if (n <= 0) continue;
        const size_t at = tcpPayloadAt(buf, n, from);
        if (at == 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
        if (static_cast<size_t>(n) >= at + 13 && buf[at] == 0x1B && buf[at + 1] == '*' && buf[at + 2] == 'I')
            times.push_back(nowNs());
    }
    close(fd);
    return times;
}

}  // namespace bench
