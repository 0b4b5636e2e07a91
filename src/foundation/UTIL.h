// UTIL: small helpers used by every module: the millisecond clock and sleeps,
// CRC-32, conversions, 64-slot bit sets, and the little-endian field types
// that the fixed record layouts are built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Little-endian fields. Records that travel on the wire or live in files are
// built from these types: alignment 1, no padding, the same byte order on any
// host. They convert to and from the plain integer type.
// ---------------------------------------------------------------------------
template <typename T, int N>
struct LEField {
    uint8_t b[N];
    constexpr operator T() const {
        using U = std::make_unsigned_t<T>;
        U v = 0;
        for (int i = N - 1; i >= 0; --i) v = static_cast<U>((v << 8) | b[i]);
        return static_cast<T>(v);
    }
    constexpr LEField& operator=(T value) {
        using U = std::make_unsigned_t<T>;
        U v = static_cast<U>(value);
        for (int i = 0; i < N; ++i) { b[i] = static_cast<uint8_t>(v & 0xFF); v = static_cast<U>(v >> 8); }
        return *this;
    }
    constexpr LEField& operator|=(T v) { return *this = static_cast<T>(T(*this) | v); }
    constexpr LEField& operator&=(T v) { return *this = static_cast<T>(T(*this) & v); }
    constexpr LEField& operator^=(T v) { return *this = static_cast<T>(T(*this) ^ v); }
    constexpr LEField& operator+=(T v) { return *this = static_cast<T>(T(*this) + v); }
    constexpr LEField& operator-=(T v) { return *this = static_cast<T>(T(*this) - v); }
    constexpr LEField& operator++() { return *this += 1; }
    constexpr LEField& operator--() { return *this -= 1; }
    constexpr T operator++(int) { T old = *this; *this += 1; return old; }
    constexpr T operator--(int) { T old = *this; *this -= 1; return old; }
};

using le16 = LEField<uint16_t, 2>;
using le32 = LEField<uint32_t, 4>;
using les16 = LEField<int16_t, 2>;
using les32 = LEField<int32_t, 4>;
static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);

// Reads and writes of little-endian values in plain byte buffers.
inline uint16_t getLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t getLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void putLE16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void putLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---------------------------------------------------------------------------
// Counted byte block used for received frames and answers.
// ---------------------------------------------------------------------------
constexpr int COM_DATA_SIZE = 8192;
struct ComData {
    uint32_t pos;    // read position
    int32_t count;   // bytes held (-1: send nothing)
    uint8_t data[COM_DATA_SIZE];
};

// ---------------------------------------------------------------------------
// Clock and sleeps. clockMS is milliseconds since midnight UTC of the system
// clock (0 .. 86399999, wrapping once a day). All waits go through the
// platform clock so that a simulation can scale or advance time.
// ---------------------------------------------------------------------------
int clockMS();
// Milliseconds elapsed since a stored clockMS value; a stored value that lies
// ahead of the present one (the daily wrap) counts as a new start: 0.
int clockElapsed(int since);
// Milliseconds a wait begun at start has lasted. A start that lies ahead of
// the present (the daily wrap) is moved to the present, so a wait that runs
// across midnight goes on from there and still ends.
int clockWaited(int& start);
void sleepMS(int ms);
void sleepS(int s);
// Sleeps for microseconds of the same clock: the waits of the I/O-board bus
// that are shorter than a millisecond (a frame's time on the wire, the polls
// of the acknowledge lines).
void sleepUS(int us);

// ---------------------------------------------------------------------------
// CRC-32 (IEEE 802.3, reflected 0xEDB88320, init all ones, final complement).
// ---------------------------------------------------------------------------
extern uint32_t crcTable[256];
int crcInit();
uint32_t crcGet(const ComData* block);
uint32_t crcGet2(const void* buffer, int length);
uint32_t crcGetNext2(const void* buffer, int length, uint32_t running, int final);
uint32_t crcSet(ComData* block);
// Verdict of a CRC check, kept apart from the computed value.
enum CrcVerdict { CRC_MATCH = 0, CRC_MISMATCH = 1, CRC_NO_DATA = -1 };
// Compares the CRC of the block's count bytes with expected. The verdict is
// the result; the computed CRC goes to *computed when it is given.
int crcCheck(const ComData* block, uint32_t expected, uint32_t* computed = nullptr);

// ---------------------------------------------------------------------------
// Conversions.
// ---------------------------------------------------------------------------
uint32_t BCD2BIN(uint32_t word);
uint32_t BCD2BIN32(uint32_t word);
uint32_t BIN2BCD2(uint32_t value);
uint32_t HEX1BIN32(int c);
uint8_t HEX2BIN8(int c1, int c2);
uint32_t HEX2BIN32(int c1, int c2);
uint32_t HEX4BIN32(int c1, int c2, int c3, int c4);
uint8_t STRHEX2BIN8(const char* text);
uint32_t STRHEX2BIN32(const char* text);
uint32_t STRHEX4BIN32(const char* text);
uint32_t ROTL(uint32_t value, int n);
uint32_t ROTR(uint32_t value, int n);
uint32_t ip4addr(uint32_t* out, uint32_t o1, uint32_t o2, uint32_t o3, uint32_t o4);
const char* ip4str(uint32_t value);
// The text itself when it begins with start (any case), else nullptr.
const char* strCompare(const char* text, const char* start);
// Position of the first occurrence of part in text (any case), or -1 when
// there is none (also when either text is missing). A match at the very
// start gives 0, so callers can tell it from no match.
int strContain(const char* text, const char* part);
int UNI2ASC(char* dst, const char* src, int max);
int ASC2UNI(char* dst, const char* src, int max);

// ---------------------------------------------------------------------------
// 64-slot bit sets: position n (1..64) is bit n-1 of word1 or bit n-33 of
// word2; any other position gives 0 and changes nothing.
// ---------------------------------------------------------------------------
uint32_t ISBIT64(int n, uint32_t word1, uint32_t word2);
uint32_t SETBIT64(int n, uint32_t* word1, uint32_t* word2);
uint32_t CLRBIT64(int n, uint32_t* word1, uint32_t* word2);

// Intel HEX line helpers (firmware files).
int intelGetHeader(uint32_t header[3], const char* line);
uint32_t intelGetELAR(const char* line);
