// The board EEPROM driver. The device is opened for each access and closed
// after it; the functions take no lock (taskMAIN at start, taskSWITCH for
// the EEPROM requests).
#include "EEPROM.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "LOG.h"
#include "PEEPROM.h"
#include "PIO.h"
#include "PLAT.h"
#include "UTIL.h"

namespace {

constexpr const char* EEPROM_DEVICE = "/dev/eeprom0";
constexpr uint8_t EEPROM_MAGIC[4] = {0xAA, 0x55, 0x33, 0xEE};
constexpr long EEPROM_OS_UPDATE = 80;
constexpr long EEPROM_OS_DATE = 84;
constexpr long EEPROM_OS_VERSION = 88;
constexpr uint32_t EEPROM_OS_UPDATE_REQUEST = 0xAABBCCF0;
constexpr int EEPROM_TEXT_BLOCKS = 14;

}  // namespace

const uint8_t eepromMacPrefix[3] = {0x02, 0x4F, 0x4B};
const char* const eepromStartText[4] = {"Orvan", "Orvan Kelt", "ORVAN", "Orvan Kelt"};
const char* const eepromInfoText[9] = {"Orvan Kelt", "KVM matrix switch", "Orvan", "", "", "", "", "", ""};

const EepromHead eepromDefault = {
    {0xAA, 0x55, 0x33, 0xEE},
    {'A', '3', '3', '5', 'V', 'E', 'X', 'O'},
    {'1', '.', '0', '0'},
    {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'},
    "ORVANCPU",
    "ZEMRCPU",
    "ZEMRPXP",
    {0},
    {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x00},
    {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x01},
    {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x02},
    {0},
};

EepromHead eepromHead;
uint8_t macID[6] = {0x02, 0x4F, 0x4B, 0x04, 0x00, 0x00};
uint32_t eepromOSDate = 0;
uint8_t eepromOSVersion[4] = {0, 0, 0, 0};

namespace {

// One access of length bytes at a byte offset: 0, 3 or 4.
int eepromAccess(long offset, void* buffer, int length, bool write) {
    PlatPath path(EEPROM_DEVICE);
    int fd = platEepromOpen(path);
    if (fd < 0) return 3;
    int result = 4;
    if (platEepromSeek(fd, offset) == 0) {
        int n = write ? platEepromWrite(fd, buffer, length) : platEepromRead(fd, buffer, length);
        if (n == length) result = 0;
    }
    platEepromClose(fd);
    return result;
}

// A write with EEPROM writes allowed around it.
int eepromWriteAt(long offset, const void* buffer, int length) {
    pioOutOff(PIO_OUT_EEPROM_WRITE);
    int result = eepromAccess(offset, const_cast<void*>(buffer), length, true);
    pioOutOn(PIO_OUT_EEPROM_WRITE);
    return result;
}

int eepromCheckArgs(int block, int length) {
    if (block < 0 || block >= EEPROM_BLOCKS) return 1;
    if (length < 1 || length > EEPROM_BLOCK_SIZE) return 2;
    return 0;
}

// One OS word access with the texts of its failures; 0 or 1. A read that
// returns fewer bytes than asked counts as done.
int eepromOSWord(const char* fn, long offset, void* buffer, bool write, const char* failure) {
    PlatPath path(EEPROM_DEVICE);
    int fd = platEepromOpen(path);
    if (fd < 0) {
        logPrint(4, "%s(): %s open failed (%s)", fn, EEPROM_DEVICE, strerror(errno));
        return 1;
    }
    int result = 0;
    if (platEepromSeek(fd, offset) != 0) {
        logPrint(4, "%s(): %s set offset failed (%s)", fn, EEPROM_DEVICE, strerror(errno));
        result = 1;
    } else {
        int n = write ? platEepromWrite(fd, buffer, 4) : platEepromRead(fd, buffer, 4);
        if (n < 0 || (write && n != 4)) {
            logPrint(4, failure, fn, EEPROM_DEVICE, strerror(n < 0 ? errno : EIO));
            result = 1;
        }
    }
    platEepromClose(fd);
    return result;
}

}  // namespace

int eepromReadBlock(int block, void* buffer, int length) {
    int r = eepromCheckArgs(block, length);
    if (r != 0) return r;
    if (buffer == nullptr) return 2;
    return eepromAccess(static_cast<long>(block) * EEPROM_BLOCK_SIZE, buffer, length, false);
}

int eepromWriteBlock(int block, const void* buffer, int length) {
    int r = eepromCheckArgs(block, length);
    if (r != 0) return r;
    if (buffer == nullptr) return 2;
    r = eepromWriteAt(static_cast<long>(block) * EEPROM_BLOCK_SIZE, buffer, length);
    if (r == 0 && block == EEPROM_MAC_BLOCK) eepromUpdateMAC();
    return r;
}

int eepromInitBlock(int block, const char* text) {
    uint8_t data[EEPROM_BLOCK_SIZE];
    memset(data, 0, sizeof(data));
    if (text != nullptr) memcpy(data, text, strnlen(text, sizeof(data)));
    return eepromWriteBlock(block, data, sizeof(data));
}

// The header is taken into memory only when it was read whole, so a failed
// or short read never stands for the board's identity.
int eepromReadHead() {
    EepromHead head;
    int r = eepromAccess(0, &head, sizeof(head), false);
    if (r == 0) eepromHead = head;
    return r;
}

int eepromWriteHead() { return eepromWriteAt(0, &eepromHead, sizeof(eepromHead)); }

uint32_t eepromReadSerial() {
    if (eepromReadHead() != 0) return 0;
    if (memcmp(eepromHead.serial, "SN..", 4) != 0) return 0;
    const uint8_t* s = eepromHead.serial + 4;
    return (static_cast<uint32_t>(s[0]) << 24) | (static_cast<uint32_t>(s[1]) << 16) |
           (static_cast<uint32_t>(s[2]) << 8) | s[3];
}

// The header is read again first, so that only the serial field changes
// and the MAC addresses held by the device stay as they are.
int eepromWriteSerial(uint32_t serial) {
    int r = eepromReadHead();
    if (r != 0) return r;
    memset(eepromHead.serial, 0, sizeof(eepromHead.serial));
    memcpy(eepromHead.serial, "SN..", 4);
    for (int i = 0; i < 4; ++i) eepromHead.serial[4 + i] = static_cast<uint8_t>(serial >> (24 - 8 * i));
    return eepromWriteHead();
}

void eepromMacFromText(const uint8_t* text, uint8_t mac[6]) {
    static const int joined[6] = {3, 5, 7, 9, 11, 13};
    static const int separated[6] = {3, 6, 9, 12, 15, 18};
    const int* at = text[5] == ':' ? separated : joined;
    for (int i = 0; i < 6; ++i) mac[i] = HEX2BIN8(text[at[i]], text[at[i] + 1]);
}

bool eepromBlockTagged(int block, const uint8_t* text) {
    return HEX2BIN32(text[0], text[1]) == static_cast<uint32_t>(block % 256);
}

namespace {

// The address n places after mac: the prefix stays, the last three bytes
// count as one number with the carry between them, wrapping within them.
void eepromMacNext(const uint8_t mac[6], uint32_t n, uint8_t out[6]) {
    uint32_t low = ((static_cast<uint32_t>(mac[3]) << 16) | (static_cast<uint32_t>(mac[4]) << 8) | mac[5]) + n;
    memcpy(out, mac, 3);
    out[3] = static_cast<uint8_t>(low >> 16);
    out[4] = static_cast<uint8_t>(low >> 8);
    out[5] = static_cast<uint8_t>(low);
}

}  // namespace

// The header is read again first: it is written back whole, and one that
// was never read must not replace the serial number on the device.
int eepromUpdateMAC() {
    uint8_t text[EEPROM_MAC_TEXT + 1] = {0};
    if (eepromReadBlock(EEPROM_MAC_BLOCK, text, EEPROM_MAC_TEXT) != 0) return 3;
    if (!eepromBlockTagged(EEPROM_MAC_BLOCK, text)) return 3;
    uint8_t mac[6];
    eepromMacFromText(text, mac);
    if (mac[0] != macID[0]) return 3;
    int r = eepromReadHead();
    if (r != 0) return r;
    if (mac[1] == macID[1] && mac[2] == macID[2]) memcpy(macID + 3, mac + 3, 3);
    memcpy(eepromHead.mac1, macID, 6);
    eepromMacNext(macID, 1, eepromHead.mac2);
    eepromMacNext(macID, 2, eepromHead.mac3);
    return eepromWriteHead();
}

int eepromSetOSUpdate() {
    uint8_t word[4];
    putLE32(word, EEPROM_OS_UPDATE_REQUEST);
    pioOutOff(PIO_OUT_EEPROM_WRITE);
    int r = eepromOSWord("eepromSetOSUpdate", EEPROM_OS_UPDATE, word, true, "%s(): %s write failed (%s)");
    pioOutOn(PIO_OUT_EEPROM_WRITE);
    return r;
}

int eepromReadOSDate() {
    uint8_t word[4] = {0, 0, 0, 0};
    int r = eepromOSWord("eepromReadOSDate", EEPROM_OS_DATE, word, false, "%s(): %s read date failed (%s)");
    if (r != 0) return r;
    eepromOSDate = getLE32(word);
    logPrint(0, "%s(): OS-DATE=%u", "eepromReadOSDate", eepromOSDate);
    return 0;
}

int eepromReadOSVersion() {
    uint8_t v[4] = {0, 0, 0, 0};
    int r = eepromOSWord("eepromReadOSVersion", EEPROM_OS_VERSION, v, false, "%s(): %s read version failed (%s)");
    if (r != 0) return r;
    for (int i = 1; i <= 3; ++i)
        if (v[i] > 99) v[i] = 0;
    memcpy(eepromOSVersion, v, 4);
    logPrint(0, "%s(): OS-VERSION=%02u.%02u.%02u.%02u", "eepromReadOSVersion", v[3], v[2], v[1], v[0]);
    return 0;
}

void eepromDefaultText(int block, char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    text[0] = 0;
    if (block == 1) {
        snprintf(text, size, "01 %02X %02X", EEPROM_FRAME_FG, EEPROM_FRAME_BG);
    } else if (block >= 2 && block <= 5) {
        snprintf(text, size, "%02X %s", block, eepromStartText[block - 2]);
    } else if (block >= 6 && block <= 14) {
        int colour = block == 6 ? EEPROM_INFO_COLOUR_FIRST : EEPROM_INFO_COLOUR;
        snprintf(text, size, "%02X %02X %s", block, colour, eepromInfoText[block - 6]);
    } else if (block == EEPROM_MAC_BLOCK) {
        snprintf(text, size, "01 %02X:%02X:%02X:04:00:00", eepromMacPrefix[0], eepromMacPrefix[1],
                 eepromMacPrefix[2]);
    }
}

int eepromInit() {
    pioOutOff(PIO_OUT_EEPROM_WRITE);
    // Header. A header that cannot be read whole is left alone: the device
    // may hold a good serial number and MAC addresses behind a failed read.
    if (eepromReadHead() != 0) {
        logAdd(4, "eepromInit(): reading the header failed");
    } else {
        if (memcmp(eepromHead.magic, EEPROM_MAGIC, sizeof(EEPROM_MAGIC)) != 0) {
            eepromHead = eepromDefault;
            eepromWriteHead();
        }
        if (memcmp(eepromHead.type, eepromDefault.type, sizeof(eepromHead.type)) != 0) {
            // Board type, module names and the zero bytes up to the MAC addresses.
            memcpy(reinterpret_cast<uint8_t*>(&eepromHead) + 28, reinterpret_cast<const uint8_t*>(&eepromDefault) + 28,
                   60 - 28);
            eepromWriteHead();
        }
    }
    // Text blocks: the first one that reads but carries another number
    // makes all fourteen start over with their defaults.
    uint8_t data[EEPROM_BLOCK_SIZE];
    bool rewrite = false;
    for (int block = 1; block <= EEPROM_TEXT_BLOCKS && !rewrite; ++block) {
        if (eepromReadBlock(block, data, sizeof(data)) != 0) continue;
        if (!eepromBlockTagged(block, data)) rewrite = true;
    }
    char text[EEPROM_BLOCK_SIZE];
    if (rewrite) {
        logAdd(3, "eepromInit(): initializing EEPROM");
        for (int block = 1; block <= EEPROM_TEXT_BLOCKS; ++block) {
            eepromDefaultText(block, text, sizeof(text));
            eepromInitBlock(block, text);
        }
    }
    // MAC address text; writing block 257 takes it over into the header.
    if (eepromReadBlock(EEPROM_MAC_BLOCK, data, EEPROM_MAC_TEXT) == 0 && !(data[0] == '0' && data[1] == '1')) {
        eepromDefaultText(EEPROM_MAC_BLOCK, text, sizeof(text));
        eepromInitBlock(EEPROM_MAC_BLOCK, text);
    }
    pioOutOn(PIO_OUT_EEPROM_WRITE);
    return 0;
}
