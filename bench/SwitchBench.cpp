// The real switch as control software sees it. The whole firmware (taskMAIN
// and its workers, taskLANAPI and taskSWITCH among them) runs in this
// process on the default simulated chassis: a 48-port matrix, three I/O
// boards, computers 1001 and 1002 and consoles 3001 and 3002 on their
// extenders. Clients on loopback switch a console between the two computers
// with '[ P'; each request is a real switch through the crosspoint and the
// I/O-board bus.
//
// Three chassis: the bus unpaced, and paced (every byte takes ten bit times
// of the line's rate) at 460800 and at 200000 baud.
//   BM_SwitchRoundTrip/<chassis>: the median '[ P' round trip beside
//     - a bare TCP exchange of the same sizes measured in the same run
//       (ratio_tcp),
//     - the wire time of the bytes the boards received during the trip
//       (ratio_wire), and of the frames that carry the final state, each
//       record frame counted once (ratio_final);
//     trip_p10_us is the tenth percentile: a trip that did not wait behind
//     the switching task's periodic work on the bus.
//   BM_SwitchSixteenClients/<chassis>: requests per second of 16 clients
//     switching at once, with the processor time of taskSWITCH and
//     taskLANAPI as a share of one core (and taskSWITCH's per request).
//   BM_SwitchReadAmongSwitching: the median round trip of a read ('[ R')
//     on its own connection while 15 other clients switch (400 reads, or
//     as many as 20 s allow), and alone.
//   BM_SwitchIdleProcess: the processor time of the whole process while the
//     firmware runs with no client, as a share of one core.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

#include "BIN.h"
#include "BenchFirmware.h"
#include "BenchNet.h"
#include "CFG.h"
#include "IOBOARD.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "SIM.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "TSK.h"

namespace {

enum Chassis { CHASSIS_UNPACED = 0, CHASSIS_PACED_FAST = 1, CHASSIS_PACED_SLOW = 2 };

// The default chassis (sim/chassis/default.conf), with the pace and the
// boards' rate of each variant.
std::string chassisText(int chassis) {
    std::string boards = chassis == CHASSIS_PACED_SLOW ? "board 1 speed 200000\nboard 2 speed 200000\nboard 3 speed 200000\n"
                                                       : "board 1\nboard 2\nboard 3\n";
    return "matrix 48\nroles 00\nloopback off\njumpers none\nfront-switch off\n"
           "version ZEMRPXP  PLD 1 F01.02 17.12.26\n" +
           boards + "extender 1 cpu\nextender 2 cpu\nextender 9 con\nextender 10 con\n" +
           (chassis == CHASSIS_UNPACED ? "pace off\n" : "pace on\n");
}

int32_t chassisRate(int chassis) { return chassis == CHASSIS_PACED_SLOW ? SW_SPEED_SLOW : SW_SPEED_FAST; }

const char* chassisName(int chassis) {
    static const char* const names[] = {"unpaced", "paced 460800", "paced 200000"};
    return names[chassis];
}

std::atomic<int> logTimeouts{0};
void countTimeouts(int, const char* line) {
    if (strstr(line, "timeout") != nullptr) ++logTimeouts;
}

// The firmware in this process on one chassis, started when a benchmark
// asks for another chassis than the one running.
struct FirmwareRun {
    int chassis = -1;
    int port = 0;
    std::string root;

    bool start(int which) {
        if (chassis == which) return true;
        stop();
        platSetLogHook(countTimeouts);
        if (!bench::firmwareStart("zemrswitch", chassisText(which), &root, &port)) return false;
        chassis = which;
        // Up once the API listens, the extenders have their records and the
        // bus runs at the boards' rate.
        const int32_t rate = chassisRate(which);
        if (bench::firmwareWait([rate] {
                return taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0 && cfgCpuFromID(&cfgData, 1002) > 0 &&
                       cfgConFromID(&cfgData, 3002) > 0 && swModulSpeed == rate;
            }))
            return true;
        fprintf(stderr, "switch bench: the firmware did not come up on the %s chassis\n", chassisName(which));
        return false;
    }
    void stop() {
        if (chassis < 0) return;
        bench::firmwareStop(root);
        chassis = -1;
    }
    ~FirmwareRun() { stop(); }
};
FirmwareRun firmware;

// '[ P': connect console con to computer cpu.
struct SwitchClient {
    int fd = -1;
    int con = 3001;
    int turn = 0;
    bool open(int port, int console) {
        fd = bench::connectTo(port);
        con = console;
        return fd >= 0;
    }
    // One switch to the other computer; the answer byte, or 0 on failure.
    uint8_t trip() {
        uint16_t cpu = static_cast<uint16_t>(1001 + (turn++ & 1));
        const uint8_t frame[9] = {BIN_ESC, '[', 'P', 9, 0, static_cast<uint8_t>(cpu), static_cast<uint8_t>(cpu >> 8),
                                  static_cast<uint8_t>(con), static_cast<uint8_t>(con >> 8)};
        uint8_t answer = 0;
        if (!bench::sendAll(fd, frame, sizeof(frame)) || !bench::receiveAll(fd, &answer, 1)) return 0;
        return answer;
    }
    // One '[ R' and its answer frame; false on failure.
    bool read() {
        static const uint8_t frame[3] = {BIN_ESC, '[', 'R'};
        uint8_t head[5];
        if (!bench::sendAll(fd, frame, sizeof(frame)) || !bench::receiveAll(fd, head, sizeof(head))) return false;
        if (head[0] != BIN_ESC || head[2] != 'R') return false;
        size_t length = getLE16(head + 3);
        if (length < sizeof(head) || length > sizeof(rest)) return false;
        return length == sizeof(head) || bench::receiveAll(fd, rest, length - sizeof(head));
    }
    uint8_t rest[8192];   // the rest of a read's answer frame
    ~SwitchClient() {
        if (fd >= 0) close(fd);
    }
};

double threadSeconds(int row) {
    clockid_t id;
    if (pthread_getcpuclockid(taskData[row].thread, &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// What the boards took from the bus in one trip.
struct BusTrip {
    int frames = 0;         // frames on the bus (a broadcast counted once)
    int finalBytes = 0;     // broadcast frames with each record frame once
    int finalFrames = 0;
};

BusTrip busTrip() {
    BusTrip t;
    std::vector<SimIoFrame> seen;
    for (int slot = 1; slot <= 3; ++slot) {
        int n = simIoBoardFrameCount(slot);
        for (int i = 0; i < n; ++i) {
            SimIoFrame f{};
            if (!simIoBoardFrame(slot, i, &f)) continue;
            if (f.broadcast == 0) {
                ++t.frames;
                continue;
            }
            if (slot != 1) continue;
            ++t.frames;
            bool record = f.server == '(';
            bool again = false;
            for (const SimIoFrame& s : seen)
                again |= record && s.server == f.server && s.request == f.request && s.first == f.first &&
                         s.count == f.count;
            if (again) continue;
            seen.push_back(f);
            t.finalBytes += f.length;
            ++t.finalFrames;
        }
    }
    return t;
}

void clearBusLog() {
    for (int slot = 1; slot <= 3; ++slot) simIoBoardClearFrames(slot);
}

double wireUs(double bytes, int32_t rate) { return bytes * 10.0 * 1e6 / static_cast<double>(rate); }

void BM_SwitchRoundTrip(benchmark::State& state) {
    int chassis = static_cast<int>(state.range(0));
    if (!firmware.start(chassis)) {
        state.SkipWithError("firmware start");
        return;
    }
    state.SetLabel(chassisName(chassis));
    bench::PingPongServer bare;
    SwitchClient client;
    if (!bare.start(9) || !client.open(firmware.port, 3001)) {
        state.SkipWithError("connect");
        return;
    }
    int tcp = bench::connectTo(bare.port);
    const uint8_t probe[9] = {BIN_ESC, '[', 'P', 9, 0, 0xE9, 0x03, 0xB9, 0x0B};
    std::vector<int64_t> tripNs, tcpNs;
    std::vector<double> bytes, frames, finalBytes, finalFrames;
    int naks = 0;
    logTimeouts = 0;
    client.trip();   // the first switch of the run may find the console elsewhere
    for (auto _ : state) {
        clearBusLog();
        uint64_t in0 = simIoBoardBytesIn();
        int64_t t0 = bench::nowNs();
        uint8_t answer = client.trip();
        int64_t t1 = bench::nowNs();
        uint64_t in1 = simIoBoardBytesIn();
        if (answer != BIN_ACK && answer != BIN_NAK) {
            state.SkipWithError("switch failed");
            break;
        }
        naks += answer == BIN_NAK;
        BusTrip bus = busTrip();
        int64_t tcpTrip = bench::pingPong(tcp, probe, sizeof(probe));
        if (tcpTrip < 0) {
            state.SkipWithError("TCP round trip failed");
            break;
        }
        tripNs.push_back(t1 - t0);
        tcpNs.push_back(tcpTrip);
        bytes.push_back(static_cast<double>(in1 - in0));
        frames.push_back(bus.frames);
        finalBytes.push_back(bus.finalBytes);
        finalFrames.push_back(bus.finalFrames);
    }
    close(tcp);
    bare.halt();
    int32_t rate = chassisRate(chassis);
    double trip = bench::medianOf(tripNs) / 1000.0;
    double tcpUs = bench::medianOf(tcpNs) / 1000.0;
    double wire = wireUs(bench::medianOf(bytes), rate);
    double wireFinal = wireUs(bench::medianOf(finalBytes), rate);
    state.counters["trip_us"] = trip;
    // The trips that found the switching task free (not behind its periodic
    // work on the bus).
    std::nth_element(tripNs.begin(), tripNs.begin() + static_cast<long>(tripNs.size() / 10), tripNs.end());
    state.counters["trip_p10_us"] = tripNs.empty() ? 0 : static_cast<double>(tripNs[tripNs.size() / 10]) / 1000.0;
    state.counters["tcp_us"] = tcpUs;
    state.counters["ratio_tcp"] = tcpUs > 0 ? trip / tcpUs : 0;
    state.counters["bytes"] = bench::medianOf(bytes);
    state.counters["frames"] = bench::medianOf(frames);
    state.counters["wire_us"] = wire;
    state.counters["ratio_wire"] = wire > 0 ? trip / wire : 0;
    state.counters["final_bytes"] = bench::medianOf(finalBytes);
    state.counters["final_frames"] = bench::medianOf(finalFrames);
    state.counters["final_wire_us"] = wireFinal;
    state.counters["ratio_final"] = wireFinal > 0 ? trip / wireFinal : 0;
    state.counters["naks"] = naks;
    state.counters["log_timeouts"] = logTimeouts.load();
}

// Switching clients on consoles 3001 and 3002 until stop; each counts its
// answers.
struct SwitchLoad {
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> naks{0};
    std::atomic<int> failed{0};
    void start(int clients, int port) {
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([this, i, port] {
                SwitchClient c;
                if (!c.open(port, 3001 + (i & 1))) {
                    ++failed;
                    return;
                }
                c.turn = i >> 1;
                while (!stop) {
                    uint8_t a = c.trip();
                    if (a != BIN_ACK && a != BIN_NAK) {
                        ++failed;
                        return;
                    }
                    naks += a == BIN_NAK;
                    ++done;
                }
            });
    }
    void halt() {
        stop = true;
        for (std::thread& t : threads) t.join();
        threads.clear();
    }
    ~SwitchLoad() { halt(); }
};

void BM_SwitchSixteenClients(benchmark::State& state) {
    int chassis = static_cast<int>(state.range(0));
    if (!firmware.start(chassis)) {
        state.SkipWithError("firmware start");
        return;
    }
    state.SetLabel(chassisName(chassis));
    constexpr double kSeconds = 4.0;
    for (auto _ : state) {
        SwitchLoad load;
        load.start(LAN_API_MAX, firmware.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // every client connected and switching
        int64_t done0 = load.done;
        double sw0 = threadSeconds(TASK_SWITCH), api0 = threadSeconds(TASK_LANAPI), proc0 = processSeconds();
        int64_t t0 = bench::nowNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        double wall = static_cast<double>(bench::nowNs() - t0) * 1e-9;
        int64_t done = load.done - done0;
        double sw = threadSeconds(TASK_SWITCH) - sw0, api = threadSeconds(TASK_LANAPI) - api0;
        double proc = processSeconds() - proc0;
        load.halt();
        if (load.failed != 0) {
            state.SkipWithError("a client's request failed");
            break;
        }
        state.counters["requests_per_s"] = static_cast<double>(done) / wall;
        state.counters["switch_cpu_pct"] = 100.0 * sw / wall;
        state.counters["switch_cpu_us_per_req"] = done > 0 ? sw * 1e6 / static_cast<double>(done) : 0;
        state.counters["lanapi_cpu_pct"] = 100.0 * api / wall;
        state.counters["process_cpu_pct"] = 100.0 * proc / wall;
        state.counters["naks"] = static_cast<double>(load.naks);
    }
}

void BM_SwitchReadAmongSwitching(benchmark::State& state) {
    if (!firmware.start(CHASSIS_UNPACED)) {
        state.SkipWithError("firmware start");
        return;
    }
    constexpr int kReads = 400;
    constexpr int64_t kAmongNs = 20000000000;   // or as many as 20 s allow
    for (auto _ : state) {
        SwitchClient reader;
        if (!reader.open(firmware.port, 3001)) {
            state.SkipWithError("connect");
            break;
        }
        std::vector<int64_t> alone, among;
        for (int i = 0; i < kReads / 4; ++i) {
            int64_t t0 = bench::nowNs();
            if (!reader.read()) break;
            alone.push_back(bench::nowNs() - t0);
        }
        SwitchLoad load;
        load.start(LAN_API_MAX - 1, firmware.port);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int64_t done0 = load.done;
        int64_t t0 = bench::nowNs();
        bool failed = false;
        for (int i = 0; i < kReads && bench::nowNs() - t0 < kAmongNs; ++i) {
            int64_t r0 = bench::nowNs();
            if (!reader.read()) {
                failed = true;
                break;
            }
            among.push_back(bench::nowNs() - r0);
        }
        double wall = static_cast<double>(bench::nowNs() - t0) * 1e-9;
        int64_t switched = load.done - done0;
        load.halt();
        if (load.failed != 0 || failed || among.empty()) {
            state.SkipWithError("a request failed");
            break;
        }
        state.counters["read_alone_us"] = bench::medianOf(alone) / 1000.0;
        state.counters["read_among_us"] = bench::medianOf(among) / 1000.0;
        state.counters["reads_among"] = static_cast<double>(among.size());
        state.counters["switches_per_s"] = static_cast<double>(switched) / wall;
    }
}

void BM_SwitchIdleProcess(benchmark::State& state) {
    if (!firmware.start(CHASSIS_UNPACED)) {
        state.SkipWithError("firmware start");
        return;
    }
    constexpr double kSeconds = 4.0;
    for (auto _ : state) {
        double sw0 = threadSeconds(TASK_SWITCH), proc0 = processSeconds();
        int64_t t0 = bench::nowNs();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        double wall = static_cast<double>(bench::nowNs() - t0) * 1e-9;
        state.counters["process_cpu_pct"] = 100.0 * (processSeconds() - proc0) / wall;
        state.counters["switch_cpu_pct"] = 100.0 * (threadSeconds(TASK_SWITCH) - sw0) / wall;
    }
}

// Grouped by chassis, so that the firmware starts once per chassis.
BENCHMARK(BM_SwitchRoundTrip)->Arg(CHASSIS_UNPACED)->Iterations(400)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchSixteenClients)->Arg(CHASSIS_UNPACED)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchReadAmongSwitching)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchIdleProcess)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchRoundTrip)->Arg(CHASSIS_PACED_FAST)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchSixteenClients)->Arg(CHASSIS_PACED_FAST)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchRoundTrip)->Arg(CHASSIS_PACED_SLOW)->Iterations(120)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
