// The configuration server's handlers: every record family read and written
// byte for byte against the live record through the handlers the default
// table names, the slices, the system settings with the address globals,
// the lists and the status; then the same handlers on the LAN table served
// over a serial channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BINCFG.h"
#include "INT.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "SERIAL.h"
#include "SerialPeer.h"
#include "TSK.h"
#include "UART.h"

// Drives the binary configuration handlers directly: call() builds a request frame, looks the
// handler up in the default table and runs it on the shared buffer rb, and answer() returns what
// it left there. The tests compare that answer, the return value and the live tables. A refused
// request leaves the answer empty, or for a list position without entries gives an empty list; an
// accepted set answers with a single BIN_ACK. The last fixture sends frames through a serial
// channel on the LAN table, where a refusal comes back as BIN_NAK.
extern int32_t swGridStatus;

namespace {

// One buffer for the whole file: call() clears it, so an answer has to be read before the next
// request. The clearing also sets the user to 0, which is why the list test with a user fills the
// buffer by hand.
BinRequestBuffer rb;

// Runs the handler that the default table names for the key on a frame with
// the payload, as a channel hands it over (without the CRC).
int call(uint8_t server, uint8_t request, const Bytes& payload, bool lengthField = true) {
    Bytes frame = binFrame(server, request, payload, lengthField);
    if (server == '/') frame.erase(frame.end() - 4, frame.end());   // the CRC binFrame appended
    memset(&rb, 0, sizeof(rb));
    memcpy(rb.request.data, frame.data(), frame.size());
    rb.request.count = static_cast<int32_t>(frame.size());
    // nullptr picks the default table. A key without a handler fails the test and gives -1, which
    // stays apart from the 0 and 1 that the handlers return here.
    BinHandler handler = binGetCallback(nullptr, server, request);
    EXPECT_NE(handler, nullptr) << server << request;
    return handler ? handler(&rb) : -1;
}

Bytes answer() { return rb.answer.count > 0 ? Bytes(rb.answer.data, rb.answer.data + rb.answer.count) : Bytes{}; }

// Low byte first, as the frames carry their numbers: 0x0102 becomes 02 01. A negative position
// goes out in two's complement, so -1 becomes FF FF.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The start of the payload in the record requests: first position and count, 16 bits each. In a
// set the records follow directly.
Bytes range(int first, int count) {
    Bytes b;
    put16(b, static_cast<uint16_t>(first));
    put16(b, static_cast<uint16_t>(count));
    return b;
}
// Offset and size take 32 bits here, because the configuration record is longer than 16 bits can
// address.
Bytes slice(uint32_t offset, uint32_t size) {
    Bytes b;
    put32(b, offset);
    put32(b, size);
    return b;
}

// A byte pattern that keeps bit 7 clear (so no macro step carries its mark).
void fill(uint8_t* p, int n, int seed) {
    // The factor 31 is odd, so the pattern repeats only after 128 bytes, and the next seed shifts
    // every byte: seed 1 starts 7, 38, 69 and seed 2 starts 14, 45, 76. Data stored under the next
    // seed thus differs everywhere from what was there.
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((i * 31 + seed * 7) & 0x7F);
}
Bytes pattern(int n, int seed) {
    Bytes b(static_cast<size_t>(n));
    fill(b.data(), n, seed);
    return b;
}

uint8_t* bytesOf(void* p) { return static_cast<uint8_t*>(p); }

// The frame length that the default table gives for this key, or -1 when it has no such row.
int rowSize(uint8_t server, uint8_t request) {
    const BinListEntry* row = binGetServer(nullptr, server, request);
    return row ? row->size : -1;
}

// ---------------------------------------------------------------------------
// Record families
// ---------------------------------------------------------------------------

struct Family {
    char get, set;           // get key (its answer key is the same under ')') and plain set key
    // Points into the live table, so the test sees exactly what a handler stored.
    uint8_t* table;
    // perFrame is the largest count that is answered. For consoles, 26 records of 304 bytes and
    // the 9-byte head make 7913 bytes; a 27th would make 8217.
    int size, tableSize, perFrame;
    bool compares;           // the set reports only a change
};

TEST(BinCfgRecordTest, EveryFamilyReadAndWrittenByteForByte) {
    cfgFxFactory(&cfgData);
    const Family families[] = {
        {'E', 'F', bytesOf(cfgData.port), 20, CFG_PORT_MAX, 409, true},
        {'G', 'H', bytesOf(cfgData.cpu), 104, CFG_CPU_MAX, 78, false},
        {'I', 'J', bytesOf(cfgData.con), 304, CFG_CON_MAX, 26, false},
        {'K', 'L', bytesOf(cfgData.ext), 96, CFG_EXT_MAX, 85, true},
        {'M', 'N', bytesOf(cfgData.user), 308, CFG_USER_MAX, 26, true},
        {'O', 'P', bytesOf(modList), 44, MOD_LIST_SIZE, 185, true},
        {'Y', 'Z', bytesOf(cfgData.fkey), 8, CFG_FKEY_MAX, 1022, true},
        {'e', 'f', bytesOf(cfgData.mat), 60, CFG_MAT_MAX, 24, true},
        {'p', 'q', bytesOf(cfgData.rem), 144, CFG_REM_MAX, 56, true},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(testing::Message() << "family " << f.get);
        const uint8_t get = static_cast<uint8_t>(f.get);
        const uint8_t set = static_cast<uint8_t>(f.set);
        fill(f.table, f.size * f.tableSize, 1);

        // The largest answer, at the end of the table: as long as the answer
        // row allows, the records as stored.
        const int first = f.tableSize - f.perFrame;
        EXPECT_EQ(call('(', get, range(first, f.perFrame)), 0);
        Bytes a = answer();
        // The head takes nine bytes: escape, server, key, then length, first and count with two
        // bytes each. The length includes the head itself.
        const int length = 9 + f.perFrame * f.size;
        ASSERT_EQ(static_cast<int>(a.size()), length);
        EXPECT_EQ(length, rowSize(')', get));
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 9),
                  (Bytes{BIN_ESC, ')', get, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8),
                         static_cast<uint8_t>(f.perFrame), static_cast<uint8_t>(f.perFrame >> 8)}));
        EXPECT_EQ(memcmp(a.data() + 9, f.table + first * f.size, static_cast<size_t>(f.perFrame * f.size)), 0);

        // Ranges outside the table or answers past the frame limit.
        const int refused[][2] = {{0, f.perFrame + 1}, {f.tableSize, 1}, {-9, 1}, {f.tableSize - 1, 2}, {0, 0},
                                  {3, -1}};
        // Position -9 lies one beyond the eight new extender slots that -1 to -8 stand for, so the
        // extender family refuses it like the others.
        for (const auto& r : refused) {
            SCOPED_TRACE(testing::Message() << "get " << r[0] << "/" << r[1]);
            EXPECT_EQ(call('(', get, range(r[0], r[1])), 0);
            EXPECT_TRUE(answer().empty());
        }

        // The answer key stores a whole frame of records, and nothing else.
        Bytes records = pattern(f.perFrame * f.size, 2);
        Bytes payload = range(first, f.perFrame);
        payload.insert(payload.end(), records.begin(), records.end());
        // The five bytes are escape, server, key and length, which the payload does not include. A
        // frame of perFrame records fills the row exactly.
        EXPECT_EQ(static_cast<int>(payload.size()) + 5, rowSize(')', get));
        Bytes before(f.table, f.table + f.size * f.tableSize);
        // 1 reports a change: the new records differ in every byte from the pattern in the table.
        EXPECT_EQ(call(')', get, payload), 1);
        EXPECT_EQ(answer(), Bytes{BIN_ACK});
        EXPECT_EQ(memcmp(f.table + first * f.size, records.data(), records.size()), 0);
        // The range reaches the end of the table, so only the records before it have to be checked
        // for stray writes.
        EXPECT_EQ(memcmp(f.table, before.data(), static_cast<size_t>(first * f.size)), 0);
        // The same records again: a change only where the family compares.
        EXPECT_EQ(call(')', get, payload), f.compares ? 0 : 1);
        EXPECT_EQ(answer(), Bytes{BIN_ACK});

        // The plain set key stores the same way.
        Bytes last = range(f.tableSize - 1, 1);
        Bytes one = pattern(f.size, 3);
        last.insert(last.end(), one.begin(), one.end());
        EXPECT_EQ(call('(', set, last), 1);
        EXPECT_EQ(answer(), Bytes{BIN_ACK});
        EXPECT_EQ(memcmp(f.table + (f.tableSize - 1) * f.size, one.data(), one.size()), 0);

        // A frame one byte short of the records it announces, and a range
        // past the table end, store nothing and answer nothing.
        before.assign(f.table, f.table + f.size * f.tableSize);
        Bytes shortFrame = range(0, 2);
        // One byte less than the two records that the range announces. The handler has to compare
        // count and bytes before it stores the first record, or that one would already be
        // overwritten.
        Bytes two = pattern(2 * f.size - 1, 4);
        shortFrame.insert(shortFrame.end(), two.begin(), two.end());
        EXPECT_EQ(call('(', set, shortFrame), 0);
        EXPECT_TRUE(answer().empty());
        Bytes past = range(f.tableSize - 1, 2);
        Bytes twoWhole = pattern(2 * f.size, 5);
        past.insert(past.end(), twoWhole.begin(), twoWhole.end());
        EXPECT_EQ(call(')', get, past), 0);
        EXPECT_TRUE(answer().empty());
        // Checked over the whole table after both refusals, so a partial store by either of them
        // shows.
        EXPECT_EQ(memcmp(f.table, before.data(), before.size()), 0);
    }
}

TEST(BinCfgRecordTest, EdgeRangesOfTheConsoleTable) {
    cfgFxFactory(&cfgData);
    EXPECT_EQ(call('(', 'I', range(0, 26)), 0);
    EXPECT_EQ(answer().size(), 7913u);
    EXPECT_EQ(call('(', 'I', range(0, 27)), 0);
    EXPECT_TRUE(answer().empty());
    // 1000 + 25 is one past the 1024 consoles, although the count alone is within the frame limit.
    EXPECT_EQ(call('(', 'I', range(1000, 25)), 0);
    EXPECT_TRUE(answer().empty());

    // 1023 is the last console and must be taken; 1024 further down must be refused.
    Bytes lastCon = range(1023, 1);
    Bytes rec = pattern(304, 9);
    lastCon.insert(lastCon.end(), rec.begin(), rec.end());
    EXPECT_EQ(call('(', 'J', lastCon), 1);
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    EXPECT_EQ(memcmp(&cfgData.con[1023], rec.data(), rec.size()), 0);
    Bytes beyond = range(1024, 1);
    beyond.insert(beyond.end(), rec.begin(), rec.end());
    EXPECT_EQ(call('(', 'J', beyond), 0);
    EXPECT_TRUE(answer().empty());

    // A get frame too short to carry its first and count.
    EXPECT_EQ(call('(', 'I', {0, 0}), 0);
    EXPECT_TRUE(answer().empty());
}

TEST(BinCfgRecordTest, NewExtenderSlots) {
    cfgFxFactory(&cfgData);
    fill(bytesOf(cfgNewExtender), static_cast<int>(sizeof(cfgNewExtender)), 6);
    // Storing an extender can also write to the port table, as the test on fixed ports shows. The
    // new slots must leave it alone, and this copy proves it.
    Bytes portsBefore(bytesOf(cfgData.port), bytesOf(cfgData.port) + sizeof(cfgData.port));

    struct Case {
        int first, count;
        int slot;   // first slot answered, -1 refused
    };
    // Position -1 is slot 0, -3 is slot 2 and -8 is slot 7, and the count runs upward from there.
    // So -3 with 6 ends at slot 7 and is answered, while -3 with 7 would need a ninth slot and is
    // refused.
    const Case cases[] = {{-1, 1, 0}, {-3, 6, 2}, {-8, 1, 7}, {-3, 7, -1}, {-1, 9, -1}, {-9, 1, -1}, {-1, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.count);
        EXPECT_EQ(call('(', 'K', range(c.first, c.count)), 0);
        Bytes a = answer();
        if (c.slot < 0) {
            EXPECT_TRUE(a.empty());
            continue;
        }
        ASSERT_EQ(a.size(), 9u + 96u * static_cast<size_t>(c.count));
        // The answer repeats the position as asked, not the slot; the cast brings the sign back
        // from the 16 bits.
        EXPECT_EQ(static_cast<int16_t>(a[5] | (a[6] << 8)), c.first);
        EXPECT_EQ(memcmp(a.data() + 9, &cfgNewExtender[c.slot], 96u * static_cast<size_t>(c.count)), 0);
    }

    // Stored into the slots from -first - 1 on, without touching the port
    // table; a range past the last slot is refused.
    Bytes set = range(-2, 2);
    Bytes recs = pattern(2 * 96, 7);
    set.insert(set.end(), recs.begin(), recs.end());
    EXPECT_EQ(call(')', 'K', set), 1);
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    EXPECT_EQ(memcmp(&cfgNewExtender[1], recs.data(), recs.size()), 0);
    // The same records a second time are no change, so the result is 0.
    EXPECT_EQ(call(')', 'K', set), 0);
    // Starts at the last slot and runs one past it.
    Bytes past = range(-8, 2);
    past.insert(past.end(), recs.begin(), recs.end());
    EXPECT_EQ(call('(', 'L', past), 0);
    EXPECT_TRUE(answer().empty());
    EXPECT_EQ(memcmp(cfgData.port, portsBefore.data(), portsBefore.size()), 0);
}

TEST(BinCfgRecordTest, ExtenderSetKeepsFixedPortsInStep) {
    cfgFxFactory(&cfgData);
    // Extender numbers count from 1 and table positions from 0, hence ext - 1 here and in the
    // frame.
    int ext = cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 0);
    ASSERT_GT(ext, 0);
    CfgExtRecord fixed = cfgData.ext[ext - 1];
    fixed.flags = fixed.flags | CFG_EXT_FIXED;
    fixed.port = 12;
    Bytes set = range(ext - 1, 1);
    const uint8_t* p = bytesOf(&fixed);
    set.insert(set.end(), p, p + sizeof(fixed));
    // Storing a fixed extender also enters its number and type in the record of its port. Ports
    // count from 1 as well, so port 12 is port[11].
    EXPECT_EQ(call('(', 'L', set), 1);
    EXPECT_EQ(cfgData.port[11].ext, static_cast<uint32_t>(ext));
    EXPECT_EQ(cfgData.port[11].extType, CFG_FX_CPU_TYPE);
    EXPECT_EQ(memcmp(&cfgData.ext[ext - 1], &fixed, sizeof(fixed)), 0);
}

TEST(BinCfgRecordTest, OwnModuleRecordAndHoldingRecord) {
    // Every byte of the list is 0x11, so a record that went into the list instead of the holding
    // record would be seen.
    memset(modList, 0x11, sizeof(modList));
    memset(&modMyData, 0, sizeof(modMyData));
    modMyData.kind = 258;
    strcpy(modMyData.version, "CPU board");
    // Any count asks for the one record.
    EXPECT_EQ(call('(', 'O', range(-1, 5)), 0);
    Bytes a = answer();
    // 9 bytes of head and one record of 44. The head gives the count as 1, not the 5 that was
    // asked for.
    ASSERT_EQ(a.size(), 53u);
    EXPECT_EQ(Bytes(a.begin() + 3, a.begin() + 9), (Bytes{53, 0, 0xFF, 0xFF, 1, 0}));
    EXPECT_EQ(memcmp(a.data() + 9, &modMyData, 44), 0);

    ModListEntry held{};
    held.kind = 7;
    strcpy(held.version, "IO board");
    Bytes set = range(-1, 1);
    const uint8_t* p = bytesOf(&held);
    set.insert(set.end(), p, p + sizeof(held));
    Bytes listBefore(bytesOf(modList), bytesOf(modList) + sizeof(modList));
    // 0 although the record was taken: it goes into modTmpData and the module list stays as it
    // was.
    EXPECT_EQ(call(')', 'O', set), 0);
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    EXPECT_EQ(memcmp(&modTmpData, &held, sizeof(held)), 0);
    EXPECT_EQ(memcmp(modList, listBefore.data(), listBefore.size()), 0);
    // The holding record needs the whole record.
    set.pop_back();
    // Cleared, so a kind of 0 afterwards proves that the short frame stored nothing.
    memset(&modTmpData, 0, sizeof(modTmpData));
    EXPECT_EQ(call(')', 'O', set), 0);
    EXPECT_TRUE(answer().empty());
    EXPECT_EQ(modTmpData.kind, 0u);
}

TEST(BinCfgRecordTest, StoredMacroStepsLoseTheirChangeMark) {
    cfgFxFactory(&cfgData);
    // Each step is two 32-bit words, key and parameters. The mark is the top bit of the key:
    // 0x80000123 is stored as 0x123, while 0x456 has no mark and stays as it is.
    Bytes set = range(10, 2);
    put32(set, 0x80000123);
    put32(set, 0x00010002);
    put32(set, 0x00000456);
    put32(set, 0);
    EXPECT_EQ(call(')', 'Y', set), 1);
    EXPECT_EQ(cfgData.fkey[10].key, 0x123u);
    EXPECT_EQ(cfgData.fkey[10].params, 0x00010002u);
    EXPECT_EQ(cfgData.fkey[11].key, 0x456u);
}

// ---------------------------------------------------------------------------
// Slices and fixed blocks
// ---------------------------------------------------------------------------

TEST(BinCfgSliceTest, SliceGetsWithinTheRecordAndTheAnswerRow) {
    fill(bytesOf(&cfgData), static_cast<int>(sizeof(cfgData)), 8);
    struct Case {
        uint32_t offset, size;
        bool answered;
    };
    // The record is 785316 bytes long, so offset 785315 is its last byte. An offset at the very
    // end is refused even for size 0, while 0 with 0 gives a bare head. The huge values wrap in 32
    // bits, 0xFFFFFFFF + 2 to 1 and 100 + 0xFFFFFFF0 to 84, so a check on the plain 32-bit sum
    // would let them through.
    const Case cases[] = {
        {785315, 1, true},        {785315, 2, false},   {0, 8176, true},           {0, 8177, false},
        {785316 - 8176, 8176, true}, {785316, 0, false}, {0xFFFFFFFF, 2, false}, {100, 0xFFFFFFF0, false},
        {0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.size);
        EXPECT_EQ(call('(', 'A', slice(c.offset, c.size)), 0);
        Bytes a = answer();
        if (!c.answered) {
            EXPECT_TRUE(a.empty());
            continue;
        }
        // The 13 bytes are escape, server, key and length, then offset and size with four bytes
        // each.
        ASSERT_EQ(a.size(), 13u + c.size);
        Bytes head = {BIN_ESC, ')', 'A'};
        put16(head, static_cast<uint16_t>(13 + c.size));
        Bytes s = slice(c.offset, c.size);
        head.insert(head.end(), s.begin(), s.end());
        EXPECT_EQ(Bytes(a.begin(), a.begin() + 13), head);
        EXPECT_EQ(memcmp(a.data() + 13, bytesOf(&cfgData) + c.offset, c.size), 0);
    }
    // The largest answer is what the answer row takes.
    EXPECT_EQ(13 + BIN_CFG_SLICE_MAX, rowSize(')', 'A'));
}

TEST(BinCfgSliceTest, SliceSetsStoreWithinTheRecordOnly) {
    fill(bytesOf(&cfgData), static_cast<int>(sizeof(cfgData)), 8);
    struct Case {
        uint32_t offset, size;
        int carried;     // bytes the frame carries
        bool stored;
    };
    // 785300 with 16 ends exactly at the end of the record, 785310 with 7 one byte past it. 1000
    // with 10 fits the record but carries only 9 bytes, so the size has to be checked against the
    // frame as well.
    const Case cases[] = {
        {785300, 16, 16, true},   {1000, 10, 10, true},     {785310, 7, 7, false},
        {0xFFFFFFF0, 32, 32, false}, {1000, 10, 9, false},  {785316, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "/" << c.size);
        // A full copy for each case: after a refusal every byte of the record must be unchanged,
        // not just those at the offset.
        Bytes before(bytesOf(&cfgData), bytesOf(&cfgData) + sizeof(cfgData));
        Bytes payload = slice(c.offset, c.size);
        Bytes data = pattern(c.carried, 11);
        payload.insert(payload.end(), data.begin(), data.end());
        // A slice set returns 0 even when it stores, unlike the sets of whole records.
        EXPECT_EQ(call('(', 'B', payload), 0);
        if (c.stored) {
            EXPECT_EQ(answer(), Bytes{BIN_ACK});
            EXPECT_EQ(memcmp(bytesOf(&cfgData) + c.offset, data.data(), c.size), 0);
        } else {
            EXPECT_TRUE(answer().empty());
            EXPECT_EQ(memcmp(&cfgData, before.data(), before.size()), 0);
        }
    }
}

TEST(BinCfgBlockTest, TimeStampAndFileEntries) {
    // The status starts at 0, so MOD_STAMP_SET can only come from the set that follows.
    memset(&modMyData, 0, sizeof(modMyData));
    Bytes stamp;
    // Six different words, 24 bytes in all, so words stored in the wrong order would show.
    for (uint32_t i = 0; i < 6; ++i) put32(stamp, 0x01020304u * (i + 1));
    EXPECT_EQ(call(')', 'Q', stamp), 0);
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(cfgTimeStamp[i], 0x01020304u * (i + 1));
    EXPECT_EQ(modMyData.status, MOD_STAMP_SET);
    // A get without payload carries no length field either, hence the false.
    EXPECT_EQ(call('(', 'Q', {}, false), 0);
    EXPECT_EQ(answer(), binFrame(')', 'Q', stamp));
    // Short of the whole block: nothing stored.
    modMyData.status = 0;
    Bytes shortStamp(stamp.begin(), stamp.end() - 1);
    EXPECT_EQ(call('(', 'R', shortStamp), 0);
    EXPECT_TRUE(answer().empty());
    EXPECT_EQ(modMyData.status, 0u);

    Bytes entries = pattern(828, 12);
    EXPECT_EQ(call('(', 'X', entries), 0);
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    EXPECT_EQ(memcmp(cfgEntry, entries.data(), entries.size()), 0);
    EXPECT_EQ(call('(', 'W', {}, false), 0);
    EXPECT_EQ(answer(), binFrame(')', 'W', entries));
    // Another seed than the block already stored, so the comparison shows that the answer key ')W'
    // writes the entries just as the set key 'X' does.
    Bytes other = pattern(828, 13);
    EXPECT_EQ(call(')', 'W', other), 0);
    EXPECT_EQ(memcmp(cfgEntry, other.data(), other.size()), 0);
    other.pop_back();
    EXPECT_EQ(call(')', 'W', other), 0);
    EXPECT_TRUE(answer().empty());
}

// ---------------------------------------------------------------------------
// System settings and the address globals
// ---------------------------------------------------------------------------

void setIp(le32 ip[4], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    ip[0] = d;
    ip[1] = c;
    ip[2] = b;
    ip[3] = a;
}
// The same address packed into one word, for comparison with the address globals.
uint32_t addr(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return ip4addr(nullptr, a, b, c, d); }

// Sends a whole system section to the handler and compares the stored section and the address
// globals with it. Some sent fields hold values that the receiving board must replace: role bits,
// syslog mask and, on the second board of a pair, netActive2, for which the live record has a
// value of its own.
class BinCfgSysTest : public ::testing::Test {
protected:
    CfgSystem sent{};
    CfgNetRecord localActive2{};
    void SetUp() override {
        cfgFxFactory(&cfgData);
        sent = cfgData.sys;
        sent.flags = 0x0F000005;                  // stale role bits that the board replaces
        setIp(sent.masterIp, 10, 0, 0, 9);
        setIp(sent.netActive.ip, 192, 168, 1, 10);
        setIp(sent.netActive2.ip, 192, 168, 2, 20);
        setIp(sent.multicastIp, 239, 1, 1, 1);
        sent.syslog[0].flags = CFG_SYSLOG_ON;
        setIp(sent.syslog[0].ip, 1, 2, 3, 4);
        sent.syslog[0].levels = 0x0F;
        // Address and levels are filled in although the flag is off. The address must not become
        // active, yet the levels count in the mask: 0x0F | 0x30 = 0x3F.
        sent.syslog[1].flags = 0;
        setIp(sent.syslog[1].ip, 4, 3, 2, 1);
        sent.syslog[1].levels = 0x30;
        sent.trap[0].flags = CFG_TRAP_ON;
        setIp(sent.trap[0].ip, 5, 6, 7, 8);
        sent.trap[1].flags = 0;
        setIp(sent.trap[1].ip, 9, 9, 9, 9);
        setIp(sent.sntp.ip, 7, 7, 7, 7);
        setIp(sent.ldap.ip, 8, 8, 8, 8);
        sent.net.flags = CFG_NET_SNTP;            // time service on, directory off
        // Differs from the 0x3F that the handler works out, so a mask stored as sent would fail
        // the tests.
        sent.syslogMask = 0xFF;
        // What this board has as its own second address.
        setIp(cfgData.sys.netActive2.ip, 172, 16, 0, 2);
        localActive2 = cfgData.sys.netActive2;
        // The roles are globals shared with other tests, so they are cleared here and again in
        // TearDown().
        for (auto* role : {&g_nMasterCpu, &g_nSlaveCpu, &g_nPrimaryCpu, &g_nSecondaryCpu}) *role = 0;
    }
    void TearDown() override {
        for (auto* role : {&g_nMasterCpu, &g_nSlaveCpu, &g_nPrimaryCpu, &g_nSecondaryCpu}) *role = 0;
    }
    Bytes frame() const {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&sent);
        return Bytes(p, p + sizeof(sent));
    }
};

TEST_F(BinCfgSysTest, AddressesAndRoleBitsByBoardRole) {
    struct Case {
        const char* role;
        int master, slave, primary, secondary;
        uint32_t roleBits, ipMaster, ipHost, ipGrid, netActive2;
    };
    const uint32_t local2 = addr(172, 16, 0, 2), sent1 = addr(192, 168, 1, 10), sent2 = addr(192, 168, 2, 20);
    const uint32_t master = addr(10, 0, 0, 9);
    // The second board of a pair takes no master address and uses its own netActive2 as host
    // address, while its grid address is the sent netActive. A secondary board uses the sent
    // netActive2 for both. In the other roles both are the sent netActive.
    const Case cases[] = {
        {"single", 0, 0, 0, 0, 0, master, sent1, sent1, sent2},
        {"first of a pair", 1, 0, 0, 0, CFG_SYS_MASTER_CPU, master, sent1, sent1, sent2},
        {"second of a pair", 0, 1, 0, 0, CFG_SYS_SLAVE_CPU, 0, local2, sent1, local2},
        {"primary", 0, 0, 1, 0, CFG_SYS_PRIMARY_CPU, master, sent1, sent1, sent2},
        {"secondary", 0, 0, 0, 1, CFG_SYS_SECONDARY_CPU, master, sent2, sent2, sent2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        // Run again for each role, because the handler has overwritten cfgData, its own netActive2
        // included, and the case before has left its role flag set.
        SetUp();
        g_nMasterCpu = c.master;
        g_nSlaveCpu = c.slave;
        g_nPrimaryCpu = c.primary;
        g_nSecondaryCpu = c.secondary;
        EXPECT_EQ(call('(', 'D', frame()), 0);
        EXPECT_EQ(answer(), Bytes{BIN_ACK});
        // The section arrives with all four role bits set, 0x0F000000; only the bit of this
        // board's role may remain. The lower 24 bits pass as sent.
        EXPECT_EQ(cfgData.sys.flags & 0x0F000000u, c.roleBits);
        EXPECT_EQ(cfgData.sys.flags & 0x00FFFFFFu, 5u);
        EXPECT_EQ(ipMaster.load(), c.ipMaster);
        EXPECT_EQ(ipHost.load(), c.ipHost);
        EXPECT_EQ(ipGrid.load(), c.ipGrid);
        // The grid record has to name the same address as ipGrid.
        EXPECT_EQ(uint32_t(cfgData.grid.own.hostIp), c.ipGrid);
        EXPECT_EQ(addr(cfgData.sys.netActive2.ip[3], cfgData.sys.netActive2.ip[2], cfgData.sys.netActive2.ip[1],
                       cfgData.sys.netActive2.ip[0]),
                  c.netActive2);
        // Taken as sent but for the role bits, the syslog service bit and
        // mask, and on the second board of a pair its own netActive2.
        CfgSystem want = sent;
        want.flags = 5 | c.roleBits;
        want.net.flags = CFG_NET_SNTP | CFG_NET_SYSLOG;
        want.syslogMask = 0x3F;
        if (c.slave) want.netActive2 = localActive2;
        // Comparing the whole section also catches a change in a field beyond those adjusted in
        // want.
        EXPECT_EQ(memcmp(&cfgData.sys, &want, sizeof(want)), 0);
    }
}

TEST_F(BinCfgSysTest, ServicesFollowTheirRecords) {
    EXPECT_EQ(call(')', 'C', frame()), 0);
    EXPECT_EQ(answer(), Bytes{BIN_ACK});
    EXPECT_EQ(uint32_t(cfgData.sys.syslogMask), 0x3Fu);
    EXPECT_TRUE(cfgData.sys.net.flags & CFG_NET_SYSLOG);
    EXPECT_EQ(ipSyslog[0].load(), addr(1, 2, 3, 4));
    EXPECT_EQ(ipSyslog[1].load(), 0u);
    EXPECT_EQ(ipSnmp[0].load(), addr(5, 6, 7, 8));
    EXPECT_EQ(ipSnmp[1].load(), 0u);
    EXPECT_EQ(ipSntp.load(), addr(7, 7, 7, 7));
    EXPECT_EQ(ipLdap.load(), 0u);

    // Syslog off everywhere clears the service bit; the directory on gives
    // its server.
    sent.syslog[0].flags = 0;
    // The syslog bit is sent set while no server is on, so it has to be cleared: it follows the
    // records, not the sent bit. The time bit is gone, so ipSntp falls to 0 although its record
    // still holds 7.7.7.7.
    sent.net.flags = CFG_NET_SYSLOG | CFG_NET_LDAP;
    EXPECT_EQ(call('(', 'D', frame()), 0);
    EXPECT_FALSE(cfgData.sys.net.flags & CFG_NET_SYSLOG);
    EXPECT_EQ(ipSyslog[0].load(), 0u);
    EXPECT_EQ(ipSntp.load(), 0u);
    EXPECT_EQ(ipLdap.load(), addr(8, 8, 8, 8));

    // The get answers the stored section; a set short of it stores nothing.
    EXPECT_EQ(call('(', 'C', {}, false), 0);
    const uint8_t* stored = bytesOf(&cfgData.sys);
    EXPECT_EQ(answer(), binFrame(')', 'C', Bytes(stored, stored + 660)));
    Bytes before(stored, stored + 660);
    Bytes shortFrame = frame();
    shortFrame.pop_back();
    // One byte is changed because an unaltered frame would leave the section as it was even if it
    // were stored.
    shortFrame[30] ^= 0x55;
    EXPECT_EQ(call('(', 'D', shortFrame), 0);
    EXPECT_TRUE(answer().empty());
    EXPECT_EQ(memcmp(stored, before.data(), before.size()), 0);
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

class BinCfgListTest : public ::testing::Test {
protected:
    // The factory record has entries of its own, such as the administrator; with the three tables
    // cleared, a list holds only what the test puts in.
    void SetUp() override {
        cfgFxFactory(&cfgData);
        memset(cfgData.cpu, 0, sizeof(cfgData.cpu));
        memset(cfgData.con, 0, sizeof(cfgData.con));
        memset(cfgData.user, 0, sizeof(cfgData.user));
    }
    // 24 bytes: the id and 20 bytes of name, of which at most 19 are copied so that a zero stays
    // at the end. The name starts at byte 4, so byte 21 is its 18th character, where computer and
    // console lists put the online flag.
    static Bytes entry(uint32_t id, const char* name) {
        Bytes e;
        put32(e, id);
        Bytes n(20, 0);
        memcpy(n.data(), name, std::min<size_t>(strlen(name), 19));
        e.insert(e.end(), n.begin(), n.end());
        return e;
    }
    // The last field is the position to ask from next, or 0 when the list is complete. The length
    // counts the nine bytes of head and 24 for each entry.
    static Bytes head(uint8_t server, uint8_t request, int entries, int next) {
        Bytes h = {BIN_ESC, server, request};
        put16(h, static_cast<uint16_t>(9 + 24 * entries));
        put16(h, static_cast<uint16_t>(entries));
        put16(h, static_cast<uint16_t>(next));
        return h;
    }
};

TEST_F(BinCfgListTest, ComputersInUseThatTheUserMayView) {
    // The first computer has port 5 and counts as online, the other two have none. The middle one
    // is taken out of use below, so the list has to pass over a slot and still go on.
    int online = cfgFxCpu(&cfgData, {5});
    int gone = cfgFxCpu(&cfgData, {0});
    int offline = cfgFxCpu(&cfgData, {0});
    cfgTextSet(cfgData.cpu[online - 1].name, 20, "PC-ONE");
    cfgTextSet(cfgData.cpu[offline - 1].name, 20, "ABCDEFGHIJKLMNOPQRS");
    cfgData.cpu[gone - 1].flags = 0;
    const uint32_t idOnline = cfgData.cpu[online - 1].id, idOffline = cfgData.cpu[offline - 1].id;

    EXPECT_EQ(call('[', 'g', {0, 0}), 0);
    Bytes want = head(']', 'g', 2, 0);
    Bytes e1 = entry(idOnline, "PC-ONE");
    e1[21] = 1;
    Bytes e2 = entry(idOffline, "ABCDEFGHIJKLMNOPQRS");
    e2[21] = 0;                              // the 18th character gives way to the online flag
    want.insert(want.end(), e1.begin(), e1.end());
    want.insert(want.end(), e2.begin(), e2.end());
    EXPECT_EQ(answer(), want);

    // A user whose video list locks the first computer sees only the other.
    int user = cfgFxUser(&cfgData, "viewer", "pw");
    // Clears the locks of the new user, so that the one set next is the only one.
    memset(cfgData.user[user - 1].vLock, 0, sizeof(cfgData.user[user - 1].vLock));
    cfgSetVLock4User(&cfgData, online, user, 1);
    Bytes frame = binFrame('/', 'g', {0, 0});
    memset(&rb, 0, sizeof(rb));
    // Seven bytes: escape, server, key, length and position. The CRC behind them is left off, as
    // call() does for '/'.
    memcpy(rb.request.data, frame.data(), 7);
    rb.request.count = 7;
    rb.user = static_cast<uint32_t>(user);
    EXPECT_EQ(binGetCpuList(&rb), 0);
    want = head('\\', 'g', 1, 0);
    want.insert(want.end(), e2.begin(), e2.end());
    EXPECT_EQ(answer(), want);

    // Positions outside the table give the empty list.
    for (int first : {-1, 512, 32767}) {
        SCOPED_TRACE(first);
        Bytes at;
        put16(at, static_cast<uint16_t>(first));
        EXPECT_EQ(call('[', 'g', at), 0);
        EXPECT_EQ(answer(), head(']', 'g', 0, 0));
    }
}

TEST_F(BinCfgListTest, LongListsEndAfter256EntriesWithTheNextPosition) {
    for (int i = 0; i < 300; ++i) {
        cfgData.cpu[i].flags = CFG_FLAG_USED;
        cfgData.cpu[i].id = static_cast<uint32_t>(1001 + i);
    }
    cfgData.cpu[100].flags = 0;              // a gap: positions, not entries, name the next one
    // Positions 10 to 266 are 257 slots; without the unused slot 100 that makes 256 entries, so
    // the next position is 267.
    EXPECT_EQ(call('[', 'g', {10, 0}), 0);
    Bytes a = answer();
    ASSERT_EQ(a.size(), 9u + 256u * 24u);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 9), head(']', 'g', 256, 267));
    EXPECT_EQ(getLE32(a.data() + 9), 1011u);
    // The last entry is position 266, which has the id 1267.
    EXPECT_EQ(getLE32(a.data() + 9 + 255 * 24), 1001u + 266u);
    EXPECT_EQ(call('[', 'g', {11, 1}), 0);   // position 267
    a = answer();
    // Positions 267 to 299 leave 33 entries, and the 0 says that the list ends there.
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 9), head(']', 'g', 300 - 267, 0));
}

TEST_F(BinCfgListTest, ConsolesWithTheirUserAndUsersByIndex) {
    int con = cfgFxCon(&cfgData, {20});
    cfgTextSet(cfgData.con[con - 1].name, 20, "ABCDEFGHIJKLMNOPQRS");
    // The list takes the lower half only: 7 appears in bytes 22 and 23, low byte first, and the 5
    // of the upper half must not appear.
    cfgData.con[con - 1].user = 0x00050007;
    EXPECT_EQ(call('[', 'h', {0, 0}), 0);
    Bytes want = head(']', 'h', 1, 0);
    Bytes e = entry(cfgData.con[con - 1].id, "ABCDEFGHIJKLMNOPQRS");
    e[21] = 1;
    e[22] = 7;
    e[23] = 0;
    want.insert(want.end(), e.begin(), e.end());
    EXPECT_EQ(answer(), want);
    EXPECT_EQ(call('[', 'h', {0, 4}), 0);    // 1024: outside
    EXPECT_EQ(answer(), head(']', 'h', 0, 0));

    cfgFxUser(&cfgData, "first", "a");
    int second = cfgFxUser(&cfgData, "second", "b");
    // Leaves a gap before the second user. The id in this list is the user's number, counted from
    // 1, so the gap must not shift it.
    cfgData.user[0].flags = 0;
    EXPECT_EQ(call('[', 'i', {0, 0}), 0);
    want = head(']', 'i', 1, 0);
    Bytes u = entry(static_cast<uint32_t>(second), "second");
    want.insert(want.end(), u.begin(), u.end());
    EXPECT_EQ(answer(), want);
}

// ---------------------------------------------------------------------------
// Status
// ---------------------------------------------------------------------------

TEST(BinCfgStatusTest, StatusBitsAndGridLines) {
    cfgFxFactory(&cfgData);
    const int32_t states[] = {TASK_ACTIVE, TASK_UNKNOWN, TASK_WAITING, TASK_STOPPED, TASK_UNKNOWN, TASK_BUSY,
                              TASK_STARTING, TASK_UNKNOWN, TASK_ACTIVE, TASK_ACTIVE, TASK_ACTIVE, TASK_ACTIVE};
    // The loop takes TASK_COUNT values from the array, so a further task row needs a state there
    // as well.
    for (int i = 0; i < TASK_COUNT; ++i) taskData[i].state = states[i];
    // Waiting counts as running: the serial bit 0x20 is expected below.
    taskData[TASK_UART].state = TASK_WAITING;
    msStatus = 3;
    swGridStatus = 5;
    cfgData.grid.own.flags = CFG_GRID_MASTER;
    g_nMasterCpu = 1;
    g_nSecondaryCpu = 1;
    // Each power supply has three bits from bit 16 on: 1 gives 001, 3 gives 011, 4 gives 101 and 2
    // gives 000, so the fourth supply adds nothing to the word. Each fan has two bits from bit 28
    // on: 2 gives 11 and 1 gives 01.
    const int32_t power[4] = {1, 3, 4, 2};
    const int32_t fan[2] = {2, 1};
    for (int i = 0; i < 4; ++i) mibTrapPowerStatus[i] = power[i];
    for (int i = 0; i < 2; ++i) mibTrapFanStatus[i] = fan[i];
    // Three grid lines, one of them fed below, give the last three words of the answer: 3, 1 and
    // 2.
    cfgFxGridLine(&cfgData, 100, 300);
    cfgFxGridLine(&cfgData, 101, 301);
    cfgFxGridLine(&cfgData, 102, 302);
    cfgFxFeed(&cfgData, 100, 5);

    EXPECT_EQ(call('[', 'z', {}, false), 0);
    const uint32_t bits = 0x1 | 0x2 | 0x8 | 0x20 |      // main, API, switching, serial running
                          0x300 | 0x400 | 0x800 |        // crosspoint status, grid running, grid master
                          0x1000 | 0x8000 |              // first board of a pair, secondary board
                          (0b001u << 16) | (0b011u << 19) | (0b101u << 22) | (0b11u << 28) | (0b01u << 30);
    Bytes payload;
    put32(payload, bits);
    put32(payload, 0);
    put32(payload, 3);
    put32(payload, 1);
    put32(payload, 2);
    EXPECT_EQ(answer(), binFrame(']', 'z', payload));
    g_nMasterCpu = 0;
    g_nSecondaryCpu = 0;

    // Unknown units and a grid that is not running give no bits.
    for (auto& p : mibTrapPowerStatus) p = -1;
    // 3 and 0 give no bits for a fan, just as -1 gives none for a supply and 4 none for the grid.
    mibTrapFanStatus[0] = 3;
    mibTrapFanStatus[1] = 0;
    swGridStatus = 4;
    msStatus = 0;
    cfgData.grid.own.flags = 0;
    EXPECT_EQ(call('/', 'z', {}, false), 0);
    Bytes a = answer();
    // Five bytes of head and five words. The CRC that belongs to '/' is not there yet: the channel
    // adds it, and the wire test below sees 29 bytes.
    ASSERT_EQ(a.size(), 25u);
    EXPECT_EQ(a[1], '\\');
    // The task bits are the same as before, since the task rows were not touched in between.
    EXPECT_EQ(getLE32(a.data() + 5), 0x1u | 0x2u | 0x8u | 0x20u);
    // The task rows as a board starts them, for the tests after this one.
    for (int i = 0; i < TASK_COUNT; ++i) taskData[i].state = TASK_STOPPED;
}

// ---------------------------------------------------------------------------
// The answer keys stand no lower than their set keys on client channels.
// ---------------------------------------------------------------------------

TEST(BinCfgTableTest, AnswerKeysAtTheLevelOfTheirSetKeys) {
    // Each answer key with the set key for the same data. An answer key can store too, so a lower
    // level there would make the level of the set key worthless.
    const char pairs[][2] = {{'A', 'B'}, {'C', 'D'}, {'E', 'F'}, {'G', 'H'}, {'I', 'J'}, {'K', 'L'},
                             {'M', 'N'}, {'O', 'P'}, {'Q', 'R'}, {'W', 'X'}, {'Y', 'Z'}, {'e', 'f'}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::Message() << ")" << p[0]);
        const BinListEntry* uartKey = binGetServer(uartBinList, ')', p[0]);
        const BinListEntry* uartSet = binGetServer(uartBinList, '(', p[1]);
        ASSERT_TRUE(uartKey && uartSet);
        EXPECT_EQ(uartKey->level, uartSet->level);
        const BinListEntry* lanKey = binGetServer(lanBinList, ')', p[0]);
        const BinListEntry* lanSet = binGetServer(lanBinList, '(', p[1]);
        ASSERT_TRUE(lanKey && lanSet);
        // On the LAN table the answer key may stand higher than its set key; on the serial table
        // the two are equal.
        EXPECT_GE(lanKey->level, lanSet->level);
        // The channels store nothing themselves: the sets go to the
        // switching task.
        EXPECT_EQ(uartKey->handler, nullptr);
        EXPECT_EQ(lanKey->handler, nullptr);
    }
    // A client of level 10 on the serial port cannot reach the user table
    // through ')M' below its set key, nor ')O' at all.
    binEnableRequest(uartBinList, ')', 255);
    uint8_t users[9] = {BIN_ESC, ')', 'M', 9, 0, 0, 0, 1, 0};
    EXPECT_EQ(binCheckRequest(uartBinList, users, 1), 0);
    EXPECT_EQ(binCheckRequest(uartBinList, users, 10), 1);
    uint8_t modules[9] = {BIN_ESC, ')', 'O', 9, 0, 0, 0, 1, 0};
    EXPECT_EQ(binCheckRequest(uartBinList, modules, 10), 0);
    // The table is shared by the whole program, so the keys enabled here are disabled again for
    // later tests.
    binDisableRequest(uartBinList, 255, 255);
}

// ---------------------------------------------------------------------------
// Over a serial channel, served from the LAN table as a channel task does.
// ---------------------------------------------------------------------------

class BinCfgWireTest : public SerialFixture {
protected:
    // Null until SetUp() gets that far, so TearDown() can delete both even when a failed open has
    // ended SetUp() early.
    SerialPeer* peer = nullptr;
    ChannelServer* server = nullptr;
    void SetUp() override {
        SerialFixture::SetUp();
        cfgFxFactory(&cfgData);
        ASSERT_EQ(comOpen(&comExtUart, B115200), 0);
        peer = new SerialPeer(SIM_SERIAL_S0);
        // The keys are enabled before the server starts, so the very first frame finds them on.
        binEnableRequest(lanBinList, 255, 255);
        server = new ChannelServer(&comExtUart, lanBinList, 10);
        server->start();
    }
    void TearDown() override {
        // The reverse of SetUp(): the server goes first, while the peer and the open channel it
        // works on still exist, and the base fixture goes last.
        delete server;
        delete peer;
        binDisableRequest(lanBinList, 255, 255);
        SerialFixture::TearDown();
    }
    // The default of one byte fits a lone ACK or NAK; for a longer answer the caller gives the
    // full length.
    Bytes ask(const Bytes& frame, size_t answerBytes = 1) {
        return peer->ask(frame, answerBytes);
    }
};

TEST_F(BinCfgWireTest, GetsListsAndStatusAnsweredOnTheChannel) {
    fill(bytesOf(&cfgData.con), static_cast<int>(sizeof(cfgData.con)), 14);
    // A known value in the last byte of the record. Its answer has 14 bytes: 13 of head and this
    // one.
    bytesOf(&cfgData)[785315] = 0x5A;

    Bytes last = slice(785315, 1);
    last.push_back(0x5A);
    EXPECT_EQ(ask(binFrame('(', 'A', slice(785315, 1)), 14), binFrame(')', 'A', last));
    // The handler itself leaves an empty answer for this range, as the slice test shows; the
    // client on the channel gets a NAK.
    EXPECT_EQ(ask(binFrame('(', 'A', slice(785315, 2))), Bytes{BIN_NAK});

    Bytes cons = range(0, 26);
    cons.insert(cons.end(), bytesOf(cfgData.con), bytesOf(cfgData.con) + 26 * 304);
    EXPECT_EQ(ask(binFrame('(', 'I', range(0, 26)), 7913), binFrame(')', 'I', cons));
    EXPECT_EQ(ask(binFrame('(', 'I', range(0, 27))), Bytes{BIN_NAK});

    Bytes status = ask(binFrame('[', 'z', {}, false), 25);
    ASSERT_EQ(status.size(), 25u);
    EXPECT_EQ(Bytes(status.begin(), status.begin() + 5), (Bytes{BIN_ESC, ']', 'z', 25, 0}));
    // Under '/' the answer comes as '\' with its CRC.
    Bytes crcStatus = ask(binFrame('/', 'z', {}, false), 29);
    ASSERT_EQ(crcStatus.size(), 29u);
    EXPECT_EQ(crcStatus[1], '\\');
    // The checksum covers the 25 bytes before it and comes low byte first.
    EXPECT_EQ(getLE32(crcStatus.data() + 25), crcGet2(crcStatus.data(), 25));

    EXPECT_EQ(ask(binFrame('/', 'i', {0, 0}), 37).size(), 9u + 24u + 4u);   // the factory administrator

    // The answer keys stay internal on the LAN table: refused with NAK.
    Bytes users = range(0, 1);
    Bytes rec = pattern(308, 15);
    // A complete frame of one record, which the default table would store. The NAK therefore comes
    // from the access check of the LAN table, as the log line confirms.
    users.insert(users.end(), rec.begin(), rec.end());
    Bytes before(bytesOf(&cfgData.user[0]), bytesOf(&cfgData.user[0]) + 308);
    EXPECT_EQ(ask(binFrame(')', 'M', users)), Bytes{BIN_NAK});
    EXPECT_EQ(memcmp(&cfgData.user[0], before.data(), 308), 0);
    EXPECT_TRUE(log->contains("binCheckRequest(): request ESC ) M access violation"));
}

}  // namespace
