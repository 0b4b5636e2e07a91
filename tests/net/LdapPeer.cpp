/*
 * Runs a real slapd in a folder of the caller's choice and feeds it through the command-line
 * tools. start writes schema and configuration, lets slaptest check them, then launch spawns the
 * server and polls its port until a connect succeeds; the base entry follows through the same
 * ldapadd path as later entries. dir, port and pid tie the steps together, and error keeps the
 * reason of a failure. The free functions at the end build LDIF records for add and point cfgData
 * and ipLdap at the server.
 */
#include "net/LdapPeer.h"

#include <arpa/inet.h>
#include <atomic>
#include <fcntl.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BINCFG.h"
#include "CFG.h"
#include "ChildProcess.h"
#include "LAN.h"
#include "net/LanTlsPeer.h"

const char* const ldapPeerBase = "dc=test,dc=local";
const char* const ldapPeerAdmin = "cn=admin,dc=test,dc=local";
const char* const ldapPeerSecret = "secret";

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSchema =
    "attributetype ( 2.25.1393462716.1.1 NAME 'objectGUID'\n"
    "  DESC 'identity of a directory object'\n"
    "  EQUALITY octetStringMatch\n"
    "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 SINGLE-VALUE )\n"
    "attributetype ( 2.25.1393462716.1.2 NAME 'sAMAccountName'\n"
    "  DESC 'short account name'\n"
    "  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch\n"
    "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{256} SINGLE-VALUE )\n"
    "objectclass ( 2.25.1393462716.2.1 NAME 'group' SUP top STRUCTURAL\n"
    "  MUST cn\n"
    "  MAY ( member $ objectGUID $ sAMAccountName $ distinguishedName $ description ) )\n"
    "objectclass ( 2.25.1393462716.2.2 NAME 'directoryEntry' SUP top AUXILIARY\n"
    "  MAY ( objectGUID $ sAMAccountName $ distinguishedName ) )\n";

// start puts this before kSchema, whose class group names member. The syntax is plain text, so
// CN=Alice is not rewritten to cn=Alice; without SINGLE-VALUE a group can hold several members.
const char* const kTextMember =
    "attributetype ( 2.25.1393462716.1.3 NAME 'member'\n"
    "  DESC 'member of a group, as written'\n"
    "  EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch\n"
    "  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{1024} )\n";

// The core schema without the definitions named: a definition is its
// first line and the indented lines that follow it.
std::string schemaWithout(const std::string& text, std::initializer_list<const char*> names) {
    std::istringstream lines(text);
    std::string out, line;
    bool dropping = false;
    while (std::getline(lines, line)) {
        bool starts = line.rfind("attributetype", 0) == 0 || line.rfind("objectclass", 0) == 0;
        if (starts) {
            dropping = false;
            // The closing quote is part of the match: member drops NAME 'member' but keeps a
            // longer name such as 'memberUid'. Names given as a list in parentheses are not
            // matched.
            for (const char* n : names)
                if (line.find(std::string("NAME '") + n + "'") != std::string::npos) dropping = true;
        } else if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            // An unindented line, a # comment for example, ends a dropped definition. An empty
            // line leaves the state alone and so vanishes with the definition before it.
            dropping = false;
        }
        if (!dropping) out += line + "\n";
    }
    return out;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return static_cast<bool>(f);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool programExists(const char* path) { return access(path, X_OK) == 0; }

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for an unused port, and getsockname tells which one it gave. The
    // socket is closed so that slapd can bind there; in that gap another process may take the
    // port.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    ::close(fd);
    return ok;
}

// Runs a program with its arguments, standard output and error into logFile,
// the environment of this process with the extra entries; its exit status,
// -1 when it could not be started or was killed. Arguments and environment
// are made before the spawn: the test process has threads.
int run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const std::string& logFile,
        pid_t* child = nullptr) {
    pid_t pid = childStart(args, childEnvWith(extraEnv), logFile, true);
    if (pid < 0) return -1;
    // With child given the program is left running: 0 then means started, and the caller has to
    // wait for the process.
    if (child != nullptr) {
        *child = pid;
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command-line tools must not read the host's LDAP configuration either.
std::vector<std::string> toolEnv(const std::string& dir) {
    return {"HOME=" + dir, "LDAPCONF=/dev/null", "LDAPRC=" + dir + "/none", "LDAPNOINIT=1"};
}

std::string base64(const uint8_t* data, size_t n) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes give four digits of six bits, and a short last group is filled with =. The 16
    // bytes of a GUID make five full groups and a single byte, so 24 characters ending in ==.
    for (size_t i = 0; i < n; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < n) v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < n) v |= data[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < n ? digits[v & 63] : '=';
    }
    return out;
}

std::string guidLine(uint32_t seed) {
    uint8_t g[16];
    ldapPeerGuid(seed, g);
    return "objectGUID:: " + base64(g, sizeof(g)) + "\n";
}

}  // namespace

bool ldapPeerAvailable() {
    return programExists("/usr/sbin/slapd") && programExists("/usr/sbin/slaptest") &&
           programExists("/usr/bin/ldapadd") && programExists("/usr/bin/ldapmodify") &&
           access("/usr/lib/ldap/back_mdb.so", R_OK) == 0 && access("/etc/ldap/schema/core.schema", R_OK) == 0;
}

LdapPeer::~LdapPeer() { stop(); }

std::string LdapPeer::uri() const { return "ldap://127.0.0.1:" + std::to_string(port) + "/"; }

std::string LdapPeer::caFile() const { return tls ? dir + "/tls/ca.pem" : std::string(); }

bool LdapPeer::installCa(const std::string& rootDir) const {
    if (!tls) return false;
    mkdir((rootDir + "/etc").c_str(), 0755);
    mkdir((rootDir + "/etc/openldap").c_str(), 0755);
    return writeFile(rootDir + "/etc/openldap/cacert.pem", readFile(caFile()));
}

bool LdapPeer::start(const std::string& folder, bool withTls) {
    stop();
    dir = folder;
    tls = withTls;
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/data").c_str(), 0700);
    if (tls) {
        mkdir((dir + "/tls").c_str(), 0755);
        if (!tlsMakeFiles(dir + "/tls")) {
            error = "openssl could not make the certificates";
            return false;
        }
    }
    std::string core = "/etc/ldap/schema/core.schema";
    std::string schema = kSchema;
    if (textMembers) {
        core = dir + "/core.schema";
        // groupOfNames has to go with member: that class requires it, and the core schema is read
        // before directory.schema defines member anew.
        if (!writeFile(core, schemaWithout(readFile("/etc/ldap/schema/core.schema"), {"member", "groupOfNames"}))) {
            error = "cannot write the core schema";
            return false;
        }
        schema = std::string(kTextMember) + schema;
    }
    std::string conf =
        "include \"" + core + "\"\n"
        "include /etc/ldap/schema/cosine.schema\n"
        "include /etc/ldap/schema/inetorgperson.schema\n"
        "include \"" + dir + "/directory.schema\"\n"
        "pidfile \"" + dir + "/slapd.pid\"\n"
        "argsfile \"" + dir + "/slapd.args\"\n";
    if (tls)
        conf += "TLSCACertificateFile \"" + dir + "/tls/ca.pem\"\n"
                "TLSCertificateFile \"" + dir + "/tls/cert.pem\"\n"
                "TLSCertificateKeyFile \"" + dir + "/tls/key.pem\"\n";
    // slapd applies the first access rule that matches, so userPassword comes before the general
    // read rule: an anonymous client may bind with it but not read it. The rootdn is not bound by
    // these rules, which lets add and modify write.
    conf += "modulepath /usr/lib/ldap\n"
            "moduleload back_mdb\n"
            "database mdb\n"
            "maxsize 10485760\n"
            "suffix \"" + std::string(ldapPeerBase) + "\"\n"
            "rootdn \"" + std::string(ldapPeerAdmin) + "\"\n"
            "rootpw " + std::string(ldapPeerSecret) + "\n"
            "directory \"" + dir + "/data\"\n"
            "access to attrs=userPassword by self write by anonymous auth by * none\n"
            "access to * by * read\n";
    if (!writeFile(dir + "/directory.schema", schema) || !writeFile(dir + "/slapd.conf", conf)) {
        error = "cannot write the configuration";
        return false;
    }
    // -u checks the configuration without needing the database, which may not exist yet. A mistake
    // is reported in slaptest's words instead of as a server that ends early.
    if (run({"/usr/sbin/slaptest", "-f", dir + "/slapd.conf", "-u"}, {}, dir + "/slaptest.log") != 0) {
        error = "slaptest: " + readFile(dir + "/slaptest.log");
        return false;
    }
    port = 0;
    if (!launch()) return false;
    // Entries below the base need it to exist first. restart does not add it again, since the data
    // folder still holds it.
    return add("dn: " + std::string(ldapPeerBase) +
               "\nobjectClass: dcObject\nobjectClass: organization\ndc: test\no: Test\n");
}

bool LdapPeer::launch() {
    // A port taken between the look-up and the server's bind makes it end
    // at once: another port is tried then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt keeps a port already set, which is how restart returns to the old
        // address; later attempts take new ones. The port can therefore differ after a restart.
        if (port == 0 || attempt > 0) port = freePort();
        // -d keeps slapd in the foreground even at level 0. Otherwise it would fork, and pid would
        // name a parent that has already ended, useless to waitpid and stop.
        if (run({"/usr/sbin/slapd", "-d", "0", "-f", dir + "/slapd.conf", "-h", uri()}, {}, dir + "/slapd.log",
                &pid) != 0) {
            pid = -1;
            error = "slapd could not be started";
            return false;
        }
        auto end = Clock::now() + std::chrono::seconds(15);
        bool ended = false;
        while (Clock::now() < end) {
            // After each failed connect the child is checked without blocking, so a server that
            // could not bind is noticed within some 10 ms instead of after the full 15 s.
            if (answers(port)) return true;
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            stop();
            error = "slapd did not answer";
            return false;
        }
        // waitpid has collected the child, so its number may pass to another process and must not
        // be signalled by a later stop.
        pid = -1;
        error = "slapd ended: " + readFile(dir + "/slapd.log");
    }
    return false;
}

bool LdapPeer::restart() {
    stop();
    return launch();
}

bool LdapPeer::running() {
    // waitpid with -1 would collect any child of the test process, so it is not called when there
    // is no server.
    if (pid <= 0) return false;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

void LdapPeer::stop() { childStop(pid); }

bool LdapPeer::tool(const char* program, const std::string& ldif) {
    // Shared by all LdapPeer objects and raised atomically, so two calls do not write the same
    // file. The first call leaves change1.ldif and change1.ldif.log in its folder.
    static std::atomic<int> serial{0};
    std::string file = dir + "/change" + std::to_string(++serial) + ".ldif";
    if (!writeFile(file, ldif)) {
        error = "cannot write " + file;
        return false;
    }
    std::string log = file + ".log";
    int rc = run({program, "-x", "-H", uri(), "-D", ldapPeerAdmin, "-w", ldapPeerSecret, "-o", "nettimeout=5",
                  "-f", file},
                 toolEnv(dir), log);
    if (rc == 0) return true;
    error = std::string(program) + ": " + readFile(log);
    return false;
}

bool LdapPeer::add(const std::string& ldif) { return tool("/usr/bin/ldapadd", ldif); }

bool LdapPeer::modify(const std::string& ldif) { return tool("/usr/bin/ldapmodify", ldif); }

// ---------------------------------------------------------------------------
// Entries.
// ---------------------------------------------------------------------------
void ldapPeerGuid(uint32_t seed, uint8_t out[16]) {
    // Bytes of every value, 0x00 and values above 0x7F among them: the GUID
    // is binary, not text.
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 0; i < 16; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
    out[3] = 0x00;
    // The set top bit keeps this byte at 0x80 or above, and the low seven bits of the seed tell
    // neighbouring seeds apart: seed 2 gives 0x82.
    out[7] = static_cast<uint8_t>(0x80 | (seed & 0x7F));
}

std::string ldapPeerUser(const std::string& cn, const std::string& parentDn, const std::string& displayName,
                         const std::string& account, const std::string& password, uint32_t guidSeed) {
    std::string dn = "CN=" + cn + "," + parentDn;
    // sn repeats cn because inetOrgPerson requires it. The arguments are copied unescaped, so they
    // must be plain LDIF text without line breaks. The empty line at the end closes the record,
    // which lets callers join several texts with +.
    return "dn: " + dn + "\nobjectClass: inetOrgPerson\nobjectClass: directoryEntry\ncn: " + cn + "\nsn: " + cn +
           "\ndisplayName: " + displayName + "\nsAMAccountName: " + account + "\nuserPassword: " + password +
           "\ndistinguishedName: " + dn + "\n" + guidLine(guidSeed) + "\n";
}

std::string ldapPeerGroup(const std::string& cn, const std::string& parentDn, const std::string& members,
                          uint32_t guidSeed) {
    std::string dn = "CN=" + cn + "," + parentDn;
    std::string text = "dn: " + dn + "\nobjectClass: group\ncn: " + cn + "\ndistinguishedName: " + dn + "\n" +
                       guidLine(guidSeed);
    std::istringstream lines(members);
    std::string m;
    // Empty lines are skipped, because one would end the record early. With no members the group
    // gets no member line, which its class allows.
    while (std::getline(lines, m))
        if (!m.empty()) text += "member: " + m + "\n";
    return text + "\n";
}

std::string ldapPeerUnit(const std::string& ou, const std::string& parentDn, uint32_t guidSeed) {
    std::string dn = "OU=" + ou + "," + parentDn;
    return "dn: " + dn + "\nobjectClass: organizationalUnit\nobjectClass: directoryEntry\nou: " + ou +
           "\ndistinguishedName: " + dn + "\n" + guidLine(guidSeed) + "\n";
}

// ---------------------------------------------------------------------------
// Settings.
// ---------------------------------------------------------------------------
void ldapPeerSettings(int port, const char* baseDn, uint32_t flags, uint32_t ip) {
    // The address is kept in two forms, as octets in l.ip and packed in ipLdap. The default
    // 0x0100007F gives ip[3] = 127, ip[2] = ip[1] = 0 and ip[0] = 1.
    CfgLdapRecord& l = cfgData.sys.ldap;
    l.flags = flags;
    // Four octet words, last octet first; ip holds the first octet lowest.
    for (int i = 0; i < 4; ++i) l.ip[3 - i] = (ip >> (8 * i)) & 0xFF;
    l.port = static_cast<uint32_t>(port);
    memset(l.baseDn, 0, sizeof(l.baseDn));
    // The cleared field and the copy of one byte less keep the text terminated. A longer DN is
    // cut, a null one leaves the field empty.
    if (baseDn != nullptr) strncpy(reinterpret_cast<char*>(l.baseDn), baseDn, sizeof(l.baseDn) - 1);
    for (CfgNetRecord* n : {&cfgData.sys.net, &cfgData.sys.netActive}) {
        uint32_t f = n->flags;
        n->flags = ip != 0 ? (f | CFG_NET_LDAP) : (f & ~CFG_NET_LDAP);
    }
    ipLdap = ip;
}
