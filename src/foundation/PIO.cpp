/*
 * Drives the board logic device over SPI and keeps software copies of its registers. Output and
 * handshake bits are changed in the copy and the whole word is then written, while input tests
 * read the device again. Slot numbers are first turned into positions 1 to 64 relative to
 * g_nFirstModul, which pick a bit in a pair of words. pioInit has to run before the rest, as it
 * opens the device and sets the copies.
 */
#include "PIO.h"

#include <mutex>

#include "MAIN.h"
#include "MOD.h"

std::atomic<uint32_t> nOutPio{PIO_OUT_INITIAL};
uint32_t nCtsPio[2] = {0xFFFFFFFF, 0xFFFFFFFF};
uint32_t nInPio = PIO_IN_CLEAR;
uint32_t nRtsPio[2];
uint32_t nRdyPio[2];

namespace {

// Held across the change of nOutPio or nCtsPio and the write of the new
// value, so that tasks changing different bits at the same time lose none.
std::mutex pioLock;

constexpr uint32_t PIO_IN_JP1 = 1u << 0, PIO_IN_JP2 = 1u << 1, PIO_IN_JP3 = 1u << 2;
constexpr uint32_t PIO_IN_BRISA = 1u << 4, PIO_IN_8PORT = 1u << 5;
constexpr uint32_t PIO_IN_SWITCH = 1u << 8;
constexpr uint32_t PIO_IN_MS_ACTIVE = 1u << 11, PIO_IN_CPU_ACTIVE = 1u << 12;
constexpr uint32_t PIO_IN_LOOP = 1u << 30;

uint32_t pioReadIN() { return spiReadIN(&spiPIO, &nInPio); }
int pioRoles() { return static_cast<int>((pioReadIN() >> 6) & 3u); }

// Position of a slot in this board's range: 1 to 64, or 0 outside it.
int pioPosition(int slot) {
    // With g_nFirstModul 65, slot 65 gives 1, slot 128 gives 64 and slot 129 gives 0. Line tests
    // take 0 as no line, CTS changes take it as a broadcast.
    int n = slot - g_nFirstModul.load() + 1;
    return (n >= 1 && n <= 64) ? n : 0;
}

// Mask of a position within its word, and the word's index.
uint32_t pioMask(int n, int* word) {
    *word = n > 32 ? 1 : 0;
    // n must be 1 to 64: 32 is bit 31 of word 0, 33 is bit 0 of word 1, and 0 would shift by a
    // negative count.
    return 1u << ((n - 1) % 32);
}

uint32_t pioOutChange(uint32_t set, uint32_t clear, uint32_t toggle) {
    std::lock_guard<std::mutex> lock(pioLock);
    uint32_t value = ((nOutPio.load() | set) & ~clear) ^ toggle;
    nOutPio = value;
    spiWriteOUT(&spiPIO, value);
    return value;
}

// position 0: every present module (active) or every line (inactive).
int pioCtsChange(int position, bool active) {
    std::lock_guard<std::mutex> lock(pioLock);
    if (position == 0) {
        if (active) {
            // A 0 bit is an active line, so this activates the slots in use and leaves the others
            // as they were. With modStatus[0] 0x5 and all lines inactive, the word becomes
            // 0xFFFFFFFA.
            nCtsPio[0] &= ~modStatus[0];
            nCtsPio[1] &= ~modStatus[1];
        } else {
            nCtsPio[0] = nCtsPio[1] = 0xFFFFFFFF;
        }
    } else {
        int word;
        uint32_t mask = pioMask(position, &word);
        if (active) nCtsPio[word] &= ~mask;
        else nCtsPio[word] |= mask;
    }
    return spiWriteCTS(&spiPIO, nCtsPio[0], nCtsPio[1]);
}

// Refreshes both cached words, then tests one bit. Position 34 gives 0x2 from word 1, the same
// value as position 2 from word 0, so the result tells whether the line is active but not which
// slot it belongs to.
uint32_t pioLineBit(int slot, int (*read)(SpiDevice*, uint32_t*, uint32_t*), uint32_t* cache) {
    int n = pioPosition(slot);
    if (n == 0) return 0;
    read(&spiPIO, &cache[0], &cache[1]);
    int word;
    uint32_t mask = pioMask(n, &word);
    return cache[word] & mask;
}

}  // namespace

int pioInit() {
    spiInit();
    spiOpen(&spiPIO);
    spiGetVersion(&spiPIO, "ZEMRPXP");
    {
        std::lock_guard<std::mutex> lock(pioLock);
        nOutPio = PIO_OUT_INITIAL;
        spiWriteOUT(&spiPIO, PIO_OUT_INITIAL);
    }
    nInPio = PIO_IN_CLEAR;
    pioReadIN();
    nRtsPio[0] = nRtsPio[1] = 0;
    spiReadRTS(&spiPIO, &nRtsPio[0], &nRtsPio[1]);
    {
        // All CTS lines inactive; they reach the device with the first change.
        std::lock_guard<std::mutex> lock(pioLock);
        nCtsPio[0] = nCtsPio[1] = 0xFFFFFFFF;
    }
    nRdyPio[0] = nRdyPio[1] = 0;
    spiReadRDY(&spiPIO, &nRdyPio[0], &nRdyPio[1]);
    // pioSwitchUpdate builds its values from bits 0x100 and 0x1000 only, so 1 matches none of
    // them. With the timer at 2, its first two calls count down and the third reports a change,
    // whatever the switch position, unless other code alters these variables.
    nSwitchValue = 1;
    nSwitchTimer = 2;
    nSwitchEvent = 0;
    return 0;
}

uint32_t pioOutOn(uint32_t mask) { return pioOutChange(mask, 0, 0); }
uint32_t pioOutOff(uint32_t mask) { return pioOutChange(0, mask, 0); }
uint32_t pioOutToggle(uint32_t mask) { return pioOutChange(0, 0, mask); }

// LEDs 1 to 3 light while their bit is 1, the coloured LEDs while it is 0.
uint32_t pioLED1On() { return pioOutOn(PIO_OUT_LED1); }
uint32_t pioLED1Off() { return pioOutOff(PIO_OUT_LED1); }
uint32_t pioLED1Toggle() { return pioOutToggle(PIO_OUT_LED1); }
uint32_t pioLED2On() { return pioOutOn(PIO_OUT_LED2); }
uint32_t pioLED2Off() { return pioOutOff(PIO_OUT_LED2); }
uint32_t pioLED2Toggle() { return pioOutToggle(PIO_OUT_LED2); }
uint32_t pioLED3On() { return pioOutOn(PIO_OUT_LED3); }
uint32_t pioLED3Off() { return pioOutOff(PIO_OUT_LED3); }
uint32_t pioLED3Toggle() { return pioOutToggle(PIO_OUT_LED3); }
uint32_t pioLEDUGREENOn() { return pioOutOff(PIO_OUT_UGREEN); }
uint32_t pioLEDUGREENOff() { return pioOutOn(PIO_OUT_UGREEN); }
uint32_t pioLEDUGREENToggle() { return pioOutToggle(PIO_OUT_UGREEN); }
uint32_t pioLEDUREDOn() { return pioOutOff(PIO_OUT_URED); }
uint32_t pioLEDUREDOff() { return pioOutOn(PIO_OUT_URED); }
uint32_t pioLEDUREDToggle() { return pioOutToggle(PIO_OUT_URED); }
uint32_t pioLEDUBLUEOn() { return pioOutOff(PIO_OUT_UBLUE); }
uint32_t pioLEDUBLUEOff() { return pioOutOn(PIO_OUT_UBLUE); }
uint32_t pioLEDUBLUEToggle() { return pioOutToggle(PIO_OUT_UBLUE); }
uint32_t pioLEDLGREENOn() { return pioOutOff(PIO_OUT_LGREEN); }
uint32_t pioLEDLGREENOff() { return pioOutOn(PIO_OUT_LGREEN); }
uint32_t pioLEDLGREENToggle() { return pioOutToggle(PIO_OUT_LGREEN); }
uint32_t pioLEDLREDOn() { return pioOutOff(PIO_OUT_LRED); }
uint32_t pioLEDLREDOff() { return pioOutOn(PIO_OUT_LRED); }
uint32_t pioLEDLREDToggle() { return pioOutToggle(PIO_OUT_LRED); }
uint32_t pioLEDLBLUEOn() { return pioOutOff(PIO_OUT_LBLUE); }
uint32_t pioLEDLBLUEOff() { return pioOutOn(PIO_OUT_LBLUE); }
uint32_t pioLEDLBLUEToggle() { return pioOutToggle(PIO_OUT_LBLUE); }
uint32_t pioLEDOff() { return pioOutOn(PIO_OUT_COLOURED); }

uint32_t pioWDToggle() { return pioOutToggle(PIO_OUT_WATCHDOG); }

uint32_t pioIntSelect(int unit) {
    uint32_t bits = 0;
    if (unit == 1) bits = 1u << 20;
    else if (unit == 2) bits = 1u << 21;
    else if (unit == 3) bits = PIO_OUT_UNIT;
    std::lock_guard<std::mutex> lock(pioLock);
    // Old unit bits go out and new ones come in with a single write. Going from unit 1 to 2
    // through pioOutOff and pioOutOn would select unit 0 in between.
    uint32_t value = (nOutPio.load() & ~PIO_OUT_UNIT) | bits;
    nOutPio = value;
    spiWriteOUT(&spiPIO, value);
    return value;
}

int pioCtsSet(int slot) { return pioCtsChange(pioPosition(slot), true); }
int pioCtsClear(int slot) { return pioCtsChange(pioPosition(slot), false); }

// The CTS words and the broadcast line change under two separate holds of the lock, so another
// task's change can come between. The result is 0 even when a write fails.
int pioCtsBcastSet() {
    pioCtsChange(0, true);
    pioOutOff(PIO_OUT_CTS_BCAST);
    return 0;
}

int pioCtsBcastClear() {
    pioCtsChange(0, false);
    pioOutOn(PIO_OUT_CTS_BCAST);
    return 0;
}

uint32_t pioRTS() {
    spiReadRTS(&spiPIO, &nRtsPio[0], &nRtsPio[1]);
    return nRtsPio[0] | nRtsPio[1];
}

uint32_t pioRDY() {
    spiReadRDY(&spiPIO, &nRdyPio[0], &nRdyPio[1]);
    return nRdyPio[0] | nRdyPio[1];
}

uint32_t pioRTSBit(int slot) { return pioLineBit(slot, spiReadRTS, nRtsPio); }
uint32_t pioRDYBit(int slot) { return pioLineBit(slot, spiReadRDY, nRdyPio); }

uint32_t pioJP1() { return (pioReadIN() & PIO_IN_JP1) ? 0 : 1; }
uint32_t pioJP2() { return (pioReadIN() & PIO_IN_JP2) ? 0 : 2; }
uint32_t pioJP3() { return (pioReadIN() & PIO_IN_JP3) ? 0 : 4; }
uint32_t pioMS48c() { return pioReadIN() & PIO_IN_BRISA; }
uint32_t pioMS8c() { return pioReadIN() & PIO_IN_8PORT; }
uint32_t pioSWITCH() { return pioReadIN() & PIO_IN_SWITCH; }
uint32_t pioMSActive() { return (pioReadIN() & PIO_IN_MS_ACTIVE) ? 0 : 0x800; }
uint32_t pioCPUActive() { return (pioReadIN() & PIO_IN_CPU_ACTIVE) ? 0 : 0x1000; }

int pioMSMaster() { return pioRoles() == 3 ? 1 : 0; }
int pioMSSlave() { return pioRoles() == 2 ? 1 : 0; }
int pioMSPrimary() { return (pioRoles() == 1 && pioDesignOkay()) ? 1 : 0; }
// Pins 00 are also what PIO_IN_CLEAR shows, so the loop-back test is needed to tell a real
// secondary board from a device that cannot be read.
int pioMSSecondary() { return (pioRoles() == 0 && pioDesignOkay()) ? 1 : 0; }

uint32_t pioMSReady() { return (nOutPio.load() & PIO_OUT_MS_READY) ? 0 : 0x400; }
uint32_t pioCPUReady() { return (nOutPio.load() & PIO_OUT_CPU_READY) ? 0 : 0x800; }

// The logic passes when IN bit 30 follows OUT bit 30 both ways.
int pioDesignOkay() {
    // Both levels are tried, since a line stuck at 1 or 0 would pass one half of the test.
    pioOutOn(PIO_OUT_LOOP);
    if ((pioReadIN() & PIO_IN_LOOP) == 0) return 0;
    pioOutOff(PIO_OUT_LOOP);
    return (pioReadIN() & PIO_IN_LOOP) == 0 ? 1 : 0;
}

int pioSwitchUpdate() {
    int32_t value = static_cast<int32_t>(pioSWITCH());
    if (g_nPrimaryCpu != 0 || g_nSecondaryCpu != 0) value |= static_cast<int32_t>(pioCPUActive());
    // During the countdown the value read is discarded and nSwitchValue stays, so a change that
    // still holds afterwards is reported by the first call after it.
    if (nSwitchTimer != 0) {
        --nSwitchTimer;
        return 0;
    }
    int changed = 0;
    if (value != nSwitchValue) {
        nSwitchEvent = -1;
        changed = 1;
    }
    nSwitchValue = value;
    return changed;
}

uint32_t pioOsdUpdate() {
    std::lock_guard<std::mutex> lock(pioLock);
    uint32_t value = nOutPio.load();
    // The whole word is taken over, not just bit 24, so later changes start from this reading. The
    // lock keeps another task's change from being overwritten by an older reading.
    value = spiReadOUT(&spiPIO, &value);
    nOutPio = value;
    return value & PIO_OUT_OSD;
}
