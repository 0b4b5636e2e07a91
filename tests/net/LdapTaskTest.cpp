// taskLDAP in the test process: its start without a directory, the
// hand-off from the switching task with its token check, the rows it
// enables, and a directory login of an I/O board's console carried from the
// board through the switching core and the task to slapd and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>

#include "BIN.h"
#include "CFG.h"
#include "IOBOARD.h"
#include "LAN.h"
#include "LDAP.h"
#include "LDAPINT.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "switch/SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LdapPeer.h"

namespace {

constexpr const char* kUnit = "OU=People,dc=test,dc=local";
constexpr const char* kAliceDn = "CN=Alice,OU=People,dc=test,dc=local";

// Fills the user record that a directory login starts from: fullName carries the DN of the entry
// in slapd, while stored is the local password, which the tests choose unlike the directory's to
// tell the two apart.
void putAlice(int user, const char* stored) {
    CfgUserRecord* u = ldapUser(user);
    ASSERT_NE(u, nullptr);
    memset(u, 0, sizeof(*u));
    u->flags = 0x80000000;
    u->rights = CFG_RIGHT_LDAP;
    strncpy(reinterpret_cast<char*>(u->name), "alice", sizeof(u->name) - 1);
    snprintf(reinterpret_cast<char*>(u->fullName), sizeof(u->fullName), "%s", kAliceDn);
    strncpy(reinterpret_cast<char*>(u->password), stored, sizeof(u->password) - 1);
}

std::string storedPassword(int user) {
    const CfgUserRecord* u = ldapUser(user);
    // strnlen stops at the end of the field, so a password that fills it without a terminator is
    // still read within bounds.
    return std::string(reinterpret_cast<const char*>(u->password),
                       strnlen(reinterpret_cast<const char*>(u->password), sizeof(u->password)));
}

bool rowEnabled(uint8_t server, uint8_t request) {
    BinListEntry* row = binGetServer(ldapBinList, server, request);
    return row != nullptr && (row->flags & BIN_ENABLED) != 0;
}

// The task with its hand-off pipes, as the switching task's start leaves
// them.
struct LdapTaskRun {
    // Kept apart from opened, because a task can end by itself while its pipes still have to be
    // closed.
    bool running = false;
    bool opened = false;

    void open() {
        pipeInit(&pdSwitchLdapRequest, &rbSwitchLdapRequest);
        pipeInit(&pdSwitchLdapReturn, nullptr);
        ASSERT_EQ(pipeOpen(&pdSwitchLdapRequest), 0);
        ASSERT_EQ(pipeOpen(&pdSwitchLdapReturn), 0);
        opened = true;
    }
    void start() {
        // stop ends the task by setting this to 1, so it must be 0 before a new one is created.
        g_nRestart = 0;
        nSwitchValue = 0;
        ASSERT_EQ(taskCreate(TASK_LDAP), 0);
        running = true;
    }
    void stop() {
        if (running) {
            // The flag asks the task to end and the join waits until it has. The pipes are closed
            // after that, so the task does not lose them while it still runs.
            g_nRestart = 1;
            pthread_join(taskData[TASK_LDAP].thread, nullptr);
            taskData[TASK_LDAP].thread = pthread_t{};
            g_nRestart = 0;
            running = false;
        }
        if (opened) {
            pipeClose(&pdSwitchLdapRequest);
            pipeClose(&pdSwitchLdapReturn);
            opened = false;
        }
    }
    ~LdapTaskRun() { stop(); }
};

class LdapTask : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the server working in a folder below it is stopped
    // before the root goes.
    TempRoot root;
    LdapPeer peer;
    LdapTaskRun task;

    void SetUp() override {
        cfgData.sys.traceMask = 0xFE;
        logCaptureStart();
    }
    void TearDown() override {
        // The task ends while the log is still captured and the directory still answers.
        task.stop();
        logCaptureStop();
        peer.stop();
    }
};

TEST_F(LdapTask, WithoutAServerAddressTheTaskStopsRightAfterStarting) {
    // The address 0 is what matters here; port and base DN are given but lead nowhere without it.
    ldapPeerSettings(389, ldapPeerBase, 0, 0);
    task.open();
    task.start();
    // It ends by itself.
    pthread_join(taskData[TASK_LDAP].thread, nullptr);
    // The thread is already joined, and a second join from TearDown would be undefined. The pipes
    // are still closed there.
    task.running = false;
    std::vector<std::string> lines = logLines();
    std::vector<std::string> own;
    for (const std::string& l : lines)
        if (l.find("taskLDAP") != std::string::npos) own.push_back(l);
    // An ASSERT, since the next lines index both elements.
    ASSERT_EQ(own.size(), 2u);
    EXPECT_NE(own[0].find("taskLDAP: starting"), std::string::npos);
    EXPECT_NE(own[1].find("taskLDAP: stopped"), std::string::npos);
    EXPECT_EQ(taskData[TASK_LDAP].ready.load(), 0);
    EXPECT_EQ(taskData[TASK_LDAP].state.load(), TASK_STOPPED);
    EXPECT_FALSE(rowEnabled('{', 'N'));
    // The switching task hands it nothing.
    BinRequestBuffer rb{};
    rb.request.count = 3;
    rb.request.data[0] = BIN_ESC;
    rb.request.data[1] = '{';
    rb.request.data[2] = 'O';
    EXPECT_EQ(swUpdateLdapRequest(&rb, 2000), 0);
}

TEST_F(LdapTask, ServesThePostedBufferAndAnswersErrorToAnyOtherToken) {
    if (!ldapPeerAvailable()) GTEST_SKIP() << "slapd, slaptest or ldapadd is not installed";
    ASSERT_TRUE(peer.start(root.dir + "/slapd")) << peer.error;
    ASSERT_TRUE(peer.add(ldapPeerUnit("People", ldapPeerBase, 1) +
                         ldapPeerUser("Alice", kUnit, "Alice Liddell", "alice", "wonderland", 2)))
        << peer.error;
    ldapPeerSettings(peer.port, ldapPeerBase, 0);
    // The local password differs from the directory's, so a login with wonderland further down can
    // succeed only through slapd.
    putAlice(4, "stored");
    task.open();
    task.start();
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_LDAP].ready.load() != 0; }, 10000));
    EXPECT_EQ(logCount("taskLDAP: ready"), 1);
    EXPECT_TRUE(rowEnabled('{', 'N'));
    EXPECT_TRUE(rowEnabled('{', 'O'));
    EXPECT_FALSE(rowEnabled('}', 'N'));

    // A token that names another buffer than the one posted is refused.
    BinRequestBuffer other{};
    char token[64];
    // The number 1 agrees with postedNumber below and only the handle differs, so the refusal
    // comes from the buffer check alone.
    snprintf(token, sizeof(token), "taskSWITCH(%08X,%08X)", 1u, pipeBufferHandle(&other));
    pdSwitchLdapRequest.postedNumber = 1;
    pdSwitchLdapRequest.postedBuffer = pipeBufferHandle(&rbSwitchLdapRequest);
    ASSERT_GT(pipeWrite(&pdSwitchLdapRequest, token), 0);
    char back[64] = {};
    // The condition itself does the read: the poll that succeeds has already taken the answer out
    // of the pipe into back.
    ASSERT_TRUE(waitUntil([&] { return pipeRead(&pdSwitchLdapReturn, back) > 0; }, 5000));
    EXPECT_STREQ(back, "ERROR");
    pdSwitchLdapRequest.postedNumber = 0;
    pdSwitchLdapRequest.postedBuffer = 0;

    // The switching task's own hand-off is run through the table.
    BinRequestBuffer rb{};
    uint8_t* f = rb.request.data;
    f[0] = BIN_ESC;
    f[1] = '{';
    f[2] = 'N';
    // The frame is 41 bytes long: its length at offset 3, user 4 at offset 9 and the password from
    // offset 21. The ten letters leave the last ten bytes zero, as rb starts cleared.
    putLE16(f + 3, 41);
    putLE32(f + 9, 4);
    memcpy(f + 21, "wonderland", 10);
    rb.request.count = 41;
    ASSERT_EQ(swUpdateLdapRequest(&rb, 4000), 1);
    // The answer has 21 bytes before the result and four for the result itself, 25 together. 2
    // stands for a login the directory accepted.
    ASSERT_EQ(rb.answer.count, 25);
    EXPECT_EQ(rb.answer.data[1], '}');
    EXPECT_EQ(getLE32(rb.answer.data + 21), 2u);

    task.stop();
    EXPECT_EQ(logCount("taskLDAP: stopped"), 1);
    EXPECT_FALSE(rowEnabled('{', 'N'));
    EXPECT_FALSE(rowEnabled('{', 'O'));
    EXPECT_EQ(taskData[TASK_LDAP].ready.load(), 0);
}

// ---------------------------------------------------------------------------
// End to end: the console of an I/O board asks for a directory login.
// ---------------------------------------------------------------------------
class LdapBoardLogin : public SwSwitchFixture {
protected:
    LdapPeer peer;
    LdapTaskRun task;

    void SetUp() override {
        if (!ldapPeerAvailable()) GTEST_SKIP() << "slapd, slaptest or ldapadd is not installed";
        SwSwitchFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so the failure has
        // to be looked for here.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(peer.start(root.dir + "/slapd")) << peer.error;
        ASSERT_TRUE(peer.add(ldapPeerUnit("People", ldapPeerBase, 1) +
                             ldapPeerUser("Alice", kUnit, "Alice Liddell", "alice", "wonderland", 2)))
            << peer.error;
        // The address must be set before the task starts, or the task would stop at once as in the
        // test without a server.
        ldapPeerSettings(peer.port, ldapPeerBase, 0);
        // Frames from the boards' start-up are dropped, so what is found later belongs to the
        // logins.
        for (int slot : kSlots) simIoBoardClearFrames(slot);
        task.open();
        task.start();
        ASSERT_TRUE(waitUntil([] { return taskData[TASK_LDAP].ready.load() != 0; }, 10000));
    }
    void TearDown() override {
        task.stop();
        peer.stop();
        g_nRestart = 0;
        SwSwitchFixture::TearDown();
    }
    static std::string control(const std::string& line) {
        SimReply reply{};
        simCommand(line.c_str(), &reply);
        return std::string(reply.text, reply.len);
    }
};

TEST_F(LdapBoardLogin, DirectoryLoginGetsTwoAndTheStoredPasswordIsUpdated) {
    // old is not the directory's password, so both the result 2 and the changed record show that
    // slapd was asked.
    putAlice(4, "old");
    // Board 2 asks for user 4. The command makes the board raise the request, swGetRequest carries
    // it through the task, and the last bind then holds the board's answer.
    ASSERT_EQ(control("board login 2 4 wonderland"), "ok\n");
    EXPECT_EQ(swGetRequest(2), 1);
    EXPECT_EQ(simIoBoardLastBind(2), 2);
    EXPECT_EQ(storedPassword(4), "wonderland");

    // A wrong password: 0, the stored one stays.
    ASSERT_EQ(control("board login 2 4 looking-glass"), "ok\n");
    EXPECT_EQ(swGetRequest(2), 1);
    EXPECT_EQ(simIoBoardLastBind(2), 0);
    EXPECT_EQ(storedPassword(4), "wonderland");

    // The directory gone: the stored password lets the user in (1), and is
    // not written again.
    peer.stop();
    // This works because the first login stored wonderland; with old still in the record the same
    // password would not match.
    ASSERT_EQ(control("board login 2 4 wonderland"), "ok\n");
    EXPECT_EQ(swGetRequest(2), 1);
    EXPECT_EQ(simIoBoardLastBind(2), 1);
    EXPECT_EQ(storedPassword(4), "wonderland");
}

}  // namespace
