// The SNMP subagent as the firmware runs it on the simulated chassis, read
// through a real master agent (snmpd) with the command-line clients.
#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <pthread.h>
#include <string>
#include <vector>

#include "CFG.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "PLAT.h"
#include "SNMP.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"
#include "net/SnmpPeer.h"

namespace {

const std::string root = snmpRootText();

// Starts the firmware on the default chassis as a subagent of peer; offset
// receives its port offset.
bool startFirmware(FirmwareProcess& fw, const std::string& rootDir, const SnmpPeer& peer, int* offset = nullptr) {
    int o = lanFreePortOffset();
    if (offset != nullptr) *offset = o;
    std::vector<std::string> args{"--root", rootDir, "--chassis",
                                  std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                  "--time-scale", "10", "--port-offset", std::to_string(o),
                                  "--agentx", peer.agentX()};
    return fw.startArgs(rootDir, args);
}

// The firmware with its peers, up and serving the MIB (the switching task
// has made the records of the chassis's four extenders).
struct RunningMatrix {
    TempRoot tmp{false};
    SnmpPeer peer;
    FirmwareProcess fw;
    int offset = 0;
    bool up() {
        if (!peer.start(tmp.dir + "/snmp")) return false;
        if (!startFirmware(fw, tmp.dir, peer, &offset)) return false;
        if (!fw.waitFor("taskSNMP: master agent connected", 30000)) return false;
        if (!fw.waitFor("swHandleNewExtender(): new CON 3002", 30000)) return false;
        return waitUntil([&] { return peer.getValue(root + ".3.1.1.2.8") == "STRING: \"taskSNMP\""; }, 10000);
    }
    std::string value(const std::string& rel) const { return peer.getValue(root + rel); }
};

bool oidLess(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// A row's handler called as the library calls it (the row's name made
// full), for the mappings a running default chassis does not show.
struct HandlerAnswer {
    bool found = false;
    std::string name;      // the name answered, relative to the root
    uint32_t number = 0;   // an integer or gauge answer
    std::string text;      // a text answer
};

HandlerAnswer ask(const std::string& row, const std::string& rel, int exact) {
    HandlerAnswer a;
    const std::vector<unsigned long> base = snmpOidParse(root);
    const std::vector<unsigned long> rowName = snmpOidParse(row);
    for (const variable& v : snmpVariables) {
        if (v.namelen != rowName.size() || !std::equal(rowName.begin(), rowName.end(), v.name)) continue;
        variable full = v;
        std::copy(base.begin(), base.end(), full.name);
        std::copy(rowName.begin(), rowName.end(), full.name + base.size());
        full.namelen = static_cast<u_char>(base.size() + rowName.size());
        std::vector<unsigned long> asked = base;
        if (!rel.empty())
            for (unsigned long x : snmpOidParse(rel)) asked.push_back(x);
        oid name[MAX_OID_LEN];
        std::copy(asked.begin(), asked.end(), name);
        size_t length = asked.size();
        size_t varLen = 0;
        WriteMethod* write = nullptr;
        u_char* p = full.findVar(&full, name, &length, exact, &varLen, &write);
        if (p == nullptr) return a;
        a.found = true;
        a.name = snmpOidText(name + base.size(), length - base.size());
        if (full.type == ASN_OCTET_STR) a.text.assign(reinterpret_cast<const char*>(p), varLen);
        else if (varLen == 4) memcpy(&a.number, p, 4);
        return a;
    }
    ADD_FAILURE() << "no row " << row;
    return a;
}

// The tables of a matrix in a grid map their rows into its own range, and
// the ID columns answer 0 for a number outside the table they name.
TEST(SnmpMibHandlerTest, RowsMapIntoTheOwnRangeAndIdsNeedValidNumbers) {
    g_nModulCount = 6;
    g_nPortCount = 48;
    cfgData.grid.own.firstModul = 7;
    cfgData.grid.own.firstPort = 49;
    strcpy(modList[0].version, "THIS BOARD");
    strcpy(modList[7].version, "SLOT SEVEN");
    modList[8].status = 0x4F;
    EXPECT_EQ(ask(".3.2.1.3", ".3.2.1.3.0", 1).text, "THIS BOARD");
    EXPECT_EQ(ask(".3.2.1.3", ".3.2.1.3.1", 1).text, "SLOT SEVEN");
    EXPECT_EQ(ask(".3.2.1.2", ".3.2.1.2.2", 1).number, 0x4Fu);
    EXPECT_FALSE(ask(".3.2.1.3", ".3.2.1.3.7", 1).found);

    cfgData.port[49].ext = 5;   // port 2 of this matrix is port 50
    cfgData.ext[4].id = 90000050;
    cfgData.port[50].ext = 2049;
    EXPECT_EQ(ask(".3.3.1.4", ".3.3.1.4.2", 1).number, 5u);
    EXPECT_EQ(ask(".3.3.1.5", ".3.3.1.5.2", 1).number, 90000050u);
    EXPECT_EQ(ask(".3.3.1.5", ".3.3.1.5.3", 1).number, 0u);
    EXPECT_FALSE(ask(".3.3.1.5", ".3.3.1.5.49", 1).found);

    // CPU 3 virtual on real CPU 4; CPU 5 names CPU 4 without being virtual.
    cfgData.cpu[2].flags = CFG_FLAG_USED | 0x10000;
    cfgData.cpu[2].realCpu = 4;
    cfgData.cpu[3].id = 1004;
    cfgData.cpu[4].flags = CFG_FLAG_USED;
    cfgData.cpu[4].realCpu = 4;
    cfgData.cpu[5].flags = CFG_FLAG_USED | 0x10000;
    cfgData.cpu[5].realCpu = 513;
    cfgData.cpu[2].ownerCon = 1025;
    EXPECT_EQ(ask(".3.5.1.5", ".3.5.1.5.3", 1).number, 1004u);
    EXPECT_EQ(ask(".3.5.1.5", ".3.5.1.5.5", 1).number, 0u);
    EXPECT_EQ(ask(".3.5.1.5", ".3.5.1.5.6", 1).number, 0u);
    EXPECT_EQ(ask(".3.5.1.7", ".3.5.1.7.3", 1).number, 0u);
    EXPECT_EQ(ask(".3.5.1.4", ".3.5.1.4.6", 1).number, 513u);

    // A GETNEXT far past the last index and a huge index end the column.
    EXPECT_FALSE(ask(".3.5.1.5", ".3.5.1.5.512", 0).found);
    EXPECT_FALSE(ask(".3.5.1.5", ".3.5.1.5.4294967295.1", 0).found);
    HandlerAnswer next = ask(".3.5.1.5", ".3.5.1.5.511.4294967295", 0);
    EXPECT_EQ(next.name, ".3.5.1.5.512");
    // An empty port table (no ports yet) answers nothing.
    g_nPortCount = 0;
    EXPECT_FALSE(ask(".3.3.1.1", ".3.3.1.1", 0).found);
}

// The harness itself: both peers run on their own ports, a client trap
// reaches the reader with its variables, and snmpd's own start trap does not.
TEST(SnmpPeerTest, PeersRunAndTheTrapReaderSeesOnlyOtherTraps) {
    TempRoot tmp(false);
    SnmpPeer peer;
    ASSERT_TRUE(peer.start(tmp.dir + "/snmp")) << peer.agentLog();
    std::string sent = peer.run({"snmptrap", "-v2c", "-c", "public", "udp:127.0.0.1:" + std::to_string(peer.trapPort),
                                 "", root + ".5.0.7", root + ".4.30.0", "i", "5"});
    ASSERT_TRUE(waitUntil([&] { return !peer.traps().empty(); }, 10000)) << sent;
    std::vector<SnmpTrapSeen> t = peer.traps();
    ASSERT_EQ(t.size(), 1u) << t[0].raw;
    EXPECT_EQ(t[0].trapOid, root + ".5.0.7");
    EXPECT_EQ(t[0].value(root + ".4.30.0"), "INTEGER: 5");
    pid_t agent = peer.agentPid, receiver = peer.trapPid;
    peer.stop();
    EXPECT_EQ(peer.agentPid, -1);
    EXPECT_NE(kill(agent, 0), 0);
    EXPECT_NE(kill(receiver, 0), 0);
}

// The firmware connects as a subagent through --agentx and answers a GET.
TEST(SnmpMibTest, FirmwareServesTheMibThroughTheMaster) {
    TempRoot tmp(false);
    SnmpPeer peer;
    ASSERT_TRUE(peer.start(tmp.dir + "/snmp"));
    FirmwareProcess fw;
    ASSERT_TRUE(startFirmware(fw, tmp.dir, peer));
    ASSERT_TRUE(fw.waitFor("taskSNMP: master agent connected", 30000)) << fw.output();
    ASSERT_TRUE(waitUntil([&] { return peer.getValue(root + ".3.1.1.2.8") == "STRING: \"taskSNMP\""; }, 10000))
        << peer.get({root + ".3.1.1.2.8"});
    fw.kill();
}

// A walk of the whole MIB: every name greater than the one before, the
// scalars of .1, .2 and .4 included, each table column with every index
// from its first to its last.
TEST(SnmpMibTest, WalkIsIncreasingAndComplete) {
    RunningMatrix m;
    ASSERT_TRUE(m.up()) << m.fw.output() << m.peer.agentLog();
    std::vector<SnmpLine> walk = SnmpPeer::lines(m.peer.walk(root));
    ASSERT_FALSE(walk.empty());

    const std::vector<unsigned long> base = snmpOidParse(root);
    std::vector<unsigned long> last;
    std::vector<std::string> scalars;
    // Table and column -> the indexes in the order they came.
    std::map<std::pair<unsigned long, unsigned long>, std::vector<unsigned long>> columns;
    for (const SnmpLine& l : walk) {
        std::vector<unsigned long> o = snmpOidParse(l.oid);
        ASSERT_TRUE(std::equal(base.begin(), base.end(), o.begin())) << l.oid;
        ASSERT_TRUE(last.empty() || oidLess(last, o)) << snmpOidText(last.data(), last.size()) << " then " << l.oid;
        last = o;
        std::vector<unsigned long> rel(o.begin() + base.size(), o.end());
        if (rel.size() == 5 && rel[0] == 3 && rel[2] == 1) {
            columns[{rel[1], rel[3]}].push_back(rel[4]);
        } else {
            scalars.push_back(snmpOidText(rel.data(), rel.size()));
        }
    }
    std::vector<std::string> wantScalars{".1.1.0", ".1.2.0", ".1.3.0", ".2.1.0", ".2.2.0", ".2.3.0"};
    for (int n : {1, 2, 10, 11, 12, 20, 21, 30, 31, 32, 33, 34, 40, 41, 42, 43, 50, 51, 52, 53})
        wantScalars.push_back(".4." + std::to_string(n) + ".0");
    EXPECT_EQ(scalars, wantScalars);

    // Table: columns, first and last index (the default chassis: six slots
    // of this matrix, 48 ports).
    struct Table {
        unsigned long table, columns, first, last;
    };
    const Table tables[] = {{1, 5, 0, 11}, {2, 3, 0, 6}, {3, 5, 1, 48}, {4, 9, 1, 2048}, {5, 7, 1, 512}, {6, 7, 1, 1024}};
    size_t seenColumns = 0;
    for (const Table& t : tables) {
        for (unsigned long c = 1; c <= t.columns; ++c) {
            SCOPED_TRACE(testing::Message() << "table " << t.table << " column " << c);
            const std::vector<unsigned long>& got = columns[{t.table, c}];
            ASSERT_EQ(got.size(), t.last - t.first + 1);
            for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], t.first + k);
            ++seenColumns;
        }
    }
    EXPECT_EQ(columns.size(), seenColumns);
    m.fw.kill();
}

// What single requests answer: a GET of a column without an index is no
// instance; a GETNEXT of a name below an instance (longer than an instance)
// gives the next greater instance; the real-CPU ID of a computer that is not
// virtual is 0; row 0 of the slot table is this board; the configuration's
// names and the task table come as stored and running.
TEST(SnmpMibTest, RequestsAnswerTheirInstances) {
    RunningMatrix m;
    ASSERT_TRUE(m.up()) << m.fw.output() << m.peer.agentLog();

    for (const char* column : {".3.4.1.3", ".3.1.1.2", ".3.5.1.5", ".3.4.1.3.1.0", ".3.4.1.3.0", ".3.4.1.3.2049",
                               ".3.1.1.2.12", ".1.1", ".1.1.0.0", ".4.30"}) {
        SCOPED_TRACE(column);
        EXPECT_NE(m.value(column).find("No Such"), std::string::npos) << m.value(column);
    }

    struct Next {
        const char* asked;
        const char* answered;
    };
    const Next nexts[] = {
        {".3.4.1.3.5.7", ".3.4.1.3.6"},        {".3.4.1.3.5.7.9.1", ".3.4.1.3.6"},
        {".3.4.1.3.2048.1", ".3.4.1.4.1"},     {".3.1.1.2.11.3", ".3.1.1.3.0"},
        {".3.4.1.3.0.5", ".3.4.1.3.1"},        {".3.1.1.5.11.0", ".3.2.1.1.0"},
        {".3.6.1.7.1024.0", ".4.1.0"},         {".3.3.1.5.48.1", ".3.4.1.1.1"},
        {"", ".1.1.0"},                        {".1", ".1.1.0"},
        {".1.1.0", ".1.2.0"},                  {".1.3.0", ".2.1.0"},
        {".2.3.0.1", ".3.1.1.1.0"},            {".3.6", ".3.6.1.1.1"},
        {".4.2.0", ".4.10.0"},                 {".4.53", ".4.53.0"},
    };
    std::vector<std::string> asked;
    for (const Next& n : nexts) asked.push_back(root + n.asked);
    std::vector<SnmpLine> got = SnmpPeer::lines(m.peer.getNext(asked));
    ASSERT_EQ(got.size(), std::size(nexts)) << m.peer.getNext(asked);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].oid, root + nexts[i].answered) << nexts[i].asked;
    // After the last object the walk leaves the MIB.
    std::vector<SnmpLine> after = SnmpPeer::lines(m.peer.getNext({root + ".4.53.0"}));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].oid.rfind(root, 0), 0u) << after[0].oid;

    EXPECT_EQ(m.value(".3.5.1.3.1"), "INTEGER: 1001");
    EXPECT_EQ(m.value(".3.5.1.5.1"), "INTEGER: 0");
    EXPECT_EQ(m.value(".3.5.1.5.2"), "INTEGER: 0");
    EXPECT_EQ(m.value(".3.2.1.1.0"), "INTEGER: 0");
    EXPECT_EQ(m.value(".3.2.1.3.0").rfind("STRING: \"ZEMR", 0), 0u) << m.value(".3.2.1.3.0");
    EXPECT_EQ(m.value(".3.2.1.3.1").rfind("STRING: \"ZIO", 0), 0u) << m.value(".3.2.1.3.1");
    EXPECT_EQ(m.value(".2.3.0"), "STRING: \"SWITCH_01\"");
    EXPECT_EQ(m.value(".3.1.1.2.0"), "STRING: \"taskMAIN\"");
    EXPECT_EQ(m.value(".3.1.1.3.8"), "INTEGER: " + std::to_string(TASK_ACTIVE)) << "the task answering is active";
    EXPECT_EQ(m.value(".3.3.1.5.9"), "INTEGER: 90000009");
    EXPECT_EQ(m.value(".3.4.1.9.1"), "INTEGER: 1");   // the first extender belongs to a CPU
    EXPECT_EQ(m.value(".3.4.1.8.1"), "INTEGER: 1001");
    EXPECT_EQ(m.value(".3.4.1.9.3"), "INTEGER: 2");   // the third to a CON
    EXPECT_EQ(m.value(".3.4.1.9.2048"), "INTEGER: 0");
    m.fw.kill();
}

// The values follow the matrix: a switch through the API shows in the CON
// table, an attached extender in the port and extender tables.
TEST(SnmpMibTest, ValuesFollowASwitchAndAnAttachedExtender) {
    RunningMatrix m;
    ASSERT_TRUE(m.up()) << m.fw.output() << m.peer.agentLog();
    ASSERT_EQ(m.value(".3.6.1.3.1"), "INTEGER: 3001");
    EXPECT_EQ(m.value(".3.6.1.6.1"), "INTEGER: 0");
    EXPECT_EQ(m.value(".3.6.1.7.1"), "INTEGER: 0");

    crcInit();
    LanClient c;
    ASSERT_TRUE(c.connect(LAN_PORT_API + m.offset, 5000));
    ASSERT_TRUE(c.send(lanSwitchFrame(1001, 3001)));
    Bytes a = c.answer(5000);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(a[0], BIN_ACK);
    ASSERT_TRUE(waitUntil([&] { return m.value(".3.6.1.7.1") == "INTEGER: 1001"; }, 10000)) << m.value(".3.6.1.7.1");
    EXPECT_EQ(m.value(".3.6.1.6.1"), "INTEGER: 1");

    EXPECT_EQ(m.value(".3.3.1.4.11"), "INTEGER: 0");
    EXPECT_EQ(m.fw.control("extender attach 11 con"), "ok\n");
    ASSERT_TRUE(waitUntil([&] { return m.value(".3.3.1.5.11") == "INTEGER: 90000011"; }, 10000))
        << m.value(".3.3.1.5.11") << m.fw.output();
    std::string ext = m.value(".3.3.1.4.11");
    ASSERT_EQ(ext.rfind("INTEGER: ", 0), 0u);
    std::string row = ext.substr(9);
    EXPECT_EQ(m.value(".3.4.1.3." + row), "INTEGER: 90000011");
    EXPECT_EQ(m.value(".3.4.1.5." + row), "INTEGER: 11");
    EXPECT_EQ(m.value(".3.4.1.9." + row), "INTEGER: 2");
    m.fw.kill();
}

// After the master agent restarts the subagent registers again within about
// a second (the AgentX ping), and says so in the log.
TEST(SnmpMibTest, ServesAgainSoonAfterTheMasterRestarts) {
    RunningMatrix m;
    ASSERT_TRUE(m.up()) << m.fw.output() << m.peer.agentLog();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        m.peer.stopAgent();
        ASSERT_TRUE(waitUntil([&] { return countOf(m.fw.output(), "taskSNMP: master agent lost") == round + 1; }, 10000))
            << m.fw.output();
        ASSERT_TRUE(m.peer.startAgent());
        auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitUntil([&] { return m.value(".3.1.1.2.8") == "STRING: \"taskSNMP\""; }, 10000));
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        // About a second on an idle machine; the bound holds under load.
        EXPECT_LT(ms, 5000);
        RecordProperty("serves_again_ms_" + std::to_string(round), static_cast<int>(ms));
        EXPECT_EQ(countOf(m.fw.output(), "taskSNMP: master agent connected"), round + 2);
    }
    m.fw.kill();
}

// Start-up does not wait for a master agent: the task is ready without
// one and registers once the master comes.
TEST(SnmpMibTest, StartsWithoutAMasterAndRegistersWhenItComes) {
    TempRoot tmp(false);
    SnmpPeer peer;
    ASSERT_TRUE(peer.start(tmp.dir + "/snmp"));
    peer.stopAgent();
    FirmwareProcess fw;
    ASSERT_TRUE(startFirmware(fw, tmp.dir, peer));
    ASSERT_TRUE(fw.waitFor("taskSNMP: ready", 30000)) << fw.output();
    EXPECT_NE(fw.output().find("taskSNMP: no master agent at " + peer.agentX()), std::string::npos);
    ASSERT_TRUE(fw.waitFor("taskOSD1: ready", 30000)) << fw.output();
    ASSERT_TRUE(peer.startAgent());
    ASSERT_TRUE(fw.waitFor("taskSNMP: master agent connected", 10000)) << fw.output();
    EXPECT_TRUE(waitUntil([&] { return peer.getValue(root + ".3.1.1.2.8") == "STRING: \"taskSNMP\""; }, 10000));
    fw.kill();
}

// The task in a process of its own (the library starts once per process):
// the stop requests 1 and 2 and the switch value leave it answering, the
// final stop (4 or 6) ends it and the master no longer serves its rows. The
// exit code names the first check that failed.
int stopCycle(int finalStop) {
    TempRoot tmp;
    SnmpPeer peer;
    if (!peer.start(tmp.dir + "/snmp")) return 10;
    if (platSetAgentXSocket(peer.agentX().c_str()) != 0) return 11;
    g_nRestart = 0;
    nSwitchValue = 0;
    if (taskCreate(TASK_SNMP) != 0) return 12;
    TaskEntry& t = taskData[TASK_SNMP];
    const std::string taskName = root + ".3.1.1.2.8";
    if (!waitUntil([&] { return t.ready == -1 && snmpAgentConnected(); }, 10000)) return 13;
    if (!waitUntil([&] { return peer.getValue(taskName) == "STRING: \"taskSNMP\""; }, 10000)) return 14;
    for (int other : {1, 2}) {
        g_nRestart = other;
        nSwitchValue = 1;
        sleepMS(100);
        if (peer.getValue(taskName) != "STRING: \"taskSNMP\"") return 20 + other;
        if (t.ready != -1 || t.state == TASK_STOPPED) return 25 + other;
    }
    g_nRestart = finalStop;
    if (!waitUntil([&] { return t.state == TASK_STOPPED; }, 5000)) return 30;
    pthread_join(t.thread, nullptr);
    if (t.ready != 0 || snmpAgentConnected()) return 31;
    if (peer.getValue(taskName).find("No Such") == std::string::npos) return 32;
    return 0;
}

TEST(SnmpTaskTest, StopsOnlyAtPowerOffAndLeave) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int stop : {4, 6}) {
        SCOPED_TRACE(stop);
        EXPECT_EXIT(_exit(stopCycle(stop)), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
