// The simulated crosspoint chips.
//
// Chassis keys:
//   matrix none|8|48c|48|80c|80|160|288|576s|576 [first|second]
//       the matrix type (absent: none). It sets the 8-port pin (IN bit 5)
//       for 8 and the brisa pin (IN bit 4) for 48c and 80c, clearing them
//       otherwise, and places the chips of the type. On 576, "first" and
//       "second" set the role pins (IN bits 7-6) to 11 and 10, the first and
//       second board of a 576-port pair; without it the role pins stay as
//       the roles key gives them.
//
// Chips by type (address, identification, inputs x outputs):
//   48c, 48: 0, 12, 48 x 48 (byte registers)
//   80c, 80: 0, 75, 80 x 80 (byte)      160: 0, 74, 160 x 160 (byte)
//   288: 0, 14 (word registers)         576s: 0 and 1, 14 (word)
//   576: centre 2, 3, 0, 1 (14), input stage 10, 68, 8, 22 (46), output
//        stage 11, 13, 9, 39 (30), all word, 288 x 288
//
// Register model. A write segment begins with the register number (one
// byte, or two bytes high first on word chips) and may carry values for that
// register and the following ones (one byte or two bytes high first each); a
// read segment reads from the last register named on, one value per
// register. The page register (255, word chips 511) answers in every page.
//   page 0: register 1 the identification (read only); register 4 written
//           with 85 (word chips 2) is the strobe: every shadow output
//           register is latched; the other registers hold what was written.
//   page 3 (word chips 6): register n is the shadow of output n, the value
//           its input; a value that is no input pin leaves the output off.
//   page 10, page 14 (word chips only): input n enabled by 0, disabled by
//           64; output n enabled by 64, disabled by 0.
//   page 33: register 0 the monitor value; registers 1 and 2 the sensor
//           codes (sensor 0 in bits 0-3 of register 1, sensor 1 in bits 4-7,
//           sensors 2 and 3 likewise in register 2).
//
// Choices where the hardware leaves a detail open:
// - Power-up state: page 0, init registers 0, every shadow and latched
//   output off, on word chips every input and output disabled; sensor codes
//   6. The codes are physical and survive a reset.
// - The reset line (OUT bit 12, active low) is seen at each transfer: while
//   it is low the chips do not acknowledge and return to the power-up state.
//   A pulse that begins and ends between two transfers is not seen; the
//   driver writes every register it relies on after its reset.
// - A read after a write segment too short to name a register reads 0xFF.
// - The disable lines (OUT bits 13 and 14) leave the registers as they are;
//   they only stop the outputs from being driven (simXpointOutputsEnabled).
#include "XPOINT.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "BOARD.h"
#include "MS.h"
#include "SIM.h"

namespace {

constexpr int XP_MAX_CHIPS = 12;
constexpr int XP_PINS = 288;
constexpr int XP_PAGE0_REGS = 512;
constexpr uint32_t XP_IN_BRISA = 1u << 4, XP_IN_8PORT = 1u << 5, XP_IN_ROLES = 3u << 6;
constexpr uint32_t XP_OUT_RESET = 1u << 12, XP_OUT_DISABLE = (1u << 13) | (1u << 14);
constexpr int XP_SENSOR_PAGE = 33;
constexpr int XP_DEFAULT_CODE = 6;

struct SimChip {
    int address;
    bool word;
    int id;
    int pins;               // inputs = outputs
    int page;
    int ptr;                // register named last, -1 none
    int nack;               // transfers still to refuse, -1 every one
    int pageWrites;
    int strobes;
    int writes;
    int monitor;
    int code[4];
    uint16_t page0[XP_PAGE0_REGS];
    uint16_t shadow[XP_PINS];
    uint16_t latched[XP_PINS];
    uint16_t inEnable[XP_PINS];
    uint16_t outEnable[XP_PINS];
};

struct SimChipPlace {
    int address;
    bool word;
    int id;
    int pins;
};

// Placement of the chips per type, as the chassis is built.
struct SimTypePlace {
    const char* name;
    int count;
    SimChipPlace chips[XP_MAX_CHIPS];
};
const SimTypePlace xpTypes[MS_TYPE_COUNT] = {
    {"none", 0, {}},
    {"8", 0, {}},
    {"48c", 1, {{0, false, 12, 48}}},
    {"48", 1, {{0, false, 12, 48}}},
    {"80c", 1, {{0, false, 75, 80}}},
    {"80", 1, {{0, false, 75, 80}}},
    {"160", 1, {{0, false, 74, 160}}},
    {"288", 1, {{0, true, 14, 288}}},
    {"576s", 2, {{0, true, 14, 288}, {1, true, 14, 288}}},
    {"576", 12, {{2, true, 14, 288}, {3, true, 14, 288}, {0, true, 14, 288}, {1, true, 14, 288},
                 {10, true, 46, 288}, {68, true, 46, 288}, {8, true, 46, 288}, {22, true, 46, 288},
                 {11, true, 30, 288}, {13, true, 30, 288}, {9, true, 30, 288}, {39, true, 30, 288}}},
};

std::mutex xpLock;
bool xpPresent = false;
int xpType = 0;
int xpChipCount = 0;
SimChip xpChips[XP_MAX_CHIPS];
int xpOpens = 0;

int pageReg(const SimChip& c) { return c.word ? 511 : 255; }
int xpPageOf(const SimChip& c) { return c.word ? 6 : 3; }
int strobeValue(const SimChip& c) { return c.word ? 2 : 85; }
int disconnectValue(const SimChip& c) {
    if (c.word) return 511;
    return c.id == 12 ? 63 : 255;
}

void powerUp(SimChip& c) {
    c.page = 0;
    c.ptr = -1;
    c.monitor = 0;
    memset(c.page0, 0, sizeof(c.page0));
    for (int i = 0; i < XP_PINS; ++i) {
        c.shadow[i] = c.latched[i] = static_cast<uint16_t>(disconnectValue(c));
        c.inEnable[i] = 64;
        c.outEnable[i] = 0;
    }
}

SimChip* chipAtLocked(int address) {
    for (int i = 0; i < xpChipCount; ++i)
        if (xpChips[i].address == address) return &xpChips[i];
    return nullptr;
}

void writeReg(SimChip& c, int reg, int value) {
    ++c.writes;
    if (reg == pageReg(c)) {
        c.page = value;
        ++c.pageWrites;
        return;
    }
    if (c.page == 0) {
        if (reg == 4) {
            if (value == strobeValue(c)) {
                memcpy(c.latched, c.shadow, sizeof(c.latched));
                ++c.strobes;
            }
        } else if (reg != 1 && reg >= 0 && reg < XP_PAGE0_REGS) {
            c.page0[reg] = static_cast<uint16_t>(value);
        }
    } else if (c.page == xpPageOf(c)) {
        if (reg >= 0 && reg < c.pins) c.shadow[reg] = static_cast<uint16_t>(value);
    } else if (c.word && c.page == 10) {
        if (reg >= 0 && reg < c.pins) c.inEnable[reg] = static_cast<uint16_t>(value);
    } else if (c.word && c.page == 14) {
        if (reg >= 0 && reg < c.pins) c.outEnable[reg] = static_cast<uint16_t>(value);
    } else if (c.page == XP_SENSOR_PAGE) {
        if (reg == 0) c.monitor = value;
    }
}

int readReg(const SimChip& c, int page, int reg) {
    if (reg == pageReg(c)) return c.page;
    if (page == 0) {
        if (reg == 1) return c.id;
        return (reg >= 0 && reg < XP_PAGE0_REGS) ? c.page0[reg] : 0;
    }
    bool pin = reg >= 0 && reg < c.pins;
    if (page == xpPageOf(c)) return pin ? c.shadow[reg] : 0;
    if (c.word && page == 10) return pin ? c.inEnable[reg] : 0;
    if (c.word && page == 14) return pin ? c.outEnable[reg] : 0;
    if (page == XP_SENSOR_PAGE) {
        if (reg == 0) return c.monitor;
        if (reg == 1) return (c.code[0] & 15) | ((c.code[1] & 15) << 4);
        if (reg == 2) return (c.code[2] & 15) | ((c.code[3] & 15) << 4);
    }
    return 0;
}

void segmentWrite(SimChip& c, const uint8_t* buf, int len) {
    int width = c.word ? 2 : 1;
    if (len < width) {
        c.ptr = -1;
        return;
    }
    c.ptr = c.word ? ((buf[0] << 8) | buf[1]) : buf[0];
    for (int pos = width; pos + width <= len; pos += width) {
        int value = c.word ? ((buf[pos] << 8) | buf[pos + 1]) : buf[pos];
        writeReg(c, c.ptr, value);
        ++c.ptr;
    }
}

void segmentRead(SimChip& c, uint8_t* buf, int len) {
    if (c.ptr < 0) {
        memset(buf, 0xFF, static_cast<size_t>(len));
        return;
    }
    int width = c.word ? 2 : 1;
    int pos = 0;
    while (pos < len) {
        int value = readReg(c, c.page, c.ptr++);
        if (width == 2) {
            buf[pos++] = static_cast<uint8_t>(value >> 8);
            if (pos < len) buf[pos++] = static_cast<uint8_t>(value);
        } else {
            buf[pos++] = static_cast<uint8_t>(value);
        }
    }
}

// Port whose input reaches (chip index, pin) of the driver's chip table.
int portByInput(const MsTypeEntry& t, int chip, int pin) {
    for (int i = 0; i < t.ports; ++i)
        if (t.port[i].inChip == chip && t.port[i].inPin == pin) return i + 1;
    return 0;
}

// Latched input pin of an output of the driver's chip n; -1 none.
int latchedOfLocked(const MsTypeEntry& t, int chip, int out) {
    if (chip < 0 || chip >= t.chipCount) return -1;
    SimChip* c = chipAtLocked(t.chips[chip].address);
    if (c == nullptr || out < 0 || out >= c->pins) return -1;
    int in = c->latched[out];
    return in < c->pins ? in : -1;
}

int latchedInputLocked(int outPort) {
    const MsTypeEntry& t = msTypeTable[xpType];
    if (t.chips == nullptr || t.port == nullptr || outPort < 1 || outPort > t.ports) return 0;
    const MsPortEntry& o = t.port[outPort - 1];
    int pin = latchedOfLocked(t, o.outChip, o.outPin);
    if (pin < 0) return 0;
    if (t.outMux == nullptr || t.inMux == nullptr) return portByInput(t, o.outChip, pin);
    // Three stages: back from the output stage through the centre to the
    // input stage.
    const MsOutMuxEntry& om = t.outMux[outPort - 1];
    for (const MsOutPath& path : om.path) {
        if (path.stageChip != o.outChip || path.stageIn != pin) continue;
        int centreIn = latchedOfLocked(t, path.centreChip, path.centreOut);
        if (centreIn < 0) return 0;
        for (int i = 0; i < t.ports; ++i) {
            const MsInMuxEntry& im = t.inMux[i];
            int stageOut = -1;
            if (im.centreChipA == path.centreChip && im.centreInA == centreIn) stageOut = im.outA;
            if (im.centreChipB == path.centreChip && im.centreInB == centreIn) stageOut = im.outB;
            if (stageOut < 0) continue;
            return latchedOfLocked(t, im.inChip, stageOut) == t.port[i].inPin ? i + 1 : 0;
        }
        return 0;
    }
    return 0;
}

// ----- chassis key, command and state -----------------------------------

int readMatrixKey(int* type, uint32_t* roles) {
    *type = 0;
    *roles = 0xFFFFFFFF;   // keep the role pins
    const char* v = simValue("matrix");
    if (v == nullptr) return 0;
    char name[32] = {0}, role[32] = {0}, more[2] = {0};
    int n = sscanf(v, "%31s %31s %1s", name, role, more);
    if (n == 3) {
        simValueFault(v, "matrix: \"%s\": nothing may follow the role", v);
        return 1;
    }
    int found = -1;
    for (int i = 0; i < MS_TYPE_COUNT; ++i)
        if (n >= 1 && strcmp(name, xpTypes[i].name) == 0) found = i;
    if (found < 0) {
        simValueFault(v, "matrix: \"%s\" is not none, 8, 48c, 48, 80c, 80, 160, 288, 576s or 576", v);
        return 1;
    }
    *type = found;
    if (n == 2) {
        if (found != 9 || (strcmp(role, "first") != 0 && strcmp(role, "second") != 0)) {
            simValueFault(v, "matrix: \"%s\": only 576 takes first or second", v);
            return 1;
        }
        *roles = strcmp(role, "first") == 0 ? (3u << 6) : (2u << 6);
    }
    return 0;
}

constexpr char XP_TEMPERATURE_USAGE[] = "temperature CODE (0 to 15)";

void commandTemperature(int argc, char** argv, SimReply* reply) {
    char* end = nullptr;
    long code = argc == 2 ? strtol(argv[1], &end, 10) : -1;
    if (argc != 2 || end == argv[1] || *end != 0 || code < 0 || code > 15) {
        simReplyUsage(reply, XP_TEMPERATURE_USAGE);
        return;
    }
    simXpointSetTemperature(static_cast<int>(code));
    simReplyf(reply, "ok\n");
}

void xpointState(SimReply* reply) {
    int type;
    {
        std::lock_guard<std::mutex> lock(xpLock);
        type = xpType;
    }
    simReplyf(reply, "matrix type: %d (%s)\n", type, xpTypes[type].name);
    const MsTypeEntry& t = msTypeTable[type];
    if (t.chips == nullptr || xpTypes[type].count == 0) {
        simReplyf(reply, "crosspoint: none\n");
        return;
    }
    simReplyf(reply, "crosspoint outputs: %s\n", simXpointOutputsEnabled() ? "enabled" : "disabled");
    std::lock_guard<std::mutex> lock(xpLock);
    for (int out = 1; out <= t.ports; ++out) {
        int in = latchedInputLocked(out);
        if (in != 0) simReplyf(reply, "output %d <- input %d\n", out, in);
    }
}

}  // namespace

int simXpointInit() {
    int type = 0;
    uint32_t roles = 0;
    int errors = readMatrixKey(&type, &roles);
    uint32_t in = 0;
    if (type == 1) in |= XP_IN_8PORT;
    if (type == 2 || type == 4) in |= XP_IN_BRISA;
    if (simValue("matrix") != nullptr) simBoardSetIn(XP_IN_8PORT | XP_IN_BRISA, in);
    if (roles != 0xFFFFFFFF) simBoardSetIn(XP_IN_ROLES, roles);
    {
        std::lock_guard<std::mutex> lock(xpLock);
        xpType = type;
        xpChipCount = xpTypes[type].count;
        xpOpens = 0;
        for (int i = 0; i < xpChipCount; ++i) {
            const SimChipPlace& p = xpTypes[type].chips[i];
            SimChip& c = xpChips[i];
            memset(&c, 0, sizeof(c));
            c.address = p.address;
            c.word = p.word;
            c.id = p.id;
            c.pins = p.pins;
            for (int& code : c.code) code = XP_DEFAULT_CODE;
            powerUp(c);
        }
        xpPresent = true;
    }
    simAddCommand("temperature", commandTemperature, XP_TEMPERATURE_USAGE);
    simAddState(xpointState);
    return errors;
}

void simXpointStop() {
    std::lock_guard<std::mutex> lock(xpLock);
    xpPresent = false;
}

int simXpointType() {
    std::lock_guard<std::mutex> lock(xpLock);
    return xpType;
}

bool simI2cOpen() {
    std::lock_guard<std::mutex> lock(xpLock);
    if (!xpPresent) return false;
    ++xpOpens;
    return true;
}

int simI2cOpens() {
    std::lock_guard<std::mutex> lock(xpLock);
    return xpOpens;
}

int simI2cTransfer(const PlatI2cMsg* msgs, int count) {
    if (msgs == nullptr || count <= 0) {
        errno = EINVAL;
        return -1;
    }
    uint32_t out = simBoardOut();
    std::lock_guard<std::mutex> lock(xpLock);
    if (!xpPresent) {
        errno = ENODEV;
        return -1;
    }
    bool inReset = (out & XP_OUT_RESET) == 0;
    if (inReset) {
        for (int i = 0; i < xpChipCount; ++i) powerUp(xpChips[i]);
        errno = EREMOTEIO;
        return -1;
    }
    // An injected NACK refuses the whole transfer and counts once.
    for (int i = 0; i < count; ++i) {
        SimChip* c = chipAtLocked(msgs[i].addr);
        if (c == nullptr) {
            errno = EREMOTEIO;
            return -1;
        }
        if (c->nack != 0) {
            if (c->nack > 0) --c->nack;
            errno = EREMOTEIO;
            return -1;
        }
    }
    for (int i = 0; i < count; ++i) {
        SimChip* c = chipAtLocked(msgs[i].addr);
        if (msgs[i].buf == nullptr && msgs[i].len > 0) {
            errno = EINVAL;
            return -1;
        }
        if (msgs[i].flags & PLAT_I2C_M_RD)
            segmentRead(*c, msgs[i].buf, msgs[i].len);
        else
            segmentWrite(*c, msgs[i].buf, msgs[i].len);
    }
    return 0;
}

void simXpointSetNack(int address, int count) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    if (c != nullptr) c->nack = count;
}

void simXpointSetTemperature(int code) {
    std::lock_guard<std::mutex> lock(xpLock);
    for (int i = 0; i < xpChipCount; ++i)
        for (int& s : xpChips[i].code) s = code & 15;
}

void simXpointSetSensor(int address, int sensor, int code) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    if (c != nullptr && sensor >= 0 && sensor < 4) c->code[sensor] = code & 15;
}

int simXpointRegister(int address, int page, int reg) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    return c == nullptr ? -1 : readReg(*c, page, reg);
}

int simXpointLatched(int address, int out) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    if (c == nullptr || out < 0 || out >= c->pins) return -1;
    return c->latched[out] < c->pins ? c->latched[out] : -1;
}

int simXpointPageWrites(int address) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    return c == nullptr ? 0 : c->pageWrites;
}

int simXpointStrobes(int address) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    return c == nullptr ? 0 : c->strobes;
}

int simXpointWrites(int address) {
    std::lock_guard<std::mutex> lock(xpLock);
    SimChip* c = chipAtLocked(address);
    return c == nullptr ? 0 : c->writes;
}

int simXpointLatchedInput(int outPort) {
    std::lock_guard<std::mutex> lock(xpLock);
    return latchedInputLocked(outPort);
}

bool simXpointOutputsEnabled() { return (simBoardOut() & XP_OUT_DISABLE) == 0; }
