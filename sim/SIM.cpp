// The simulated chassis core: the chassis description, the control socket
// and the registries of commands and state lines of the simulated devices.
//
// Chassis file: one "key value..." per line; '#' starts a comment, blank
// lines are skipped. The keys are read by the simulated devices (see the
// comment at the top of each device's source).
#include "SIM.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "BOARD.h"
#include "EEPROM.h"
#include "EXTENDER.h"
#include "IOBOARD.h"
#include "XPOINT.h"
#include "PLAT.h"
#include "SERIAL.h"

namespace {

constexpr int SIM_MAX_LINES = 512;
constexpr int SIM_LINE_SIZE = 256;
struct SimLine {
    char key[48];
    char value[SIM_LINE_SIZE];
};
SimLine simLines[SIM_MAX_LINES];
int simLineCount = 0;

constexpr int SIM_MAX_COMMANDS = 32;
struct SimCommandEntry {
    const char* name;
    SimCommandFn fn;
};
SimCommandEntry simCommands[SIM_MAX_COMMANDS];
int simCommandCount = 0;

constexpr int SIM_MAX_STATES = 16;
SimStateFn simStates[SIM_MAX_STATES];
int simStateCount = 0;

std::mutex simCommandMutex;   // one control command at a time
std::atomic<bool> simRunning{false};
int simListenFd = -1;
pthread_t simThread;
bool simThreadStarted = false;

char* trim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    char* e = s + strlen(s);
    while (e > s && (e[-1] == ' ' || e[-1] == '\t' || e[-1] == '\r' || e[-1] == '\n')) *--e = 0;
    return s;
}

int parseLine(char* raw, int lineNo) {
    char* hash = strchr(raw, '#');
    if (hash) *hash = 0;
    char* s = trim(raw);
    if (*s == 0) return 0;
    if (simLineCount >= SIM_MAX_LINES) {
        fprintf(stderr, "sim: chassis: too many lines (line %i)\n", lineNo);
        return 1;
    }
    SimLine& l = simLines[simLineCount];
    size_t k = strcspn(s, " \t");
    if (k >= sizeof(l.key)) {
        fprintf(stderr, "sim: chassis: key too long (line %i)\n", lineNo);
        return 1;
    }
    memcpy(l.key, s, k);
    l.key[k] = 0;
    char* v = trim(s + k);
    if (strlen(v) >= sizeof(l.value)) {
        fprintf(stderr, "sim: chassis: value too long (line %i)\n", lineNo);
        return 1;
    }
    snprintf(l.value, sizeof(l.value), "%s", v);
    ++simLineCount;
    return 0;
}

void* simControlTask(void*);

}  // namespace

int simLoadText(const char* text) {
    simLineCount = 0;
    if (text == nullptr) return 0;
    char line[1024];
    int lineNo = 0;
    const char* p = text;
    while (*p) {
        size_t n = strcspn(p, "\n");
        ++lineNo;
        if (n >= sizeof(line)) {
            fprintf(stderr, "sim: chassis: line %i too long\n", lineNo);
            return 1;
        }
        memcpy(line, p, n);
        line[n] = 0;
        if (parseLine(line, lineNo) != 0) return 1;
        p += n;
        if (*p == '\n') ++p;
    }
    return 0;
}

int simLoadFile(const char* path) {
    simLineCount = 0;
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (f == nullptr) {
        fprintf(stderr, "sim: chassis file %s: %s\n", path ? path : "(none)", strerror(errno));
        return 1;
    }
    char line[1024];
    int lineNo = 0, result = 0;
    while (fgets(line, sizeof(line), f) != nullptr) {
        ++lineNo;
        if (parseLine(line, lineNo) != 0) {
            result = 1;
            break;
        }
    }
    fclose(f);
    return result;
}

const char* simValue(const char* key) {
    for (int i = 0; i < simLineCount; ++i)
        if (strcmp(simLines[i].key, key) == 0) return simLines[i].value;
    return nullptr;
}

int simValueInt(const char* key, int fallback) {
    const char* v = simValue(key);
    if (v == nullptr || *v == 0) return fallback;
    char* end = nullptr;
    long n = strtol(v, &end, 0);
    return end == v ? fallback : static_cast<int>(n);
}

bool simValueOn(const char* key, bool fallback) {
    const char* v = simValue(key);
    if (v == nullptr) return fallback;
    if (!strcasecmp(v, "on") || !strcasecmp(v, "yes") || !strcmp(v, "1") || !strcasecmp(v, "true")) return true;
    if (!strcasecmp(v, "off") || !strcasecmp(v, "no") || !strcmp(v, "0") || !strcasecmp(v, "false")) return false;
    return fallback;
}

int simEach(const char* key, SimEachFn fn, void* ctx) {
    int n = 0;
    for (int i = 0; i < simLineCount; ++i)
        if (strcmp(simLines[i].key, key) == 0) {
            fn(simLines[i].value, ctx);
            ++n;
        }
    return n;
}

void simReplyf(SimReply* reply, const char* format, ...) {
    if (reply == nullptr || reply->len >= sizeof(reply->text) - 1) return;
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(reply->text + reply->len, sizeof(reply->text) - reply->len, format, ap);
    va_end(ap);
    if (n < 0) return;
    reply->len += static_cast<size_t>(n);
    if (reply->len >= sizeof(reply->text)) reply->len = sizeof(reply->text) - 1;
}

void simAddCommand(const char* name, SimCommandFn fn) {
    std::lock_guard<std::mutex> lock(simCommandMutex);
    for (int i = 0; i < simCommandCount; ++i)
        if (strcmp(simCommands[i].name, name) == 0) {
            simCommands[i].fn = fn;
            return;
        }
    if (simCommandCount < SIM_MAX_COMMANDS) simCommands[simCommandCount++] = {name, fn};
}

void simAddState(SimStateFn fn) {
    std::lock_guard<std::mutex> lock(simCommandMutex);
    for (int i = 0; i < simStateCount; ++i)
        if (simStates[i] == fn) return;
    if (simStateCount < SIM_MAX_STATES) simStates[simStateCount++] = fn;
}

void simCommand(const char* line, SimReply* reply) {
    reply->len = 0;
    reply->text[0] = 0;
    char buf[512];
    snprintf(buf, sizeof(buf), "%s", line ? line : "");
    char* argv[16];
    int argc = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, " \t\r\n", &save); tok && argc < 16; tok = strtok_r(nullptr, " \t\r\n", &save))
        argv[argc++] = tok;
    if (argc == 0) {
        simReplyf(reply, "error: empty command\n");
        return;
    }
    std::lock_guard<std::mutex> lock(simCommandMutex);
    if (strcmp(argv[0], "state") == 0 && argc == 1) {
        for (int i = 0; i < simStateCount; ++i) simStates[i](reply);
        return;
    }
    for (int i = 0; i < simCommandCount; ++i)
        if (strcmp(simCommands[i].name, argv[0]) == 0) {
            simCommands[i].fn(argc, argv, reply);
            if (reply->len == 0) simReplyf(reply, "ok\n");
            return;
        }
    simReplyf(reply, "error: unknown command %s\n", argv[0]);
}

namespace {

void serveClient(int fd) {
    char in[1024];
    size_t used = 0;
    static SimReply reply;   // served by the one control thread
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (!simRunning) return;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (r == 0) continue;
            return;
        }
        ssize_t n = read(fd, in + used, sizeof(in) - 1 - used);
        if (n <= 0) return;
        used += static_cast<size_t>(n);
        in[used] = 0;
        char* nl;
        while ((nl = strchr(in, '\n')) != nullptr) {
            *nl = 0;
            simCommand(in, &reply);
            size_t off = 0;
            while (off < reply.len) {
                ssize_t w = write(fd, reply.text + off, reply.len - off);
                if (w <= 0) return;
                off += static_cast<size_t>(w);
            }
            size_t rest = used - static_cast<size_t>(nl + 1 - in);
            memmove(in, nl + 1, rest);
            used = rest;
            in[used] = 0;
        }
        if (used >= sizeof(in) - 1) return;  // a line too long for the buffer
    }
}

void* simControlTask(void*) {
    while (simRunning) {
        pollfd p{simListenFd, POLLIN, 0};
        int r = poll(&p, 1, 200);
        if (r <= 0) continue;
        int fd = accept(simListenFd, nullptr, nullptr);
        if (fd < 0) continue;
        serveClient(fd);
        close(fd);
    }
    return nullptr;
}

}  // namespace

// Starts every simulated device from the chassis description.
static int simDevicesInit() {
    int result = 0;
    result |= simBoardInit();
    result |= simEepromInit();
    result |= simXpointInit();
    result |= simSerialInit();
    result |= simIoBoardInit();
    result |= simExtenderInit();
    return result;
}

int simStart() {
    if (simDevicesInit() != 0) return 5;
    PlatPath dir("/sim");
    mkdir(dir, 0755);
    PlatPath path("/sim/control");
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof(addr.sun_path)) {
        fprintf(stderr, "sim: control socket path too long: %s\n", path.c_str());
        return 1;
    }
    memcpy(addr.sun_path, path.c_str(), strlen(path) + 1);
    unlink(path);
    simListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (simListenFd < 0) return 2;
    if (bind(simListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(simListenFd, 4) != 0) {
        fprintf(stderr, "sim: control socket %s: %s\n", path.c_str(), strerror(errno));
        close(simListenFd);
        simListenFd = -1;
        return 3;
    }
    simRunning = true;
    if (pthread_create(&simThread, nullptr, simControlTask, nullptr) != 0) {
        simRunning = false;
        close(simListenFd);
        simListenFd = -1;
        return 4;
    }
    simThreadStarted = true;
    return 0;
}

void simStop() {
    if (simThreadStarted) {
        simRunning = false;
        pthread_join(simThread, nullptr);
        simThreadStarted = false;
        close(simListenFd);
        simListenFd = -1;
        PlatPath path("/sim/control");
        unlink(path);
    }
    // The devices go in the reverse order of their start.
    simIoBoardStop();
    simSerialExit();
    simXpointStop();
    simEepromStop();
    simBoardStop();
}
