// SCR: the OSD screen. At start-up it reads its start texts, frame colours
// and the MAC address text from the board EEPROM.
#pragma once

#include <cstdint>

struct ScrFrame {
    uint32_t fg;                // frame foreground and background colours
    uint32_t bg;
    char text[4][20];           // frame texts 1 to 4, up to 16 characters
};
struct ScrStartLine {
    uint32_t colour;
    char text[36];              // up to 32 characters
};

// The OSD's texts, the built-in defaults until the EEPROM gives others.
extern ScrFrame eepromFrame;
extern ScrStartLine eepromStart[9];

// Reads blocks 1 to 14 and the first 20 bytes of block 257; a block is used
// only when it reads and begins with its own number. 0.
int scrRead();
