// PIO: the named lines of the board logic device (LEDs, watchdog, jumpers,
// role pins, front switch, partner lines, crosspoint lines, unit selector,
// slot handshake lines) and the switch value that stops the workers.
#pragma once

#include <atomic>
#include <cstdint>

#include "mySPI.h"

// OUT register bits.
constexpr uint32_t PIO_OUT_LED1 = 1u << 0;
constexpr uint32_t PIO_OUT_LED2 = 1u << 1;
constexpr uint32_t PIO_OUT_LED3 = 1u << 2;
constexpr uint32_t PIO_OUT_UGREEN = 1u << 3;     // coloured LEDs light while 0
constexpr uint32_t PIO_OUT_URED = 1u << 4;
constexpr uint32_t PIO_OUT_UBLUE = 1u << 5;
constexpr uint32_t PIO_OUT_LGREEN = 1u << 6;
constexpr uint32_t PIO_OUT_LRED = 1u << 7;
constexpr uint32_t PIO_OUT_LBLUE = 1u << 8;
constexpr uint32_t PIO_OUT_COLOURED = 0x000001F8;
constexpr uint32_t PIO_OUT_EEPROM_WRITE = 1u << 9;   // writing allowed while 0
constexpr uint32_t PIO_OUT_MS_READY = 1u << 10;      // own partner-link ready, active low
constexpr uint32_t PIO_OUT_CPU_READY = 1u << 11;     // own CPU-ready, active low
constexpr uint32_t PIO_OUT_XP_RESET = 1u << 12;      // crosspoint reset, active low
constexpr uint32_t PIO_OUT_XP_DISABLE = (1u << 13) | (1u << 14);
constexpr uint32_t PIO_OUT_CTS_BCAST = 1u << 16;     // CTS broadcast, active low
constexpr uint32_t PIO_OUT_UNIT = (1u << 20) | (1u << 21);
constexpr uint32_t PIO_OUT_OSD = 1u << 24;
constexpr uint32_t PIO_OUT_WATCHDOG = 1u << 25;
constexpr uint32_t PIO_OUT_LOOP = 1u << 30;
constexpr uint32_t PIO_OUT_INITIAL = 0x00031DF8;

// The input word before any read and while the device cannot be read: every
// jumper and the front switch clear, the partner lines inactive, the type
// and role pins 0.
constexpr uint32_t PIO_IN_CLEAR = 0x00001807;

// Output word as last set by software. Changed only together with its write,
// under the board's lock.
extern std::atomic<uint32_t> nOutPio;
extern uint32_t nCtsPio[2];   // CTS lines, bit clear = line active
extern uint32_t nInPio;       // input word as last read
extern uint32_t nRtsPio[2];   // RTS lines, bit set = line active
extern uint32_t nRdyPio[2];   // RDY lines, bit set = line active

int pioInit();

uint32_t pioOutOn(uint32_t mask);
uint32_t pioOutOff(uint32_t mask);
uint32_t pioOutToggle(uint32_t mask);

uint32_t pioLED1On();
uint32_t pioLED1Off();
uint32_t pioLED1Toggle();
uint32_t pioLED2On();
uint32_t pioLED2Off();
uint32_t pioLED2Toggle();
uint32_t pioLED3On();
uint32_t pioLED3Off();
uint32_t pioLED3Toggle();
uint32_t pioLEDUGREENOn();
uint32_t pioLEDUGREENOff();
uint32_t pioLEDUGREENToggle();
uint32_t pioLEDUREDOn();
uint32_t pioLEDUREDOff();
uint32_t pioLEDUREDToggle();
uint32_t pioLEDUBLUEOn();
uint32_t pioLEDUBLUEOff();
uint32_t pioLEDUBLUEToggle();
uint32_t pioLEDLGREENOn();
uint32_t pioLEDLGREENOff();
uint32_t pioLEDLGREENToggle();
uint32_t pioLEDLREDOn();
uint32_t pioLEDLREDOff();
uint32_t pioLEDLREDToggle();
uint32_t pioLEDLBLUEOn();
uint32_t pioLEDLBLUEOff();
uint32_t pioLEDLBLUEToggle();
// All six coloured LEDs off in one write; LEDs 1 to 3 keep their state.
uint32_t pioLEDOff();

uint32_t pioWDToggle();
// Chassis unit 0 to 3 on the shared serial line (any other value: 0).
uint32_t pioIntSelect(int unit);

// CTS line of one slot active / inactive; a slot outside this board's 64
// positions means every present module (Set) or every line (Clear). 0 when
// written, 3 when unchanged or failed.
int pioCtsSet(int slot);
int pioCtsClear(int slot);
int pioCtsBcastSet();
int pioCtsBcastClear();

// Non-zero when any line is active (reads the register into the cache).
uint32_t pioRTS();
uint32_t pioRDY();
// The slot's bit mask when its line is active, else 0.
uint32_t pioRTSBit(int slot);
uint32_t pioRDYBit(int slot);

// Input tests, each a fresh read of the IN register.
uint32_t pioJP1();        // 1 when JP1 is set
uint32_t pioJP2();        // 2
uint32_t pioJP3();        // 4
uint32_t pioMS48c();      // 0x10 on the brisa chassis
uint32_t pioMS8c();       // 0x20 on the 8-port matrix
uint32_t pioSWITCH();     // 0x100 while the front switch is set
uint32_t pioMSActive();   // 0x800 while the partner board of a pair is active
uint32_t pioCPUActive();  // 0x1000 while the partner CPU's ready line is active
int pioMSMaster();        // role pins 11
int pioMSSlave();         // role pins 10
int pioMSPrimary();       // role pins 01 and the loop-back test passes
int pioMSSecondary();     // role pins 00 and the loop-back test passes

// Output tests from the cached word.
uint32_t pioMSReady();    // 0x400 while the own partner-link ready line is active
uint32_t pioCPUReady();   // 0x800 while the own CPU-ready line is active

int pioDesignOkay();
// 1 when the switch value changed, else 0.
int pioSwitchUpdate();
// Reads OUT back from the device into nOutPio; its bit 24.
uint32_t pioOsdUpdate();
