// GridLdap: the directory server of a grid test, served in the hub
// namespace of a GridMembers grid at 10.77.0.1, which every member reaches
// over its "bond0". The directory (configuration, schemas, base entry and
// the test's entries) is made by an LdapPeer on the loopback first; that
// server is then stopped and the same folder served again by a slapd
// started inside the hub namespace.
#pragma once

#include <string>
#include <sys/types.h>

#include "net/LdapPeer.h"

struct GridMembers;

struct GridLdap {
    static constexpr int PORT = 3890;   // the hub namespace is the test's own
    LdapPeer peer;
    pid_t pid = -1;
    std::string error;

    GridLdap() = default;
    ~GridLdap() { stop(); }
    GridLdap(const GridLdap&) = delete;
    GridLdap& operator=(const GridLdap&) = delete;

    // Makes the directory in folder with the LDIF entries and serves it in
    // grid's hub namespace; false (error says why) when it did not answer
    // there within 15 s.
    bool start(const GridMembers& grid, const std::string& folder, const std::string& ldif);
    // Stops the server by its PID.
    void stop();
    // "10.77.0.1" as the firmware keeps addresses (first octet lowest).
    static uint32_t addressWord();
};
