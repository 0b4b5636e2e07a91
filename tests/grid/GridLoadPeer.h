// GridLoadPeer: both sides of the grid download in one process, for the
// tests and the benchmark. The master (MAT_01, 10.0.0.2) and the member
// (MAT_02, 10.0.0.3) share cfgData: the master serves its live record and
// module list, the member loads into cfgTemp and modTemp, and each side's
// grid state (CfgGridState, ipHost, ipGridMaster) is put in place before its
// handlers run. Frames run through swBinList on the request buffers of the
// grid connection records: the master's record kMemberConnection of the
// member, the member's record 0 of its master. With two connected sockets
// the frames travel between them on the way.
//
// StandInMaster: a master on a listening socket that answers a member's
// '*E' and '*D' with hand-made chunks (the first 64 bytes, then the last
// word of the area), and on request a chunk beyond the area on the first try.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "MOD.h"
#include "SWITCH.h"
#include "UTIL.h"

struct GridAsk {
    char code;              // 'E', 'G' or 'D'
    uint32_t peer;          // the connection's peer (the datagram's sender)
    uint32_t source;        // the frame's source field
    uint32_t destination;
    bool datagram;
    const char* device = "MAT_02";
    bool otherHead = false;
    uint32_t kind = 8;
};

struct GridChunk {
    char code = 0;
    uint32_t source = 0, destination = 0, sequence = 0;
    int offset = -1, count = -1;
    std::vector<uint8_t> data;
};

struct GridChunkOut {
    char code;              // 'F' or 'H'
    int connection;         // the member's record it arrives on
    uint32_t source, destination, sequence;
    int offset, count;
    int length;             // -1: count + 25
};

struct GridDownload {
    int configChunks = 0, moduleChunks = 0;
    bool echoBlockedAfterConfig = false;
    uint32_t memberState = 0, memberSequence = 0, memberOffset = 0;
};

// Whole sends and receives of one frame on a blocking stream socket.
inline bool gridSendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
inline bool gridReceiveAll(int fd, uint8_t* p, size_t n, int timeoutMs) {
    while (n > 0) {
        pollfd pf{fd, POLLIN, 0};
        if (poll(&pf, 1, timeoutMs) != 1) return false;
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}
// One '*' frame (head, then the rest its length field gives); empty when none.
inline std::vector<uint8_t> gridReceiveFrame(int fd, int timeoutMs) {
    std::vector<uint8_t> f(5);
    if (!gridReceiveAll(fd, f.data(), 5, timeoutMs)) return {};
    int length = getLE16(f.data() + 3);
    if (length < 5 || length > 8192) return {};
    f.resize(static_cast<size_t>(length));
    if (!gridReceiveAll(fd, f.data() + 5, static_cast<size_t>(length - 5), timeoutMs)) return {};
    return f;
}

class GridLoadSides {
public:
    static constexpr uint32_t kMaster = 0x0200000A;
    static constexpr uint32_t kMember = 0x0300000A;
    static constexpr int kMemberConnection = 2;

    void setUp() {
        cfgInit(&cfgData);
        cfgData.sys.traceMask = 0xFFu;
        cfgData.sys.syslogMask = 0u;
        CfgMatRecord* own = cfgMatInit(&cfgData, 1);
        own->flags = CFG_FLAG_USED | CFG_MAT_ONLINE;
        cfgTextSet(own->name, CFG_NAME_LEN, "MAT_01");
        CfgMatRecord* other = cfgMatInit(&cfgData, 2);
        other->flags = CFG_FLAG_USED;
        cfgTextSet(other->name, CFG_NAME_LEN, "MAT_02");
        memset(&cfgTemp, 0, sizeof(cfgTemp));
        memset(modTemp, 0, sizeof(ModListEntry) * MOD_LIST_SIZE);
        cfgPointer = &cfgTemp;
        modPointer = modTemp;
        ipMulticast = 0xFFFFFFFF;
        binEnableRequest(swBinList, '*', BIN_ALL);
        masterGrid = CfgGridState{};
        masterGrid.ownIndex = 1u;
        masterGrid.own.flags = SW_GRID_MASTER;
        memberGrid = CfgGridState{};
        memberGrid.ownIndex = 2u;
        clearRecords();
        lanGridSocket[kMemberConnection].echo.flags = ECHO_ON | ECHO_GRID;
        setPeer(lanGridSocket[kMemberConnection], kMember);
        setPeer(lanGridSocket[0], kMaster);
        active = nullptr;
    }
    void tearDown() {
        clearRecords();
        binDisableRequest(swBinList, BIN_ALL, BIN_ALL);
        cfgData.grid = CfgGridState{};
        ipHost = 0;
        ipGridMaster = 0;
        ipMulticast = 0;
        memset(modList + 1, 0, sizeof(ModListEntry) * (MOD_LIST_SIZE - 1));
        active = nullptr;
    }

    // A full configuration and module list: no zero word where a chunk
    // starts, so the download takes 97 and 2 chunks. The matrix table stays.
    static void fillAreas() {
        uint8_t* live = reinterpret_cast<uint8_t*>(&cfgData);
        for (int i = 764; i < 706300; ++i) live[i] = static_cast<uint8_t>(i * 7 + 1);
        for (int i = 707740; i < 785244; ++i) live[i] = static_cast<uint8_t>(i * 5 + 3);
        for (int slot = 1; slot < MOD_LIST_SIZE; ++slot) {
            modList[slot].kind = static_cast<uint32_t>(slot);
            modList[slot].second = static_cast<uint32_t>(slot * 7);
        }
    }

    // The master's or the member's grid state in place.
    void master() { enter(&masterGrid, kMaster, 0); }
    void member(uint32_t bits, uint32_t sequence, uint32_t offset) {
        memberGrid.own.flags = bits;
        memberGrid.own.reqCount = sequence;
        memberGrid.own.reqOffset = offset;
        memberGrid.own.reqTime = static_cast<uint32_t>(clockMS());
        enter(&memberGrid, kMember, kMaster);
    }

    // A member's request run on the master: the answer frame, empty when none.
    std::vector<uint8_t> ask(const GridAsk& a) {
        master();
        LanSocket& s = a.datagram ? lanBcastSocket : lanGridSocket[kMemberConnection];
        setPeer(s, a.peer);
        BinRequestBuffer& rb = s.request;
        memset(&rb.request, 0, sizeof(rb.request));
        rb.channel = a.datagram ? uint32_t(-1) : uint32_t(kMemberConnection);
        uint8_t* f = rb.request.data;
        int length = a.code == 'E' ? 137 : a.code == 'D' ? 17 : 13;
        head(f, a.code, length, a.source, a.destination);
        if (a.code == 'E') {
            cfgTextSet(f + 13, CFG_NAME_LEN, a.device);
            CfgHeader h = cfgData.head;
            if (a.otherHead) h.version = uint32_t(h.version) + 1;
            memcpy(f + 33, &h, sizeof(h));
        }
        if (a.code == 'D') putLE32(f + 13, a.kind);
        rb.request.count = length;
        return run(rb);
    }
    std::vector<uint8_t> askConfig(uint32_t from, const char* device) {
        GridAsk a{'E', from, from, kMaster, false};
        a.device = device;
        return ask(a);
    }
    std::vector<uint8_t> askNext(uint32_t from, uint32_t kind) {
        GridAsk a{'D', from, from, kMaster, false};
        a.kind = kind;
        return ask(a);
    }

    static GridChunk parse(const std::vector<uint8_t>& f) {
        GridChunk c;
        if (f.size() < 25) return c;
        c.code = static_cast<char>(f[2]);
        c.source = getLE32(f.data() + 5);
        c.destination = getLE32(f.data() + 9);
        c.sequence = getLE32(f.data() + 13);
        c.offset = static_cast<int>(getLE32(f.data() + 17));
        c.count = static_cast<int>(getLE32(f.data() + 21));
        c.data.assign(f.begin() + 25, f.end());
        return c;
    }

    // A chunk as the member receives it (bytes 0xC3), in the member's state
    // as it stands: the member's answer, empty when none.
    std::vector<uint8_t> chunk(const GridChunkOut& c) {
        enter(&memberGrid, kMember, kMaster);
        LanSocket& s = lanGridSocket[c.connection];
        setPeer(s, kMaster);
        BinRequestBuffer& rb = s.request;
        memset(&rb.request, 0, sizeof(rb.request));
        rb.channel = static_cast<uint32_t>(c.connection);
        uint8_t* f = rb.request.data;
        int count = c.count > 0 && c.count <= 8128 ? c.count : 0;
        int length = c.length >= 0 ? c.length : count + 25;
        head(f, c.code, length, c.source, c.destination);
        putLE32(f + 13, c.sequence);
        putLE32(f + 17, static_cast<uint32_t>(c.offset));
        putLE32(f + 21, static_cast<uint32_t>(c.count));
        memset(f + 25, 0xC3, static_cast<size_t>(count));
        rb.request.count = length;
        std::vector<uint8_t> answer = run(rb);
        leave();
        return answer;
    }

    // The whole download: the configuration ('*E', then '*D' for each
    // chunk) and the module list ('*G', then '*D'). With two connected
    // sockets every frame crosses from one to the other.
    GridDownload download(int masterFd = -1, int memberFd = -1) {
        GridDownload d;
        for (char ask : {'E', 'G'}) {
            char code = ask == 'E' ? 'F' : 'H';
            uint32_t bit = ask == 'E' ? MAT_GETCONFIG : MAT_GETMODULE;
            member(bit, 1, ask == 'E' ? 764 : 44);
            leave();
            std::vector<uint8_t> request = memberFrame(ask);
            for (int guard = 0; guard < 200 && !request.empty(); ++guard) {
                request = carry(request, memberFd, masterFd);
                std::vector<uint8_t> answer = toMaster(request);
                if (answer.empty() || answer[2] != static_cast<uint8_t>(code)) break;
                (code == 'F' ? d.configChunks : d.moduleChunks)++;
                answer = carry(answer, masterFd, memberFd);
                request = toMember(answer);
            }
            if (code == 'F') d.echoBlockedAfterConfig = (lanGridSocket[kMemberConnection].echo.flags & ECHO_BLOCKED) != 0;
        }
        d.memberState = memberGrid.own.flags;
        d.memberSequence = memberGrid.own.reqCount;
        d.memberOffset = memberGrid.own.reqOffset;
        return d;
    }

private:
    CfgGridState masterGrid{}, memberGrid{};
    CfgGridState* active = nullptr;

    static void setPeer(LanSocket& s, uint32_t ip) {
        s.peer = sockaddr_in{};
        s.peer.sin_family = AF_INET;
        putLE32(reinterpret_cast<uint8_t*>(&s.peer.sin_addr.s_addr), ip);
    }
    static void clearRecords() {
        for (LanSocket* s : {&lanGridSocket[0], &lanGridSocket[kMemberConnection], &lanBcastSocket}) {
            s->peer = sockaddr_in{};
            s->level = 0;
            s->echo.flags = 0;
            memset(&s->request, 0, sizeof(s->request));
        }
    }
    static void head(uint8_t* f, char code, int length, uint32_t source, uint32_t destination) {
        f[0] = BIN_ESC;
        f[1] = '*';
        f[2] = static_cast<uint8_t>(code);
        putLE16(f + 3, static_cast<uint16_t>(length));
        putLE32(f + 5, source);
        putLE32(f + 9, destination);
    }
    void enter(CfgGridState* grid, uint32_t host, uint32_t gridMaster) {
        leave();
        cfgData.grid = *grid;
        ipHost = host;
        ipGridMaster = gridMaster;
        active = grid;
    }
    void leave() {
        if (active != nullptr) *active = cfgData.grid;
        active = nullptr;
    }
    static std::vector<uint8_t> run(BinRequestBuffer& rb) {
        rb.answer.pos = 0;
        rb.answer.count = 0;
        swDoRequest(swBinList, &rb);
        if (rb.answer.count <= 0) return {};
        return std::vector<uint8_t>(rb.answer.data, rb.answer.data + rb.answer.count);
    }
    // The member's first request of a transfer, as its download sends it.
    std::vector<uint8_t> memberFrame(char code) {
        std::vector<uint8_t> f(code == 'E' ? 137 : 13);
        head(f.data(), code, static_cast<int>(f.size()), kMember, kMaster);
        if (code == 'E') {
            cfgTextSet(f.data() + 13, CFG_NAME_LEN, "MAT_02");
            memcpy(f.data() + 33, &cfgData.head, sizeof(CfgHeader));
        }
        return f;
    }
    static std::vector<uint8_t> carry(const std::vector<uint8_t>& f, int fromFd, int toFd) {
        if (fromFd < 0 || toFd < 0) return f;
        if (!gridSendAll(fromFd, f.data(), f.size())) return {};
        return gridReceiveFrame(toFd, 5000);
    }
    std::vector<uint8_t> toMaster(const std::vector<uint8_t>& f) {
        if (f.empty()) return {};
        master();
        BinRequestBuffer& rb = lanGridSocket[kMemberConnection].request;
        memset(&rb.request, 0, sizeof(rb.request));
        rb.channel = kMemberConnection;
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int32_t>(f.size());
        std::vector<uint8_t> answer = run(rb);
        leave();
        return answer;
    }
    std::vector<uint8_t> toMember(const std::vector<uint8_t>& f) {
        if (f.empty()) return {};
        enter(&memberGrid, kMember, kMaster);
        BinRequestBuffer& rb = lanGridSocket[0].request;
        memset(&rb.request, 0, sizeof(rb.request));
        rb.channel = 0;
        memcpy(rb.request.data, f.data(), f.size());
        rb.request.count = static_cast<int32_t>(f.size());
        std::vector<uint8_t> answer = run(rb);
        leave();
        return answer;
    }
};

// A stand-in master for a member's download over its grid connection.
struct StandInMaster {
    int listener;
    uint32_t self, member;
    bool badFirstTry = false;
    std::atomic<bool> stop{false};
    std::atomic<int> askCount{0}, nextCount{0};
    std::thread thread;
    int conn = -1;

    StandInMaster(int listenerFd, uint32_t selfIp, uint32_t memberIp)
        : listener(listenerFd), self(selfIp), member(memberIp) {}
    ~StandInMaster() { halt(); }
    int asks() const { return askCount; }
    int nexts() const { return nextCount; }

    void start() {
        thread = std::thread([this] {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return;
            conn = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) return;
            while (!stop) {
                pollfd q{conn, POLLIN, 0};
                if (poll(&q, 1, 20) != 1) continue;
                std::vector<uint8_t> f = gridReceiveFrame(conn, 2000);
                if (f.empty()) return;
                if (f[1] != '*') continue;
                if (f[2] == 'E') {
                    ++askCount;
                    send('F', 1, 764, 64);
                } else if (f[2] == 'D') {
                    ++nextCount;
                    if (badFirstTry && askCount == 1) send('F', 2, 785236, 16);
                    else send('F', 2, 785240, 4);
                }
            }
        });
    }
    void halt() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (conn >= 0) close(conn);
        conn = -1;
    }
    void send(char code, uint32_t sequence, int offset, int count) {
        std::vector<uint8_t> f(static_cast<size_t>(count + 25), 0xA5);
        f[0] = BIN_ESC;
        f[1] = '*';
        f[2] = static_cast<uint8_t>(code);
        putLE16(f.data() + 3, static_cast<uint16_t>(count + 25));
        putLE32(f.data() + 5, self);
        putLE32(f.data() + 9, member);
        putLE32(f.data() + 13, sequence);
        putLE32(f.data() + 17, static_cast<uint32_t>(offset));
        putLE32(f.data() + 21, static_cast<uint32_t>(count));
        gridSendAll(conn, f.data(), f.size());
    }
};
