/*
 * Provides the stateless helpers for time, checksums, text and number conversion, bit sets and
 * Intel HEX lines. The clock functions all rest on clockMS, which restarts at midnight, so the
 * elapsed-time helpers treat a start ahead of the present specially. The CRC functions share
 * crcTable, which crcInit must fill before the first checksum; block-level calls reduce to crcGet2
 * and that to crcGetNext2. The text conversions build on HEX1BIN32, which the HEX line parser also
 * relies on.
 */
#include "UTIL.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/prctl.h>

#include "PLAT.h"
#include "BIN.h"

// ---------------------------------------------------------------------------
// Clock and sleeps
// ---------------------------------------------------------------------------
namespace {
constexpr unsigned long UTIL_TIMER_SLACK_NS = 1000;
}

// Reducing the seconds to the current day before scaling keeps the largest result, 86399999, well
// inside an int.
int clockMS() {
    timeval tv;
    platTimeOfDay(&tv);
    return static_cast<int>((tv.tv_sec % 86400) * 1000 + tv.tv_usec / 1000);
}

int clockElapsed(int since) {
    int now = clockMS();
    return since > now ? 0 : now - since;
}

// The start is a reference because the correction must last until the next call: with start
// 86399990 and now 5 it becomes 5 and the result is 0; at 105 the result is 100.
int clockWaited(int& start) {
    int now = clockMS();
    if (start > now) start = now;
    return now - start;
}

// Widening before the multiplication matters: in plain int the product would overflow above
// 2147483 ms.
void sleepMS(int ms) { platSleepUs(static_cast<int64_t>(ms) * 1000); }
void sleepS(int s) { platSleepUs(static_cast<int64_t>(s) * 1000000); }
void sleepUS(int us) {
    // A sleep this short ends on time only under a small timer slack (50 us
    // by default); the thread's slack is lowered once, at its first such
    // sleep.
    thread_local bool slackSet = false;
    if (!slackSet) {
        prctl(PR_SET_TIMERSLACK, UTIL_TIMER_SLACK_NS);
        slackSet = true;
    }
    platSleepUs(us);
}

// ---------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------
uint32_t crcTable[256];

int crcInit() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Eight shift steps work out what one byte does to the CRC. For i = 0x80, seven plain
        // shifts leave 1 and the eighth yields 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
    return 0;
}

// Lets a CRC be built over several pieces: start with 0xFFFFFFFF, pass each result on with final
// 0, and set final on the last piece. An empty piece leaves the running value as it is.
uint32_t crcGetNext2(const void* buffer, int length, uint32_t running, int final) {
    if (buffer != nullptr && length > 0) {
        const uint8_t* p = static_cast<const uint8_t*>(buffer);
        for (int i = 0; i < length; ++i) running = crcTable[(running ^ p[i]) & 0xFF] ^ (running >> 8);
    }
    return final ? ~running : running;
}

uint32_t crcGet2(const void* buffer, int length) {
    if (buffer == nullptr || length < 1) return 0;
    return crcGetNext2(buffer, length, 0xFFFFFFFFu, 1);
}

uint32_t crcGet(const ComData* block) {
    if (block == nullptr || block->count < 1) return 0;
    int n = block->count > COM_DATA_SIZE ? COM_DATA_SIZE : block->count;
    return crcGet2(block->data, n);
}

// The CRC covers the bytes held before the call and is appended behind them in little-endian
// order, so count grows by 4. A refused block returns 0 and stays unchanged.
uint32_t crcSet(ComData* block) {
    if (block == nullptr || block->count < 3 || block->count + 4 > COM_DATA_SIZE) return 0;
    if (!binHeadWithCRC(block->data)) return 0;
    uint32_t crc = crcGet2(block->data, block->count);
    putLE32(block->data + block->count, crc);
    block->count += 4;
    return crc;
}

// Having no data is a verdict of its own, because crcGet's 0 for an empty block could otherwise
// match an expected 0.
int crcCheck(const ComData* block, uint32_t expected, uint32_t* computed) {
    if (block == nullptr || block->count <= 0) {
        if (computed) *computed = 0xFFFFFFFFu;
        return CRC_NO_DATA;
    }
    uint32_t crc = crcGet(block);
    if (computed) *computed = crc;
    return crc == expected ? CRC_MATCH : CRC_MISMATCH;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
uint32_t BCD2BIN(uint32_t word) {
    uint32_t value = 0, weight = 1;
    for (int i = 0; i < 8; ++i) {
        // Each nibble is one decimal digit, lowest first: 0x1234 gives 4 + 30 + 200 + 1000 = 1234.
        // Nibbles above 9 are not rejected; 0xA counts as 10.
        value += ((word >> (4 * i)) & 0xF) * weight;
        weight *= 10;
    }
    return value;
}

uint32_t BCD2BIN32(uint32_t word) { return ((word >> 4) & 0xF) * 10 + (word & 0xF); }

// Keeps the last two decimal digits only: 59 gives 0x59 and 2024 gives 0x24.
uint32_t BIN2BCD2(uint32_t value) { return (((value / 10) % 100) << 4) | (value % 10); }

// A character that is no hex digit reads as 0, so callers can't tell it from '0'.
uint32_t HEX1BIN32(int c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return 0;
}

uint8_t HEX2BIN8(int c1, int c2) { return static_cast<uint8_t>(HEX1BIN32(c1) * 16 + HEX1BIN32(c2)); }
uint32_t HEX2BIN32(int c1, int c2) { return HEX2BIN8(c1, c2); }
uint32_t HEX4BIN32(int c1, int c2, int c3, int c4) {
    return (HEX1BIN32(c1) << 12) | (HEX1BIN32(c2) << 8) | (HEX1BIN32(c3) << 4) | HEX1BIN32(c4);
}

// Characters of a text up to its end; past the end every character reads 0.
static int charAt(const char* text, int i) {
    // Walks from the start so that nothing behind the terminator is read. For the text "A",
    // STRHEX2BIN8 thus sees 'A' and 0 and gives 0xA0.
    for (int k = 0; k < i; ++k)
        if (text[k] == 0) return 0;
    return static_cast<unsigned char>(text[i]);
}

uint8_t STRHEX2BIN8(const char* text) { return text ? HEX2BIN8(charAt(text, 0), charAt(text, 1)) : 0; }
uint32_t STRHEX2BIN32(const char* text) { return text ? HEX2BIN32(charAt(text, 0), charAt(text, 1)) : 0; }
uint32_t STRHEX4BIN32(const char* text) {
    return text ? HEX4BIN32(charAt(text, 0), charAt(text, 1), charAt(text, 2), charAt(text, 3)) : 0;
}

uint32_t ROTL(uint32_t value, int n) {
    // The count is taken modulo 32. Zero is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    n &= 31;
    return n ? (value << n) | (value >> (32 - n)) : value;
}
uint32_t ROTR(uint32_t value, int n) {
    n &= 31;
    return n ? (value >> n) | (value << (32 - n)) : value;
}

uint32_t ip4addr(uint32_t* out, uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4) {
    uint32_t v = ((o4 & 0xFF) << 24) | ((o3 & 0xFF) << 16) | ((o2 & 0xFF) << 8) | (o1 & 0xFF);
    if (out) *out = v;
    return v;
}

const char* ip4str(uint32_t value) {
    // One buffer per thread: the next call in the same thread overwrites the text, so copy it
    // before formatting a second address.
    static thread_local char text[16];
    snprintf(text, sizeof(text), "%u.%u.%u.%u", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
             (value >> 24) & 0xFF);
    return text;
}

const char* strCompare(const char* text, const char* start) {
    if (text == nullptr || start == nullptr) return nullptr;
    return strncasecmp(text, start, strlen(start)) == 0 ? text : nullptr;
}

int strContain(const char* text, const char* part) {
    if (text == nullptr || part == nullptr) return -1;
    const char* hit = strcasestr(text, part);
    return hit ? static_cast<int>(hit - text) : -1;
}

// Turns UTF-8 into single-byte Latin-1 text. max does not count the terminator, so dst needs max +
// 1 bytes. The pair C3 A4 becomes 0xC0 | 0x24 = 0xE4.
int UNI2ASC(char* dst, const char* src, int max) {
    if (dst == nullptr) return 0;
    int n = 0;
    if (src != nullptr) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
        while (*s && n < max) {
            uint8_t c = *s++;
            if (c < 0xA0) {
                dst[n++] = static_cast<char>(c);
            } else if (c == 0xC2 || c == 0xC3) {
                if (*s == 0) break;  // a lead byte at the very end ends the walk
                uint8_t base = (c == 0xC2) ? 0x80 : 0xC0;
                dst[n++] = static_cast<char>(base | (*s & 0x3F));
                ++s;
            }
            // any other byte from 0xA0 up is dropped
        }
    }
    dst[n] = 0;
    return n;
}

int ASC2UNI(char* dst, const char* src, int max) {
    if (dst == nullptr) return 0;
    int n = 0;
    if (src != nullptr) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
        for (; *s && n < max; ++s) {
            uint8_t c = *s;
            if (c < 0xA0) {
                // A character from 0xA0 up becomes two bytes, 0xE4 giving C3 A4. If only one byte
                // is left, the pair is skipped whole, so the output never ends in half a
                // character.
                dst[n++] = static_cast<char>(c);
            } else if (n + 2 <= max) {
                dst[n++] = static_cast<char>(0xC0 | (c >> 6));
                dst[n++] = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    dst[n] = 0;
    return n;
}

// ---------------------------------------------------------------------------
// 64-slot bit sets
// ---------------------------------------------------------------------------
uint32_t ISBIT64(int n, uint32_t word1, uint32_t word2) {
    // The result is the masked bit, not 1: position 32 gives 0x80000000, so test it against zero.
    if (n < 1 || n > 64) return 0;
    return n <= 32 ? word1 & (1u << (n - 1)) : word2 & (1u << (n - 33));
}

uint32_t SETBIT64(int n, uint32_t* word1, uint32_t* word2) {
    if (n < 1 || n > 64 || word1 == nullptr || word2 == nullptr) return 0;
    uint32_t mask = n <= 32 ? 1u << (n - 1) : 1u << (n - 33);
    (n <= 32 ? *word1 : *word2) |= mask;
    return mask;
}

uint32_t CLRBIT64(int n, uint32_t* word1, uint32_t* word2) {
    if (n < 1 || n > 64 || word1 == nullptr || word2 == nullptr) return 0;
    uint32_t mask = n <= 32 ? 1u << (n - 1) : 1u << (n - 33);
    (n <= 32 ? *word1 : *word2) &= ~mask;
    return mask;
}

// ---------------------------------------------------------------------------
// Intel HEX
// ---------------------------------------------------------------------------
int intelGetHeader(uint32_t header[3], const char* line) {
    if (header == nullptr || line == nullptr) return 0;
    size_t len = strlen(line);
    if (len < 9 || line[0] != ':') return 0;
    uint32_t count = HEX2BIN32(line[1], line[2]);
    uint32_t address = HEX4BIN32(line[3], line[4], line[5], line[6]);
    uint32_t type = HEX2BIN32(line[7], line[8]);
    // A count byte of 0 is taken as 256, and this must come before the length test. The header is
    // filled before the remaining checks, so it can hold values even when the result is 0.
    if (count == 0) count = 256;
    header[0] = count;
    header[1] = address;
    header[2] = type;
    // An end record is accepted here without a length or checksum test; ":00000001FF" returns 1
    // with a count of 256 in the header.
    if (type == 1) return 1;
    // Besides the data there are five bytes: count, two of address, type and checksum.
    // ":0300300002337A1E" has 2 * 8 + 1 = 17 characters, and its bytes add up to 256, so the low
    // byte is 0. A trailing line break would fail the length test.
    if (len != 2 * (count + 5) + 1) return 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count + 5; ++i) sum += HEX2BIN32(line[1 + 2 * i], line[2 + 2 * i]);
    return (sum & 0xFF) == 0 ? 1 : 0;
}

// Takes the four digits behind the type as the upper address half: ":020000040800F2" gives
// 0x08000000. Type and checksum are not looked at, so check the line with intelGetHeader first.
uint32_t intelGetELAR(const char* line) {
    if (line == nullptr || strlen(line) <= 12) return 0;
    return HEX4BIN32(line[9], line[10], line[11], line[12]) << 16;
}
