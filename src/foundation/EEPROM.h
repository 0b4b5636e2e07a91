// EEPROM: the board EEPROM "/dev/eeprom0": 512 blocks of 128 bytes. Block 0
// holds the board header (type, serial number, MAC addresses) and the marks
// of the operating-system installer, blocks 1 to 14 the OSD's start texts
// and colours, block 257 the MAC address text. Writing is allowed only while
// OUT bit 9 of the board logic is low; every writer clears it before and
// sets it again after the write.
//
// Results: 0 success; 1 block outside 0 to 511; 2 length outside 1 to 128;
// 3 device cannot be opened; 4 short read or write; unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int EEPROM_BLOCKS = 512;
constexpr int EEPROM_BLOCK_SIZE = 128;
constexpr int EEPROM_MAC_BLOCK = 257;
constexpr int EEPROM_MAC_TEXT = 20;     // bytes of block 257 that hold the text

struct EepromHead {                     // bytes 0 to 79 of block 0
    uint8_t magic[4];                   // AA 55 33 EE
    char name[8];                       // 4
    char version[4];                    // 12
    uint8_t serial[12];                 // 16: "SN..", the BCD serial big-endian, 4 zero bytes
    char type[9];                       // 28: zero-terminated
    char module[8];                     // 37: firmware module name
    char logic[8];                      // 45: logic module name
    uint8_t zero53[7];                  // 53
    uint8_t mac1[6];                    // 60
    uint8_t mac2[6];                    // 66: mac1 + 1 over its last three bytes
    uint8_t mac3[6];                    // 72: mac1 + 2 over its last three bytes
    uint8_t zero78[2];                  // 78
};
static_assert(sizeof(EepromHead) == 80);

extern EepromHead eepromHead;
extern const EepromHead eepromDefault;
// The board's MAC address as the firmware knows it: the maker's prefix and
// 04 00 00 until block 257 names the last three bytes.
extern uint8_t macID[6];
extern uint32_t eepromOSDate;           // YYYYMMDD as written by the installer
extern uint8_t eepromOSVersion[4];      // byte 3 major, 2 minor, 1 and 0 further numbers

// Build settings of the product.
extern const uint8_t eepromMacPrefix[3];
extern const char* const eepromStartText[4];   // blocks 2 to 5, up to 16 characters
extern const char* const eepromInfoText[9];    // blocks 6 to 14, up to 32 characters
constexpr int EEPROM_FRAME_FG = 9;
constexpr int EEPROM_FRAME_BG = 3;
constexpr int EEPROM_INFO_COLOUR_FIRST = 0x0B;
constexpr int EEPROM_INFO_COLOUR = 0x0F;

int eepromReadBlock(int block, void* buffer, int length);
// Block 257 written: the MAC address is taken over into the header.
int eepromWriteBlock(int block, const void* buffer, int length);
// Writes the text zero-filled to the whole block.
int eepromInitBlock(int block, const char* text);
int eepromReadHead();
int eepromWriteHead();
// The serial number as a BCD word, or 0.
uint32_t eepromReadSerial();
int eepromWriteSerial(uint32_t serial);
// The header write's result, 3 when block 257 cannot be used.
int eepromUpdateMAC();
// 0 or 1.
int eepromSetOSUpdate();
int eepromReadOSDate();
int eepromReadOSVersion();
// The start-up check and repair of the EEPROM contents.
int eepromInit();

// The text a block is given at initialisation (blocks 1 to 14 and 257).
void eepromDefaultText(int block, char* text, size_t size);
// True when a block's text begins with its own number (two hexadecimal
// digits, the block number modulo 256).
bool eepromBlockTagged(int block, const uint8_t* text);
// Reads the MAC address of a block-257 text (its first 20 bytes), in the
// joined or the colon-separated form. The caller checks the tag.
void eepromMacFromText(const uint8_t* text, uint8_t mac[6]);
