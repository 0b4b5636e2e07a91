/*
 * Runs snmpd and snmptrapd as child processes on loopback ports and reads them through the
 * command-line clients, whose text output is parsed into names and values. start() must come
 * first: it sets the folder and the ports that all later calls build their file names and
 * addresses from. Each child writes to a file in that folder, and those files are the only channel
 * back: start-up is detected, traps are collected and client answers are read by reading them. The
 * two daemons can be stopped and started singly, on the same ports, until stop() or the destructor
 * ends both.
 */
#include "SnmpPeer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../support/ChildProcess.h"
#include "SNMP.h"

namespace {

// Numbers the snmpd logs and the client output files, so that no two runs in this process share a
// name.
std::atomic<int> runCounter{0};

// Binding to port 0 lets the kernel choose a free port, which getsockname() then reads back. The
// socket is closed again so that a child can bind the number itself. 0 means that a step failed.
int freePort(int type) {
    int fd = socket(AF_INET, type, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
        socklen_t len = sizeof(a);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// A UDP port that is also free for TCP and the other way round is not
// needed: each port is used with one protocol only.
int freeDistinctPort(int type, std::initializer_list<int> taken) {
    // Asks again while the kernel's choice is 0 or already in taken; after 50 tries the result is
    // 0, which start() treats as failure.
    for (int tries = 0; tries < 50; ++tries) {
        int p = freePort(type);
        bool clash = p == 0;
        for (int t : taken) clash = clash || p == t;
        if (!clash) return p;
    }
    return 0;
}

// A file that is missing gives an empty string, so the polling callers can read a log before its
// child has created it.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

// The environment of every child: the library's folders in dir and the
// system folders on the search path.
std::vector<std::string> childEnvironment(const std::string& dir) {
    std::vector<std::string> own;
    own.push_back("SNMPCONFPATH=" + dir);
    own.push_back("SNMP_PERSISTENT_DIR=" + dir + "/persist");
    own.push_back("MIBDIRS=" + dir);
    own.push_back("MIBS=");
    own.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    return childEnvWith(own);
}

// Starts a program with its output in outFile; its PID or -1.
pid_t spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& outFile) {
    return childStart(args, childEnvironment(dir), outFile, false);
}

// Reads the whole file again every 10 ms until the text appears. A child that has exited ends the
// wait early with false, and the waitpid() that notices this also collects its exit status.
bool waitForText(const std::string& file, const std::string& text, pid_t pid, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (readFile(file).find(text) != std::string::npos) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// "NAME = TYPE: value" parts of a trap's line, separated by tabs.
std::pair<std::string, std::string> splitBinding(const std::string& part) {
    // Splits at the first " = " only, so a value that contains the same characters stays whole:
    // ".1.1.0 = STRING: a = b" gives ".1.1.0" and "STRING: a = b".
    size_t eq = part.find(" = ");
    if (eq == std::string::npos) return {trim(part), ""};
    return {trim(part.substr(0, eq)), trim(part.substr(eq + 3))};
}

constexpr const char* TRAP_OID_NAME = ".1.3.6.1.6.3.1.1.4.1.0";

// snmpd's own notifications: the generic traps (cold start and the others)
// and the agent's start, stop and restart notifications.
bool agentOwnTrap(const std::string& trapOid) {
    // rfind(prefix, 0) == 0 tests for a prefix. The dot at the end of each prefix keeps a longer
    // number, such as 50 in place of 5, from matching.
    return trapOid.rfind(".1.3.6.1.6.3.1.1.5.", 0) == 0 || trapOid.rfind(".1.3.6.1.4.1.8072.4.0.", 0) == 0;
}

}  // namespace

std::string SnmpTrapSeen::value(const std::string& name) const {
    for (const auto& v : vars)
        if (v.first == name) return v.second;
    return "";
}

bool SnmpPeer::start(const std::string& folder) {
    dir = folder;
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/persist").c_str(), 0755);
    agentPort = freeDistinctPort(SOCK_DGRAM, {});
    trapPort = freeDistinctPort(SOCK_DGRAM, {agentPort});
    agentXPort = freeDistinctPort(SOCK_STREAM, {agentPort, trapPort});
    if (agentPort == 0 || trapPort == 0 || agentXPort == 0) return false;
    std::ostringstream agent;
    agent << "agentAddress udp:127.0.0.1:" << agentPort << "\n"
          << "master agentx\n"
          << "agentXSocket tcp:127.0.0.1:" << agentXPort << "\n"
          << "rocommunity public 127.0.0.1\n"
          << "trap2sink 127.0.0.1:" << trapPort << " public\n";
    writeFile(dir + "/snmpd.conf", agent.str());
    writeFile(dir + "/snmptrapd.conf", "disableAuthorization yes\n");
    // The receiver comes up first, so it is already listening when snmpd, whose trap2sink points
    // at it, starts. If it fails, snmpd is not started.
    return startTrapReceiver() && startAgent();
}

bool SnmpPeer::startAgent() {
    // A positive PID counts as running, so a restart needs stopAgent() before this call.
    if (agentPid > 0) return true;
    // Each start's output follows the earlier ones', so that a restart's
    // messages are not mistaken for the first start's.
    std::string file = dir + "/snmpd." + std::to_string(runCounter++) + ".log";
    agentPid = spawn(dir, {"snmpd", "-f", "-Lo", "-C", "-c", dir + "/snmpd.conf"}, file);
    if (agentPid <= 0) return false;
    // Listed before the wait below, so agentLog() also shows the output of a start that failed.
    std::ofstream(dir + "/snmpd.logs", std::ios::app) << file << "\n";
    if (!waitForText(file, "NET-SNMP version", agentPid, 10000)) {
        stopAgent();
        return false;
    }
    return true;
}

void SnmpPeer::stopAgent() { childStop(agentPid); }

bool SnmpPeer::startTrapReceiver() {
    if (trapPid > 0) return true;
    // The name is fixed because traps() reads this same file.
    std::string file = dir + "/snmptrapd.log";
    trapPid = spawn(dir,
                    {"snmptrapd", "-f", "-Lo", "-On", "-C", "-c", dir + "/snmptrapd.conf",
                     "udp:127.0.0.1:" + std::to_string(trapPort)},
                    file);
    if (trapPid <= 0) return false;
    if (!waitForText(file, "NET-SNMP version", trapPid, 10000)) {
        stopTrapReceiver();
        return false;
    }
    return true;
}

void SnmpPeer::stopTrapReceiver() { childStop(trapPid); }

void SnmpPeer::stop() {
    stopAgent();
    stopTrapReceiver();
}

SnmpPeer::~SnmpPeer() { stop(); }

std::string SnmpPeer::agentX() const { return "tcp:127.0.0.1:" + std::to_string(agentXPort); }

std::string SnmpPeer::run(const std::vector<std::string>& args, int timeoutMs) const {
    // The PID in the name keeps processes that use the same folder apart; the counter does so
    // within one process.
    std::string file = dir + "/client." + std::to_string(getpid()) + "." + std::to_string(runCounter++) + ".out";
    pid_t pid = spawn(dir, args, file);
    if (pid <= 0) return "";
    // A client that overruns its time is killed and then reaped, and whatever it had written by
    // then is still returned.
    if (!childReap(pid, timeoutMs)) {
        kill(pid, SIGKILL);
        childReap(pid, 5000);
    }
    std::string out = readFile(file);
    unlink(file.c_str());
    return out;
}

std::string SnmpPeer::walk(const std::string& oid, int timeoutMs) const {
    // -On prints names as numbers with a leading dot, which lines() relies on to tell where an
    // answer begins.
    return run({"snmpwalk", "-v2c", "-c", "public", "-On", "udp:127.0.0.1:" + std::to_string(agentPort), oid},
               timeoutMs);
}

std::string SnmpPeer::get(const std::vector<std::string>& oids) const {
    std::vector<std::string> args{"snmpget", "-v2c", "-c", "public", "-On", "udp:127.0.0.1:" + std::to_string(agentPort)};
    args.insert(args.end(), oids.begin(), oids.end());
    return run(args);
}

std::string SnmpPeer::getNext(const std::vector<std::string>& oids) const {
    std::vector<std::string> args{"snmpgetnext", "-v2c", "-c", "public", "-On",
                                  "udp:127.0.0.1:" + std::to_string(agentPort)};
    args.insert(args.end(), oids.begin(), oids.end());
    return run(args);
}

std::vector<SnmpLine> SnmpPeer::lines(const std::string& output) {
    std::vector<SnmpLine> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        // Tool messages before the first answer, such as a timeout notice, are dropped here; later
        // ones are appended to the preceding value.
        if (line.empty() || line[0] != '.') {
            // A text value that runs over lines belongs to the line before.
            if (!out.empty() && !line.empty()) out.back().value += "\n" + line;
            continue;
        }
        auto b = splitBinding(line);
        out.push_back({b.first, b.second});
    }
    return out;
}

std::string SnmpPeer::getValue(const std::string& oid) const {
    // Only a line with exactly the requested name counts. An empty result therefore means that no
    // answer for it came, which lets callers poll until the value appears.
    std::vector<SnmpLine> l = lines(get({oid}));
    for (const SnmpLine& x : l)
        if (x.oid == oid) return x.value;
    return "";
}

std::vector<SnmpTrapSeen> SnmpPeer::traps() const {
    // snmptrapd writes a heading line per trap ("DATE TIME HOST [FROM]:")
    // followed by a line of its variables separated by tabs.
    std::vector<SnmpTrapSeen> out;
    // The log is read from its beginning on each call, so the result holds earlier traps again and
    // not just new ones.
    std::istringstream in(readFile(dir + "/snmptrapd.log"));
    std::string line;
    while (std::getline(in, line)) {
        // The heading line lacks this name, so only the line of variables passes.
        if (line.find(TRAP_OID_NAME) == std::string::npos) continue;
        SnmpTrapSeen t;
        t.raw = line;
        size_t pos = 0;
        while (pos <= line.size()) {
            size_t tab = line.find('\t', pos);
            std::string part = line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
            if (!trim(part).empty()) t.vars.push_back(splitBinding(part));
            if (tab == std::string::npos) break;
            pos = tab + 1;
        }
        std::string trapOid = t.value(TRAP_OID_NAME);
        // The value reads "OID: .1.3.6...", and dropping its first 5 characters leaves the bare
        // name for the comparison below.
        if (trapOid.rfind("OID: ", 0) == 0) trapOid = trapOid.substr(5);
        t.trapOid = trapOid;
        if (agentOwnTrap(t.trapOid)) continue;
        out.push_back(std::move(t));
    }
    return out;
}

std::string SnmpPeer::agentLog() const {
    std::string all;
    std::istringstream in(readFile(dir + "/snmpd.logs"));
    std::string file;
    while (std::getline(in, file)) all += readFile(file);
    return all;
}

// ".1.3.6" and "1.3.6" both give {1, 3, 6}, and an empty text gives an empty list. std::stoul
// throws on a part that does not start with a number, as in ".1..3".
std::vector<unsigned long> snmpOidParse(const std::string& text) {
    std::vector<unsigned long> out;
    size_t pos = text[0] == '.' ? 1 : 0;
    while (pos < text.size()) {
        size_t dot = text.find('.', pos);
        out.push_back(std::stoul(text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos)));
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    return out;
}

// Writes a dot before each number, so {1, 3} becomes ".1.3", the form the clients print, and texts
// can be compared directly. A length of 0 gives an empty string.
std::string snmpOidText(const unsigned long* oid, size_t len) {
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        s += '.';
        s += std::to_string(oid[i]);
    }
    return s;
}

std::string snmpRootText() { return snmpOidText(snmpOIDBase, snmpOIDBaseSize); }
