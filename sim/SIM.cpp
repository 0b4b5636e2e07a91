// The simulated chassis core: the chassis description, the control socket
// and the registries of commands and state lines of the simulated devices.
//
// Chassis file: one "key value..." per line; '#' starts a comment, blank
// lines are skipped. The keys are read by the simulated devices (see the
// comment at the top of each device's source); the table simKeys holds the
// vocabulary. A faulty line is never taken in part: the reader names the
// file, the line and the fault, and the chassis does not start.
//
// Control socket: one command per line, one or more answer lines for each,
// several clients at once ("help" lists the commands).
#include "SIM.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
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
#include "SERIALRELAY.h"
#include "UNITS.h"
#include "USB.h"
#include "VIDEO.h"

namespace {

constexpr int SIM_MAX_LINES = 512;
constexpr int SIM_LINE_SIZE = 256;
constexpr size_t SIM_RAW_LINE_MAX = 1023;           // bytes of one line of the file
constexpr size_t SIM_FILE_MAX = 1024 * 1024;
constexpr int SIM_FAULTS_SHOWN = 20;
struct SimLine {
    char key[48];
    char value[SIM_LINE_SIZE];
    int lineNo;
};
SimLine simLines[SIM_MAX_LINES];
int simLineCount = 0;
char simSource[256] = "text";   // the file the lines came from

// The vocabulary of the chassis file. Each key is read by one simulated
// device (the comment at the top of its source says what the value holds);
// a key that may stand on several lines says so. A key that is not here is
// refused, so that a typing error never passes as a chassis without it.
struct SimKey {
    const char* name;
    bool many;
};
constexpr SimKey simKeys[] = {
    {"matrix", false},        {"roles", false},          {"loopback", false},    {"front-switch", false},
    {"jumpers", true},        {"brisa", false},          {"pin8", false},        {"partner-active", false},
    {"partner-cpu", false},   {"version", false},        {"board", true},        {"extender", true},
    {"pace", false},          {"unit", true},            {"usb", true},
    // Grid lines: gridline PORT FARPORT FARIP (sim/IOBOARD.cpp).
    {"gridline", true},
    // An outside line for the partner link: serial /dev/ttyS5 PATH (sim/SERIAL.cpp).
    {"serial", true},
    // Partner lines from a second instance: partner-wire FILE first|second (sim/BOARD.cpp).
    {"partner-wire", false},
};

const SimKey* simFindKey(const char* name) {
    for (const SimKey& k : simKeys)
        if (strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

constexpr int SIM_MAX_COMMANDS = 32;
struct SimCommandEntry {
    const char* name;
    SimCommandFn fn;
    const char* usage;   // its forms, one a line
    bool line;           // takes the rest of its line as it stands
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

// One fault of a line, with the file and the line.
void simLineFault(int lineNo, const char* format, ...) __attribute__((format(printf, 2, 3)));
void simLineFault(int lineNo, const char* format, ...) {
    char text[320];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    fprintf(stderr, "sim: chassis %s, line %i: %s\n", simSource, lineNo, text);
}

// One line of the description (without its end of line); faults are
// named with the line. 0, or 1 for a fault.
int parseLine(const char* raw, size_t n, int lineNo) {
    if (n > SIM_RAW_LINE_MAX) {
        simLineFault(lineNo, "longer than %zu bytes", SIM_RAW_LINE_MAX);
        return 1;
    }
    if (memchr(raw, 0, n) != nullptr) {
        simLineFault(lineNo, "holds a NUL byte");
        return 1;
    }
    char buf[SIM_RAW_LINE_MAX + 1];
    memcpy(buf, raw, n);
    buf[n] = 0;
    char* hash = strchr(buf, '#');
    if (hash) *hash = 0;
    char* s = trim(buf);
    if (*s == 0) return 0;
    for (const char* c = s; *c; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20 && *c != '\t') {
            simLineFault(lineNo, "holds the control character 0x%02X", static_cast<unsigned char>(*c));
            return 1;
        }
    }
    size_t k = strcspn(s, " \t");
    char key[48];
    if (k >= sizeof(key)) {
        simLineFault(lineNo, "\"%.*s...\" is not a chassis key", 20, s);
        return 1;
    }
    memcpy(key, s, k);
    key[k] = 0;
    const SimKey* known = simFindKey(key);
    if (known == nullptr) {
        simLineFault(lineNo, "\"%s\" is not a chassis key", key);
        return 1;
    }
    if (!known->many) {
        for (int i = 0; i < simLineCount; ++i) {
            if (strcmp(simLines[i].key, key) != 0) continue;
            simLineFault(lineNo, "a second \"%s\" line (the first is line %i)", key, simLines[i].lineNo);
            return 1;
        }
    }
    char* v = trim(s + k);
    if (strlen(v) >= SIM_LINE_SIZE) {
        simLineFault(lineNo, "the value of \"%s\" is longer than %i bytes", key, SIM_LINE_SIZE - 1);
        return 1;
    }
    if (simLineCount >= SIM_MAX_LINES) {
        simLineFault(lineNo, "more than %i chassis lines", SIM_MAX_LINES);
        return 1;
    }
    SimLine& l = simLines[simLineCount++];
    snprintf(l.key, sizeof(l.key), "%s", key);
    snprintf(l.value, sizeof(l.value), "%s", v);
    l.lineNo = lineNo;
    return 0;
}

// Every line of a description; 0, or 1 when any line is faulty (every
// faulty line is named, up to a bound).
int parseText(const char* text, size_t size) {
    simLineCount = 0;
    int faults = 0, lineNo = 0;
    size_t at = 0;
    while (at < size) {
        const char* p = text + at;
        const char* nl = static_cast<const char*>(memchr(p, '\n', size - at));
        size_t n = nl != nullptr ? static_cast<size_t>(nl - p) : size - at;
        at += n + (nl != nullptr ? 1 : 0);
        ++lineNo;
        if (n > 0 && p[n - 1] == '\r') --n;
        if (parseLine(p, n, lineNo) != 0 && ++faults >= SIM_FAULTS_SHOWN) {
            fprintf(stderr, "sim: chassis %s: more faults are not shown\n", simSource);
            break;
        }
    }
    if (faults != 0) simLineCount = 0;
    return faults != 0 ? 1 : 0;
}

void* simControlTask(void*);

}  // namespace

int simLoadText(const char* text) {
    snprintf(simSource, sizeof(simSource), "%s", "text");
    simLineCount = 0;
    if (text == nullptr) return 0;
    return parseText(text, strlen(text));
}

int simLoadFile(const char* path) {
    simLineCount = 0;
    if (path == nullptr || path[0] == 0) {
        fprintf(stderr, "sim: no chassis file given\n");
        return 1;
    }
    snprintf(simSource, sizeof(simSource), "file %s", path);
    struct stat st{};
    if (stat(path, &st) != 0) {
        fprintf(stderr, "sim: chassis file %s: %s\n", path, strerror(errno));
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        fprintf(stderr, "sim: chassis file %s: is a folder, not a chassis file\n", path);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "sim: chassis file %s: is not a plain file\n", path);
        return 1;
    }
    FILE* f = fopen(path, "rb");
    if (f == nullptr) {
        fprintf(stderr, "sim: chassis file %s: %s\n", path, strerror(errno));
        return 1;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && text.size() <= SIM_FILE_MAX) text.append(chunk, n);
    bool failed = ferror(f) != 0;
    int err = errno;
    fclose(f);
    if (failed) {
        fprintf(stderr, "sim: chassis file %s: %s\n", path, strerror(err));
        return 1;
    }
    if (text.size() > SIM_FILE_MAX) {
        fprintf(stderr, "sim: chassis file %s: longer than %zu bytes\n", path, SIM_FILE_MAX);
        return 1;
    }
    if (parseText(text.data(), text.size()) != 0) return 1;
    // A chassis without a matrix line would start as a board that finds no
    // matrix and restarts for ever: say so at once.
    if (simLineCount == 0) {
        fprintf(stderr, "sim: chassis file %s: holds no chassis lines (at least \"matrix TYPE\")\n", path);
        return 1;
    }
    if (simValue("matrix") == nullptr) {
        fprintf(stderr, "sim: chassis file %s: names no matrix (\"matrix TYPE\", \"matrix none\" for none)\n", path);
        return 1;
    }
    return 0;
}

void simValueFault(const char* value, const char* format, ...) {
    char text[320];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    for (int i = 0; i < simLineCount; ++i) {
        if (simLines[i].value != value) continue;
        simLineFault(simLines[i].lineNo, "%s", text);
        return;
    }
    fprintf(stderr, "sim: chassis %s: %s\n", simSource, text);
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

namespace {
void simAddEntry(const char* name, SimCommandFn fn, const char* usage, bool line) {
    std::lock_guard<std::mutex> lock(simCommandMutex);
    for (int i = 0; i < simCommandCount; ++i)
        if (strcmp(simCommands[i].name, name) == 0) {
            simCommands[i].fn = fn;
            simCommands[i].usage = usage;
            simCommands[i].line = line;
            return;
        }
    if (simCommandCount < SIM_MAX_COMMANDS) simCommands[simCommandCount++] = {name, fn, usage, line};
}
}  // namespace

void simAddCommand(const char* name, SimCommandFn fn, const char* usage) { simAddEntry(name, fn, usage, false); }
void simAddLineCommand(const char* name, SimCommandFn fn, const char* usage) { simAddEntry(name, fn, usage, true); }

void simReplyUsage(SimReply* reply, const char* usage) {
    simReplyf(reply, "error: usage: ");
    for (const char* p = usage; *p; ++p) {
        if (*p == '\n') {
            if (p[1] != 0) simReplyf(reply, " | ");
        } else {
            simReplyf(reply, "%c", *p);
        }
    }
    simReplyf(reply, "\n");
}

void simAddState(SimStateFn fn) {
    std::lock_guard<std::mutex> lock(simCommandMutex);
    for (int i = 0; i < simStateCount; ++i)
        if (simStates[i] == fn) return;
    if (simStateCount < SIM_MAX_STATES) simStates[simStateCount++] = fn;
}

namespace {

constexpr char SIM_STATE_USAGE[] = "state";
constexpr char SIM_HELP_USAGE[] = "help";

// The commands with their arguments, one form a line.
void simHelp(SimReply* reply) {
    simReplyf(reply, "%s\n%s\n", SIM_STATE_USAGE, SIM_HELP_USAGE);
    for (int i = 0; i < simCommandCount; ++i) {
        const char* usage = simCommands[i].usage;
        if (usage == nullptr || usage[0] == 0) {
            simReplyf(reply, "%s\n", simCommands[i].name);
            continue;
        }
        size_t n = strlen(usage);
        simReplyf(reply, "%s%s", usage, usage[n - 1] == '\n' ? "" : "\n");
    }
}

}  // namespace

void simCommand(const char* line, SimReply* reply) {
    reply->len = 0;
    reply->text[0] = 0;
    const char* text = line ? line : "";
    char buf[SIM_COMMAND_MAX + 1];
    size_t n = strlen(text);
    if (n > SIM_COMMAND_MAX) {
        simReplyf(reply, "error: line longer than %i characters\n", SIM_COMMAND_MAX);
        return;
    }
    memcpy(buf, text, n + 1);
    // A command that takes its line as it stands ("type TEXT").
    {
        size_t word = strcspn(text, " \t\r\n");
        std::lock_guard<std::mutex> lock(simCommandMutex);
        for (int i = 0; i < simCommandCount; ++i) {
            if (!simCommands[i].line || strlen(simCommands[i].name) != word ||
                strncmp(simCommands[i].name, text, word) != 0)
                continue;
            char* rest = buf + word;
            if (*rest == ' ' || *rest == '\t') ++rest;
            char* args[2] = {buf, rest};
            buf[word] = 0;
            for (char* e = rest + strlen(rest); e > rest && (e[-1] == '\n' || e[-1] == '\r');) *--e = 0;
            simCommands[i].fn(2, args, reply);
            if (reply->len == 0) simReplyf(reply, "ok\n");
            return;
        }
    }
    constexpr int SIM_WORDS_MAX = 32;
    char* argv[SIM_WORDS_MAX];
    int argc = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(buf, " \t\r\n", &save); tok; tok = strtok_r(nullptr, " \t\r\n", &save)) {
        if (argc == SIM_WORDS_MAX) {
            simReplyf(reply, "error: more than %i words\n", SIM_WORDS_MAX);
            return;
        }
        argv[argc++] = tok;
    }
    if (argc == 0) {
        simReplyf(reply, "error: empty command\n");
        return;
    }
    std::lock_guard<std::mutex> lock(simCommandMutex);
    if (strcmp(argv[0], "state") == 0 || strcmp(argv[0], "help") == 0) {
        bool state = argv[0][0] == 's';
        if (argc != 1) simReplyUsage(reply, state ? SIM_STATE_USAGE : SIM_HELP_USAGE);
        else if (state) for (int i = 0; i < simStateCount; ++i) simStates[i](reply);
        else simHelp(reply);
        return;
    }
    for (int i = 0; i < simCommandCount; ++i)
        if (strcmp(simCommands[i].name, argv[0]) == 0) {
            simCommands[i].fn(argc, argv, reply);
            if (reply->len == 0) simReplyf(reply, "ok\n");
            return;
        }
    simReplyf(reply, "error: unknown command %s (help lists them)\n", argv[0]);
}

namespace {

// The control socket serves several clients at once, one line at a time
// each, in the one control thread. A line ends with '\n' (a '\r' before it
// is dropped); a line too long for its buffer is answered with an error and
// skipped up to its end, and a line with a NUL byte is refused: the
// connection goes on in both cases.
constexpr int SIM_CLIENTS = 8;
constexpr int SIM_WRITE_WAIT_MS = 2000;
struct SimClient {
    int fd;
    size_t used;
    bool skipping;                 // in a line already refused as too long
    char in[SIM_COMMAND_MAX + 2];  // the longest line, its '\r' and its '\n'
};
SimClient simClients[SIM_CLIENTS];

// Writes the whole answer, waiting a bounded time for a slow reader.
bool simWriteAll(int fd, const char* data, size_t n) {
    size_t off = 0;
    while (off < n) {
        ssize_t w = send(fd, data + off, n - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            off += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, SIM_WRITE_WAIT_MS) <= 0) return false;
    }
    return true;
}

bool simAnswer(int fd, const char* line, size_t n) {
    static SimReply reply;   // served by the one control thread
    if (n > 0 && line[n - 1] == '\r') --n;
    reply.len = 0;
    if (n > static_cast<size_t>(SIM_COMMAND_MAX)) {
        simReplyf(&reply, "error: line longer than %i characters\n", SIM_COMMAND_MAX);
    } else if (memchr(line, 0, n) != nullptr) {
        simReplyf(&reply, "error: the line holds a NUL byte\n");
    } else {
        char text[SIM_COMMAND_MAX + 1];
        memcpy(text, line, n);
        text[n] = 0;
        simCommand(text, &reply);
    }
    return simWriteAll(fd, reply.text, reply.len);
}

// Reads what the client sent and answers every complete line; false when
// the client is gone.
bool simServeClient(SimClient& c) {
    ssize_t got = read(c.fd, c.in + c.used, sizeof(c.in) - c.used);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) return false;
    c.used += static_cast<size_t>(got);
    size_t start = 0;
    for (;;) {
        char* nl = static_cast<char*>(memchr(c.in + start, '\n', c.used - start));
        if (nl == nullptr) break;
        size_t n = static_cast<size_t>(nl - (c.in + start));
        if (c.skipping) c.skipping = false;
        else if (!simAnswer(c.fd, c.in + start, n)) return false;
        start += n + 1;
    }
    memmove(c.in, c.in + start, c.used - start);
    c.used -= start;
    if (c.used == sizeof(c.in)) {
        // No end of line within the longest line allowed.
        if (!c.skipping) {
            char text[80];
            int len = snprintf(text, sizeof(text), "error: line longer than %i characters\n", SIM_COMMAND_MAX);
            if (!simWriteAll(c.fd, text, static_cast<size_t>(len))) return false;
        }
        c.skipping = true;
        c.used = 0;
    }
    return true;
}

void simCloseClient(SimClient& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
    c.used = 0;
    c.skipping = false;
}

void* simControlTask(void*) {
    for (SimClient& c : simClients) {
        c.fd = -1;
        simCloseClient(c);
    }
    while (simRunning) {
        pollfd p[SIM_CLIENTS + 1];
        int owner[SIM_CLIENTS + 1];
        int n = 0;
        bool room = false;
        for (int i = 0; i < SIM_CLIENTS; ++i) {
            if (simClients[i].fd < 0) {
                room = true;
                continue;
            }
            p[n] = {simClients[i].fd, POLLIN, 0};
            owner[n++] = i;
        }
        // A client beyond the last place waits in the listen queue.
        if (room) {
            p[n] = {simListenFd, POLLIN, 0};
            owner[n++] = -1;
        }
        int r = poll(p, static_cast<nfds_t>(n), 200);
        if (r <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (p[i].revents == 0) continue;
            if (owner[i] < 0) {
                int fd = accept4(simListenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                for (SimClient& c : simClients) {
                    if (c.fd >= 0) continue;
                    c.fd = fd;
                    c.used = 0;
                    c.skipping = false;
                    fd = -1;
                    break;
                }
                if (fd >= 0) close(fd);
                continue;
            }
            SimClient& c = simClients[owner[i]];
            if (!simServeClient(c)) simCloseClient(c);
        }
    }
    for (SimClient& c : simClients) simCloseClient(c);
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
    result |= simUnitsInit();
    result |= simVideoInit();
    result |= simUsbInit();
    return result;
}

int simStart() {
    if (simDevicesInit() != 0) return 5;
    // The serial control port is reachable from outside the process.
    if (simSerialRelayStart() != 0) return 6;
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
    if (bind(simListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(simListenFd, 16) != 0) {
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
    simUsbStop();
    simVideoStop();
    simUnitsStop();
    simIoBoardStop();
    simSerialRelayStop();
    simSerialExit();
    simXpointStop();
    simEepromStop();
    simBoardStop();
}
