// The operating system's settings files: host name, certificate request,
// network, syslog, SNMP agent, time and directory client, written from
// cfgTemp; then the board command of the stop that called, or the reboot or
// service restarts the changes need. Each stamped file begins with the CRC
// of the settings it was written from, so that a file is rewritten only when
// those settings changed.
#include "SYSOS.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BINCFG.h"
#include "CFG.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "PLAT.h"
#include "SYS.h"
#include "UTIL.h"

// Build settings (CMake cache variables, see CMakeLists.txt).
#include "SYSSETTINGS.h"
#if !defined(ZEMRCPU_SNMP_COMMUNITY) || !defined(ZEMRCPU_SNMP_PASSPHRASE) || !defined(ZEMRCPU_CERT_C) || \
    !defined(ZEMRCPU_CERT_ST) || !defined(ZEMRCPU_CERT_L) || !defined(ZEMRCPU_CERT_O)
#error "the SNMP and certificate settings must be set by the build"
#endif

namespace {

// A setting stands in a settings file as one word of printable characters.
constexpr bool sysWord(const char* s) {
    if (s[0] == 0) return false;
    for (; *s; ++s)
        if (*s <= ' ' || *s >= 0x7F || *s == '"' || *s == '\'') return false;
    return true;
}
// A subject value: printable characters, blanks allowed.
constexpr bool sysPrintable(const char* s) {
    if (s[0] == 0) return false;
    for (; *s; ++s)
        if (*s < ' ' || *s >= 0x7F) return false;
    return true;
}
constexpr size_t sysLen(const char* s) { return *s ? 1 + sysLen(s + 1) : 0; }

static_assert(sysWord(ZEMRCPU_SNMP_COMMUNITY), "the read-only community must be one printable word");
static_assert(sysWord(ZEMRCPU_SNMP_PASSPHRASE) && sysLen(ZEMRCPU_SNMP_PASSPHRASE) >= 8,
              "the SNMPv3 pass phrase must be one printable word of at least 8 characters");
static_assert(sysPrintable(ZEMRCPU_CERT_C) && sysPrintable(ZEMRCPU_CERT_ST) && sysPrintable(ZEMRCPU_CERT_L) &&
                  sysPrintable(ZEMRCPU_CERT_O),
              "the certificate subject values must be printable texts");

constexpr const char* SYS_CERT_SUBJECT_OU = "Orvan Kelt";
constexpr const char* SYS_SNMP_BUILTIN_USER = "orvan";

constexpr const char* PATH_HOSTNAME = "/etc/hostname";
constexpr const char* PATH_INTERFACES = "/etc/network/interfaces";
constexpr const char* PATH_SYSLOG = "/etc/syslog.conf";
constexpr const char* PATH_SNMP = "/etc/snmp/snmpd.conf";
constexpr const char* PATH_NTP = "/etc/ntp.conf";
constexpr const char* PATH_TIMEZONE = "/etc/timezone";
constexpr const char* PATH_LDAP = "/etc/openldap/ldap.conf";
constexpr const char* PATH_CERT_CFG = "/home/orvan/bin/certreq.cfg";
constexpr const char* PATH_CERT_SH = "/home/orvan/bin/certreq.sh";
constexpr const char* PATH_KEY = "/home/orvan/bin/key.pem";
constexpr const char* PATH_CERT = "/home/orvan/bin/cert.pem";
constexpr const char* PATH_TRACE = "/home/orvan/log/trace";
// The SNMP user tool's own configuration folder: the built-in user's pass
// phrase reaches the tool there (mode 0600), never on its command line.
constexpr const char* PATH_USM_FOLDER = "/home/orvan/bin/snmpusm";
constexpr const char* PATH_USM_CONF = "/home/orvan/bin/snmpusm/snmpusm.conf";

// Change marks of one call.
constexpr int SYS_CHG_HOST = 1, SYS_CHG_NET = 2, SYS_CHG_SYSLOG = 4, SYS_CHG_SNMP = 8, SYS_CHG_NTP = 16,
              SYS_CHG_LDAP = 32;

constexpr uint32_t SYS_RIGHT_SNMP = 0x200;
constexpr uint32_t SYS_NET_DHCP = 0x1;

// The address of a record's four octet words (last octet first).
uint32_t sysAddr(const le32 ip[4]) { return ip4addr(nullptr, ip[3], ip[2], ip[1], ip[0]); }

// A text field as it may stand in a settings file: control characters are
// dropped, so that no text adds a line (a directive) of its own.
void sysCleanText(char* out, int outSize, const uint8_t* field, int size) {
    char raw[128];
    cfgTextGet(raw, sizeof(raw) < size_t(outSize) ? int(sizeof(raw)) : outSize, field, size);
    int n = 0;
    for (const char* c = raw; *c; ++c)
        if (uint8_t(*c) >= ' ' && uint8_t(*c) != 0x7F) out[n++] = *c;
    out[n] = 0;
}

// True when the field holds a word of printable characters without blanks,
// quotes or control characters, as the SNMP user's name and password must.
bool sysSnmpWord(const uint8_t* field, int size) {
    int len = cfgTextLen(field, size);
    if (len == 0 || len >= size) return false;
    for (int i = 0; i < len; ++i) {
        uint8_t c = field[i];
        if (c <= ' ' || c >= 0x7F || c == '"' || c == '\'') return false;
    }
    return true;
}
bool sysSnmpWord(const char* text) { return text[0] != 0 && sysWord(text); }

// The first user with the SNMP right whose name and password can stand in
// the agent's file; null when there is none.
const CfgUserRecord* sysSnmpUser(const CfgRecord& r) {
    for (const CfgUserRecord& u : r.user) {
        if ((uint32_t(u.rights) & SYS_RIGHT_SNMP) == 0) continue;
        if (sysSnmpWord(u.name, CFG_NAME_LEN) && sysSnmpWord(u.password, CFG_NAME_LEN)) return &u;
        return nullptr;
    }
    return nullptr;
}

// Opens a settings file for writing with the mode (kept also when the file
// was there); null when it cannot be opened, which is logged.
FILE* sysCreate(const char* path, mode_t mode = 0644) {
    PlatPath p(path);
    int fd = open(p, O_WRONLY | O_CREAT | O_TRUNC, mode);
    FILE* f = nullptr;
    if (fd >= 0) {
        fchmod(fd, mode);
        f = fdopen(fd, "w");
        if (f == nullptr) close(fd);
    }
    if (f == nullptr) logPrint(4, "sysUpdateOS(): %s failed", path);
    return f;
}

// Closes a written file; false (logged) when a write did not complete.
bool sysClose(FILE* f, const char* path) {
    bool ok = ferror(f) == 0;
    if (fclose(f) != 0) ok = false;
    if (!ok) logPrint(4, "sysUpdateOS(): %s failed", path);
    return ok;
}

bool sysReadable(const char* path) {
    PlatPath p(path);
    FILE* f = fopen(p, "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

void sysStamp(FILE* f, uint32_t crc, const char* name) { fprintf(f, "# %08X %s\n\n", crc, name); }

// Step 2: the host name. true when the file's line is not the name.
bool sysHostName(const char* device) {
    char line[64] = "";
    PlatPath p(PATH_HOSTNAME);
    FILE* f = fopen(p, "r");
    if (f == nullptr) {
        logPrint(4, "sysUpdateOS(): %s failed", PATH_HOSTNAME);
    } else {
        if (fgets(line, sizeof(line), f) == nullptr) line[0] = 0;
        fclose(f);
        line[strcspn(line, "\r\n")] = 0;
    }
    // The whole line: a name that the old one begins with is a new name too.
    if (strcmp(line, device) == 0) return false;
    logPrint(2, "sysUpdateOS(): %s", PATH_HOSTNAME);
    FILE* w = sysCreate(PATH_HOSTNAME);
    if (w != nullptr) {
        fputs(device, w);
        sysClose(w, PATH_HOSTNAME);
    }
    return true;
}

// Step 3: the certificate request and the script that makes the key and the
// self-signed certificate.
void sysCertificate(const char* device) {
    logPrint(2, "sysUpdateOS(): %s", PATH_CERT_CFG);
    FILE* f = sysCreate(PATH_CERT_CFG);
    if (f == nullptr) return;
    fputs("[req]\n", f);
    fputs("prompt = no\n", f);
    fputs("distinguished_name = dn\n\n", f);
    fputs("[dn]\n", f);
    fprintf(f, "C = %s\n", ZEMRCPU_CERT_C);
    fprintf(f, "ST = %s\n", ZEMRCPU_CERT_ST);
    fprintf(f, "L = %s\n", ZEMRCPU_CERT_L);
    fprintf(f, "O = %s\n", ZEMRCPU_CERT_O);
    fprintf(f, "OU = %s\n", SYS_CERT_SUBJECT_OU);
    fprintf(f, "CN = %s\n", device);
    if (!sysClose(f, PATH_CERT_CFG)) return;

    FILE* s = sysCreate(PATH_CERT_SH, 0755);
    if (s == nullptr) return;
    fputs("#!/bin/bash\n", s);
    fprintf(s, "openssl req -newkey rsa:2048 -nodes -keyout %s -x509 -days 365 -out %s -config %s\n", PATH_KEY,
            PATH_CERT, PATH_CERT_CFG);
    if (!sysClose(s, PATH_CERT_SH)) return;
    platCommand("chmod +x /home/orvan/bin/certreq.sh");
    platCommand("/home/orvan/bin/certreq.sh");
    platCommand("chmod 600 /home/orvan/bin/key.pem");
}

// Step 4: the network interfaces of the record in force.
bool sysNetwork(const CfgNetRecord& net) {
    if (!sysCheckOS(PATH_INTERFACES, crcGet2(&net, sizeof(net)))) return false;
    logPrint(2, "sysUpdateOS(): %s", PATH_INTERFACES);
    FILE* f = sysCreate(PATH_INTERFACES);
    if (f == nullptr) return false;
    sysStamp(f, crcGet2(&net, sizeof(net)), "interfaces");
    fputs("auto lo\n", f);
    fputs("iface lo inet loopback\n\n", f);
    fputs("auto bond0\n", f);
    if (uint32_t(net.flags) & SYS_NET_DHCP) {
        fputs("iface bond0 inet dhcp\n", f);
        fputs("udhcpc_opts -b\n", f);
    } else {
        uint32_t ip = sysAddr(net.ip), mask = sysAddr(net.mask);
        uint32_t network = ip & mask;
        fputs("iface bond0 inet static\n", f);
        fprintf(f, "\taddress %s\n", ip4str(ip));
        fprintf(f, "\tnetmask %s\n", ip4str(mask));
        fprintf(f, "\tnetwork %s\n", ip4str(network));
        fprintf(f, "\tbroadcast %s\n", ip4str(network | ~mask));
        fprintf(f, "\tgateway %s\n", ip4str(sysAddr(net.gateway)));
    }
    return sysClose(f, PATH_INTERFACES);
}

// Step 5: the system log daemon.
bool sysSyslog(const CfgSystem& s) {
    uint32_t crc = crcGetNext2(&s.traceMask, sizeof(s.traceMask), 0xFFFFFFFFu, 0);
    crc = crcGetNext2(s.syslog, sizeof(s.syslog), crc, 1);
    if (!sysCheckOS(PATH_SYSLOG, crc)) return false;
    logPrint(2, "sysUpdateOS(): %s", PATH_SYSLOG);
    FILE* f = sysCreate(PATH_SYSLOG);
    if (f == nullptr) return false;
    sysStamp(f, crc, "syslog");
    fputs("*.*;local0.none\t/var/log/messages\n", f);
    fprintf(f, "local1.*\t%s\n", PATH_TRACE);
    uint32_t trace = s.traceMask;
    if (trace != 0) {
        fputs("\n# local\n", f);
        fprintf(f, (trace & 1u) ? "local0.debug\t%s\n" : "local0.info\t%s\n", PATH_TRACE);
    }
    for (int i = 0; i < 2; ++i) {
        const CfgSyslogRecord& r = s.syslog[i];
        uint32_t addr = sysAddr(r.ip);
        if ((uint32_t(r.flags) & CFG_SYSLOG_ON) == 0 || addr == 0) continue;
        fputs(i == 0 ? "\n# primary server\n" : "\n# secondary server\n", f);
        fprintf(f, (uint32_t(r.levels) & 1u) ? "local0.debug\t@%s:%i\n" : "local0.info\t@%s:%i\n", ip4str(addr),
                int(uint32_t(r.port)));
    }
    return sysClose(f, PATH_SYSLOG);
}

// The arguments of the SNMP user tool that deletes a user, as the previous
// agent file's "#snmpusm" line names them: the built-in user authenticates
// through the tool's configuration file, so no pass phrase stands here.
constexpr const char* SYS_USM_ARGS = "-v 3 -u orvan -l authPriv -a SHA -x DES localhost delete";

// The tool's configuration, readable by its owner only.
bool sysUsmConfig() {
    PlatPath folder(PATH_USM_FOLDER);
    mkdir(folder, 0700);
    chmod(folder, 0700);
    FILE* f = sysCreate(PATH_USM_CONF, 0600);
    if (f == nullptr) return false;
    fputs("defVersion 3\n", f);
    fprintf(f, "defSecurityName %s\n", SYS_SNMP_BUILTIN_USER);
    fputs("defSecurityLevel authPriv\n", f);
    fputs("defAuthType SHA\n", f);
    fputs("defPrivType DES\n", f);
    fprintf(f, "defAuthPassphrase %s\n", ZEMRCPU_SNMP_PASSPHRASE);
    fprintf(f, "defPrivPassphrase %s\n", ZEMRCPU_SNMP_PASSPHRASE);
    return sysClose(f, PATH_USM_CONF);
}

// Removes from the running agent the extra user that the previous agent
// file created (its "#snmpusm" line, the user's name last).
void sysSnmpRemoveUser() {
    PlatPath p(PATH_SNMP);
    FILE* f = fopen(p, "r");
    if (f == nullptr) return;
    char line[256];
    char name[64] = "";
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strncmp(line, "#snmpusm", 8) != 0) continue;
        line[strcspn(line, "\r\n")] = 0;
        const char* last = strrchr(line, ' ');
        if (last != nullptr && strlen(last + 1) < sizeof(name)) snprintf(name, sizeof(name), "%s", last + 1);
        break;
    }
    fclose(f);
    if (!sysSnmpWord(name) || !sysUsmConfig()) return;
    PlatPath folder(PATH_USM_FOLDER);
    char env[sizeof(folder.s) + 16];
    snprintf(env, sizeof(env), "SNMPCONFPATH=%s", folder.c_str());
    const char* const argv[] = {"snmpusm", "localhost", "delete", name, nullptr};
    const char* const envp[] = {env, nullptr};
    platExec(argv, envp);
}

// Step 6: the SNMP agent.
bool sysSnmp(const CfgRecord& r, const char* device) {
    const CfgSystem& s = r.sys;
    const CfgUserRecord* user = sysSnmpUser(r);
    // The whole name and password fields: a change in any byte is a change.
    uint32_t crc = crcGetNext2(s.trap, sizeof(s.trap), 0xFFFFFFFFu, user == nullptr);
    if (user != nullptr) {
        crc = crcGetNext2(user->name, CFG_NAME_LEN, crc, 0);
        crc = crcGetNext2(user->password, CFG_NAME_LEN, crc, 1);
    }
    if (!sysCheckOS(PATH_SNMP, crc)) return false;
    logPrint(2, "sysUpdateOS(): %s", PATH_SNMP);
    sysSnmpRemoveUser();

    char info[CFG_INFO_LEN + 1];
    sysCleanText(info, sizeof(info), s.info, CFG_INFO_LEN);
    char name[CFG_NAME_LEN + 1] = "", password[CFG_NAME_LEN + 1] = "";
    if (user != nullptr) {
        cfgTextGet(name, sizeof(name), user->name, CFG_NAME_LEN);
        cfgTextGet(password, sizeof(password), user->password, CFG_NAME_LEN);
    }
    FILE* f = sysCreate(PATH_SNMP, 0600);
    if (f == nullptr) return false;
    sysStamp(f, crc, "snmp");
    fprintf(f, "sysName\t\t%s\n", device);
    fprintf(f, "sysDescr\t%s\n\n", info);
    fputs("sysLocation\tempty\n", f);
    fputs("sysContact\tempty\n", f);
    fputs("sysServices\t72\n\n", f);
    fputs("agentAddress\tudp:161\n", f);
    fputs("master\t\tagentx\n\n", f);
    fprintf(f, "rocommunity\t%s\n", ZEMRCPU_SNMP_COMMUNITY);
    fputs("authtrapenable\t2\n\n", f);
    fputs("maxGetbulkRepeats\t10\n", f);
    fputs("maxGetbulkResponses\t10\n\n", f);
    for (const CfgTrapRecord& t : s.trap) {
        uint32_t addr = sysAddr(t.ip);
        if ((uint32_t(t.flags) & CFG_TRAP_ON) == 0 || addr == 0) continue;
        if (user != nullptr)
            fprintf(f, "trapsess -v 3 -l authPriv -u %s %s:%i\n", name, ip4str(addr), int(uint32_t(t.port)));
        else
            fprintf(f, "trap2sink\t%s:%i %s\n\n", ip4str(addr), int(uint32_t(t.port)), ZEMRCPU_SNMP_COMMUNITY);
    }
    fprintf(f, "createUser %s SHA %s DES %s\n", SYS_SNMP_BUILTIN_USER, ZEMRCPU_SNMP_PASSPHRASE,
            ZEMRCPU_SNMP_PASSPHRASE);
    fprintf(f, "rouser %s priv\n\n", SYS_SNMP_BUILTIN_USER);
    if (user != nullptr) {
        fprintf(f, "#snmpusm %s %s\n", SYS_USM_ARGS, name);
        fprintf(f, "createUser %s SHA %s DES %s\n", name, password, password);
        fprintf(f, "rouser %s priv\n\n", name);
    }
    return sysClose(f, PATH_SNMP);
}

// Step 7: the time server and the time zone.
bool sysTime(const CfgSystem& s, const CfgNetRecord& net) {
    // The time-server bit of the record in force is a setting of the file
    // too: its change rewrites the file.
    le32 bit;
    bit = uint32_t(net.flags) & CFG_NET_SNTP;
    uint32_t crc = crcGetNext2(&bit, sizeof(bit), crcGetNext2(&s.sntp, sizeof(s.sntp), 0xFFFFFFFFu, 0), 1);
    if (!sysCheckOS(PATH_NTP, crc)) return false;
    logPrint(2, "sysUpdateOS(): %s", PATH_NTP);
    FILE* f = sysCreate(PATH_NTP);
    if (f != nullptr) {
        sysStamp(f, crc, "ntp");
        uint32_t addr = sysAddr(s.sntp.ip);
        if ((uint32_t(net.flags) & CFG_NET_SNTP) == 0) fputs("NTP_SERVER=\"\"\n", f);
        else if (addr == 0) fputs("NTP_SERVER=\n", f);
        else fprintf(f, "NTP_SERVER=\"%s\"\n", ip4str(addr));
        fputs("NTP_INTERVAL=\"3600\"\n", f);
        if (!sysClose(f, PATH_NTP)) return false;
    } else {
        return false;
    }
    logPrint(2, "sysUpdateOS(): %s", PATH_TIMEZONE);
    FILE* z = sysCreate(PATH_TIMEZONE);
    if (z != nullptr) {
        int zone = -int32_t(s.sntp.zone);
        fprintf(z, zone < 0 ? "UTC%i" : "UTC+%i", zone);
        sysClose(z, PATH_TIMEZONE);
    }
    return true;
}

// Step 8: the directory client.
bool sysLdap(const CfgSystem& s, const CfgNetRecord& net) {
    le32 bit;
    bit = uint32_t(net.flags) & CFG_NET_LDAP;
    uint32_t crc = crcGetNext2(&bit, sizeof(bit), crcGetNext2(&s.ldap, sizeof(s.ldap), 0xFFFFFFFFu, 0), 1);
    if (!sysCheckOS(PATH_LDAP, crc)) return false;
    logPrint(2, "sysUpdateOS(): %s", PATH_LDAP);
    FILE* f = sysCreate(PATH_LDAP);
    if (f == nullptr) return false;
    sysStamp(f, crc, "ldap");
    if (uint32_t(net.flags) & CFG_NET_LDAP) {
        char base[sizeof(s.ldap.baseDn) + 1];
        sysCleanText(base, sizeof(base), s.ldap.baseDn, sizeof(s.ldap.baseDn));
        if (base[0] != 0) fprintf(f, "BASE\t%s\n", base);
        else fputs("#BASE\n", f);
        uint32_t addr = sysAddr(s.ldap.ip);
        if (addr != 0) fprintf(f, "URI\tldap://%s\n\n", ip4str(addr));
        else fputs("#URI\n\n", f);
        fputs("TLS_REQCERT\tdemand\n", f);
    } else {
        fputs("#BASE\n", f);
        fputs("#URI\n\n", f);
        fputs("#TLS_REQCERT\tallow\n", f);
    }
    return sysClose(f, PATH_LDAP);
}

// The LEDs and the stop request before a board command.
void sysBeforeCommand(const char* message) {
    logAdd(2, message);
    g_nRestart = 4;
    sleepMS(200);
    pioLEDOff();
    pioLEDUREDOn();
    pioLEDLREDOn();
}

}  // namespace

const char* const sysSnmpCommunity = ZEMRCPU_SNMP_COMMUNITY;
const char* const sysSnmpPassPhrase = ZEMRCPU_SNMP_PASSPHRASE;

int sysCheckOS(const char* path, uint32_t crc) {
    PlatPath p(path);
    FILE* f = fopen(p, "r");
    if (f == nullptr) return 1;
    char line[16] = "";
    bool read = fgets(line, sizeof(line), f) != nullptr;
    fclose(f);
    if (!read || strlen(line) < 10 || line[0] != '#') return 1;
    line[10] = 0;
    unsigned int stamp = 0;
    if (sscanf(line, "# %08X", &stamp) != 1) return 1;
    return stamp == crc ? 0 : 1;
}

int sysUpdateOS(int what, int reload) {
    pioLEDOff();
    pioLEDUGREENOn();
    pioLEDUREDOn();
    if (reload) {
        if (sysStartWithDefault()) {
            logAdd(2, "sysUpdateOS(): loading default configuration");
            sysOpen(0, &cfgTemp);
        } else {
            logAdd(2, "sysUpdateOS(): loading active configuration");
            sysOpen(-1, &cfgTemp);
        }
    } else {
        memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
    }
    const CfgSystem& s = cfgTemp.sys;
    const CfgNetRecord& net = (g_nSlaveCpu || g_nSecondaryCpu) ? s.net2 : s.net;
    char device[CFG_NAME_LEN + 1];
    sysCleanText(device, sizeof(device), s.device, CFG_NAME_LEN);

    int changed = 0;
    bool certificate = false;
    if (sysHostName(device)) {
        changed |= SYS_CHG_HOST;
        certificate = true;
    }
    if (!sysReadable(PATH_CERT_CFG) || !sysReadable(PATH_KEY) || !sysReadable(PATH_CERT)) certificate = true;
    if (certificate) sysCertificate(device);
    if (sysNetwork(net)) changed |= SYS_CHG_NET;
    if (sysSyslog(s)) changed |= SYS_CHG_SYSLOG;
    if (sysSnmp(cfgTemp, device)) changed |= SYS_CHG_SNMP;
    if (sysTime(s, net)) changed |= SYS_CHG_NTP;
    if (sysLdap(s, net)) changed |= SYS_CHG_LDAP;
    logAdd(2, "sysUpdateOS(): update done");

    const char* command = nullptr;
    switch (what) {
        case 4: sysBeforeCommand("sysUpdateOS(): shutting done cpu"); command = "shutdown -hP now"; break;
        case 5: sysBeforeCommand("sysUpdateOS(): stopping cpu"); command = "init 1"; break;
        case 1:
        case 2: sysBeforeCommand("sysUpdateOS(): restarting cpu"); command = "shutdown -r now"; break;
        default:
            if (changed & (SYS_CHG_HOST | SYS_CHG_NET | SYS_CHG_SNMP)) {
                sysBeforeCommand("sysUpdateOS(): restarting cpu");
                command = "shutdown -r now";
            } else if (changed & (SYS_CHG_SYSLOG | SYS_CHG_NTP)) {
                logAdd(2, "sysUpdateOS(): restarting services");
                if (changed & SYS_CHG_SYSLOG) {
                    platCommand("/etc/init.d/syslog stop");
                    sleepS(1);
                    platCommand("/etc/init.d/syslog start");
                }
                if (changed & SYS_CHG_NTP) {
                    platCommand("/etc/init.d/ntp stop");
                    sleepS(1);
                    platCommand("/etc/init.d/ntp start");
                }
                sleepS(2);
                logAdd(2, "sysUpdateOS(): restart services done");
            }
            break;
    }
    if (command != nullptr) platCommand(command);
    pioLEDOff();
    return 0;
}
