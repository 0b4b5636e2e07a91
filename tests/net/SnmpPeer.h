// SnmpPeer: a real SNMP master agent (snmpd, AgentX master) and a trap
// receiver (snmptrapd) run as children in a test's own folder on free ports,
// and the command-line clients that read the agent. The library's
// configuration, persistent and MIB folders of every child lie in that
// folder, so nothing of the host's SNMP files is read or written.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// One trap as the receiver got it: its trap OID and its variables in order
// (name and the value text after "TYPE: ").
struct SnmpTrapSeen {
    std::string trapOid;
    std::vector<std::pair<std::string, std::string>> vars;
    std::string raw;
    // The value text of a variable by its name; empty when it is missing.
    std::string value(const std::string& name) const;
};

// One line of a walk or a get: the numeric name and the value text as
// "TYPE: value" (or the tool's text for a missing object).
struct SnmpLine {
    std::string oid;
    std::string value;
};

struct SnmpPeer {
    std::string dir;          // the peers' folder (configuration, logs, persistent files)
    int agentPort = 0;        // snmpd's UDP port (the clients' address)
    int agentXPort = 0;       // the AgentX master socket (TCP)
    int trapPort = 0;         // snmptrapd's UDP port
    pid_t agentPid = -1;
    pid_t trapPid = -1;

    // Takes free ports, writes both configuration files in folder (made
    // when missing) and starts snmpd and snmptrapd; false when either does
    // not come up.
    bool start(const std::string& folder);
    // snmpd alone, on the same ports (a restart of the master).
    bool startAgent();
    void stopAgent();
    bool startTrapReceiver();
    void stopTrapReceiver();
    // Both stopped by their PIDs and waited for.
    void stop();
    ~SnmpPeer();

    // The subagent's address of the master: "tcp:127.0.0.1:P".
    std::string agentX() const;

    // snmpwalk / snmpget / snmpgetnext -v2c -c public -On: the tool's
    // standard output (and error), and its lines parsed.
    std::string walk(const std::string& oid, int timeoutMs = 600000) const;
    std::string get(const std::vector<std::string>& oids) const;
    std::string getNext(const std::vector<std::string>& oids) const;
    static std::vector<SnmpLine> lines(const std::string& output);
    // The value text of a get of one OID ("INTEGER: 0"); the tool's message
    // when there is no such object.
    std::string getValue(const std::string& oid) const;

    // The traps snmptrapd has received so far, in order, without snmpd's
    // own start and stop notifications.
    std::vector<SnmpTrapSeen> traps() const;
    // What snmpd wrote (for the subagent's registrations and errors).
    std::string agentLog() const;

    // Runs a client tool with the peers' environment; its output.
    std::string run(const std::vector<std::string>& args, int timeoutMs = 20000) const;
};

// An OID text (".1.3.6.1") as numbers, and the other way round.
std::vector<unsigned long> snmpOidParse(const std::string& text);
std::string snmpOidText(const unsigned long* oid, size_t len);
// The MIB root of the firmware as text (".1.3.6.1.4.1.N.1").
std::string snmpRootText();
