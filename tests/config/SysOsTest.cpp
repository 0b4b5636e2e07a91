// The operating system's settings files written from the configuration, and
// the board commands, with the commands recorded instead of run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BINCFG.h"
#include "CFG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "SYS.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {

// Checks the settings files and board commands that sysUpdateOS() produces from cfgData. A hook
// puts the commands into this list instead of running them, while the files land under a temporary
// root, so a test can read both after a call. The fixture tests share a pattern: a first update()
// makes the files current, then a setting changes, and the next update() is judged by rewritten
// files, commands and g_nRestart. The last two tests go further out: one starts the firmware as a
// separate process, the other runs the main task in this process with a recorder of its own.
std::vector<std::string> commands;

// Records a command; the certificate script leaves stand-in files as the
// host build's acting-out does.
int recordCommand(const char* command) {
    commands.emplace_back(command);
    if (strcmp(command, "/home/orvan/bin/certreq.sh") == 0) {
        for (const char* file : {"/home/orvan/bin/key.pem", "/home/orvan/bin/cert.pem"}) {
            PlatPath p(file);
            FILE* f = fopen(p, "w");
            if (f != nullptr) fclose(f);
        }
    }
    // Zero reports success for every command, so the tests below never see a failed one.
    return 0;
}

void setIp(le32 ip[4], int a, int b, int c, int d) {
    ip[3] = a;
    ip[2] = b;
    ip[1] = c;
    ip[0] = d;
}

// The stamp of a record followed by the word of its bit in the network
// record in force.
uint32_t withBit(const void* record, int size, uint32_t bit) {
    // Held as le32 so that its four bytes enter the checksum in a fixed order on any host. The
    // record starts from 0xFFFFFFFF with a last argument of 0; the word continues from that result
    // and passes 1 as the closing piece. Swapping the two pieces would give another stamp.
    le32 word;
    word = bit;
    return crcGetNext2(&word, 4, crcGetNext2(record, size, 0xFFFFFFFFu, 0), 1);
}

// The first line of a stamped file and the blank line after it: 0x1A2B with ntp gives "# 00001A2B
// ntp". Fixed text, digits and terminator take 14 of the 40 bytes, which leaves 26 for the name;
// snprintf would cut a longer one and lose the line breaks with it.
std::string stamp(uint32_t crc, const char* name) {
    char line[40];
    snprintf(line, sizeof(line), "# %08X %s\n\n", crc, name);
    return line;
}

// The order matters: times() and rewritten() walk this list by index, and the file lists in the
// cases must name their files in the same order. The script certreq.sh and the snmpusm
// configuration are not in it, so a rewrite of those does not show.
const char* const kSettingsFiles[] = {"/etc/hostname",   "/etc/network/interfaces", "/etc/syslog.conf",
                                      "/etc/snmp/snmpd.conf", "/etc/ntp.conf",      "/etc/timezone",
                                      "/etc/openldap/ldap.conf", "/home/orvan/bin/certreq.cfg"};

class SysOsTest : public ::testing::Test {
protected:
    TempRoot root;

    void SetUp() override {
        // The checksum code is set up before anything computes a stamp, and the folders must be
        // there before a file can be written into them.
        crcInit();
        ASSERT_EQ(platSettingsFolders(), 0);
        commands.clear();
        platSetCommandHook(recordCommand);
        platClockScale(200.0);
        // These globals outlive a test. A board role left from an earlier one would make the files
        // follow the other network record.
        g_nRestart = 0;
        g_nSlaveCpu = 0;
        g_nSecondaryCpu = 0;
        fixture(&cfgData);
    }
    void TearDown() override {
        platSetCommandHook(nullptr);
        platClockScale(1.0);
        g_nRestart = 0;
        g_nSlaveCpu = 0;
        g_nSecondaryCpu = 0;
    }

    // The fixture configuration: a static network, one syslog server, one
    // trap receiver, a time server and a directory.
    static void fixture(CfgRecord* r) {
        // This comes first, because the lines after it set just some fields and leave the rest as
        // cfgInit() made them.
        cfgInit(r);
        CfgSystem& s = r->sys;
        cfgTextSet(s.device, CFG_NAME_LEN, "SWITCH_07");
        cfgTextSet(s.info, CFG_INFO_LEN, "Matrix in room 4");
        s.net.flags = 0x102 | CFG_NET_SNTP | CFG_NET_LDAP;
        setIp(s.net.ip, 10, 1, 0, 5);
        setIp(s.net.mask, 255, 255, 0, 0);
        setIp(s.net.gateway, 10, 1, 0, 1);
        s.traceMask = 252;
        s.syslog[0].flags = CFG_SYSLOG_ON;
        setIp(s.syslog[0].ip, 10, 0, 0, 9);
        s.syslog[0].port = 514;
        s.syslog[0].levels = 0xFF;
        s.trap[0].flags = CFG_TRAP_ON;
        setIp(s.trap[0].ip, 10, 0, 0, 7);
        s.trap[0].port = 162;
        setIp(s.sntp.ip, 10, 0, 0, 3);
        s.sntp.zone = 1;
        setIp(s.ldap.ip, 10, 0, 0, 4);
        cfgTextSet(s.ldap.baseDn, sizeof(s.ldap.baseDn), "dc=example,dc=org");
    }
    // Slot 3 is cleared first, so nothing of an earlier user stays behind, such as the end of a
    // longer password. Whether the user also counts for SNMP depends on the name, as the case with
    // a blank in it shows.
    static void snmpUser(CfgRecord* r, const char* name, const char* password) {
        CfgUserRecord& u = r->user[3];
        memset(&u, 0, sizeof(u));
        cfgTextSet(u.name, CFG_NAME_LEN, name);
        cfgTextSet(u.password, CFG_NAME_LEN, password);
        u.flags = CFG_FLAG_USED;
        u.rights = 0x200;
    }
    // One call from the live record; the commands of earlier calls dropped.
    void update(int what = 3) {
        commands.clear();
        g_nRestart = 0;
        sysUpdateOS(what, 0);
    }
    struct timespec modified(const char* path) {
        // Zeroed, and the result of stat() is not checked: a file that is not there reads as time
        // zero, so its later creation counts as a rewrite.
        struct stat st{};
        stat(PlatPath(path), &st);
        return st.st_mtim;
    }
    // The files whose modification time changed since before.
    std::vector<std::string> rewritten(const std::vector<struct timespec>& before) {
        std::vector<std::string> out;
        // Entry i of before belongs to file i of the list. The nanoseconds are compared as well,
        // since two calls of one test can easily fall into the same second.
        for (size_t i = 0; i < std::size(kSettingsFiles); ++i) {
            struct timespec now = modified(kSettingsFiles[i]);
            if (now.tv_sec != before[i].tv_sec || now.tv_nsec != before[i].tv_nsec) out.push_back(kSettingsFiles[i]);
        }
        return out;
    }
    std::vector<struct timespec> times() {
        std::vector<struct timespec> t;
        for (const char* f : kSettingsFiles) t.push_back(modified(f));
        return t;
    }
    // Lets the file system's clock move on so that a rewrite shows in the
    // modification time.
    static void tick() { usleep(20000); }
};

TEST_F(SysOsTest, FirstCallWritesEveryFileOfTheFixtureAndReboots) {
    update();
    const CfgSystem& s = cfgData.sys;
    EXPECT_EQ(root.read("/etc/hostname"), "SWITCH_07");
    // The stamp is taken over the 52 bytes of the network record in force.
    EXPECT_EQ(root.read("/etc/network/interfaces"),
              stamp(crcGet2(&s.net, 52), "interfaces") +
                  "auto lo\niface lo inet loopback\n\nauto bond0\niface bond0 inet static\n"
                  "\taddress 10.1.0.5\n\tnetmask 255.255.0.0\n\tnetwork 10.1.0.0\n\tbroadcast 10.1.255.255\n"
                  "\tgateway 10.1.0.1\n");
    // The trace mask enters the checksum before the 64 bytes of server records; the other way
    // round the stamp would not match.
    uint32_t syslogCrc = crcGetNext2(s.syslog, 64, crcGetNext2(&s.traceMask, 4, 0xFFFFFFFFu, 0), 1);
    EXPECT_EQ(root.read("/etc/syslog.conf"),
              stamp(syslogCrc, "syslog") +
                  "*.*;local0.none\t/var/log/messages\nlocal1.*\t/home/orvan/log/trace\n"
                  "\n# local\nlocal0.info\t/home/orvan/log/trace\n"
                  "\n# primary server\nlocal0.debug\t@10.0.0.9:514\n");
    // Taken from the program's own variables, so the expected text follows whatever they hold.
    std::string pass = sysSnmpPassPhrase, community = sysSnmpCommunity;
    EXPECT_EQ(root.read("/etc/snmp/snmpd.conf"),
              stamp(crcGet2(s.trap, 48), "snmp") +
                  "sysName\t\tSWITCH_07\nsysDescr\tMatrix in room 4\n\n"
                  "sysLocation\tempty\nsysContact\tempty\nsysServices\t72\n\n"
                  "agentAddress\tudp:161\nmaster\t\tagentx\n\n"
                  "rocommunity\t" + community + "\nauthtrapenable\t2\n\n"
                  "maxGetbulkRepeats\t10\nmaxGetbulkResponses\t10\n\n"
                  "trap2sink\t10.0.0.7:162 " + community + "\n\n"
                  "createUser orvan SHA " + pass + " DES " + pass + "\nrouser orvan priv\n\n");
    // The service bit is part of the stamp, so switching the service off makes the file stale even
    // though the time record itself is unchanged.
    EXPECT_EQ(root.read("/etc/ntp.conf"),
              stamp(withBit(&s.sntp, 28, CFG_NET_SNTP), "ntp") + "NTP_SERVER=\"10.0.0.3\"\nNTP_INTERVAL=\"3600\"\n");
    // The sign is turned round, as in POSIX time zone strings: zone 1, one hour ahead of UTC, is
    // written UTC-1.
    EXPECT_EQ(root.read("/etc/timezone"), "UTC-1");
    EXPECT_EQ(root.read("/etc/openldap/ldap.conf"),
              stamp(withBit(&s.ldap, 92, CFG_NET_LDAP), "ldap") +
                  "BASE\tdc=example,dc=org\nURI\tldap://10.0.0.4\n\nTLS_REQCERT\tdemand\n");
    // The 52 characters end right after "C = ", so the country is left open; unit and name are
    // looked for separately.
    std::string cert = root.read("/home/orvan/bin/certreq.cfg");
    EXPECT_EQ(cert.substr(0, 52), "[req]\nprompt = no\ndistinguished_name = dn\n\n[dn]\nC = ");
    EXPECT_NE(cert.find("\nOU = Orvan Kelt\nCN = SWITCH_07\n"), std::string::npos);
    EXPECT_EQ(root.read("/home/orvan/bin/certreq.sh"),
              "#!/bin/bash\nopenssl req -newkey rsa:2048 -nodes -keyout /home/orvan/bin/key.pem -x509 -days 365 "
              "-out /home/orvan/bin/cert.pem -config /home/orvan/bin/certreq.cfg\n");
    // The agent's file holds pass phrases: its owner only.
    struct stat st{};
    ASSERT_EQ(stat(PlatPath("/etc/snmp/snmpd.conf"), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The order counts: the script is made executable before it runs, the key's mode is set once
    // the script has made the key, and the restart comes last.
    EXPECT_EQ(commands, (std::vector<std::string>{"chmod +x /home/orvan/bin/certreq.sh", "/home/orvan/bin/certreq.sh",
                                                  "chmod 600 /home/orvan/bin/key.pem", "shutdown -r now"}));
    EXPECT_EQ(g_nRestart, 4);
    // sysCheckOS() answers 1 when the given stamp is not the one in the file and 0 when it is.
    for (const char* f : {"/etc/network/interfaces", "/etc/syslog.conf", "/etc/snmp/snmpd.conf", "/etc/ntp.conf",
                          "/etc/openldap/ldap.conf"})
        EXPECT_EQ(sysCheckOS(f, 0x12345678u), 1) << f;
    EXPECT_EQ(sysCheckOS("/etc/ntp.conf", withBit(&s.sntp, 28, CFG_NET_SNTP)), 0);
}

TEST_F(SysOsTest, SecondCallWritesAndRunsNothing) {
    update();
    auto before = times();
    tick();
    update();
    // front() is not reached on an empty list: gtest evaluates the streamed text only when the
    // expectation fails, and then there is a first element.
    EXPECT_TRUE(commands.empty()) << commands.front();
    EXPECT_EQ(g_nRestart, 0);
    EXPECT_TRUE(rewritten(before).empty()) << rewritten(before).front();
}

// One setting changed after the files were current: which files are
// rewritten and which commands run.
TEST_F(SysOsTest, AChangeRewritesItsFilesAndRestartsItsService) {
    // Files and commands are compared whole and in order, so an extra rewrite or restart fails a
    // case just as a missing one does. The changes are lambdas without captures, which convert to
    // the plain function pointer.
    struct Case {
        const char* what;
        void (*change)(CfgRecord*);
        std::vector<std::string> files;
        std::vector<std::string> commands;
        int restart;
    };
    // Syslog and time changes stop and start their service, the directory file runs nothing, and
    // traps, network and name need a restart of the board, which leaves 4 in g_nRestart.
    const Case cases[] = {
        {"syslog port", [](CfgRecord* r) { r->sys.syslog[0].port = 1514; }, {"/etc/syslog.conf"},
         {"/etc/init.d/syslog stop", "/etc/init.d/syslog start"}, 0},
        {"time zone", [](CfgRecord* r) { r->sys.sntp.zone = -5; }, {"/etc/ntp.conf", "/etc/timezone"},
         {"/etc/init.d/ntp stop", "/etc/init.d/ntp start"}, 0},
        {"directory base", [](CfgRecord* r) { cfgTextSet(r->sys.ldap.baseDn, 68, "dc=other"); },
         {"/etc/openldap/ldap.conf"}, {}, 0},
        {"trap port", [](CfgRecord* r) { r->sys.trap[0].port = 1162; }, {"/etc/snmp/snmpd.conf"},
         {"shutdown -r now"}, 4},
        {"gateway", [](CfgRecord* r) { setIp(r->sys.net.gateway, 10, 1, 0, 254); }, {"/etc/network/interfaces"},
         {"shutdown -r now"}, 4},
        // A name that the old one begins with, and no name at all, are new
        // names too (with a new certificate request).
        {"prefix name", [](CfgRecord* r) { cfgTextSet(r->sys.device, CFG_NAME_LEN, "SWITCH_0"); },
         {"/etc/hostname", "/home/orvan/bin/certreq.cfg"},
         {"chmod +x /home/orvan/bin/certreq.sh", "/home/orvan/bin/certreq.sh", "chmod 600 /home/orvan/bin/key.pem",
          "shutdown -r now"},
         4},
        {"empty name", [](CfgRecord* r) { cfgTextSet(r->sys.device, CFG_NAME_LEN, ""); },
         {"/etc/hostname", "/home/orvan/bin/certreq.cfg"},
         {"chmod +x /home/orvan/bin/certreq.sh", "/home/orvan/bin/certreq.sh", "chmod 600 /home/orvan/bin/key.pem",
          "shutdown -r now"},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the fixture with its files brought up to date, so the change of
        // the case before is undone and not counted.
        fixture(&cfgData);
        update();
        auto before = times();
        tick();
        c.change(&cfgData);
        update();
        EXPECT_EQ(rewritten(before), c.files);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(g_nRestart, c.restart);
    }
    // Left by the last case: an empty name gives an empty file, not a default name.
    EXPECT_EQ(root.read("/etc/hostname"), "");
    fixture(&cfgData);
    cfgData.sys.sntp.zone = -5;
    update();
    EXPECT_EQ(root.read("/etc/timezone"), "UTC+5");
    cfgData.sys.sntp.zone = 0;
    update();
    EXPECT_EQ(root.read("/etc/timezone"), "UTC+0");
}

// On the second board of a pair, and on a secondary board, the record in
// force is net2: for the address and for the time and directory bits.
TEST_F(SysOsTest, SecondBoardFollowsNet2) {
    CfgSystem& s = cfgData.sys;
    // Copied while net still has the time and directory bits. After the next lines the two records
    // differ in the address and in these bits, so each file shows which record was used.
    s.net2 = s.net;
    setIp(s.net2.ip, 10, 1, 0, 6);
    s.net.flags = 0x102;      // the first board without time server and directory
    for (int role = 0; role < 2; ++role) {
        SCOPED_TRACE(role == 0 ? "slave" : "secondary");
        g_nSlaveCpu = role == 0;
        g_nSecondaryCpu = role == 1;
        update();
        std::string net = root.read("/etc/network/interfaces");
        EXPECT_NE(net.find("\taddress 10.1.0.6\n"), std::string::npos) << net;
        // Zero shows that the stamp was taken over net2 too, not only the address line.
        EXPECT_EQ(sysCheckOS("/etc/network/interfaces", crcGet2(&s.net2, 52)), 0);
        EXPECT_NE(root.read("/etc/ntp.conf").find("NTP_SERVER=\"10.0.0.3\"\n"), std::string::npos);
        EXPECT_NE(root.read("/etc/openldap/ldap.conf").find("BASE\tdc=example,dc=org\n"), std::string::npos);
        // Back to the first board's files for the next role.
        g_nSlaveCpu = 0;
        g_nSecondaryCpu = 0;
        // Now net counts again. It lacks both service bits, so the time server comes out empty and
        // the directory lines are commented out, and the next role has to write these files anew.
        update();
        EXPECT_NE(root.read("/etc/network/interfaces").find("\taddress 10.1.0.5\n"), std::string::npos);
        EXPECT_NE(root.read("/etc/ntp.conf").find("NTP_SERVER=\"\"\n"), std::string::npos);
        EXPECT_NE(root.read("/etc/openldap/ldap.conf").find("#BASE\n#URI\n\n#TLS_REQCERT\tallow\n"),
                  std::string::npos);
    }
}

TEST_F(SysOsTest, SnmpUserSendsTrapSessionsAndIsRemovedWithoutItsPassPhraseOnTheCommandLine) {
    // With an SNMP user the traps go out as version-3 sessions in place of the trap2sink lines.
    // The commented delete line keeps the user's name readable in the file.
    snmpUser(&cfgData, "snmpmgr", "secret-pass-12345AB");
    update();
    std::string pass = sysSnmpPassPhrase;
    std::string conf = root.read("/etc/snmp/snmpd.conf");
    EXPECT_NE(conf.find("trapsess -v 3 -l authPriv -u snmpmgr 10.0.0.7:162\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("trap2sink"), std::string::npos);
    EXPECT_NE(conf.find("createUser orvan SHA " + pass + " DES " + pass + "\nrouser orvan priv\n\n"
                        "#snmpusm -v 3 -u orvan -l authPriv -a SHA -x DES localhost delete snmpmgr\n"
                        "createUser snmpmgr SHA secret-pass-12345AB DES secret-pass-12345AB\n"
                        "rouser snmpmgr priv\n\n"),
              std::string::npos)
        << conf;
    // No previous user in the first file: the tool is not started.
    for (const std::string& c : commands) EXPECT_EQ(c.find("snmpusm"), std::string::npos) << c;

    // The last byte of the password changes: the file is rewritten and the
    // user of the previous file removed.
    cfgData.user[3].password[18] = 'C';
    // Index 18 is the nineteenth and last character, so a comparison that stops short of the full
    // password would miss this change.
    update();
    EXPECT_NE(root.read("/etc/snmp/snmpd.conf").find("createUser snmpmgr SHA secret-pass-12345AC DES"),
              std::string::npos);
    // Just the removal and the restart: the device name is the same, so no new certificate is
    // requested.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], "SNMPCONFPATH=... snmpusm localhost delete snmpmgr");
    EXPECT_EQ(commands[1], "shutdown -r now");
    std::string log = root.read("/sim/commands.log");
    EXPECT_EQ(log.find(pass), std::string::npos) << log;
    // The tool's own configuration carries the built-in user, its owner only.
    std::string usm = root.read("/home/orvan/bin/snmpusm/snmpusm.conf");
    EXPECT_NE(usm.find("defSecurityName orvan\n"), std::string::npos);
    EXPECT_NE(usm.find("defAuthPassphrase " + pass + "\n"), std::string::npos);
    struct stat st{};
    ASSERT_EQ(stat(PlatPath("/home/orvan/bin/snmpusm/snmpusm.conf"), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A user whose name has a blank is no SNMP user: version-2 traps.
    snmpUser(&cfgData, "snmp mgr", "secret-pass-1");
    update();
    conf = root.read("/etc/snmp/snmpd.conf");
    EXPECT_NE(conf.find("trap2sink\t10.0.0.7:162 "), std::string::npos);
    EXPECT_EQ(conf.find("snmp mgr"), std::string::npos);
    EXPECT_EQ(conf.find("#snmpusm"), std::string::npos);
}

// Texts with line breaks and other control characters never add a line to
// a settings file; the characters are dropped.
TEST_F(SysOsTest, ControlCharactersNeverReachAFile) {
    CfgSystem& s = cfgData.sys;
    cfgTextSet(s.device, CFG_NAME_LEN, "SW\nrocommunity\tx");
    cfgTextSet(s.info, CFG_INFO_LEN, "Room 4\nrwcommunity open\r");
    cfgTextSet(s.ldap.baseDn, sizeof(s.ldap.baseDn), "dc=org\nURI\tldap://1.2.3.4");
    update();
    // snmpd.conf has a rocommunity line of its own, so the first search includes the value from
    // the device name; the bare keyword would be found in a correct file as well.
    for (const char* f : kSettingsFiles) {
        std::string text = root.read(f);
        EXPECT_EQ(text.find("\nrocommunity\tx"), std::string::npos) << f;
        EXPECT_EQ(text.find("\nrwcommunity"), std::string::npos) << f;
        EXPECT_EQ(text.find("\nURI\tldap://1.2.3.4"), std::string::npos) << f;
        EXPECT_EQ(text.find('\r'), std::string::npos) << f;
    }
    // Line break and tab are dropped without a replacement, so the parts run together.
    EXPECT_EQ(root.read("/etc/hostname"), "SWrocommunityx");
    EXPECT_NE(root.read("/home/orvan/bin/certreq.cfg").find("CN = SWrocommunityx\n"), std::string::npos);
    EXPECT_NE(root.read("/etc/snmp/snmpd.conf").find("sysName\t\tSWrocommunityx\nsysDescr\tRoom 4rwcommunity open\n"),
              std::string::npos);
    EXPECT_NE(root.read("/etc/openldap/ldap.conf").find("BASE\tdc=orgURIldap://1.2.3.4\n"), std::string::npos);
    // The cleaned name is the name in force: the next call finds it current.
    update();
    EXPECT_TRUE(commands.empty());
}

// The stops' commands run whatever changed, after the files are current.
TEST_F(SysOsTest, EveryStopRunsItsBoardCommand) {
    struct Case {
        int what;
        const char* message;
        const char* command;
    };
    // Values 1 and 2 share command and message, which is why the message count is compared with
    // the count just before each call.
    const Case cases[] = {{4, "sysUpdateOS(): shutting done cpu", "shutdown -hP now"},
                          {5, "sysUpdateOS(): stopping cpu", "init 1"},
                          {1, "sysUpdateOS(): restarting cpu", "shutdown -r now"},
                          {2, "sysUpdateOS(): restarting cpu", "shutdown -r now"}};
    // Brings the files up to date first; otherwise the first case would also record the
    // certificate commands.
    update();
    logCaptureStart();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int messages = logCount(c.message);
        update(c.what);
        EXPECT_EQ(commands, std::vector<std::string>{c.command});
        // update() has cleared it, so this call set the 4, for the halt and for init 1 as well as
        // for the restarts.
        EXPECT_EQ(g_nRestart, 4);
        EXPECT_EQ(logCount(c.message), messages + 1);
    }
    logCaptureStop();
}

}  // namespace

namespace {

// The firmware binary on a fresh root: the first start writes the settings
// files and reboots once (the process is executed again); the start after
// it finds every stamp current. A second run on the same root runs nothing.
TEST(SysOsFirstStart, FreshRootRebootsOnceAndThenFindsEveryStampCurrent) {
    TempRoot root(false);
    std::string chassis = "matrix 48\nroles 00\nloopback off\nfront-switch off\n";
    int offset = lanFreePortOffset();
    {
        // The inner block ends the first process object before the second is started on the same
        // root.
        FirmwareProcess fw;
        ASSERT_TRUE(fw.start(root.dir, chassis, 20.0, {"--port-offset", std::to_string(offset)}));
        ASSERT_TRUE(fw.waitFor("taskMAIN: ready", 40000)) << fw.output();
        std::string out = fw.output();
        EXPECT_EQ(countOf(out, "sim: reboot: restarting the process"), 1) << out;
        // One ready line for two runs of the program: the first run reboots before it gets that
        // far.
        EXPECT_EQ(countOf(out, "taskMAIN: ready"), 1);
        std::string log = root.read("/sim/commands.log");
        EXPECT_EQ(countOf(log, "shutdown -r now"), 1) << log;
        // The line breaks on both sides leave out the chmod line, which names the script too.
        EXPECT_EQ(countOf(log, "\n/home/orvan/bin/certreq.sh\n"), 1) << log;
        EXPECT_EQ(root.read("/etc/hostname"), "SWITCH_01");
        for (const char* f : {"/etc/network/interfaces", "/etc/syslog.conf", "/etc/snmp/snmpd.conf", "/etc/ntp.conf",
                              "/etc/openldap/ldap.conf"})
            EXPECT_EQ(root.read(f).substr(0, 2), "# ") << f;
        fw.signal(SIGTERM);
        EXPECT_TRUE(fw.waitExit(20000));
    }
    // Read after the first process has ended, so no late command can come between this copy and
    // the comparison.
    std::string before = root.read("/sim/commands.log");
    FirmwareProcess again;
    ASSERT_TRUE(again.start(root.dir, chassis, 20.0, {"--port-offset", std::to_string(offset)}));
    ASSERT_TRUE(again.waitFor("taskMAIN: ready", 40000)) << again.output();
    std::string out = again.output();
    EXPECT_EQ(countOf(out, "sim: reboot"), 0) << out;
    EXPECT_EQ(countOf(out, "sysUpdateOS(): /"), 0) << out;
    EXPECT_EQ(root.read("/sim/commands.log"), before);
    again.signal(SIGTERM);
    EXPECT_TRUE(again.waitExit(20000));
}

}  // namespace

#include <mutex>
#include <pthread.h>

#include "SIM.h"
#include "TSK.h"

namespace {

// The commands arrive on the main task's thread while the test runs on another, so the list is
// written and read under this lock.
std::mutex stopCommandsMutex;
std::vector<std::string> stopCommands;
int recordStopCommand(const char* command) {
    std::lock_guard<std::mutex> lock(stopCommandsMutex);
    stopCommands.emplace_back(command);
    return 0;
}

// The restart a new user asks for after renaming the device and saving (as
// '{G' 2 does): the main task's stop path reads the saved file, writes the
// new host name and certificate request and reboots.
TEST(SysOsStop, RestartAfterARenameWritesTheNewHostNameAndReboots) {
    TempRoot root;
    stopCommands.clear();
    platClockScale(20.0);
    // The rows are global and may still hold the state of earlier tasks; from row 1 on they are
    // set back to stopped and not ready before the new task is created.
    for (int row = 1; row < TASK_COUNT; ++row) {
        taskData[row].ready = 0;
        taskData[row].state = TASK_STOPPED;
        taskData[row].count = 0;
    }
    ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
    ASSERT_EQ(simLoadText("matrix 48\nroles 00\nloopback off\nfront-switch off\n"), 0);
    ASSERT_EQ(simStart(), 0);
    settingsCurrent(recordStopCommand);
    g_nRestart = 0;
    nSwitchValue = 0;
    ASSERT_EQ(taskCreate(TASK_MAIN), 0);
    // The rename must not run into the task's start, so the test waits for the ready mark first.
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_MAIN].ready != 0; }, 30000));
    EXPECT_EQ(root.read("/etc/hostname"), "SWITCH_01");

    cfgTextSet(cfgData.sys.device, CFG_NAME_LEN, "ROOM_4_MATRIX");
    // The stop path works from the saved file, so a change in cfgData alone would not do: the
    // record is copied and stored before the restart is requested.
    memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
    ASSERT_EQ(sysSave(-1, &cfgTemp), 0);
    // Set last, because the main task watches this from its own thread and may begin to stop at
    // once.
    g_nRestart = 1;
    EXPECT_TRUE(waitUntil([] { return taskData[TASK_MAIN].state == TASK_STOPPED; }, 30000));
    // The join makes sure the thread has ended before the simulation, the hook and the clock scale
    // are taken away.
    pthread_join(taskData[TASK_MAIN].thread, nullptr);
    simStop();
    platSetCommandHook(nullptr);
    platClockScale(1.0);
    // Kept aside and cleared before the expectations: a failed assertion leaves the test at once
    // and would hand the request on to later tests.
    int restart = g_nRestart;
    g_nRestart = 0;

    EXPECT_EQ(restart, 4);
    // On the heap because the record is several hundred thousand bytes long. Reading the file back
    // shows that the new name was stored, not just held in memory.
    CfgRecord* saved = new CfgRecord;
    ASSERT_EQ(sysOpen(-1, saved), 0);
    char device[CFG_NAME_LEN + 1];
    cfgTextGet(device, sizeof(device), saved->sys.device, CFG_NAME_LEN);
    delete saved;
    EXPECT_STREQ(device, "ROOM_4_MATRIX");
    EXPECT_EQ(root.read("/etc/hostname"), "ROOM_4_MATRIX");
    EXPECT_NE(root.read("/home/orvan/bin/certreq.cfg").find("CN = ROOM_4_MATRIX\n"), std::string::npos);
    std::string log = root.read("/sim/commands.log");
    EXPECT_NE(log.find("/home/orvan/bin/certreq.sh\n"), std::string::npos) << log;
    EXPECT_NE(log.find("shutdown -r now\n"), std::string::npos) << log;
    std::lock_guard<std::mutex> lock(stopCommandsMutex);
    ASSERT_FALSE(stopCommands.empty());
    EXPECT_EQ(stopCommands.back(), "shutdown -r now");
}

}  // namespace
