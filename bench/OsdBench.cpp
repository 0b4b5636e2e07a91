// The OSD from a command on its queue to the last byte on the video
// console's pseudo-terminal: taskOSD1 and taskHID run in this process on the
// simulated video console (102 x 42). Three cases: the first page (command 3
// with the OSD closed: desktop and main menu), a page change (Enter on
// " Status ", and Esc back to the main menu) and a menu move (Down and Up on
// the main menu). Each case gives the median and the 99th percentile of the
// time and the bytes written per command, beside the limits they are held
// against (limit_bytes, limit_median_ms). The keyboard cases start one step
// earlier, at a boot report of the simulated USB keyboard (the injector's
// "key ..." on the control vocabulary): the USB task reads it in its event
// handling, which waits up to 5 ms, and sends the command on the queue.
// The field case types a character into a text field and takes it back
// with Backspace, on a small page of the benchmark's own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BenchRoot.h"
#include "CFG.h"
#include "EDIT.h"
#include "HID.h"
#include "MAIN.h"
#include "MSG.h"
#include "OSD.h"
#include "PAGE.h"
#include "PDISPLAY.h"
#include "PLAT.h"
#include "SCR.h"
#include "SIM.h"
#include "TSK.h"
#include "USB.h"
#include "EditorBench.h"
#include "OsdTaskBench.h"
#include "VIDEO.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t KEY_DOWN = 0x51, KEY_UP = 0x52, KEY_ENTER = 0x28, KEY_ESC = 0x29;

// The OSD task on the video console, started once for all cases.
struct OsdRun {
    bench::BenchRoot root;
    std::string queue;
    mqd_t sender = static_cast<mqd_t>(-1);
    bool ok = false;

    OsdRun() {
        bench::editorConfigStart();
        queue = "/zemrcpu_osdbench_" + std::to_string(getpid());
        snprintf(msgHidName, sizeof(msgHidName), "%s", queue.c_str());
        g_nRestart = 0;
        nSwitchValue = 0;
        simLoadText("usb keyboard\n");
        if (simUsbInit() != 0 || simVideoInit() != 0 || taskCreate(TASK_OSD1) != 0) return;
        auto end = Clock::now() + std::chrono::seconds(10);
        while ((taskData[TASK_OSD1].ready == 0 || hid_opendevs == 0) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sender = mq_open(queue.c_str(), O_WRONLY | O_NONBLOCK);
        ok = taskData[TASK_OSD1].ready != 0 && hid_opendevs == 1 && sender != static_cast<mqd_t>(-1);
    }
    ~OsdRun() {
        bench::osdTasksJoin();
        if (sender != static_cast<mqd_t>(-1)) mq_close(sender);
        mq_unlink(queue.c_str());
        simUsbStop();
        simVideoStop();
    }

    using Sample = bench::DrainSample;
    // Sends one command and follows the bytes the emulator drains: the time
    // from the send to the last byte, once the task waits again and no byte
    // has come for 5 ms.
    Sample command(uint8_t code, uint8_t usage = 0) {
        const char c[4] = {static_cast<char>(code), 0, static_cast<char>(usage), 0};
        return follow([&] { mq_send(sender, c, 4, 0); });
    }
    // The same from a key report of the simulated keyboard.
    Sample key(const char* line) {
        return follow([line] {
            SimReply reply{};
            simCommand(line, &reply);
        });
    }
    // Left Shift twice: the hotkey is active.
    bool hotkey() {
        // The USB task has seen the OSD closed and ended the blinking.
        auto settled = Clock::now() + std::chrono::seconds(2);
        while ((hidDevices[0].flags & (HID_OSD_WAS_UP | HID_HOTKEY_ACTIVE)) != 0 && Clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        SimReply reply{};
        simCommand("key lshift", &reply);
        simCommand("key lshift", &reply);
        auto end = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < end) {
            if ((hidDevices[0].flags & HID_HOTKEY_ACTIVE) != 0) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // The task idle and the simulated USB bus's reports taken, then the send
    // followed.
    template <typename Send>
    Sample follow(Send send) {
        while (!bench::osdTaskIdle(sender) || !simUsbTaken())
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        return bench::osdTaskFollow(sender, send);
    }
};

OsdRun& osd() {
    static OsdRun run;
    return run;
}

void report(benchmark::State& state, std::vector<OsdRun::Sample>& samples, double limitBytes,
            double limitMs = 5.0) {
    bench::osdTaskReport(state, samples, limitBytes, limitMs);
}

// Every iteration timed by its own sample: step(first) for the first,
// third, ... iteration, step(!first) for the others. The samples.
template <typename Step>
std::vector<OsdRun::Sample> alternating(benchmark::State& state, Step step) {
    std::vector<OsdRun::Sample> samples;
    bool first = true;
    for (auto _ : state) {
        OsdRun::Sample s = step(first);
        first = !first;
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
    }
    return samples;
}

// The OSD task, or nullptr with the case skipped when it did not start.
OsdRun* ready(benchmark::State& state) {
    OsdRun& run = osd();
    if (run.ok) return &run;
    state.SkipWithError("the OSD task did not start");
    return nullptr;
}

// Command 3 with the OSD closed: the desktop and the main menu.
void BM_OsdFirstPage(benchmark::State& state) {
    OsdRun* up = ready(state);
    if (up == nullptr) return;
    OsdRun& run = *up;
    std::vector<OsdRun::Sample> samples;
    for (auto _ : state) {
        OsdRun::Sample s = run.command(3);
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
        state.PauseTiming();
        run.command(5);
        state.ResumeTiming();
    }
    report(state, samples, 4096.0);
}

// Enter on " Status " and Esc back to the main menu: two page changes.
void BM_OsdPageChange(benchmark::State& state) {
    OsdRun* up = ready(state);
    if (up == nullptr) return;
    OsdRun& run = *up;
    run.command(3);
    std::vector<OsdRun::Sample> samples = alternating(state, [&](bool onMenu) {
        if (onMenu) {
            state.PauseTiming();
            run.command(4, KEY_DOWN);   // from " Extended Switch " to " Status "
            state.ResumeTiming();
        }
        return run.command(4, onMenu ? KEY_ENTER : KEY_ESC);
    });
    run.command(5);
    report(state, samples, 4096.0);
}

// Down and Up on the main menu.
void BM_OsdMenuMove(benchmark::State& state) {
    OsdRun* up = ready(state);
    if (up == nullptr) return;
    OsdRun& run = *up;
    run.command(3);
    std::vector<OsdRun::Sample> samples =
        alternating(state, [&](bool down) { return run.command(4, down ? KEY_DOWN : KEY_UP); });
    run.command(5);
    report(state, samples, 200.0);
}

// Left Shift twice, then O on the keyboard: the desktop and the main menu.
void BM_OsdKeyboardOpen(benchmark::State& state) {
    OsdRun* up = ready(state);
    if (up == nullptr) return;
    OsdRun& run = *up;
    std::vector<OsdRun::Sample> samples;
    for (auto _ : state) {
        state.PauseTiming();
        if (!run.hotkey()) {
            state.SkipWithError("the hotkey did not start");
            return;
        }
        state.ResumeTiming();
        OsdRun::Sample s = run.key("key o");
        state.SetIterationTime(s.ms / 1000.0);
        samples.push_back(s);
        state.PauseTiming();
        run.key("key lshift+esc");
        state.ResumeTiming();
    }
    report(state, samples, 4096.0, 10.0);
}

// Down and Up on the main menu from the keyboard.
void BM_OsdKeyboardMenuMove(benchmark::State& state) {
    OsdRun* up = ready(state);
    if (up == nullptr) return;
    OsdRun& run = *up;
    run.command(3);
    std::vector<OsdRun::Sample> samples =
        alternating(state, [&](bool down) { return run.key(down ? "key down" : "key up"); });
    run.command(5);
    report(state, samples, 200.0, 10.0);
}

// One text field of 17 cells.
const OsdInputRow benchFieldInputs[] = {
    OsdInputRow{4001, OSD_I_FIELD, OSD_SELECTED, 0, 0, 5, 10, 1, 17, editTextSize(17), {nullptr}, editText},
    OsdInputRow{},
};
const OsdPage benchFieldPage = {0, 0, nullptr, nullptr, nullptr, benchFieldInputs, 1, 1, nullptr};

// A character typed into the field from the keyboard, then Backspace.
void BM_OsdKeyboardFieldChar(benchmark::State& state) {
    OsdRun* up = ready(state);
    if (up == nullptr) return;
    OsdRun& run = *up;
    run.command(3);
    // The page is put up from here while the OSD thread waits on its queue:
    // on a clock that stands nearly still no tick comes meanwhile.
    platClockScale(0.001);
    run.command(0);
    scrShowPage(&scrDisplay, &benchFieldPage);
    std::vector<OsdRun::Sample> samples =
        alternating(state, [&](bool type) { return run.key(type ? "type a" : "key backspace"); });
    platClockScale(1.0);
    run.command(5);
    report(state, samples, 200.0, 10.0);
}

}  // namespace

BENCHMARK(BM_OsdFirstPage)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsdPageChange)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsdMenuMove)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsdKeyboardOpen)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsdKeyboardMenuMove)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OsdKeyboardFieldChar)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);
