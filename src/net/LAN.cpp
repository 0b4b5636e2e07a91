// The LAN supervisor task, the request table of the LAN connections and the
// network address globals; the API server, the grid thread, the outgoing
// sockets, the connection engine and the echo output are in LANAPI,
// LANGRID, LANOPEN, LANSOCK and LANECHO. The record gets of the configuration server, the
// list and status rows and the get rows of the switching servers carry their
// handlers and are answered in the LAN threads.
#include "LAN.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/select.h>
#include <unistd.h>

#include "BINCFG.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SWREQ.h"
#include "TSK.h"
#include "UTIL.h"
#include "config/CFG.h"

// Supervises the LAN side: it turns the configuration into shared atomic address and service
// words, starts the API and grid threads, and serves the broadcast and SYNC sockets itself.
// taskLAN prepares records, TLS contexts, pipes and addresses before it creates the threads, then
// repeats lanPass. A pass opens what is missing, lets lanArm fill the select sets, waits, and
// hands both records to lanServeRecord. After a stop the passes go on until the socket counters of
// both threads are down to zero; then sockets, pipes and TLS contexts are released in that order.
std::atomic<uint32_t> ipHost{0};
std::atomic<uint32_t> ipMaster{0};
std::atomic<uint32_t> ipGrid{0};
std::atomic<uint32_t> ipGridMaster{0};
// Zero in the syslog, SNMP, SNTP and LDAP words stands for a target that is switched off;
// lanUpdateConfig stores it when the flag of the service is missing.
std::atomic<uint32_t> ipSyslog[2] = {0, 0};
std::atomic<uint32_t> ipSnmp[2] = {0, 0};
std::atomic<uint32_t> ipSntp{0};
std::atomic<uint32_t> ipLdap{0};
std::atomic<uint32_t> ipMulticast{0};
std::atomic<uint32_t> netServices{0};
// Bits are only added by the open functions below; taskLAN clears the whole word when it starts.
std::atomic<uint32_t> lanStatus{0};

// The table ends with the binEnd() row, so new rows belong before it. The '[' and '/' groups name
// the same handlers for the same letters, so a handler changed in one group usually has to be
// changed in the other as well. A row with nullptr has no handler in this table.
BinListEntry lanBinList[] = {
    {'(', 'A', 13, binGetCfgData, 0, 0},
    {'(', 'B', 8189, nullptr, 10, 0},
    {'(', 'C', 3, binGetSysData, 0, 0},
    {'(', 'D', 665, nullptr, 10, 0},
    {'(', 'E', 9, binGetPortData, 0, 0},
    {'(', 'F', 8189, nullptr, 10, 0},
    {'(', 'G', 9, binGetCpuData, 0, 0},
    {'(', 'H', 8121, nullptr, 10, 0},
    {'(', 'I', 9, binGetConData, 0, 0},
    {'(', 'J', 7913, nullptr, 10, 0},
    {'(', 'K', 9, binGetExtData, 0, 0},
    {'(', 'L', 8169, nullptr, 10, 0},
    {'(', 'M', 9, binGetUserData, 0, 0},
    {'(', 'N', 8017, nullptr, 10, 0},
    {'(', 'O', 9, binGetModList, 0, 0},
    {'(', 'P', 8149, nullptr, 10, 0},
    {'(', 'Q', 3, binGetTimeStamp, 0, 0},
    {'(', 'R', 29, nullptr, 99, 0},
    {'(', 'S', 3, nullptr, 0, 0},
    {'(', 'T', 12, nullptr, 10, 0},
    {'(', 'U', 7, nullptr, 1, 0},
    {'(', 'V', 7, nullptr, 1, 0},
    {'(', 'W', 3, binGetCfgEntry, 0, 0},
    {'(', 'X', 833, nullptr, 10, 0},
    {'(', 'Y', 9, binGetFKeyData, 0, 0},
    {'(', 'Z', 8185, nullptr, 10, 0},
    {'(', 'a', 9, lanBinSetLevel, 0, 0},
    {'(', 'b', 3, nullptr, 10, 0},
    {'(', 'c', 257, nullptr, 10, 0},
    {'(', 'd', 37, nullptr, 10, 0},
    {'(', 'e', 9, binGetMatData, 0, 0},
    {'(', 'f', 1449, nullptr, 10, 0},
    {'(', 'g', 665, nullptr, 99, 0},
    {'(', 'h', 1449, nullptr, 99, 0},
    {'(', 'i', 3, nullptr, 99, 0},
    {'(', 'j', 3, nullptr, 99, 0},
    {'(', 'k', 8181, nullptr, 99, 0},
    {'(', 'l', 13, nullptr, 99, 0},
    {'(', 'm', 13, nullptr, 99, 0},
    {'(', 'n', 109, nullptr, 99, 0},
    {'(', 'o', 37, lanBinGetAccess, 10, 0},
    {'(', 'p', 9, binGetRemData, 0, 0},
    {'(', 'q', 8073, nullptr, 10, 0},
    {'(', 'r', 8, nullptr, 99, 0},
    {'(', 's', 40, nullptr, 99, 0},
    {')', 'A', 8189, nullptr, 99, 0},
    {')', 'C', 665, nullptr, 99, 0},
    {')', 'E', 8189, nullptr, 99, 0},
    {')', 'G', 8121, nullptr, 99, 0},
    {')', 'I', 7913, nullptr, 99, 0},
    {')', 'K', 8169, nullptr, 99, 0},
    {')', 'M', 8017, nullptr, 99, 0},
    {')', 'O', 8149, nullptr, 99, 0},
    {')', 'Q', 29, nullptr, 99, 0},
    {')', 'S', 12, nullptr, 99, 0},
    {')', 'W', 833, nullptr, 99, 0},
    {')', 'Y', 8185, nullptr, 99, 0},
    {')', 'b', 257, nullptr, 10, 0},
    {')', 'd', 9, nullptr, 10, 0},
    {')', 'e', 1449, nullptr, 99, 0},
    {')', 'i', 4088, nullptr, 99, 0},
    {')', 'j', 8184, nullptr, 99, 0},
    {')', 'o', 9, nullptr, 10, 0},
    {'<', 'A', 8, nullptr, 0, 0},
    {'<', 'B', 8, nullptr, 10, 0},
    {'<', 'C', 8192, nullptr, 10, 0},
    {'<', 'D', 8, nullptr, 10, 0},
    {'<', 'E', 8, nullptr, 10, 0},
    {'<', 'F', 8, nullptr, 0, 0},
    {'<', 'G', 8, nullptr, 0, 0},
    {'<', 'H', 8, nullptr, 0, 0},
    {'<', 'I', 136, nullptr, 10, 0},
    {'<', 'J', 136, nullptr, 10, 0},
    {'<', 'K', 8, nullptr, 10, 0},
    {'<', 'L', 8192, nullptr, 10, 0},
    {'<', 'M', 6, nullptr, 10, 0},
    {'<', 'N', 6, nullptr, 10, 0},
    {'<', 'O', 8, nullptr, 10, 0},
    {'<', 'P', 12, nullptr, 10, 0},
    {'<', 'Q', 7, nullptr, 99, 0},
    {'<', 'R', 35, nullptr, 99, 0},
    {'<', 'S', 136, nullptr, 10, 0},
    {'<', 'T', 16, nullptr, 10, 0},
    {'<', 'U', 6, nullptr, 10, 0},
    {'<', 'W', 12, nullptr, 99, 0},
    {'<', 'V', 8076, nullptr, 99, 0},
    {'>', 'A', 40, nullptr, 0, 0},
    {'>', 'F', 16, nullptr, 0, 0},
    {'>', 'G', 8184, nullptr, 0, 0},
    {'>', 'H', 136, nullptr, 0, 0},
    {'>', 'K', 8192, nullptr, 0, 0},
    {'>', 'N', 6154, nullptr, 0, 0},
    {'>', 'O', 12, nullptr, 0, 0},
    {'>', 'Q', 8, nullptr, 99, 0},
    {'>', 'R', 35, nullptr, 99, 0},
    {'>', 'T', 8192, nullptr, 10, 0},
    {'>', 'U', 22, nullptr, 0, 0},
    {'>', 'W', 8076, nullptr, 99, 0},
    {'[', 'A', 3, nullptr, 1, 0},
    {'[', 'B', 7, swBinGetPort, 0, 0},
    {'[', 'C', 9, nullptr, 1, 0},
    {'[', 'D', 4071, swBinGetPortBlock, 0, 0},
    {'[', 'E', 8135, nullptr, 1, 0},
    {'[', 'F', 9, nullptr, 1, 0},
    {'[', 'G', 8135, nullptr, 1, 0},
    {'[', 'H', 7, swBinGetCon, 0, 0},
    {'[', 'I', 9, nullptr, 1, 0},
    {'[', 'J', 2055, swBinGetConBlock, 0, 0},
    {'[', 'K', 4103, nullptr, 1, 0},
    {'[', 'L', 7, swBinGetCpu, 0, 0},
    {'[', 'M', 9, nullptr, 1, 0},
    {'[', 'N', 1031, swBinGetCpuBlock, 0, 0},
    {'[', 'O', 2055, nullptr, 1, 0},
    {'[', 'P', 9, nullptr, 1, 0},
    {'[', 'Q', 4103, nullptr, 1, 0},
    {'[', 'R', 3, swBinGetCpuConMatrix, 0, 0},
    {'[', 'S', 6153, nullptr, 1, 0},
    {'[', 'T', 7, swBinGetVCon, 0, 0},
    {'[', 'U', 9, nullptr, 1, 0},
    {'[', 'V', 7, swBinGetRCpu, 0, 0},
    {'[', 'W', 9, nullptr, 1, 0},
    {'[', 'X', 2055, swBinGetVConBlock, 0, 0},
    {'[', 'Y', 4103, nullptr, 1, 0},
    {'[', 'Z', 1031, swBinGetRCpuBlock, 0, 0},
    {'[', 'a', 2055, nullptr, 1, 0},
    {'[', 'b', 11, nullptr, 1, 0},
    {'[', 'c', 15, nullptr, 1, 0},
    {'[', 'd', 7, nullptr, 0, 0},
    {'[', 'e', 9, nullptr, 1, 0},
    {'[', 'f', 9, nullptr, 1, 0},
    {'[', 'g', 7, binGetCpuList, 1, 0},
    {'[', 'h', 7, binGetConList, 1, 0},
    {'[', 'i', 7, binGetUserList, 1, 0},
    {'[', 'j', 13, nullptr, 1, 0},
    {'[', 'k', 7, nullptr, 99, 0},
    {'[', 'l', 13, nullptr, 1, 0},
    {'[', 'm', 7, swBinGetConKVM, 1, 0},
    {'[', 'n', 7, lanBinSetUser, 1, 0},
    {'[', 'o', 13, nullptr, 0, 0},
    {'[', 'p', 7, swBinGetGCpu, 0, 0},
    {'[', 'q', 9, nullptr, 1, 0},
    {'[', 'r', 11, nullptr, 1, 0},
    {'[', 'z', 3, binGetStatus, 0, 0},
    {']', 'B', 9, nullptr, 99, 0},
    {']', 'D', 8135, nullptr, 99, 0},
    {']', 'H', 9, nullptr, 99, 0},
    {']', 'J', 4103, nullptr, 99, 0},
    {']', 'L', 9, nullptr, 99, 0},
    {']', 'N', 2055, nullptr, 99, 0},
    {']', 'R', 6153, nullptr, 99, 0},
    {']', 'T', 9, nullptr, 99, 0},
    {']', 'V', 9, nullptr, 99, 0},
    {']', 'X', 4103, nullptr, 99, 0},
    {']', 'Z', 2055, nullptr, 99, 0},
    {']', 'd', 9, nullptr, 0, 0},
    {']', 'g', 6153, nullptr, 99, 0},
    {']', 'h', 6153, nullptr, 99, 0},
    {']', 'i', 6153, nullptr, 99, 0},
    {']', 'm', 9, nullptr, 99, 0},
    {']', 'p', 9, nullptr, 99, 0},
    {']', 'z', 25, nullptr, 0, 0},
    {'{', 'A', 7, nullptr, 99, 0},
    {'{', 'B', 3, nullptr, 99, 0},
    {'{', 'C', 3, nullptr, 99, 0},
    {'{', 'D', 3, nullptr, 99, 0},
    {'{', 'E', 37, nullptr, 99, 0},
    {'{', 'F', 13, nullptr, 99, 0},
    {'{', 'G', 17, nullptr, 10, 0},
    {'{', 'H', 89, nullptr, 99, 0},
    {'{', 'I', 23, nullptr, 99, 0},
    {'{', 'J', 22, nullptr, 99, 0},
    {'{', 'K', 13, nullptr, 99, 0},
    {'{', 'L', 3, nullptr, 99, 0},
    {'{', 'M', 3, nullptr, 99, 0},
    {'{', 'N', 41, nullptr, 99, 0},
    {'{', 'O', 3, nullptr, 99, 0},
    {'{', 'P', 9, nullptr, 99, 0},
    {'}', 'B', 8186, nullptr, 99, 0},
    {'}', 'D', 76, nullptr, 99, 0},
    {'}', 'I', 23, nullptr, 99, 0},
    {'}', 'J', 22, nullptr, 99, 0},
    {'}', 'K', 13, nullptr, 10, 0},
    {'}', 'N', 25, nullptr, 99, 0},
    {'}', 'O', 9, nullptr, 99, 0},
    {'*', 'A', 8191, nullptr, 0, 0},
    {'*', 'B', 85, nullptr, 0, 0},
    {'*', 'C', 97, nullptr, 0, 0},
    {'*', 'D', 17, nullptr, 0, 0},
    {'*', 'E', 137, nullptr, 0, 0},
    {'*', 'F', 8153, nullptr, 0, 0},
    {'*', 'G', 13, nullptr, 0, 0},
    {'*', 'H', 8153, nullptr, 0, 0},
    {'*', 'I', 13, nullptr, 0, 0},
    {'*', 'J', 4096, nullptr, 0, 0},
    {'*', 'K', 13, nullptr, 0, 0},
    {'*', 'L', 8192, nullptr, 0, 0},
    {'*', 'M', 13, nullptr, 0, 0},
    {'*', 'N', 13, nullptr, 0, 0},
    {'*', 'O', 17, nullptr, 0, 0},
    {'*', 'P', 13, nullptr, 0, 0},
    {'*', 'Q', 13, nullptr, 0, 0},
    {'*', 'R', 263, nullptr, 0, 0},
    {'*', 'S', 17, nullptr, 0, 0},
    {'*', 'T', 11, nullptr, 0, 0},
    {'*', 'U', 13, swBinGetGridInfo, 0, 0},
    {'*', 'V', 95, nullptr, 0, 0},
    {'*', 'W', 9, nullptr, 0, 0},
    {'*', 'X', 17, nullptr, 0, 0},
    {'*', 'Y', 9, nullptr, 0, 0},
    {'*', 'Z', 13, nullptr, 0, 0},
    {'*', 'a', 109, nullptr, 0, 0},
    {'*', 'b', 13, nullptr, 0, 0},
    {'*', 'c', 41, nullptr, 0, 0},
    {'*', 'd', 25, nullptr, 0, 0},
    {'*', 'e', 9, nullptr, 0, 0},
    {'/', 'A', 3, nullptr, 1, 0},
    {'/', 'B', 7, swBinGetPort, 0, 0},
    {'/', 'C', 9, nullptr, 1, 0},
    {'/', 'D', 4071, swBinGetPortBlock, 0, 0},
    {'/', 'E', 8135, nullptr, 1, 0},
    {'/', 'F', 9, nullptr, 1, 0},
    {'/', 'G', 8135, nullptr, 1, 0},
    {'/', 'H', 7, swBinGetCon, 0, 0},
    {'/', 'I', 9, nullptr, 1, 0},
    {'/', 'J', 2055, swBinGetConBlock, 0, 0},
    {'/', 'K', 4103, nullptr, 1, 0},
    {'/', 'L', 7, swBinGetCpu, 0, 0},
    {'/', 'M', 9, nullptr, 1, 0},
    {'/', 'N', 1031, swBinGetCpuBlock, 0, 0},
    {'/', 'O', 2055, nullptr, 1, 0},
    {'/', 'P', 9, nullptr, 1, 0},
    {'/', 'Q', 2055, nullptr, 1, 0},
    {'/', 'R', 3, swBinGetCpuConMatrix, 0, 0},
    {'/', 'S', 6153, nullptr, 1, 0},
    {'/', 'T', 7, swBinGetVCon, 0, 0},
    {'/', 'U', 9, nullptr, 1, 0},
    {'/', 'V', 7, swBinGetRCpu, 0, 0},
    {'/', 'W', 9, nullptr, 1, 0},
    {'/', 'X', 2055, swBinGetVConBlock, 0, 0},
    {'/', 'Y', 4103, nullptr, 1, 0},
    {'/', 'Z', 1031, swBinGetRCpuBlock, 0, 0},
    {'/', 'a', 2055, nullptr, 1, 0},
    {'/', 'b', 11, nullptr, 1, 0},
    {'/', 'c', 15, nullptr, 1, 0},
    {'/', 'd', 7, nullptr, 0, 0},
    {'/', 'e', 9, nullptr, 1, 0},
    {'/', 'f', 9, nullptr, 1, 0},
    {'/', 'g', 7, binGetCpuList, 1, 0},
    {'/', 'h', 7, binGetConList, 1, 0},
    {'/', 'i', 7, binGetUserList, 1, 0},
    {'/', 'j', 13, nullptr, 1, 0},
    {'/', 'k', 7, nullptr, 99, 0},
    {'/', 'l', 13, nullptr, 1, 0},
    {'/', 'm', 7, swBinGetConKVM, 1, 0},
    {'/', 'n', 7, lanBinSetUser, 1, 0},
    {'/', 'o', 13, nullptr, 0, 0},
    {'/', 'p', 7, swBinGetGCpu, 0, 0},
    {'/', 'q', 9, nullptr, 1, 0},
    {'/', 'r', 11, nullptr, 1, 0},
    {'/', 'z', 3, binGetStatus, 0, 0},
    {'\\', 'B', 9, nullptr, 99, 0},
    {'\\', 'D', 8135, nullptr, 99, 0},
    {'\\', 'H', 9, nullptr, 99, 0},
    {'\\', 'J', 4103, nullptr, 99, 0},
    {'\\', 'L', 9, nullptr, 99, 0},
    {'\\', 'N', 2055, nullptr, 99, 0},
    {'\\', 'R', 6153, nullptr, 99, 0},
    {'\\', 'T', 9, nullptr, 99, 0},
    {'\\', 'V', 9, nullptr, 99, 0},
    {'\\', 'X', 4103, nullptr, 99, 0},
    {'\\', 'Z', 2055, nullptr, 99, 0},
    {'\\', 'd', 9, nullptr, 0, 0},
    {'\\', 'g', 6153, nullptr, 99, 0},
    {'\\', 'h', 6153, nullptr, 99, 0},
    {'\\', 'i', 6153, nullptr, 99, 0},
    {'\\', 'm', 9, nullptr, 99, 0},
    {'\\', 'p', 9, nullptr, 99, 0},
    {'\\', 'z', 25, nullptr, 0, 0},
    binEnd(),
};

// ---------------------------------------------------------------------------
// Addresses and services.
// ---------------------------------------------------------------------------
namespace {

// Bounds how long an idle pass blocks, after conversion by platRealMs, and with it how late a stop
// is noticed.
constexpr int LAN_PASS_MS = 30;                    // select time-out of taskLAN
// Time taskLAN lets pass between its cleanup and the report that it has stopped.
constexpr int LAN_STOP_PAUSE_S = 2;
constexpr uint32_t LAN_GRID_MASTER = 0x10000;
// With this multicast address there is no group membership to give up when the broadcast socket is
// closed.
constexpr uint32_t LAN_MULTICAST_ALL = 0xFFFFFFFF;
constexpr uint32_t LAN_SYS_CHANGED = 0x40000000;  // to be sent to the I/O boards
constexpr uint32_t LAN_SYSLOG_ON = 0x40;
constexpr uint32_t LAN_TRAP_ON = 0x1;
// Addresses on interfaces with another name are ignored, even if they are the only ones present.
const char LAN_INTERFACE[] = "bond0";

// An address from four octet words, last octet first.
uint32_t lanOctets(const le32* w) {
    return (uint32_t(w[3]) & 0xFF) | (uint32_t(w[2]) & 0xFF) << 8 | (uint32_t(w[1]) & 0xFF) << 16 |
           (uint32_t(w[0]) & 0xFF) << 24;
}

// Inverse of lanOctets: 0x0A01A8C0 puts 192 into w[3] first and 10 into w[0] last.
void lanPutOctets(le32* w, uint32_t ip) {
    for (int i = 0; i < 4; ++i) w[3 - i] = (ip >> (8 * i)) & 0xFF;
}

// The IPv4 address and mask of the board's interface; false without one.
bool lanInterfaceAddress(uint32_t* ip, uint32_t* mask) {
    ifaddrs* list = nullptr;
    // A failed call leaves no list behind, so nothing has to be freed on this way out.
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family is read.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        if (strcmp(a->ifa_name, LAN_INTERFACE) != 0) continue;
        // The socket address keeps its octets in network order. Reading those bytes as little
        // endian gives the same form as lanOctets, with the first octet in the low byte; ntohl
        // would turn it round on a little-endian board.
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        *ip = getLE32(reinterpret_cast<const uint8_t*>(&in->sin_addr.s_addr));
        *mask = 0;
        // An address without a netmask is still accepted, with the mask left at 0.
        if (a->ifa_netmask != nullptr) {
            const auto* m = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask);
            *mask = getLE32(reinterpret_cast<const uint8_t*>(&m->sin_addr.s_addr));
        }
        // Ends the loop, so the first matching IPv4 address wins if the interface has several.
        found = true;
    }
    // The loop has no return inside, so the list is freed whether or not an address was found;
    // both values are copied out by then.
    freeifaddrs(list);
    return found;
}

// Reads the configuration at each call, so a changed role counts from the next pass on. lanPass
// needs it to keep the sockets served while a restart is pending.
bool lanIsGridMaster() { return (uint32_t(cfgData.grid.own.flags) & LAN_GRID_MASTER) != 0; }

bool lanStopAsked() { return !mainRunning(); }

// The select sets of the BCAST or SYNC record, which a stop closes once
// nothing is left to send.
void lanArm(LanSocket* s, bool stop, fd_set* readSet, fd_set* writeSet, int* maxFd, bool* pending) {
    // Without a descriptor, or below LAN_READING, there is nothing to select on yet; lanPass goes
    // on calling lanOpen for such a record if its conditions hold.
    if (s->fd == -1 || s->state < LAN_READING) return;
    if (s->kind == LAN_BCAST && s->state == LAN_READING) {
        // The order of the operands matters: lanDoEcho has to run in each pass, with or without a
        // stop, and its false result lets a stop close the record. Testing stop first would skip
        // the echo work in normal running.
        if (!lanDoEcho(s) && stop) s->state = LAN_CLOSE;
    } else if (s->kind == LAN_SYNC && stop) {
        // Unlike the broadcast record, this one does not wait for remaining output.
        s->state = LAN_CLOSE;
    }
    // A closing record stays out of the select sets, but lanPass still offers it to
    // lanServeRecord.
    if (s->state == LAN_CLOSE) return;
    lanSelectRecord(s, readSet, writeSet, maxFd, pending);
}

void lanPass() {
    fd_set readSet, writeSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    // Asked once per pass, so that opening and arming act on the same answer even if the stop
    // comes in between.
    bool stop = lanStopAsked();
    if (!stop) {
        // The call is repeated in each pass until the state has risen above LAN_CONNECTING, so an
        // opening that failed or is unfinished is tried again without a timer here.
        if ((netServices.load() & LAN_NET_GRID_UDP) && lanBcastSocket.state <= LAN_CONNECTING)
            lanOpen(&lanBcastSocket, 0, LAN_BCAST);
        // The link needs own grid index 0, the option, a known master address and a running switch
        // task. On a board with only g_nSlaveCpu set, lanUpdateConfig sets ipMaster to 0 once it
        // finds the interface address, which keeps the link from being opened there.
        if (uint32_t(cfgData.grid.ownIndex) == 0 && (uint32_t(cfgData.sys.options) & CFG_OPT_SYNCHRONIZE) &&
            ipMaster.load() != 0 && taskData[TASK_SWITCH].ready != 0 && lanSyncSocket.state <= LAN_CONNECTING)
            lanOpen(&lanSyncSocket, ipMaster.load(), LAN_SYNC);
    }
    // If neither record is armed this stays -1, and select with 0 descriptors simply sleeps for
    // the time-out.
    int maxFd = -1;
    bool pending = false;
    lanArm(&lanBcastSocket, stop, &readSet, &writeSet, &maxFd, &pending);
    lanArm(&lanSyncSocket, stop, &readSet, &writeSet, &maxFd, &pending);
    // With something pending the time-out is 0, so select only polls and the waiting work is
    // served in this same pass.
    int real = pending ? 0 : platRealMs(LAN_PASS_MS);
    // Split because tv_usec has to stay below one million: 1500 ms becomes 1 s and 500000 us, 30
    // ms becomes 0 s and 30000 us.
    timeval tv{real / 1000, static_cast<suseconds_t>((real % 1000) * 1000)};
    taskSetWaiting(TASK_LAN);
    int n = select(maxFd + 1, &readSet, &writeSet, nullptr, &tv);
    taskSetActive(TASK_LAN);
    // After an error, such as an interrupting signal, the contents of the sets cannot be relied
    // on. They are emptied and n is set to 0, so the records are served as if nothing were ready.
    if (n < 0) {
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        n = 0;
    }
    // A restart being asked ends their serving, unless this is the grid
    // master, whose broadcasts must still leave.
    if (g_nRestart == 0 || lanIsGridMaster()) {
        lanServeRecord(&lanBcastSocket, &readSet, &writeSet, n);
        lanServeRecord(&lanSyncSocket, &readSet, &writeSet, n);
    }
}

void lanCloseAtStop(LanSocket* s, const char* name) {
    // A record whose socket is already gone is left alone, so the call does no harm after a normal
    // close.
    if (s->fd == -1) return;
    // The group is left while the descriptor is still open, since the option needs the socket.
    if (s == &lanBcastSocket && ipMulticast.load() != LAN_MULTICAST_ALL) {
        ip_mreq m{};
        // Writes the low byte first, which puts the first octet first in memory, as network order
        // demands.
        putLE32(reinterpret_cast<uint8_t*>(&m.imr_multiaddr.s_addr), ipMulticast.load());
        m.imr_interface.s_addr = htonl(INADDR_ANY);
        setsockopt(s->fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &m, sizeof(m));
    }
    logPrint(3, "taskLAN: %s SOCKET=%X closing socket", name, lanSocketId(s));
    close(s->fd);
    // The system may give the same number to a later socket, so the record must not keep it.
    s->fd = -1;
    lanReset(s);
}

}  // namespace

// Can be called again after a configuration change: it recomputes the address words but leaves
// netServices as it is. The return value is 0 in all cases.
int lanUpdateConfig() {
    CfgSystem& sys = cfgData.sys;
    // The active records start as copies of the configured ones, so fields not overwritten below
    // keep their configured values. Source and target must have the same layout.
    memcpy(&sys.netActive, &sys.net, sizeof(sys.net));
    memcpy(&sys.netActive2, &sys.net2, sizeof(sys.net2));
    uint32_t ip = 0, mask = 0;
    // Without an interface address the active records keep the configured values, and ipHost,
    // ipMaster and ipGrid keep what they held before.
    if (lanInterfaceAddress(&ip, &mask)) {
        // Either flag selects the second network record; the next branch then separates the two
        // cases again.
        bool second = g_nSlaveCpu != 0 || g_nSecondaryCpu != 0;
        CfgNetRecord& used = second ? sys.netActive2 : sys.netActive;
        used.flags = uint32_t(second ? sys.net2.flags : sys.net.flags);
        lanPutOctets(used.ip, ip);
        lanPutOctets(used.mask, mask);
        ipHost = ip;
        // Three cases meet here. With neither flag, or with g_nSecondaryCpu set, the board uses
        // its own address in the grid and takes the configured master. With only g_nSlaveCpu set
        // it goes to the else branch.
        if (!second || g_nSecondaryCpu != 0) {
            ipMaster = lanOctets(sys.masterIp);
            ipGrid = ip;
        } else {
            // The second board of a pair speaks in the grid with the first
            // board's address.
            ipMaster = 0;
            // On this branch only netActive2 was overwritten, so netActive still holds the
            // configured address of the first board.
            ipGrid = lanOctets(sys.netActive.ip);
        }
    }
    // Taken after the branches, so the grid entry carries the address used in the grid, which can
    // differ from ipHost.
    cfgData.grid.own.hostIp = ipGrid.load();
    logPrint(1, "lanUpdateConfig(): HOST=%s", ip4str(ipHost.load()));
    // A level wanted by one of the two servers is enough: 0x0F and 0x30 give 0x3F.
    sys.syslogMask = uint32_t(sys.syslog[0].levels) | uint32_t(sys.syslog[1].levels);
    for (int i = 0; i < 2; ++i) {
        ipSyslog[i] = (uint32_t(sys.syslog[i].flags) & LAN_SYSLOG_ON) ? lanOctets(sys.syslog[i].ip) : 0;
        ipSnmp[i] = (uint32_t(sys.trap[i].flags) & LAN_TRAP_ON) ? lanOctets(sys.trap[i].ip) : 0;
    }
    // The service flags come from the first network record on a second board too, as they do in
    // taskLAN.
    uint32_t services = sys.net.flags;
    ipSntp = (services & LAN_NET_SNTP) ? lanOctets(sys.sntp.ip) : 0;
    ipLdap = (services & LAN_NET_LDAP) ? lanOctets(sys.ldap.ip) : 0;
    ipMulticast = lanOctets(sys.multicastIp);
    // Cleared at each call, so an address from before the change does not survive it.
    ipGridMaster = 0;
    // The OR keeps the other flag bits, and the mark is set after the fields above have been
    // filled.
    sys.flags = uint32_t(sys.flags) | LAN_SYS_CHANGED;
    return 0;
}

// Opens no socket itself; it marks the service as up if it is enabled. netServices must be loaded
// before the call. The |= on an atomic is one step, so a bit set by another thread at the same
// moment is not lost.
int lanSyslogOpen() {
    if (netServices.load() & LAN_NET_SYSLOG) lanStatus |= LAN_STATUS_SYSLOG;
    return 0;
}

// Follows the same rule for SNMP; a disabled service leaves its bit untouched rather than clearing
// it.
int lanSnmpOpen() {
    if (netServices.load() & LAN_NET_SNMP) lanStatus |= LAN_STATUS_SNMP;
    return 0;
}

// The bit depends on the service flag alone, even if the configured server address in ipSntp is
// zero.
int lanSntpOpen() {
    if (netServices.load() & LAN_NET_SNTP) lanStatus |= LAN_STATUS_SNTP;
    return 0;
}

// ---------------------------------------------------------------------------
// The supervisor: addresses and services, the other two LAN threads, the
// grid datagram socket and the "Synchronize" link.
// ---------------------------------------------------------------------------
void* taskLAN(void*) {
    TaskEntry& self = taskData[TASK_LAN];
    logAdd(2, "taskLAN: starting");
    self.state = TASK_STARTING;
    // Has to come before the open calls further down, whose bits it would otherwise wipe out.
    lanStatus = 0;
    // lanPass and lanCloseAtStop decide by the descriptor and state of these records, so both need
    // a defined start.
    lanReset(&lanSyncSocket);
    lanReset(&lanBcastSocket);
    // Must precede the open calls and the first pass, which test it.
    netServices = uint32_t(cfgData.sys.net.flags);
    // The TLS contexts before the threads that use them.
    lanSSLOpen();
    // Both pipes are set up and opened before the threads are created, so a new thread finds them
    // open.
    pipeInit(&pdLanRequest, nullptr);
    pipeInit(&pdLanReturn, nullptr);
    pipeOpen(&pdLanRequest);
    pipeOpen(&pdLanReturn);
    // The addresses are in place before the first socket is opened or a LAN thread starts.
    lanUpdateConfig();
    lanSyslogOpen();
    lanSnmpOpen();
    lanSntpOpen();
    // Each counter is zeroed before its thread exists. Done afterwards, it could erase a socket
    // the thread had already counted, and the loop below could end too early.
    lanApiSockets = 0;
    taskCreate(TASK_LANAPI);
    lanGridSockets = 0;
    taskCreate(TASK_LANGRID);
    logAdd(2, "taskLAN: ready");
    // Any value other than 0 means ready, which is how lanPass tests the switch task.
    self.ready = -1;
    // At least one pass runs even if a stop is already asked. Later passes let the broadcast
    // record send what is left while the two threads close their sockets.
    do {
        lanPass();
    } while (!lanStopAsked() || lanApiSockets > 0 || lanGridSockets > 0);
    logAdd(3, "taskLAN: stopping");
    // Catches a socket that the last passes have not closed, for example because a pending restart
    // kept lanServeRecord from being called.
    lanCloseAtStop(&lanBcastSocket, "BCAST");
    lanCloseAtStop(&lanSyncSocket, "SYNC");
    pipeClose(&pdLanRequest);
    pipeClose(&pdLanReturn);
    // The API and grid threads use the TLS contexts until they end: the
    // contexts go only once both have stopped (a thread that does not stop
    // within 10 s keeps them, rather than using freed ones).
    auto running = [](int row) { return taskData[row].state >= TASK_STARTING && taskData[row].state < TASK_STOPPED; };
    // Up to 1000 rounds of 10 ms, left early as soon as neither thread is running.
    for (int i = 0; i < 1000 && (running(TASK_LANAPI) || running(TASK_LANGRID)); ++i) sleepMS(10);
    // Tested again because the loop also ends when its rounds are used up, and then the threads
    // may still be running.
    if (running(TASK_LANAPI) || running(TASK_LANGRID)) logAdd(4, "taskLAN: TLS contexts kept, a LAN thread still runs");
    else lanSSLClose();
    sleepS(LAN_STOP_PAUSE_S);
    logAdd(3, "taskLAN: stopped");
    // Reported at the very end, so whoever waits for TASK_STOPPED sees it only after sockets and
    // pipes are closed.
    self.state = TASK_STOPPED;
    self.ready = 0;
    return nullptr;
}
