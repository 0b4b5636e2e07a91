// The module list: refused-transfer counting, the slot sets, the version
// texts and the table of module kinds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "BINCFG.h"
#include "ChassisBench.h"
#include "TestSupport.h"
#include "EEPROM.h"
#include "MAIN.h"
#include "MOD.h"
#include "TSK.h"
#include "UTIL.h"

namespace {

// Exercises the module list through its global tables: modList holds a status word and a version
// text per slot, while modStatus and modError hold one bit per slot. The fixture starts a
// simulated chassis, runs modInit() and then sets the slot range 1 to 6 that the set and count
// functions check against. Tests drive the public functions and then read the raw words back, so
// both the return value and the stored layout are pinned. The tests on version texts work on
// strings of 30 characters with fixed columns and need no chassis where they use plain TEST.
class ModTest : public ::testing::Test {
protected:
    ChassisBench bench;
    void SetUp() override {
        bench.start("matrix 48\n");
        modInit();
        // The narrow range makes 0 and 7 the nearest slots that do not belong to the board, which
        // the range test relies on.
        g_nFirstModul = 1;
        g_nLastModul = 6;
    }
};

TEST_F(ModTest, EighthRefusalSwitchesTheSlotOff) {
    // Seven refusals are only counted; the slot keeps its error bit clear and nothing is logged
    // until the eighth.
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(modSetNakCount(3), i);
    EXPECT_EQ(modGetErrorBit(3), 0u);
    EXPECT_FALSE(bench.logged("modSetNakCount()"));
    EXPECT_EQ(modSetNakCount(3), 8);
    EXPECT_EQ(bench.count("modSetNakCount(): SLOT=3 disabled"), 1);
    EXPECT_NE(modGetErrorBit(3), 0u);
    // The count stops at 8, and a slot that is already off is not logged a second time, so a dead
    // board cannot flood the log.
    EXPECT_EQ(modSetNakCount(3), 8);
    EXPECT_EQ(bench.count("modSetNakCount()"), 1);
    EXPECT_EQ(modGetNakCount(3), 8);
    // The count is kept from bit 16 of the status word upwards, and the error bit lives in
    // modError, so the status shows nothing but 8 << 16.
    EXPECT_EQ(modList[3].status, 8u << 16);

    // The first accepted transfer switches it on again.
    EXPECT_EQ(modClearNakCount(3), 0);
    EXPECT_EQ(modGetNakCount(3), 0);
    EXPECT_EQ(modGetErrorBit(3), 0u);
    EXPECT_EQ(bench.count("modClearNakCount(): SLOT=3 enabled"), 1);
}

TEST_F(ModTest, ClearingKeepsASlotOffThatDidNotAnswerAtInsertion) {
    // A slot with three refusals, the no-answer mark and a low value of 7. Clearing may take away
    // the 3 << 16 alone: the mark and the 7 stay, and with the mark the error bit stays too.
    modList[4].status = (3u << 16) | MOD_NO_ANSWER | 7;
    modSetErrorBit(4);
    EXPECT_EQ(modClearNakCount(4), 0);
    EXPECT_EQ(modGetNakCount(4), 0);
    EXPECT_NE(modGetErrorBit(4), 0u);
    EXPECT_EQ(modList[4].status, MOD_NO_ANSWER | 7);
    EXPECT_FALSE(bench.logged("modClearNakCount()"));
}

TEST_F(ModTest, SlotsOutsideTheBoardRangeChangeNothing) {
    // 0 and 7 border on the range 1 to 6, while -1 and 300 catch an index or shift made before the
    // range check. 255 is left out because modReady() takes it as a request for the whole set.
    for (int slot : {0, 7, 254, -1, 300}) {
        EXPECT_EQ(modSetNakCount(slot), 0) << slot;
        EXPECT_EQ(modSetStatusBit(slot), 0u) << slot;
        EXPECT_EQ(modSetErrorBit(slot), 0u) << slot;
        EXPECT_EQ(modReady(slot), 0u) << slot;
    }
    EXPECT_EQ(modStatus[0] | modStatus[1] | modError[0] | modError[1], 0u);
    for (int slot = 0; slot < MOD_LIST_SIZE; ++slot) EXPECT_EQ(modList[slot].status, 0u) << slot;
}

TEST_F(ModTest, SlotsInUseAndReady) {
    EXPECT_EQ(modReady(255), 0u);
    modList[1].status = 7;
    modList[2].status = MOD_CHANGED_GRID;               // only the grid mark: not in use
    // A slot that did not answer still counts as in use, and modReady() hands back its 0x40
    // without the two marks.
    modList[5].status = MOD_NO_ANSWER | MOD_CHANGED_GRID | 0x40;
    // Both bits of slot 2 are set by hand to show that modUpdateStatusBit() builds the sets anew
    // from the status words and drops what no longer holds, the error bit included.
    modSetStatusBit(2);
    modSetErrorBit(2);
    EXPECT_EQ(modUpdateStatusBit(), 0);
    EXPECT_NE(modGetStatusBit(1), 0u);
    EXPECT_EQ(modGetStatusBit(2), 0u);
    EXPECT_EQ(modGetErrorBit(2), 0u);
    EXPECT_NE(modGetStatusBit(5), 0u);
    // Slots 1 and 5 are bits 0 and 4, which makes 0x01 | 0x10 = 0x11; modReady(255) returns the
    // same word.
    EXPECT_EQ(modStatus[0], 0x11u);
    EXPECT_EQ(modReady(1), 7u);
    EXPECT_EQ(modReady(2), 0u);
    EXPECT_EQ(modReady(5), 0x40u);
    EXPECT_EQ(modReady(255), 0x11u);

    // A board whose range starts at slot 37 keeps slot 37 at position 1.
    g_nFirstModul = 37;
    g_nLastModul = 72;
    // modInit() has to empty the sets: if the earlier 0x11 survived, modStatus[0] would not come
    // out as 1 below.
    modInit();
    modSetStatusBit(37);
    // Slot 69 sits at position 69 - 37 + 1 = 33, which is bit 0 of the second word.
    modSetStatusBit(69);
    EXPECT_EQ(modStatus[0], 1u);
    EXPECT_EQ(modStatus[1], 1u);

    // The count starts at the row passed in, so 3 covers rows 40 to 42; rows 39 and 43 guard both
    // ends. modReload() then adds its mark to row 41 without losing the 0x100.
    modUpdate(&modList[40], 3, 0x100);
    modReload(&modList[41], 1);
    EXPECT_EQ(modList[39].status, 0u);
    EXPECT_EQ(modList[40].status, 0x100u);
    EXPECT_EQ(modList[41].status, 0x100u | MOD_CHANGED_IO);
    EXPECT_EQ(modList[42].status, 0x100u);
    EXPECT_EQ(modList[43].status, 0u);
}

TEST_F(ModTest, VersionTextsFromUpdateFilesAndTheOsWords) {
    char text[32];
    memset(text, 'x', sizeof(text));
    // Without an update file the result is 0 and the caller's buffer is not touched, which the
    // fill of x makes visible.
    EXPECT_EQ(modGetVersion("ZEMRCPU", text), 0);
    EXPECT_EQ(text[0], 'x');
    bench.root.write("/home/orvan/bin/ZEMRCPU.UPD", "HEAD ZEMRCPU  APP 1 F03.07 02.11.25 and more");
    // The first 5 bytes of the file are skipped and the next 30 are the version text; the result
    // is that length. The rest of the file is ignored.
    EXPECT_EQ(modGetVersion("ZEMRCPU", text), 30);
    EXPECT_EQ(std::string(text, 30), "ZEMRCPU  APP 1 F03.07 02.11.25");
    // After the 5 skipped bytes 9 remain, fewer than the 30 needed, so this counts as no version
    // at all.
    bench.root.write("/home/orvan/bin/SHORT.UPD", "HEAD too short");
    memset(text, 'x', sizeof(text));
    EXPECT_EQ(modGetVersion("SHORT", text), 0);
    EXPECT_EQ(text[0], 'x');

    // OS version 2.5 and OS date 21 May 2013, as the installer left them.
    std::string image(65536, '\xFF');
    uint8_t words[8];
    // The date is the decimal number yyyymmdd, low byte first; 20130521 becomes 21.05.13.
    putLE32(words, 20130521);
    words[4] = 0;
    words[5] = 0;
    // The minor number comes before the major one: 5 and then 2 read as F02.05.
    words[6] = 5;
    words[7] = 2;
    image.replace(84, 8, std::string(reinterpret_cast<char*>(words), 8));
    bench.root.write("/dev/eeprom0", image);
    char os[32];
    memset(os, 0, sizeof(os));
    // Here 0 means success and 1 a failed read, the reverse of modGetInfo(), which returns 1 when
    // it has filled the record.
    EXPECT_EQ(modGetOSVersion(os), 0);
    EXPECT_STREQ(os, "ZEMROS   SYS 1 F02.05 21.05.13");
    memcpy(modList[0].version, os, 32);
    ModInfo info;
    EXPECT_EQ(modGetInfo(&info, 0), 1);
    EXPECT_STREQ(info.name, "ZEMROS");
    EXPECT_STREQ(info.image, "SYS");
    EXPECT_STREQ(info.field, "1");
    EXPECT_STREQ(info.version, "F02.05");
    EXPECT_STREQ(info.date, "21.05.13");

    // A failing read leaves the text as it was.
    bench.stop();
    memcpy(os, "unchanged", 10);
    EXPECT_EQ(modGetOSVersion(os), 1);
    EXPECT_STREQ(os, "unchanged");
}

TEST_F(ModTest, InfoOfOwnAndReceivedRecords) {
    memcpy(modMyData.version, "ZEMRCPU  APP 1 F03.07 02.11.25", 30);
    memcpy(modTmpData.version, "ZIO8DVIA IO  2 F01.09 30.06.24", 30);
    ModInfo info;
    // Negative numbers pick records outside the list: -1 is modMyData and -2 is modTmpData.
    EXPECT_EQ(modGetInfo(&info, -1), 1);
    EXPECT_STREQ(info.name, "ZEMRCPU");
    EXPECT_STREQ(info.date, "02.11.25");
    EXPECT_EQ(modGetInfo(&info, -2), 1);
    EXPECT_STREQ(info.name, "ZIO8DVIA");
    EXPECT_STREQ(info.field, "2");
    // An unknown negative number still returns 1, but the fields left over from the call before
    // must be emptied. A null target is what gives 0.
    EXPECT_EQ(modGetInfo(&info, -3), 1);
    for (const char* f : {info.name, info.image, info.field, info.version, info.date}) EXPECT_STREQ(f, "");
    EXPECT_EQ(modGetInfo(nullptr, 0), 0);
    // A text that fills all 32 bytes still ends its last field.
    memset(modList[9].version, 'A', 32);
    // The date starts at position 22, so 10 bytes remain of the 32; 9 are kept and the last place
    // goes to the terminator. Row 9 is beyond the board range, which modGetInfo() does not check.
    EXPECT_EQ(modGetInfo(&info, 9), 1);
    EXPECT_EQ(strlen(info.date), 9u);
}

// taskMAIN changes bit 3 of this board's own status every 500 ms while
// taskSWITCH sets the stamp bit: two threads hammer the word in those two
// roles, and neither loses a bit of the other; row 0, copied from it on
// every pass, takes up the stamp and keeps the mark still to be sent.
TEST_F(ModTest, OwnStatusChangedByTwoTasksLosesNoBit) {
    modMyStatusStore(1);
    modCopyMyData();
    modReload(&modList[0], 1);
    // These two tasks stay ready for the whole run, so bit 3 moves with TASK_INT alone, which the
    // thread flips on every pass.
    taskData[TASK_LAN].ready = -1;
    taskData[TASK_SWITCH].ready = -1;
    // The time-stamp set request as taskSWITCH serves it.
    static BinRequestBuffer stamp;
    memset(&stamp, 0, sizeof(stamp));
    // Bytes 3 and 4 carry the length 29, low byte first, and agree with the count set below.
    const uint8_t head[] = {0x1B, '(', 'R', 29, 0};
    memcpy(stamp.request.data, head, sizeof(head));
    stamp.request.count = 29;

    std::atomic<bool> done{false};
    std::thread mainTask([&done] {
        for (int i = 0; !done; ++i) {
            taskData[TASK_INT].ready = (i & 1) ? -1 : 0;
            mainSetModulStatus();
        }
    });
    // Row 0 is a plain word that the other thread writes, so it is read through atomic_ref; an
    // ordinary read would be a data race.
    auto rowZero = [] { return std::atomic_ref<uint32_t>(modList[0].status).load(); };
    // Failures are counted and checked after the join, since an EXPECT in the loop could print
    // hundreds of thousands of lines.
    int lostStamp = 0, lostMark = 0, notCopied = 0;
    for (int i = 0; i < 100000; ++i) {
        // The buffer is reused, so the answer is emptied before each request.
        stamp.answer.count = 0;
        binSetTimeStamp(&stamp);
        // A lost bit may show just after the other thread writes back an old word, so eight reads
        // widen the window in which it is caught.
        for (int j = 0; j < 8; ++j) {
            if ((modMyStatus() & MOD_STAMP_SET) == 0) ++lostStamp;
            if ((rowZero() & MOD_CHANGED_IO) == 0) ++lostMark;
        }
        // Now and then the copy must take the stamp up into row 0.
        if (i % 10000 == 0 && !waitUntil([&] { return (rowZero() & MOD_STAMP_SET) != 0; }, 5000)) ++notCopied;
        // The stamp bit is taken away again so that the next request really has to set it; left
        // standing, it would hide a lost update.
        modMyStatusClear(MOD_STAMP_SET);
    }
    done = true;
    mainTask.join();
    EXPECT_EQ(lostStamp, 0);
    EXPECT_EQ(lostMark, 0);
    EXPECT_EQ(notCopied, 0);
    EXPECT_EQ(stamp.answer.data[0], 0x06);
    // The last copy: the own word as it stands, with the mark kept.
    taskData[TASK_INT].ready = -1;
    // With the thread joined, one more copy gives a fixed result: the stored 1, the stamp, and 0x8
    // because all three tasks are ready.
    modMyStatusSet(MOD_STAMP_SET);
    mainSetModulStatus();
    EXPECT_EQ(modMyStatus(), 1u | MOD_STAMP_SET | 0x8);
    EXPECT_EQ(modList[0].status, 1u | MOD_STAMP_SET | 0x8 | MOD_CHANGED_IO);
    // taskData is global, so the ready marks are taken back for the tests that follow.
    for (int row : {TASK_LAN, TASK_SWITCH, TASK_INT}) taskData[row].ready = 0;
}

// The result is 1 when the new text names the same module and is later; equal or older gives 0.
// Dates must be compared by year, month and day, since as plain text 01.01.14 would sort before
// 21.05.13. With nameOnly set, the older F01.00 still gives 1.
TEST(ModVersion, CompareOrdersByVersionThenDate) {
    const struct {
        const char* oldText;
        const char* newText;
        int nameOnly;
        int expected;
    } cases[] = {
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F02.06 21.05.13", 0, 1},
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F02.05 20.05.13", 0, 0},
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F02.05 21.05.13", 0, 0},
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F02.05 01.01.14", 0, 1},   // the year first
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F02.05 01.06.13", 0, 1},   // then the month
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F03.00 01.01.10", 0, 1},   // major beats the date
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F01.99 01.01.20", 0, 0},
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIB IO  1 F09.05 21.05.13", 0, 0},   // another module
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIA IO  1 F01.00 21.05.13", 1, 1},   // the name only
        {"ZIO8DVIA IO  1 F02.05 21.05.13", "ZIO8DVIB IO  1 F01.00 21.05.13", 1, 0},
    };
    for (const auto& c : cases) {
        char a[32] = {0}, b[32] = {0};
        strcpy(a, c.oldText);
        strcpy(b, c.newText);
        EXPECT_EQ(modVersionCompare(a, b, c.nameOnly), c.expected) << c.oldText << " -> " << c.newText;
        // The comparison must leave both texts as they were.
        EXPECT_STREQ(a, c.oldText);
        EXPECT_STREQ(b, c.newText);
    }
    // Blank and empty texts are invalid; a single character other than a space is enough to make
    // one valid.
    EXPECT_EQ(modVersionValid("      "), 0);
    EXPECT_EQ(modVersionValid(""), 0);
    EXPECT_EQ(modVersionValid("   x"), 1);
}

TEST(ModVersion, KindsTableLookups) {
    std::set<std::string> names;
    for (const ModFileEntry& row : modFile) {
        EXPECT_EQ(std::string(row.file), std::string(row.name) + ".UPD");
        EXPECT_TRUE(row.ports == 1 || row.ports == 2 || row.ports == 8) << row.name;
        names.insert(row.name);
        // No name lies inside another, so the first match is the only one.
        for (const ModFileEntry& other : modFile) {
            if (&other != &row) {
                EXPECT_EQ(strstr(other.name, row.name), nullptr) << row.name << " in " << other.name;
            }
        }
    }
    // The set drops duplicates, so equal sizes prove that no name occurs twice and that
    // modFileCount matches the rows.
    EXPECT_EQ(names.size(), static_cast<size_t>(modFileCount));

    char file[32] = {0};
    // The row is found by its name inside the full version text, so callers need not cut the name
    // out first.
    EXPECT_EQ(modGetFileName(file, "ZXCNDVID CON 2 F01.02 03.04.15"), 1);
    EXPECT_STREQ(file, "ZXCNDVID.UPD");
    EXPECT_EQ(modGetFileName(file, "UNKNOWN  X   1 F01.02 03.04.15"), 0);
    EXPECT_EQ(modVersionUpdate("ZIO8HDMB IO  1 F01.02 03.04.15"), 1);
    EXPECT_EQ(modVersionUpdate("UNKNOWN"), 0);
    EXPECT_EQ(modGetPortCount("ZIO8HDMB IO  1 F01.02 03.04.15"), 8);
    EXPECT_EQ(modGetPortCount("ZXCPVGAS CPU 1 F01.02 03.04.15"), 1);
    EXPECT_EQ(modGetPortCount("UNKNOWN"), 0);
    // Dual-link kinds: position 13 names the second port, 11 the local KVM.
    EXPECT_EQ(modGetSecondaryPort("ZXCPVGAD CPU 2 F01.02 03.04.15"), 1);
    EXPECT_EQ(modGetSecondaryPort("ZXCPVGAD CPU 1 F01.02 03.04.15"), 0);
    // The 2 at position 13 counts only for a dual-link kind; this kind has one port and gives 0.
    // The last local KVM check below does the same with the R at position 11.
    EXPECT_EQ(modGetSecondaryPort("ZXCPVGAS CPU 2 F01.02 03.04.15"), 0);
    EXPECT_EQ(modGetLocalKVM("ZXCNDPTR CoR 1 F01.02 03.04.15"), 1);
    EXPECT_EQ(modGetLocalKVM("ZXCNDPTR CON 1 F01.02 03.04.15"), 0);
    EXPECT_EQ(modGetLocalKVM("ZXCNDPTS CoR 1 F01.02 03.04.15"), 0);

    // The name decides first: ZEMRCPU and ZEMROS give 0 whatever the date here, and an unlisted
    // name gives 1. For ZXCPDVIS the date decides, with the change between 31.12.14 and 01.01.15,
    // while ZIO8DVIA gives 1 even for 2010.
    const struct {
        const char* name;
        const char* version;
        int expected;
    } checksum[] = {
        {"ZEMRCPU", "ZEMRCPU  APP 1 F03.07 02.11.25", 0},
        {"ZEMROS", "ZEMROS   SYS 1 F02.05 21.05.13", 0},
        {"ZXCPDVIS", "ZXCPDVIS CPU 1 F01.02 31.12.14", 0},
        {"ZXCPDVIS", "ZXCPDVIS CPU 1 F01.02 01.01.15", 1},
        {"ZXCNUSBU", "ZXCNUSBU CON 1 F01.02 12.03.16", 1},
        {"ZIO8DVIA", "ZIO8DVIA IO  1 F01.02 01.01.10", 1},
        {"SOMEOTHER", "SOMEOTHER    1 F01.02 01.01.10", 1},
    };
    for (const auto& c : checksum) EXPECT_EQ(modVersionChecksum(c.name, c.version), c.expected) << c.version;
}

}  // namespace
