// The directory import ('{ O') against slapd: the members of a group and the
// tree of an organisational unit become user and group records, renewed by
// their GUID, cleared when gone, and kept whole when the directory fails in
// the middle; the switching task takes the result only from a hand-off that
// came back.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "LAN.h"
#include "LDAP.h"
#include "LDAPIMPORT.h"
#include "LDAPINT.h"
#include "net/LdapPeer.h"
#include "PIPE.h"
#include "SWITCH.h"
#include "SWBUS.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

constexpr uint32_t USED = 0x80000000, CHANGED = 0x40000000, UNSEEN = 0x20000000;
constexpr uint32_t KEEP_GROUP = 0x40000, DIRECTORY = 0x20000, GROUP = 0x10000;
constexpr int BIND_USER = 2, TOP_USER = 3;

// --- LDIF of the test directory ---------------------------------------------

std::string base64(const uint8_t* data, size_t n) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | (i + 1 < n ? uint32_t(data[i + 1]) << 8 : 0) |
                     (i + 2 < n ? data[i + 2] : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < n ? t[v >> 6 & 63] : '=';
        out += i + 2 < n ? t[v & 63] : '=';
    }
    return out;
}

// The GUID of test entry k: 16 bytes that differ in the first two.
std::vector<uint8_t> guidOf(int k) {
    std::vector<uint8_t> g(16);
    for (int i = 0; i < 16; ++i) g[static_cast<size_t>(i)] = static_cast<uint8_t>(0x30 + i);
    g[0] = static_cast<uint8_t>(k & 0xFF);
    g[1] = static_cast<uint8_t>(k >> 8);
    return g;
}

std::string guidLine(int k) {
    std::vector<uint8_t> g = guidOf(k);
    return "objectGUID:: " + base64(g.data(), g.size()) + "\n";
}

// A person with its GUID, display name and account name (UTF-8, base64 so
// that any text goes).
std::string userLdif(const std::string& dn, int k, const std::string& display, const std::string& account) {
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\nobjectClass: extensibleObject\nsn: x\n" + guidLine(k) +
           "displayName:: " + base64(reinterpret_cast<const uint8_t*>(display.data()), display.size()) +
           "\nsAMAccountName: " + account + "\n\n";
}

std::string groupLdif(const std::string& dn, const std::string& cn, int k, const std::vector<std::string>& members) {
    std::string s = "dn: " + dn + "\nobjectClass: group\nobjectClass: extensibleObject\ncn:: " +
                    base64(reinterpret_cast<const uint8_t*>(cn.data()), cn.size()) + "\n" + guidLine(k) +
                    "distinguishedName: " + dn + "\n";
    for (const std::string& m : members) s += "member: " + m + "\n";
    return s + "\n";
}

std::string unitLdif(const std::string& dn, const std::string& ou, int k) {
    return "dn: " + dn + "\nobjectClass: organizationalUnit\nobjectClass: extensibleObject\nou: " + ou + "\n" +
           guidLine(k) + "distinguishedName: " + dn + "\n\n";
}

std::string dnOf(const std::string& rdn) { return rdn + ",dc=test,dc=local"; }

// --- A relay that stops slapd in the middle of an import --------------------

// Passes the connections of the firmware on to slapd; when the client sends
// its cut-th message, the relay runs cut() (stopping slapd) and drops the
// connection instead of passing the message on. Later connections are
// refused. Each LDAP operation of the import is one message and waits for
// its answer, so the count names the operation the directory fails at.
struct CutRelay {
    int listener = -1;
    int port = 0;
    int target = 0;
    int cutAt = 0;
    std::function<void()> cut;
    std::atomic<bool> stop{false};
    std::atomic<int> messages{0};
    std::thread thread;

    bool start(int targetPort, int cutAfter, std::function<void()> onCut) {
        target = targetPort;
        cutAt = cutAfter;
        cut = std::move(onCut);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 4) != 0) return false;
        socklen_t len = sizeof(a);
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { run(); });
        return true;
    }
    void run() {
        while (!stop) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept(listener, nullptr, nullptr);
            if (client < 0) continue;
            int server = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<uint16_t>(target));
            bool cutNow = false;
            if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) cutNow = pass(client, server);
            close(server);
            close(client);
            if (cutNow) {
                close(listener);
                listener = -1;
                return;
            }
        }
    }
    // True when the connection ended at the cut.
    bool pass(int client, int server) {
        uint8_t buf[65536];
        while (!stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            if (p[0].revents) {
                ssize_t n = read(client, buf, sizeof(buf));
                if (n <= 0) return false;
                if (++messages == cutAt) {
                    cut();
                    return true;
                }
                if (write(server, buf, static_cast<size_t>(n)) != n) return false;
            }
            if (p[1].revents) {
                ssize_t n = read(server, buf, sizeof(buf));
                if (n <= 0 || write(client, buf, static_cast<size_t>(n)) != n) return false;
            }
        }
        return false;
    }
    ~CutRelay() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (listener >= 0) close(listener);
    }
};

// --- The fixture ---------------------------------------------------------------

// The '{ O' request of an import, as the switching task posts it.
BinRequestBuffer importFrame() {
    BinRequestBuffer b{};
    b.request.data[0] = BIN_ESC;
    b.request.data[1] = '{';
    b.request.data[2] = 'O';
    b.request.count = 3;
    return b;
}

class LdapImportTest : public ::testing::Test {
protected:
    TempRoot root;
    LdapPeer peer;
    // Member values kept as written ("CN=...,OU=..."), as the directories
    // the firmware speaks to give them; else slapd writes "cn=...,ou=...".
    bool membersAsWritten = false;

    void SetUp() override {
        if (!ldapPeerAvailable()) GTEST_SKIP() << "slapd, slaptest or ldapadd is not installed";
        peer.textMembers = membersAsWritten;
        ASSERT_TRUE(peer.start(root.path("/slapd"))) << peer.error;
        cfgInit(&cfgData);
        cfgData.sys.traceMask = 0xFE;
        useServer(peer.port);
        // A local user who may read the directory, and the top entry.
        CfgUserRecord* bind = cfgUserInit(&cfgData, BIND_USER);
        bind->flags = USED;
        bind->rights = CFG_RIGHT_LDAP;
        cfgTextSet(bind->fullName, sizeof(bind->fullName), "cn=admin,dc=test,dc=local");
        cfgTextSet(bind->password, sizeof(bind->password), "secret");
        setTop("CN=team");
        logCaptureStart();
    }
    void TearDown() override {
        logCaptureStop();
        ldapEnd();
        peer.stop();
    }
    static void useServer(int port) { ldapPeerSettings(port, ldapPeerBase, 0); }
    static void setTop(const char* name) {
        CfgUserRecord* top = cfgUserInit(&cfgData, TOP_USER);
        top->flags = USED | GROUP;
        top->rights = CFG_RIGHT_LDAP;
        cfgTextSet(top->fullName, sizeof(top->fullName), name);
    }
    // The three members of "team" below OU=staff.
    void addTeam() {
        std::string ldif = unitLdif(dnOf("OU=staff"), "staff", 100);
        ldif += userLdif(dnOf("CN=alice,OU=staff"), 1, "Alice Ames", "alice");
        ldif += userLdif(dnOf("CN=bob,OU=staff"), 2, "Bob Brown", "bob");
        // A display name of 40 characters with 8-bit letters and an account
        // name of 24: both are cut to their fields.
        ldif += userLdif(dnOf("CN=carol,OU=staff"), 3, "Carol \xC3\x89lise \xC3\xA5ngstr\xC3\xB6m-Lindqvist-Hallberg",
                         "carol_with_a_long_accnt");
        ldif += groupLdif(dnOf("CN=team,OU=staff"), "team", 200,
                          {dnOf("CN=alice,OU=staff"), dnOf("CN=bob,OU=staff"), dnOf("CN=carol,OU=staff")});
        ASSERT_TRUE(peer.add(ldif)) << peer.error;
    }

    // '{ O' as taskLDAP runs it, then the hand-back as the switching task
    // takes it: the records applied.
    static int import() {
        BinRequestBuffer b = importFrame();
        ldapBinGetLdap(&b);
        EXPECT_EQ(b.answer.count, 9);
        EXPECT_EQ(b.answer.data[1], '}');
        EXPECT_EQ(b.answer.data[2], 'O');
        return ldapImportApply(&cfgData);
    }

    static std::string text(const uint8_t* field, int size) {
        char out[64];
        cfgTextGet(out, sizeof(out), field, size);
        return out;
    }
    // The user number whose name is name (0: none).
    static int userNamed(const std::string& name) {
        for (int u = 1; u <= CFG_USER_MAX; ++u)
            if ((uint32_t(cfgData.user[u - 1].flags) & USED) && text(cfgData.user[u - 1].name, CFG_NAME_LEN) == name)
                return u;
        return 0;
    }
    static CfgUserRecord& user(int u) { return cfgData.user[u - 1]; }
    static int directoryRecords() {
        int n = 0;
        for (const CfgUserRecord& r : cfgData.user)
            if ((uint32_t(r.flags) & (USED | DIRECTORY)) == (USED | DIRECTORY)) ++n;
        return n;
    }
    // Start over: no directory records.
    static void clearDirectoryRecords() {
        for (int u = TOP_USER + 1; u <= CFG_USER_MAX; ++u) memset(&user(u), 0, sizeof(CfgUserRecord));
    }
    static bool anyUnseen() {
        for (const CfgUserRecord& r : cfgData.user)
            if (uint32_t(r.flags) & UNSEEN) return true;
        return false;
    }
};

// --- Group import ----------------------------------------------------------------

TEST_F(LdapImportTest, GroupOfThreeImportsThreeUsersWithNameFullNameAndGuid) {
    addTeam();
    // The top entry's prefix in any case selects the member import.
    for (const char* top : {"CN=team", "cn=team"}) {
        SCOPED_TRACE(top);
        setTop(top);
        CfgRecord* before = new CfgRecord(cfgData);
        BinRequestBuffer b = importFrame();
        ldapBinGetLdap(&b);
        // The import itself leaves the live records alone ...
        EXPECT_EQ(memcmp(before->user, cfgData.user, sizeof(cfgData.user)), 0);
        delete before;
        // ... and the switching task takes its result.
        ASSERT_EQ(ldapImportApply(&cfgData), 3);
        EXPECT_EQ(ldapImportApply(&cfgData), 0);

        struct Want {
            const char* name;
            const char* fullName;
            int guid;
        };
        const Want wants[] = {
            {"alice", "Alice Ames", 1},
            {"bob", "Bob Brown", 2},
            {"carol_with_a_lon", "", 3},
        };
        for (const Want& w : wants) {
            SCOPED_TRACE(w.name);
            int u = userNamed(w.name);
            ASSERT_GE(u, 4);
            const CfgUserRecord& r = user(u);
            EXPECT_EQ(uint32_t(r.flags) & (USED | DIRECTORY | GROUP | UNSEEN), USED | DIRECTORY);
            EXPECT_TRUE(uint32_t(r.flags) & CHANGED);
            std::vector<uint8_t> g = guidOf(w.guid);
            EXPECT_EQ(memcmp(r.guid, g.data(), 16), 0);
            if (w.fullName[0] != 0) EXPECT_EQ(text(r.fullName, sizeof(r.fullName)), w.fullName);
            // slapd gives member names with lower-case types: "ou=" ends the
            // group chain at once.
            EXPECT_EQ(uint32_t(r.groupUser), 0u);
        }
        // Name 16 characters and full name 32 (8-bit letters one byte each),
        // each with its terminator inside the field.
        const CfgUserRecord& carol = user(userNamed("carol_with_a_lon"));
        EXPECT_EQ(cfgTextLen(carol.name, CFG_NAME_LEN), 16);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(carol.fullName), 33),
                  std::string("Carol \xC9lise \xE5ngstr\xF6m-Lindqvist-H\0", 33));
        EXPECT_EQ(carol.fullName[32], 0);
        EXPECT_EQ(directoryRecords(), 3);
        // The next import with nothing changed in the directory changes nothing.
        EXPECT_EQ(import(), 0);
        clearDirectoryRecords();
    }
}

TEST_F(LdapImportTest, RenamedMemberKeepsItsRecordAndARemovedOneIsCleared) {
    addTeam();
    ASSERT_EQ(import(), 3);
    int alice = userNamed("alice"), bob = userNamed("bob");
    ASSERT_NE(alice, 0);
    for (int u : {alice, bob}) user(u).flags = uint32_t(user(u).flags) & ~CHANGED;

    // alice gets another name, display name and place in the tree; bob
    // leaves the group.
    ASSERT_TRUE(peer.modify("dn: " + dnOf("CN=alice,OU=staff") +
                            "\nchangetype: modify\nreplace: sAMAccountName\nsAMAccountName: ali\n-\n"
                            "replace: displayName\ndisplayName: Alice Ames-Berg\n\n"
                            "dn: " + dnOf("CN=alice,OU=staff") + "\nchangetype: modrdn\nnewrdn: CN=ali\n"
                            "deleteoldrdn: 1\n\n"
                            "dn: " + dnOf("CN=team,OU=staff") + "\nchangetype: modify\ndelete: member\nmember: " +
                            dnOf("CN=alice,OU=staff") + "\nmember: " + dnOf("CN=bob,OU=staff") + "\n-\nadd: member\n"
                            "member: " + dnOf("CN=ali,OU=staff") + "\n\n"));
    EXPECT_EQ(import(), 2);
    EXPECT_EQ(userNamed("ali"), alice);
    EXPECT_EQ(text(user(alice).fullName, 36), "Alice Ames-Berg");
    EXPECT_TRUE(uint32_t(user(alice).flags) & CHANGED);
    EXPECT_EQ(userNamed("bob"), 0);
    EXPECT_EQ(uint32_t(user(bob).flags), CHANGED);
    EXPECT_EQ(directoryRecords(), 2);
}

// Member values as written: the member import follows the units of a
// member's name upwards.
class LdapImportNamesTest : public LdapImportTest {
protected:
    LdapImportNamesTest() { membersAsWritten = true; }
};

TEST_F(LdapImportNamesTest, MemberImportMakesTheUnitsAboveAMemberItsGroupChain) {
    // alice in OU=dept,OU=corp; bob's member value has a lower-case "ou=",
    // which ends the chain.
    ASSERT_TRUE(peer.add(unitLdif(dnOf("OU=corp"), "corp", 100) + unitLdif(dnOf("OU=dept,OU=corp"), "dept", 101) +
                         userLdif(dnOf("CN=alice,OU=dept,OU=corp"), 1, "Alice Ames", "alice") +
                         userLdif(dnOf("CN=bob,OU=corp"), 2, "Bob Brown", "bob") +
                         groupLdif(dnOf("CN=team"), "team", 200,
                                   {dnOf("CN=alice,OU=dept,OU=corp"), dnOf("CN=bob,ou=corp")})))
        << peer.error;
    EXPECT_EQ(import(), 4);
    int alice = userNamed("alice"), bob = userNamed("bob"), dept = userNamed("dept"), corp = userNamed("corp");
    ASSERT_NE(dept, 0);
    ASSERT_NE(corp, 0);
    EXPECT_EQ(static_cast<int>(uint32_t(user(alice).groupUser)), dept);
    EXPECT_EQ(static_cast<int>(uint32_t(user(dept).groupUser)), corp);
    EXPECT_EQ(uint32_t(user(corp).groupUser), 0u);
    EXPECT_EQ(uint32_t(user(bob).groupUser), 0u);
    for (int u : {dept, corp}) {
        EXPECT_EQ(uint32_t(user(u).flags) & (USED | DIRECTORY | GROUP), USED | DIRECTORY | GROUP);
        EXPECT_EQ(text(user(u).fullName, 36), text(user(u).name, CFG_NAME_LEN));
    }
    std::vector<uint8_t> g = guidOf(101);
    EXPECT_EQ(memcmp(user(dept).guid, g.data(), 16), 0);
}

TEST_F(LdapImportNamesTest, KeepGroupFlagKeepsTheUsersGroup) {
    // alice in OU=corp and in its group "team": the member import gives her
    // the unit, the tree import the group.
    ASSERT_TRUE(peer.add(unitLdif(dnOf("OU=corp"), "corp", 100) +
                         userLdif(dnOf("CN=alice,OU=corp"), 1, "Alice Ames", "alice") +
                         groupLdif(dnOf("CN=team,OU=corp"), "team", 200, {dnOf("CN=alice,OU=corp")})));
    for (const char* top : {"CN=team", "OU=corp"}) {
        SCOPED_TRACE(top);
        setTop(top);
        import();
        int alice = userNamed("alice");
        ASSERT_NE(alice, 0);
        int group = uint32_t(user(alice).groupUser);
        EXPECT_EQ(group, userNamed(top[0] == 'C' ? "corp" : "team"));
        // Another group set by hand: kept with the flag, renewed without.
        user(alice).groupUser = static_cast<uint32_t>(TOP_USER);
        user(alice).flags = uint32_t(user(alice).flags) | KEEP_GROUP;
        import();
        EXPECT_EQ(uint32_t(user(alice).groupUser), static_cast<uint32_t>(TOP_USER));
        user(alice).flags = uint32_t(user(alice).flags) & ~KEEP_GROUP;
        import();
        EXPECT_EQ(static_cast<int>(uint32_t(user(alice).groupUser)), group);
    }
}

// --- Tree import -----------------------------------------------------------------

TEST_F(LdapImportTest, UnitTwoLevelsDeepImportsGroupsAndUsersWithTheirParentChain) {
    // OU=corp: group g1 (u1) and OU=dept: group g2 (u2) and OU=lab: group
    // g3 (u3).
    std::string ldif = unitLdif(dnOf("OU=corp"), "corp", 100);
    ldif += unitLdif(dnOf("OU=dept,OU=corp"), "dept", 101);
    ldif += unitLdif(dnOf("OU=lab,OU=dept,OU=corp"), "lab", 102);
    ldif += userLdif(dnOf("CN=u1,OU=corp"), 1, "User One", "u1");
    ldif += userLdif(dnOf("CN=u2,OU=dept,OU=corp"), 2, "User Two", "u2");
    ldif += userLdif(dnOf("CN=u3,OU=lab,OU=dept,OU=corp"), 3, "User Three", "u3");
    ldif += groupLdif(dnOf("CN=g1,OU=corp"), "g1", 201, {dnOf("CN=u1,OU=corp")});
    ldif += groupLdif(dnOf("CN=g2,OU=dept,OU=corp"), "g2", 202, {dnOf("CN=u2,OU=dept,OU=corp")});
    ldif += groupLdif(dnOf("CN=g3,OU=lab,OU=dept,OU=corp"), "g3", 203, {dnOf("CN=u3,OU=lab,OU=dept,OU=corp")});
    ASSERT_TRUE(peer.add(ldif));
    setTop("OU=corp");
    EXPECT_EQ(import(), 8);

    struct Want {
        const char* name;
        const char* fullName;
        const char* parent;   // "" none
        bool group;
        int guid;
    };
    const Want wants[] = {
        {"g1", "g1", "", true, 201},         {"u1", "User One", "g1", false, 1},
        {"dept", "dept", "", true, 101},     {"g2", "g2", "dept", true, 202},
        {"u2", "User Two", "g2", false, 2},  {"lab", "lab", "dept", true, 102},
        {"g3", "g3", "lab", true, 203},      {"u3", "User Three", "g3", false, 3},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        int u = userNamed(w.name);
        ASSERT_NE(u, 0);
        const CfgUserRecord& r = user(u);
        EXPECT_EQ(uint32_t(r.flags) & (USED | DIRECTORY | GROUP), USED | DIRECTORY | (w.group ? GROUP : 0));
        EXPECT_EQ(static_cast<int>(uint32_t(r.groupUser)), w.parent[0] != 0 ? userNamed(w.parent) : 0);
        EXPECT_EQ(text(r.fullName, 36), w.fullName);
        std::vector<uint8_t> g = guidOf(w.guid);
        EXPECT_EQ(memcmp(r.guid, g.data(), 16), 0);
    }
    EXPECT_EQ(directoryRecords(), 8);
}

// --- Faults ------------------------------------------------------------------------

TEST_F(LdapImportTest, SlapdStoppedInTheMiddleOfAnImportLeavesEveryUserInPlace) {
    addTeam();
    ASSERT_EQ(import(), 3);
    CfgRecord* before = new CfgRecord(cfgData);
    // Bind, the group's search and alice's go through; slapd stops when bob's
    // search is sent.
    CutRelay relay;
    ASSERT_TRUE(relay.start(peer.port, 4, [this] { peer.stop(); }));
    useServer(relay.port);
    import();
    EXPECT_EQ(relay.messages.load(), 4);
    EXPECT_GE(logCount("ldapUpdateCNUser(): "), 1);
    // Every record as it was, without marks.
    EXPECT_EQ(memcmp(before->user, cfgData.user, sizeof(cfgData.user)), 0);
    EXPECT_FALSE(anyUnseen());
    delete before;
    EXPECT_EQ(directoryRecords(), 3);
}

TEST_F(LdapImportTest, FilterCharacterInTheTopEntryMatchesOnlyItself) {
    // Groups "ops*" (dave) and "opsx" (erin): the top entry "CN=ops*" names
    // the first alone.
    ASSERT_TRUE(peer.add(userLdif(dnOf("CN=dave"), 4, "Dave Dale", "dave") +
                         userLdif(dnOf("CN=erin"), 5, "Erin Eck", "erin") +
                         groupLdif(dnOf("CN=ops*"), "ops*", 204, {dnOf("CN=dave")}) +
                         groupLdif(dnOf("CN=opsx"), "opsx", 205, {dnOf("CN=erin")}) +
                         groupLdif(dnOf("CN=a(b)"), "a(b)", 206, {dnOf("CN=erin")})));
    struct Case {
        const char* top;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"CN=ops*", {"dave"}},
        {"CN=a(b)", {"erin"}},
        {"CN=*", {}},
        {"CN=x)(cn=opsx", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        clearDirectoryRecords();
        setTop(c.top);
        import();
        EXPECT_EQ(directoryRecords(), static_cast<int>(c.names.size()));
        for (const std::string& n : c.names) EXPECT_NE(userNamed(n), 0);
    }
}

// --- The hand-off from the switching task ------------------------------------------

class LdapHandOffTest : public LdapImportTest {
protected:
    std::atomic<bool> serving{false};
    std::thread server;
    void SetUp() override {
        LdapImportTest::SetUp();
        if (IsSkipped()) return;
        for (PipeDescriptor* p : {&pdSwitchLdapRequest, &pdSwitchLdapReturn}) {
            pipeInit(p, nullptr);
            pipeOpen(p);
        }
        taskData[TASK_LDAP].ready = -1;
        addTeam();
    }
    void TearDown() override {
        serving = false;
        if (server.joinable()) server.join();
        for (PipeDescriptor* p : {&pdSwitchLdapRequest, &pdSwitchLdapReturn}) pipeClose(p);
        taskData[TASK_LDAP].ready = 0;
        LdapImportTest::TearDown();
    }
    // taskLDAP's part: each token served through its request table, the
    // first one only after delayMs.
    void serve(int delayMs) {
        binEnableRequest(ldapBinList, '{', 'O');
        serving = true;
        server = std::thread([this, delayMs] {
            sleepMS(delayMs);
            while (serving)
                pipeServeWait(&pdSwitchLdapRequest, 20,
                              [](BinRequestBuffer* b, void*) { binDoRequest(ldapBinList, b); }, nullptr, -1);
        });
    }
};

TEST_F(LdapHandOffTest, ImportReachesTheRecordsOnlyWhenItCameBackInTime) {
    // Late: the wait ends before the token is taken; the import that the
    // token would have run never runs, and cfgData keeps its records.
    static BinRequestBuffer b;
    b = importFrame();
    serve(400);
    EXPECT_EQ(swUpdateLdapRequest(&b, 100), 0);
    sleepMS(600);
    EXPECT_EQ(directoryRecords(), 0);
    EXPECT_EQ(ldapImportApply(&cfgData), 0);

    // In time: the switching task's periodic import applies the records.
    swLdapTime = clockMS() - 300001;
    swUpdateLdap();
    EXPECT_EQ(directoryRecords(), 3);
    int alice = userNamed("alice");
    ASSERT_NE(alice, 0);
    EXPECT_TRUE(uint32_t(user(alice).flags) & CHANGED);
}

}  // namespace
