// LANECHO: what a LAN connection sends unasked while it is idle: the echo of
// accepted switching commands to the clients of the echoing channel (wrapped
// in '*A' when a grid master sends it to a member), the grid master's poll
// frames '*I' and '*K', and on the grid UDP socket one frame per pass out of
// the broadcast ring. Also the '*S' event that tells the switching task of
// every change of a grid connection.
#include "LAN.h"

#include <cstring>

#include "GRID.h"
#include "LOG.h"
#include "TSK.h"
#include "config/CFG.h"

LanTXBList lanTXBList;
std::mutex lanTXBMutex;
std::mutex swGridRequestMutex;

namespace {

constexpr uint32_t LAN_GRID_MASTER = 0x10000;
constexpr uint32_t LAN_MAT_ONLINE = 0x1;
constexpr int LAN_WRAP_HEAD = 15;           // '*A' header in front of the wrapped bytes
constexpr int LAN_POLL_FRAME = 13;          // '*I' and '*K'
constexpr int LAN_EVENT_FRAME = 17;         // '*S'
constexpr int LAN_GRID_WRAP_LIMIT = 8177;   // send count + echo below this for a '*A' frame
constexpr int LAN_TXB_WRAPPED_MAX = 1484;            // a frame to wrap in '*A' on the grid socket

bool lanIsGridMaster() { return (uint32_t(cfgData.grid.own.flags) & LAN_GRID_MASTER) != 0; }

bool lanIsGridFrame(const uint8_t* frame, int length) {
    return length >= 2 && frame[0] == BIN_ESC && frame[1] == '*';
}

// Addresses travel in network byte order: the address words hold the first
// octet in the low byte.
void lanPutAddress(uint8_t* p, uint32_t address) { putLE32(p, address); }
void lanPutPeer(uint8_t* p, const LanSocket* s) { memcpy(p, &s->peer.sin_addr.s_addr, 4); }

uint32_t lanPeerAddress(const LanSocket* s) {
    return getLE32(reinterpret_cast<const uint8_t*>(&s->peer.sin_addr.s_addr));
}

// Writes the '*A' frame around n bytes at out; its length.
int lanWrap(uint8_t* out, const uint8_t* data, int n) {
    out[0] = BIN_ESC;
    out[1] = '*';
    out[2] = 'A';
    putLE16(out + 3, static_cast<uint16_t>(n + LAN_WRAP_HEAD));
    lanPutAddress(out + 5, ipHost.load());
    lanPutAddress(out + 9, ipMulticast.load());
    putLE16(out + 13, static_cast<uint16_t>(n));
    memcpy(out + LAN_WRAP_HEAD, data, static_cast<size_t>(n));
    return n + LAN_WRAP_HEAD;
}

void lanQueued(LanSocket* s, int n) {
    s->txWrite += static_cast<uint32_t>(n);
    s->txCount += n;
    s->state = LAN_SENDING;
}

// One poll frame for a member; the caller holds swGridRequestMutex.
int lanQueuePoll(LanSocket* s) {
    uint8_t request;
    uint32_t bit;
    if (s->pollBits & LAN_POLL_STATUS) {
        request = 'I';
        bit = LAN_POLL_STATUS;
    } else if (s->pollBits & LAN_POLL_REQUEST) {
        request = 'K';
        bit = LAN_POLL_REQUEST;
    } else {
        return 0;
    }
    if (s->txCount + LAN_POLL_FRAME > LAN_BLOCK_SIZE) return 0;
    uint8_t* p = s->tx + s->txWrite;
    p[0] = BIN_ESC;
    p[1] = '*';
    p[2] = request;
    putLE16(p + 3, LAN_POLL_FRAME);
    lanPutAddress(p + 5, ipHost.load());
    lanPutPeer(p + 9, s);
    s->pollBits &= ~bit;
    lanQueued(s, LAN_POLL_FRAME);
    return 1;
}

// The broadcast record: one ring slot per call.
int lanDoBroadcastEcho(LanSocket* s) {
    std::lock_guard<std::mutex> lock(lanTXBMutex);
    LanTXBList& ring = lanTXBList;
    if (ring.readIndex >= static_cast<uint32_t>(LAN_TXB_SLOTS)) ring.readIndex = 0;
    int found = -1;
    for (int i = 0; i < LAN_TXB_SLOTS; ++i) {
        int index = static_cast<int>((ring.readIndex + static_cast<uint32_t>(i)) % LAN_TXB_SLOTS);
        if (ring.slot[index].length != 0) {
            found = index;
            break;
        }
    }
    if (found < 0) return 0;
    LanTXBSlot& slot = ring.slot[found];
    int n = static_cast<int>(slot.length);
    int queued = 0;
    if (lanIsGridFrame(slot.data, n)) {
        if (s->txCount + n <= LAN_TXB_SIZE) {
            memcpy(s->tx + s->txWrite, slot.data, static_cast<size_t>(n));
            lanQueued(s, n);
            queued = 1;
        }
    } else if (s->txCount + n <= LAN_TXB_WRAPPED_MAX) {
        lanQueued(s, lanWrap(s->tx + s->txWrite, slot.data, n));
        queued = 1;
    }
    slot.length = 0;
    ring.readIndex = static_cast<uint32_t>((found + 1) % LAN_TXB_SLOTS);
    return queued;
}

}  // namespace

int lanDoEcho(LanSocket* s) {
    if (s == nullptr) return 0;
    if (s->kind == LAN_BCAST) return lanDoBroadcastEcho(s);
    bool master = lanIsGridMaster();
    if (!echoCanSend(&s->echo)) {
        if (s->kind != LAN_GRID || !master || taskData[TASK_SWITCH].state == TASK_BUSY) return 0;
        std::lock_guard<std::mutex> lock(swGridRequestMutex);
        return lanQueuePoll(s);
    }
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    EchoBuffer& e = s->echo;
    int n = static_cast<int>(e.count);
    int queued = 0;
    if (s->kind == LAN_GRID && master && s->level != BIN_LEVEL_INTERNAL) {
        // A peer not yet known as a member (by its configuration request)
        // gets none of the grid's record changes.
        echoClearData(&e, 0);
        return 0;
    }
    if (s->kind == LAN_GRID && master) {
        if (s->txCount + n < LAN_GRID_WRAP_LIMIT) {
            logPrint(0, "lanDoEcho(): GRID SOCKET=%X COUNT=%i", lanSocketId(s), n);
            lanQueued(s, lanWrap(s->tx + s->txWrite, e.data + e.readPos, n));
            queued = 1;
        }
    } else if (s->txCount + n <= LAN_BLOCK_SIZE) {
        logPrint(0, s->kind == LAN_GRID ? "lanDoEcho(): GRID SOCKET=%X COUNT=%i" : "lanDoEcho(): API SOCKET=%X COUNT=%i",
                 lanSocketId(s), n);
        memcpy(s->tx + s->txWrite, e.data + e.readPos, static_cast<size_t>(n));
        lanQueued(s, n);
        queued = 1;
    }
    if (!queued) logPrint(4, "lanDoEcho(): SOCKET=%X COUNT=%i send failed", lanSocketId(s), n);
    // What did not fit is dropped: the buffer starts empty again.
    echoClearData(&e, 0);
    return queued;
}

int lanAddBroadcast(const uint8_t* frame, int length) {
    if (frame == nullptr || length <= 0) return 2;
    if (echoStatus != 0) return 0;
    if (!(uint32_t(cfgData.sys.options) & CFG_OPT_GRID_ALWAYS) && uint32_t(cfgData.grid.ownIndex) == 0) return 0;
    int most = lanIsGridFrame(frame, length) ? LAN_TXB_SIZE : LAN_TXB_WRAPPED_MAX;
    if (length > most) {
        logAdd(4, "lanAddBroadcast(): too many bytes");
        return 2;
    }
    std::lock_guard<std::mutex> lock(lanTXBMutex);
    LanTXBList& ring = lanTXBList;
    if (ring.writeIndex >= static_cast<uint32_t>(LAN_TXB_SLOTS)) ring.writeIndex = 0;
    for (int i = 0; i < LAN_TXB_SLOTS; ++i) {
        int index = static_cast<int>((ring.writeIndex + static_cast<uint32_t>(i)) % LAN_TXB_SLOTS);
        LanTXBSlot& slot = ring.slot[index];
        if (slot.length != 0) continue;
        memcpy(slot.data, frame, static_cast<size_t>(length));
        slot.length = static_cast<uint32_t>(length);
        ring.writeIndex = static_cast<uint32_t>((index + 1) % LAN_TXB_SLOTS);
        return 0;
    }
    logAdd(4, "lanAddBroadcast(): no more buffers");
    return 2;
}

void lanClearBroadcast() {
    std::lock_guard<std::mutex> lock(lanTXBMutex);
    memset(&lanTXBList, 0, sizeof(lanTXBList));
}

int lanGridRequestSet(int start, uint32_t bits) {
    if (start < 0 || start >= LAN_GRID_MAX) start = 0;
    for (int i = 0; i < LAN_GRID_MAX; ++i) {
        int index = (start + i) % LAN_GRID_MAX;
        LanSocket& s = lanGridSocket[index];
        if (s.fd == -1 || s.state < LAN_READING) continue;
        const CfgMatRecord* m = cfgGetMatFromHost(&cfgData, lanPeerAddress(&s));
        if (m == nullptr || !(uint32_t(m->flags) & LAN_MAT_ONLINE)) continue;
        s.pollBits |= bits;
        // The grid thread may sit in its select: the poll leaves now, not
        // when the wait runs out.
        lanGridWake();
        return index;
    }
    return -1;
}

int lanGridRequestClear(int index, uint32_t bits) {
    if (index < 0 || index >= LAN_GRID_MAX) return -1;
    lanGridSocket[index].pollBits &= ~bits;
    return index;
}

int lanGridSetEcho(int index, int on) {
    if (index < 0 || index >= LAN_GRID_MAX) return 1;
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    EchoBuffer& e = lanGridSocket[index].echo;
    if (!(e.flags & ECHO_ON)) return 1;
    if (on) e.flags |= ECHO_BLOCKED;
    else e.flags &= ~ECHO_BLOCKED;
    return 1;
}

int lanGridSocketUpdate(LanSocket* s) {
    if (s == nullptr) return 0;
    memset(&s->request, 0, sizeof(s->request));
    uint8_t* p = s->request.request.data;
    p[0] = BIN_ESC;
    p[1] = '*';
    p[2] = 'S';
    putLE16(p + 3, LAN_EVENT_FRAME);
    lanPutAddress(p + 5, ipHost.load());
    lanPutPeer(p + 9, s);
    putLE32(p + 13, s->state);
    s->request.request.count = LAN_EVENT_FRAME;
    // The mark tells the switching task this event is the LAN task's own:
    // the same frame read from a peer is refused.
    s->request.first = SW_GRID_EVENT_MARK;
    int r = lanGridDoRequest(s);
    s->request.first = 0;
    return r;
}
