// The board EEPROM in its first form: no content yet.
#include "EEPROM.h"

int eepromInit() { return 0; }
uint32_t eepromReadSerial() { return 0; }
