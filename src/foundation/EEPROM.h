// EEPROM: the board EEPROM.
#pragma once

#include <cstdint>

int eepromInit();
// The board serial number as BCD.
uint32_t eepromReadSerial();
