/*
 * Gives tests temporary roots, a control socket client, the firmware as a child process, a
 * prepared first start and a log capture. FirmwareProcess sends the child's output to a file under
 * its root, which output() and waitFor() read back. The end of a child is collected in running()
 * alone; waitExit() polls it and kill() relies on that, so a pid of -1 means there is no process
 * to signal. The log capture shares one list between the hook and the readers, under a mutex.
 */
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mqueue.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "MAIN.h"
#include "PLAT.h"
#include "SYS.h"
#include "UTIL.h"

namespace fs = std::filesystem;

TempRoot::TempRoot(bool setRoot) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/zemrtest-XXXXXX";
    char* d = mkdtemp(tmpl);
    if (d == nullptr) abort();
    dir = d;
    if (setRoot) platSetRoot(dir.c_str());
}

TempRoot::~TempRoot() {
    // With an error code, a removal that fails does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void TempRoot::write(const std::string& rel, const std::string& content) const {
    // The parts are joined as strings: the path operator / would drop dir when rel begins with
    // '/'.
    fs::path p = dir + rel;
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
}

std::string TempRoot::read(const std::string& rel) const {
    std::ifstream f(dir + rel, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool TempRoot::exists(const std::string& rel) const { return fs::exists(dir + rel); }

std::string controlCommand(const std::string& socketPath, const std::string& line, int timeoutMs) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return "";
    }
    std::string out = line + "\n";
    if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
        close(fd);
        return "";
    }
    std::string answer;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The answer is complete when no more bytes come for a short while.
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Before the first bytes the loop keeps polling in steps of 100 ms up to the time-out;
        // after them, 50 ms of silence ends the answer. With the default 2000 ms, a command that
        // gets no reply returns empty after about 2 s.
        int wait = answer.empty() ? 100 : 50;
        int r = poll(&p, 1, wait);
        if (r == 0) {
            if (!answer.empty()) break;
            continue;
        }
        if (r < 0) break;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof(buf));
        // The peer closed the connection or the read failed: what came so far is the answer.
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

bool FirmwareProcess::start(const std::string& rootDir, const std::string& chassisText, double timeScale,
                            const std::vector<std::string>& extra) {
    std::string chassis = rootDir + "/chassis.conf";
    {
        // The block closes the stream, so the file is complete before the child opens it.
        std::ofstream f(chassis);
        f << chassisText;
    }
    std::vector<std::string> args{"--root", rootDir, "--chassis", chassis, "--time-scale", std::to_string(timeScale)};
    args.insert(args.end(), extra.begin(), extra.end());
    return startArgs(rootDir, args);
}

// True means only that the fork worked. A program that cannot be executed shows up later as exit
// status 127.
bool FirmwareProcess::startArgs(const std::string& rootDir, const std::vector<std::string>& args) {
    root = rootDir;
    errFile = root + "/stderr.log";
    std::vector<std::string> all{ZEMRCPU_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    // Queue names are system-wide: each instance gets one of its own. A
    // killed firmware never removes its queue, so the destructor does, also
    // for a name the test chose.
    auto named = std::find(args.begin(), args.end(), "--hid-queue");
    if (named != args.end() && named + 1 != args.end()) {
        hidQueue = *(named + 1);
    } else {
        static std::atomic<int> instances{0};
        // The process id keeps test programs that run side by side apart, the counter the
        // instances within one, as in /zemrcpu-fw-4711-0 and /zemrcpu-fw-4711-1. An object started
        // again keeps its name.
        if (hidQueue.empty()) {
            char name[64];
            snprintf(name, sizeof(name), "/zemrcpu-fw-%d-%d", static_cast<int>(getpid()), instances++);
            hidQueue = name;
        }
        all.push_back("--hid-queue");
        all.push_back(hidQueue);
    }
    // The output of an earlier process in the same root goes first, so that
    // waitFor never finds its lines before this process has written any.
    unlink(errFile.c_str());
    pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            // Both descriptors share one file offset, so standard output and standard error append
            // to each other instead of overwriting.
            dup2(fd, 2);
            dup2(fd, 1);
            close(fd);
        }
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // The pointers lead into launcher and all, which must stay unchanged until the exec. The
        // launcher "ip netns exec NAME" yields ip netns exec NAME, then the firmware binary and
        // its options.
        std::vector<char*> argv;
        for (std::string& a : launcher) argv.push_back(a.data());
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A launcher is looked up in PATH; the firmware is run by its path directly.
        if (!launcher.empty()) execvp(argv[0], argv.data());
        else execv(ZEMRCPU_BINARY, argv.data());
        // _exit skips the exit handlers and stdio buffers the child inherited from the test
        // program, which would otherwise run or be flushed twice.
        _exit(127);
    }
    return true;
}

std::string FirmwareProcess::output() const {
    std::ifstream f(errFile, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Each round searches the whole output from its beginning, so a text this process printed earlier
// matches at once. To wait for a repeat, count with countOf() instead.
bool FirmwareProcess::waitFor(const std::string& text, int timeoutMs) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (output().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Asks without blocking and collects the child once it has ended. An exit with code 3 sets
// exitStatus to 3; a SIGKILL sets exitSignal to 9 and leaves exitStatus alone.
bool FirmwareProcess::running() {
    if (pid <= 0) return false;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return true;
    if (r == pid) {
        if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exitSignal = WTERMSIG(status);
    }
    // A collected pid may be given to another process, so it is forgotten here and signal() and
    // kill() cannot reach a stranger.
    pid = -1;
    return false;
}

bool FirmwareProcess::waitExit(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!running()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void FirmwareProcess::signal(int sig) const {
    if (pid > 0) ::kill(pid, sig);
}

std::string FirmwareProcess::control(const std::string& line) const {
    return controlCommand(root + "/sim/control", line);
}

void FirmwareProcess::kill() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        // Waiting collects the child, so it has normally ended before its root is reused or
        // removed.
        waitExit(5000);
    }
}

FirmwareProcess::~FirmwareProcess() {
    kill();
    // The queue goes after the process, which could otherwise still be using it.
    if (!hidQueue.empty()) mq_unlink(hidQueue.c_str());
}

namespace {
// The first start's commands: dropped; the certificate script leaves the
// stand-ins the host build's acting-out leaves.
int settingsFirstStart(const char* command) {
    if (strcmp(command, "/home/orvan/bin/certreq.sh") == 0) {
        for (const char* file : {"/home/orvan/bin/key.pem", "/home/orvan/bin/cert.pem"}) {
            PlatPath p(file);
            std::ofstream f(p.c_str());
            f << "stand-in\n";
        }
    }
    // Every command reports 0 to its caller, though none is run.
    return 0;
}
}  // namespace

void settingsCurrent(TestCommandHook hook, int netTwo) {
    crcInit();
    platSettingsFolders();
    // This hook must be in place before sysUpdateOS(), whose commands would otherwise go to
    // whatever hook was set before.
    platSetCommandHook(settingsFirstStart);
    // The global is lent to netTwo for this one call and restored, so the test's own setting
    // survives.
    int32_t secondary = g_nSecondaryCpu;
    g_nSecondaryCpu = netTwo;
    sysUpdateOS(3, 1);
    g_nSecondaryCpu = secondary;
    g_nRestart = 0;
    platSetCommandHook(hook);
    // The command log is removed last, so the test finds no entries from this preparation.
    PlatPath log("/sim/commands.log");
    unlink(log);
}

// The search resumes behind each match, so overlaps are not counted: "aa" occurs twice in "aaaa".
// The part must not be empty, or the position would never advance.
int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + part.size())) ++n;
    return n;
}

namespace {
// The firmware ignores SIGPIPE for its whole process; tests that run its
// tasks in process do the same, so a peer that went away is a write error.
struct IgnoreSigpipe {
    // Runs before main, as the object has static storage. An ignored signal stays ignored across
    // fork and exec, so child processes inherit this too.
    IgnoreSigpipe() { ::signal(SIGPIPE, SIG_IGN); }
} ignoreSigpipe;
}  // namespace

// ---------------------------------------------------------------------------
// Log capture.
// ---------------------------------------------------------------------------
#include <mutex>

#include "PLOG.h"

namespace {
// Tasks run in the test process may log from their own threads while a test reads the list.
std::mutex capturedMutex;
std::vector<std::string> captured;
void captureLine(int, const char* line) {
    std::lock_guard<std::mutex> lock(capturedMutex);
    captured.emplace_back(line);
}
}  // namespace

void logCaptureStart() {
    {
        // Cleared before the hook is set, so a line that arrives right after the installation is
        // kept.
        std::lock_guard<std::mutex> lock(capturedMutex);
        captured.clear();
    }
    platSetLogHook(captureLine);
}

// The captured lines stay readable until the next logCaptureStart().
void logCaptureStop() { platSetLogHook(nullptr); }

int logCount(const std::string& part) {
    std::lock_guard<std::mutex> lock(capturedMutex);
    int n = 0;
    // A line counts once however often it contains the part, unlike in countOf().
    for (const auto& l : captured) n += l.find(part) != std::string::npos;
    return n;
}

std::vector<std::string> logLines() {
    std::lock_guard<std::mutex> lock(capturedMutex);
    return captured;
}

// At eight ports to a board, ports 1 and 2 fall on board 1 and ports 9 and 10 on board 2; board 3,
// with ports 17 to 24, has no extender.
const char* const testChassis48 =
    "matrix 48\n"
    "board 1\nboard 2\nboard 3\n"
    "extender 1 cpu\n"
    "extender 2 cpu\n"
    "extender 9 con\n"
    "extender 10 con\n";
