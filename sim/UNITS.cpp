// The simulated chassis units on the chassis-unit line.
//
// Chassis keys (each may stand on several lines; the words are those of the
// control command):
//   unit fan1|fan2|power answer|silent|short
//       how the unit answers (answer): silent hears the frames and answers
//       none; short cuts its data replies (a fan reply without the fan
//       value, a power reply without the supplies' states, an STX reply
//       without its ETX)
//   unit fan1|fan2 value V|preset
//       the fan value the cooling unit reports, 0 to 15, in place of its
//       preset (preset: the preset, as a working fan does)
//   unit power supplies N
//       the power unit's supplies, 1 to 4 (4)
//   unit power supply N STATE
//       the state of supply N, 0 to 3 (1)
//   pace on|off
//       read here too: the units' bytes take the time of the line's rate,
//       ten bit times a byte, both ways (off)
//
// Line. The unit at the multiplexer position when a frame's first byte comes
// hears the frame: 1 cooling unit 1, 2 cooling unit 2, 3 the power unit, 0
// none. A frame whose bytes stop for 50 ms is dropped. A binary frame begins
// with ESC and carries its length in bytes 3-4; an STX frame is 8 bytes.
//
// Choices where the units' firmware leaves a detail open:
// - A cooling unit starts (and restarts after a reset) at preset 15, its
//   fans at full speed until it is told otherwise, with every LED at 0,0,0;
//   it runs at once and answers the status question.
// - Binary frames ('{J'): command 0 (length 7) and 1 (length 7, the preset)
//   and 3 (length 10, LED 0 to 2) are acknowledged; command 2 (length 6) is
//   answered by '}J' of length 7 with the command at 5 and the fan value at
//   6. Any other command or length is answered NAK.
// - STX frames: ACK, then 8 bytes STX, command, values, checksum, ETX: the
//   frame received with the fan value at byte 2 for command 2. A bad
//   checksum, command or LED is answered NAK.
// - The power unit answers '{I' (length 7, or 8 when byte 6 is 32) with '}I'
//   of length 7 + supplies: bytes 5 and 6 of the question, then one state
//   byte per supply. Its supplies start in state 1.
// - System requests in the binary frame, to a unit that speaks it: '<A' is
//   answered '>A' with the ID and the unit's version text; '<B', '<C', '<D'
//   and '<E' are acknowledged ('<E' counts as a reset); any other is
//   answered NAK.
//
// Control socket: "unit" with the words of the keys. State lines:
//   unit fan1: answer binary preset 7 fan 7 led 0,0,15 0,0,15 0,0,15 resets 1 frames 12
//   unit power: answer binary supplies 4 states 1 1 1 1 resets 0 frames 5
#include "UNITS.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <unistd.h>

#include "BOARD.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"

namespace {

constexpr uint8_t U_ESC = 0x1B, U_STX = 0x02, U_ETX = 0x03, U_ACK = 0x06, U_NAK = 0x15;
constexpr int U_FRAME_MAX = 8192;
constexpr int U_STX_FRAME = 8;
constexpr int U_GAP_MS = 50;
constexpr int U_PRESET_START = 15;
constexpr int U_SUPPLY_START = 1;
constexpr int U_VERSION = 30;
constexpr uint32_t U_MUX_SHIFT = 20;

const char* const unitWord[SIM_UNIT_COUNT] = {"fan1", "fan2", "power"};
const char* const unitVersion[SIM_UNIT_COUNT] = {"COOLING UNIT F01.00 01.01.26", "COOLING UNIT F01.00 01.01.26",
                                                 "POWER UNIT F01.00 01.01.26"};
const char* const modeWord[] = {"answer", "silent", "short"};

struct SimUnit {
    SimUnitInfo info;
    int frames;                 // heard since the log was cleared
    SimUnitFrame log[SIM_UNIT_FRAME_LOG];
};

std::mutex simUnitsMutex;
SimUnit simUnits[SIM_UNIT_COUNT];
bool simUnitsPace = false;
std::atomic<bool> simUnitsRunning{false};
pthread_t simUnitsThread;
bool simUnitsThreadStarted = false;
bool simUnitsRegistered = false;
int simUnitsWakeFd = -1;   // an eventfd, made once for the process

constexpr char UNIT_USAGE[] =
    "unit fan1|fan2|power answer|silent|short\n"
    "unit fan1|fan2 value 0-15|preset\n"
    "unit power supplies 1-4\n"
    "unit power supply 1-4 0-3\n";

int64_t unitNowUs() { return simSerialNowUs(); }

void unitPowerOn(SimUnitInfo& u) {
    u.preset = U_PRESET_START;
    memset(u.led, 0, sizeof(u.led));
}

void unitResetAll() {
    for (int i = 0; i < SIM_UNIT_COUNT; ++i) {
        SimUnit& u = simUnits[i];
        memset(&u.info, 0, sizeof(u.info));
        u.info.mode = SIM_UNIT_ANSWER;
        u.info.fanValue = -1;
        unitPowerOn(u.info);
        u.info.supplies = SIM_UNIT_SUPPLIES;
        for (int& s : u.info.supply) s = U_SUPPLY_START;
        u.frames = 0;
    }
}

// ----- pacing and writing ---------------------------------------------------

SimLinePace simUnitsLine;
void unitPaceBytes(int n) { simSerialPaceBytes(&simUnitsLine, simUnitsPace, SIM_SERIAL_S2, n); }
void unitWriteAll(int fd, const uint8_t* data, int n) {
    simSerialWriteAll(&simUnitsLine, simUnitsPace, SIM_SERIAL_S2, fd, data, n);
}

// ----- the units' answers ------------------------------------------------

// An answer being built.
struct UnitAnswer {
    uint8_t data[64];
    int n = 0;
    void put(uint8_t b) {
        if (n < static_cast<int>(sizeof(data))) data[n++] = b;
    }
};

uint16_t unitLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void unitBinFrame(UnitAnswer& a, uint8_t server, uint8_t request, const uint8_t* payload, int n) {
    int length = 5 + n;
    a.put(U_ESC);
    a.put(server);
    a.put(request);
    a.put(static_cast<uint8_t>(length));
    a.put(static_cast<uint8_t>(length >> 8));
    for (int i = 0; i < n; ++i) a.put(payload[i]);
}

int unitFan(const SimUnitInfo& u) { return u.fanValue >= 0 ? u.fanValue : u.preset; }

// A cooling-unit command (both frame kinds): false when it is refused.
bool unitCommand(SimUnitInfo& u, int command, int a, int b, int c2, int d) {
    switch (command) {
    case 0:
        if (a == 4) {
            ++u.resets;
            unitPowerOn(u);
        }
        return true;
    case 1:
        u.preset = a;
        return true;
    case 2:
        return true;
    case 3:
        if (a < 0 || a >= SIM_UNIT_LEDS) return false;
        u.led[a][0] = static_cast<uint8_t>(b);
        u.led[a][1] = static_cast<uint8_t>(c2);
        u.led[a][2] = static_cast<uint8_t>(d);
        return true;
    default:
        return false;
    }
}

// A system request ('<') to a unit that speaks the binary frame.
void unitSystem(int unit, SimUnitInfo& u, const uint8_t* f, int n, UnitAnswer& a) {
    uint8_t request = f[2];
    if (request == 'A' && n >= 8) {
        uint8_t p[3 + U_VERSION] = {f[5], f[6], f[7]};
        memcpy(p + 3, unitVersion[unit], strlen(unitVersion[unit]));
        unitBinFrame(a, '>', 'A', p, sizeof(p));
        return;
    }
    if (request >= 'B' && request <= 'E') {
        if (request == 'E') ++u.resets;
        a.put(U_ACK);
        return;
    }
    a.put(U_NAK);
}

// A binary frame to the unit.
void unitBinary(int unit, SimUnitInfo& u, const uint8_t* f, int n, UnitAnswer& a) {
    uint8_t server = f[1], request = f[2];
    bool isShort = u.mode == SIM_UNIT_SHORT;
    if (server == '<') {
        unitSystem(unit, u, f, n, a);
        return;
    }
    if (unit == SIM_UNIT_POWER) {
        if (server != '{' || request != 'I' || n < 7 || n != (f[6] == 32 ? 8 : 7)) {
            a.put(U_NAK);
            return;
        }
        uint8_t p[2 + SIM_UNIT_SUPPLIES] = {f[5], f[6]};
        int count = isShort ? 0 : u.supplies;
        for (int s = 0; s < count; ++s) p[2 + s] = static_cast<uint8_t>(u.supply[s] & 3);
        unitBinFrame(a, '}', 'I', p, 2 + count);
        return;
    }
    if (server != '{' || request != 'J' || n < 6) {
        a.put(U_NAK);
        return;
    }
    int command = f[5];
    int want = command == 2 ? 6 : command == 3 ? 10 : 7;
    if (n != want || !unitCommand(u, command, n > 6 ? f[6] : 0, n > 7 ? f[7] : 0, n > 8 ? f[8] : 0,
                                  n > 9 ? f[9] : 0)) {
        a.put(U_NAK);
        return;
    }
    if (command != 2) {
        a.put(U_ACK);
        return;
    }
    uint8_t p[2] = {2, static_cast<uint8_t>(unitFan(u))};
    unitBinFrame(a, '}', 'J', p, isShort ? 1 : 2);
}

// An STX frame to the unit.
void unitStx(SimUnitInfo& u, const uint8_t* f, UnitAnswer& a) {
    int sum = 0;
    for (int i = 0; i < U_STX_FRAME; ++i)
        if (i != 6) sum += f[i];
    if (f[7] != U_ETX || static_cast<uint8_t>(sum) != f[6] || !unitCommand(u, f[1], f[2], f[3], f[4], f[5])) {
        a.put(U_NAK);
        return;
    }
    uint8_t r[U_STX_FRAME];
    memcpy(r, f, sizeof(r));
    if (f[1] == 2) {
        r[2] = static_cast<uint8_t>(unitFan(u));
        r[3] = r[4] = r[5] = 0;
    }
    sum = 0;
    for (int i = 0; i < U_STX_FRAME; ++i)
        if (i != 6) sum += r[i];
    r[6] = static_cast<uint8_t>(sum);
    a.put(U_ACK);
    int n = u.mode == SIM_UNIT_SHORT ? U_STX_FRAME - 1 : U_STX_FRAME;
    for (int i = 0; i < n; ++i) a.put(r[i]);
}

void unitLog(SimUnit& u, const uint8_t* f, int n, uint8_t answer) {
    SimUnitFrame e{};
    e.us = unitNowUs();
    if (f[0] == U_STX) {
        e.type = 1;
        e.command = f[1];
        e.a = f[2];
    } else {
        e.type = 2;
        e.server = f[1];
        e.request = f[2];
        e.command = n > 5 ? f[5] : 0;
        e.a = n > 6 ? f[6] : 0;
    }
    e.answer = answer;
    u.log[u.frames % SIM_UNIT_FRAME_LOG] = e;
    ++u.frames;
}

// A whole frame heard at the multiplexer position.
void unitFrame(int position, const uint8_t* f, int n, int fd) {
    if (position < 1 || position > SIM_UNIT_COUNT) return;
    int unit = position - 1;
    UnitAnswer a;
    {
        std::lock_guard<std::mutex> lock(simUnitsMutex);
        SimUnit& u = simUnits[unit];
        bool stx = f[0] == U_STX;
        // Cooling unit 2 reads only the STX frame, the others only the
        // binary one; a silent unit answers nothing.
        bool speaks = unit == SIM_UNIT_FAN2 ? stx : !stx;
        if (speaks && u.info.mode != SIM_UNIT_SILENT) {
            if (stx) unitStx(u.info, f, a);
            else unitBinary(unit, u.info, f, n, a);
        }
        unitLog(u, f, n, a.n > 0 ? a.data[0] : 0);
    }
    if (a.n > 0) unitWriteAll(fd, a.data, a.n);
}

// ----- the line -----------------------------------------------------------

struct UnitParser {
    uint8_t buf[U_FRAME_MAX];
    int n = 0;
    int need = 0;          // bytes of the frame, 0 while not known
    int position = 0;      // multiplexer position at its first byte
    int64_t lastUs = 0;
};
UnitParser simUnitsParser;

void unitByte(UnitParser& p, uint8_t byte, int fd) {
    if (p.n == 0) {
        if (byte != U_ESC && byte != U_STX) return;
        p.position = static_cast<int>((simBoardOut() >> U_MUX_SHIFT) & 3);
        p.need = byte == U_STX ? U_STX_FRAME : 0;
    }
    p.buf[p.n++] = byte;
    if (p.need == 0 && p.n == 5) {
        int length = unitLe16(p.buf + 3);
        if (length < 5 || length > U_FRAME_MAX) {
            p.n = 0;
            return;
        }
        p.need = length;
    }
    if (p.need != 0 && p.n >= p.need) {
        unitFrame(p.position, p.buf, p.n, fd);
        p.n = 0;
        p.need = 0;
    }
}

void unitWake() {
    uint64_t one = 1;
    if (simUnitsWakeFd >= 0 && write(simUnitsWakeFd, &one, sizeof(one)) < 0) {
        // The counter is full: the task is woken anyway.
    }
}

void* unitLineTask(void*) {
    UnitParser& ps = simUnitsParser;
    ps.n = 0;
    static uint8_t chunk[U_FRAME_MAX];
    // The paced bytes arrive on time only under a small timer slack.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    while (simUnitsRunning) {
        int fd = simSerialMaster(SIM_SERIAL_S2);
        if (fd < 0) {
            usleep(2000);
            continue;
        }
        int timeoutMs = -1;
        if (ps.n != 0) {
            int64_t left = U_GAP_MS - (unitNowUs() - ps.lastUs) / 1000 + 1;
            timeoutMs = platRealMs(left > 0 ? static_cast<int>(left) : 1);
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {simUnitsWakeFd, POLLIN, 0}};
        int r = poll(p, simUnitsWakeFd >= 0 ? 2 : 1, timeoutMs);
        if (r > 0 && (p[1].revents & POLLIN) != 0) {
            uint64_t count;
            if (read(simUnitsWakeFd, &count, sizeof(count)) < 0) {
                // Already drained.
            }
        }
        if (r <= 0 || (p[0].revents & POLLIN) == 0) {
            if (r > 0 && p[0].revents != 0) usleep(1000);   // hang-up or error without data
            if (ps.n != 0 && (unitNowUs() - ps.lastUs) / 1000 > U_GAP_MS) ps.n = 0;
            continue;
        }
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) continue;
        unitPaceBytes(static_cast<int>(n));
        for (ssize_t i = 0; i < n; ++i) unitByte(ps, chunk[i], fd);
        ps.lastUs = unitNowUs();
    }
    return nullptr;
}

// ----- words of the keys and the command ------------------------------------

bool unitNumber(const char* text, int low, int high, int* value) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end != 0 || v < low || v > high) return false;
    *value = static_cast<int>(v);
    return true;
}

// Applies one set of words ("fan1 silent"); the caller holds the mutex. 0,
// or 1 with the fault in err (nothing changed).
int unitApplyLocked(int argc, char** argv, char* err, size_t errSize) {
    if (argc < 2) {
        snprintf(err, errSize, "a unit and what it does");
        return 1;
    }
    int unit = -1;
    for (int i = 0; i < SIM_UNIT_COUNT; ++i)
        if (strcmp(argv[0], unitWord[i]) == 0) unit = i;
    if (unit < 0) {
        snprintf(err, errSize, "\"%s\" is not a unit (fan1, fan2 or power)", argv[0]);
        return 1;
    }
    SimUnitInfo& u = simUnits[unit].info;
    if (argc == 2) {
        for (int m = 0; m < 3; ++m) {
            if (strcmp(argv[1], modeWord[m]) != 0) continue;
            u.mode = m;
            return 0;
        }
    }
    if (unit != SIM_UNIT_POWER && argc == 3 && strcmp(argv[1], "value") == 0) {
        int v;
        if (strcmp(argv[2], "preset") == 0) v = -1;
        else if (!unitNumber(argv[2], 0, 15, &v)) {
            snprintf(err, errSize, "fan value \"%s\" is not 0 to 15 or preset", argv[2]);
            return 1;
        }
        u.fanValue = v;
        return 0;
    }
    if (unit == SIM_UNIT_POWER && argc == 3 && strcmp(argv[1], "supplies") == 0) {
        int v;
        if (!unitNumber(argv[2], 1, SIM_UNIT_SUPPLIES, &v)) {
            snprintf(err, errSize, "supplies \"%s\" is not 1 to 4", argv[2]);
            return 1;
        }
        u.supplies = v;
        return 0;
    }
    if (unit == SIM_UNIT_POWER && argc == 4 && strcmp(argv[1], "supply") == 0) {
        int s, v;
        if (!unitNumber(argv[2], 1, SIM_UNIT_SUPPLIES, &s) || !unitNumber(argv[3], 0, 3, &v)) {
            snprintf(err, errSize, "supply \"%s\" state \"%s\": a supply 1 to 4 and a state 0 to 3", argv[2], argv[3]);
            return 1;
        }
        u.supply[s - 1] = v;
        return 0;
    }
    // The forms of the usage, one after the other.
    size_t at = static_cast<size_t>(snprintf(err, errSize, "usage: "));
    for (const char* c = UNIT_USAGE; *c != 0 && at + 4 < errSize; ++c) {
        if (*c != '\n') err[at++] = *c;
        else if (c[1] != 0) at += static_cast<size_t>(snprintf(err + at, errSize - at, " | "));
    }
    err[at < errSize ? at : errSize - 1] = 0;
    return 1;
}

void unitCommandFn(int argc, char** argv, SimReply* reply) {
    char err[256];
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    if (unitApplyLocked(argc - 1, argv + 1, err, sizeof(err)) != 0) simReplyf(reply, "error: %s\n", err);
}

struct UnitKeyScan {
    int errors;
};

void unitKeyLine(const char* value, void* ctx) {
    auto* scan = static_cast<UnitKeyScan*>(ctx);
    char buf[256];
    snprintf(buf, sizeof(buf), "%s", value);
    char* argv[8];
    int argc = 0;
    char* save = nullptr;
    for (char* t = strtok_r(buf, " \t", &save); t != nullptr && argc < 8; t = strtok_r(nullptr, " \t", &save))
        argv[argc++] = t;
    char err[256];
    if (unitApplyLocked(argc, argv, err, sizeof(err)) != 0) {
        simValueFault(value, "unit: %s", err);
        ++scan->errors;
    }
}

void unitState(SimReply* reply) {
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    if (!simUnitsRunning) return;
    for (int i = 0; i < SIM_UNIT_COUNT; ++i) {
        const SimUnit& su = simUnits[i];
        const SimUnitInfo& u = su.info;
        simReplyf(reply, "unit %s: %s %s", unitWord[i], modeWord[u.mode], i == SIM_UNIT_FAN2 ? "stx" : "binary");
        if (i == SIM_UNIT_POWER) {
            simReplyf(reply, " supplies %i states", u.supplies);
            for (int s = 0; s < u.supplies; ++s) simReplyf(reply, " %i", u.supply[s]);
        } else {
            simReplyf(reply, " preset %i fan %i%s led", u.preset, unitFan(u), u.fanValue >= 0 ? " (set)" : "");
            for (const auto& led : u.led) simReplyf(reply, " %i,%i,%i", led[0], led[1], led[2]);
        }
        simReplyf(reply, " resets %i frames %i\n", u.resets, su.frames);
    }
}

}  // namespace

int simUnitsInit() {
    simUnitsStop();
    UnitKeyScan scan{0};
    {
        std::lock_guard<std::mutex> lock(simUnitsMutex);
        unitResetAll();
        simEach("unit", unitKeyLine, &scan);
        // The pace key is checked by the I/O bus, which reads it too.
        simUnitsPace = simValueOn("pace", false);
    }
    simSerialSetPaced(SIM_SERIAL_S2, simUnitsPace);
    simUnitsLine.wireFree = 0;
    simUnitsParser.n = 0;
    if (simUnitsWakeFd < 0) simUnitsWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    simUnitsRunning = true;
    simUnitsThreadStarted = pthread_create(&simUnitsThread, nullptr, unitLineTask, nullptr) == 0;
    if (!simUnitsThreadStarted) {
        simUnitsRunning = false;
        fprintf(stderr, "sim units: the line thread cannot be started\n");
        ++scan.errors;
    }
    if (!simUnitsRegistered) {
        simAddCommand("unit", unitCommandFn, UNIT_USAGE);
        simAddState(unitState);
        simUnitsRegistered = true;
    }
    return scan.errors == 0 ? 0 : 1;
}

void simUnitsStop() {
    simUnitsRunning = false;
    unitWake();
    if (simUnitsThreadStarted) pthread_join(simUnitsThread, nullptr);
    simUnitsThreadStarted = false;
}

bool simUnitGet(int unit, SimUnitInfo* info) {
    if (unit < 0 || unit >= SIM_UNIT_COUNT || info == nullptr) return false;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    *info = simUnits[unit].info;
    return true;
}

void simUnitSetMode(int unit, int mode) {
    if (unit < 0 || unit >= SIM_UNIT_COUNT || mode < SIM_UNIT_ANSWER || mode > SIM_UNIT_SHORT) return;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    simUnits[unit].info.mode = mode;
}

void simUnitSetFanValue(int unit, int value) {
    if (unit < 0 || unit >= SIM_UNIT_POWER || value < -1 || value > 15) return;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    simUnits[unit].info.fanValue = value;
}

int simUnitSetSupplies(int count) {
    if (count < 1 || count > SIM_UNIT_SUPPLIES) return 1;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    simUnits[SIM_UNIT_POWER].info.supplies = count;
    return 0;
}

int simUnitSetSupply(int supply, int state) {
    if (supply < 1 || supply > SIM_UNIT_SUPPLIES || state < 0 || state > 3) return 1;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    simUnits[SIM_UNIT_POWER].info.supply[supply - 1] = state;
    return 0;
}

int simUnitFrameCount(int unit) {
    if (unit < 0 || unit >= SIM_UNIT_COUNT) return 0;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    return simUnits[unit].frames;
}

bool simUnitFrame(int unit, int index, SimUnitFrame* frame) {
    if (unit < 0 || unit >= SIM_UNIT_COUNT || frame == nullptr) return false;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    const SimUnit& u = simUnits[unit];
    int kept = u.frames < SIM_UNIT_FRAME_LOG ? u.frames : SIM_UNIT_FRAME_LOG;
    if (index < 0 || index >= kept) return false;
    int first = u.frames - kept;
    *frame = u.log[(first + index) % SIM_UNIT_FRAME_LOG];
    return true;
}

void simUnitClearFrames(int unit) {
    if (unit < 0 || unit >= SIM_UNIT_COUNT) return;
    std::lock_guard<std::mutex> lock(simUnitsMutex);
    simUnits[unit].frames = 0;
}
