// The directory server of a grid test in the hub namespace (GridLdap.h).
#include "GridLdap.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "GridMembers.h"

// The entries are loaded through a server on the loopback first; a second one then serves the same
// configuration from the hub namespace. On failure error holds the reason.
bool GridLdap::start(const GridMembers& grid, const std::string& folder, const std::string& ldif) {
    stop();
    if (!peer.start(folder)) {
        error = "slapd on the loopback: " + peer.error;
        return false;
    }
    if (!peer.add(ldif)) {
        error = "entries: " + peer.error;
        return false;
    }
    // Ended first, so that two servers never run on the same folder.
    peer.stop();
    const std::string uri = "ldap://" + GridMembers::address(0) + ":" + std::to_string(PORT) + "/";
    // With -d, even at level 0, slapd stays in the foreground, and ip replaces itself with it, so
    // pid is the server's own. The environment is empty, hence the full paths.
    pid = childStart({"/usr/sbin/ip", "netns", "exec", grid.ns(0), "/usr/sbin/slapd", "-d", "0", "-f",
                      peer.dir + "/slapd.conf", "-h", uri},
                     {}, peer.dir + "/slapd-hub.log", false);
    if (pid < 0) {
        error = "slapd could not be started in the hub namespace";
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        int fd = grid.connect(0, PORT, 200);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        // A server that has ended is noticed at once instead of after 15 s. It is already reaped,
        // so pid is cleared to keep stop from signalling a reused number.
        if (childReap(pid, 0)) {
            pid = -1;
            error = "slapd in the hub namespace ended";
            return false;
        }
    }
    stop();
    error = "slapd in the hub namespace did not answer";
    return false;
}

void GridLdap::stop() { childStop(pid); }

uint32_t GridLdap::addressWord() { return GridMembers::addressWord(0); }
