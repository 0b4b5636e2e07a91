// Host build of the platform core: a scalable clock and board commands that
// are recorded under the file root and acted out on the process.
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <netinet/in.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "MSG.h"
#include "PDISPLAY.h"
#include "PLAT.h"

bool platSimulated() { return true; }

void platLdapEnvironment() {
    // The library reads its environment once, at its first call.
    static std::once_flag once;
    std::call_once(once, [] { setenv("LDAPNOINIT", "1", 1); });
}

// ---------------------------------------------------------------------------
// Clock: simulated time = anchor + (real - realAnchor) * scale. Changing the
// scale re-anchors so that time never jumps.
// ---------------------------------------------------------------------------
namespace {
// The word main's signal handler records a stop signal in (platSetStopRecord).
std::atomic<const std::atomic<int>*> stopRecord{nullptr};

bool stopSignalled() {
    const std::atomic<int>* recorded = stopRecord.load();
    return recorded != nullptr && recorded->load() != 0;
}

std::mutex clockMutex;
double clockScale = 1.0;
int64_t realAnchorUs = 0;   // real monotonic time at the anchor
int64_t simAnchorUs = 0;    // simulated epoch time at the anchor
bool clockAnchored = false;

int64_t realMonoUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
int64_t realEpochUs() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
// Caller holds clockMutex.
int64_t simNowLocked() {
    if (!clockAnchored) {
        realAnchorUs = realMonoUs();
        simAnchorUs = realEpochUs();
        clockAnchored = true;
    }
    return simAnchorUs + static_cast<int64_t>((realMonoUs() - realAnchorUs) * clockScale);
}
void reanchorLocked(int64_t simNow) {
    realAnchorUs = realMonoUs();
    simAnchorUs = simNow;
    clockAnchored = true;
}
}  // namespace

void platTimeOfDay(struct timeval* tv) {
    int64_t now;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        now = simNowLocked();
    }
    tv->tv_sec = static_cast<time_t>(now / 1000000);
    tv->tv_usec = static_cast<suseconds_t>(now % 1000000);
}

void platSleepUs(int64_t us) {
    if (us <= 0) return;
    double scale;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        scale = clockScale;
    }
    int64_t real = static_cast<int64_t>(us / scale);
    if (real < 1) real = 1;
    timespec ts{static_cast<time_t>(real / 1000000), static_cast<long>((real % 1000000) * 1000)};
    // A stop signal ends the wait (of the thread that takes it), so that a
    // slow clock does not hold the stop.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        if (stopSignalled()) return;
    }
}

int platRealMs(int ms) {
    if (ms <= 0) return ms;
    double scale;
    {
        std::lock_guard<std::mutex> lock(clockMutex);
        scale = clockScale;
    }
    int real = static_cast<int>(ms / scale);
    return real < 1 ? 1 : real;
}

void platClockScale(double scale) {
    if (!(scale > 0)) return;
    std::lock_guard<std::mutex> lock(clockMutex);
    int64_t now = simNowLocked();
    clockScale = scale;
    reanchorLocked(now);
}

double platClockGetScale() {
    std::lock_guard<std::mutex> lock(clockMutex);
    return clockScale;
}

void platClockAdvance(int64_t us) {
    std::lock_guard<std::mutex> lock(clockMutex);
    int64_t now = simNowLocked();
    reanchorLocked(now + us);
}

void platClockSet(int64_t epochUs) {
    std::lock_guard<std::mutex> lock(clockMutex);
    reanchorLocked(epochUs);
}

// ---------------------------------------------------------------------------
// Board commands.
// ---------------------------------------------------------------------------
namespace {
std::atomic<PlatCommandHook> commandHook{nullptr};
std::mutex commandMutex;
char** savedArgv = nullptr;

void recordCommand(const char* command) {
    std::lock_guard<std::mutex> lock(commandMutex);
    PlatPath dir("/sim");
    mkdir(dir, 0755);
    PlatPath log("/sim/commands.log");
    FILE* f = fopen(log, "a");
    if (f == nullptr) return;
    fprintf(f, "%s\n", command);
    fclose(f);
}

bool startsWith(const char* text, const char* start) { return strncmp(text, start, strlen(start)) == 0; }

// Removes what a path names under the root (files and folders, recursively;
// shell wildcards are expanded), refusing anything that leaves the root.
int deleteUnderRoot(const char* path) {
    if (path[0] != '/' || strstr(path, "..") != nullptr) return 1;
    PlatPath p(path);
    if (p.s[0] == 0 || strcmp(platRoot(), "/") == 0) return 1;
    glob_t g;
    if (glob(p.s, GLOB_NOCHECK, nullptr, &g) != 0) return 1;
    int result = 0;
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        std::error_code ec;
        std::filesystem::remove_all(g.gl_pathv[i], ec);
        if (ec) result = 1;
    }
    globfree(&g);
    return result;
}

// A file under the root with the mode and content.
void writeStandIn(const char* path, mode_t mode, const char* content) {
    PlatPath p(path);
    int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return;
    ssize_t n = write(fd, content, strlen(content));
    (void)n;
    close(fd);
}

// The default acting-out of a recorded command.
int actOut(const char* command) {
    if (startsWith(command, "shutdown -r") || startsWith(command, "reboot")) {
        // From here a stop signal ends the process at once, here and in the
        // re-executed process until its handlers are in place; one that came
        // before ends it instead of the reboot.
        for (int sig : {SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
        if (stopSignalled()) {
            fprintf(stderr, "sim: reboot: a stop was signalled, the process ends\n");
            fflush(nullptr);
            _exit(0);
        }
        fprintf(stderr, "sim: reboot: restarting the process\n");
        fflush(nullptr);
        if (savedArgv != nullptr) {
            execv("/proc/self/exe", savedArgv);
            fprintf(stderr, "sim: reboot: exec failed (%s)\n", strerror(errno));
        }
        _exit(1);
    }
    if (startsWith(command, "init 1") || startsWith(command, "shutdown -h") || startsWith(command, "poweroff")) {
        fprintf(stderr, "sim: %s: process ends\n", command);
        fflush(nullptr);
        _exit(0);
    }
    if (startsWith(command, "rm ")) {
        // "rm [-f] [-r] PATH...": every path is resolved under the root.
        char buf[1024];
        snprintf(buf, sizeof(buf), "%s", command + 3);
        char* save = nullptr;
        int result = 0;
        for (char* tok = strtok_r(buf, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
            if (tok[0] == '-') continue;
            result |= deleteUnderRoot(tok);
        }
        return result;
    }
    if (strcmp(command, "/home/orvan/bin/certreq.sh") == 0) {
        // The certificate script's outcome without running it: stand-in key
        // and certificate files, so that the next start finds them.
        writeStandIn("/home/orvan/bin/key.pem", 0600, "sim: stand-in key\n");
        writeStandIn("/home/orvan/bin/cert.pem", 0644, "sim: stand-in certificate\n");
        return 0;
    }
    return 0;  // clock, services, chmod, the SNMP user tool: only recorded
}
}  // namespace

void platSetCommandHook(PlatCommandHook hook) { commandHook = hook; }

void platSetArgs(int, char** argv) { savedArgv = argv; }

void platSetStopRecord(const std::atomic<int>* recorded) { stopRecord = recorded; }

int platCommand(const char* command) {
    if (command == nullptr) return -1;
    recordCommand(command);
    PlatCommandHook hook = commandHook;
    if (hook != nullptr) return hook(command);
    return actOut(command);
}

int platExec(const char* const argv[], const char* const env[]) {
    if (argv == nullptr || argv[0] == nullptr) return -1;
    // The environment entries by name only: their values may be private.
    std::string line;
    for (int i = 0; env != nullptr && env[i] != nullptr; ++i) {
        const char* eq = strchr(env[i], '=');
        line.append(env[i], eq != nullptr ? size_t(eq - env[i]) : strlen(env[i]));
        line += "=... ";
    }
    for (int i = 0; argv[i] != nullptr; ++i) {
        if (i) line += ' ';
        line += argv[i];
    }
    return platCommand(line.c_str());
}

// ---------------------------------------------------------------------------
// Start-up of the host build.
// ---------------------------------------------------------------------------
#include "SIM.h"

#ifndef ZEMRCPU_DEFAULT_CHASSIS
#define ZEMRCPU_DEFAULT_CHASSIS "sim/chassis/default.conf"
#endif

namespace {

constexpr double SCALE_MIN = 0.01, SCALE_MAX = 1000.0;
std::atomic<uint32_t> listenAddress{htonl(INADDR_LOOPBACK)};

// A plain decimal number (digits with at most one point) from 0.01 to 1000:
// the clock's arithmetic holds in that range and a sleep neither collapses
// nor lasts for ever.
bool readScale(const char* text, double* scale) {
    int digits = 0, points = 0;
    for (const char* c = text; *c; ++c) {
        if (*c >= '0' && *c <= '9') ++digits;
        else if (*c == '.') ++points;
        else return false;
    }
    if (digits == 0 || points > 1) return false;
    double v = strtod(text, nullptr);
    if (!(v >= SCALE_MIN && v <= SCALE_MAX)) return false;
    *scale = v;
    return true;
}

// A folder the host build writes in (the root itself when folder is
// empty): made when missing, refused with its name and the reason when it
// is no folder or cannot be written.
bool usableFolder(const char* root, const char* folder) {
    const char* what = folder[0] != 0 ? folder : root;
    if (mkdir(what, 0755) != 0 && errno != EEXIST) {
        fprintf(stderr, "zemrcpu: root %s: cannot make the folder %s (%s)\n", root, what, strerror(errno));
        return false;
    }
    struct stat st{};
    if (stat(what, &st) != 0) {
        fprintf(stderr, "zemrcpu: root %s: %s: %s\n", root, what, strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        fprintf(stderr, "zemrcpu: root %s: %s is not a folder\n", root, what);
        return false;
    }
    if (access(what, W_OK | X_OK) != 0) {
        fprintf(stderr, "zemrcpu: root %s: cannot write in %s (%s)\n", root, what, strerror(errno));
        return false;
    }
    return true;
}

// The folders the simulated chassis makes in the root, and those of the
// settings files.
bool usableRootFolders(const char* root) {
    for (const char* sub : {"/sim", "/dev"}) {
        std::string folder = std::string(root) + sub;
        if (!usableFolder(root, folder.c_str())) return false;
    }
    if (platSettingsFolders() != 0) {
        fprintf(stderr, "zemrcpu: root %s: cannot make the settings folders (%s)\n", root, strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

int platSettingsFolders() {
    static const char* const folders[] = {"/etc", "/etc/network", "/etc/snmp", "/etc/openldap",
                                          "/home", "/home/orvan", "/home/orvan/bin"};
    for (const char* f : folders) {
        PlatPath p(f);
        if (p.s[0] == 0 || (mkdir(p, 0755) != 0 && errno != EEXIST)) return 1;
    }
    return 0;
}

uint32_t platListenAddress() { return listenAddress.load(); }

int platSetListenAddress(const char* text) {
    if (text == nullptr) return 1;
    if (strcmp(text, "any") == 0) {
        listenAddress = htonl(INADDR_ANY);
        return 0;
    }
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return 1;
    listenAddress = a.s_addr;
    return 0;
}

namespace {
std::mutex agentXMutex;
char agentXSocket[256];
}  // namespace

const char* platAgentXSocket() {
    std::lock_guard<std::mutex> lock(agentXMutex);
    return agentXSocket[0] != 0 ? agentXSocket : nullptr;
}

int platSetAgentXSocket(const char* socket) {
    std::lock_guard<std::mutex> lock(agentXMutex);
    if (socket == nullptr) socket = "";
    if (strlen(socket) >= sizeof agentXSocket) return 1;
    strcpy(agentXSocket, socket);
    return 0;
}

int platInit(int argc, char** argv) {
    platSetArgs(argc, argv);
    // Before any thread runs: the environment is not changed under them.
    platLdapEnvironment();
    const char* root = nullptr;
    const char* chassis = ZEMRCPU_DEFAULT_CHASSIS;
    double scale = 1.0;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--root") == 0 && hasValue) {
            root = argv[++i];
        } else if (strcmp(argv[i], "--chassis") == 0 && hasValue) {
            chassis = argv[++i];
        } else if (strcmp(argv[i], "--port-offset") == 0 && hasValue) {
            char* end = nullptr;
            long offset = strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != 0 || offset < -65535 || offset > 65535 ||
                platSetPortOffset(static_cast<int>(offset)) != 0) {
                fprintf(stderr, "zemrcpu: --port-offset needs a number that keeps the ports within 1..65535\n");
                return 2;
            }
        } else if (strcmp(argv[i], "--time-scale") == 0 && hasValue) {
            if (!readScale(argv[++i], &scale)) {
                fprintf(stderr, "zemrcpu: --time-scale \"%s\" is not a plain number from 0.01 to 1000\n", argv[i]);
                return 2;
            }
        } else if (strcmp(argv[i], "--listen") == 0 && hasValue) {
            if (platSetListenAddress(argv[++i]) != 0) {
                fprintf(stderr, "zemrcpu: --listen \"%s\" is neither an IPv4 address nor any\n", argv[i]);
                return 2;
            }
        } else if (strcmp(argv[i], "--agentx") == 0 && hasValue) {
            if (argv[++i][0] == 0 || platSetAgentXSocket(argv[i]) != 0) {
                fprintf(stderr, "zemrcpu: --agentx needs the master agent's socket (for instance tcp:127.0.0.1:705)\n");
                return 2;
            }
        } else if (strcmp(argv[i], "--hid-queue") == 0 && hasValue) {
            // The OSD's command queue: queue names are system-wide, so each
            // instance on a host may name its own.
            const char* name = argv[++i];
            if (name[0] != '/' || strchr(name + 1, '/') != nullptr || strlen(name) < 2 ||
                strlen(name) > static_cast<size_t>(MSG_NAME_MAX)) {
                fprintf(stderr, "zemrcpu: --hid-queue \"%s\" is not a queue name (/NAME, up to %i characters)\n", name,
                        MSG_NAME_MAX);
                return 2;
            }
            strcpy(msgHidName, name);
        } else if ((strcmp(argv[i], "--osd-device") == 0 || strcmp(argv[i], "--osd-term") == 0 ||
                    strcmp(argv[i], "--osd-tty") == 0) &&
                   hasValue) {
            // The OSD's display: its device (a system path), its terminal
            // type, or a host pseudo-terminal to draw on instead.
            const char* option = argv[i];
            const char* value = argv[++i];
            bool device = strcmp(option, "--osd-device") == 0, term = strcmp(option, "--osd-term") == 0;
            if (value[0] == 0 || (device && value[0] != '/') ||
                platSetDisplay(device ? value : nullptr, term ? value : nullptr,
                               !device && !term ? value : nullptr) != 0) {
                fprintf(stderr, "zemrcpu: %s \"%s\" is empty, too long%s\n", option, value,
                        device ? " or not an absolute path" : "");
                return 2;
            }
        } else {
            fprintf(stderr,
                    "usage: %s --root DIR [--chassis FILE] [--time-scale N] [--port-offset N] [--listen ADDR|any]"
                    " [--agentx SOCKET] [--osd-device PATH] [--osd-term TYPE] [--osd-tty PTY] [--hid-queue NAME]\n",
                    argv[0]);
            return 2;
        }
    }
    if (root == nullptr) {
        fprintf(stderr, "zemrcpu: --root DIR is needed: the simulated board keeps its files there\n");
        return 2;
    }
    // The host's own folders are never the root: refused before anything is
    // made in it.
    char resolved[PATH_MAX];
    if (realpath(root, resolved) != nullptr && strcmp(resolved, "/") == 0) {
        fprintf(stderr, "zemrcpu: the root must not be / on a host\n");
        return 2;
    }
    if (!usableFolder(root, "")) return 2;
    int r = platSetRoot(root);
    if (r == 3) {
        fprintf(stderr, "zemrcpu: the root must not be / on a host\n");
        return 2;
    }
    if (r != 0) {
        fprintf(stderr, "zemrcpu: root %s: %s\n", root, strerror(errno));
        return 2;
    }
    if (!usableRootFolders(platRoot())) return 2;
    if (simLoadFile(chassis) != 0) return 2;
    platClockScale(scale);
    if (simStart() != 0) return 2;
    return 0;
}

void platExit() { simStop(); }

// ---------------------------------------------------------------------------
// Network ports: the firmware's own port numbers lie between 5555 and 5567;
// the offset must keep every one of them a valid port.
// ---------------------------------------------------------------------------
namespace {
std::atomic<int> portOffset{0};
constexpr int PORT_LOWEST = 5555;
constexpr int PORT_HIGHEST = 5567;
}  // namespace

int platPort(int port) { return port + portOffset.load(); }

int platSetPortOffset(int offset) {
    if (PORT_LOWEST + offset < 1 || PORT_HIGHEST + offset > 65535) return 1;
    portOffset = offset;
    return 0;
}
