// GridMembers: firmware instances forming a grid, each in a network
// namespace of its own (tests/support/gridnet): member i (1..n) has
// "bond0" at 10.77.0.(i+1) on the bridge of the hub namespace (10.77.0.1),
// uses the protocol's own ports and runs under its own root with its own
// simulated chassis. Every member's configuration file holds the same
// configuration name, the grid option, the matrix records "MAT_01".. of the
// chassis's size and the grid's broadcast address; only the device name
// (its own record's name) differs.
//
// The test process reaches the members from the hub namespace: sockets made
// in a thread that entered it (setns), and each member's control socket
// (<root>/sim/control). Teardown kills the members by PID, then deletes the
// namespaces.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"

struct CfgRecord;

struct GridMemberOptions {
    int members = 3;              // namespaces and firmware instances
    int records = 0;              // matrix records in the table (0: members)
    int ports = 48;               // ports of every matrix (the chassis's size)
    // Chassis file text; empty: sim/chassis/default.conf. Each member's
    // extender lines without an ID get one of that member's own.
    std::string chassis;
    // A member's own chassis text (index 0 is member 1); members without an
    // entry, or with an empty one, take chassis.
    std::vector<std::string> memberChassis;
    std::string configName = "GRID";
    double timeScale = 10.0;
    // Last word on each member's record before it is saved (index 1..n).
    std::function<void(int index, CfgRecord* record)> edit;
};

struct GridMembers {
    std::string name;     // namespace prefix: "gm<pid>x<serial>"
    std::string why;      // why up() failed
    GridMemberOptions options;
    std::unique_ptr<TempRoot> state;                    // gridnet's PID files
    std::vector<std::unique_ptr<TempRoot>> roots;       // index 0 is member 1
    std::vector<std::unique_ptr<FirmwareProcess>> fws;
    std::vector<int> boards;   // I/O boards of each member's chassis as last started
    bool isUp = false;

    GridMembers() = default;
    GridMembers(const GridMembers&) = delete;
    GridMembers& operator=(const GridMembers&) = delete;
    ~GridMembers() { down(); }

    // Makes the namespaces and writes every member's configuration; false
    // (with why) when namespaces cannot be made here or a file not written.
    bool up(const GridMemberOptions& opts = {});
    // Starts member i (again); startAll starts 1..n one after the other.
    bool start(int i, const std::vector<std::string>& extra = {});
    bool startAll(const std::vector<std::string>& extra = {});
    // Kills member i (its namespace stays).
    void kill(int i);
    // Kills every member, then deletes the namespaces.
    void down();

    FirmwareProcess& fw(int i) { return *fws[static_cast<size_t>(i - 1)]; }
    const std::string& root(int i) const { return roots[static_cast<size_t>(i - 1)]->dir; }
    std::string control(int i, const std::string& line) const;
    std::string output(int i) const;

    // "10.77.0.(i+1)"; the hub is 10.77.0.1. As a word (first octet in the
    // low byte, as the firmware keeps addresses).
    static std::string address(int i);
    static uint32_t addressWord(int i);
    std::string ns(int i) const;   // member's namespace, 0 the hub

    // Runs fn in a thread that entered namespace i (0 the hub): the sockets
    // it makes stay there. False when the namespace cannot be entered.
    bool in(int i, const std::function<void()>& fn) const;
    bool inHub(const std::function<void()>& fn) const { return in(0, fn); }
    // A TCP connection from the hub to member i's port (-1 on failure).
    int connect(int i, int port, int timeoutMs = 3000) const;
    // A UDP socket in the hub bound to port (0: any), broadcast allowed.
    int udp(int port) const;

    // The peer in the hub that forges '*' frames: a grid frame (ESC '*' code,
    // u16 length, u32 source, u32 destination, payload), sent as a datagram
    // to ip:port or written on a TCP connection; one datagram received
    // within timeoutMs (empty on time-out), its sender's word in from.
    static std::vector<uint8_t> gridFrame(char code, uint32_t source, uint32_t destination,
                                          const std::vector<uint8_t>& payload = {});
    static bool sendTo(int fd, uint32_t ip, int port, const std::vector<uint8_t>& bytes);
    static std::vector<uint8_t> receiveFrom(int fd, int timeoutMs, uint32_t* from = nullptr);

    // Whether member i has brought up every I/O board of its chassis and its
    // switching task waits for no answer of the master for them (the record
    // of a new extender, the power-up or connect of a port): a master held
    // before that holds the member in such a wait, and every request of a
    // client behind it. While a board comes up the switching task is busy
    // and a client's request is answered busy (a datagram is dropped).
    bool settled(int i) const;
    // Waits until each of the members is settled.
    bool waitSettled(std::initializer_list<int> members, int timeoutMs = 60000) const;

    // Waits until every member's output has text.
    bool waitAll(const std::string& text, int timeoutMs = 30000) const;
    // All members' output, for failure messages.
    std::string outputs() const;

    static std::string script();   // tests/support/gridnet
};
