// LdapPeer: what the directory tests stand on: a slapd of the test's own in
// a folder of its temporary root (configuration, mdb folder, the standard
// person schemas plus a small schema of the directory attributes the
// firmware reads), entries added and changed with the command-line tools,
// optionally with StartTLS on a throwaway authority; and the directory
// settings written into cfgData.
//
// The schema of our own: objectGUID (octet string, single), sAMAccountName
// (text, single), the structural class group (cn, member, objectGUID,
// sAMAccountName, distinguishedName, description) and the auxiliary class
// directoryEntry (objectGUID, sAMAccountName, distinguishedName) that users
// (inetOrgPerson) and units (organizationalUnit) carry. distinguishedName is
// an attribute of the server's own schema; an entry holds it only when the
// LDIF gives it, as the directories the firmware speaks to give it on every
// entry. It is the supertype of member: asking for distinguishedName also
// returns a group's member values (unless textMembers, below). The server gives values of DN syntax
// (distinguishedName, member) in its own form, attribute types in lower
// case: an entry added as "CN=Alice,OU=People,dc=test,dc=local" reads back
// as "cn=Alice,ou=People,dc=test,dc=local".
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// Base DN, administrator and password of every test directory.
extern const char* const ldapPeerBase;       // "dc=test,dc=local"
extern const char* const ldapPeerAdmin;      // "cn=admin,dc=test,dc=local"
extern const char* const ldapPeerSecret;     // "secret"

// True when slapd, slaptest and ldapadd are installed (tests skip otherwise).
bool ldapPeerAvailable();

struct LdapPeer {
    std::string dir;        // the server's folder
    int port = 0;           // 127.0.0.1:port
    bool tls = false;       // StartTLS offered (certificate for IP 127.0.0.1)
    pid_t pid = -1;
    std::string error;      // why the last step failed
    // Set before start: member values are text kept as written (as the
    // directories the firmware speaks to give them, "CN=...,OU=..."), no
    // longer a subtype of distinguishedName. The core schema is then read
    // without its member and groupOfNames.
    bool textMembers = false;

    LdapPeer() = default;
    ~LdapPeer();
    LdapPeer(const LdapPeer&) = delete;
    LdapPeer& operator=(const LdapPeer&) = delete;

    // Writes the configuration into dir (made when missing), starts slapd on
    // a free port and waits until it answers; with tls a throwaway CA
    // (dir/tls/ca.pem) and a server certificate naming IP 127.0.0.1 are made
    // first. Adds the base entry dc=test,dc=local. False (error says why)
    // when it did not come up.
    bool start(const std::string& folder, bool withTls = false);
    // Starts the server again on the same folder, data and port.
    bool restart();
    // Stops the server by its PID (SIGTERM, SIGKILL after 5 s) and waits
    // for it to end. Data stays in the folder.
    void stop();
    bool running();

    // Adds the entries of the LDIF text (ldapadd as the administrator);
    // false when ldapadd failed (error holds its output).
    bool add(const std::string& ldif);
    // Applies the LDIF change records (ldapmodify as the administrator).
    bool modify(const std::string& ldif);

    // The CA that signed the server's certificate; empty without tls.
    std::string caFile() const;
    // Copies the CA to ROOT/etc/openldap/cacert.pem, where the firmware
    // reads it.
    bool installCa(const std::string& rootDir) const;
    // "ldap://127.0.0.1:PORT/".
    std::string uri() const;

private:
    bool launch();
    bool tool(const char* program, const std::string& ldif);
};

// LDIF of a user entry below parentDn: inetOrgPerson with directoryEntry,
// cn, sn, displayName, sAMAccountName, userPassword, distinguishedName and
// an objectGUID of 16 bytes made from guidSeed. The entry's DN is
// "cn=<cn>,<parentDn>".
std::string ldapPeerUser(const std::string& cn, const std::string& parentDn, const std::string& displayName,
                         const std::string& account, const std::string& password, uint32_t guidSeed);
// LDIF of a group entry "cn=<cn>,<parentDn>" with its members (DNs, one
// "member:" line each), objectGUID from guidSeed and distinguishedName.
std::string ldapPeerGroup(const std::string& cn, const std::string& parentDn, const std::string& members,
                          uint32_t guidSeed);
// LDIF of an organisational unit "ou=<ou>,<parentDn>" with objectGUID from
// guidSeed and distinguishedName.
std::string ldapPeerUnit(const std::string& ou, const std::string& parentDn, uint32_t guidSeed);
// The 16 GUID bytes of a seed, as the entries above carry them.
void ldapPeerGuid(uint32_t guidSeed, uint8_t out[16]);

// Writes the directory settings into cfgData: server 127.0.0.1 (or ip, in
// network byte order) and port, base DN, the directory flags (0x2
// StartTLS), the LDAP service bit 0x400 of the network record and ipLdap.
// ip 0 clears the address and the service bit.
void ldapPeerSettings(int port, const char* baseDn, uint32_t flags, uint32_t ip = 0x0100007F);
