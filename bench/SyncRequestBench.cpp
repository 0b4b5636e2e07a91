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
//     Each switch of these two series starts on a settled pair (250 ms
//     after the answer before, when the echo of the switch before has
//     gone) plus a phase drawn evenly from one 40 ms pass: a request sent
//     at once after the answer before meets the first board's poll cycle
//     always just after a poll and waits behind that switch's echo.
//     back_to_back_us (for reading the figures only): the median of the
//     forwarded switch with each request sent at once after the answer
//     before.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "SyncPair.h"

namespace {

constexpr int PASS_MS = 40;
constexpr int ROUNDS = 40;
constexpr int SETTLE_MS = 250;

// One '[ P' on a board's serial control port and its one-byte answer: the
// round trip in microseconds, or -1 when no ACK came within 15 s.
double trip(const SerialLine& line, int cpu, int con) {
    const std::vector<uint8_t> f = {BIN_ESC, '[', 'P', 9, 0, static_cast<uint8_t>(cpu), static_cast<uint8_t>(cpu >> 8),
                                    static_cast<uint8_t>(con), static_cast<uint8_t>(con >> 8)};
    const auto start = std::chrono::steady_clock::now();
    if (!line.send(f) || line.answer(15000) != BIN_ACK) return -1;
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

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
    SerialLine lines[2];
    if (!lines[0].ok() || !lines[1].ok()) {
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
    // Each switch of the measured series starts on a settled pair (the echo
    // of the one before sent, SETTLE_MS), at a phase of the first board's
    // poll cycle drawn evenly from one pass, as a client's request meets it.
    std::mt19937 phases(20261227);
    std::uniform_int_distribution<int> phase(0, PASS_MS * 1000 - 1);
    auto series = [&](const SerialLine& line, int con, bool settle, std::vector<double>* out) {
        out->clear();
        for (int i = 0; i < ROUNDS; ++i) {
            if (settle) std::this_thread::sleep_for(std::chrono::microseconds(SETTLE_MS * 1000 + phase(phases)));
            double t = trip(line, i % 2 == 0 ? cpu : 0, con);
            if (t < 0) return false;
            out->push_back(t);
        }
        return true;
    };
    std::vector<double> local, forwarded, backToBack;
    for (auto _ : state) {
        if (!series(lines[0], localCon, true, &local) || !series(lines[1], farCon, true, &forwarded) ||
            !series(lines[1], farCon, false, &backToBack)) {
            state.SkipWithError("a switch was not answered ACK");
            return;
        }
    }
    const double m1 = median(local), m2 = median(forwarded), limit = m1 + 3 * PASS_MS * 1000.0;
    state.counters["forwarded_us"] = m2;
    state.counters["first_board_us"] = m1;
    state.counters["back_to_back_us"] = median(backToBack);
    state.counters["limit_us"] = limit;
    state.counters["ratio_limit"] = limit > 0 ? m2 / limit : 0;
    state.counters["within_limit"] = m2 <= limit ? 1 : 0;
}

BENCHMARK(BM_SyncForwardedSwitch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
