// The directory task's session side against a slapd of the test's own: the
// session (URI, StartTLS, the CA file), the top entry, the password check
// '{ N' with its offline fallback, and the task with its hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <ldap.h>
#include <string>
#include <vector>

#include "CFG.h"
#include "LAN.h"
#include "LDAP.h"
#include "LDAPINT.h"
#include "LOG.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanTlsPeer.h"
#include "net/LdapPeer.h"

namespace {

constexpr const char* kUnit = "OU=People,dc=test,dc=local";
constexpr const char* kAliceDn = "CN=Alice,OU=People,dc=test,dc=local";   // 35 characters: the field's most

// A user record of the test: in use, a directory bind user (rights 0x100)
// with the directory name and stored password.
void putUser(int user, const char* fullName, const char* password, uint32_t flags = 0x80000000) {
    CfgUserRecord* u = ldapUser(user);
    ASSERT_NE(u, nullptr);
    memset(u, 0, sizeof(*u));
    u->flags = flags;
    u->rights = CFG_RIGHT_LDAP;
    strncpy(reinterpret_cast<char*>(u->name), "alice", sizeof(u->name) - 1);
    strncpy(reinterpret_cast<char*>(u->fullName), fullName, sizeof(u->fullName) - 1);
    strncpy(reinterpret_cast<char*>(u->password), password, sizeof(u->password) - 1);
}

// The '{ N' frame of 41 bytes: words at 5, 9 (user), 13, 17 and the password.
void bindFrame(BinRequestBuffer* rb, uint32_t user, const char* password) {
    memset(rb, 0, sizeof(*rb));
    uint8_t* f = rb->request.data;
    f[0] = BIN_ESC;
    f[1] = '{';
    f[2] = 'N';
    putLE16(f + 3, 41);
    putLE32(f + 5, 0x11223344);
    putLE32(f + 9, user);
    putLE32(f + 13, 3);
    putLE32(f + 17, 0x55667788);
    strncpy(reinterpret_cast<char*>(f + 21), password, 20);
    rb->request.count = 41;
}

// The result of an answer that is a well-formed '} N' of the request; -1
// otherwise.
int bindResult(const BinRequestBuffer& rb) {
    const ComData& a = rb.answer;
    if (a.count != 25 || a.data[0] != BIN_ESC || a.data[1] != '}' || a.data[2] != 'N' || getLE16(a.data + 3) != 25)
        return -1;
    if (memcmp(a.data + 5, rb.request.data + 5, 16) != 0) return -1;
    return static_cast<int>(getLE32(a.data + 21));
}

class LdapDirectory : public ::testing::Test {
protected:
    TempRoot root;
    LdapPeer peer;

    void SetUp() override {
        if (!ldapPeerAvailable()) GTEST_SKIP() << "slapd, slaptest or ldapadd is not installed";
        cfgData.sys.traceMask = 0xFE;
        logCaptureStart();
    }
    void TearDown() override {
        ldapEnd();
        logCaptureStop();
        peer.stop();
    }
    // The server with the unit People and the user Alice (password
    // "wonderland"); the settings name it.
    void startPeer(bool tls = false) {
        ASSERT_TRUE(peer.start(root.dir + (tls ? "/slapd-tls" : "/slapd"), tls)) << peer.error;
        ASSERT_TRUE(peer.add(ldapPeerUnit("People", ldapPeerBase, 1) +
                             ldapPeerUser("Alice", kUnit, "Alice Liddell", "alice", "wonderland", 2)))
            << peer.error;
        if (tls) ASSERT_TRUE(peer.installCa(root.dir));
        ldapPeerSettings(peer.port, ldapPeerBase, tls ? 0x2 : 0);
    }
    static int check(uint32_t user, const char* password) {
        BinRequestBuffer rb;
        bindFrame(&rb, user, password);
        EXPECT_EQ(ldapBinGetBind(&rb), 0);
        return bindResult(rb);
    }
};

// ---------------------------------------------------------------------------
// The harness and the session.
// ---------------------------------------------------------------------------
TEST_F(LdapDirectory, HarnessServesTheEntriesWithTheirDirectoryAttributes) {
    startPeer();
    ASSERT_EQ(ldapStart(), 0);
    ASSERT_NE(ldapSession, nullptr);
    const char* attrs[] = {"objectGUID", "displayName", "sAMAccountName", "distinguishedName", nullptr};
    LDAPMessage* res = nullptr;
    ASSERT_EQ(ldap_search_ext_s(ldapSession, kAliceDn, LDAP_SCOPE_BASE, nullptr, const_cast<char**>(attrs), 0,
                                nullptr, nullptr, nullptr, 0, &res),
              LDAP_SUCCESS);
    LDAPMessage* e = ldap_first_entry(ldapSession, res);
    ASSERT_NE(e, nullptr);
    berval** guid = ldap_get_values_len(ldapSession, e, "objectGUID");
    ASSERT_NE(guid, nullptr);
    uint8_t want[16];
    ldapPeerGuid(2, want);
    ASSERT_EQ(guid[0]->bv_len, 16u);
    EXPECT_EQ(memcmp(guid[0]->bv_val, want, 16), 0);
    ldap_value_free_len(guid);
    for (auto [attr, value] : {std::pair{"displayName", "Alice Liddell"}, std::pair{"sAMAccountName", "alice"},
                               std::pair{"distinguishedName", "cn=Alice,ou=People,dc=test,dc=local"}}) {
        berval** v = ldap_get_values_len(ldapSession, e, attr);
        ASSERT_NE(v, nullptr) << attr;
        EXPECT_EQ(std::string(v[0]->bv_val, v[0]->bv_len), value) << attr;
        ldap_value_free_len(v);
    }
    ldap_msgfree(res);
}

// What a search of a group gives: the server's own form of DN values, in
// which member is a subtype of distinguishedName; or, with textMembers, the
// member values as written.
TEST_F(LdapDirectory, HarnessGroupMembersInTheServersFormOrAsWritten) {
    for (bool text : {false, true}) {
        SCOPED_TRACE(text ? "text members" : "DN members");
        peer.textMembers = text;
        ASSERT_TRUE(peer.start(root.dir + (text ? "/slapd-text" : "/slapd"))) << peer.error;
        ASSERT_TRUE(peer.add(ldapPeerUnit("People", ldapPeerBase, 1) +
                             ldapPeerUser("Alice", kUnit, "Alice Liddell", "alice", "wonderland", 2) +
                             ldapPeerGroup("Staff", kUnit, kAliceDn, 3)))
            << peer.error;
        ldapPeerSettings(peer.port, ldapPeerBase, 0);
        ASSERT_EQ(ldapStart(), 0);
        auto values = [](const char* attr) {
            const char* attrs[] = {attr, nullptr};
            LDAPMessage* res = nullptr;
            std::vector<std::string> out;
            int rc = ldap_search_ext_s(ldapSession, "CN=Staff,OU=People,dc=test,dc=local", LDAP_SCOPE_BASE,
                                       "(objectClass=group)", const_cast<char**>(attrs), 0, nullptr, nullptr,
                                       nullptr, 0, &res);
            EXPECT_EQ(rc, LDAP_SUCCESS) << attr;
            if (LDAPMessage* e = ldap_first_entry(ldapSession, res)) {
                BerElement* ber = nullptr;
                for (char* a = ldap_first_attribute(ldapSession, e, &ber); a != nullptr;
                     a = ldap_next_attribute(ldapSession, e, ber)) {
                    berval** v = ldap_get_values_len(ldapSession, e, a);
                    for (int i = 0; v != nullptr && v[i] != nullptr; ++i)
                        out.push_back(std::string(a) + ": " + std::string(v[i]->bv_val, v[i]->bv_len));
                    ldap_value_free_len(v);
                    ldap_memfree(a);
                }
                ber_free(ber, 0);
            }
            ldap_msgfree(res);
            std::sort(out.begin(), out.end());
            return out;
        };
        if (text) {
            EXPECT_EQ(values("member"), std::vector<std::string>{"member: CN=Alice,OU=People,dc=test,dc=local"});
            EXPECT_EQ(values("distinguishedName"),
                      std::vector<std::string>{"distinguishedName: cn=Staff,ou=People,dc=test,dc=local"});
        } else {
            EXPECT_EQ(values("member"), std::vector<std::string>{"member: cn=Alice,ou=People,dc=test,dc=local"});
            EXPECT_EQ(values("distinguishedName"),
                      (std::vector<std::string>{"distinguishedName: cn=Staff,ou=People,dc=test,dc=local",
                                                "member: cn=Alice,ou=People,dc=test,dc=local"}));
        }
        ldapEnd();
        peer.stop();
    }
}

TEST_F(LdapDirectory, SessionNeedsAServerAddressAndIsMadeWithoutConnecting) {
    ldapPeerSettings(389, ldapPeerBase, 0, 0);
    EXPECT_EQ(ldapInit(), 80);
    EXPECT_EQ(ldapSession, nullptr);
    EXPECT_EQ(ldapStart(), 80);
    // An address where nothing listens still gives a session: the library
    // connects at the first operation.
    ldapPeerSettings(1, ldapPeerBase, 0);
    EXPECT_EQ(ldapInit(), 0);
    EXPECT_NE(ldapSession, nullptr);
    ldapEnd();
    EXPECT_EQ(ldapSession, nullptr);
}

TEST_F(LdapDirectory, StartTlsVerifiesTheServerAgainstTheCaFileUnderTheRoot) {
    startPeer(true);
    ASSERT_EQ(ldapStart(), 0);
    EXPECT_NE(ldap_tls_inplace(ldapSession), 0);
    ldapEnd();
    // Another authority in the CA file: the certificate check refuses the
    // server, and the session is given up.
    root.write("/other/.keep", "");
    ASSERT_TRUE(tlsMakeOtherCa(root.dir + "/other"));
    root.write("/etc/openldap/cacert.pem", root.read("/other/other.pem"));
    EXPECT_NE(ldapStart(), 0);
    EXPECT_EQ(ldapSession, nullptr);
    EXPECT_GE(logCount("ldapStart(): "), 1);
    // Without a CA file a StartTLS session cannot be made at all.
    ASSERT_TRUE(std::remove(root.path("/etc/openldap/cacert.pem").c_str()) == 0);
    EXPECT_NE(ldapInit(), 0);
    EXPECT_EQ(ldapSession, nullptr);
    EXPECT_GE(logCount("ldapInit(): "), 1);
}

TEST_F(LdapDirectory, TopEntryIsTheFirstDirectoryGroupWithAPrefixAndNeverUserOne) {
    const uint32_t group = 0x80010000;
    putUser(1, "CN=Admins,dc=test,dc=local", "", group);        // user 1: never taken
    putUser(3, "Staff", "", group);                             // no prefix: passed over
    putUser(4, "OU=People,dc=test,dc=local", "", 0x80030000);   // imported, not local
    putUser(5, "CN=Alice", "x", 0x80000000);                    // a user, not a group
    EXPECT_EQ(ldapGetTopEntry(), 0);
    EXPECT_STREQ(ldapTopEntry, "");
    putUser(7, "cn=Staff,dc=test,dc=local", "", group);
    putUser(9, "OU=People", "", group);
    EXPECT_EQ(ldapGetTopEntry(), 1);
    EXPECT_STREQ(ldapTopEntry, "cn=Staff,dc=test,dc=local");
    ldapUser(7)->rights = 0;
    EXPECT_EQ(ldapGetTopEntry(), 2);
    EXPECT_STREQ(ldapTopEntry, "OU=People");
}

TEST_F(LdapDirectory, TextsStayInTheirFieldsAndBuffers) {
    // A full name field without its NUL is read up to its end and no
    // further (the priority word behind it is not part of it).
    CfgUserRecord* u = ldapUser(9);
    u->flags = 0x80010000;
    u->rights = CFG_RIGHT_LDAP;
    memcpy(u->fullName, "OU=", 3);
    memset(u->fullName + 3, 'x', sizeof(u->fullName) - 3);
    u->priority = 0x41414141;
    EXPECT_EQ(ldapGetTopEntry(), 2);
    EXPECT_EQ(std::string(ldapTopEntry), "OU=" + std::string(33, 'x'));
    memset(u->fullName + 3, 0xE9, sizeof(u->fullName) - 3);   // 33 times e acute: 66 bytes of UTF-8
    u->priority = 0x41414141;
    EXPECT_EQ(ldapGetTopEntry(), 2);
    // At most 64 bytes, never half a character.
    EXPECT_EQ(strlen(ldapTopEntry), 63u);
    EXPECT_EQ(static_cast<uint8_t>(ldapTopEntry[62]), 0xA9);

    // Into a field: at most the characters asked for, its NUL, zeros behind.
    uint8_t field[20];
    memset(field, 0x55, sizeof(field));
    const std::string longName = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(ldapUtf8ToField(field, sizeof(field), 16, longName.data(), static_cast<int>(longName.size())), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), "abcdefghijklmnop");
    for (size_t i = 16; i < sizeof(field); ++i) EXPECT_EQ(field[i], 0) << i;
    EXPECT_EQ(ldapUtf8ToField(field, sizeof(field), 16, longName.data(), static_cast<int>(longName.size())), 0);
    // A 36-byte field takes 35 characters and its NUL even when more are
    // asked for; UTF-8 comes back as one byte per character.
    uint8_t full[36];
    const std::string utf = std::string(40, 'x') + "\xC3\xA9";
    ldapUtf8ToField(full, sizeof(full), 64, utf.data(), static_cast<int>(utf.size()));
    EXPECT_EQ(strnlen(reinterpret_cast<char*>(full), sizeof(full)), 35u);
    const std::string accent = "Jos\xC3\xA9";
    ldapUtf8ToField(full, sizeof(full), 32, accent.data(), static_cast<int>(accent.size()));
    EXPECT_STREQ(reinterpret_cast<char*>(full), "Jos\xE9");
}

// ---------------------------------------------------------------------------
// '{ N'.
// ---------------------------------------------------------------------------
TEST_F(LdapDirectory, PasswordCheckBindsWithTheDirectoryName) {
    startPeer();
    putUser(5, kAliceDn, "stored");
    EXPECT_EQ(check(5, "wonderland"), 2);
    EXPECT_EQ(logCount("ldapBinGetBind(): bind request CN=Alice,OU=People,dc=test,dc=local"), 1);
    EXPECT_EQ(ldapSession, nullptr);   // every bind ends its session
    EXPECT_EQ(check(5, "looking-glass"), 0);
    EXPECT_EQ(logCount("ldapBinGetBind(): Invalid credentials"), 1);
    // The stored password does not count while the directory answers.
    EXPECT_EQ(check(5, "stored"), 0);
    // An empty password or an empty directory name binds nothing.
    EXPECT_EQ(check(5, ""), 0);
    putUser(6, "", "stored");
    EXPECT_EQ(check(6, "stored"), 0);
    for (uint32_t user : {0u, 257u, 0xFFFFFFFFu}) EXPECT_EQ(check(user, "wonderland"), 0) << user;
    EXPECT_EQ(logCount("ldapBinGetBind(): no valid session active"), 3);
    EXPECT_EQ(logCount("bind request"), 3);
}

TEST_F(LdapDirectory, PasswordCheckWithStartTls) {
    startPeer(true);
    putUser(5, kAliceDn, "stored");
    EXPECT_EQ(check(5, "wonderland"), 2);
    EXPECT_EQ(check(5, "looking-glass"), 0);
}

// A bind that fails because no server answers falls back to the stored
// password, like a session that could not be made: ldap_initialize does not
// connect, so with StartTLS off the bind is the first to find the server
// gone.
TEST_F(LdapDirectory, PasswordCheckFallsBackToTheStoredPasswordWhileTheServerIsDown) {
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "StartTLS" : "plain");
        startPeer(tls);
        putUser(5, kAliceDn, "stored");
        peer.stop();
        EXPECT_EQ(check(5, "stored"), 1);
        EXPECT_EQ(check(5, "wonderland"), 0);
        EXPECT_EQ(check(5, ""), 0);
        EXPECT_EQ(ldapSession, nullptr);
        // Back again: the directory decides.
        ASSERT_TRUE(peer.restart()) << peer.error;
        ldapPeerSettings(peer.port, ldapPeerBase, tls ? 0x2 : 0);
        EXPECT_EQ(check(5, "stored"), 0);
        EXPECT_EQ(check(5, "wonderland"), 2);
        peer.stop();
        std::remove(root.path("/etc/openldap/cacert.pem").c_str());
    }
}

// A server that takes the connection and never answers: the bind ends at
// the 2 s operation limit and counts as no server.
TEST_F(LdapDirectory, PasswordCheckOfAServerThatNeverAnswersEndsAtTheLimitAndFallsBack) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(fd, 4), 0);   // connections complete in the backlog, nothing reads them
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ldapPeerSettings(ntohs(a.sin_port), ldapPeerBase, 0);
    putUser(5, kAliceDn, "stored");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(check(5, "stored"), 1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 10000);
    EXPECT_EQ(logCount("ldapBinGetBind(): Timed out"), 1);
    ::close(fd);
}

// A plain session needs no CA file: the TLS context that cannot be made
// matters only to StartTLS.
TEST_F(LdapDirectory, PlainSessionWorksWithoutACaFile) {
    startPeer();
    ASSERT_FALSE(root.exists("/etc/openldap/cacert.pem"));
    putUser(5, kAliceDn, "stored");
    EXPECT_EQ(ldapInit(), 0);
    EXPECT_EQ(check(5, "wonderland"), 2);
}

}  // namespace
