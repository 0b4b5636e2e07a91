// A switch made on the second board of a 576-port pair, carried out by the
// first: the two boards as firmware instances on loopback (SyncPair, real
// time), a computer extender in slot 2 (first board) and console extenders
// in slots 1 and 40. The serial control port of each board is a
// pseudo-terminal of the benchmark, on which '[ P' requests switch a console
// between no computer and the computer, one request in flight at a time.
//   BM_SyncForwardedSwitch: the median round trip of a '[ P' on the second
//     board for the console in slot 40 (queued for the first board, fetched
//     by its request poll, carried out there, its answer carried back)
//     beside the median of the same switch on the first board for the
//     console in slot 1; held against that median plus three switching
//     passes (3 x 40 ms = 120 ms): within_limit is 1 when it keeps to it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "SyncPair.h"

namespace {

constexpr int PASS_MS = 40;
constexpr int ROUNDS = 40;

// A raw pseudo-terminal named by "serial /dev/ttyS0 PATH", its slave kept
// open.
struct BenchLine {
    int master = -1, keeper = -1;
    std::string slave;
    BenchLine() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof(name)) != 0)
            return;
        slave = name;
        keeper = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio;
        if (keeper >= 0 && tcgetattr(keeper, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(keeper, TCSANOW, &tio);
        }
    }
    ~BenchLine() {
        if (keeper >= 0) close(keeper);
        if (master >= 0) close(master);
    }
    // One '[ P' and its one-byte answer: the round trip in microseconds, or
    // -1 when no ACK came within 15 s.
    double trip(int cpu, int con) const {
        uint8_t f[9] = {BIN_ESC, '[', 'P', 9, 0, static_cast<uint8_t>(cpu), static_cast<uint8_t>(cpu >> 8),
                        static_cast<uint8_t>(con), static_cast<uint8_t>(con >> 8)};
        const auto start = std::chrono::steady_clock::now();
        if (write(master, f, sizeof(f)) != static_cast<ssize_t>(sizeof(f))) return -1;
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0) return -1;
        uint8_t b = 0;
        if (read(master, &b, 1) != 1 || b != BIN_ACK) return -1;
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    }
};

int loggedNumber(const std::string& output, const std::string& text, int nth) {
    size_t at = 0;
    for (int i = 0; i <= nth; ++i) {
        at = output.find(text, i == 0 ? 0 : at + 1);
        if (at == std::string::npos) return 0;
    }
    return atoi(output.c_str() + at + text.size());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_SyncForwardedSwitch(benchmark::State& state) {
    BenchLine lines[2];
    if (lines[0].master < 0 || lines[1].master < 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    SyncPairOptions options;
    options.timeScale = 1.0;
    options.firstChassis = "board 1\nboard 2\nextender 9 cpu\nextender 1 con\nserial /dev/ttyS0 " + lines[0].slave + "\n";
    options.secondChassis = "board 37\nboard 40\nextender 313 con\nserial /dev/ttyS0 " + lines[1].slave + "\n";
    SyncPair pair;
    if (!pair.up(options) || !pair.startBoth() ||
        !pair.second().waitFor("swSyncInitSlave(): CPU #2 is active", 120000) ||
        !pair.second().waitFor("swBinInsertSyncExt(): PORT=313", 60000) ||
        !pair.first().waitFor("taskUART: ready", 30000) || !pair.second().waitFor("taskUART: ready", 30000)) {
        state.SkipWithError("the pair did not come up");
        return;
    }
    const std::string out = pair.first().output();
    const int cpu = loggedNumber(out, "swHandleNewExtender(): new CPU ", 0);
    // The console of slot 1 is found first, the one of slot 40 after it.
    const int localCon = loggedNumber(out, "swHandleNewExtender(): new CON ", 0);
    const int farCon = loggedNumber(out, "swHandleNewExtender(): new CON ", 1);
    if (cpu == 0 || localCon == 0 || farCon == 0) {
        state.SkipWithError("no records for the extenders");
        return;
    }
    std::vector<double> local, forwarded;
    for (auto _ : state) {
        local.clear();
        forwarded.clear();
        for (int i = 0; i < ROUNDS; ++i) {
            const int c = i % 2 == 0 ? cpu : 0;
            double a = lines[0].trip(c, localCon), b = lines[1].trip(c, farCon);
            if (a < 0 || b < 0) {
                state.SkipWithError("a switch was not answered ACK");
                return;
            }
            local.push_back(a);
            forwarded.push_back(b);
        }
    }
    const double m1 = median(local), m2 = median(forwarded), limit = m1 + 3 * PASS_MS * 1000.0;
    state.counters["forwarded_us"] = m2;
    state.counters["first_board_us"] = m1;
    state.counters["limit_us"] = limit;
    state.counters["ratio_limit"] = limit > 0 ? m2 / limit : 0;
    state.counters["within_limit"] = m2 <= limit ? 1 : 0;
}

BENCHMARK(BM_SyncForwardedSwitch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
