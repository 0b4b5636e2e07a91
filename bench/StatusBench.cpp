// The trace status page shown over a full log ring of 512 records, from the
// Enter on " Trace " in the status menu to the last byte on the video
// console's pseudo-terminal: taskOSD1 and taskHID run in this process on the
// simulated video console (102 x 42). When another benchmark of this binary
// has the OSD task running already, its queue is used; else the task is
// started here. Median and 99th percentile of the time and the bytes per
// show, beside the limits (limit_bytes, limit_median_ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mqueue.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchRoot.h"
#include "CFG.h"
#include "LOG.h"
#include "MAIN.h"
#include "MSG.h"
#include "OSD_DATA.h"
#include "PDISPLAY.h"
#include "PLAT.h"
#include "SCR.h"
#include "TSK.h"
#include "EditorBench.h"
#include "OsdTaskBench.h"
#include "VIDEO.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t KEY_DOWN = 0x51, KEY_ENTER = 0x28, KEY_ESC = 0x29;

struct StatusRun {
    std::unique_ptr<bench::BenchRoot> root;   // only when the task is started here
    mqd_t sender = static_cast<mqd_t>(-1);
    bool own = false;
    bool ok = false;

    static bool taskUp() { return taskData[TASK_OSD1].ready != 0 && taskData[TASK_OSD1].state != TASK_STOPPED; }

    StatusRun() {
        if (!taskUp()) {
            root = std::make_unique<bench::BenchRoot>();
            bench::editorConfigStart();
            snprintf(msgHidName, sizeof(msgHidName), "/zemrcpu_statusbench_%i", static_cast<int>(getpid()));
            g_nRestart = 0;
            nSwitchValue = 0;
            if (simVideoInit() != 0 || taskCreate(TASK_OSD1) != 0) return;
            own = true;
            auto end = Clock::now() + std::chrono::seconds(10);
            while (taskData[TASK_OSD1].ready == 0 && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sender = mq_open(msgHidName, O_WRONLY | O_NONBLOCK);
        ok = taskUp() && sender != static_cast<mqd_t>(-1);
    }
    ~StatusRun() {
        if (sender != static_cast<mqd_t>(-1)) mq_close(sender);
        if (!own) return;
        bench::osdTasksJoin();
        mq_unlink(msgHidName);
        simVideoStop();
    }

    using Sample = bench::DrainSample;
    // Sends one command and follows the bytes the emulator drains: the time
    // from the send to the last byte, once the task waits again and no byte
    // has come for 5 ms.
    Sample command(uint8_t code, uint8_t usage = 0) {
        while (!bench::osdTaskIdle(sender)) std::this_thread::sleep_for(std::chrono::microseconds(50));
        const char c[4] = {static_cast<char>(code), 0, static_cast<char>(usage), 0};
        return bench::osdTaskFollow(sender, [&] { mq_send(sender, c, 4, 0); });
    }
};

// A full ring: 512 records of every level with texts of full length.
void fillRing() {
    std::lock_guard<std::mutex> lock(logMutex);
    for (int i = 0; i < LOG_RING_SIZE; ++i) {
        LogRecord& r = logFile[i];
        r.level = static_cast<uint32_t>(i % 8);
        r.date = 0x20261227;
        r.time = 0x02000000u | (static_cast<uint32_t>(i % 60) << 8);
        memset(r.text, 0, sizeof(r.text));
        snprintf(r.text, sizeof(r.text), "record %03i of the ring, a text as long as a log line gets .....", i);
    }
    logHead.nextSlot = 0;
    logHead.recordCount = LOG_RING_SIZE;
}

void BM_StatusTracePage(benchmark::State& state) {
    static StatusRun run;
    if (!run.ok) {
        state.SkipWithError("the OSD task did not start");
        return;
    }
    fillRing();
    // The status pages need no login: the OSD opens on the main menu.
    cfgData.sys.options = uint32_t(cfgData.sys.options) & ~uint32_t(0x10000 | 0x40000);
    run.command(3);                  // the main menu
    std::vector<StatusRun::Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        run.command(4, KEY_DOWN);    // " Status " on the main menu
        run.command(4, KEY_ENTER);   // the status menu, " Network " selected
        for (int i = 0; i < 4; ++i) run.command(4, KEY_DOWN);
        state.ResumeTiming();
        StatusRun::Sample s = run.command(4, KEY_ENTER);
        if (scrDisplay.page != &osdPStatusTrace) {
            for (const OsdPageName& p : osdPages)
                if (p.page == scrDisplay.page) fprintf(stderr, "page %s\n", p.name);
            state.SkipWithError("the trace page was not shown");
            break;
        }
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
        state.PauseTiming();
        run.command(4, KEY_ESC);     // the status menu
        run.command(4, KEY_ESC);     // the main menu
        state.ResumeTiming();
    }
    run.command(5);
    bench::osdTaskReport(state, samples, 16384.0, 50.0);
}

}  // namespace

BENCHMARK(BM_StatusTracePage)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
