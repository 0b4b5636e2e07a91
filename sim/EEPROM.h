// EEPROM: the simulated board EEPROM behind "/dev/eeprom0": a 65536-byte file
// under the file root that keeps its contents across restarts of the
// firmware. Writes are refused while the board logic's write-protect line
// (OUT bit 9) is high. The host platform layer hands it every access.
#pragma once

// Makes the device present; a missing file is created blank (all 0xFF).
// 0, or non-zero when the file cannot be made.
int simEepromInit();
// Takes the device away: opens fail like a missing device.
void simEepromStop();
bool simEepromPresent();

// One access as the device sees it: len bytes at a byte offset. The bytes
// done (fewer at the end of the device), or -1 with errno set: EROFS for a
// write while OUT bit 9 is set, EIO while a read fault is injected, ENODEV
// while the device is absent.
int simEepromRead(long offset, void* buffer, int len);
int simEepromWrite(long offset, const void* buffer, int len);

// Writes taken and writes refused since simEepromInit.
int simEepromWrites();
int simEepromRefusedWrites();
// Makes every read fail (EIO) until switched off again.
void simEepromSetReadFault(bool on);
