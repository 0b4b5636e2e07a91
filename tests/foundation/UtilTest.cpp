/*
 * Checks the low-level helpers one group at a time: CRC frames, the daily millisecond clock,
 * number and text conversion, 64-slot bit sets, Intel HEX lines and little-endian fields. Expected
 * values are fixed numbers, so a changed rule at an edge (empty, null, out of range, cut short)
 * shows at once. The CRC tests call crcInit first and share one static frame. The clock tests set
 * the clock's scale before they read it, because that setting outlives a test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "BIN.h"
#include "PLAT.h"
#include "UTIL.h"

namespace {

// Every call clears and refills the same static block, so a pointer from an earlier call then
// shows the new frame.
ComData* frame(std::initializer_list<uint8_t> bytes) {
    static ComData block;
    memset(&block, 0, sizeof(block));
    for (uint8_t b : bytes) block.data[block.count++] = b;
    return &block;
}

}  // namespace

TEST(UtilCrc, StandardCheckValueAndChaining) {
    crcInit();
    EXPECT_EQ(crcGet2("123456789", 9), 0xCBF43926u);
    // A CRC chained over two pieces equals the CRC of the whole.
    uint32_t running = crcGetNext2("1234", 4, 0xFFFFFFFFu, 0);
    // The running value goes in raw: the first piece passes 0 as its last argument, and the piece
    // that closes the CRC passes 1.
    EXPECT_EQ(crcGetNext2("56789", 5, running, 1), 0xCBF43926u);
    EXPECT_EQ(crcGet2(nullptr, 9), 0u);
    EXPECT_EQ(crcGet2("x", 0), 0u);
}

TEST(UtilCrc, SetAppendsOnlyToCrcServersThatFit) {
    crcInit();
    ComData* f = frame({0x1B, '/', 'a', 6, 0, 1});
    uint32_t crc = crcSet(f);
    // Six bytes plus a four-byte CRC make ten; the CRC covers the first six and follows them at
    // offset 6, low byte first.
    EXPECT_EQ(f->count, 10);
    EXPECT_EQ(crc, crcGet2(f->data, 6));
    EXPECT_EQ(getLE32(f->data + 6), crc);

    f = frame({0x1B, '[', 'a', 5, 0});
    EXPECT_EQ(crcSet(f), 0u);
    EXPECT_EQ(f->count, 5);

    f = frame({0x1B, '/'});
    EXPECT_EQ(crcSet(f), 0u);
    EXPECT_EQ(f->count, 2);

    f = frame({0x1B, '\\', 'a'});
    // Only the count is raised: four more bytes would end at 8194, so the frame must stay as it
    // is.
    f->count = 8190;
    EXPECT_EQ(crcSet(f), 0u);
    EXPECT_EQ(f->count, 8190);
}

TEST(UtilCrc, CheckKeepsVerdictApartFromValue) {
    crcInit();
    ComData* f = frame({'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    uint32_t computed = 0;
    EXPECT_EQ(crcCheck(f, 0xCBF43926u, &computed), CRC_MATCH);
    EXPECT_EQ(computed, 0xCBF43926u);
    // A frame whose CRC happens to be 0 must not read as a match.
    EXPECT_EQ(crcCheck(f, 0, &computed), CRC_MISMATCH);
    EXPECT_EQ(computed, 0xCBF43926u);
    // crcGet2 gives 0 for empty data, so comparing values alone would make an expected 0 look like
    // a match.
    f->count = 0;
    EXPECT_EQ(crcCheck(f, 0, &computed), CRC_NO_DATA);
    EXPECT_EQ(crcCheck(nullptr, 0), CRC_NO_DATA);
}

TEST(UtilClock, DailyWrapUnderInjectedClock) {
    platClockScale(1.0);
    const int64_t midnight = 1797811200LL * 1000000;  // a midnight UTC
    platClockSet(midnight - 1000);                     // 1 ms before
    int before = clockMS();
    EXPECT_GE(before, 86399990);
    EXPECT_LE(before, 86399999);
    // 2000 us from 1 ms before midnight lands 1 ms after it, where the count has begun again from
    // 0.
    platClockAdvance(2000);
    int after = clockMS();
    EXPECT_LT(after, 100);
    // A stored time ahead of the present one restarts the period.
    EXPECT_EQ(clockElapsed(before), 0);
    platClockSet(midnight + 5000000);
    EXPECT_GE(clockElapsed(0), 5000);
}

// A wait begun before midnight goes on from the wrap and ends: the start it
// keeps moves to the present once, then the time counts up again.
TEST(UtilClock, WaitAcrossMidnightRunsOn) {
    platClockScale(1.0);
    const int64_t midnight = 1797811200LL * 1000000;
    platClockSet(midnight - 100000);                   // 100 ms before
    int start = clockMS();
    EXPECT_LE(clockWaited(start), 5);
    // The present is now below the stored start of about 86399900, so clockWaited moves start
    // itself to about 50.
    platClockSet(midnight + 50000);                    // 50 ms after
    EXPECT_LE(clockWaited(start), 5);
    EXPECT_LT(start, 1000);
    platClockSet(midnight + 2050000);
    int waited = clockWaited(start);
    // 2050 ms less the moved start of about 50 gives 2000; the margins allow for real time passing
    // between calls.
    EXPECT_GE(waited, 1995);
    EXPECT_LE(waited, 2010);
}

TEST(UtilClock, ScaledSleepsAndAdvance) {
    platClockScale(50.0);
    int start = clockMS();
    sleepMS(1000);   // 20 ms of real time
    int elapsed = clockElapsed(start);
    EXPECT_GE(elapsed, 990);
    EXPECT_LT(elapsed, 5000);
    EXPECT_EQ(platRealMs(1000), 20);
    // Put back so that later tests do not run on a clock 50 times too fast.
    platClockScale(1.0);
}

TEST(UtilConvert, Table) {
    EXPECT_EQ(BCD2BIN(0x00001234), 1234u);
    EXPECT_EQ(BCD2BIN(0x12345678), 12345678u);
    EXPECT_EQ(BCD2BIN(0x0000000A), 10u);   // nibbles above 9 keep their weight
    EXPECT_EQ(BIN2BCD2(59), 0x59u);
    // Only the low two digits count: 0x1259 gives 59.
    EXPECT_EQ(BCD2BIN32(0x1259), 59u);
    EXPECT_EQ(HEX2BIN8('f', '0'), 240);
    // A character that is no hex digit counts as 0, so 'G' and '1' give 0 * 16 + 1.
    EXPECT_EQ(HEX2BIN8('G', '1'), 1);
    EXPECT_EQ(HEX4BIN32('1', 'A', '2', 0), 0x1A20u);
    EXPECT_EQ(STRHEX2BIN8("7f"), 0x7F);
    EXPECT_EQ(STRHEX4BIN32("1"), 0x1000u);   // past the end reads 0
    EXPECT_EQ(STRHEX4BIN32(nullptr), 0u);
    EXPECT_EQ(ROTL(0x80000001u, 1), 0x00000003u);
    EXPECT_EQ(ROTR(0x80000001u, 1), 0xC0000000u);
    EXPECT_EQ(ROTL(0x12345678u, 32), 0x12345678u);
    uint32_t ip = 0;
    ip4addr(&ip, 192, 168, 0, 1);
    EXPECT_EQ(ip & 0xFF, 192u);
    EXPECT_STREQ(ip4str(ip), "192.168.0.1");
}

TEST(UtilStrings, CompareAndContain) {
    const char* text = "Console 1";
    // Compares addresses, not text: a match ignoring case returns the start of the text itself.
    EXPECT_EQ(strCompare(text, "cons"), text);
    EXPECT_EQ(strCompare("My console", "cons"), nullptr);
    EXPECT_EQ(strCompare(nullptr, "x"), nullptr);
    // A match at the start is told apart from no match.
    EXPECT_EQ(strContain("Console 1", "cons"), 0);
    EXPECT_EQ(strContain("My console", "CONS"), 3);
    EXPECT_EQ(strContain("My console", "desk"), -1);
    EXPECT_EQ(strContain(nullptr, "x"), -1);
}

TEST(UtilStrings, Utf8AndLatin1) {
    char out[16];
    EXPECT_EQ(UNI2ASC(out, "\xC3\xA4", 10), 1);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xE4);
    EXPECT_EQ(out[1], 0);
    // The literal is split because the hex escape would otherwise take the 'c' as a further digit.
    EXPECT_EQ(UNI2ASC(out, "ab\xE2\x82\xAC" "c", 10), 4);   // 0xE2 dropped, 0x82 kept as below 0xA0
    EXPECT_EQ(UNI2ASC(out, "a\xC3", 10), 1);                // lead byte at the end ends the walk
    EXPECT_EQ(UNI2ASC(out, "abcdef", 3), 3);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(ASC2UNI(out, "\xE4", 10), 2);
    EXPECT_EQ(static_cast<uint8_t>(out[0]), 0xC3);
    EXPECT_EQ(static_cast<uint8_t>(out[1]), 0xA4);
    // The character needs two bytes and the limit is one, so nothing is written rather than half
    // of it.
    EXPECT_EQ(ASC2UNI(out, "\xE4", 1), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ASC2UNI(out, "\xE4z", 1), 1);   // the character that does not fit is dropped
    EXPECT_STREQ(out, "z");
}

TEST(UtilBits, SixtyFourSlotSets) {
    uint32_t w1 = 0, w2 = 0;
    // Slots count from 1: 1 to 32 lie in w1 and 33 to 64 in w2, so slot 33 is bit 0 of w2.
    EXPECT_EQ(SETBIT64(33, &w1, &w2), 1u);
    EXPECT_EQ(w1, 0u);
    EXPECT_EQ(w2, 1u);
    EXPECT_EQ(SETBIT64(1, &w1, &w2), 1u);
    EXPECT_EQ(SETBIT64(32, &w1, &w2), 0x80000000u);
    EXPECT_EQ(ISBIT64(32, w1, w2), 0x80000000u);
    EXPECT_EQ(ISBIT64(0, 0xFFFFFFFF, 0xFFFFFFFF), 0u);
    EXPECT_EQ(ISBIT64(65, 0xFFFFFFFF, 0xFFFFFFFF), 0u);
    EXPECT_EQ(SETBIT64(65, &w1, &w2), 0u);
    EXPECT_EQ(CLRBIT64(33, &w1, &w2), 1u);
    EXPECT_EQ(w2, 0u);
    EXPECT_EQ(w1, 0x80000001u);
}

TEST(UtilIntelHex, HeaderAndChecksum) {
    uint32_t h[3];
    EXPECT_EQ(intelGetHeader(h, ":10010000214601360121470136007EFE09D2190140"), 1);
    // The header comes out as data length, address and record type: 10, 0100 and 00 in hex.
    EXPECT_EQ(h[0], 16u);
    EXPECT_EQ(h[1], 0x0100u);
    EXPECT_EQ(h[2], 0u);
    EXPECT_EQ(intelGetHeader(h, ":10010000214601360121470136007EFE09D2190141"), 0);   // bad checksum
    EXPECT_EQ(intelGetHeader(h, ":00000001FF"), 1);
    EXPECT_EQ(intelGetHeader(h, "10010000"), 0);
    // The data 0800 is the upper half of the address; the bytes 02, 04, 08 and F2 add up to 0x100,
    // whose low byte is 0 as the checksum requires.
    EXPECT_EQ(intelGetELAR(":020000040800F2"), 0x08000000u);
    EXPECT_EQ(intelGetELAR(":0200000408"), 0u);
}

TEST(UtilLittleEndian, FieldsAreByteOrderIndependent) {
    struct {
        le32 a;
        le16 b;
    } rec;
    // Holds only while the field types bring no alignment padding; a plain uint32_t and uint16_t
    // would usually take 8.
    static_assert(sizeof(rec) == 6);
    rec.a = 0x11223344u;
    rec.b = 0xA1B2;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&rec);
    EXPECT_EQ(p[0], 0x44);
    EXPECT_EQ(p[3], 0x11);
    EXPECT_EQ(p[4], 0xB2);
    rec.a |= 0x80000000u;
    EXPECT_EQ(static_cast<uint32_t>(rec.a), 0x91223344u);
    rec.b += 1;
    EXPECT_EQ(static_cast<uint16_t>(rec.b), 0xA1B3);
}
