// A member joining a running grid of 23, each matrix a firmware instance in
// a network namespace of its own (tests/support/GridMembers) at the real
// clock rate.
//   BM_GridJoin: the time from the 24th member's start of its look for the
//     master (its first wait for the master's address) to the end of its merge, held
//     against two announcement periods, the two 200 ms pauses of the start
//     and three times its own download (from its connection to the start of
//     its merge). Counters: join_ms,
//     download_ms, limit_ms, within (1 when the join kept the limit).
// Needs network namespaces (root); without them the benchmark says so and
// skips.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "../tests/fixtures/CfgFixture.cpp"
#include "../tests/support/GridMembers.cpp"
#include "../tests/support/TestSupport.cpp"

namespace {

constexpr int GRID_JOIN_MEMBERS = 24;
constexpr double ANNOUNCE_MS = 2000, PAUSE_MS = 200;

using Clock = std::chrono::steady_clock;

// The moment each text first shows in the member's output (polled).
struct Marks {
    std::vector<std::string> texts;
    std::vector<Clock::time_point> at;
    bool all(const FirmwareProcess& fw, int timeoutMs) {
        at.assign(texts.size(), Clock::time_point{});
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            std::string out = fw.output();
            bool done = true;
            for (size_t i = 0; i < texts.size(); ++i) {
                if (at[i] == Clock::time_point{} && out.find(texts[i]) != std::string::npos) at[i] = Clock::now();
                done = done && at[i] != Clock::time_point{};
            }
            if (done) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    double ms(size_t from, size_t to) const {
        return std::chrono::duration<double, std::milli>(at[to] - at[from]).count();
    }
};

void BM_GridJoin(benchmark::State& state) {
    for (auto _ : state) {
        GridMembers grid;
        GridMemberOptions options;
        options.members = GRID_JOIN_MEMBERS;
        options.timeScale = 1.0;
        // The joining member logs level 1 too: its look for the master.
        options.edit = [](int index, CfgRecord* r) {
            if (index != GRID_JOIN_MEMBERS) return;
            r->sys.traceMask = uint32_t(r->sys.traceMask) | 2u;
            r->sys.syslogMask = uint32_t(r->sys.syslogMask) | 2u;
        };
        if (!grid.up(options)) {
            state.SkipWithError(grid.why.c_str());
            return;
        }
        for (int i = 1; i < GRID_JOIN_MEMBERS; ++i)
            if (!grid.start(i)) {
                state.SkipWithError("a member did not start");
                return;
            }
        if (!grid.fw(1).waitFor("swGridInitConfig(): starting as grid master", 90000)) {
            state.SkipWithError("no master");
            return;
        }
        for (int i = 2; i < GRID_JOIN_MEMBERS; ++i)
            if (!grid.fw(i).waitFor("swGridRefreshData(): ... refresh done", 120000)) {
                state.SkipWithError("a member did not join");
                return;
            }
        Marks marks{{"swGetGridMasterAddress(): waiting for grid master address", "swBinSetGridSocket(): master connected",
                     "swGridRefreshData(): starting refresh", "swGridRefreshData(): ... refresh done"},
                    {}};
        if (!grid.start(GRID_JOIN_MEMBERS) || !marks.all(grid.fw(GRID_JOIN_MEMBERS), 120000)) {
            fprintf(stderr, "%s\n--- master:\n%s\n", grid.output(GRID_JOIN_MEMBERS).c_str(), grid.output(1).c_str());
            state.SkipWithError("the 24th member did not join");
            return;
        }
        const double join = marks.ms(0, 3);
        const double download = marks.ms(1, 2) - PAUSE_MS;
        const double limit = 2 * ANNOUNCE_MS + 2 * PAUSE_MS + 3 * download;
        state.counters["join_ms"] = join;
        state.counters["download_ms"] = download;
        state.counters["limit_ms"] = limit;
        state.counters["within"] = join <= limit ? 1 : 0;
    }
}
BENCHMARK(BM_GridJoin)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
