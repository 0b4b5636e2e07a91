// The crosspoint chip driver and the matrix type.
//
// Every call comes from taskMAIN at start-up and from taskSWITCH afterwards,
// so the page cache and the strobe flags of the chip tables are kept without
// a lock; each I2C transfer runs under the bus mutex of the I2C driver.
#include "MS.h"

#include "CFG.h"
#include "I2C.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIO.h"
#include "SNMP.h"
#include "UTIL.h"

// ---------------------------------------------------------------------------
// Register maps and init tables of the chip kinds.
// ---------------------------------------------------------------------------
const MsRegMap msReg048 = {63, 30, 31, 255, 3, -1, -1};
const MsRegMap msReg080 = {255, 30, 31, 255, 3, -1, -1};
const MsRegMap msReg160 = {255, 30, 31, 255, 3, -1, -1};
const MsRegMap msReg288 = {511, 67, 65, 511, 6, 10, 14};
const MsRegMap msReg288I = {511, 67, 65, 511, 6, 10, 14};
const MsRegMap msReg288O = {511, 67, 65, 511, 6, 10, 14};

const MsCfgPair msCfg048[] = {{3, 40}, {15, 16}, {-1, 0}};
const MsCfgPair msCfg080[] = {{3, 40}, {-1, 0}};
const MsCfgPair msCfg160[] = {{10, 33}, {3, 40}, {-1, 0}};
const MsCfgPair msCfg288[] = {{0, 170}, {0, 0}, {5, 128}, {6, 128}, {3, 40}, {7, 8}, {-1, 0}};
const MsCfgPair msCfg288I[] = {{0, 170}, {0, 0}, {5, 128}, {6, 128}, {3, 40}, {7, 8}, {-1, 0}};
const MsCfgPair msCfg288O[] = {{0, 170}, {0, 0}, {5, 128}, {6, 128}, {3, 40}, {7, 8}, {-1, 0}};

// ---------------------------------------------------------------------------
// Chip tables.
// ---------------------------------------------------------------------------
#define MS_CHIP(addr, word, id, pins, reg, cfg) {addr, word, id, pins, pins, &reg, cfg, 0, -1, {0, 0, 0, 0}}
#define MS_CHIP_END {-1, 0, 0, 0, 0, nullptr, nullptr, 0, -1, {0, 0, 0, 0}}

MsChipEntry msChip048c[] = {MS_CHIP(0, 0, 12, 48, msReg048, msCfg048), MS_CHIP_END};
MsChipEntry msChip048[] = {MS_CHIP(0, 0, 12, 48, msReg048, msCfg048), MS_CHIP_END};
MsChipEntry msChip080c[] = {MS_CHIP(0, 0, 75, 80, msReg080, msCfg080), MS_CHIP_END};
MsChipEntry msChip080[] = {MS_CHIP(0, 0, 75, 80, msReg080, msCfg080), MS_CHIP_END};
MsChipEntry msChip160[] = {MS_CHIP(0, 0, 74, 160, msReg160, msCfg160), MS_CHIP_END};
MsChipEntry msChip288[] = {MS_CHIP(0, 1, 14, 288, msReg288, msCfg288), MS_CHIP_END};
MsChipEntry msChip576s[] = {MS_CHIP(0, 1, 14, 288, msReg288, msCfg288), MS_CHIP(1, 1, 14, 288, msReg288, msCfg288),
                            MS_CHIP_END};
MsChipEntry msChip576[] = {
    // centre stage, chips 0-3
    MS_CHIP(2, 1, 14, 288, msReg288, msCfg288), MS_CHIP(3, 1, 14, 288, msReg288, msCfg288),
    MS_CHIP(0, 1, 14, 288, msReg288, msCfg288), MS_CHIP(1, 1, 14, 288, msReg288, msCfg288),
    // input stage, chips 4-7
    MS_CHIP(10, 1, 46, 288, msReg288I, msCfg288I), MS_CHIP(68, 1, 46, 288, msReg288I, msCfg288I),
    MS_CHIP(8, 1, 46, 288, msReg288I, msCfg288I), MS_CHIP(22, 1, 46, 288, msReg288I, msCfg288I),
    // output stage, chips 8-11
    MS_CHIP(11, 1, 30, 288, msReg288O, msCfg288O), MS_CHIP(13, 1, 30, 288, msReg288O, msCfg288O),
    MS_CHIP(9, 1, 30, 288, msReg288O, msCfg288O), MS_CHIP(39, 1, 30, 288, msReg288O, msCfg288O),
    MS_CHIP_END};

// ---------------------------------------------------------------------------
// Port maps. The pins follow the wiring of each chassis; the tables are
// built at compile time from the wiring pattern of the backplane. No chip
// pin serves two ports, neither as input nor as output.
// ---------------------------------------------------------------------------
namespace {

template <int N>
struct MsPortRows {
    MsPortEntry row[N];
};
struct MsMuxRows {
    MsInMuxEntry in[576];
    MsOutMuxEntry out[576];
};

// Single chip of n pins: input pin (a*k + b) mod n, output pin (c*k + d)
// mod n for row k, a and c prime to n.
template <int N>
constexpr MsPortRows<N> msSingleChip(int a, int b, int c, int d) {
    MsPortRows<N> t{};
    for (int k = 0; k < N; ++k)
        t.row[k] = {k / 8 + 1, k % 8 + 1, (a * k + b) % N, (c * k + d) % N, 0, 0, 0};
    return t;
}

// 288-pin chips: ports in groups of 24 twelve pins apart.
constexpr int msPin288(int base, int k) { return (base + 12 * (k % 24) + k / 24) % 288; }

constexpr MsPortRows<288> msMake288() {
    MsPortRows<288> t{};
    for (int k = 0; k < 288; ++k) t.row[k] = {k / 8 + 1, k % 8 + 1, msPin288(251, k), msPin288(197, k), 0, 0, 0};
    return t;
}

// Two chips: the first half is fed by chip 1 and leaves through chip 0, the
// second half the other way round.
constexpr MsPortRows<576> msMake576s() {
    MsPortRows<576> t{};
    for (int k = 0; k < 576; ++k) {
        int j = k % 288;
        bool first = k < 288;
        t.row[k] = {k / 8 + 1, k % 8 + 1, msPin288(251, j), msPin288(197, j), first ? 1 : 0, first ? 0 : 1, 0};
    }
    return t;
}

// Three stages: 144 ports on each input-stage chip (4-7) and output-stage
// chip (8-11).
constexpr MsPortRows<576> msMake576() {
    MsPortRows<576> t{};
    for (int k = 0; k < 576; ++k) {
        int c = k / 144, j = k % 144;
        t.row[k] = {k / 8 + 1, k % 8 + 1, 16 + 12 * (j % 12) + j / 12, 189 - 12 * (j % 12) - j / 12, 4 + c, 8 + c, 0};
    }
    return t;
}

// The input-stage chip of a port drives its outputs 2j and 2j + 1 into the
// centre chips 0 and 1 (input chips 4 and 5) or 2 and 3 (6 and 7), at centre
// input (chip % 2) * 144 + j. Path 1 of an output port leaves through centre
// chip 0 (output chips 8, 9) or 1 (10, 11), path 2 through 2 or 3, at centre
// output (chip % 2) * 144 + j, into output-stage inputs 2j and 2j + 1.
constexpr MsMuxRows msMake576Mux() {
    MsMuxRows t{};
    for (int k = 0; k < 576; ++k) {
        int c = k / 144, j = k % 144;
        int pin = (c % 2) * 144 + j;
        int centreA = c;        // chip 4 -> 0, 5 -> 1, 6 -> 2, 7 -> 3
        int centreB = c ^ 1;    // chip 4 -> 1, 5 -> 0, 6 -> 3, 7 -> 2
        t.in[k] = {2 * j, 2 * j + 1, 4 + c, pin, centreA, pin, centreB};
        int path1 = c < 2 ? 0 : 1;
        int path2 = c < 2 ? 2 : 3;
        t.out[k] = {{{pin, path1, 2 * j, 8 + c}, {pin, path2, 2 * j + 1, 8 + c}}};
    }
    return t;
}

constexpr MsPortRows<48> msPortRows048c = msSingleChip<48>(5, 1, 7, 2);
constexpr MsPortRows<48> msPortRows048 = msSingleChip<48>(7, 3, 5, 11);
constexpr MsPortRows<80> msPortRows080c = msSingleChip<80>(9, 1, 7, 5);
constexpr MsPortRows<80> msPortRows080 = msSingleChip<80>(3, 7, 9, 2);
constexpr MsPortRows<160> msPortRows160 = msSingleChip<160>(7, 3, 3, 11);
constexpr MsPortRows<288> msPortRows288 = msMake288();
constexpr MsPortRows<576> msPortRows576s = msMake576s();
constexpr MsPortRows<576> msPortRows576 = msMake576();
constexpr MsMuxRows msMuxRows576 = msMake576Mux();

static_assert(msPortRows288.row[0].inPin == 251 && msPortRows288.row[0].outPin == 197);
static_assert(msPortRows288.row[1].inPin == 263 && msPortRows288.row[1].outPin == 209);
static_assert(msPortRows576.row[0].inPin == 16 && msPortRows576.row[0].outPin == 189);
static_assert(msPortRows576.row[1].inPin == 28 && msPortRows576.row[1].outPin == 177);
static_assert(msPortRows576.row[0].inChip == 4 && msPortRows576.row[0].outChip == 8);

}  // namespace

const MsPortEntry* const msPort048c = msPortRows048c.row;
const MsPortEntry* const msPort048 = msPortRows048.row;
const MsPortEntry* const msPort080c = msPortRows080c.row;
const MsPortEntry* const msPort080 = msPortRows080.row;
const MsPortEntry* const msPort160 = msPortRows160.row;
const MsPortEntry* const msPort288 = msPortRows288.row;
const MsPortEntry* const msPort576s = msPortRows576s.row;
const MsPortEntry* const msPort576 = msPortRows576.row;
const MsInMuxEntry* const msInMux576 = msMuxRows576.in;
const MsOutMuxEntry* const msOutMux576 = msMuxRows576.out;

// ---------------------------------------------------------------------------
// Temperature and fan tables by sensor code.
// ---------------------------------------------------------------------------
const int32_t msTemp160[16] = {-50, -45, -40, -30, -25, 0, 35, 50, 65, 80, 95, 110, 115, 125, 130, 140};
const int32_t msTemp288[16] = {-45, -30, -20, -10, 0, 10, 80, 90, 100, 110, 120, 130, 140, 140, 140, 140};
const int32_t msFan160[16] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 8, 12, 14, 15, 15, 15, 15};
const int32_t msFan288[16] = {0, 0, 0, 0, 0, 1, 6, 9, 12, 14, 15, 15, 15, 15, 15, 15};

// ---------------------------------------------------------------------------
// Matrix types.
// ---------------------------------------------------------------------------
const MsTypeEntry msTypeTable[MS_TYPE_COUNT] = {
    {"msGetType(): matrix chip missing or not recognized", "288 port matrix (emulated)", 288, 36, 1, nullptr, 0,
     msPortRows288.row, nullptr, nullptr, nullptr, nullptr},
    {"msGetType(): 8c port matrix", "8 port brisa matrix", 8, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {"msGetType(): 48c port matrix", "48 port brisa matrix", 48, 6, 0, msChip048c, 1, msPortRows048c.row, msTemp160,
     msFan160, nullptr, nullptr},
    {"msGetType(): 48 port matrix", "48 port vantor matrix", 48, 6, 1, msChip048, 1, msPortRows048.row, msTemp160,
     msFan160, nullptr, nullptr},
    {"msGetType(): 80c port matrix", "80 port brisa matrix", 80, 10, 0, msChip080c, 1, msPortRows080c.row, msTemp160,
     msFan160, nullptr, nullptr},
    {"msGetType(): 80 port matrix", "80 port vantor matrix", 80, 10, 1, msChip080c, 1, msPortRows080.row, msTemp160,
     msFan160, nullptr, nullptr},
    {"msGetType(): 160 port matrix", "160 port vantor matrix", 160, 20, 1, msChip160, 1, msPortRows160.row, msTemp160,
     msFan160, nullptr, nullptr},
    {"msGetType(): 288 port matrix", "288 port vantor matrix", 288, 36, 1, msChip288, 1, msPortRows288.row, msTemp288,
     msFan288, nullptr, nullptr},
    {"msGetType(): 576 port matrix (s)", "576 port vantor matrix (s)", 576, 72, 1, msChip576s, 2, msPortRows576s.row,
     msTemp288, msFan288, nullptr, nullptr},
    {"msGetType(): 576 port matrix", "576 port vantor matrix", 576, 72, 1, msChip576, 12, msPortRows576.row, msTemp288,
     msFan288, msMuxRows576.in, msMuxRows576.out},
};

std::atomic<int32_t> msType{0};
MsChipEntry* msChip = nullptr;
int32_t msChipCount = 0;
const MsPortEntry* msPort = nullptr;
const int32_t* msTemp = nullptr;
const int32_t* msFanPreset = nullptr;
const MsInMuxEntry* msInMux = nullptr;
const MsOutMuxEntry* msOutMux = nullptr;
int32_t msStatus = 0;
int32_t msTempMax[4] = {0, 0, 0, 0};
int32_t msTempTime = 0;
int32_t msID = 0;
std::atomic<int32_t> intPreset[2] = {7, 7};

const char* mibTrapType = "unknown";
int32_t mibTrapStatus = 0;
int32_t mibTrapTemp = 0;

namespace {

constexpr int MS_SENSOR_PAGE = 33;
constexpr int MS_TEMP_PERIOD = 30000;
// Trap numbers, gate bits and variable numbers of the status and
// temperature traps.
constexpr int MS_TRAP_STATUS = 1;
constexpr int MS_TRAP_TEMPERATURE = 2;
constexpr uint32_t MS_GATE_STATUS = 0x2;
constexpr uint32_t MS_GATE_TEMPERATURE = 0x4;

// Sends trap number with value as its one variable (of the same number)
// when its gate is open and the value differs from the variable's; the
// variable takes the value either way, so that it holds the last event.
void msDoTrap(int32_t& variable, uint32_t gate, int number, int value) {
    const bool changed = value != variable;
    variable = value;
    if (!changed || !lanTrapEnabled(gate)) return;
    const SnmpTrapVar v[] = {{number, static_cast<uint32_t>(value)}};
    snmpSendTrap(number, v, 1);
}

// Register of the last chip write that failed, for the failure lines of the
// operations that write many registers.
int msFailReg = -1;

bool msChipValid(int chip) { return msChip != nullptr && chip >= 0 && chip < msChipCount; }

// One register write to chip n of the table, byte or word by its mode.
int msWrite(int chip, int reg, int value) {
    const MsChipEntry& c = msChip[chip];
    int r = c.wordMode ? i2cWriteWord(&i2cBP, c.address, reg, value) : i2cWriteByte(&i2cBP, c.address, reg, value);
    if (r != 0) msFailReg = reg;
    return r;
}

int msRead(int chip, int reg) {
    const MsChipEntry& c = msChip[chip];
    return c.wordMode ? i2cReadWord(&i2cBP, c.address, reg) : i2cReadByte(&i2cBP, c.address, reg);
}

// Collects the failures of one operation over many chips: the first failed
// write of each chip is logged with the chip and its register, and the
// operation gives 3.
struct MsFailures {
    const char* fn;
    uint32_t logged = 0;
    int result = 0;
    // true when the write succeeded.
    bool check(int chip, int r) {
        if (r == 0) return true;
        result = 3;
        uint32_t bit = (chip >= 0 && chip < 32) ? 1u << chip : 0;
        if ((logged & bit) == 0) logPrint(4, "%s(): CHIP=%i REG=%i write failed", fn, chip, msFailReg);
        logged |= bit;
        return false;
    }
};

// Settings of a type; the chip records start over with no page known.
void msApplyType(int type) {
    const MsTypeEntry& t = msTypeTable[type];
    g_nPortCount = t.ports;
    g_nModulCount = t.slots;
    g_nCpuWithOsd = t.osd;
    msChip = t.chips;
    msChipCount = t.chips != nullptr ? t.chipCount : 0;
    msPort = t.port;
    msTemp = t.temp;
    msFanPreset = t.fan;
    msInMux = t.inMux;
    msOutMux = t.outMux;
    mibTrapType = t.typeText;
    for (int i = 0; i < msChipCount; ++i) {
        msChip[i].flags = 0;
        msChip[i].page = -1;
    }
    if (type == 1 || type == 2 || type == 4) modMyData.version[7] = 'c';
}

}  // namespace

int msInit() {
    msType = 0;
    g_nCpuWithOsd = 0;
    g_nMasterCpu = 0;
    g_nSlaveCpu = 0;
    msTempTime = 0;
    pioWDToggle();
    if (!pioMSSlave()) i2cInit();
    mibTrapType = "unknown";
    mibTrapStatus = 0;
    mibTrapTemp = 0;
    msType = msGetType();
    return 0;
}

int msGetType() {
    int type = 0;
    if (pioMS8c()) {
        type = 1;
    } else if (pioMSSlave()) {
        type = 9;
        g_nMasterCpu = pioMSMaster();
        g_nSlaveCpu = pioMSSlave();
    } else {
        msSetPage(0, 0, 1);
        msID = i2cReadByte(&i2cBP, 0, 1);
        if (msID == 12) type = 3;
        else if (msID == 75) type = 5;
        else if (msID == 74) type = 6;
        if (type == 0) {
            msSetPage(0, 0, 2);
            msID = i2cReadWord(&i2cBP, 0, 1);
            if (msID == 14) {
                msSetPage(0, 0, 3);
                if (i2cReadWord(&i2cBP, 1, 1) == 14) {
                    msSetPage(0, 0, 4);
                    type = i2cReadWord(&i2cBP, 2, 1) == 14 ? 9 : 8;
                    g_nMasterCpu = pioMSMaster();
                    g_nSlaveCpu = pioMSSlave();
                } else {
                    type = 7;
                }
            }
        }
        if ((type == 3 || type == 5) && pioMS48c()) type -= 1;
    }
    msApplyType(type);
    if (type == 9 && !g_nSlaveCpu) {
        for (int i = 0; i < msChipCount; ++i) {
            if (msSetPage(i, 0, 0) == 0 && msRead(i, 1) == msChip[i].id) msChip[i].flags |= MS_CHIP_ANSWERED;
        }
    }
    if (type == 0) {
        logAdd(7, msTypeTable[0].logText);
        return 0;
    }
    logAdd(2, msTypeTable[type].logText);
    return type;
}

int msSetPage(int chip, int page, int mode) {
    switch (mode) {
    case 0: {
        if (!msChipValid(chip)) return 0;
        MsChipEntry& c = msChip[chip];
        if (c.page == page) return 0;
        int r = msWrite(chip, c.reg->pageReg, page);
        // A page write that failed leaves the chip's page unknown, so the
        // next access selects it again.
        c.page = r == 0 ? page : -1;
        return r;
    }
    case 1:
        return i2cWriteByte(&i2cBP, 0, 255, page);
    case 2:
    case 3:
    case 4:
        return i2cWriteWord(&i2cBP, mode - 2, 511, page);
    default:
        return 3;
    }
}

int msReset() {
    pioOutOn(PIO_OUT_XP_DISABLE);
    pioOutOff(PIO_OUT_XP_RESET);
    sleepMS(50);
    pioOutOn(PIO_OUT_XP_RESET);
    sleepMS(500);
    msType = msGetType();
    if (msType == 0) return 0;
    if (msChip != nullptr && !g_nSlaveCpu) {
        msSetConfig();
        MsFailures f{"msReset"};
        for (int i = 0; i < msChipCount; ++i)
            for (int out = 0; out < msChip[i].outputs; ++out) f.check(i, msSetOutputDown(i, out));
        for (int i = 0; i < msChipCount; ++i) f.check(i, msSetTempMon(i, 1));
        msEnable();
        msSetStrobe();
    }
    msStatus = 1;
    msDoTrapStatus(1);
    return 0;
}

int msRestart() {
    mibTrapStatus = 0;
    msStatus = 1;
    msDoTrapStatus(1);
    return 0;
}

int msSetConfig() {
    MsFailures f{"msSetConfig"};
    for (int i = 0; i < msChipCount; ++i) {
        int r = msSetPage(i, 0, 0);
        f.check(i, r);
        if (r != 0) continue;
        for (const MsCfgPair* p = msChip[i].cfg; p != nullptr && p->reg >= 0; ++p) f.check(i, msWrite(i, p->reg, p->value));
    }
    return f.result;
}

int msCheckConfig() {
    MsFailures f{"msCheckConfig"};
    for (int i = 0; i < msChipCount; ++i) {
        int r = msSetPage(i, 0, 0);
        f.check(i, r);
        if (r == 0) {
            for (const MsCfgPair* p = msChip[i].cfg; p != nullptr && p->reg >= 0; ++p) {
                if (msChip[i].wordMode && p->reg == 0) continue;
                if (msRead(i, p->reg) != p->value) f.check(i, msWrite(i, p->reg, p->value));
            }
        }
        f.check(i, msSetTempMon(i, 1));
    }
    if (msEnable() != 0) f.result = 3;
    return f.result;
}

int msEnable() {
    pioOutOff(PIO_OUT_XP_DISABLE);
    if (msType < 7 || msChip == nullptr) return 0;
    MsFailures f{"msEnable"};
    for (int i = 0; i < msChipCount; ++i) {
        bool ok = true;
        for (int in = 0; in < msChip[i].inputs; ++in) ok &= f.check(i, msEnableInput(i, in));
        for (int out = 0; out < msChip[i].outputs; ++out) ok &= f.check(i, msEnableOutput(i, out));
        if (ok) msChip[i].flags |= MS_CHIP_ENABLED;
    }
    if (msType == 9 && msInMux != nullptr && msPort != nullptr) {
        for (int p = 1; p <= g_nPortCount; ++p) {
            const MsPortEntry& port = msPort[p - 1];
            const MsInMuxEntry& mux = msInMux[p - 1];
            if (port.inChip != mux.inChip) {
                logPrint(4, "msEnable(): PORT=%i invalid port data", p);
                continue;
            }
            f.check(mux.inChip, msSetOutput(mux.inChip, mux.outA, port.inPin));
            f.check(mux.inChip, msSetOutput(mux.inChip, mux.outB, port.inPin));
        }
    }
    return f.result;
}

int msDisable() {
    pioOutOn(PIO_OUT_XP_DISABLE);
    if (msType < 7 || msChip == nullptr) return 0;
    MsFailures f{"msDisable"};
    for (int i = 0; i < msChipCount; ++i) {
        for (int in = 0; in < msChip[i].inputs; ++in) f.check(i, msDisableInput(i, in));
        for (int out = 0; out < msChip[i].outputs; ++out) f.check(i, msDisableOutput(i, out));
        msChip[i].flags &= ~MS_CHIP_ENABLED;
    }
    return f.result;
}

int msSetOutput(int chip, int out, int in) {
    if (!msChipValid(chip)) return 0;
    logPrint(0, "msSetOutput(): CHIP=%i OUT=%i IN=%i", chip, out, in);
    MsChipEntry& c = msChip[chip];
    if (out < 0 || out >= c.outputs) {
        logPrint(4, "msSetOutput(): CHIP=%i OUT=%i invalid output", chip, out);
        return 0;
    }
    if (in < 0 || in >= c.inputs) {
        logPrint(4, "msSetOutput(): CHIP=%i IN=%i invalid input", chip, in);
        return 0;
    }
    int r = msSetPage(chip, c.reg->xpPage, 0);
    if (r == 0) r = msWrite(chip, out, in);
    if (r == 0) c.flags |= MS_CHIP_STROBE;
    return r;
}

int msSetOutputDown(int chip, int out) {
    if (!msChipValid(chip)) return 0;
    MsChipEntry& c = msChip[chip];
    if (out < 0 || out >= c.outputs) {
        logPrint(4, "msSetOutputDown(): CHIP=%i OUT=%i invalid output", chip, out);
        return 0;
    }
    int r = msSetPage(chip, c.reg->xpPage, 0);
    if (r == 0) r = msWrite(chip, out, c.reg->disconnect);
    if (r == 0) c.flags |= MS_CHIP_STROBE;
    return r;
}

int msSetStrobe() {
    MsFailures f{"msSetStrobe"};
    for (int i = 0; i < msChipCount; ++i) {
        MsChipEntry& c = msChip[i];
        if ((c.flags & MS_CHIP_STROBE) == 0) continue;
        int r = msSetPage(i, 0, 0);
        if (r == 0) r = msWrite(i, 4, c.wordMode ? 2 : 85);
        f.check(i, r);
        // A strobe that did not reach the chip stays pending.
        if (r == 0) c.flags &= ~MS_CHIP_STROBE;
    }
    return f.result;
}

namespace {

// Enable-page write of one pin on a word chip; nothing on byte chips.
int msEnablePin(int chip, bool input, int pin, int value) {
    if (!msChipValid(chip)) return 0;
    const MsChipEntry& c = msChip[chip];
    int page = input ? c.reg->inPage : c.reg->outPage;
    if (!c.wordMode || page < 0) return 0;
    if (pin < 0 || pin >= (input ? c.inputs : c.outputs)) return 0;
    int r = msSetPage(chip, page, 0);
    return r == 0 ? msWrite(chip, pin, value) : r;
}

}  // namespace

int msEnableInput(int chip, int in) { return msEnablePin(chip, true, in, 0); }
int msDisableInput(int chip, int in) { return msEnablePin(chip, true, in, 64); }
int msEnableOutput(int chip, int out) { return msEnablePin(chip, false, out, 64); }
int msDisableOutput(int chip, int out) { return msEnablePin(chip, false, out, 0); }

int msSetOutputPort(int outPort, int inPort) {
    int type = msType;
    if (type == 1) return 0;
    if (msPort == nullptr) {
        logPrint(4, "msSetOutputPort(): OUT=%i IN=%i port config missing", outPort, inPort);
        return 1;
    }
    // Ports are matrix port numbers of the own matrix, indexed into the port
    // map from its first port; the map has one row per port of this chassis.
    const CfgMatRecord& own = cfgData.grid.own;
    int first = static_cast<int>(own.firstPort), last = static_cast<int>(own.lastPort);
    auto inRange = [&](int port) {
        return port >= 1 && port >= first && port <= last && port - first < g_nPortCount;
    };
    if (!inRange(outPort)) {
        logPrint(3, "msSetOutputPort(): OUT=%i IN=%i invalid outport", outPort, inPort);
        return 1;
    }
    if (inPort != 0 && !inRange(inPort)) {
        logPrint(3, "msSetOutputPort(): OUT=%i IN=%i invalid inport", outPort, inPort);
        return 1;
    }
    logPrint(1, "msSetOutputPort(): OUT=%i IN=%i", outPort, inPort);
    const MsPortEntry& o = msPort[outPort - first];
    if (inPort == 0) return msSetOutputDown(o.outChip, o.outPin);
    const MsPortEntry& i = msPort[inPort - first];
    if (i.inChip == o.outChip) return msSetOutput(o.outChip, o.outPin, i.inPin);
    if (type == 9 && msInMux != nullptr && msOutMux != nullptr) {
        const MsInMuxEntry& in = msInMux[inPort - first];
        const MsOutMuxEntry& om = msOutMux[outPort - first];
        const struct {
            int centreChip;
            int centreIn;
            const MsOutPath* path;
        } tries[4] = {{in.centreChipA, in.centreInA, &om.path[0]},
                      {in.centreChipA, in.centreInA, &om.path[1]},
                      {in.centreChipB, in.centreInB, &om.path[0]},
                      {in.centreChipB, in.centreInB, &om.path[1]}};
        for (const auto& t : tries) {
            if (t.path->stageChip != o.outChip || t.centreChip != t.path->centreChip) continue;
            // A failed centre-stage write is a chip fault, reported as such.
            int centre = msSetOutput(t.path->centreChip, t.path->centreOut, t.centreIn);
            if (centre != 0) return centre;
            return msSetOutput(o.outChip, o.outPin, t.path->stageIn);
        }
    }
    logPrint(4, "msSetOutputPort(): OUT=%i IN=%i invalid connection", outPort, inPort);
    msSetOutputDown(o.outChip, o.outPin);
    return 1;
}

int msSetTempMon(int chip, int v) {
    if (!msChipValid(chip)) return 0;
    const MsChipEntry& c = msChip[chip];
    int value = v ? c.reg->monitor1 : c.reg->monitor0;
    int r;
    if (c.id == 12) {
        r = msSetPage(chip, 0, 0);
        if (r == 0) r = msWrite(chip, 16, value);
        if (r == 0) r = msSetPage(chip, MS_SENSOR_PAGE, 0);
    } else {
        r = msSetPage(chip, MS_SENSOR_PAGE, 0);
        if (r == 0) r = msWrite(chip, 0, value);
    }
    return r;
}

int msGetTempMon() {
    if (g_nRestart != 0) return 0;
    if (msChip == nullptr || msChipCount == 0 || msTemp == nullptr || msFanPreset == nullptr) {
        intPreset[0] = intPreset[1] = 15;
        for (int32_t& t : msTempMax) t = 0;
        return 0;
    }
    int now = clockMS();
    if (msTempTime != 0 && now >= msTempTime && now - msTempTime < MS_TEMP_PERIOD) return 0;
    msTempTime = now;
    for (int32_t& t : msTempMax) t = 0;
    int highCode = 0, highTemp = 0, chipsRead = 0;
    for (int i = 0; i < msChipCount; ++i) {
        MsChipEntry& c = msChip[i];
        msSetTempMon(i, 0);
        msSetTempMon(i, 1);
        int32_t regs[2] = {0, 0};
        int r = c.wordMode ? i2cReadWordBlock(&i2cBP, c.address, 1, regs, 2)
                           : i2cReadByteBlock(&i2cBP, c.address, 1, regs, 2);
        // A chip whose sensors cannot be read gives no codes this cycle.
        if (r != 0) {
            logPrint(4, "msGetTempMon(): CHIP=%i sensor read failed", i);
            continue;
        }
        ++chipsRead;
        int codes[4] = {regs[0] & 15, (regs[0] >> 4) & 15, regs[1] & 15, (regs[1] >> 4) & 15};
        for (int s = 0; s < 4; ++s) {
            c.temp[s] = msTemp[codes[s]];
            if (c.temp[s] > msTempMax[s]) msTempMax[s] = c.temp[s];
            if (codes[s] > highCode) highCode = codes[s];
            if (c.temp[s] > highTemp) highTemp = c.temp[s];
        }
    }
    // Without a single reading the temperature is unknown: the matrix stays
    // as it is and the fans run at their highest preset.
    if (chipsRead == 0) {
        int32_t fan = 0;
        for (int code = 0; code < 16; ++code)
            if (msFanPreset[code] > fan) fan = msFanPreset[code];
        intPreset[0] = intPreset[1] = fan;
        logPrint(4, "msGetTempMon(): no sensor read, fan preset %i", static_cast<int>(fan));
        return 0;
    }
    msDoTrapTemperature(highTemp);
    intPreset[0] = intPreset[1] = msFanPreset[highCode];
    if (highCode < 14) {
        if (msStatus & 2) {
            msEnable();
            msStatus = 1;
            msDoTrapStatus(msStatus);
            logAdd(3, "msGetTempMon(): enabling matrix (normal temperatur)");
        }
    } else if ((msStatus & 2) == 0) {
        msDisable();
        msStatus = 2;
        msDoTrapStatus(msStatus);
        logAdd(7, "msGetTempMon(): disabling matrix (high temperatur)");
    }
    return 0;
}

// The trap variables hold the last status and temperature.
int msDoTrapStatus(int status) {
    msDoTrap(mibTrapStatus, MS_GATE_STATUS, MS_TRAP_STATUS, status);
    return 0;
}

int msDoTrapTemperature(int degrees) {
    msDoTrap(mibTrapTemp, MS_GATE_TEMPERATURE, MS_TRAP_TEMPERATURE, degrees);
    return 0;
}
