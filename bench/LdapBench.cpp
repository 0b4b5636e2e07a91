// Speed of the directory import ('{ O') against slapd on loopback: a group
// of 255 members (the user table holds 254 of them beside the administrator
// and the top entry; the last member is still searched).
//   BM_LdapImportGroup255/new: every member becomes a new record.
//   BM_LdapImportGroup255/renew: every member is found by its GUID.
// Counters: the median import in milliseconds, the switching task's wait for
// the hand-off (2000 ms) and their ratio (import / wait).
// slapd runs from a folder of its own under /tmp, which is also the root of
// the run.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "BenchNet.h"
#include "LAN.h"
#include "LDAPIMPORT.h"
#include "LDAPINT.h"
#include "PLAT.h"
#include "UTIL.h"
#include "config/CFG.h"

namespace {

constexpr int kMembers = 255;
constexpr double kWaitMs = 2000.0;   // the switching task's wait for '{ O'

std::string base64(const uint8_t* d, size_t n) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(d[i]) << 16 | (i + 1 < n ? uint32_t(d[i + 1]) << 8 : 0) | (i + 2 < n ? d[i + 2] : 0);
        out += t[v >> 18 & 63];
        out += t[v >> 12 & 63];
        out += i + 1 < n ? t[v >> 6 & 63] : '=';
        out += i + 2 < n ? t[v & 63] : '=';
    }
    return out;
}

std::string guidLine(int k) {
    uint8_t g[16];
    for (int i = 0; i < 16; ++i) g[i] = static_cast<uint8_t>(0x40 + i);
    g[0] = static_cast<uint8_t>(k);
    g[1] = static_cast<uint8_t>(k >> 8);
    return "objectGUID:: " + base64(g, sizeof(g)) + "\n";
}

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// slapd with the attributes of the import, on a free port.
struct BenchSlapd {
    std::string dir;
    int port = 0;
    pid_t pid = -1;

    bool start() {
        char pattern[] = "/tmp/zemrcpu-ldapbench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        dir = pattern;
        std::ofstream(dir + "/zem.schema")
            << "attributetype ( 1.3.6.1.4.1.55555.1.1 NAME 'objectGUID' EQUALITY octetStringMatch "
               "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )\n"
               "attributetype ( 1.3.6.1.4.1.55555.1.2 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch "
               "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )\n"
               "objectclass ( 1.3.6.1.4.1.55555.2.1 NAME 'group' SUP top STRUCTURAL MUST cn "
               "MAY ( member $ objectGUID $ sAMAccountName ) )\n";
        std::ofstream(dir + "/slapd.conf")
            << "include /etc/ldap/schema/core.schema\ninclude /etc/ldap/schema/cosine.schema\n"
               "include /etc/ldap/schema/inetorgperson.schema\ninclude " << dir << "/zem.schema\n"
            << "pidfile " << dir << "/slapd.pid\nargsfile " << dir << "/slapd.args\n"
            << "modulepath /usr/lib/ldap\nmoduleload back_mdb\ndatabase mdb\nmaxsize 10485760\n"
               "suffix \"dc=test,dc=local\"\nrootdn \"cn=admin,dc=test,dc=local\"\nrootpw secret\n"
            << "directory " << dir << "/db\naccess to * by * read\n";
        if (!run("mkdir -p '" + dir + "/db' && slaptest -f '" + dir + "/slapd.conf' -u")) return false;
        port = bench::freePort();
        pid = fork();
        if (pid == 0) {
            std::string conf = dir + "/slapd.conf", url = "ldap://127.0.0.1:" + std::to_string(port) + "/";
            execlp("slapd", "slapd", "-d", "0", "-f", conf.c_str(), "-h", url.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500; ++i) {
            int fd = bench::connectTo(port);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            usleep(10000);
        }
        return false;
    }
    bool add(const std::string& ldif) {
        std::ofstream(dir + "/add.ldif") << ldif;
        return run("ldapadd -x -H ldap://127.0.0.1:" + std::to_string(port) +
                   "/ -D cn=admin,dc=test,dc=local -w secret -f '" + dir + "/add.ldif'");
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        if (!dir.empty()) run("rm -rf '" + dir + "'");
    }
};

std::string directory() {
    std::string s = "dn: dc=test,dc=local\nobjectClass: dcObject\nobjectClass: organization\no: test\ndc: test\n\n"
                    "dn: ou=staff,dc=test,dc=local\nobjectClass: organizationalUnit\nou: staff\n\n";
    std::string group = "dn: cn=big,dc=test,dc=local\nobjectClass: group\ncn: big\n" + guidLine(1000);
    for (int k = 1; k <= kMembers; ++k) {
        std::string cn = "user" + std::to_string(k);
        std::string dn = "cn=" + cn + ",ou=staff,dc=test,dc=local";
        s += "dn: " + dn + "\nobjectClass: inetOrgPerson\nobjectClass: extensibleObject\nsn: x\n" + guidLine(k) +
             "displayName: Directory User " + std::to_string(k) + "\nsAMAccountName: " + cn + "\n\n";
        group += "member: " + dn + "\n";
    }
    return s + group + "\n";
}

// The settings of the import: the server, the administrator as the one who
// reads the directory, and the top entry in record 2.
void configure(int port) {
    cfgInit(&cfgData);
    // 127.0.0.1 as four octet words, last octet first; ipLdap holds the
    // first octet lowest.
    const uint32_t ip = 0x0100007F;
    for (int i = 0; i < 4; ++i) cfgData.sys.ldap.ip[3 - i] = (ip >> (8 * i)) & 0xFF;
    cfgData.sys.ldap.port = static_cast<uint32_t>(port);
    cfgTextSet(cfgData.sys.ldap.baseDn, sizeof(cfgData.sys.ldap.baseDn), "dc=test,dc=local");
    for (CfgNetRecord* n : {&cfgData.sys.net, &cfgData.sys.netActive}) n->flags = uint32_t(n->flags) | LAN_NET_LDAP;
    cfgData.sys.traceMask = 0;
    cfgData.sys.syslogMask = 0;
    ipLdap = ip;
    CfgUserRecord& admin = cfgData.user[0];
    admin.rights = uint32_t(admin.rights) | CFG_RIGHT_LDAP;
    cfgTextSet(admin.fullName, sizeof(admin.fullName), "cn=admin,dc=test,dc=local");
    cfgTextSet(admin.password, sizeof(admin.password), "secret");
    CfgUserRecord* top = cfgUserInit(&cfgData, 2);
    top->flags = CFG_FLAG_USED | CFG_USER_GROUP;
    top->rights = CFG_RIGHT_LDAP;
    cfgTextSet(top->fullName, sizeof(top->fullName), "CN=big");
}

void dropDirectoryRecords() {
    for (int u = 3; u <= CFG_USER_MAX; ++u) memset(&cfgData.user[u - 1], 0, sizeof(CfgUserRecord));
}

// One '{ O' as taskLDAP runs it and the switching task's hand-back: the
// records applied.
int importOnce() {
    BinRequestBuffer b{};
    b.request.data[0] = BIN_ESC;
    b.request.data[1] = '{';
    b.request.data[2] = 'O';
    b.request.count = 3;
    ldapBinGetLdap(&b);
    return ldapImportApply(&cfgData);
}

void BM_LdapImportGroup255(benchmark::State& state) {
    const bool renew = state.range(0) != 0;
    BenchSlapd slapd;
    if (!slapd.start() || platSetRoot(slapd.dir.c_str()) != 0 || !slapd.add(directory())) {
        state.SkipWithError("slapd start");
        slapd.stop();
        return;
    }
    configure(slapd.port);
    std::vector<double> ms;
    int applied = 0;
    if (renew) importOnce();
    for (auto _ : state) {
        state.PauseTiming();
        if (!renew) dropDirectoryRecords();
        state.ResumeTiming();
        int64_t t0 = bench::nowNs();
        applied = importOnce();
        ms.push_back(static_cast<double>(bench::nowNs() - t0) / 1e6);
    }
    int records = 0;
    for (const CfgUserRecord& r : cfgData.user)
        if (uint32_t(r.flags) & CFG_USER_DIRECTORY) ++records;
    if (records != CFG_USER_MAX - 2) state.SkipWithError("the import did not fill the table");
    double median = bench::medianOf(ms);
    state.counters["import_ms"] = median;
    state.counters["wait_ms"] = kWaitMs;
    state.counters["ratio"] = median / kWaitMs;
    state.counters["records"] = records;
    state.counters["applied"] = applied;
    slapd.stop();
}
BENCHMARK(BM_LdapImportGroup255)->ArgName("renew")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
