// Three firmware instances forming a grid in their network namespaces
// (member 1 becomes the master): a new extender on a member gets its record
// from the master, a login at a member's console is recorded at the master
// and reaches every member, and a directory login on a member is carried
// out by the master against the directory server in the hub namespace.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "CFG.h"
#include "GridLdap.h"
#include "GridApi.h"
#include "GridMembers.h"
#include "LAN.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

constexpr int USER = 4;
constexpr int CON = 7;
constexpr uint32_t CON_ID = 3007u;
constexpr const char* kUnit = "OU=People,dc=test,dc=local";
constexpr const char* kAliceDn = "CN=Alice,OU=People,dc=test,dc=local";

std::string textAt(const Bytes& record, size_t at, size_t size) {
    if (record.size() < at + size) return "?";
    const char* p = reinterpret_cast<const char*>(record.data() + at);
    return std::string(p, strnlen(p, size));
}

// Every member's table: levels 1 and up shown, the console CON (ID
// CON_ID), the directory user Alice (index USER, no stored password) and the
// directory server in the hub namespace.
void gridTable(int, CfgRecord* r) {
    r->sys.traceMask = 0xFEu;   // the request texts of level 1 shown
    CfgConRecord& c = r->con[CON - 1];
    memset(&c, 0, sizeof(c));
    memcpy(c.name, "CON-GRID", 8);
    c.flags = CFG_FLAG_USED;
    c.id = CON_ID;
    CfgUserRecord& u = r->user[USER - 1];
    memset(&u, 0, sizeof(u));
    u.flags = CFG_FLAG_USED;
    u.rights = CFG_RIGHT_LDAP;
    memcpy(u.name, "alice", 5);
    snprintf(reinterpret_cast<char*>(u.fullName), sizeof(u.fullName), "%s", kAliceDn);
    CfgLdapRecord& l = r->sys.ldap;
    const uint32_t hub = GridLdap::addressWord();
    for (int i = 0; i < 4; ++i) l.ip[3 - i] = (hub >> (8 * i)) & 0xFF;
    l.port = static_cast<uint32_t>(GridLdap::PORT);
    l.flags = 0;
    memset(l.baseDn, 0, sizeof(l.baseDn));
    snprintf(reinterpret_cast<char*>(l.baseDn), sizeof(l.baseDn), "%s", ldapPeerBase);
    for (CfgNetRecord* n : {&r->sys.net, &r->sys.netActive}) n->flags = uint32_t(n->flags) | LAN_NET_LDAP;
}

class GridRequestExtMembersTest : public ::testing::Test {
protected:
    GridMembers grid;

    bool form() {
        if (!grid.startAll()) return false;
        return gridFormed(grid);
    }
    bool upAndFormed() {
        GridMemberOptions options;
        options.edit = gridTable;
        if (!grid.up(options)) return false;
        return form();
    }
    // Waits until member's output holds text more than before times.
    bool more(int member, const std::string& text, int before, int ms = 30000) {
        return waitUntil([&] { return countOf(grid.output(member), text) > before; }, ms);
    }
    int count(int member, const std::string& text) { return countOf(grid.output(member), text); }
    // The password member keeps for the user (read from its API).
    std::string password(int member) {
        return textAt(gridGetRecord(grid, member, 'M', USER - 1), offsetof(CfgUserRecord, password), CFG_NAME_LEN);
    }
};

}  // namespace

// A console extender of an ID the grid does not know, attached on member 3,
// gets its record from the master: member 3's port record holds the index
// the master assigned, and every matrix has the record under that index.
TEST_F(GridRequestExtMembersTest, NewExtenderOnAMemberGetsItsRecordFromTheMaster) {
    constexpr uint32_t ID = 91000033u;
    constexpr int LOCAL_PORT = 20, PORT = 2 * 48 + LOCAL_PORT;   // member 3's ports are 97..144
    if (!upAndFormed()) GTEST_SKIP() << grid.why << grid.outputs();
    ASSERT_EQ(grid.control(3, "extender attach " + std::to_string(LOCAL_PORT) + " con " + std::to_string(ID)), "ok\n");
    ASSERT_TRUE(grid.fw(3).waitFor("swRequestInsertGridExtender(): EXT=" + std::to_string(ID) +
                                   " PORT=" + std::to_string(PORT)))
        << grid.output(3);
    ASSERT_TRUE(grid.fw(3).waitFor("swRequestInsertGridExtender(): request done")) << grid.outputs();
    EXPECT_TRUE(grid.fw(1).waitFor("swHandleNewExtender(): PORT=" + std::to_string(PORT) + " EXT=" +
                                   std::to_string(ID)))
        << grid.output(1);

    uint32_t index = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            index = gridRecordWord(gridGetRecord(grid, 3, 'E', PORT - 1), offsetof(CfgPortRecord, ext));
            return index >= 1 && index <= 2048;
        },
        30000))
        << grid.output(3);
    for (int m : {1, 2, 3}) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(waitUntil(
            [&] {
                const Bytes ext = gridGetRecord(grid, m, 'K', static_cast<int>(index) - 1);
                return gridRecordWord(ext, offsetof(CfgExtRecord, id)) == ID;
            },
            30000))
            << grid.outputs();
    }
    EXPECT_EQ(gridRecordWord(gridGetRecord(grid, 1, 'E', PORT - 1), offsetof(CfgPortRecord, ext)), index);
}

// A login at member 2's console ('[e' on its API) is acknowledged after the
// master recorded it; the console record carries the user on all three
// matrices. The logout the same way.
TEST_F(GridRequestExtMembersTest, LoginAtAMembersConsoleReachesEveryMember) {
    if (!upAndFormed()) GTEST_SKIP() << grid.why << grid.outputs();
    for (int user : {USER, 0}) {
        SCOPED_TRACE(user);
        LanClient c;
        c.fd = grid.connect(2, LAN_PORT_API);
        ASSERT_GE(c.fd, 0);
        Bytes p(4);
        putLE16(p.data(), static_cast<uint16_t>(CON_ID));
        putLE16(p.data() + 2, static_cast<uint16_t>(user));
        ASSERT_TRUE(c.send(lanFrame('[', 'e', p)));
        EXPECT_EQ(c.answer(), Bytes{BIN_ACK}) << grid.output(2);
        EXPECT_TRUE(grid.fw(2).waitFor("swRequestSetGridLogin(): request done")) << grid.output(2);
        EXPECT_TRUE(grid.fw(1).waitFor(user != 0 ? "swBinSetGridLogin(): CON=3007 USER=4 alice"
                                                 : "swBinSetGridLogin(): CON=3007 logout user"))
            << grid.output(1);
        for (int m : {1, 2, 3})
            EXPECT_TRUE(waitUntil(
                [&] {
                    const Bytes con = gridGetRecord(grid, m, 'I', CON - 1);
                    return gridRecordWord(con, offsetof(CfgConRecord, user)) == uint32_t(user);
                },
                30000))
                << "member " << m << grid.outputs();
    }
}

// A directory login at an I/O board of member 2 is carried out by the
// master against the directory: the right password is accepted (and stored
// on member 2 as the master stores it for its own boards), a wrong one is
// refused as on the master itself; with the master stopped the login is
// given up after the wait, refused.
TEST_F(GridRequestExtMembersTest, DirectoryLoginThroughTheMaster) {
    if (!ldapPeerAvailable()) GTEST_SKIP() << "slapd, slaptest or ldapadd is not installed";
    GridMemberOptions options;
    options.edit = gridTable;
    if (!grid.up(options)) GTEST_SKIP() << grid.why;
    TempRoot dir;
    GridLdap ldap;
    ASSERT_TRUE(ldap.start(grid, dir.dir + "/slapd",
                           ldapPeerUnit("People", ldapPeerBase, 1) +
                               ldapPeerUser("Alice", kUnit, "Alice Liddell", "alice", "wonderland", 2)))
        << ldap.error;
    ASSERT_TRUE(form()) << grid.outputs();
    ASSERT_TRUE(grid.fw(1).waitFor("taskLDAP: ready")) << grid.output(1);

    // A wrong password: the master's directory refuses, nothing is stored.
    ASSERT_EQ(grid.control(2, "board login 1 4 looking-glass"), "ok\n");
    ASSERT_TRUE(grid.fw(2).waitFor("swRequestGetGridBind(): USER=4")) << grid.output(2);
    EXPECT_TRUE(grid.fw(1).waitFor("swBinGetGridBind(): USER=4")) << grid.output(1);
    EXPECT_TRUE(grid.fw(1).waitFor("ldapBinGetBind(): Invalid credentials")) << grid.output(1);
    EXPECT_TRUE(grid.fw(2).waitFor("swRequestGetGridBind(): request done")) << grid.output(2);
    EXPECT_EQ(password(2), "");

    // The right one: accepted by the directory, and member 2 stores it.
    const int done = count(2, "swRequestGetGridBind(): request done");
    ASSERT_EQ(grid.control(2, "board login 1 4 wonderland"), "ok\n");
    EXPECT_TRUE(more(2, "swRequestGetGridBind(): request done", done)) << grid.output(2);
    EXPECT_TRUE(waitUntil([&] { return password(2) == "wonderland"; }, 30000)) << grid.outputs();
    // A wrong password at the master's own board is refused the same way.
    const int refused = count(1, "ldapBinGetBind(): Invalid credentials");
    ASSERT_EQ(grid.control(1, "board login 1 4 looking-glass"), "ok\n");
    EXPECT_TRUE(more(1, "ldapBinGetBind(): Invalid credentials", refused)) << grid.output(1);

    // The master held: the login is given up, refused, after the wait, or
    // sooner when member 2's LAN task drops the silent master's connection
    // (10.77.0.2, "... timeout"; on a loaded host either may come first).
    const int accepted = count(2, "swRequestGetGridBind(): request done");
    ASSERT_TRUE(grid.waitSettled({2})) << grid.output(2);
    ASSERT_EQ(kill(grid.fw(1).pid, SIGSTOP), 0);
    ASSERT_EQ(grid.control(2, "board login 1 4 wonderland"), "ok\n");
    const bool givenUp = waitUntil(
        [&] {
            std::string out = grid.output(2);
            size_t at = out.rfind("swRequestGetGridBind(): USER=4");
            if (at == std::string::npos) return false;
            std::string after = out.substr(at);
            return after.find("swDoGridRequest(): timeout (MAT_GETBIND)") != std::string::npos ||
                   after.find("10.77.0.2 timeout") != std::string::npos;
        },
        30000);
    ASSERT_EQ(kill(grid.fw(1).pid, SIGCONT), 0);
    EXPECT_TRUE(givenUp) << grid.output(2);
    EXPECT_EQ(count(2, "swRequestGetGridBind(): request done"), accepted) << grid.output(2);
    for (std::string out : {grid.output(1), grid.output(2)}) {
        EXPECT_EQ(out.find("wonderland"), std::string::npos);
        EXPECT_EQ(out.find("looking-glass"), std::string::npos);
    }
}
