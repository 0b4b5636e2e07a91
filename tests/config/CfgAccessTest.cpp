// Access lists, rights, take-over and release, favourites, login tests and
// directory names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CFG.h"
#include "fixtures/CfgFixture.h"

namespace {

// Access levels that the tests give a console or user for one CPU. The fourth bit pair, control
// and video bit both set, cannot be made with setAccess; the list-bit test builds it with the
// cfgSet... functions.
enum Access { FULL, VIDEO, NONE };

// Stores the access of a CPU in a pair of lists: (0, 0) full, (1, 0) video
// only, (0, 1) none.
void setAccess(le32* cLock, le32* vLock, int cpu, Access a) {
    // CPU numbers start at 1, so CPU 32 is bit 31 of word 0 and CPU 33 is bit 0 of word 1. The
    // shifted one is unsigned because bit 31 is used.
    const uint32_t bit = 1u << ((cpu - 1) % 32);
    const int word = (cpu - 1) / 32;
    // Both bits go first, so a CPU can be moved from one level to another; FULL is what remains
    // when neither is set again. The bits of the other CPUs in the word stay as they are.
    cLock[word] &= ~bit;
    vLock[word] &= ~bit;
    if (a == VIDEO) cLock[word] |= bit;
    if (a == NONE) vLock[word] |= bit;
}

}  // namespace

// Base fixture: each test works on the global cfgData, set up again in SetUp with one computer,
// one console and one user. The indexes kept here start at 1 and 0 means none, so a record is
// reached at index - 1.
class CfgAccess : public ::testing::Test {
protected:
    void SetUp() override {
        cfgFxFactory(r);
        // No option is on until a test sets it, so a test has to name the options that put its
        // lists in force.
        r->sys.options = 0;
        cpu = cfgFxCpu(r, {1});
        con = cfgFxCon(r, {10});
        user = cfgFxUser(r, "operator", "pw");
        // With empty lists the new console and user have full access to each CPU, whatever the
        // helpers left in them.
        clearLists(con, user);
    }
    CfgRecord* r = &cfgData;
    int cpu = 0, con = 0, user = 0;

    // Index 0 skips that side, so a test can clear the lists of a further console or a further
    // user alone.
    void clearLists(int k, int u) {
        if (k) {
            memset(r->con[k - 1].cLock, 0, sizeof(r->con[k - 1].cLock));
            memset(r->con[k - 1].vLock, 0, sizeof(r->con[k - 1].vLock));
        }
        if (u) {
            memset(r->user[u - 1].cLock, 0, sizeof(r->user[u - 1].cLock));
            memset(r->user[u - 1].vLock, 0, sizeof(r->user[u - 1].vLock));
        }
    }
    // The console or user comes first and the CPU second here, while the cfgGet... and cfgSet...
    // list functions take the CPU first.
    void conAccess(int k, int c, Access a) { setAccess(r->con[k - 1].cLock, r->con[k - 1].vLock, c, a); }
    void userAccess(int u, int c, Access a) { setAccess(r->user[u - 1].cLock, r->user[u - 1].vLock, c, a); }
};

// ---------------------------------------------------------------------------
// List bits.
// ---------------------------------------------------------------------------
TEST_F(CfgAccess, ListBitsOfConsolesAndUsers) {
    // The numbers sit on the word edges: 1 is word 0 bit 0, 32 is word 0 bit 31, 33 is word 1 bit
    // 0 and 512 is word 15 bit 31. The control list of the console and the video list of the user
    // are filled together, which shows that they do not mix.
    for (int c : {1, 32, 33, 512}) {
        EXPECT_EQ(cfgSetCLock4Con(r, c, con, 1), 1) << c;
        EXPECT_NE(cfgGetCLock4Con(r, c, con), 0) << c;
        EXPECT_EQ(cfgGetVLock4Con(r, c, con), 0) << c;
        EXPECT_EQ(cfgSetVLock4User(r, c, user, 1), 1) << c;
        EXPECT_NE(cfgGetVLock4User(r, c, user), 0) << c;
    }
    // CPU c is bit (c - 1) mod 32 of word (c - 1) / 32.
    EXPECT_EQ(uint32_t(r->con[con - 1].cLock[0]), 0x80000001u);
    EXPECT_EQ(uint32_t(r->con[con - 1].cLock[1]), 0x00000001u);
    EXPECT_EQ(uint32_t(r->con[con - 1].cLock[15]), 0x80000000u);
    // The setter returns the state it leaves, here 0 for a cleared bit. Clearing CPU 32 must keep
    // the bit of CPU 1 in the same word: 0x80000001 becomes 0x00000001.
    EXPECT_EQ(cfgSetCLock4Con(r, 32, con, 0), 0);
    EXPECT_EQ(cfgGetCLock4Con(r, 32, con), 0);
    EXPECT_EQ(uint32_t(r->con[con - 1].cLock[0]), 0x00000001u);

    // Out of range: locked, and nothing written.
    for (int c : {0, 513}) {
        EXPECT_EQ(cfgGetCLock4Con(r, c, con), 1);
        EXPECT_EQ(cfgGetVLock4User(r, c, user), 1);
        // A request to clear also returns 1 here, so the result tells the caller that the CPU
        // stays locked.
        EXPECT_EQ(cfgSetCLock4Con(r, c, con, 0), 1);
    }
    // The same holds for a bad console or user index: 1025 and 257 read as locked, and clearing a
    // bit for user 0 reports 1.
    EXPECT_EQ(cfgGetVLock4Con(r, 1, 1025), 1);
    EXPECT_EQ(cfgGetCLock4User(r, 1, 257), 1);
    EXPECT_EQ(cfgSetVLock4User(r, 1, 0, 0), 1);

    // Rights 0x20 or 0x80 pass every list bit, the control bit as well as
    // the video bit; without them both lock.
    EXPECT_EQ(cfgSetCLock4User(r, 1, user, 1), 1);
    // Both bits must be set before the rights are tried, or the zeros below would prove nothing.
    // The video bit of CPU 1 comes from the first loop, the control bit from the line above.
    ASSERT_EQ(cfgGetVLock4User(r, 1, user), 1);
    ASSERT_EQ(cfgGetCLock4User(r, 1, user), 1);
    for (uint32_t rights : {CFG_RIGHT_ADMIN, CFG_RIGHT_SUPER}) {
        // The rights are assigned rather than added, so each of the two is shown to be enough by
        // itself.
        r->user[user - 1].rights = rights;
        EXPECT_EQ(cfgGetVLock4User(r, 1, user), 0) << rights;
        EXPECT_EQ(cfgGetCLock4User(r, 1, user), 0) << rights;
    }
}

// The ...4Con getters read the lists of the console they are given, the ...4VCon getters go
// through vCon first. The lists of the two consoles differ here, so each result shows which one
// was read.
TEST_F(CfgAccess, RealConsoleUsesTheListsOfItsVirtualConsole) {
    const int vcon = cfgFxCon(r, {}, CFG_CON_VIRTUAL);
    clearLists(vcon, 0);
    conAccess(vcon, cpu, NONE);
    r->con[con - 1].vCon = static_cast<uint32_t>(vcon);
    EXPECT_EQ(cfgGetVLock4Con(r, cpu, con), 0);
    EXPECT_NE(cfgGetVLock4VCon(r, cpu, con), 0);
    // NONE sets the video bit alone, so the control bit reads 0 although the CPU is not
    // accessible. The list getters return raw bits; the access decision needs both.
    EXPECT_EQ(cfgGetCLock4VCon(r, cpu, con), 0);
    // A virtual console keeps its own lists whatever its vCon says.
    r->con[vcon - 1].vCon = static_cast<uint32_t>(con);
    // vCon now points at the real console, whose lists are empty. Following it would give 0, so a
    // nonzero result shows that the virtual console's own list was read.
    EXPECT_NE(cfgGetVLock4VCon(r, cpu, vcon), 0);
    // A vCon that names no console locks.
    r->con[con - 1].vCon = 5000;
    EXPECT_EQ(cfgGetVLock4VCon(r, cpu, con), 1);
    EXPECT_EQ(cfgGetCLock4VCon(r, cpu, 0), 1);
}

// ---------------------------------------------------------------------------
// Lock decisions: options x rights x lists.
// ---------------------------------------------------------------------------
TEST_F(CfgAccess, LockDecisionsByOptionsRightsAndLists) {
    constexpr uint32_t C = CFG_OPT_CON_LOCKS, U = CFG_OPT_USER_LOCKS, AND = CFG_OPT_LOCK_AND, OR = CFG_OPT_LOCK_OR;
    // full and video are the expected lock values, so 1 means refused: 1, 0 is video only and 1, 1
    // is no access. withUser and withCon choose whether a real index or 0 is passed.
    struct Case {
        const char* what;
        uint32_t options, rights;
        Access userList, conList;
        bool conAllowsUserLists, withUser, withCon;
        int full, video;
    };
    // AND takes the stricter list: user FULL and console VIDEO give 1, 0. OR takes the more
    // generous one: user NONE and console VIDEO also give 1, 0, but user FULL and console NONE
    // give 0, 0. Both combine the console's list without CFG_OPT_CON_LOCKS being set. Without a
    // console the user's list decides even with options 0.
    const Case cases[] = {
        {"no lists in force", 0, 0, NONE, NONE, false, true, true, 0, 0},
        {"console list: video only", C, 0, FULL, VIDEO, false, false, true, 1, 0},
        {"console list: no access", C, 0, FULL, NONE, false, false, true, 1, 1},
        {"user lists off: the console's list decides", C, 0, NONE, FULL, false, true, true, 0, 0},
        {"user list: video only", U, 0, VIDEO, NONE, false, true, true, 1, 0},
        {"user list: no access", U, 0, NONE, FULL, false, true, true, 1, 1},
        {"console allows user lists", 0, 0, VIDEO, FULL, true, true, true, 1, 0},
        {"administrator passes every list", C | U | AND, CFG_RIGHT_ADMIN, NONE, NONE, false, true, true, 0, 0},
        {"super user passes every list", U, CFG_RIGHT_SUPER, NONE, NONE, false, true, true, 0, 0},
        {"administrator passes the console list", C, CFG_RIGHT_ADMIN, NONE, NONE, false, true, true, 0, 0},
        {"administrator passes the user control list", U, CFG_RIGHT_ADMIN, VIDEO, FULL, false, true, true, 0, 0},
        {"super user passes both control lists", C | U | AND, CFG_RIGHT_SUPER, VIDEO, VIDEO, false, true, true, 0, 0},
        {"AND: console video only", U | AND, 0, FULL, VIDEO, false, true, true, 1, 0},
        {"AND: console no access", U | AND, 0, FULL, NONE, false, true, true, 1, 1},
        {"AND: user video only, console full", U | AND, 0, VIDEO, FULL, false, true, true, 1, 0},
        {"AND wins over OR", U | AND | OR, 0, NONE, FULL, false, true, true, 1, 1},
        {"OR: console allows", U | OR, 0, NONE, FULL, false, true, true, 0, 0},
        {"OR: console video only", U | OR, 0, NONE, VIDEO, false, true, true, 1, 0},
        {"OR: user allows, console not", U | OR, 0, FULL, NONE, false, true, true, 0, 0},
        {"no console: the user's list", 0, 0, NONE, FULL, false, true, false, 1, 1},
        {"no console: user video only", 0, 0, VIDEO, FULL, false, true, false, 1, 0},
        {"no console: user full", C, 0, FULL, NONE, false, true, false, 0, 0},
        {"neither console nor user", C | U, 0, FULL, FULL, false, false, false, 1, 1},
    };
    for (const Case& c : cases) {
        // Options, rights, both lists and the console flag are written anew for each row, so no
        // row depends on the one before it.
        r->sys.options = c.options;
        r->user[user - 1].rights = c.rights;
        userAccess(user, cpu, c.userList);
        conAccess(con, cpu, c.conList);
        if (c.conAllowsUserLists) r->con[con - 1].flags |= CFG_CON_USER_LOCKS;
        else r->con[con - 1].flags &= ~CFG_CON_USER_LOCKS;
        const int k = c.withCon ? con : 0, u = c.withUser ? user : 0;
        EXPECT_EQ(cfgGetFullAccessLock(r, cpu, k, u), c.full) << c.what;
        EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, k, u), c.video) << c.what;
        // This must hold in the administrator and super user rows too: the rights pass lists, not
        // a missing computer.
        EXPECT_EQ(cfgGetFullAccessLock(r, 0, k, u), 1) << c.what;   // no CPU
    }
    // The last row leaves both lists open for the test computer, so this lock comes from the
    // index, one above the last CPU.
    EXPECT_EQ(cfgGetVideoOnlyLock(r, 513, con, user), 1);
}

TEST_F(CfgAccess, EveryCpuIsOpenWhenNoListDecides) {
    // User lists off, console without the user-list flag, an ordinary user
    // and console lists off: the lists themselves do not matter.
    r->sys.options = CFG_OPT_LOCK_AND;
    // The video bit of every CPU is set in both lists, which would mean no access if either list
    // were consulted. CFG_OPT_LOCK_AND is on as well: it says how lists combine but puts none in
    // force by itself.
    memset(r->user[user - 1].vLock, 0xFF, sizeof(r->user[user - 1].vLock));
    memset(r->con[con - 1].vLock, 0xFF, sizeof(r->con[con - 1].vLock));
    for (int c = 1; c <= CFG_CPU_MAX; ++c) {
        // ASSERT ends the test at the first wrong CPU instead of reporting the same fault for each
        // one up to CFG_CPU_MAX.
        ASSERT_EQ(cfgGetFullAccessLock(r, c, con, user), 0) << c;
        ASSERT_EQ(cfgGetVideoOnlyLock(r, c, con, user), 0) << c;
    }
}

// A user who is locked out may still get in through the user's group, the computer's group
// computer or its remote computer. All six pairs of two users and three computers start closed,
// then one at a time is opened.
TEST_F(CfgAccess, GroupAndRemoteFallbacks) {
    r->sys.options = CFG_OPT_USER_LOCKS | CFG_OPT_CON_LOCKS;
    const int group = cfgFxCpu(r, {}, CFG_CPU_GROUP);
    const int remote = cfgFxCpu(r, {2});
    const int team = cfgFxUser(r, "team", "pw");
    clearLists(0, team);
    userAccess(user, cpu, NONE);
    userAccess(user, group, NONE);
    userAccess(user, remote, NONE);
    userAccess(team, cpu, NONE);
    userAccess(team, group, NONE);
    userAccess(team, remote, NONE);
    r->cpu[cpu - 1].groupCpu = static_cast<uint32_t>(group);
    r->cpu[cpu - 1].remoteCpu = static_cast<uint32_t>(remote);
    r->user[user - 1].groupUser = static_cast<uint32_t>(team);
    // The console's lists are still empty, that is full access, and yet the result is locked: with
    // both options on and a user given, the user side decides.
    EXPECT_EQ(cfgGetFullAccessLock(r, cpu, con, user), 1);
    EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, con, user), 1);
    EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, 0, user), 1);

    struct Case { const char* what; int u, c; Access a; int full, video; };
    // Each row opens one pair and names the path that reaches it. The last row needs two steps at
    // once, from the user to the group and from the computer to its remote computer.
    const Case cases[] = {
        {"the user's group allows the CPU", team, cpu, FULL, 0, 0},
        {"the user's group allows video", team, cpu, VIDEO, 1, 0},
        {"the user may use the group CPU", user, group, FULL, 0, 0},
        {"the user may view the remote CPU", user, remote, VIDEO, 1, 0},
        {"the user's group may use the remote CPU", team, remote, FULL, 0, 0},
    };
    for (const Case& c : cases) {
        userAccess(c.u, c.c, c.a);
        EXPECT_EQ(cfgGetFullAccessLock(r, cpu, con, user), c.full) << c.what;
        EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, con, user), c.video) << c.what;
        EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, 0, user), c.video) << c.what << " (no console)";
        // The pair is closed again, or the next row could pass through this one.
        userAccess(c.u, c.c, NONE);
    }
    // Without a user the console's list falls back the same way.
    conAccess(con, cpu, NONE);
    conAccess(con, group, NONE);
    conAccess(con, remote, NONE);
    EXPECT_EQ(cfgGetFullAccessLock(r, cpu, con, 0), 1);
    // Only the remote computer is opened for the console; its own entry for the computer and the
    // one for the group computer stay closed, so the access can come from the remote step alone.
    conAccess(con, remote, FULL);
    EXPECT_EQ(cfgGetFullAccessLock(r, cpu, con, 0), 0);
}

// The links form rings here, so a lookup that followed them without a limit would not return. It
// must end, and end locked when no list on the way allows the computer.
TEST_F(CfgAccess, FallbackCyclesEndLocked) {
    r->sys.options = CFG_OPT_USER_LOCKS;
    const int other = cfgFxCpu(r, {2});
    const int team = cfgFxUser(r, "team", "pw");
    clearLists(0, team);
    for (int c : {cpu, other}) {
        userAccess(user, c, NONE);
        userAccess(team, c, NONE);
    }
    // Users that are each other's group, CPUs that are each other's group
    // and remote CPU.
    r->user[user - 1].groupUser = static_cast<uint32_t>(team);
    r->user[team - 1].groupUser = static_cast<uint32_t>(user);
    r->cpu[cpu - 1].groupCpu = static_cast<uint32_t>(other);
    r->cpu[cpu - 1].remoteCpu = static_cast<uint32_t>(other);
    r->cpu[other - 1].groupCpu = static_cast<uint32_t>(cpu);
    r->cpu[other - 1].remoteCpu = static_cast<uint32_t>(cpu);
    EXPECT_EQ(cfgGetFullAccessLock(r, cpu, con, user), 1);
    EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, con, user), 1);
    EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, 0, user), 1);
    // A way out of the ring is still found.
    userAccess(team, other, FULL);
    // The open pair is one step away on both sides: user to team by groupUser, cpu to other by
    // groupCpu or remoteCpu. The protection against rings must not cut this path off.
    EXPECT_EQ(cfgGetFullAccessLock(r, cpu, con, user), 0);
    EXPECT_EQ(cfgGetVideoOnlyLock(r, cpu, 0, user), 0);
}

// ---------------------------------------------------------------------------
// Take-over.
// ---------------------------------------------------------------------------
class CfgTakeOver : public CfgAccess {
protected:
    // The base SetUp has to run first: it sets up the record again and creates the computer that
    // is then connected to the holder. Nobody is logged in at either console afterwards.
    void SetUp() override {
        CfgAccess::SetUp();
        holder = cfgFxCon(r, {11});
        other = cfgFxUser(r, "other", "pw");
        cfgFxConnect(r, cpu, holder);
    }
    // holder is a console index, other a user index.
    int holder = 0, other = 0;

    // Writes only the user field of the console record; user 0 logs the console out.
    void login(int k, int u) { r->con[k - 1].user = static_cast<uint32_t>(u); }
};

TEST_F(CfgTakeOver, PrioritiesUsersAndSharing) {
    constexpr uint32_t S = CFG_OPT_VIDEO_SHARING;
    // video and full are 1 for allowed here, the reverse of the cfgGet...Lock results in the
    // access tests.
    struct Case {
        const char* what;
        uint32_t mine, theirs;
        bool sameUser, exclusive;
        uint32_t options;
        int video, full;
    };
    // At equal priority sharing alone gives video, and full access needs force connect or force
    // disconnect on top; force connect without sharing gives nothing. An exclusive computer
    // refuses full access at equal priority, even to the same user, but a higher priority still
    // takes it.
    const Case cases[] = {
        {"higher priority", 5, 1, false, false, 0, 1, 1},
        {"lower priority", 1, 5, false, false, S | CFG_OPT_FORCE_CONNECT, 0, 0},
        {"equal, no sharing", 3, 3, false, false, 0, 0, 0},
        {"equal, sharing", 3, 3, false, false, S, 1, 0},
        {"equal, sharing and force connect", 3, 3, false, false, S | CFG_OPT_FORCE_CONNECT, 1, 1},
        {"equal, sharing and force disconnect", 3, 3, false, false, S | CFG_OPT_FORCE_DISCONNECT, 1, 1},
        {"equal, force connect without sharing", 3, 3, false, false, CFG_OPT_FORCE_CONNECT, 0, 0},
        {"same user", 3, 3, true, false, 0, 1, 1},
        {"same user, exclusive CPU", 3, 3, true, true, 0, 1, 0},
        {"equal, exclusive CPU", 3, 3, false, true, S | CFG_OPT_FORCE_CONNECT, 1, 0},
        {"higher priority, exclusive CPU", 5, 1, false, true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        cfgData.sys.options = c.options;
        // Priorities come from the users logged in at the two consoles.
        r->user[user - 1].priority = c.mine;
        r->user[other - 1].priority = c.theirs;
        login(con, user);
        // With sameUser both consoles carry the same user, so both sides have the priority in mine
        // and theirs has no effect.
        login(holder, c.sameUser ? user : other);
        if (c.exclusive) r->cpu[cpu - 1].flags |= CFG_CPU_EXCLUSIVE;
        else r->cpu[cpu - 1].flags &= ~CFG_CPU_EXCLUSIVE;
        EXPECT_EQ(cfgCpuCanVideoOnly(r, con, cpu), c.video) << c.what;
        EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), c.full) << c.what;
        // The request of the holder itself is granted in each row, also when the other console has
        // the higher priority or the computer is exclusive.
        EXPECT_EQ(cfgCpuCanFullAccess(r, holder, cpu, 0), 1) << c.what;   // the holder keeps it
    }
}

// A console that already shows the held computer (video only beside the
// holder) at equal priority: that it shows it counts only without a holder,
// so both take-over tests go on to the sharing rules and agree on them.
TEST_F(CfgTakeOver, EqualPriorityConsoleShowingTheHeldComputer) {
    const struct {
        uint32_t options;
        int video, full;
    } cases[] = {
        {0, 0, 0},
        {CFG_OPT_VIDEO_SHARING, 1, 0},
        {CFG_OPT_VIDEO_SHARING | CFG_OPT_FORCE_CONNECT, 1, 1},
    };
    // Nobody is logged in, so the priorities of the consoles themselves are compared.
    r->con[con - 1].priority = r->con[holder - 1].priority = 3;
    // A console can show the computer on link 1 (cpu) or link 2 (cpu2). The field of the other
    // link is cleared so that each pass tests one link.
    for (int link = 1; link <= 2; ++link) {
        r->con[con - 1].cpu = link == 1 ? static_cast<uint32_t>(cpu) : 0u;
        r->con[con - 1].cpu2 = link == 2 ? static_cast<uint32_t>(cpu) : 0u;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "link " << link << " options " << std::hex << c.options);
            cfgData.sys.options = c.options;
            EXPECT_EQ(cfgCpuCanVideoOnly(r, con, cpu), c.video);
            EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), c.full);
        }
    }
}

// The priority of a logged-in user replaces that of the console: 1 against 5 is refused, 9 against
// 5 is granted once the user logs in, and 9 against 10 is refused when the holder gets a user too.
// Options stay 0, so sharing plays no part.
TEST_F(CfgTakeOver, EffectivePriorityIsTheLoggedInUsers) {
    r->con[con - 1].priority = 1;
    r->con[holder - 1].priority = 5;
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), 0);
    r->user[user - 1].priority = 9;
    login(con, user);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), 1);
    r->user[other - 1].priority = 10;
    login(holder, other);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), 0);
}

TEST_F(CfgTakeOver, ComputerWithoutHolder) {
    // Both directions of the connection have to go. With only ownerCon cleared, the holder's cpu
    // field would still make it a console that views the computer.
    r->cpu[cpu - 1].ownerCon = 0;
    r->con[holder - 1].cpu = 0;
    EXPECT_EQ(cfgCpuCanVideoOnly(r, con, cpu), 1);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), 1);
    // Viewed by another console.
    r->con[holder - 1].cpu2 = static_cast<uint32_t>(cpu);
    cfgData.sys.options = 0;
    // A console that only views the computer blocks others as long as sharing is off. With sharing
    // on, full access is granted as well, without a force option, because there is no holder to
    // take it from.
    EXPECT_EQ(cfgCpuCanVideoOnly(r, con, cpu), 0);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), 0);
    cfgData.sys.options = CFG_OPT_VIDEO_SHARING;
    EXPECT_EQ(cfgCpuCanVideoOnly(r, con, cpu), 1);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 0), 1);
    // The console that already shows it may go on.
    cfgData.sys.options = 0;
    EXPECT_EQ(cfgCpuCanVideoOnly(r, holder, cpu), 1);
    EXPECT_EQ(cfgCpuCanFullAccess(r, holder, cpu, 0), 1);
    // A bad index gives 0 here, meaning refused, where the list functions answer 1, meaning
    // locked.
    EXPECT_EQ(cfgCpuCanVideoOnly(r, 0, cpu), 0);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, 513, 0), 0);
}

// For a private computer neither sharing, force connect nor priority counts. Video only is refused
// to everyone, the holder included, and full access goes only to a private request from the holder
// or from a console with the holder's user.
TEST_F(CfgTakeOver, PrivateComputer) {
    r->cpu[cpu - 1].flags |= CFG_CPU_PRIVATE;
    cfgData.sys.options = CFG_OPT_VIDEO_SHARING | CFG_OPT_FORCE_CONNECT;
    // The console's own priority counts once nobody is logged in there, so it is the request after
    // the logouts that shows even 99 does not help.
    r->con[con - 1].priority = 99;
    const int third = cfgFxCon(r, {12});
    login(holder, user);
    login(con, user);
    login(third, other);
    struct Case { const char* what; int k; int privateRequest; int full; };
    const Case cases[] = {
        {"holder asking for private mode", holder, 1, 1},
        {"holder asking for full access", holder, 0, 0},
        {"console with the holder's user, private", con, 1, 1},
        {"console with the holder's user, full access", con, 0, 0},
        {"console with another user, private", third, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cfgCpuCanVideoOnly(r, c.k, cpu), 0) << c.what;
        EXPECT_EQ(cfgCpuCanFullAccess(r, c.k, cpu, c.privateRequest), c.full) << c.what;
    }
    // Both consoles now hold user 0. Two empty user fields are equal but must not pass as the same
    // user.
    login(holder, 0);
    login(con, 0);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, cpu, 1), 0);   // nobody logged in at either
    r->cpu[cpu - 1].ownerCon = 0;
    EXPECT_EQ(cfgCpuCanFullAccess(r, holder, cpu, 1), 0);   // no holder
}

// The test sets no holder on the switch port computer; the take-over tests must follow remoteCpu
// to the computer behind it and use that one's holder, priority and exclusive flag. Priority 1
// against 5 is refused, 6 against 5 is granted.
TEST_F(CfgTakeOver, SwitchPortComputerIsHeldThroughTheComputerBehindIt) {
    const int port = cfgFxCpu(r, {}, CFG_CPU_SWITCH);
    r->cpu[port - 1].remoteCpu = static_cast<uint32_t>(cpu);
    r->con[holder - 1].priority = 5;
    r->con[con - 1].priority = 1;
    cfgData.sys.options = CFG_OPT_VIDEO_SHARING | CFG_OPT_FORCE_CONNECT;
    EXPECT_EQ(cfgCpuCanVideoOnly(r, con, port), 0);
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, port, 0), 0);
    r->con[con - 1].priority = 6;
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, port, 0), 1);
    r->cpu[cpu - 1].flags |= CFG_CPU_EXCLUSIVE;
    // Equal priority with sharing and force connect would be granted, so the refusal shows that
    // the exclusive flag of the computer behind the port is read.
    r->con[con - 1].priority = 5;
    EXPECT_EQ(cfgCpuCanFullAccess(r, con, port, 0), 0);
    EXPECT_EQ(cfgCpuCanPrivate(r, port), 0);
    r->cpu[port - 1].flags |= CFG_CPU_FORCE_PRIVATE;
    EXPECT_EQ(cfgCpuCanPrivate(r, port), 1);
}

// ---------------------------------------------------------------------------
// Release.
// ---------------------------------------------------------------------------
TEST_F(CfgTakeOver, ReleaseFromTheHolder) {
    // States of the holder that the switch in the loop sets up. NORMAL is a connected holder whose
    // port has not been released.
    enum Holder { NORMAL, RELEASED, OFFLINE, NO_EXTENDER, USB_ONLY, UNUSED, ON_LINK2, ON_LINK2_RELEASED, OTHER_CPU, NOBODY };
    struct Case { const char* what; uint32_t mine, theirs; bool sameUser; uint32_t releaseTime; bool withCpu; Holder h; int released; };
    // released is 1 when the asking console may take the computer without waiting for the holder.
    // At equal priority this depends on the release flag of the holder's port, unless releaseTime
    // is 0 or no computer is given. A holder with USB extenders only cannot hold on even with 5
    // against 1.
    const Case cases[] = {
        {"higher priority", 5, 1, false, 10, true, NORMAL, 1},
        {"lower priority", 1, 5, false, 0, true, NORMAL, 0},
        {"same user", 1, 1, true, 10, true, NORMAL, 1},
        {"equal, no computer", 3, 3, false, 10, false, NORMAL, 1},
        {"equal, releaseTime 0", 3, 3, false, 0, true, NORMAL, 1},
        {"equal, port not released", 3, 3, false, 10, true, NORMAL, 0},
        {"equal, port released", 3, 3, false, 10, true, RELEASED, 1},
        {"holder's extender offline", 3, 3, false, 10, true, OFFLINE, 1},
        {"holder without extenders", 3, 3, false, 10, true, NO_EXTENDER, 1},
        {"holder with USB extenders only", 1, 5, false, 10, true, USB_ONLY, 1},
        {"holder not in use", 0, 0, false, 10, true, UNUSED, 0},
        {"computer on link 2, not released", 3, 3, false, 10, true, ON_LINK2, 0},
        {"computer on link 2, released", 3, 3, false, 10, true, ON_LINK2_RELEASED, 1},
        {"holder shows another computer", 3, 3, false, 10, true, OTHER_CPU, 1},
        {"no holder", 1, 5, false, 10, true, NOBODY, 1},
    };
    // The low half of an ext entry is the index of the console extender, the high half that of a
    // linked computer extender, so the mask is needed before it is used as an index.
    const int he = static_cast<int>(uint32_t(r->con[holder - 1].ext[0]) & 0xFFFF);
    // The extender gets a second port for link 2. Port records count from 1, so port[10] is its
    // first port, 11, and port[11] the second, 12.
    r->ext[he - 1].port2 = 12;
    cfgFxPlace(r, he, 12, 2);
    // Rows change the flags, extender count and computer fields of the holder; the copy puts the
    // whole record back before each row. Extender and port flags lie outside it and are reset one
    // by one.
    const CfgConRecord saved = r->con[holder - 1];
    for (const Case& c : cases) {
        r->con[holder - 1] = saved;
        r->ext[he - 1].flags = CFG_FLAG_USED | CFG_EXT_ONLINE;
        r->ext[he - 1].type = CFG_FX_CON_TYPE;
        r->port[10].flags &= ~CFG_PORT_RELEASE;
        r->port[11].flags &= ~CFG_PORT_RELEASE;
        r->sys.releaseTime = c.releaseTime;
        r->con[con - 1].priority = c.mine;
        r->con[holder - 1].priority = c.theirs;
        login(con, c.sameUser ? user : 0);
        login(holder, c.sameUser ? user : 0);
        CfgConRecord& h = r->con[holder - 1];
        switch (c.h) {
        case NORMAL: break;
        case RELEASED: r->port[10].flags |= CFG_PORT_RELEASE; break;
        case OFFLINE: r->ext[he - 1].flags = CFG_FLAG_USED; break;
        case NO_EXTENDER: h.extCount = 0; break;
        case USB_ONLY: r->ext[he - 1].type = CFG_FX_CON_USB_TYPE; break;
        case UNUSED: h.flags = 0; break;
        // The release flag goes on the port of link 1 while the computer is on link 2. The
        // expected 0 shows that the port of the link in use decides, not just one of the two.
        case ON_LINK2: h.cpu2 = h.cpu; h.cpu = 0; r->port[10].flags |= CFG_PORT_RELEASE; break;
        case ON_LINK2_RELEASED: h.cpu2 = h.cpu; h.cpu = 0; r->port[11].flags |= CFG_PORT_RELEASE; break;
        // Any other number will do, since the holder only has to show something else than the
        // computer asked for.
        case OTHER_CPU: h.cpu = static_cast<uint32_t>(cpu + 1); break;
        case NOBODY: break;
        }
        const int holderArg = c.h == NOBODY ? 0 : holder;
        EXPECT_EQ(cfgConIsReleased(r, con, holderArg, c.withCpu ? cpu : 0), c.released) << c.what;
    }
    EXPECT_EQ(cfgConIsReleased(r, 0, holder, cpu), 0);
    EXPECT_EQ(cfgConIsReleased(r, 1025, holder, cpu), 0);
}

// ---------------------------------------------------------------------------
// Favourites and login.
// ---------------------------------------------------------------------------
TEST_F(CfgAccess, FavouriteSlots) {
    r->con[con - 1].favourites[0] = 7;
    // Words 0 to 15 hold slots 0 to 15 in their low halves and slots 16 to 31 in their high
    // halves: the high half of word 15 is slot 16 + 15 = 31, that of word 3 is slot 16 + 3 = 19.
    r->con[con - 1].favourites[15] = 9u << 16;   // slot 31
    r->user[user - 1].favourites[3] = 5u << 16;  // slot 19
    // The result is the number of the computer found, not 1; 0 means that it is no favourite.
    EXPECT_EQ(cfgCpuIsConFavorite(r, 7, con), 7);
    EXPECT_EQ(cfgCpuIsConFavorite(r, 9, con), 9);
    EXPECT_EQ(cfgCpuIsConFavorite(r, 8, con), 0);
    EXPECT_EQ(cfgCpuIsConFavorite(r, 0, con), 0);   // empty slots hold no CPU
    EXPECT_EQ(cfgCpuIsUserFavorite(r, 5, user), 5);
    EXPECT_EQ(cfgCpuIsUserFavorite(r, 7, user), 0);
    EXPECT_EQ(cfgCpuIsUserFavorite(r, 5, 0), 0);
    EXPECT_EQ(cfgCpuIsConFavorite(r, 7, 1025), 0);
}

namespace {
// The hook receives only the session, so the test passes the user it should report through this
// variable.
int sessionUserValue = 0;
int testSessionUser(const ScrDisplay*) { return sessionUserValue; }
}  // namespace

TEST_F(CfgAccess, LoginAtAnOsdSession) {
    int context = 0;
    // The session is a mere address of an int, not a real display. testSessionUser ignores it, and
    // the test relies on the login functions doing no more than hand it on.
    const ScrDisplay* session = reinterpret_cast<const ScrDisplay*>(&context);
    struct Case { bool hook; int loggedIn; uint32_t options; int request, allow; };
    // Without the hook nobody counts as logged in. A login is requested for CFG_OPT_FORCE_LOGIN or
    // CFG_OPT_USER_LOCKS, not for CFG_OPT_CON_LOCKS, and once a user is logged in it is neither
    // requested nor allowed.
    const Case cases[] = {
        {false, 0, 0, 0, 1},
        {false, 0, CFG_OPT_FORCE_LOGIN, 1, 1},
        {true, 0, CFG_OPT_USER_LOCKS, 1, 1},
        {true, 0, CFG_OPT_CON_LOCKS, 0, 1},
        {true, 3, CFG_OPT_FORCE_LOGIN, 0, 0},
    };
    for (const Case& c : cases) {
        cfgSessionUser = c.hook ? testSessionUser : nullptr;
        sessionUserValue = c.loggedIn;
        cfgData.sys.options = c.options;
        EXPECT_EQ(cfgRequestLogin(r, session), c.request) << c.loggedIn << " " << std::hex << c.options;
        EXPECT_EQ(cfgAllowLogin(r, session), c.allow) << c.loggedIn;
    }
    // The hook is a global pointer; left set, it would answer in tests that run later.
    cfgSessionUser = nullptr;
}

// ---------------------------------------------------------------------------
// Directory names.
// ---------------------------------------------------------------------------
class CfgDirectoryName : public CfgAccess {
protected:
    // Builds the chain Operator 1, Control Room, Site A through groupUser. The tests below cut it,
    // close it to a ring or rename its members.
    void SetUp() override {
        CfgAccess::SetUp();
        op = directoryUser("Operator 1", 0);
        room = directoryUser("Control Room", CFG_USER_GROUP);
        site = directoryUser("Site A", CFG_USER_GROUP);
        r->user[op - 1].groupUser = static_cast<uint32_t>(room);
        r->user[room - 1].groupUser = static_cast<uint32_t>(site);
    }
    int op = 0, room = 0, site = 0;

    int directoryUser(const char* fullName, uint32_t flags) {
        const int u = cfgFxUser(r, fullName, "pw", CFG_RIGHT_LDAP);
        // Added to the flags that cfgFxUser set, not put in their place. The group flag is what
        // makes a record appear as OU= instead of CN=.
        r->user[u - 1].flags |= flags;
        cfgTextSet(r->user[u - 1].fullName, sizeof(r->user[u - 1].fullName), fullName);
        return u;
    }
    // size is the limit given to the function and may be far below the real buffer, which lets a
    // test check the cut-off. start is text already in the buffer, to which the name is appended.
    // Each call also checks that the returned number is the length of the text.
    std::string ldn(int u, int size = 108, const char* start = "") {
        char text[200];
        strcpy(text, start);
        const int n = cfgGetUserLDN(r, u, text, size);
        EXPECT_EQ(n, static_cast<int>(strlen(text)));
        return text;
    }
    std::string adn(int u, const char* start = "") {
        char text[108];
        strcpy(text, start);
        const int n = cfgGetUserADN(r, u, text, sizeof(text));
        EXPECT_EQ(n, static_cast<int>(strlen(text)));
        return text;
    }
};

TEST_F(CfgDirectoryName, UserWithItsGroups) {
    EXPECT_EQ(ldn(op), "CN=Operator 1,OU=Control Room,OU=Site A");
    EXPECT_EQ(ldn(room), "OU=Control Room,OU=Site A");
    r->user[op - 1].groupUser = 0;
    EXPECT_EQ(ldn(op), "Operator 1");             // alone: the full name itself
    // With text already there, the name is joined by a comma and takes its CN= prefix, although
    // the same user alone gives the bare full name.
    EXPECT_EQ(ldn(op, 108, "X"), "X,CN=Operator 1");
    // The chain ends at a record that is no directory record.
    r->user[op - 1].groupUser = static_cast<uint32_t>(room);
    r->user[room - 1].rights = 0;
    EXPECT_EQ(ldn(op), "CN=Operator 1");
    r->user[op - 1].rights = 0;
    // When the user itself is no directory record, nothing is appended and the text stays.
    EXPECT_EQ(ldn(op, 108, "kept"), "kept");
    // User 0 must be turned away before the buffer is touched, which is null here.
    EXPECT_EQ(cfgGetUserLDN(r, 0, nullptr, 0), 0);
    char text[8] = "";
    EXPECT_EQ(cfgGetUserLDN(r, 257, text, sizeof(text)), 0);
}

TEST_F(CfgDirectoryName, PartsThatDoNotFitAreLeftOut) {
    // A part is added only if the length so far plus its name plus 4 is below the size. A part
    // that fails is skipped and the chain goes on, which is why size 14 drops the user and Control
    // Room but still takes Site A.
    EXPECT_EQ(ldn(op, 20), "CN=Operator 1");                   // 13 + 12 + 4 does not fit in 20
    EXPECT_EQ(ldn(op, 30), "CN=Operator 1,OU=Control Room");   // 29 characters in 30
    EXPECT_EQ(ldn(op, 14), "OU=Site A");                       // 10 + 0 + 4 is not below 14; 6 + 0 + 4 is
    // A ring of groups ends where a group comes round again.
    r->user[site - 1].groupUser = static_cast<uint32_t>(room);
    // Size 200 leaves room for more rounds, so it is the check for a repeated group that ends the
    // chain, not the limit. A user that is its own group ends it at once.
    EXPECT_EQ(ldn(op, 200), "CN=Operator 1,OU=Control Room,OU=Site A");
    r->user[op - 1].groupUser = static_cast<uint32_t>(op);
    EXPECT_EQ(ldn(op, 200), "CN=Operator 1");
}

TEST_F(CfgDirectoryName, SpecialCharactersAreEscaped) {
    // Each doubled backslash in these literals is one character in the name. A # is escaped at the
    // start only and a space at the start or end only; the comma, equals sign and the other
    // special characters are escaped wherever they stand.
    struct Case { const char* fullName; const char* expected; };
    const Case cases[] = {
        {"Smith, John", "CN=Smith\\, John,OU=Control Room,OU=Site A"},
        {"a=b", "CN=a\\=b,OU=Control Room,OU=Site A"},
        {"x+y;z<>\"\\", "CN=x\\+y\\;z\\<\\>\\\"\\\\,OU=Control Room,OU=Site A"},
        {"#1", "CN=\\#1,OU=Control Room,OU=Site A"},
        {" lead", "CN=\\ lead,OU=Control Room,OU=Site A"},
        {"trail ", "CN=trail\\ ,OU=Control Room,OU=Site A"},
        {"mid # sign", "CN=mid # sign,OU=Control Room,OU=Site A"},
        {"OU=x,Admins", "CN=OU\\=x\\,Admins,OU=Control Room,OU=Site A"},   // not a name of attributes
        {"Manager=Boss", "CN=Manager\\=Boss,OU=Control Room,OU=Site A"},
    };
    for (const Case& c : cases) {
        cfgTextSet(r->user[op - 1].fullName, sizeof(r->user[op - 1].fullName), c.fullName);
        EXPECT_EQ(ldn(op), c.expected) << c.fullName;
    }
    // A group's name is escaped the same way.
    cfgTextSet(r->user[op - 1].fullName, sizeof(r->user[op - 1].fullName), "Operator 1");
    cfgTextSet(r->user[site - 1].fullName, sizeof(r->user[site - 1].fullName), "Sales, North");
    EXPECT_EQ(ldn(op), "CN=Operator 1,OU=Control Room,OU=Sales\\, North");
}

TEST_F(CfgDirectoryName, StoredDistinguishedNamesStandAsTheyAre) {
    // A full name that already is a distinguished name is appended unchanged, with no OU= in front
    // and no second escaping of its commas and equals signs.
    cfgTextSet(r->user[site - 1].fullName, sizeof(r->user[site - 1].fullName), "OU=Site A,DC=corp,DC=example");
    EXPECT_EQ(ldn(op), "CN=Operator 1,OU=Control Room,OU=Site A,DC=corp,DC=example");
    // The attribute name is recognised in lower case too, and its case and the existing escape are
    // kept.
    cfgTextSet(r->user[op - 1].fullName, sizeof(r->user[op - 1].fullName), "cn=Smith\\, John");
    EXPECT_EQ(ldn(op), "cn=Smith\\, John,OU=Control Room,OU=Site A,DC=corp,DC=example");
    r->user[op - 1].groupUser = 0;
    cfgTextSet(r->user[op - 1].fullName, sizeof(r->user[op - 1].fullName), "CN=svc,OU=Site A");
    EXPECT_EQ(ldn(op), "CN=svc,OU=Site A");
}

// The account name covers the record alone: imported has a group, yet no OU= part follows. A
// user's name replaces the text in the buffer, while a group's name is appended to it.
TEST_F(CfgDirectoryName, AccountNameOfImportedRecords) {
    const int imported = cfgFxUser(r, "jsmith", "pw");
    r->user[imported - 1].flags |= CFG_USER_DIRECTORY;
    cfgTextSet(r->user[imported - 1].fullName, sizeof(r->user[imported - 1].fullName), "Smith, John");
    const int sales = cfgFxUser(r, "sales", "pw");
    r->user[sales - 1].flags |= CFG_USER_DIRECTORY | CFG_USER_GROUP;
    cfgTextSet(r->user[sales - 1].fullName, sizeof(r->user[sales - 1].fullName), "Sales");
    r->user[imported - 1].groupUser = static_cast<uint32_t>(sales);
    EXPECT_EQ(adn(imported), "CN=Smith\\, John");
    EXPECT_EQ(adn(imported, "replaced"), "CN=Smith\\, John");   // a user's name replaces the text
    EXPECT_EQ(adn(sales), "OU=Sales");
    EXPECT_EQ(adn(sales, "CN=x"), "CN=x,OU=Sales");
    // op has the directory right but not CFG_USER_DIRECTORY, and that flag is what marks a record
    // as imported here.
    EXPECT_EQ(adn(op, "kept"), "kept");                           // not imported
    // An imported user without a full name has nothing to put in place of the text, so the text
    // stays.
    r->user[imported - 1].fullName[0] = 0;
    EXPECT_EQ(adn(imported, "kept"), "kept");
}
