// The binary request protocol: the default table, the table search and its
// wildcards, the access check, the receive parser, the dispatcher and the
// wait for a peer's answer.
#include "BIN.h"

#include <atomic>
#include <cstring>

#include "BINCFG.h"
#include "LOG.h"
#include "STX.h"
#include "SWCFG.h"

// The I/O lock of the switching core decides which slots a locked row may
// reach (its bus code).
int swIsUnlockedModul(int slot);

// Every binary request of the protocol, with its maximum frame length and
// access level. The rows of the configuration blocks and record tables and
// the list and status rows name their handlers; the other handlers belong
// to the tables of the tasks that serve them.
BinListEntry binList[] = {
    {'(', 'A', 13, binGetCfgData, 0, 0},
    {'(', 'B', 8189, binSetCfgData, 99, 0},
    {'(', 'C', 3, binGetSysData, 0, 0},
    {'(', 'D', 665, binSetSysData, 99, 0},
    {'(', 'E', 9, binGetPortData, 0, 0},
    {'(', 'F', 8189, binSetPortData, 99, 0},
    {'(', 'G', 9, binGetCpuData, 0, 0},
    {'(', 'H', 8121, binSetCpuData, 99, 0},
    {'(', 'I', 9, binGetConData, 0, 0},
    {'(', 'J', 7913, binSetConData, 99, 0},
    {'(', 'K', 9, binGetExtData, 0, 0},
    {'(', 'L', 8169, binSetExtData, 99, 0},
    {'(', 'M', 9, binGetUserData, 0, 0},
    {'(', 'N', 8017, binSetUserData, 99, 0},
    {'(', 'O', 9, binGetModList, 0, 0},
    {'(', 'P', 8149, binSetModList, 99, 0},
    {'(', 'Q', 3, binGetTimeStamp, 0, 0},
    {'(', 'R', 29, binSetTimeStamp, 99, 0},
    {'(', 'S', 3, nullptr, 0, 0},
    {'(', 'T', 12, nullptr, 10, 0},
    {'(', 'U', 7, nullptr, 1, 0},
    {'(', 'V', 7, nullptr, 1, 0},
    {'(', 'W', 3, binGetCfgEntry, 0, 0},
    {'(', 'X', 833, binSetCfgEntry, 99, 0},
    {'(', 'Y', 9, binGetFKeyData, 0, 0},
    {'(', 'Z', 8185, binSetFKeyData, 99, 0},
    {'(', 'a', 9, nullptr, 0, 0},
    {'(', 'e', 9, binGetMatData, 0, 0},
    {'(', 'f', 1449, binSetMatData, 99, 0},
    {'(', 'g', 665, nullptr, 99, 0},
    {'(', 'h', 1449, nullptr, 99, 0},
    {'(', 'i', 3, nullptr, 99, 0},
    {'(', 'j', 3, nullptr, 99, 0},
    {'(', 'k', 8181, nullptr, 99, 0},
    {'(', 'l', 13, nullptr, 99, 0},
    {'(', 'm', 13, nullptr, 99, 0},
    {'(', 'n', 109, nullptr, 99, 0},
    {'(', 'o', 37, nullptr, 10, 0},
    {'(', 'p', 9, binGetRemData, 0, 0},
    {')', 'p', 8073, binSetRemData, 99, 0},
    {'(', 'q', 8073, binSetRemData, 99, 0},
    {'(', 'r', 8, nullptr, 99, 0},
    {'(', 's', 40, nullptr, 99, 0},
    {')', 'A', 8189, swBinRetCfgData, 99, 0},
    {')', 'C', 665, binSetSysData, 99, 0},
    {')', 'E', 8189, binSetPortData, 99, 0},
    {')', 'G', 8121, binSetCpuData, 99, 0},
    {')', 'I', 7913, binSetConData, 99, 0},
    {')', 'K', 8169, binSetExtData, 99, 0},
    {')', 'M', 8017, binSetUserData, 99, 0},
    {')', 'O', 8149, binSetModList, 99, 0},
    {')', 'Q', 29, binSetTimeStamp, 99, 0},
    {')', 'S', 12, nullptr, 0, 0},
    {')', 'W', 833, binSetCfgEntry, 99, 0},
    {')', 'Y', 8185, binSetFKeyData, 99, 0},
    {')', 'e', 1449, binSetMatData, 99, 0},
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
    {'[', 'B', 7, nullptr, 0, 0},
    {'[', 'C', 9, nullptr, 1, 0},
    {'[', 'D', 4071, nullptr, 0, 0},
    {'[', 'E', 8135, nullptr, 1, 0},
    {'[', 'F', 9, nullptr, 1, 0},
    {'[', 'G', 8135, nullptr, 1, 0},
    {'[', 'H', 7, nullptr, 0, 0},
    {'[', 'I', 9, nullptr, 1, 0},
    {'[', 'J', 2055, nullptr, 0, 0},
    {'[', 'K', 4103, nullptr, 1, 0},
    {'[', 'L', 7, nullptr, 0, 0},
    {'[', 'M', 9, nullptr, 1, 0},
    {'[', 'N', 1031, nullptr, 0, 0},
    {'[', 'O', 2055, nullptr, 1, 0},
    {'[', 'P', 9, nullptr, 1, 0},
    {'[', 'Q', 4103, nullptr, 1, 0},
    {'[', 'R', 3, nullptr, 0, 0},
    {'[', 'S', 6153, nullptr, 1, 0},
    {'[', 'T', 7, nullptr, 0, 0},
    {'[', 'U', 9, nullptr, 1, 0},
    {'[', 'V', 7, nullptr, 0, 0},
    {'[', 'W', 9, nullptr, 1, 0},
    {'[', 'X', 2055, nullptr, 0, 0},
    {'[', 'Y', 4103, nullptr, 1, 0},
    {'[', 'Z', 1031, nullptr, 0, 0},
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
    {'[', 'm', 7, nullptr, 0, 0},
    {'[', 'n', 7, nullptr, 0, 0},
    {'[', 'o', 13, nullptr, 0, 0},
    {'[', 'p', 7, nullptr, 0, 0},
    {'[', 'q', 9, nullptr, 1, 0},
    {'[', 'r', 11, nullptr, 1, 0},
    {'[', 'z', 3, binGetStatus, 0, 0},
    {']', 'B', 9, nullptr, 0, 0},
    {']', 'D', 8135, nullptr, 0, 0},
    {']', 'H', 9, nullptr, 0, 0},
    {']', 'J', 4103, nullptr, 0, 0},
    {']', 'L', 9, nullptr, 0, 0},
    {']', 'N', 2055, nullptr, 0, 0},
    {']', 'R', 6153, nullptr, 0, 0},
    {']', 'T', 9, nullptr, 0, 0},
    {']', 'V', 9, nullptr, 0, 0},
    {']', 'X', 4103, nullptr, 0, 0},
    {']', 'Z', 2055, nullptr, 0, 0},
    {']', 'd', 9, nullptr, 0, 0},
    {']', 'g', 6153, nullptr, 1, 0},
    {']', 'h', 6153, nullptr, 1, 0},
    {']', 'i', 6153, nullptr, 1, 0},
    {']', 'm', 9, nullptr, 0, 0},
    {']', 'p', 9, nullptr, 0, 0},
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
    {'*', 'U', 13, nullptr, 0, 0},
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
    {'/', 'B', 7, nullptr, 0, 0},
    {'/', 'C', 9, nullptr, 1, 0},
    {'/', 'D', 4071, nullptr, 0, 0},
    {'/', 'E', 8135, nullptr, 1, 0},
    {'/', 'F', 9, nullptr, 1, 0},
    {'/', 'G', 8135, nullptr, 1, 0},
    {'/', 'H', 7, nullptr, 0, 0},
    {'/', 'I', 9, nullptr, 1, 0},
    {'/', 'J', 2055, nullptr, 0, 0},
    {'/', 'K', 4103, nullptr, 1, 0},
    {'/', 'L', 7, nullptr, 0, 0},
    {'/', 'M', 9, nullptr, 1, 0},
    {'/', 'N', 1031, nullptr, 0, 0},
    {'/', 'O', 2055, nullptr, 1, 0},
    {'/', 'P', 9, nullptr, 1, 0},
    {'/', 'Q', 2055, nullptr, 1, 0},
    {'/', 'R', 3, nullptr, 0, 0},
    {'/', 'S', 6153, nullptr, 1, 0},
    {'/', 'T', 7, nullptr, 0, 0},
    {'/', 'U', 9, nullptr, 1, 0},
    {'/', 'V', 7, nullptr, 0, 0},
    {'/', 'W', 9, nullptr, 1, 0},
    {'/', 'X', 2055, nullptr, 0, 0},
    {'/', 'Y', 4103, nullptr, 1, 0},
    {'/', 'Z', 1031, nullptr, 0, 0},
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
    {'/', 'm', 7, nullptr, 0, 0},
    {'/', 'n', 7, nullptr, 0, 0},
    {'/', 'o', 13, nullptr, 0, 0},
    {'/', 'p', 7, nullptr, 0, 0},
    {'/', 'q', 9, nullptr, 1, 0},
    {'/', 'r', 11, nullptr, 1, 0},
    {'/', 'z', 3, binGetStatus, 0, 0},
    {'\\', 'B', 9, nullptr, 0, 0},
    {'\\', 'D', 8135, nullptr, 0, 0},
    {'\\', 'H', 9, nullptr, 0, 0},
    {'\\', 'J', 4103, nullptr, 0, 0},
    {'\\', 'L', 9, nullptr, 0, 0},
    {'\\', 'N', 2055, nullptr, 0, 0},
    {'\\', 'R', 6153, nullptr, 0, 0},
    {'\\', 'T', 9, nullptr, 0, 0},
    {'\\', 'V', 9, nullptr, 0, 0},
    {'\\', 'X', 4103, nullptr, 0, 0},
    {'\\', 'Z', 2055, nullptr, 0, 0},
    {'\\', 'd', 9, nullptr, 0, 0},
    {'\\', 'g', 6153, nullptr, 1, 0},
    {'\\', 'h', 6153, nullptr, 1, 0},
    {'\\', 'i', 6153, nullptr, 1, 0},
    {'\\', 'm', 9, nullptr, 0, 0},
    {'\\', 'p', 9, nullptr, 0, 0},
    {'\\', 'z', 25, nullptr, 0, 0},
    binEnd(),
};

namespace {

// A poll that brings no byte is the only point where binNextByte and binWaitACK test their limits,
// so this slice also sets how late a time-out can be noticed: up to about 20 ms after the limit
// has passed.
constexpr int BIN_POLL_MS = 20;
constexpr int BIN_GAP_MS = 199;       // silence allowed between two bytes of a frame

// std::atomic_ref needs a non-const object, hence the cast; the row is only read here. Relaxed
// order makes the flag word itself whole but orders no other data, so a flag must not be used to
// announce that other fields of the row are ready.
uint32_t binFlags(const BinListEntry* row) {
    return std::atomic_ref<uint32_t>(const_cast<BinListEntry*>(row)->flags).load(std::memory_order_relaxed);
}

// The change is one atomic read-modify-write, so two tasks changing different bits of the same
// row, such as BIN_ENABLED and BIN_IO_LOCK, cannot undo each other's change. A plain load and
// store could lose one of them.
void binSetFlags(BinListEntry* row, uint32_t bits, bool on) {
    std::atomic_ref<uint32_t> flags(row->flags);
    if (on) flags.fetch_or(bits, std::memory_order_relaxed);
    else flags.fetch_and(~bits, std::memory_order_relaxed);
}

// The first row of this one table matching server (and request, unless
// matchRequest is false), or the closing row when there is none.
BinListEntry* binFind(BinListEntry* table, uint8_t server, uint8_t request, bool matchRequest) {
    // The closing row is tested first and ends the loop, so the result is never nullptr and
    // callers must look at row->server before using it. A table without a closing row would be
    // read past its end. Searching for server 0 matches no ordinary row and therefore leads to the
    // closing row, which binGetNextList and binGetCallback rely on.
    BinListEntry* row = table;
    while (row->server != 0 && !(row->server == server && (!matchRequest || row->request == request))) ++row;
    return row;
}

// Search along the chain.
BinListEntry* binFindChain(BinListEntry* table, uint8_t server, uint8_t request, bool matchRequest) {
    // The link is read only when binFind stopped at the closing row, because in every other row
    // the same union member holds a handler. The chain must end in a null link: if it led back to
    // an earlier table, a search for an absent request would not end.
    for (BinListEntry* t = binGetList(table); t != nullptr;) {
        BinListEntry* row = binFind(t, server, request, matchRequest);
        if (row->server != 0) return row;
        t = row->next;
    }
    return nullptr;
}

// Applies a change of flag bits by the wildcard rules.
int binChangeFlags(BinListEntry* table, int server, int request, uint32_t bits, bool on) {
    // Works on this one table and does not follow its chain. A result of -1 is no sign of failure
    // by itself: both wildcard forms return it after a successful change, and so does a search
    // that found no row.
    BinListEntry* t = binGetList(table);
    if (server == BIN_ALL && request == BIN_ALL) {
        for (BinListEntry* row = t; row->server != 0; ++row) binSetFlags(row, bits, on);
        return -1;
    }
    if (server == BIN_ALL) return -1;
    for (BinListEntry* row = t; row->server != 0; ++row) {
        if (row->server != server) continue;
        if (request == BIN_ALL) {
            binSetFlags(row, bits, on);
        } else if (row->request == request) {
            binSetFlags(row, bits, on);
            // Stops at the first match, so a second row with the same server and request keeps its
            // bits. The wildcard branch above runs on to the closing row and changes duplicates
            // too. In a table laid out like binList, '(' with 'B' returns 1, the index of its row.
            return static_cast<int>(row - t);
        }
    }
    return -1;
}

}  // namespace

// The result of comWait is passed on unchanged. The callers here take 0 as "a byte can be fetched"
// and anything else as silence. They loop on this call without a pause of their own, so a result
// that came back at once each time would turn their waits into a busy loop.
int binPoll(ComChannel* channel, int ms) {
    int r = comWait(channel, ms);
    // A closed channel answers at once, and so does a device that reports
    // readable but gives no bytes (hung up or failing): keep the pace of the
    // polls in both cases.
    if (r == 1 || (r == 3 && (channel == nullptr || channel->fd < 0))) sleepMS(ms);
    return r;
}

// The limit applies to the silence between bytes and not to the whole frame, so a long frame may
// take any time as long as its bytes keep coming. lastByte belongs to the caller and carries the
// measurement from one call to the next; it has to be set to the current clock before the first
// call.
int binNextByte(ComChannel* channel, int& lastByte, uint8_t* byte) {
    for (;;) {
        if (binPoll(channel, BIN_POLL_MS) != 0) {
            // Exactly 199 ms is still accepted. If polls end after 180, 199 and 219 ms of silence,
            // the first two go on waiting and the third gives up.
            if (clockWaited(lastByte) > BIN_GAP_MS) return 0;
            continue;
        }
        if (comGet(channel, byte) != 1) continue;
        lastByte = clockMS();
        return 1;
    }
}

// Tests the raw frame, whereas binServerWithCRC tests a table row. At least two bytes must be
// readable, and byte 0 is not looked at, so the caller must already know that it has an ESC frame.
int binHeadWithCRC(const uint8_t* frame) {
    if (frame == nullptr) return 0;
    return (frame[1] == '/' || frame[1] == '\\') ? 1 : 0;
}

int binIsBinOrStx(uint8_t byte) {
    if (byte == BIN_ESC) return 1;
    if (byte == BIN_STX) return 2;
    return 0;
}

BinListEntry* binGetList(BinListEntry* table) { return table != nullptr ? table : binList; }

BinListEntry* binGetNextList(BinListEntry* table) {
    // No ordinary row has server 0, so this search runs to the closing row, the one place where
    // the union holds a link.
    return binFind(binGetList(table), 0, 0, false)->next;
}

// Answers whether a server character is known before the request character has arrived. The row
// returned is just the first one of that server, for '(' in binList the row of 'A', so its size,
// level and handler say nothing about the request that follows.
BinListEntry* binIsServer(BinListEntry* table, uint8_t server) {
    if (server == 0) return nullptr;
    return binFindChain(table, server, 0, false);
}

// The first matching row ends the search even if it has no handler or is not enabled, and so hides
// a row for the same request further down the chain. binGetCallback differs: it passes over rows
// without a handler.
BinListEntry* binGetServer(BinListEntry* table, uint8_t server, uint8_t request) {
    if (server == 0) return nullptr;
    return binFindChain(table, server, request, true);
}

BinHandler binGetCallback(BinListEntry* table, uint8_t server, uint8_t request) {
    if (server == 0) return nullptr;
    for (BinListEntry* t = binGetList(table); t != nullptr;) {
        BinListEntry* row = binFind(t, server, request, true);
        if (row->server != 0 && row->handler != nullptr) return row->handler;
        // The row found may be an ordinary one whose handler is empty, and its union must not be
        // read as a link. Searching on from it for server 0 reaches the closing row of the same
        // table; if the row already is the closing row, the search stops there at once.
        t = binFind(row, 0, 0, false)->next;
    }
    return nullptr;
}

// The chain is not searched, and a null table changes the shared binList. A null handler is
// accepted and empties the row. The store is a plain write, unlike the atomic flags, so no other
// task may be dispatching this row at the same moment.
int binSetCallback(BinListEntry* table, uint8_t server, uint8_t request, BinHandler handler) {
    BinListEntry* t = binGetList(table);
    if (server == 0) return -1;
    BinListEntry* row = binFind(t, server, request, true);
    if (row->server == 0) return -1;
    row->handler = handler;
    return static_cast<int>(row - t);
}

int binServerWithCRC(const BinListEntry* row) {
    return (row != nullptr && (row->server == '/' || row->server == '\\')) ? 1 : 0;
}

int binEnableRequest(BinListEntry* table, int server, int request) {
    return binChangeFlags(table, server, request, BIN_ENABLED, true);
}
int binDisableRequest(BinListEntry* table, int server, int request) {
    return binChangeFlags(table, server, request, BIN_ENABLED, false);
}
// The lock bit is independent of the enabled bit. Neither binCheckRequest nor binDoRequest looks
// at it; it takes effect where binIsUnlockedIORequest is asked, so code that reaches slots has to
// make that call itself.
int binLockIORequest(BinListEntry* table, int server, int request) {
    return binChangeFlags(table, server, request, BIN_IO_LOCK, true);
}
int binUnlockIORequest(BinListEntry* table, int server, int request) {
    return binChangeFlags(table, server, request, BIN_IO_LOCK, false);
}

// Unlike the access check, this does not follow the chain. A request whose row stands in a chained
// table gives 0 here, so the caller must pass the table that holds the row.
int binIsUnlockedIORequest(BinListEntry* table, uint8_t server, uint8_t request, int slot) {
    if (server == 0) return 0;
    BinListEntry* row = binFind(binGetList(table), server, request, true);
    if (row->server == 0) return 0;
    if ((binFlags(row) & BIN_IO_LOCK) == 0) return 1;
    return swIsUnlockedModul(slot);
}

// Must run before binDoRequest, which does not look at levels. The frame needs three readable
// bytes, as its length is not known here. A first byte other than ESC hands the decision to the
// STX protocol.
int binCheckRequest(BinListEntry* table, const uint8_t* frame, int32_t level) {
    if (frame == nullptr) return 0;
    if (frame[0] != BIN_ESC) return stxCheckRequest(frame, level);
    const BinListEntry* row = binGetServer(table, frame[BIN_FRAME_SERVER], frame[BIN_FRAME_REQUEST]);
    if (row == nullptr || (binFlags(row) & BIN_ENABLED) == 0) return 0;
    // Rows above the client limit need exactly the internal level, so no client level reaches
    // them. For the rest a comparison is enough: a row of level 10 refuses a connection of level 1
    // and admits 10, 90 and also 99.
    if (row->level > BIN_LEVEL_CLIENT_MAX) {
        if (level == BIN_LEVEL_INTERNAL) return 1;
        logPrint(4, "binCheckRequest(): request ESC %c %c access violation", row->server, row->request);
        return 0;
    }
    return row->level <= level ? 1 : 0;
}

// A state machine fed one byte at a time by binNextByte. The ESC must already be the single byte
// in the RX block, since the offsets of the length field and the count compared with row->size
// depend on it. The frame is built up in channel->rx and copied to the request buffer only once it
// has been accepted.
int binRequest(BinListEntry* table, ComChannel* channel, BinRequestBuffer* request, int clearAll) {
    if (channel == nullptr || request == nullptr) return 0;
    ComData* rx = &channel->rx;
    // States: 1 server character, 2 request character, 3 and 4 low and high byte of the length, 5
    // payload, 10 the four CRC bytes, 0 finished. result stays 0 unless the frame is accepted.
    int state = 1;
    uint8_t server = 0, code = 0;
    const BinListEntry* row = nullptr;
    int remaining = 0;
    uint32_t crc = 0;
    int crcIndex = 0;
    int result = 0;
    // The silence is counted from the call, so the server character too must come within the gap
    // limit.
    int lastByte = clockMS();

    // Ends the parse with a NAK queued for the caller to send.
    auto refuse = [&]() {
        // Only queues the NAK and ends the loop; result is still 0. Nothing more is read, so bytes
        // of the refused frame that are still to come stay for whoever reads the channel next.
        comFillTX(channel, BIN_NAK);
        state = 0;
    };
    // Moves the payload bytes the channel already holds in one step; false
    // when they would not fit into the RX block.
    auto takeRun = [&]() {
        // Saves a poll for each payload byte when a whole block has already arrived. remaining is
        // lowered by what was really moved, which may be less than asked for or nothing; state 5
        // then waits for the next byte.
        if (remaining <= 0) return true;
        int moved = comGetData(channel, rx, remaining);
        if (moved < 0) return false;
        remaining -= moved;
        return true;
    };
    // The frame is whole: check its size, then the CRC or accept it.
    auto complete = [&]() {
        // The length field was held to row->size before; this compares the bytes really stored.
        if (rx->count > row->size) {
            logPrint(4, "binRequest(): illegal size SRV=%02X REQ=%02X", server, code);
            refuse();
        } else if (binServerWithCRC(row)) {
            // The four CRC bytes follow the counted frame. They are gathered in crc and not stored
            // in the RX block, so the check covers exactly ESC to end of payload and handlers do
            // not see the CRC.
            crc = 0;
            crcIndex = 0;
            state = 10;
        } else {
            state = 0;
            result = 1;
        }
    };

    while (state != 0) {
        uint8_t byte;
        if (binNextByte(channel, lastByte, &byte) == 0) {
            logPrint(4, "binRequest(): timeout SRV=%02X REQ=%02X (%i/%i)", server, code, remaining, rx->count);
            refuse();
            continue;
        }
        switch (state) {
            case 1:
                if (binIsServer(table, byte) == nullptr) {
                    logPrint(4, "binRequest(): unknown server SRV=%02X", byte);
                    refuse();
                    break;
                }
                server = byte;
                state = 2;
                break;
            case 2:
                code = byte;
                // The row must be known before going on, because its size tells whether a length
                // field follows at all.
                row = binGetServer(table, server, code);
                if (row == nullptr) {
                    logPrint(4, "binRequest(): unknown request SRV=%02X REQ=%02X", server, code);
                    refuse();
                    break;
                }
                comFillRX(channel, server);
                comFillRX(channel, code);
                // With the ESC the block now holds three bytes. A row of size 3, such as '(' 'C',
                // is complete without a length field; '/' 'A', also of size 3, goes on to its CRC.
                // For larger rows the next two bytes are the length.
                if (row->size == rx->count) complete();
                else state = 3;
                break;
            case 3:
                comFillRX(channel, byte);
                state = 4;
                break;
            case 4: {
                comFillRX(channel, byte);
                int length = getLE16(rx->data + BIN_FRAME_LENGTH);
                // The length counts the five head bytes, so a frame with a length field must carry
                // at least one payload byte. For '(' 'E' with size 9 the lengths 6 to 9 pass and
                // leave 1 to 4 bytes to read. A length of 5 or less would make remaining zero or
                // negative.
                if (length > row->size || length <= BIN_FRAME_PAYLOAD) {
                    logPrint(4, "binRequest(): illegal size SRV=%02X REQ=%02X", server, code);
                    refuse();
                    break;
                }
                remaining = length - BIN_FRAME_PAYLOAD;
                state = 5;
                // The payload may have arrived together with the head. If all of it is taken here,
                // the frame must be completed at once: state 5 would wait for one more byte and
                // end in a time-out.
                if (!takeRun()) {
                    logPrint(4, "binRequest(): RX buffer full");
                    refuse();
                } else if (remaining == 0) {
                    complete();
                }
                break;
            }
            case 5:
                // The byte that ended the poll is stored before takeRun fetches those behind it,
                // which keeps the payload in order.
                if (comFillRX(channel, byte) != 0) {
                    logPrint(4, "binRequest(): RX buffer full");
                    refuse();
                    break;
                }
                --remaining;
                if (!takeRun()) {
                    logPrint(4, "binRequest(): RX buffer full");
                    refuse();
                } else if (remaining == 0) {
                    complete();
                }
                break;
            case 10:
                // The lowest byte comes first: 78 56 34 12 (hex) gives 0x12345678. The cast comes
                // before the shift because a plain byte would be widened to a signed int, where
                // the top byte can reach the sign bit.
                crc |= static_cast<uint32_t>(byte) << (8 * crcIndex);
                if (++crcIndex < 4) break;
                if (crcCheck(rx, crc) != CRC_MATCH) {
                    logPrint(4, "binRequest(): CRC32 invalid SRV=%02X REQ=%02X", server, code);
                    refuse();
                } else {
                    state = 0;
                    result = 1;
                }
                break;
            default:
                refuse();
                break;
        }
    }

    if (result == 1) {
        // Without clearAll the user, the channel and the answer block keep what the caller put
        // there. An old answer then stays as well, and since binNAK appends, the caller has to
        // empty that block before dispatching. Clearing the request block leaves zeros behind the
        // received bytes.
        if (clearAll) memset(request, 0, sizeof(*request));
        else memset(&request->request, 0, sizeof(request->request));
        request->request.pos = rx->pos;
        request->request.count = rx->count;
        memcpy(request->request.data, rx->data, static_cast<size_t>(rx->count));
    }
    return result;
}

// Needs three bytes because server and request stand at offsets 1 and 2. The value the handler
// returns is dropped: a result of 1 means that it ran, not that the request succeeded, which shows
// only in the answer block. On 0 the answer block is untouched, and the caller has to see to the
// reply.
int binDoRequest(BinListEntry* table, BinRequestBuffer* request) {
    if (request == nullptr || request->request.count < 3) return 0;
    const uint8_t* frame = request->request.data;
    BinListEntry* row = binGetServer(table, frame[BIN_FRAME_SERVER], frame[BIN_FRAME_REQUEST]);
    if (row == nullptr || row->handler == nullptr) return 0;
    // The flag is read again here, since another task may have disabled the row after
    // binCheckRequest admitted the frame.
    if ((binFlags(row) & BIN_ENABLED) == 0) {
        logPrint(3, "binDoRequest(): request ESC %c %c disabled", row->server, row->request);
        return 0;
    }
    row->handler(request);
    return 1;
}

// Unlike the gap limit in binNextByte, the limit here runs from the call. It is tested only after
// a poll without a byte, and the first byte that arrives ends the wait whatever it is.
int binWaitACK(ComChannel* channel, int timeoutMs) {
    int start = clockMS();
    for (;;) {
        if (binPoll(channel, BIN_POLL_MS) != 0) {
            int now = clockMS();
            // If the clock has jumped back, the wait starts anew from the present time. With start
            // 5000 and now 100 the difference would be -4900, and the wait would last that much
            // longer than asked.
            if (start > now) start = now;
            if (now - start > timeoutMs) {
                logPrint(4, "binWaitACK(): timeout %i-%i=%i>%i", now, start, now - start, timeoutMs);
                return 4;
            }
            continue;
        }
        uint8_t byte;
        if (comGet(channel, &byte) != 1) continue;
        if (byte == BIN_ACK) return 1;
        if (byte == BIN_NAK) return 2;
        // The ESC has been taken from the channel by now. To read the answer with binRequest, the
        // caller must first empty the RX block and put the ESC into it.
        if (byte == BIN_ESC) return 3;
        logPrint(4, "binWaitACK(): invalid character %02X received", byte);
        return 0;
    }
}

// The smaller of the two lengths wins: count 20 with field 9 gives 9, and count 9 with field 200
// also gives 9. The field is read only when all five head bytes are there. A field below 5 is
// returned as it stands, so a caller that subtracts the head must expect a negative payload
// length.
int binFrameLength(const BinRequestBuffer* request) {
    int n = request->request.count;
    if (n < 0) return 0;
    if (n > COM_DATA_SIZE) n = COM_DATA_SIZE;
    if (n < BIN_FRAME_PAYLOAD) return n;
    int field = getLE16(request->request.data + BIN_FRAME_LENGTH);
    return field < n ? field : n;
}

// The sign is kept on purpose of the range checks: the bytes FF FF give -1, which binCheckSet
// refuses as first or count. The offset is not checked; both bytes must lie within the data block,
// and binFrameLength tells how far the received bytes go.
int16_t binFrameI16(const BinRequestBuffer* request, int at) {
    return static_cast<int16_t>(getLE16(request->request.data + at));
}

// The length limit includes its end: an answer that fills the block exactly passes, one byte more
// fails. Handlers need this result before they write the answer.
int binCheckGet(int answerLength, int16_t first, int16_t count, int size) {
    if (answerLength > COM_DATA_SIZE) return 0;
    return binCheckSet(first, count, size);
}

// The sum is formed in int, so two large 16-bit values cannot wrap round to a small one: 32767 +
// 32767 is 65534. With size 100, first 98 and count 2 pass, while first 98 and count 3 reach 101
// and fail.
int binCheckSet(int16_t first, int16_t count, int size) {
    return (first >= 0 && first < size && count >= 1 && first + count <= size) ? 1 : 0;
}

// The test for n > 0 comes before the cast, as a negative n would turn into a huge size_t.
void binClear(void* target, int n) {
    if (target != nullptr && n > 0) memset(target, 0, static_cast<size_t>(n));
}

void binCopy(void* target, const void* source, int n) {
    if (target == nullptr || source == nullptr || n <= 0) return;
    uint8_t* t = static_cast<uint8_t*>(target);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    // The plain loop fixes the order, which matters when the areas overlap. Moving data towards
    // lower addresses works; with the target one byte above the source, the first byte would be
    // repeated through the whole target. memcpy gives no promise for overlapping areas.
    for (int i = 0; i < n; ++i) t[i] = s[i];
}

int binCompare(const void* a, const void* b, int n) {
    // Nothing to compare counts as equal, even with null pointers. After that, two null pointers
    // are equal and a single one differs; memcmp must not be given either. The result tells only
    // equal or different, not which side is greater.
    if (n <= 0) return 0;
    if (a == nullptr || b == nullptr) return a != b ? 1 : 0;
    return memcmp(a, b, static_cast<size_t>(n)) != 0 ? 1 : 0;
}

// The 0 fits the handler convention for "no stored data changed", so a handler can refuse with
// return binNAK(request). The byte is appended, so the answer block should still be empty at that
// point.
int binNAK(BinRequestBuffer* request) {
    if (request != nullptr) comFill8U(&request->answer, BIN_NAK);
    return 0;
}
