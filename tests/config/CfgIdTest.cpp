// Free slots, automatic IDs, reference records and time stamps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "CFG.h"
#include "fixtures/CfgFixture.h"

// Checks how free table slots and automatic IDs are found, how a reference console or CPU passes
// its settings to a target, and how six-word time stamps are compared and set. The record tests
// share the global cfgData through r, which SetUp puts back to its factory state before a test
// edits it. Slot and device numbers are 1-based with 0 for none, so record n sits at array
// position n - 1. CfgRefCon adds a prepared reference console and a target on top of that state,
// while the time stamp tests work on local arrays alone.
class CfgId : public ::testing::Test {
public:
    void SetUp() override { cfgFxFactory(r); }
    CfgRecord* r = &cfgData;

    // Writes just the two words the ID search depends on. The index is 1-based, so useCpu(4, 1001)
    // fills r->cpu[3]. Passing flags without CFG_FLAG_USED leaves a record that carries an ID but
    // is not in use.
    void useCpu(int index, uint32_t id, uint32_t flags = CFG_FLAG_USED) {
        r->cpu[index - 1].flags = flags;
        r->cpu[index - 1].id = id;
    }
};

TEST_F(CfgId, FreeSlotIsTheFirstZeroFlagsWordOrZeroWhenFull) {
    EXPECT_EQ(cfgGetCpuFree(r), 1);
    EXPECT_EQ(cfgGetUserFree(r), 2);   // user 1 is the administrator
    r->cpu[0].flags = CFG_FLAG_USED;
    r->cpu[1].flags = 0x1;             // any non-zero flags word takes the slot
    EXPECT_EQ(cfgGetCpuFree(r), 3);
    // With all 2048 flags words set the answer is 0. Clearing the last one at position 2047 must
    // then give 2048, which proves that the scan reaches the end of the table.
    for (auto& e : r->ext) e.flags = CFG_FLAG_USED;
    EXPECT_EQ(cfgGetExtFree(r), 0);
    r->ext[2047].flags = 0;
    EXPECT_EQ(cfgGetExtFree(r), 2048);
    r->rem[0].flags = CFG_FLAG_USED;
    EXPECT_EQ(cfgGetRemFree(r), 2);
    r->con[0].flags = CFG_FLAG_USED;
    EXPECT_EQ(cfgGetConFree(r), 2);
    // A non-zero key takes step 1. Step 2 has parameters but a zero key, so it still counts as
    // free and is the answer.
    r->fkey[0].key = 1;
    r->fkey[1].params = 5;             // macro steps go by their key word only
    EXPECT_EQ(cfgGetFKeyFree(r), 2);
}

TEST_F(CfgId, AutomaticIds) {
    struct Case {
        const char* what;
        // The setup gets the test object as an argument, so the lambdas in the table need no
        // capture to reach useCpu and r.
        std::function<void(CfgId*)> setup;
        int kind;
        uint32_t expected;
    };
    // The search takes the lowest unused ID from the configured start, whatever slot holds the
    // others: with 1001 in slot 4 and 1003 in slot 9 the answer is 1002. 32767 is the last CPU ID
    // handed out, so a start of 32768 gives 0, as does an unknown kind. Virtual devices must also
    // stay clear of the IDs of real ones.
    const Case cases[] = {
        {"empty table", [](CfgId*) {}, CFG_ID_CPU, 1001},
        {"gap", [](CfgId* t) { t->useCpu(4, 1001); t->useCpu(9, 1003); }, CFG_ID_CPU, 1002},
        {"unused record does not block",
         [](CfgId* t) { t->useCpu(1, 1001); t->useCpu(2, 1002); t->useCpu(3, 1003, CFG_CPU_VIRTUAL); }, CFG_ID_CPU, 1003},
        {"last ID taken", [](CfgId* t) { t->r->sys.firstCpuId = 32767; t->useCpu(1, 32767); }, CFG_ID_CPU, 0},
        {"last ID free", [](CfgId* t) { t->r->sys.firstCpuId = 32767; }, CFG_ID_CPU, 32767},
        {"start beyond the range", [](CfgId* t) { t->r->sys.firstCpuId = 32768; }, CFG_ID_CPU, 0},
        {"virtual avoids a real CPU's ID",
         [](CfgId* t) { t->r->sys.firstVCpuId = 1001; t->useCpu(7, 1001); }, CFG_ID_VCPU, 1002},
        {"virtual CPU range", [](CfgId* t) { t->useCpu(1, 2001, CFG_FLAG_USED | CFG_CPU_VIRTUAL); }, CFG_ID_VCPU, 2002},
        {"real console", [](CfgId* t) { t->r->con[5].flags = CFG_FLAG_USED; t->r->con[5].id = 3001; }, CFG_ID_CON, 3002},
        {"virtual console avoids a real one",
         [](CfgId* t) { t->r->sys.firstVConId = 3001; t->r->con[0].flags = CFG_FLAG_USED; t->r->con[0].id = 3001; },
         CFG_ID_VCON, 3002},
        {"extender", [](CfgId* t) { t->r->ext[3].flags = CFG_FLAG_USED; t->r->ext[3].id = 90000000; }, CFG_ID_EXT, 90000001},
        {"unknown kind", [](CfgId*) {}, 5, 0},
        {"negative kind", [](CfgId*) {}, -1, 0},
    };
    for (const Case& c : cases) {
        // Rows change first IDs as well as records, so the reset has to come before each setup.
        // Otherwise the start of 32767 from one row would decide the next.
        cfgFxFactory(r);
        c.setup(this);
        EXPECT_EQ(cfgGetAutoID(r, c.kind), c.expected) << c.what;
    }
}

TEST_F(CfgId, ExtenderIdsEndAt99999999) {
    // Only the last two IDs of the range are candidates; both taken gives 0.
    r->ext[0].flags = CFG_FLAG_USED;
    r->ext[0].id = 99999999;
    // Slots 2 to 2048 get the IDs 90000000 to 90002046, and slot 1 already holds 99999999, so no
    // record is free.
    for (int i = 1; i < CFG_EXT_MAX; ++i) {
        r->ext[i].flags = CFG_FLAG_USED;
        r->ext[i].id = 90000000 + static_cast<uint32_t>(i - 1);
    }
    // The next gap is 90000000 + 2047 = 90002047. The ID search neither needs a free slot nor
    // continues from the highest ID in use.
    EXPECT_EQ(cfgGetAutoID(r, CFG_ID_EXT), 90000000u + 2047);
}

// ---------------------------------------------------------------------------
// Reference console.
// ---------------------------------------------------------------------------
class CfgRefCon : public CfgId {
protected:
    void SetUp() override {
        // The base reset must run first, because it would wipe the two consoles created below.
        CfgId::SetUp();
        ref = cfgFxCon(r, {10});
        target = cfgFxCon(r, {11});
        CfgConRecord& s = r->con[ref - 1];
        // Of these bits the target is later expected to show 0x00140000 but not the low 0x7, so a
        // plain copy of the flags word would fail the test.
        s.flags = CFG_FLAG_USED | CFG_FLAG_IO | CFG_CON_REFERENCE | 0x00140000 | 0x7;
        s.scanTime = 15;
        // With zeros here, the check that the target's vLock[0] is 0 can tell a replaced array
        // from a merged one.
        memset(s.vLock, 0, sizeof(s.vLock));
        s.cLock[3] = 0x11;
        s.vLock[15] = 0x22;
        s.favourites[0] = 0x00050004;
        // The low 16 bits of a console's extender slot hold the 1-based extender number. The upper
        // half can carry a linked extender and has to be masked off before indexing.
        CfgExtRecord& se = r->ext[(uint32_t(s.ext[0]) & 0xFFFF) - 1];
        se.keyboard = 0x0102;
        // A negative value shows that the sign survives the copy.
        se.osdRow = -5;
        se.osdSpare = 77;
    }
    int ref = 0, target = 0;

    // Builds the key word of a console's macro step: 0x20000000 tells it from a user's step, the
    // low part is the console number and rest supplies the other bits. For console c, a rest of
    // 0x00210000 gives 0x20210000 | c.
    void ownStep(int slot, int con, uint32_t rest, uint32_t params) {
        r->fkey[slot - 1].key = 0x20000000u | rest | static_cast<uint32_t>(con);
        r->fkey[slot - 1].params = params;
    }
};

TEST_F(CfgRefCon, TargetTakesSettingsListsExtenderBlocksAndMacros) {
    ownStep(1, ref, 0x00210000, 0x00010002);
    ownStep(2, 7, 0x00010000, 0x1);                 // another console's step
    ownStep(3, ref, 0x02000000 | CFG_FKEY_MARK, 0x00030004);   // not yet sent
    r->fkey[3].key = static_cast<uint32_t>(ref);    // a user's step with the same owner number
    // Remembered before the call, because the target has to keep its own number of extenders.
    uint32_t ownCount = r->con[target - 1].extCount;
    std::vector<std::pair<int, int>> sent;
    // A static pointer can be used in the lambda below without a capture, so the lambda stays
    // convertible to a plain function pointer.
    static std::vector<std::pair<int, int>>* sink;
    sink = &sent;
    cfgFKeySend = [](int first, int count) { sink->push_back({first, count}); return 1; };

    EXPECT_EQ(cfgGetRefCon(r, target), 0);
    // The hook writes through sink into a local vector, so it must be removed before that vector
    // goes out of scope.
    cfgFKeySend = nullptr;

    const CfgConRecord& t = r->con[target - 1];
    EXPECT_EQ(uint32_t(t.flags), 0x80140000u);
    EXPECT_EQ(uint32_t(t.scanTime), 15u);
    EXPECT_EQ(uint32_t(t.extCount), ownCount);
    EXPECT_EQ(uint32_t(t.cLock[3]), 0x11u);
    EXPECT_EQ(uint32_t(t.vLock[15]), 0x22u);
    EXPECT_EQ(uint32_t(t.vLock[0]), 0u);            // the whole array is taken, not merged
    EXPECT_EQ(uint32_t(t.favourites[0]), 0x00050004u);
    const CfgExtRecord& te = r->ext[(uint32_t(t.ext[0]) & 0xFFFF) - 1];
    EXPECT_EQ(uint32_t(te.keyboard), 0x0102u);
    EXPECT_EQ(int32_t(te.osdRow), -5);
    EXPECT_EQ(uint32_t(te.osdSpare), 77u);
    EXPECT_EQ(uint32_t(te.port), 11u);              // the extender keeps its own port and ID

    // Steps 1 and 3 are duplicated into the first free steps 5 and 6, each
    // with its change mark, also the copy of step 1 whose mark was cleared.
    EXPECT_EQ(uint32_t(r->fkey[4].key), CFG_FKEY_MARK | 0x20210000u | static_cast<uint32_t>(target));
    EXPECT_EQ(uint32_t(r->fkey[4].params), 0x00010002u);
    EXPECT_EQ(uint32_t(r->fkey[5].key), CFG_FKEY_MARK | 0x22000000u | static_cast<uint32_t>(target));
    // Just two copies are made: the step of console 7 and the user's step in slot 4 are left
    // alone.
    EXPECT_EQ(uint32_t(r->fkey[6].key), 0u);
    // The hook gets 0-based positions, so the copies in steps 5 and 6 are reported as 4 and 5, in
    // one call of count 1 for each.
    EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{4, 1}, {5, 1}}));
}

// Three steps belong to the reference but two slots are free, numbers 101 and 201. The first two
// steps are copied in table order, the third is dropped, and the call still returns 0.
TEST_F(CfgRefCon, MacroCopyStopsWhenTheTableIsFull) {
    ownStep(1, ref, 0x00000000, 1);
    ownStep(2, ref, 0x00010000, 2);
    ownStep(3, ref, 0x00020000, 3);
    // The filler is non-zero, so it takes the slot, but it lacks 0x20000000 and is therefore not a
    // console's step to copy.
    for (int i = 3; i < CFG_FKEY_MAX; ++i) r->fkey[i].key = 0x00001234;
    r->fkey[100].key = 0;
    r->fkey[200].key = 0;
    EXPECT_EQ(cfgGetRefCon(r, target), 0);
    EXPECT_EQ(uint32_t(r->fkey[100].key), CFG_FKEY_MARK | 0x20000000u | static_cast<uint32_t>(target));
    EXPECT_EQ(uint32_t(r->fkey[200].key), CFG_FKEY_MARK | 0x20010000u | static_cast<uint32_t>(target));
    EXPECT_EQ(cfgGetFKeyFree(r), 0);
}

TEST_F(CfgRefCon, NothingChangesWithoutAReferenceForABadIndexOrForTheReferenceItself) {
    ownStep(1, ref, 0, 1);
    auto snapshot = std::make_unique<CfgRecord>();
    // The reference itself: its bit and its steps stay as they are.
    memcpy(snapshot.get(), r, sizeof(CfgRecord));
    EXPECT_EQ(cfgGetRefCon(r, ref), 0);
    // Comparing raw bytes works because memcpy also carried over any padding. It catches a change
    // anywhere in the record.
    EXPECT_EQ(memcmp(snapshot.get(), r, sizeof(CfgRecord)), 0);
    // 0 and 1025 lie just outside the console numbers 1 to 1024.
    for (int bad : {0, 1025}) {
        EXPECT_EQ(cfgGetRefCon(r, bad), 0);
        EXPECT_EQ(memcmp(snapshot.get(), r, sizeof(CfgRecord)), 0);
    }
    // A virtual console with the reference bit is no reference.
    r->con[ref - 1].flags = CFG_FLAG_USED | CFG_CON_VIRTUAL | CFG_CON_REFERENCE;
    // Taken again because the test itself has just changed the flags, which would make the old
    // snapshot differ.
    memcpy(snapshot.get(), r, sizeof(CfgRecord));
    EXPECT_EQ(cfgGetRefCon(r, target), 0);
    EXPECT_EQ(memcmp(snapshot.get(), r, sizeof(CfgRecord)), 0);
}

// ---------------------------------------------------------------------------
// Reference CPU.
// ---------------------------------------------------------------------------
TEST_F(CfgId, ReferenceCpuOfTheSameKindShapesTheTarget) {
    // An ordinary CPU that serves as a control: its mouse speed must still be 4 at the end.
    int real = cfgFxCpu(r, {1});
    // This reference is created before the real one, so a search that ignored the kind of CPU
    // could pick it and bring in 0x20000.
    int refSwitch = cfgFxCpu(r, {2}, CFG_CPU_SWITCH);
    int refReal = cfgFxCpu(r, {3});
    int target = cfgFxCpu(r, {4});
    r->cpu[refSwitch - 1].flags = CFG_FLAG_USED | CFG_CPU_SWITCH | CFG_CPU_REFERENCE | 0x20000;
    // The target ends with 0x81060000: 0x01060000 is taken over, while 0x70000000 and 0x3 stay
    // behind.
    r->cpu[refReal - 1].flags = CFG_FLAG_USED | CFG_CPU_REFERENCE | 0x70000000 | 0x01060000 | 0x3;
    r->ext[uint32_t(r->cpu[refReal - 1].ext[0]) - 1].mouseSpeedH = 9;
    r->cpu[target - 1].flags = CFG_FLAG_USED | CFG_CPU_ONLINE;

    EXPECT_EQ(cfgGetRefCpu(r, target), 0);
    EXPECT_EQ(uint32_t(r->cpu[target - 1].flags), 0x81060000u);
    EXPECT_EQ(uint32_t(r->ext[uint32_t(r->cpu[target - 1].ext[0]) - 1].mouseSpeedH), 9u);
    EXPECT_EQ(uint32_t(r->ext[uint32_t(r->cpu[real - 1].ext[0]) - 1].mouseSpeedH), 4u);

    // The reference itself keeps its reference bit and run-time bits.
    uint32_t refFlags = r->cpu[refReal - 1].flags;
    EXPECT_EQ(cfgGetRefCpu(r, refReal), 0);
    EXPECT_EQ(uint32_t(r->cpu[refReal - 1].flags), refFlags);
    // A group CPU has no reference here.
    int group = cfgFxCpu(r, {}, CFG_CPU_GROUP);
    uint32_t groupFlags = r->cpu[group - 1].flags;
    EXPECT_EQ(cfgGetRefCpu(r, group), 0);
    EXPECT_EQ(uint32_t(r->cpu[group - 1].flags), groupFlags);
}

// Slot 2 is skipped because its remoteCpu is set and slot 3 because it is not in use, which leaves
// slot 4.
TEST_F(CfgId, FreeRemoteCpuIsTheFirstRemoteWithoutRemoteCpu) {
    EXPECT_EQ(cfgGetCpuRemote(r), 0);
    useCpu(2, 1, CFG_FLAG_USED | CFG_CPU_REMOTE);
    r->cpu[1].remoteCpu = 5;   // a remote configuration, taken
    useCpu(3, 2, CFG_CPU_REMOTE);   // not in use
    useCpu(4, 3, CFG_FLAG_USED | CFG_CPU_REMOTE);
    EXPECT_EQ(cfgGetCpuRemote(r), 4);
}

// ---------------------------------------------------------------------------
// Time stamps.
// ---------------------------------------------------------------------------
TEST(CfgTimeStamp, Comparison) {
    // The result is 0 for equal stamps, 1 when a is later, -1 when a is earlier and 2 when a has a
    // zero word. The third row has a larger in five words and smaller in the last, yet expects -1,
    // so the first word does not decide.
    struct Case {
        uint32_t a[6], b[6];
        int expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 0},
        {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 5}, 1},
        {{9, 9, 9, 9, 9, 1}, {1, 1, 1, 1, 1, 2}, -1},   // larger in one word, smaller elsewhere
        {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 0}, 1},
        {{0, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, 2},    // a not valid
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 2},
        {{0x80000000u, 1, 1, 1, 1, 1}, {0x7FFFFFFF, 1, 1, 1, 1, 1}, 1},   // unsigned words
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfgCompareTimeStamp(c.a, c.b), c.expected) << c.a[0] << ".." << c.a[5] << " vs " << c.b[0] << ".." << c.b[5];
}

// Empty means that all six words are zero and answers 2; valid means that none is zero and answers
// 3. A stamp with just word 3 set is neither, so both tests return 0.
TEST(CfgTimeStamp, EmptyValidAndSet) {
    uint32_t s[6] = {};
    EXPECT_EQ(cfgIsTimeStampEmpty(s), 2);
    EXPECT_EQ(cfgIsTimeStampValid(s), 0);
    s[3] = 7;
    EXPECT_EQ(cfgIsTimeStampEmpty(s), 0);
    EXPECT_EQ(cfgIsTimeStampValid(s), 0);
    uint32_t full[6] = {1, 1, 1, 1, 1, 1};
    EXPECT_EQ(cfgIsTimeStampValid(full), 3);

    // The stamp still holds the single 7 from above, so the equality check also shows that every
    // word is overwritten.
    EXPECT_EQ(cfgSetTimeStamp(s), 0);
    for (int i = 1; i < 6; ++i) EXPECT_EQ(s[i], s[0]);
    EXPECT_LT(s[0], 86400000u);
}
