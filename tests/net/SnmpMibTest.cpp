// The SNMP subagent as the firmware runs it on the simulated chassis, read
// through a real master agent (snmpd) with the command-line clients.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SNMP.h"
#include "TestSupport.h"
#include "net/LanPeer.h"
#include "net/SnmpPeer.h"

namespace {

const std::string root = snmpRootText();

bool startFirmware(FirmwareProcess& fw, const std::string& rootDir, const SnmpPeer& peer,
                   const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"--root", rootDir, "--chassis",
                                  std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/default.conf",
                                  "--time-scale", "10", "--port-offset", std::to_string(lanFreePortOffset()),
                                  "--agentx", peer.agentX()};
    args.insert(args.end(), more.begin(), more.end());
    return fw.startArgs(rootDir, args);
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

}  // namespace
