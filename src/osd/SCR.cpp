// The OSD's start-up read of its texts from the board EEPROM.
#include "SCR.h"

#include <cstdio>
#include <cstring>

#include "EEPROM.h"
#include "UTIL.h"

ScrFrame eepromFrame;
ScrStartLine eepromStart[9];

namespace {

// Copies the text from a block position, cut to max characters.
void scrCopyText(char* dst, size_t size, const uint8_t* block, int from, int max) {
    char buf[EEPROM_BLOCK_SIZE + 1];
    memcpy(buf, block, EEPROM_BLOCK_SIZE);
    buf[EEPROM_BLOCK_SIZE] = 0;
    snprintf(dst, size, "%.*s", max, buf + from);
}

void scrDefaults() {
    eepromFrame.fg = EEPROM_FRAME_FG;
    eepromFrame.bg = EEPROM_FRAME_BG;
    for (int i = 0; i < 4; ++i) snprintf(eepromFrame.text[i], sizeof(eepromFrame.text[i]), "%.16s", eepromStartText[i]);
    for (int i = 0; i < 9; ++i) {
        eepromStart[i].colour = i == 0 ? EEPROM_INFO_COLOUR_FIRST : EEPROM_INFO_COLOUR;
        snprintf(eepromStart[i].text, sizeof(eepromStart[i].text), "%.32s", eepromInfoText[i]);
    }
}

}  // namespace

int scrRead() {
    scrDefaults();
    uint8_t block[EEPROM_BLOCK_SIZE];
    if (eepromReadBlock(1, block, sizeof(block)) == 0 && eepromBlockTagged(1, block)) {
        eepromFrame.fg = HEX2BIN32(block[3], block[4]);
        eepromFrame.bg = HEX2BIN32(block[6], block[7]);
    }
    for (int n = 2; n <= 5; ++n) {
        if (eepromReadBlock(n, block, sizeof(block)) == 0 && eepromBlockTagged(n, block))
            scrCopyText(eepromFrame.text[n - 2], sizeof(eepromFrame.text[n - 2]), block, 3, 16);
    }
    for (int n = 6; n <= 14; ++n) {
        if (eepromReadBlock(n, block, sizeof(block)) != 0 || !eepromBlockTagged(n, block)) continue;
        ScrStartLine& line = eepromStart[n - 6];
        line.colour = HEX2BIN32(block[3], block[4]);
        scrCopyText(line.text, sizeof(line.text), block, 6, 32);
    }
    uint8_t mac[EEPROM_MAC_TEXT + 1] = {0};
    if (eepromReadBlock(EEPROM_MAC_BLOCK, mac, EEPROM_MAC_TEXT) == 0 && eepromBlockTagged(EEPROM_MAC_BLOCK, mac)) {
        uint8_t address[6];
        eepromMacFromText(mac, address);
        if (memcmp(address, macID, 3) == 0) memcpy(macID + 3, address + 3, 3);
    }
    return 0;
}
