// The start-up download of the second board of a 576-port pair: two firmware
// instances (tests/support/SyncPair) at the real clock rate, the first with
// a full configuration (every record in use), the second without one.
//   BM_SyncStartDownload: the time from the second board's request for the
//     configuration to the end of its module list download, held against
//     three times the relay's raw transfer of the same bytes in the same
//     exchanges (each ask, then its answer; measured in the same run on a
//     relay of its own, without the firmware). Counters: download_ms, raw_ms,
//     limit_ms, wire_ms (the bytes at 500000 baud, 10 bits each), chunks,
//     module_frames, bytes, within (1 when the download kept the limit), and
//     its split: first_ask_ms (to the first chunk) and module_ask_ms (from
//     the last chunk to the first module rows), each mostly the link task's
//     wait for a quiet pass of 40 ms before it sends a queued request, and
//     exchanges_ms (the rest: the chunks and rows asked and answered).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "CfgFixture.h"
#include "../tests/support/SyncPair.cpp"
#include "../tests/support/SyncRelay.cpp"
#include "TestSupport.h"
#include "MOD.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every record of every table in use, named, so that the whole record is
// downloaded (no run of zero words is skipped).
void syncBenchFull(int, CfgRecord* r) {
    r->sys.traceMask = 0xFF;
    r->sys.syslogMask = 0xFF;
    auto name = [](uint8_t* field, const char* kind, int i) {
        char text[CFG_NAME_LEN];
        snprintf(text, sizeof(text), "%s_%05d", kind, i);
        memset(field, 0, CFG_NAME_LEN);
        memcpy(field, text, strnlen(text, CFG_NAME_LEN - 1));
    };
    for (int i = 0; i < CFG_CPU_MAX; ++i) {
        name(r->cpu[i].name, "CPU", i);
        r->cpu[i].flags = CFG_FLAG_USED;
        r->cpu[i].id = static_cast<uint32_t>(1001 + i);
    }
    for (int i = 0; i < CFG_CON_MAX; ++i) {
        name(r->con[i].name, "CON", i);
        r->con[i].flags = CFG_FLAG_USED;
        r->con[i].id = static_cast<uint32_t>(3001 + i);
    }
    for (int i = 0; i < CFG_EXT_MAX; ++i) {
        name(r->ext[i].name, "EXT", i);
        r->ext[i].flags = CFG_FLAG_USED;
        r->ext[i].type = i % 2 == 0 ? 0x1u : 0x2u;
        r->ext[i].id = static_cast<uint32_t>(CFG_EXT_ID_FIRST + 100000 + i);
    }
    for (int i = 0; i < CFG_USER_MAX; ++i) {
        name(r->user[i].name, "USER", i);
        r->user[i].flags = CFG_FLAG_USED;
    }
    // Console-and-computer steps of every user (kind 1 in bits 25 up), each
    // naming a console and a computer in use, so that the check keeps them.
    for (int i = 0; i < CFG_FKEY_MAX; ++i) {
        r->fkey[i].key = (1u << 25) | static_cast<uint32_t>(1 + i % CFG_USER_MAX);
        r->fkey[i].params = static_cast<uint32_t>(1 + i % CFG_CON_MAX) << 16 | static_cast<uint32_t>(1 + i % CFG_CPU_MAX);
    }
    for (int i = 0; i < CFG_REM_MAX; ++i) {
        r->rem[i].flags = CFG_FLAG_USED;
        name(r->rem[i].name, "REM", i);
    }
}

// The moment a text first shows in the output (polled), or a zero point.
Clock::time_point markOf(const FirmwareProcess& fw, const std::string& text, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (fw.output().find(text) != std::string::npos) return Clock::now();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return Clock::time_point{};
}

int rawOpen(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B500000);
    cfsetospeed(&t, B500000);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// One exchange of the download: the ask and the answer's length.
struct SyncExchange {
    size_t ask;
    size_t answer;
};

// The relay's raw transfer of the same exchanges, without the firmware: each
// ask from side B to side A, then its answer from A to B. Milliseconds, or -1.
double rawTransfer(const std::vector<SyncExchange>& exchanges) {
    SyncRelay relay;
    if (!relay.ok()) return -1;
    int a = rawOpen(relay.slave(SyncRelay::A));
    int b = rawOpen(relay.slave(SyncRelay::B));
    if (a < 0 || b < 0) return -1;
    std::string data(8192 + 16, '\x5A');
    char buf[8192 + 16];
    auto move = [&](int from, int to, size_t n) {
        size_t done = 0, got = 0;
        auto end = Clock::now() + std::chrono::seconds(10);
        while (got < n && Clock::now() < end) {
            if (done < n) {
                ssize_t w = write(from, data.data() + done, n - done);
                if (w > 0) done += static_cast<size_t>(w);
            }
            ssize_t r = read(to, buf, sizeof(buf));
            if (r > 0) got += static_cast<size_t>(r);
        }
        return got == n;
    };
    for (int fd : {a, b}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto start = Clock::now();
    bool ok = true;
    for (const SyncExchange& x : exchanges) ok = ok && move(b, a, x.ask) && move(a, b, x.answer);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(a);
    close(b);
    relay.stop();
    return ok ? ms : -1;
}

void BM_SyncStartDownload(benchmark::State& state) {
    for (auto _ : state) {
        SyncPair pair;
        SyncPairOptions o;
        o.timeScale = 1.0;
        o.secondChassis = "board 37\n";
        o.edit = [](int side, CfgRecord* r) {
            if (side == SyncPair::FIRST) {
                syncBenchFull(side, r);
            } else {
                r->sys.traceMask = 0xFF;
                r->sys.syslogMask = 0xFF;
            }
        };
        if (!pair.up(o)) {
            state.SkipWithError(pair.why.c_str());
            return;
        }
        if (!pair.start(SyncPair::FIRST) || !pair.first().waitFor("taskSWITCH: ready", 120000)) {
            state.SkipWithError("the first board did not start");
            return;
        }
        if (!pair.start(SyncPair::SECOND)) {
            state.SkipWithError("the second board did not start");
            return;
        }
        auto begin = markOf(pair.second(), "swSyncInitSlave(): requesting configuration", 120000);
        auto firstChunk = markOf(pair.second(), "swBinRetSyncConfig(): OFS=", 120000);
        auto configDone = markOf(pair.second(), "swRequestGetSyncConfig(): request done", 120000);
        auto firstRows = markOf(pair.second(), "swBinRetSyncModule(): ROW=", 120000);
        auto done = markOf(pair.second(), "swSyncInitSlave(): ... configuration done", 120000);
        if (begin == Clock::time_point{} || firstChunk == Clock::time_point{} || configDone == Clock::time_point{} ||
            firstRows == Clock::time_point{} || done == Clock::time_point{}) {
            state.SkipWithError("the download did not end");
            return;
        }
        auto ms = [](Clock::time_point from, Clock::time_point to) {
            return std::chrono::duration<double, std::milli>(to - from).count();
        };
        double downloadMs = ms(begin, done);
        // The two waits of the link task for a quiet pass: the request for the
        // first chunk and the one for the module list each go out only once
        // 40 ms passed without input on the link.
        double firstAskMs = ms(begin, firstChunk);
        double moduleAskMs = ms(configDone, firstRows);
        // What went over the link: the chunks and the module rows.
        std::string out = pair.second().output();
        size_t bytes = 0;
        int chunks = 0, moduleFrames = 0;
        std::vector<SyncExchange> exchanges;
        for (size_t at = out.find("swBinRetSyncConfig(): OFS="); at != std::string::npos;
             at = out.find("swBinRetSyncConfig(): OFS=", at + 1)) {
            long long ofs = 0, cnt = 0;
            if (sscanf(out.c_str() + at, "swBinRetSyncConfig(): OFS=%lld CNT=%lld", &ofs, &cnt) == 2) {
                ++chunks;
                exchanges.push_back({13, static_cast<size_t>(cnt) + 13});
            }
        }
        for (size_t at = out.find("swBinRetSyncModule(): ROW="); at != std::string::npos;
             at = out.find("swBinRetSyncModule(): ROW=", at + 1)) {
            int row = 0, cnt = 0;
            if (sscanf(out.c_str() + at, "swBinRetSyncModule(): ROW=%d CNT=%d", &row, &cnt) == 2) {
                ++moduleFrames;
                exchanges.push_back({9, static_cast<size_t>(cnt) * sizeof(ModListEntry) + 9});
            }
        }
        pair.down();
        for (const SyncExchange& x : exchanges) bytes += x.ask + x.answer;
        double rawMs = rawTransfer(exchanges);
        if (rawMs < 0) {
            state.SkipWithError("the raw transfer failed");
            return;
        }
        double limitMs = 3 * rawMs;
        state.SetIterationTime(downloadMs / 1000.0);
        state.counters["download_ms"] = downloadMs;
        state.counters["raw_ms"] = rawMs;
        state.counters["limit_ms"] = limitMs;
        state.counters["wire_ms"] = static_cast<double>(bytes) * 10.0 / 500.0;
        state.counters["chunks"] = chunks;
        state.counters["module_frames"] = moduleFrames;
        state.counters["bytes"] = static_cast<double>(bytes);
        state.counters["within"] = downloadMs <= limitMs ? 1 : 0;
        state.counters["first_ask_ms"] = firstAskMs;
        state.counters["module_ask_ms"] = moduleAskMs;
        state.counters["exchanges_ms"] = downloadMs - firstAskMs - moduleAskMs;
    }
}
BENCHMARK(BM_SyncStartDownload)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
