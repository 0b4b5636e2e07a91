// The file transfer of the system server on its real road: a client on
// loopback, the API task, the switching task's handlers and the file under
// the home folder. The whole firmware runs in this process on the default
// simulated chassis (unpaced bus, real time); when another benchmark of
// this binary left its firmware running, that one serves.
//   BM_FileTransfer10MB: a 10 MB file written with '<L' in blocks of 8184
//     bytes (each block sent when the ACK of the one before came) and read
//     back with '<K' until n 0, compared byte for byte. Counters: write_MBps
//     and read_MBps (10 MB over the time of the whole transfer, open and
//     close included, MB = 2^20 bytes), the limit they are held against
//     (limit_MBps 20) and, as a floor measured in the same run, a bare TCP
//     exchange of the same sizes (8192 bytes out, one byte back) as
//     tcp_MBps with the ratios tcp_MBps / write_MBps and tcp_MBps /
//     read_MBps.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"
#include "BenchFirmware.h"
#include "BenchNet.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SIM.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

constexpr int kBlock = 8184;
constexpr size_t kFileBytes = 10u << 20;
constexpr double kLimitMBps = 20.0;

// The firmware of this benchmark, unless one runs already.
struct FileFirmware {
    bool own = false;
    int port = 0;
    std::string root;

    bool start() {
        if (taskData[TASK_MAIN].ready != 0 && taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0) return true;
        own = true;
        const char* chassis = "matrix 48\nroles 00\nloopback off\njumpers none\nfront-switch off\n"
                              "version ZEMRPXP  PLD 1 F01.02 17.12.26\nboard 1\nboard 2\nboard 3\npace off\n";
        if (!bench::firmwareStart("zemrfile", chassis, &root, &port)) return false;
        return bench::firmwareWait([] { return taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0; });
    }
    void stop() {
        if (!own) return;
        bench::firmwareStop(root);
        own = false;
    }
};

// A frame '<' request with its length field.
std::vector<uint8_t> sysFrame(uint8_t request, const uint8_t* payload, size_t n) {
    std::vector<uint8_t> f(5 + n);
    f[0] = BIN_ESC;
    f[1] = '<';
    f[2] = request;
    putLE16(f.data() + 3, static_cast<uint16_t>(5 + n));
    if (n > 0) memcpy(f.data() + 5, payload, n);
    return f;
}

// One answer byte (ACK or NAK); 0 on a failure.
uint8_t answerByte(int fd) {
    uint8_t b = 0;
    return bench::receiveAll(fd, &b, 1) ? b : 0;
}

bool sendOpen(int fd, const char* name, int mode) {
    uint8_t p[140] = {0, static_cast<uint8_t>(mode), 0};
    size_t n = strlen(name);
    memcpy(p + 3, name, n + 1);
    auto f = sysFrame('J', p, 3 + n + 1);
    return bench::sendAll(fd, f.data(), f.size()) && answerByte(fd) == BIN_ACK;
}

bool sendClose(int fd) {
    uint8_t slot = 0;
    auto f = sysFrame('M', &slot, 1);
    return bench::sendAll(fd, f.data(), f.size()) && answerByte(fd) == BIN_ACK;
}

double mbps(size_t bytes, int64_t ns) { return ns > 0 ? (static_cast<double>(bytes) / (1 << 20)) / (ns / 1e9) : 0; }

void BM_FileTransfer10MB(benchmark::State& state) {
    FileFirmware fw;
    bench::PingPongServer bare;
    if (!fw.start() || !bare.start(8192)) {
        state.SkipWithError("firmware start");
        fw.stop();
        return;
    }
    int fd = bench::connectTo(platPort(LAN_PORT_API));
    int tcp = bench::connectTo(bare.port);
    const uint8_t level[9] = {BIN_ESC, '(', 'a', 9, 0, 10, 0, 0, 0};
    bench::sendAll(fd, level, sizeof(level));

    std::vector<uint8_t> data(kFileBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 11));
    std::vector<uint8_t> frame(8192), back, answer(8192);
    back.reserve(kFileBytes);
    double writeMBps = 0, readMBps = 0, tcpMBps = 0;
    for (auto _ : state) {
        int64_t t0 = bench::nowNs();
        bool ok = sendOpen(fd, "update/bench.bin", 4);
        for (size_t at = 0; ok && at < data.size(); at += kBlock) {
            size_t n = std::min<size_t>(kBlock, data.size() - at);
            frame[0] = BIN_ESC;
            frame[1] = '<';
            frame[2] = 'L';
            putLE16(frame.data() + 3, static_cast<uint16_t>(8 + n));
            frame[5] = 0;
            putLE16(frame.data() + 6, static_cast<uint16_t>(n));
            memcpy(frame.data() + 8, data.data() + at, n);
            ok = bench::sendAll(fd, frame.data(), 8 + n) && answerByte(fd) == BIN_ACK;
        }
        ok = ok && sendClose(fd);
        int64_t t1 = bench::nowNs();
        ok = ok && sendOpen(fd, "update/bench.bin", 3);
        back.clear();
        const uint8_t k[8] = {BIN_ESC, '<', 'K', 8, 0, 0, static_cast<uint8_t>(kBlock & 0xFF), kBlock >> 8};
        while (ok) {
            ok = bench::sendAll(fd, k, sizeof(k)) && bench::receiveAll(fd, answer.data(), 5) && answer[2] == 'K';
            if (!ok) break;
            size_t len = getLE16(answer.data() + 3);
            ok = len >= 8 && bench::receiveAll(fd, answer.data() + 5, len - 5);
            size_t n = ok ? getLE16(answer.data() + 6) : 0;
            if (n == 0) break;
            back.insert(back.end(), answer.begin() + 8, answer.begin() + 8 + static_cast<long>(n));
        }
        ok = ok && sendClose(fd);
        int64_t t2 = bench::nowNs();
        if (!ok || back != data) {
            state.SkipWithError("transfer failed or the file read back differs");
            break;
        }
        // The floor: the same number of 8192-byte messages over bare TCP.
        int64_t t3 = bench::nowNs();
        size_t messages = (kFileBytes + kBlock - 1) / kBlock;
        for (size_t i = 0; i < messages; ++i)
            if (bench::pingPong(tcp, frame.data(), 8192) < 0) break;
        int64_t t4 = bench::nowNs();
        writeMBps = mbps(kFileBytes, t1 - t0);
        readMBps = mbps(kFileBytes, t2 - t1);
        tcpMBps = mbps(kFileBytes, t4 - t3);
    }
    state.counters["write_MBps"] = writeMBps;
    state.counters["read_MBps"] = readMBps;
    state.counters["limit_MBps"] = kLimitMBps;
    state.counters["tcp_MBps"] = tcpMBps;
    state.counters["tcp_over_write"] = writeMBps > 0 ? tcpMBps / writeMBps : 0;
    state.counters["tcp_over_read"] = readMBps > 0 ? tcpMBps / readMBps : 0;
    if (writeMBps < kLimitMBps || readMBps < kLimitMBps)
        fprintf(stderr, "file bench: below %.0f MB/s: write %.1f, read %.1f\n", kLimitMBps, writeMBps, readMBps);
    close(fd);
    close(tcp);
    bare.halt();
    fw.stop();
}
BENCHMARK(BM_FileTransfer10MB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
