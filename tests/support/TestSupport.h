// Helpers shared by the tests: a temporary file root per test, the firmware
// run as a child process, and a client of the simulated chassis's control
// socket.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// A temporary folder that becomes the file root of the platform layer for
// the life of the object and is removed afterwards.
struct TempRoot {
    std::string dir;
    explicit TempRoot(bool setRoot = true);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
    std::string path(const std::string& rel) const { return dir + rel; }
    // Writes a file under the root (rel begins with '/'), creating folders.
    void write(const std::string& rel, const std::string& content) const;
    // Reads a file under the root; empty when missing.
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
};

// Sends one command line to the control socket and returns the answer
// (empty when the socket cannot be reached).
std::string controlCommand(const std::string& socketPath, const std::string& line, int timeoutMs = 2000);

// The firmware binary run as a child process on a simulated chassis under
// its own root, with its standard error captured.
struct FirmwareProcess {
    pid_t pid = -1;
    std::string root;
    std::string errFile;
    std::string hidQueue;   // the instance's event queue, removed at the end
    int exitStatus = -1;     // exit code once ended (-1 while running or killed)
    int exitSignal = 0;
    // A program the firmware is started through, with its arguments (for
    // instance "ip netns exec NAME"); empty: the firmware itself.
    std::vector<std::string> launcher;

    // Starts build/zemrcpu --root ROOT --chassis FILE --time-scale SCALE and
    // the extra options, the chassis file written from chassisText.
    bool start(const std::string& rootDir, const std::string& chassisText, double timeScale = 10.0,
               const std::vector<std::string>& extra = {});
    // Starts build/zemrcpu with exactly these arguments; standard error and
    // output go to rootDir/stderr.log.
    bool startArgs(const std::string& rootDir, const std::vector<std::string>& args);
    // The captured standard error so far.
    std::string output() const;
    // Waits until the output contains text; false on time-out (real ms).
    bool waitFor(const std::string& text, int timeoutMs = 20000) const;
    // Waits for the process to end; false on time-out.
    bool waitExit(int timeoutMs = 20000);
    bool running();
    void signal(int sig) const;
    std::string control(const std::string& line) const;
    void kill();
    ~FirmwareProcess();
};

// A board's first start writes the operating system's settings files and
// reboots once (the re-executed process then finds them current). Tests
// that run the main task in this process, where no reboot restarts it, call
// this before they start it: the settings folders are made and the files
// written for the stored configuration (factory settings on a fresh root),
// the commands of that run are dropped and the stop request is cleared.
// hook is the command hook the test uses afterwards (nullptr: the default);
// netTwo 1 for a board that the chassis makes the second or secondary one,
// whose files follow net2.
using TestCommandHook = int (*)(const char* command);
void settingsCurrent(TestCommandHook hook, int netTwo = 0);

// Counts the occurrences of a text.
int countOf(const std::string& text, const std::string& part);

// Log lines as they reach the system log, for tests that check log texts.
// Start clears what was captured and installs the platform's log hook.
void logCaptureStart();
void logCaptureStop();
// The number of captured lines that contain part.
int logCount(const std::string& part);
std::vector<std::string> logLines();

// Polls pred until it holds or the time-out (real milliseconds) passes.
template <typename Pred>
bool waitUntil(Pred pred, int timeoutMs = 20000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// A 48-port chassis with three I/O boards, computer extenders on ports 1 and
// 2 (slot 1) and console extenders on ports 9 and 10 (slot 2).
extern const char* const testChassis48;
