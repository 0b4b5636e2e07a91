// One matrix of a grid in the test's process: the live record of a 3-matrix
// grid ("MAT_01".."MAT_03", 48 ports each) with this matrix as MAT_02 at
// 10.77.0.3, a frozen clock, the log captured, and '*' frames handed to the
// handlers as the LAN layer hands them: a datagram on the broadcast socket
// (its sender kept) or a frame on a grid connection (its peer).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "CfgFixture.h"
#include "GRID.h"
#include "LAN.h"
#include "LanTaskState.h"
#include "MOD.h"
#include "PLAT.h"
#include "TestSupport.h"
#include "config/CFG.h"

namespace gridcase {

using Bytes = std::vector<uint8_t>;

constexpr int64_t DAY_US = 86400LL * 1000000;
constexpr int64_t NOON_US = (static_cast<int64_t>(1767225600) + 12 * 3600) * 1000000;
constexpr uint32_t BROADCAST = 0xFFFFFFFFu;
constexpr uint32_t DATE = 0x20260101u;
constexpr char VERSION[] = "ZEMRCPU  SYS 1 F01.02 17.12.26";

// 10.77.0.(i+1), first octet in the low byte.
inline uint32_t ip(int i) { return 0x00004D0Au | static_cast<uint32_t>(i + 1) << 24; }

inline void putName(uint8_t* field, const char* text) {
    memset(field, 0, CFG_NAME_LEN);
    memcpy(field, text, strnlen(text, CFG_NAME_LEN - 1));
}
inline std::string matName(int i) { return "MAT_0" + std::to_string(i); }

inline void put32(Bytes& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// A grid frame of the length: ESC '*' code, length, source, destination.
inline Bytes frame(char code, int length, uint32_t source, uint32_t destination) {
    Bytes f(static_cast<size_t>(length), 0);
    f[0] = 0x1B;
    f[1] = '*';
    f[2] = static_cast<uint8_t>(code);
    f[3] = static_cast<uint8_t>(length);
    f[4] = static_cast<uint8_t>(length >> 8);
    put32(f, 5, source);
    put32(f, 9, destination);
    return f;
}

struct Announce {
    int index = 1;
    std::string device = "MAT_01";
    uint32_t date = DATE;
    uint32_t time = 0x08000000u;
    uint32_t source = ip(1);
    uint32_t destination = BROADCAST;
    std::string config = "GRID";
    std::string version = VERSION;
    int length = 97;
};

inline Bytes announce(const Announce& a) {
    Bytes f = frame('C', 97, a.source, a.destination);
    put32(f, 13, static_cast<uint32_t>(a.index));
    memcpy(&f[17], a.config.data(), a.config.size());
    memcpy(&f[37], a.device.data(), a.device.size());
    memcpy(&f[57], a.version.data(), a.version.size());
    put32(f, 89, a.date);
    put32(f, 93, a.time);
    f[3] = static_cast<uint8_t>(a.length);
    return f;
}

// A grid laid out on a record as the configuration check lays it out: the
// matrices of the given sizes one after the other (each one's ports and
// module slots counted on from the last one's), present and online, with
// matrix own (1-based) as this one, the grid master when master is set.
// Grid lines join ports of any two matrices (both ends, each naming the
// other as its far end, the kind bit on both when asked); computers and
// consoles take extenders on ports of any matrix (cfgFxCpu, cfgFxCon with
// port(m, p)). The port table starts empty.
struct GridLayout {
    CfgRecord* r = nullptr;
    int matrices = 0;
    int first[CFG_MAT_MAX + 1] = {};

    GridLayout() = default;
    GridLayout(CfgRecord* record, std::initializer_list<int> sizes, int own = 1, bool master = true) : r(record) {
        cfgFxFactory(r, sizes.size() >= static_cast<size_t>(own) ? sizes.begin()[own - 1] : 8);
        memset(r->port, 0, sizeof(r->port));
        int lastPort = 0, lastModul = 0;
        for (int size : sizes) {
            ++matrices;
            CfgMatRecord* m = cfgFxMatrix(r, matrices, size, lastPort + 1, lastPort + size);
            m->firstModul = static_cast<uint32_t>(lastModul + 1);
            m->lastModul = static_cast<uint32_t>(lastModul + size / 8);
            first[matrices] = lastPort + 1;
            lastPort += size;
            lastModul += size / 8;
        }
        r->grid.ownIndex = static_cast<uint32_t>(own);
        r->grid.own = r->mat[own - 1];
        if (master) r->grid.own.flags = uint32_t(r->grid.own.flags) | SW_GRID_MASTER;
    }
    // Port p (1-based) of matrix m in the grid's numbering.
    int port(int m, int p) const { return first[m] + p - 1; }
    // A grid line between ports a and b.
    void line(int a, int b, bool kind = false) const {
        cfgFxGridLine(r, a, b);
        cfgFxGridLine(r, b, a);
        if (!kind) return;
        for (int p : {a, b}) r->port[p - 1].flags = uint32_t(r->port[p - 1].flags) | CFG_PORT_KIND;
    }
    // The record as outside any grid again.
    void clear() const {
        memset(r->port, 0, sizeof(r->port));
        r->grid.ownIndex = 0;
        memset(&r->grid.own, 0, sizeof(r->grid.own));
    }
};

struct GridCase : ::testing::Test {
    TempRoot root;
    void SetUp() override {
        lanTaskState();
        logCaptureStart();
        platClockSet(NOON_US);
        platClockScale(1e-9);
        cfgFxFactory(&cfgData, 48);
        putName(cfgData.sys.name, "GRID");
        putName(cfgData.sys.device, "MAT_02");
        cfgData.sys.options = uint32_t(cfgData.sys.options) | SW_GRID_OPTION | CFG_OPT_GRID_ALWAYS;
        for (int m = 1; m <= 3; ++m) {
            CfgMatRecord* r = cfgFxMatrix(&cfgData, m, 48, (m - 1) * 48 + 1, m * 48, CFG_FLAG_USED);
            r->firstModul = static_cast<uint32_t>((m - 1) * 6 + 1);
            r->lastModul = static_cast<uint32_t>(m * 6);
            putName(r->name, matName(m).c_str());
        }
        memcpy(&cfgData.grid.own, &cfgData.mat[1], sizeof(CfgMatRecord));
        cfgData.grid.ownIndex = 2;
        memset(modMyData.version, 0, sizeof(modMyData.version));
        memcpy(modMyData.version, VERSION, sizeof(VERSION) - 1);
        ipHost = ip(2);
        ipGrid = ip(2);
        ipMulticast = BROADCAST;
        resetGrid();
    }
    void TearDown() override {
        resetGrid();
        cfgData.grid.ownIndex = 0;
        memset(&cfgData.grid.own, 0, sizeof(cfgData.grid.own));
        logCaptureStop();
        platClockScale(1.0);
    }
    static void resetGrid() {
        swGridStatus = 0;
        swGridMasterIndex = 0;
        swGridMasterDate = 0;
        swGridMasterTime = 0;
        swGridTime = 0;
        ipGridMaster = 0;
        lanGridRestart = 0;
        lanStatus = 0;
        lanClearBroadcast();
        for (LanSocket* s : {&lanBcastSocket, &lanGridSocket[0], &lanGridSocket[1]}) lanReset(s);
    }
    // This matrix as the running master, started at noon of DATE.
    void beMaster(uint32_t date = DATE, uint32_t time = 0x12000000u) {
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
        swGridStatus = 5;
        swGridMasterIndex = 2;
        swGridMasterDate = date;
        swGridMasterTime = time;
    }
    static BinRequestBuffer* load(LanSocket& s, uint32_t from, const Bytes& f, uint32_t channel) {
        s.peer.sin_family = AF_INET;
        memcpy(&s.peer.sin_addr.s_addr, &from, 4);
        BinRequestBuffer* rb = &s.request;
        memset(rb, 0, sizeof(*rb));
        memcpy(rb->request.data, f.data(), f.size());
        rb->request.count = static_cast<int32_t>(f.size());
        rb->channel = channel;
        return rb;
    }
    // The frame as a datagram from the address.
    static BinRequestBuffer* datagram(uint32_t from, const Bytes& f) {
        return load(lanBcastSocket, from, f, 0xFFFFFFFFu);
    }
    // The frame on grid connection index from its peer.
    static BinRequestBuffer* onConnection(int index, uint32_t peer, const Bytes& f) {
        lanGridSocket[index].fd = 1000 + index;   // a record in use; never read or written here
        return load(lanGridSocket[index], peer, f, static_cast<uint32_t>(index));
    }
    // The frames in the broadcast ring, oldest first; the ring is emptied.
    static std::vector<Bytes> broadcasts() {
        std::vector<Bytes> out;
        std::lock_guard<std::mutex> lock(lanTXBMutex);
        for (int i = 0; i < LAN_TXB_SLOTS; ++i) {
            LanTXBSlot& s = lanTXBList.slot[(lanTXBList.readIndex + static_cast<uint32_t>(i)) % LAN_TXB_SLOTS];
            if (s.length == 0) continue;
            out.emplace_back(s.data, s.data + s.length);
            s.length = 0;
        }
        return out;
    }
    static void advanceMs(int64_t ms) { platClockAdvance(ms * 1000); }
};

}  // namespace gridcase
