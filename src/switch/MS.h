// MS: the crosspoint chips and the matrix type. Finds the matrix from the
// board pins and the chips' identification, holds the tables that tie every
// port to a chip and pin, sets, latches, enables and resets the chips and
// watches their temperature sensors.
#pragma once

#include <atomic>
#include <cstdint>

// Register map of a chip kind.
struct MsRegMap {
    int32_t disconnect;     // written into an output's register to switch it off
    int32_t monitor0;       // temperature-monitor values 0 and 1
    int32_t monitor1;
    int32_t pageReg;        // page register (any page)
    int32_t xpPage;         // crosspoint page: register = output pin, value = input pin
    int32_t inPage;         // input-enable page (-1 none)
    int32_t outPage;        // output-enable page (-1 none)
};

// One (register, value) pair of an init table, written in page 0; a
// negative register ends the table.
struct MsCfgPair {
    int32_t reg;
    int32_t value;
};

// Chip flags.
constexpr uint32_t MS_CHIP_ANSWERED = 0x1;   // identification answered
constexpr uint32_t MS_CHIP_ENABLED = 0x4;    // outputs enabled
constexpr uint32_t MS_CHIP_STROBE = 0x8;     // crosspoint change waiting for the strobe

// One chip. Each chip table ends with a row whose address is -1.
struct MsChipEntry {
    int32_t address;        // 7-bit slave address
    int32_t wordMode;       // 1: 16-bit registers and values, high byte first
    int32_t id;             // expected identification (register 1 of page 0)
    int32_t inputs;
    int32_t outputs;
    const MsRegMap* reg;
    const MsCfgPair* cfg;
    uint32_t flags;
    int32_t page;           // current page, -1 unknown
    int32_t temp[4];        // sensor temperatures of the last reading, degrees C
};

// One port, row k for port k + 1.
struct MsPortEntry {
    int32_t slot;           // 1-based
    int32_t port;           // 1 to 8 on the slot
    int32_t inPin;
    int32_t outPin;
    int32_t inChip;         // index into the chip table
    int32_t outChip;
    int32_t zero;
};

// 576-port network, input side of a port: the input-stage chip carries the
// port's signal to its outputs A and B, which feed centre chips A and B.
struct MsInMuxEntry {
    int32_t outA;
    int32_t outB;
    int32_t inChip;
    int32_t centreInA;
    int32_t centreChipA;
    int32_t centreInB;
    int32_t centreChipB;
};

// 576-port network, output side of a port: two paths through the centre.
struct MsOutPath {
    int32_t centreOut;
    int32_t centreChip;
    int32_t stageIn;
    int32_t stageChip;
};
struct MsOutMuxEntry {
    MsOutPath path[2];      // path 1 via centre chip 0 or 1, path 2 via 2 or 3
};

// The fixed description of a matrix type.
struct MsTypeEntry {
    const char* logText;    // "msGetType(): ..."
    const char* typeText;   // mibTrapType
    int32_t ports;
    int32_t slots;
    int32_t osd;
    MsChipEntry* chips;     // nullptr: no chips
    int32_t chipCount;
    const MsPortEntry* port;
    const int32_t* temp;    // 16 temperatures by sensor code
    const int32_t* fan;     // 16 fan presets by sensor code
    const MsInMuxEntry* inMux;
    const MsOutMuxEntry* outMux;
};
constexpr int MS_TYPE_COUNT = 10;
extern const MsTypeEntry msTypeTable[MS_TYPE_COUNT];

// Tables of the chassis kinds.
extern const MsRegMap msReg048, msReg080, msReg160, msReg288, msReg288I, msReg288O;
extern const MsCfgPair msCfg048[], msCfg080[], msCfg160[], msCfg288[], msCfg288I[], msCfg288O[];
extern MsChipEntry msChip048c[], msChip048[], msChip080c[], msChip080[], msChip160[], msChip288[],
    msChip576s[], msChip576[];
extern const MsPortEntry* const msPort048c;
extern const MsPortEntry* const msPort048;
extern const MsPortEntry* const msPort080c;
extern const MsPortEntry* const msPort080;
extern const MsPortEntry* const msPort160;
extern const MsPortEntry* const msPort288;
extern const MsPortEntry* const msPort576s;
extern const MsPortEntry* const msPort576;
extern const MsInMuxEntry* const msInMux576;
extern const MsOutMuxEntry* const msOutMux576;
extern const int32_t msTemp160[16], msTemp288[16], msFan160[16], msFan288[16];

// State of the matrix found.
extern std::atomic<int32_t> msType;      // 0 to 9, 0 not recognised
extern MsChipEntry* msChip;
extern int32_t msChipCount;
extern const MsPortEntry* msPort;
extern const int32_t* msTemp;
extern const int32_t* msFanPreset;
extern const MsInMuxEntry* msInMux;
extern const MsOutMuxEntry* msOutMux;
extern int32_t msStatus;                 // 1 normal, 2 switched off for temperature
extern int32_t msTempMax[4];             // per sensor position, highest over the chips
extern int32_t msTempTime;               // clockMS of the last reading, 0 none
extern int32_t msID;                     // identification last read by the probe
extern std::atomic<int32_t> intPreset[2];   // fan preset of cooling units 1 and 2 (read by taskINT)

// Trap variables of the matrix.
extern const char* mibTrapType;
extern int32_t mibTrapStatus;
extern int32_t mibTrapTemp;

int msInit();
int msGetType();
int msReset();
int msRestart();
// 0, or 3 when a chip write failed (logged with the chip and register).
int msCheckConfig();
int msSetConfig();
int msEnable();
int msDisable();
int msSetStrobe();
// Port level: 0 done, 1 refused, 3 chip write failed. Input port 0 switches
// the output off. Nothing is latched; the caller strobes.
int msSetOutputPort(int outPort, int inPort);
// Chip level: the write result, 0 also for a refused pin.
int msSetOutput(int chip, int out, int in);
int msSetOutputDown(int chip, int out);
int msEnableInput(int chip, int in);
int msDisableInput(int chip, int in);
int msEnableOutput(int chip, int out);
int msDisableOutput(int chip, int out);
// mode 0: chip n of the table; 1: byte write to address 0; 2, 3, 4: word
// write to address 0, 1, 2 (detection only).
int msSetPage(int chip, int page, int mode);
int msSetTempMon(int chip, int v);
int msGetTempMon();
int msDoTrapStatus(int status);
int msDoTrapTemperature(int degrees);
