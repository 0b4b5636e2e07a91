// The consistency check: broken records and their repairs, a second check
// that changes nothing, the marking form on the live record, the grid
// refresh with the free-slot searches, and the comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CFG.h"
#include "CFGCHECK.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "TestSupport.h"
#include "fixtures/CfgFixture.h"

namespace {

// Both pending marks a record can carry, one for the I/O boards and one for the grid. The tests
// plant them to see them cleared by the full check, and mask them out or demand them after the
// marking form.
constexpr uint32_t MARKS = CFG_FLAG_IO | CFG_FLAG_GRID;
constexpr uint32_t OWN_IP = 0x6364A8C0;   // 192.168.100.99, first octet in the low byte

// Builds the key word of a macro step: the owner in the low bits, the command from bit 25 up, and
// bit 29 set when the owner is a console instead of a user. fkeyKey(8, 2, true) gives 0x20000000 |
// 0x10000000 | 2 = 0x30000002. A command of 16 or more would run into the console bit.
uint32_t fkeyKey(uint32_t command, uint32_t owner, bool conOwner) {
    return (conOwner ? 0x20000000u : 0) | (command << 25) | owner;
}

// Thirty-two favourites share sixteen words: slots 0 to 15 are the low halves, slots 16 to 31 the
// high halves of the same words. Slot 17 is therefore the upper half of word 1, whose lower half
// is slot 1.
uint32_t favourite(const le32* words, int slot) {
    return slot < 16 ? uint32_t(words[slot]) & 0xFFFF : uint32_t(words[slot - 16]) >> 16;
}

// Counterpart of favourite(): it replaces one half of the word and keeps the other, so slots 1 and
// 17 can be set in either order. The CPU number has to fit in 16 bits, since a larger one set in a
// low slot would spill into the high slot.
void setFavourite(le32* words, int slot, uint32_t cpu) {
    if (slot < 16) words[slot] = (uint32_t(words[slot]) & 0xFFFF0000u) | cpu;
    else words[slot - 16] = (uint32_t(words[slot - 16]) & 0xFFFFu) | (cpu << 16);
}

// Reads the entry of a 1-based CPU number in an access list. CPU 1 is bit 0 of word 0, CPU 33 is
// bit 0 of word 1 and CPU 512 is bit 31 of word 15. CPU 0 must not be passed, as it would give a
// negative shift.
int listBit(const le32* words, int cpu) { return (uint32_t(words[(cpu - 1) / 32]) >> ((cpu - 1) % 32)) & 1; }

template <typename Rec>
bool allZero(const Rec& rec) {
    // One zeroed record per record type, compared byte by byte, so a leftover mark bit or a stray
    // character behind a name's end already counts as not empty.
    static const Rec zero{};
    return memcmp(&rec, &zero, sizeof(Rec)) == 0;
}

// Turns a name field into a string for comparison. The buffer is one byte longer than the field,
// which leaves room for the terminator when a name fills all CFG_NAME_LEN bytes.
std::string text(const uint8_t* field) {
    char out[CFG_NAME_LEN + 1];
    cfgTextGet(out, sizeof(out), field, CFG_NAME_LEN);
    return out;
}

void setIp(le32* words, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    words[0] = d;
    words[1] = c;
    words[2] = b;
    words[3] = a;
}

// Gives each test two separate records: cfgData, the live one, freshly initialised, and r, a
// factory record in cfgTemp. Because the two differ, a check that looks into the live record by
// mistake while working on r can be noticed.
class CfgCheck : public ::testing::Test {
protected:
    void SetUp() override {
        cfgInit(&cfgData);
        // The board's ports, slots and address are globals the check reads for the own matrix
        // outside a grid. The case on that matrix expects exactly these values back: ports 1 to
        // 48, slots 1 to 6 and OWN_IP.
        g_nPortCount = 48;
        g_nModulCount = 6;
        ipGrid = OWN_IP;
        cfgFxFactory(r, 48);
        logCaptureStart();
    }
    void TearDown() override { logCaptureStop(); }
    // The builders, verifiers and cfgFx helpers work on whatever record they are given; this is
    // the one the repair tests pass. The grid tests use cfgData instead, since cfgCheckGrid() and
    // cfgRefreshGrid() take no record.
    CfgRecord* r = &cfgTemp;
};

// A broken record and what the check makes of it. ids carries the indices
// the builder created to the verifier.
struct RepairCase {
    const char* what;
    // Passed on to cfgCheck(): 1 treats the record as loaded from a file, 0 as the live one. The
    // choice matters for extender ports and online bits, which are dropped in the first mode and
    // kept or derived in the second.
    int loading;
    // Plants the fault and writes the record numbers it was given into ids. The numbers are
    // 1-based while the tables are 0-based, hence the "- 1" at every table access in the cases.
    std::function<void(CfgRecord*, int*)> build;
    std::function<void(const CfgRecord*, const int*)> verify;
};

// The cases serve two tests: one runs each on a fresh record, the other piles all builders onto
// one record. A builder should therefore take its record numbers from the fixture helpers where it
// can, and not count on being the first to run.
const std::vector<RepairCase>& repairCases() {
    static const std::vector<RepairCase> cases = {
        {"the administrator gets its name and rights back with its password", 1,
         [](CfgRecord* r, int*) {
             // Record 0 is the administrator. Its name, rights, group bit and priority are all
             // spoilt at once, while the password is given a value of its own, so a repair that
             // simply reset the whole record would fail on the password.
             CfgUserRecord& u = r->user[0];
             cfgTextSet(u.name, CFG_NAME_LEN, "");
             cfgTextSet(u.password, CFG_NAME_LEN, "secret");
             u.rights = 3;
             u.flags = CFG_FLAG_USED | CFG_USER_GROUP | MARKS;
             u.priority = 1;
         },
         [](const CfgRecord* r, const int*) {
             const CfgUserRecord& u = r->user[0];
             EXPECT_EQ(text(u.name), "admin");
             EXPECT_EQ(text(u.password), "secret");
             EXPECT_EQ(uint32_t(u.rights), 255u);
             EXPECT_EQ(uint32_t(u.flags), CFG_FLAG_USED);
             EXPECT_EQ(uint32_t(u.priority), 999u);
         }},
        {"system section: flags, network bits, trace levels, default ports, keyboard", 1,
         [](CfgRecord* r, int*) {
             CfgSystem& s = r->sys;
             // Of 0x41000003 only bit 0 is expected to survive, which gives 1.
             s.flags = 0x41000003;
             // Network bits 0x4 | 0x2 = 0x6 are expected to come out as 0x102: bit 0x4 goes, bit
             // 0x2 stays and bit 0x100 is added.
             s.net.flags = 0x4 | 0x2;
             // Makes the network settings in force differ from the configured ones. After a load
             // the two must be equal byte for byte, so the comparison also covers the corrected
             // flags.
             s.netActive.ip[0] = 7;
             s.traceMask = 0x3;
             s.syslog[1].port = 0;
             s.trap[0].port = 0;
             s.ldap.port = 0;
             // Two bad entries of the keyboard and mouse block. The repair is expected to put the
             // whole block back to scrDefault, not just the entries that were out of range.
             s.keyMouse[0] = 9;
             s.keyMouse[3] = 77;
             s.options = 0;
         },
         [](const CfgRecord* r, const int*) {
             const CfgSystem& s = r->sys;
             EXPECT_EQ(uint32_t(s.flags), 1u);
             EXPECT_EQ(uint32_t(s.net.flags), 0x102u);
             EXPECT_EQ(memcmp(&s.netActive, &s.net, sizeof(s.net)), 0);
             EXPECT_EQ(uint32_t(s.traceMask), 0xFFu);
             EXPECT_EQ(uint32_t(s.syslog[1].port), 514u);
             EXPECT_EQ(uint32_t(s.trap[0].port), 162u);
             EXPECT_EQ(uint32_t(s.ldap.port), 389u);
             EXPECT_EQ(memcmp(s.keyMouse, scrDefault, sizeof(s.keyMouse)), 0);
             EXPECT_EQ(uint32_t(s.options), CFG_OPT_GRID_ALWAYS);
         }},
        {"a multicast address outside 224..239 becomes the broadcast address", 1,
         [](CfgRecord* r, int*) { setIp(r->sys.multicastIp, 192, 168, 1, 1); },
         [](const CfgRecord* r, const int*) {
             for (int i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(r->sys.multicastIp[i]), 255u) << i;
         }},
        {"a multicast address inside 224..239 stays", 1,
         [](CfgRecord* r, int*) { setIp(r->sys.multicastIp, 239, 1, 2, 3); },
         [](const CfgRecord* r, const int*) {
             EXPECT_EQ(uint32_t(r->sys.multicastIp[3]), 239u);
             EXPECT_EQ(uint32_t(r->sys.multicastIp[0]), 3u);
         }},
        {"a console showing the CPU keeps holding it", 0,
         [](CfgRecord* r, int* id) {
             // The list passed to cfgFxCpu() and cfgFxCon() holds the ports on which the helpers
             // place one extender each. An empty list gives a CPU without any extender.
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCon(r, {9});
             cfgFxConnect(r, id[0], id[1]);
         },
         [](const CfgRecord* r, const int* id) { EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].ownerCon), uint32_t(id[1])); }},
        {"with the user access lists in force no CPU keeps a holder", 0,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCon(r, {9});
             cfgFxConnect(r, id[0], id[1]);
             // With this option the holder goes but the connection stays: ownerCon has to become 0
             // while the console's own cpu field still names the CPU.
             r->sys.options |= CFG_OPT_USER_LOCKS;
         },
         [](const CfgRecord* r, const int* id) {
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].ownerCon), 0u);
             EXPECT_EQ(uint32_t(r->con[id[1] - 1].cpu), uint32_t(id[0]));
         }},
        {"a holder showing another CPU is dropped, and private mode with it", 0,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCpu(r, {2});
             id[2] = cfgFxCon(r, {9});
             cfgFxConnect(r, id[1], id[2]);
             // The console really shows the second CPU, so the link holds in one direction only
             // for the first. The check has to compare ownerCon with the console's cpu field and
             // must leave the proper holder of the second CPU in place.
             r->cpu[id[0] - 1].ownerCon = static_cast<uint32_t>(id[2]);
             r->cpu[id[0] - 1].flags |= CFG_CPU_PRIVATE;
         },
         [](const CfgRecord* r, const int* id) {
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].ownerCon), 0u);
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].flags) & CFG_CPU_PRIVATE, 0u);
             EXPECT_EQ(uint32_t(r->cpu[id[1] - 1].ownerCon), uint32_t(id[2]));
         }},
        {"a holder whose extenders are all gone is dropped, though its stored count said otherwise", 0,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCon(r, {9});
             cfgFxConnect(r, id[0], id[1]);
             // The console's only extender names another console as owner.
             r->ext[(r->con[id[1] - 1].ext[0] & 0xFFFF) - 1].owner = 500;
         },
         [](const CfgRecord* r, const int* id) {
             // The order inside the check matters here. The console's extenders have to be
             // recounted before holders are judged; with the old count of 1 the console would
             // still look present and the CPU would keep it.
             EXPECT_EQ(uint32_t(r->con[id[1] - 1].extCount), 0u);
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].ownerCon), 0u);
         }},
        {"a virtual CPU loses a real CPU unused in this record though used in the live one", 1,
         [](CfgRecord* r, int* id) {
             cfgFxFactory(&cfgData, 48);
             // CPU 5 exists in the live record but not in r. A check that looked the number up in
             // cfgData instead of in the record it was handed would wrongly keep the reference.
             cfgCpuInit(&cfgData, 5, 0);
             id[0] = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
             r->cpu[id[0] - 1].realCpu = 5;
         },
         [](const CfgRecord* r, const int* id) {
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].realCpu), 0u);
             // The CPU that was named must not be touched either: counting the virtual CPU in it
             // would leave a 1 in an otherwise empty record.
             EXPECT_TRUE(allZero(r->cpu[4]));
         }},
        {"a virtual CPU keeps its real CPU, which counts it, and frees its extenders", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCpu(r, {2}, CFG_CPU_VIRTUAL);
             // The extender number is noted before the check runs, because the virtual CPU's slot
             // is zero afterwards and the extender could no longer be found through it.
             id[2] = static_cast<int>(uint32_t(r->cpu[id[1] - 1].ext[0]));
             r->cpu[id[1] - 1].realCpu = static_cast<uint32_t>(id[0]);
         },
         [](const CfgRecord* r, const int* id) {
             const CfgCpuRecord& v = r->cpu[id[1] - 1];
             EXPECT_EQ(uint32_t(v.realCpu), uint32_t(id[0]));
             EXPECT_EQ(uint32_t(v.extCount), 0u);
             for (int i = 0; i < 8; ++i) EXPECT_EQ(uint32_t(v.ext[i]), 0u);
             EXPECT_EQ(uint32_t(r->ext[id[2] - 1].owner), 0u);
             // The field realCpu has two meanings. In a virtual CPU it is the number of the real
             // one; in a real CPU it is the count of virtual CPUs that name it, here one.
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].realCpu), 1u);
         }},
        {"a group CPU counts no virtual CPUs: the virtual CPU that named it loses it", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {}, CFG_CPU_GROUP);
             id[1] = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
             // A group CPU is in use, so being used is not enough for a real CPU. Its own realCpu
             // must stay 0 as well, which shows that the reference was rejected before it was
             // counted.
             r->cpu[id[1] - 1].realCpu = static_cast<uint32_t>(id[0]);
         },
         [](const CfgRecord* r, const int* id) {
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].realCpu), 0u);
             EXPECT_EQ(uint32_t(r->cpu[id[1] - 1].realCpu), 0u);
         }},
        {"a CPU keeps only the slots of used extenders it owns, in place", 1,
         [](CfgRecord* r, int* id) {
             // Four faults in one slot list: a foreign owner in slot 1, an unused extender in slot
             // 2, a number outside the table in slot 5 and a count of 8. Slot 0 is the only one
             // that holds.
             id[0] = cfgFxCpu(r, {1, 2, 3});
             CfgCpuRecord& c = r->cpu[id[0] - 1];
             r->ext[uint32_t(c.ext[1]) - 1].owner = 9;   // owned by another CPU
             c.ext[2] = 40;                               // an unused extender
             c.ext[5] = 70000;                            // no extender at all
             c.extCount = 8;
             c.groupCpu = 3;                              // not a group CPU
             c.flags |= CFG_CPU_ONLINE | MARKS;
         },
         [](const CfgRecord* r, const int* id) {
             const CfgCpuRecord& c = r->cpu[id[0] - 1];
             EXPECT_NE(uint32_t(c.ext[0]), 0u);
             EXPECT_EQ(uint32_t(c.ext[1]), 0u);
             EXPECT_EQ(uint32_t(c.ext[2]), 0u);
             EXPECT_EQ(uint32_t(c.ext[5]), 0u);
             // The count is rebuilt from the slots that survive, so the stored 8 becomes 1. The
             // emptied slots stay as gaps and nothing moves forward.
             EXPECT_EQ(uint32_t(c.extCount), 1u);
             EXPECT_EQ(uint32_t(c.groupCpu), 0u);
             EXPECT_EQ(uint32_t(c.flags), CFG_FLAG_USED);
         }},
        {"fixed colour: 0 under the fixed-colour flag becomes 4, others are clamped to 7", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCpu(r, {2});
             id[2] = cfgFxCon(r, {9});
             // The flag is set while the colour is still 0, and 0 is not a usable fixed colour, so
             // it is replaced by 4. Without the flag, 12 and 8 are just cut to 7.
             r->cpu[id[0] - 1].flags |= CFG_CPU_FIXED_COLOUR;
             r->cpu[id[1] - 1].fixedColour = 12;
             r->con[id[2] - 1].fixedColour = 8;
             // The user shown at a console is expected to be gone after a load, although user 1
             // exists.
             r->con[id[2] - 1].user = 1;
         },
         [](const CfgRecord* r, const int* id) {
             EXPECT_EQ(uint32_t(r->cpu[id[0] - 1].fixedColour), 4u);
             EXPECT_EQ(uint32_t(r->cpu[id[1] - 1].fixedColour), 7u);
             EXPECT_EQ(uint32_t(r->con[id[2] - 1].fixedColour), 7u);
             EXPECT_EQ(uint32_t(r->con[id[2] - 1].user), 0u);
         }},
        {"a console whose first CPU is unavailable but whose second is available keeps both", 0,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {});   // no extender: not available
             id[1] = cfgFxCpu(r, {1});
             id[2] = cfgFxCon(r, {9});
             CfgConRecord& k = r->con[id[2] - 1];
             k.cpu = static_cast<uint32_t>(id[0]);
             k.cpu2 = static_cast<uint32_t>(id[1]);
             // The video bit belongs to the connection. It has to survive here because one of the
             // two CPUs is still available, whereas the next case loses it with both.
             k.flags |= CFG_CON_VIDEO;
         },
         [](const CfgRecord* r, const int* id) {
             const CfgConRecord& k = r->con[id[2] - 1];
             EXPECT_EQ(uint32_t(k.cpu), uint32_t(id[0]));
             EXPECT_EQ(uint32_t(k.cpu2), uint32_t(id[1]));
             EXPECT_EQ(uint32_t(k.flags) & CFG_CON_VIDEO, CFG_CON_VIDEO);
         }},
        {"a console with no available CPU loses both and its connection bits", 0,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {});
             id[1] = cfgFxCon(r, {9});
             CfgConRecord& k = r->con[id[1] - 1];
             k.cpu = static_cast<uint32_t>(id[0]);
             // CPU 300 is not in use in this record, so neither of the two references leads to an
             // available CPU.
             k.cpu2 = 300;
             k.flags |= CFG_CON_PRIVATE | CFG_CON_VIDEO | CFG_CON_ONLINE;
         },
         [](const CfgRecord* r, const int* id) {
             const CfgConRecord& k = r->con[id[1] - 1];
             EXPECT_EQ(uint32_t(k.cpu), 0u);
             EXPECT_EQ(uint32_t(k.cpu2), 0u);
             // An exact comparison: private, video and online must all be gone, with nothing but
             // the used bit left.
             EXPECT_EQ(uint32_t(k.flags), CFG_FLAG_USED);
         }},
        {"console lists: unused CPUs get no access; favourites of unavailable CPUs go", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCon(r, {9});
             CfgConRecord& k = r->con[id[1] - 1];
             // The two lists have opposite senses: a set bit in cLock grants, a set bit in vLock
             // denies. Filling them with ones and zeros opens every CPU, so each entry the check
             // closes shows up as a flipped bit.
             for (auto& w : k.cLock) w = 0xFFFFFFFFu;
             for (auto& w : k.vLock) w = 0;
             setFavourite(k.favourites, 0, static_cast<uint32_t>(id[0]));
             setFavourite(k.favourites, 1, 9);   // unused CPU
             // Slot 17 shares word 1 with slot 1, which holds the bad favourite. Clearing slot 1
             // must therefore leave the upper half of the word alone.
             setFavourite(k.favourites, 17, static_cast<uint32_t>(id[0]));
         },
         [](const CfgRecord* r, const int* id) {
             const CfgConRecord& k = r->con[id[1] - 1];
             EXPECT_EQ(listBit(k.cLock, id[0]), 1);   // the used CPU keeps its entry
             EXPECT_EQ(listBit(k.vLock, id[0]), 0);
             // CPU 2 lies directly behind the used CPU, and CPU 512 is the last bit of the sixteen
             // words, so an error of one at either end of the list would show.
             for (int cpu : {2, 9, 512}) {
                 EXPECT_EQ(listBit(k.cLock, cpu), 0) << cpu;
                 EXPECT_EQ(listBit(k.vLock, cpu), 1) << cpu;
             }
             EXPECT_EQ(favourite(k.favourites, 0), uint32_t(id[0]));
             EXPECT_EQ(favourite(k.favourites, 1), 0u);
             EXPECT_EQ(favourite(k.favourites, 17), uint32_t(id[0]));
         }},
        {"a favourite the console's lists lock goes while those lists are in force", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCpu(r, {2});
             id[2] = cfgFxCon(r, {9});
             CfgConRecord& k = r->con[id[2] - 1];
             // Starts with nothing denied and then denies only the first CPU. Both CPUs are
             // available, so the list is the one reason for a favourite to go.
             for (auto& w : k.vLock) w = 0;
             cfgSetVLock4Con(r, id[0], id[2], 1);
             setFavourite(k.favourites, 0, static_cast<uint32_t>(id[0]));
             setFavourite(k.favourites, 1, static_cast<uint32_t>(id[1]));
             // The option puts the console lists in force; the case covers the favourite only
             // under this condition.
             r->sys.options |= CFG_OPT_CON_LOCKS;
         },
         [](const CfgRecord* r, const int* id) {
             const CfgConRecord& k = r->con[id[2] - 1];
             EXPECT_EQ(favourite(k.favourites, 0), 0u);
             EXPECT_EQ(favourite(k.favourites, 1), uint32_t(id[1]));
         }},
        {"consoles: multi-screen words, virtual console counts, real console slots", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCon(r, {9});
             id[1] = cfgFxCon(r, {10}, CFG_CON_VIRTUAL);
             id[2] = cfgFxCon(r, {11});
             // A console slot holds two extender numbers: the console's own in the low half and a
             // linked CPU extender in the high half. The mask picks the console's own one.
             id[3] = static_cast<int>(uint32_t(r->con[id[1] - 1].ext[0]) & 0xFFFF);
             CfgConRecord& a = r->con[id[0] - 1];
             // This console has no multi-screen flag, so its group, owner ID and frame mean
             // nothing and must all be cleared. The third console below does have the flag and
             // loses its owner ID for another reason, because the ID matches no console.
             a.conGroup = 5;
             a.ownerConId = 3002;
             a.frame = 9;
             a.vCon = static_cast<uint32_t>(id[1]);
             a.ext[3] = 0x00050000;   // a linked CPU extender without an own one
             CfgConRecord& c = r->con[id[2] - 1];
             c.flags |= CFG_CON_MULTI_CONTROL;
             c.ownerConId = 9999;     // no console has it
             c.vCon = static_cast<uint32_t>(id[0]);   // not a virtual console
         },
         [](const CfgRecord* r, const int* id) {
             const CfgConRecord& a = r->con[id[0] - 1];
             // The three words are joined by OR, so the result is 0 only when every one of them is
             // 0.
             EXPECT_EQ(uint32_t(a.conGroup) | uint32_t(a.ownerConId) | uint32_t(a.frame), 0u);
             EXPECT_EQ(uint32_t(a.vCon), uint32_t(id[1]));
             EXPECT_EQ(uint32_t(a.ext[3]), 0u);
             EXPECT_EQ(uint32_t(a.extCount), 1u);
             const CfgConRecord& v = r->con[id[1] - 1];
             // As with realCpu, vCon has two meanings: a real console names its virtual console
             // there, and a virtual console counts the consoles naming it. Only the first console
             // counts, as the third one names a console that is not virtual.
             EXPECT_EQ(uint32_t(v.vCon), 1u);
             EXPECT_EQ(uint32_t(v.extCount), 0u);
             EXPECT_EQ(uint32_t(v.ext[0]), 0u);
             EXPECT_EQ(uint32_t(r->ext[id[3] - 1].owner), 0u);
             const CfgConRecord& c = r->con[id[2] - 1];
             EXPECT_EQ(uint32_t(c.ownerConId), 0u);
             EXPECT_EQ(uint32_t(c.vCon), 0u);
         }},
        {"an extender without a CPU or console bit is deleted", 1,
         [](CfgRecord* r, int* id) { id[0] = cfgFxExt(r, 0x4, 0, 0, CFG_EXT_FIXED); },
         [](const CfgRecord* r, const int* id) { EXPECT_TRUE(allZero(r->ext[id[0] - 1])); }},
        {"loaded from a file, a non-fixed extender loses both ports, a fixed one keeps them", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxExt(r, CFG_FX_CPU_TYPE, 1, 2);
             id[1] = cfgFxExt(r, CFG_FX_CPU_TYPE, 3, 4, CFG_EXT_FIXED);
             // Adds the online bit, both marks and an undefined bit 0x8000, to be stripped down to
             // the used bit alone.
             r->ext[id[0] - 1].flags |= CFG_EXT_ONLINE | MARKS | 0x8000;
         },
         [](const CfgRecord* r, const int* id) {
             const CfgExtRecord& a = r->ext[id[0] - 1];
             EXPECT_EQ(uint32_t(a.port) | uint32_t(a.port2), 0u);
             EXPECT_EQ(uint32_t(a.flags), CFG_FLAG_USED);
             const CfgExtRecord& b = r->ext[id[1] - 1];
             EXPECT_EQ(uint32_t(b.port), 3u);
             EXPECT_EQ(uint32_t(b.port2), 4u);
             EXPECT_EQ(uint32_t(b.flags), CFG_FLAG_USED | CFG_EXT_FIXED);
         }},
        {"in the live record an extender on a port is online", 0,
         [](CfgRecord* r, int* id) {
             // Only the second port is set, so the online bit must be derived from either port and
             // not just from the first. The other extender is the opposite case: no port, but an
             // online bit that has to go.
             id[0] = cfgFxExt(r, CFG_FX_CPU_TYPE, 0, 2);
             id[1] = cfgFxExt(r, CFG_FX_CPU_TYPE, 0, 0);
             r->ext[id[1] - 1].flags |= CFG_EXT_ONLINE;
         },
         [](const CfgRecord* r, const int* id) {
             EXPECT_EQ(uint32_t(r->ext[id[0] - 1].flags), CFG_FLAG_USED | CFG_EXT_ONLINE);
             EXPECT_EQ(uint32_t(r->ext[id[0] - 1].port2), 2u);
             EXPECT_EQ(uint32_t(r->ext[id[1] - 1].flags), CFG_FLAG_USED);
         }},
        {"extender settings: keyboard block, CPU-side OSD block, console-side OSD position, owners", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = static_cast<int>(uint32_t(r->cpu[id[0] - 1].ext[0]));
             id[2] = cfgFxExt(r, CFG_FX_CON_TYPE, 9);
             id[3] = cfgFxExt(r, CFG_TYPE_UNIVERSAL, 10);
             CfgExtRecord& c = r->ext[id[1] - 1];
             // Layout 9 makes the keyboard block invalid. The comparison below starts at the
             // keyboard field and runs over the length of scrDefault, so it covers the settings
             // stored behind it too.
             c.keyboard = 0x0109;   // layout 9
             c.osdFlags = 0x80000000;
             c.osdRow = 5;
             c.osdTime = 100;
             CfgExtRecord& k = r->ext[id[2] - 1];
             k.owner = 3;           // no console lists it
             // The OSD position is limited to -127..127 on each axis: row 200 becomes 127 and
             // column -300 becomes -127. The display time of 100 stays on the console side, while
             // the same value on the CPU side is cleared.
             k.osdRow = 200;
             k.osdColumn = -300;
             k.osdTime = 100;
             // Ownership has to hold in both directions. This extender names a CPU whose slots do
             // not hold it, so its owner goes; the CPU's listed extender keeps the same owner.
             r->ext[id[3] - 1].owner = static_cast<uint32_t>(id[0]);   // the CPU does not list it
         },
         [](const CfgRecord* r, const int* id) {
             const CfgExtRecord& c = r->ext[id[1] - 1];
             EXPECT_EQ(memcmp(&c.keyboard, scrDefault, sizeof(scrDefault)), 0);
             EXPECT_EQ(uint32_t(c.osdFlags) | uint32_t(c.osdRow) | uint32_t(c.osdTime), 0u);
             EXPECT_EQ(uint32_t(c.owner), uint32_t(id[0]));
             const CfgExtRecord& k = r->ext[id[2] - 1];
             EXPECT_EQ(uint32_t(k.owner), 0u);
             EXPECT_EQ(int32_t(k.osdRow), 127);
             EXPECT_EQ(int32_t(k.osdColumn), -127);
             EXPECT_EQ(uint32_t(k.osdTime), 100u);
             EXPECT_EQ(uint32_t(r->ext[id[3] - 1].owner), 0u);
         }},
        {"users: flags, rights, lists of unused CPUs, group, favourites", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxUser(r, "group", "", 0);
             r->user[id[1] - 1].flags |= CFG_USER_GROUP;
             id[2] = cfgFxUser(r, "plain", "", 0);
             id[3] = cfgFxUser(r, "super", "", CFG_RIGHT_SUPER);
             // Opens the lists of all three users. An entry for the unused CPU 2 then tells
             // whether the check has worked on a list: it turns to 1 for the group, which has no
             // rights, and stays 0 for the users whose rights pass the lists.
             for (int u : {id[1], id[2], id[3]})
                 for (auto& w : r->user[u - 1].vLock) w = 0;
             CfgUserRecord& p = r->user[id[2] - 1];
             p.flags |= 0x00400001u | MARKS;
             // All sixteen low bits are set; the eleven bits of 0x7FF are what should remain.
             p.rights = 0xFFFF;
             p.groupUser = static_cast<uint32_t>(id[1]);
             setFavourite(p.favourites, 0, static_cast<uint32_t>(id[0]));
             setFavourite(p.favourites, 1, 200);
             // Names an existing user that is not a group, so the reference has to go although the
             // record is in use.
             r->user[id[3] - 1].groupUser = static_cast<uint32_t>(id[2]);   // not a group
         },
         [](const CfgRecord* r, const int* id) {
             const CfgUserRecord& p = r->user[id[2] - 1];
             EXPECT_EQ(uint32_t(p.flags), CFG_FLAG_USED);
             EXPECT_EQ(uint32_t(p.rights), 0x7FFu);
             EXPECT_EQ(uint32_t(p.groupUser), uint32_t(id[1]));
             EXPECT_EQ(favourite(p.favourites, 0), uint32_t(id[0]));
             EXPECT_EQ(favourite(p.favourites, 1), 0u);
             // Rights 0xA0 (here 0x7FF) pass every list: the lists stay.
             EXPECT_EQ(listBit(p.vLock, 2), 0);
             const CfgUserRecord& s = r->user[id[3] - 1];
             EXPECT_EQ(uint32_t(s.groupUser), 0u);
             EXPECT_EQ(listBit(s.vLock, 2), 0);
             const CfgUserRecord& g = r->user[id[1] - 1];
             EXPECT_EQ(listBit(g.vLock, id[0]), 0);
             EXPECT_EQ(listBit(g.vLock, 2), 1);
             EXPECT_EQ(listBit(r->user[0].vLock, 2), 0);   // the administrator's lists stay
         }},
        {"macro steps: failing steps go, the rest is packed to the front and counted", 1,
         [](CfgRecord* r, int* id) {
             id[0] = cfgFxCpu(r, {1});
             id[1] = cfgFxCon(r, {9});
             id[2] = cfgFxUser(r, "group", "", 0);
             r->user[id[2] - 1].flags |= CFG_USER_GROUP;
             // A step's two operands share one word, the first in the high half and the second in
             // the low half: con << 16 | cpu.
             const uint32_t cpu = static_cast<uint32_t>(id[0]), con = static_cast<uint32_t>(id[1]);
             struct Step { int index; uint32_t key, params; };
             // The kept steps lie at 3, 30, 31 and 8191 with failing ones between them, so they
             // must arrive at 0 to 3 in the same order. The additional bits 0x00010000 and
             // CFG_FKEY_MARK in two of the keys have to travel along unchanged.
             const Step steps[] = {
                 {3, fkeyKey(1, 1, false) | 0x00010000u, con << 16 | cpu},   // kept
                 {10, fkeyKey(4, 1, false), 0},                              // command 4
                 {11, fkeyKey(0, 1, false), 0},                              // command 0
                 {20, fkeyKey(1, 50, true), 0},                              // deleted console owner
                 {21, fkeyKey(1, 1, false), 0 << 16 | 77},                   // unused CPU operand
                 {30, fkeyKey(8, con, true) | CFG_FKEY_MARK, con << 16},     // kept
                 {31, fkeyKey(12, 1, false), 32767},                         // kept
                 {32, fkeyKey(12, 1, false), 300},                           // user out of range
                 {33, fkeyKey(5, 1, false), cpu},                            // command 5 without P1
                 {40, fkeyKey(1, static_cast<uint32_t>(id[2]), false), 0},   // group owner
                 {41, CFG_FKEY_MARK, 0},                                     // marks only
                 {8191, fkeyKey(6, 1, false), con << 16},                    // kept
             };
             for (const Step& s : steps) {
                 r->fkey[s.index].key = s.key;
                 r->fkey[s.index].params = s.params;
             }
             // A step is free when its key is empty, whatever its operands hold. The stray 5 must
             // be wiped and must not make the step count as used.
             r->fkey[50].params = 5;   // a free step holding a stray word
             r->head.fkey.recCount = 4000;
         },
         [](const CfgRecord* r, const int* id) {
             const uint32_t cpu = static_cast<uint32_t>(id[0]), con = static_cast<uint32_t>(id[1]);
             const uint32_t keys[] = {fkeyKey(1, 1, false) | 0x00010000u, fkeyKey(8, con, true) | CFG_FKEY_MARK,
                                      fkeyKey(12, 1, false), fkeyKey(6, 1, false)};
             const uint32_t params[] = {con << 16 | cpu, con << 16, 32767, con << 16};
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ(uint32_t(r->fkey[i].key), keys[i]) << i;
                 EXPECT_EQ(uint32_t(r->fkey[i].params), params[i]) << i;
             }
             int left = 0;
             // Everything behind the four packed steps must be empty, the places they were moved
             // from included; otherwise a step would be there twice. The failures are counted so
             // that one message covers the whole table.
             for (int i = 4; i < CFG_FKEY_MAX; ++i) left += !allZero(r->fkey[i]);
             EXPECT_EQ(left, 0);
             EXPECT_EQ(uint32_t(r->head.fkey.recCount), 4u);
         }},
        {"four grid matrices of 576 ports switch the grid off", 1,
         [](CfgRecord* r, int*) {
             // This option bit puts the grid in force. Without it the matrix table would not be
             // laid out at all.
             r->sys.options |= 0x10000000;
             for (int m = 1; m <= 4; ++m) cfgFxMatrix(r, m, 576, 0, 0);
             cfgTextSet(r->sys.device, CFG_NAME_LEN, "SWITCH_01");
         },
         [](const CfgRecord* r, const int*) {
             EXPECT_EQ(uint32_t(r->sys.options) & 0x10000000u, 0u);
             EXPECT_EQ(uint32_t(r->grid.ownIndex), 0u);
             EXPECT_EQ(uint32_t(r->grid.own.lastPort), 48u);
             // The ranges are worked out before the limit is applied: the fourth matrix ends at 4
             // * 576 = 2304. That total is also the figure in the log line, followed by the number
             // of matrices.
             EXPECT_EQ(uint32_t(r->mat[3].lastPort), 2304u);
             EXPECT_EQ(logCount("cfgCheck(): too many ports in grid configuration (2304/4)"), 1);
         }},
        {"three grid matrices of 576 ports are laid out; the device's matrix is the own one", 1,
         [](CfgRecord* r, int*) {
             r->sys.options |= 0x10000000;
             cfgFxMatrix(r, 1, 576, 0, 0, CFG_FLAG_USED | CFG_MAT_ONLINE)->hostIp = 5;
             // 100 is not one of the port counts the check accepts, so this row takes up no range,
             // and the third matrix follows directly on the first.
             cfgFxMatrix(r, 2, 100, 0, 0);   // no known size: not in the grid
             cfgFxMatrix(r, 3, 576, 0, 0)->reqTime = 9;
             cfgFxMatrix(r, 5, 576, 0, 0);
             cfgTextSet(r->sys.device, CFG_NAME_LEN, "SWITCH_03");
             r->sys.net.flags = 0;
         },
         [](const CfgRecord* r, const int*) {
             EXPECT_NE(uint32_t(r->sys.options) & 0x10000000u, 0u);
             // Each matrix takes 576 ports and, at 8 ports a module, 72 modules. The second starts
             // at port 1 + 576 = 577 and module 1 + 72 = 73, the third at port 1153 and module
             // 145.
             const uint32_t first[] = {1, 577, 1153}, modul[] = {1, 73, 145};
             const int rows[] = {0, 2, 4};
             for (int i = 0; i < 3; ++i) {
                 const CfgMatRecord& m = r->mat[rows[i]];
                 EXPECT_EQ(uint32_t(m.firstPort), first[i]) << i;
                 EXPECT_EQ(uint32_t(m.lastPort), first[i] + 575) << i;
                 EXPECT_EQ(uint32_t(m.firstModul), modul[i]) << i;
                 EXPECT_EQ(uint32_t(m.lastModul), modul[i] + 71) << i;
                 // Online bit, address and request time describe a running matrix, so after a load
                 // they are expected to be gone.
                 EXPECT_EQ(uint32_t(m.flags), CFG_FLAG_USED) << i;
                 EXPECT_EQ(uint32_t(m.hostIp) | uint32_t(m.reqTime), 0u) << i;
             }
             // The index is the 1-based row in the table, found through the device name. It is not
             // the place within the grid, where this matrix comes second.
             EXPECT_EQ(uint32_t(r->grid.ownIndex), 3u);
             EXPECT_EQ(memcmp(&r->grid.own, &r->mat[2], sizeof(CfgMatRecord)), 0);
             EXPECT_EQ(uint32_t(r->sys.net.flags), 0x100u);
             EXPECT_EQ(logCount("too many ports"), 0);
         }},
        {"outside a grid the own matrix is this board's ports and slots at its address", 0,
         [](CfgRecord* r, int*) {
             cfgFxMatrix(r, 1, 48, 1, 48);
             cfgTextSet(r->sys.device, CFG_NAME_LEN, "SWITCH_01");
             r->grid.ownIndex = 1;
             // Stale values from an earlier grid. The device name does match matrix 1, but without
             // the grid option the index must go back to 0 and the flags must be cleared.
             r->grid.own.flags = 0x10000;
         },
         [](const CfgRecord* r, const int*) {
             const CfgMatRecord& o = r->grid.own;
             EXPECT_EQ(uint32_t(r->grid.ownIndex), 0u);
             EXPECT_EQ(uint32_t(o.flags), 0u);
             EXPECT_EQ(uint32_t(o.hostIp), OWN_IP);
             EXPECT_EQ(uint32_t(o.ports), 48u);
             EXPECT_EQ(uint32_t(o.firstPort), 1u);
             EXPECT_EQ(uint32_t(o.lastPort), 48u);
             EXPECT_EQ(uint32_t(o.firstModul), 1u);
             EXPECT_EQ(uint32_t(o.lastModul), 6u);
         }},
        {"unused records are cleared whole", 1,
         [](CfgRecord* r, int*) {
             cfgTextSet(r->cpu[10].name, CFG_NAME_LEN, "junk");
             // None of these records has the used bit. In the full check the marks do not protect
             // a record, unlike in the marking form, so this one is wiped together with its marks.
             r->con[10].flags = MARKS;
             r->con[10].cpu = 4;
             r->ext[10].flags = 0x10000;
             r->ext[10].owner = 1;
             r->user[10].priority = 5;
         },
         [](const CfgRecord* r, const int*) {
             EXPECT_TRUE(allZero(r->cpu[10]));
             EXPECT_TRUE(allZero(r->con[10]));
             EXPECT_TRUE(allZero(r->ext[10]));
             EXPECT_TRUE(allZero(r->user[10]));
         }},
    };
    return cases;
}

}  // namespace

TEST_F(CfgCheck, RepairsBrokenRecords) {
    for (const RepairCase& c : repairCases()) {
        SCOPED_TRACE(c.what);
        // One builder also writes to the live record, so both records are set up again for each
        // case. Restarting the log capture matters as well: the three-matrix case expects no "too
        // many ports" line although the case before it has produced one.
        cfgInit(&cfgData);
        cfgFxFactory(r, 48);
        logCaptureStart();
        int ids[8] = {};
        c.build(r, ids);
        // A repair is not an error: the check returns 0 for each of the broken records.
        EXPECT_EQ(cfgCheck(r, c.loading), 0);
        c.verify(r, ids);
        // Whatever the case was about, the check must leave this option switched on.
        EXPECT_NE(uint32_t(r->sys.options) & CFG_OPT_GRID_ALWAYS, 0u);
    }
}

// Every broken fixture at once, checked as loaded and as live: a second check
// finds nothing left to repair.
TEST_F(CfgCheck, SecondCheckChangesNothing) {
    // Static, because the record with its thousands of macro steps is large for the stack.
    static CfgRecord once;
    for (int loading : {1, 0}) {
        SCOPED_TRACE(loading);
        cfgFxFactory(r, 48);
        // The builders are stacked without a factory reset between them, and later ones may
        // overwrite what earlier ones planted. The verifiers are not called, since their
        // expectations hold only for a case on its own.
        for (const RepairCase& c : repairCases()) {
            int ids[8] = {};
            c.build(r, ids);
        }
        cfgCheck(r, loading);
        once = *r;
        cfgCheck(r, loading);
        // The bytes of the whole record are compared, so a repair that undoes or shifts another
        // one on the second pass is caught even in a field no case looks at.
        EXPECT_EQ(memcmp(&once, r, sizeof(CfgRecord)), 0);
    }
}

// The marking form on the live record: what it repairs is marked for the I/O
// boards and the grid, records already marked are left as they are, and
// everything else stays byte for byte, the system section apart from its
// option bit 0x400, the macro steps and the matrix table included.
TEST_F(CfgCheck, GridFormMarksOnlyWhatItChanged) {
    CfgRecord* live = &cfgData;
    cfgFxFactory(live, 48);
    const int cpu1 = cfgFxCpu(live, {1});
    const int cpu2 = cfgFxCpu(live, {2});
    const int cpu3 = cfgFxCpu(live, {3});
    const int vcpu = cfgFxCpu(live, {}, CFG_CPU_VIRTUAL);
    const int con1 = cfgFxCon(live, {9});
    const int con2 = cfgFxCon(live, {10});
    const int con3 = cfgFxCon(live, {11});
    const int user = cfgFxUser(live, "user", "", 0);
    cfgFxConnect(live, cpu1, con1);
    cfgFxMatrix(live, 1, 48, 1, 48);
    // Brings the record to a settled state first, so that later differences come from the faults
    // planted below and not from the fixture.
    cfgCheck(live, 0);
    // Empties all macro steps, so that the single invalid step planted below is the only one in
    // the table.
    for (int i = 0; i < CFG_FKEY_MAX; ++i) live->fkey[i] = CfgFKeyRecord{};

    // Left alone: settings only the full check touches, a marked record with
    // a broken reference, a macro step no check would keep, the system flags.
    live->con[con1 - 1].fixedColour = 9;
    live->con[con1 - 1].user = static_cast<uint32_t>(user);
    live->cpu[cpu3 - 1].ownerCon = static_cast<uint32_t>(con2);
    // The grid mark is what shields this record. The same fault, a holder that does not show the
    // CPU, is planted on cpu2 without a mark and has to be repaired there.
    live->cpu[cpu3 - 1].flags |= CFG_FLAG_GRID;
    live->fkey[0].key = fkeyKey(4, 1, false);
    live->sys.flags = 0x41000003;
    // Taken away so that the run has to put it back, the single change expected in the system
    // section.
    live->sys.options &= ~CFG_OPT_GRID_ALWAYS;
    // Repaired and marked.
    live->cpu[cpu2 - 1].ownerCon = static_cast<uint32_t>(con2);       // con2 does not show it
    live->con[con2 - 1].cpu = 300;                                     // no such CPU
    live->con[con2 - 1].flags |= CFG_CON_VIDEO;
    const int junk = cfgFxExt(live, 0x4, 0);                           // no CPU or console bit
    // Sets the flags to the used bit alone. With a mark left in them the record would be passed
    // over and the fault would stay.
    live->ext[junk - 1].flags = CFG_FLAG_USED;
    const int vExt = cfgFxExt(live, CFG_FX_CPU_TYPE, 0);               // a virtual CPU's extender
    live->ext[vExt - 1].flags = CFG_FLAG_USED;
    // Listing the extender links both sides, so the repair touches two records, the extender's
    // owner and the virtual CPU's slot, and both must end up marked.
    cfgFxCpuAddExt(live, vcpu, vExt);
    const int moved = static_cast<int>(uint32_t(live->con[con3 - 1].ext[0]) & 0xFFFF);
    // Empties the old port row before the extender is placed on port 12, so that just one port
    // names it. The extender record has to follow the port table.
    live->port[11 - 1] = CfgPortRecord{};
    cfgFxPlace(live, moved, 12, 1);                                    // the extender now sits on port 12
    cfgTextSet(live->user[0].name, CFG_NAME_LEN, "root");

    // A copy of the record with the faults in it, the reference for everything that should stay
    // untouched.
    static CfgRecord before;
    before = *live;
    EXPECT_EQ(cfgCheckGrid(), 0);

    EXPECT_EQ(uint32_t(live->cpu[cpu2 - 1].ownerCon), 0u);
    EXPECT_EQ(uint32_t(live->con[con2 - 1].cpu), 0u);
    EXPECT_EQ(uint32_t(live->con[con2 - 1].flags) & ~MARKS, CFG_FLAG_USED);
    // A deleted record does not become all zero here. The two marks stay, because the deletion
    // itself still has to be sent on.
    EXPECT_EQ(uint32_t(live->ext[junk - 1].flags), MARKS);
    EXPECT_EQ(uint32_t(live->ext[vExt - 1].owner), 0u);
    EXPECT_EQ(uint32_t(live->cpu[vcpu - 1].ext[0]), 0u);
    EXPECT_EQ(uint32_t(live->ext[moved - 1].port), 12u);
    EXPECT_EQ(text(live->user[0].name), "admin");
    EXPECT_EQ(uint32_t(live->sys.options), uint32_t(before.sys.options) | CFG_OPT_GRID_ALWAYS);

    struct Changed { const char* table; int index; };
    // The complete list of records expected to change, with 1-based numbers; user 1 is the
    // administrator. con3 is absent because only its extender moved, and con1 and cpu3 are absent
    // because they must be left alone.
    const Changed changed[] = {{"cpu", cpu2}, {"cpu", vcpu}, {"con", con2}, {"ext", junk},
                               {"ext", vExt}, {"ext", moved}, {"user", 1}};
    auto isChanged = [&](const char* table, int index) {
        for (const Changed& c : changed)
            if (strcmp(c.table, table) == 0 && c.index == index) return true;
        return false;
    };
    // Goes through a table in both directions: a listed record must differ from before and carry
    // both marks, and any other must be identical. An unwanted change is thus reported just like a
    // missing one. The parameters are generic because the four tables have different record types.
    auto compareTable = [&](const char* table, const auto* now, const auto* was, int count) {
        for (int i = 1; i <= count; ++i) {
            const bool same = memcmp(&now[i - 1], &was[i - 1], sizeof(now[0])) == 0;
            if (isChanged(table, i)) {
                EXPECT_FALSE(same) << table << " " << i;
                EXPECT_EQ(uint32_t(now[i - 1].flags) & MARKS, MARKS) << table << " " << i;
            } else {
                EXPECT_TRUE(same) << table << " " << i;
            }
        }
    };
    compareTable("cpu", live->cpu, before.cpu, CFG_CPU_MAX);
    compareTable("con", live->con, before.con, CFG_CON_MAX);
    compareTable("ext", live->ext, before.ext, CFG_EXT_MAX);
    compareTable("user", live->user, before.user, CFG_USER_MAX);
    // Adds the one permitted change to the reference, so that a plain byte comparison can cover
    // the rest of the system section.
    before.sys.options |= CFG_OPT_GRID_ALWAYS;
    EXPECT_EQ(memcmp(&live->sys, &before.sys, sizeof(CfgSystem)), 0);
    EXPECT_EQ(memcmp(live->fkey, before.fkey, sizeof(live->fkey)), 0);
    EXPECT_EQ(memcmp(live->mat, before.mat, sizeof(live->mat)), 0);
    EXPECT_EQ(memcmp(&live->grid, &before.grid, sizeof(CfgGridState)), 0);

    // A second run finds nothing more: every repair is marked already.
    before = *live;
    // The repaired records now carry marks and are passed over, so not a single byte may change.
    cfgCheckGrid();
    EXPECT_EQ(memcmp(&before, live, sizeof(CfgRecord)), 0);
}

// The refresh for the grid marks every record, used or not; the free-slot
// searches still find the free ones, which hold nothing but marks.
TEST_F(CfgCheck, RefreshMarksEverythingAndFreeSlotsStayFree) {
    CfgRecord* live = &cfgData;
    cfgFxFactory(live, 48);
    cfgFxCpu(live, {1});
    cfgFxCon(live, {9});
    // One used entry in each table moves the first free number up by one, which the searches below
    // rely on.
    live->fkey[0].key = fkeyKey(8, 1, false);
    live->rem[0].flags = CFG_FLAG_USED;
    for (auto& row : modList) row.status = 0;
    // A status that is not zero, to show that the mark is added to the bits already there: 7
    // becomes 7 | MOD_CHANGED_GRID.
    modList[3].status = 7;

    // The argument 1 asks for all records; with 0 only the ports of the own range are marked, as
    // the next test shows.
    EXPECT_EQ(cfgRefreshGrid(1), 0);
    // Works for any table whose records have a flags field and stops at the first record without
    // the mark. Macro steps keep their mark in the key word and modules in the status, so those
    // two are checked separately.
    auto marked = [](const auto& table, uint32_t mark) {
        for (const auto& rec : table)
            if (!(uint32_t(rec.flags) & mark)) return false;
        return true;
    };
    EXPECT_TRUE(marked(live->port, CFG_FLAG_GRID));
    EXPECT_TRUE(marked(live->ext, CFG_FLAG_GRID));
    EXPECT_TRUE(marked(live->cpu, CFG_FLAG_GRID));
    EXPECT_TRUE(marked(live->con, CFG_FLAG_GRID));
    EXPECT_TRUE(marked(live->user, CFG_FLAG_GRID));
    // ASSERT ends the test at the first unmarked step, where EXPECT could print a message for each
    // of several thousand.
    for (const auto& k : live->fkey) ASSERT_NE(uint32_t(k.key) & CFG_FKEY_MARK, 0u);
    for (const auto& row : modList) ASSERT_NE(row.status & MOD_CHANGED_GRID, 0u);
    EXPECT_EQ(modList[3].status, 7u | MOD_CHANGED_GRID);
    EXPECT_EQ(uint32_t(live->rem[1].flags), 0u);   // remote sessions are not sent

    // The numbers are 1-based. One CPU and one console are in use, so 2 is free; each brought an
    // extender, so the first free one is 3; and user 1 is the administrator.
    EXPECT_EQ(cfgGetCpuFree(live), 2);
    EXPECT_EQ(cfgGetConFree(live), 2);
    EXPECT_EQ(cfgGetExtFree(live), 3);
    EXPECT_EQ(cfgGetUserFree(live), 2);
    EXPECT_EQ(cfgGetFKeyFree(live), 2);
    EXPECT_EQ(cfgGetRemFree(live), 2);
    // A deleted record still to be sent to the I/O boards is free as well; a
    // record holding anything beside the marks is not.
    live->cpu[1].flags = CFG_FLAG_IO;
    // Record 2 holds just a mark and is still the first free one; record 3 now holds bit 0x1 and
    // no longer counts as free.
    live->cpu[2].flags = 0x1;
    EXPECT_EQ(cfgGetCpuFree(live), 2);
    live->cpu[1].flags = 0x1 | CFG_FLAG_GRID;
    // Now records 2 and 3 both hold something beside the marks, even though neither has the used
    // bit, so the search goes on to 4.
    EXPECT_EQ(cfgGetCpuFree(live), 4);
    live->fkey[1].key = 0x40000000u;   // the editing copy's delete mark
    EXPECT_EQ(cfgGetFKeyFree(live), 2);
}

// The own matrix here covers ports 49 to 96, as for a second matrix in a grid. Both borders are
// tested, since ports 48 and 97 must keep their flags.
TEST_F(CfgCheck, RefreshOfTheOwnRangeMarksOnlyItsPorts) {
    CfgRecord* live = &cfgData;
    cfgFxFactory(live, 48);
    live->grid.own.firstPort = 49;
    live->grid.own.lastPort = 96;
    cfgFxCpu(live, {50});
    static CfgRecord before;
    before = *live;
    EXPECT_EQ(cfgRefreshGrid(0), 0);
    for (int p = 1; p <= CFG_PORT_MAX; ++p) {
        // The expected value is built from the earlier flags, so a port in the range must keep its
        // other bits and gain the mark, and a port outside must not change.
        const uint32_t expected = uint32_t(before.port[p - 1].flags) | (p >= 49 && p <= 96 ? CFG_FLAG_GRID : 0);
        ASSERT_EQ(uint32_t(live->port[p - 1].flags), expected) << p;
    }
    // Compares everything stored in front of the port table in one go. This rests on the order of
    // the fields in CfgRecord: a table moved behind the ports would drop out of the comparison.
    EXPECT_EQ(memcmp(live, &before, offsetof(CfgRecord, port)), 0);
    // A range beyond the table is cut at its end.
    live->grid.own.firstPort = 2000;
    // The range 2000 to 3000 runs past the table. The marking has to reach the last row and stop
    // there, as going on would write behind the table.
    live->grid.own.lastPort = 3000;
    cfgRefreshGrid(0);
    EXPECT_NE(uint32_t(live->port[CFG_PORT_MAX - 1].flags) & CFG_FLAG_GRID, 0u);
}

// Two headers match when the version, the size of the system section and the record sizes agree,
// except for the size of a remote session record. Table sizes and counts may differ.
TEST(CfgCompare, Headers) {
    struct Case { const char* what; std::function<void(CfgHeader&)> change; int differs; };
    const Case cases[] = {
        {"equal", [](CfgHeader&) {}, 0},
        {"version", [](CfgHeader& h) { h.version = 0x00030005; }, 1},
        {"system size", [](CfgHeader& h) { h.sysSize = 656; }, 1},
        {"CPU record size", [](CfgHeader& h) { h.cpu.recSize = 100; }, 1},
        {"CON record size", [](CfgHeader& h) { h.con.recSize = 100; }, 1},
        {"EXT record size", [](CfgHeader& h) { h.ext.recSize = 100; }, 1},
        {"USER record size", [](CfgHeader& h) { h.user.recSize = 100; }, 1},
        {"FKEY record size", [](CfgHeader& h) { h.fkey.recSize = 4; }, 1},
        {"PORT record size", [](CfgHeader& h) { h.port.recSize = 16; }, 1},
        {"MAT record size", [](CfgHeader& h) { h.mat.recSize = 56; }, 1},
        {"REM record size", [](CfgHeader& h) { h.rem.recSize = 100; }, 0},
        {"a table size", [](CfgHeader& h) { h.cpu.recMax = 256; }, 0},
        {"a count", [](CfgHeader& h) { h.user.recCount = 7; }, 0},
    };
    for (const Case& c : cases) {
        // Both copies start from the same header and only the second is changed, so the result
        // depends on one field at a time.
        CfgHeader a = cfgHead, b = cfgHead;
        c.change(b);
        // Only zero or not zero counts here, so the function is free in what it returns for a
        // difference.
        EXPECT_EQ(cfgCompareHead(&a, &b) != 0, c.differs != 0) << c.what;
        EXPECT_EQ(cfgCompareHead(&b, &a) != 0, c.differs != 0) << c.what;
    }
}

// Separates the settings that make two system sections differ from those that do not, such as the
// network in force. Names are compared as text: a byte behind the terminator makes no difference.
TEST(CfgCompare, SystemSections) {
    struct Case { const char* what; std::function<void(CfgSystem&)> change; int differs; };
    const Case cases[] = {
        {"equal", [](CfgSystem&) {}, 0},
        {"info", [](CfgSystem& s) { cfgTextSet(s.info, CFG_INFO_LEN, "other"); }, 0},
        {"OSD time-out", [](CfgSystem& s) { s.osdTimeout = 30; }, 0},
        {"flags", [](CfgSystem& s) { s.flags = 0x1000000; }, 0},
        {"network in force", [](CfgSystem& s) { s.netActive.ip[0] = 5; s.netActive2.ip[0] = 5; }, 0},
        {"keyboard and mouse", [](CfgSystem& s) { s.keyMouse[0] = 3; }, 0},
        {"time zone", [](CfgSystem& s) { s.sntp.zone = 2; }, 0},
        {"first IDs and masks", [](CfgSystem& s) { s.firstCpuId = 5; s.traceMask = 0xFF; }, 0},
        {"a byte behind the name's end", [](CfgSystem& s) { s.name[15] = 'x'; }, 0},
        {"name", [](CfgSystem& s) { cfgTextSet(s.name, CFG_NAME_LEN, "Other"); }, 1},
        {"device", [](CfgSystem& s) { cfgTextSet(s.device, CFG_NAME_LEN, "SWITCH_02"); }, 1},
        {"network", [](CfgSystem& s) { s.net.ip[0] = 5; }, 1},
        {"second network", [](CfgSystem& s) { s.net2.flags = 0; }, 1},
        {"master address", [](CfgSystem& s) { s.masterIp[3] = 1; }, 1},
        {"options", [](CfgSystem& s) { s.options = 0; }, 1},
        {"time server", [](CfgSystem& s) { s.sntp.ip[0] = 1; }, 1},
        {"directory", [](CfgSystem& s) { s.ldap.baseDn[0] = 'd'; }, 1},
        {"second syslog receiver", [](CfgSystem& s) { s.syslog[1].levels = 0; }, 1},
        {"second trap receiver", [](CfgSystem& s) { s.trap[1].port = 1; }, 1},
        {"multicast address", [](CfgSystem& s) { s.multicastIp[0] = 1; }, 1},
    };
    static CfgRecord base;
    cfgInit(&base);
    for (const Case& c : cases) {
        CfgSystem a = base.sys, b = base.sys;
        c.change(b);
        // Unlike for the headers, the result must be exactly 0 or 1. Both orders are tried,
        // because a difference must not depend on which side holds the change.
        EXPECT_EQ(cfgCompareSys(&a, &b), c.differs) << c.what;
        EXPECT_EQ(cfgCompareSys(&b, &a), c.differs) << c.what;
    }
}

// Only the used bit, the name and the port count of a row matter, and the last two only while the
// row is in use. Ranges, address and other flags may differ.
TEST(CfgCompare, MatrixTables) {
    struct Case { const char* what; std::function<void(CfgMatRecord*)> change; int differs; };
    const Case cases[] = {
        {"equal", [](CfgMatRecord*) {}, 0},
        {"a row comes into use", [](CfgMatRecord* m) { m[5].flags = CFG_FLAG_USED; }, 1},
        {"a row goes out of use", [](CfgMatRecord* m) { m[0].flags = 0; }, 1},
        {"the name of a row in use", [](CfgMatRecord* m) { cfgTextSet(m[23].name, CFG_NAME_LEN, "X"); }, 1},
        {"the ports of a row in use", [](CfgMatRecord* m) { m[0].ports = 576; }, 1},
        {"the name of a row not in use", [](CfgMatRecord* m) { cfgTextSet(m[5].name, CFG_NAME_LEN, "X"); }, 0},
        {"the ports of a row not in use", [](CfgMatRecord* m) { m[5].ports = 48; }, 0},
        {"other flags, ranges and address", [](CfgMatRecord* m) {
             m[0].flags = CFG_FLAG_USED | CFG_MAT_ONLINE | MARKS;
             m[0].firstPort = 3;
             m[0].hostIp = 4;
         }, 0},
    };
    for (const Case& c : cases) {
        CfgMatRecord a[CFG_MAT_MAX] = {}, b[CFG_MAT_MAX] = {};
        // Fills both tables alike, with rows 0 and 23 in use and a gap between them. A comparison
        // that stopped at the first unused row would miss a change in row 23.
        for (CfgMatRecord* t : {a, b}) {
            t[0].flags = CFG_FLAG_USED;
            t[0].ports = 288;
            cfgTextSet(t[0].name, CFG_NAME_LEN, "SWITCH_01");
            t[23].flags = CFG_FLAG_USED;
            t[23].ports = 48;
        }
        c.change(b);
        EXPECT_EQ(cfgCompareMat(a, b), c.differs) << c.what;
        // The swapped call covers a row that is in use on one side only: it has to be noticed
        // whether the used row is in the first table or the second.
        EXPECT_EQ(cfgCompareMat(b, a), c.differs) << c.what;
    }
}
