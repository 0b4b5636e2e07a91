// Frames from outside, fuzzed from inside: each input is one API
// connection's byte stream through the LAN engine (its binary and STX
// parsers and the request step, on one end of a socket pair), and then the
// input of the I/O-board bus channel through binRequest, the way the bus
// code reads an answer frame after its ESC. The same bytes then arrive on a
// grid connection (once on a member's connection to its master, once on the
// master's connection of a member) and as datagrams on the grid UDP socket,
// and each frame the engine completes runs through swBinList the way
// taskSWITCH runs it: the grid frames' handlers on a member that is loading
// its configuration and on the master.
//
// The rows of lanBinList are enabled as the switching task enables them;
// requests that go to taskSWITCH are answered busy (no switching task runs),
// the connection's own requests and the configuration server run here. Every
// input starts from the same configuration and tables.
//
// Each input is also the payload of the grid frames whose handlers walk
// over embedded frames or records: '*A' on a member from its master, '*J'
// and '*L' on the master from a member. The bytes after the frame are
// poisoned, so a walk that leaves its frame is reported; a '*J' must change
// nothing but the record tables.
//
// The same bytes then arrive on the partner link of a 576-port pair through
// the receive road of its task, and feed the walks of the partner frames
// (the first board's echo batch '(k' on the second board among them).
//
// With ZEMRCPU_FUZZ_SEEDS=DIR the target writes its seed corpus instead: a
// valid frame of every row of lanBinList, swBinList and stxList, one file
// each, and ends.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <filesystem>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "GRID.h"
#include "LAN.h"
#include "MOD.h"
#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "STX.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "UTIL.h"
#include "GRID.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

std::string rootDir;
CfgRecord* startConfig = nullptr;   // the configuration every input starts from
std::vector<BinListEntry> startLanRows;
std::vector<BinListEntry> startSwRows;

void quiet(int, const char*) {}

void removeRoot() {
    std::error_code ec;
    if (!rootDir.empty()) std::filesystem::remove_all(rootDir, ec);
}

size_t rowCount(const BinListEntry* table) {
    size_t n = 0;
    while (table[n].server != 0) ++n;
    return n;
}

// --- Seeds ----------------------------------------------------------------
// A frame of the row: its key, a length field and a zero payload of up to 32
// bytes where the row takes more than the key, the CRC for '/' and '\'.
std::vector<uint8_t> seedFrame(const BinListEntry& row) {
    std::vector<uint8_t> f{BIN_ESC, row.server, row.request};
    if (row.size > 3) {
        int length = row.size < 5 + 32 ? row.size : 5 + 32;
        if (length < 5) length = 5;
        f.push_back(static_cast<uint8_t>(length));
        f.push_back(static_cast<uint8_t>(length >> 8));
        f.resize(static_cast<size_t>(length), 0);
    }
    if (row.server == '/' || row.server == '\\') {
        uint32_t crc = crcGet2(f.data(), static_cast<int>(f.size()));
        for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return f;
}

void writeSeed(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = dir + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) {
        fprintf(stderr, "FrameFuzz: cannot write %s: %s\n", path.c_str(), strerror(errno));
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

void writeSeeds(const std::string& dir) {
    std::filesystem::create_directories(dir);
    int written = 0;
    // A connection's level starts at the least; '( a' raises it so that the
    // frame behind it passes the level check.
    const std::vector<uint8_t> raise{BIN_ESC, '(', 'a', 9, 0, BIN_LEVEL_CLIENT_MAX, 0, 0, 0};
    for (const BinListEntry* table : {lanBinList, swBinList}) {
        const char* name = table == lanBinList ? "lan" : "bus";
        for (size_t i = 0; table[i].server != 0; ++i) {
            char file[64];
            snprintf(file, sizeof(file), "%s-%02X-%02X", name, table[i].server, table[i].request);
            std::vector<uint8_t> frame = seedFrame(table[i]);
            writeSeed(dir, file, frame);
            ++written;
            if (table == lanBinList && table[i].level > 0) {
                frame.insert(frame.begin(), raise.begin(), raise.end());
                writeSeed(dir, std::string(file) + "-raised", frame);
                ++written;
            }
        }
    }
    for (int i = 0; i < stxSize; ++i) {
        std::vector<uint8_t> f{BIN_STX, stxList[i].code, '0', BIN_ETX};
        char file[64];
        snprintf(file, sizeof(file), "stx-%02X", stxList[i].code);
        writeSeed(dir, file, f);
        ++written;
    }
    // Payloads of the grid walks: two frames for '*A' (the count first),
    // two records for '*J' (flags first), two requests for '*L'.
    std::vector<uint8_t> cpuSet{BIN_ESC, '(', 'H', 113, 0, 3, 0, 1, 0};
    cpuSet.resize(113, 0);
    std::vector<uint8_t> wrap{226, 0};
    for (int i = 0; i < 2; ++i) wrap.insert(wrap.end(), cpuSet.begin(), cpuSet.end());
    std::vector<uint8_t> records{1, 1, 0};
    for (uint32_t head : {0x00040003u, 0x00020040u}) {
        for (int i = 0; i < 4; ++i) records.push_back(static_cast<uint8_t>(head >> (8 * i)));
        records.resize(records.size() + (head >> 16 == 4 ? 104 : 20), 0);
    }
    std::vector<uint8_t> requests{1, 0, 0};
    for (int i = 0; i < 2; ++i) requests.insert(requests.end(), {BIN_ESC, '*', 'M', 13, 0, 1, 0, 2, 0, 0, 0, 0, 0});
    writeSeed(dir, "grid-A", wrap);
    writeSeed(dir, "grid-J", records);
    writeSeed(dir, "grid-L", requests);
    written += 3;
    printf("FrameFuzz: %d seed frames in %s\n", written, dir.c_str());
}

// --- The LAN engine -------------------------------------------------------
void drain(int fd) {
    uint8_t sink[4096];
    while (recv(fd, sink, sizeof(sink), MSG_DONTWAIT) > 0) {
    }
}

int unread(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

void lanStream(const uint8_t* data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) abort();
    LanSocket* s = &lanApiSocket[0];
    lanReset(s);
    s->fd = sv[0];
    s->kind = LAN_API;
    s->state = LAN_READING;
    s->level = g_nLevel;
    s->lastActivity = clockMS();
    size_t sent = 0;
    // Each round moves at least one frame; the bound only stops a loop that
    // would never end.
    for (size_t round = 0; round < size + 64 && s->fd >= 0; ++round) {
        if (sent < size) {
            ssize_t n = send(sv[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        lanRead(s);
        lanManage(s);
        drain(sv[1]);
        if (s->fd < 0) break;
        if (sent == size && s->rxPending == 0 && unread(sv[0]) == 0 && s->state == LAN_READING) break;
    }
    if (s->fd >= 0) close(s->fd);
    lanReset(s);
    close(sv[1]);
}

// --- binRequest on the bus channel ----------------------------------------
void channelStream(const uint8_t* data, size_t size) {
    int p[2];
    if (pipe2(p, O_NONBLOCK) != 0) abort();
    fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(p[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(p[1]);   // the end of the input reads as silence on the line
    ComChannel& c = comIoUart;
    comInit();
    c.fd = p[0];
    comClearAll(&c);
    static BinRequestBuffer request;
    // The gap that ends a frame whose bytes stop passes in simulated time.
    platClockScale(1000.0);
    uint8_t byte;
    while (comGet(&c, &byte) == 1) {
        if (byte != BIN_ESC) continue;
        comClearAll(&c);
        comFillRX(&c, BIN_ESC);
        binRequest(swBinList, &c, &request, 0);
    }
    platClockScale(1.0);
    close(p[0]);
    c.fd = -1;
}


// --- Grid connections and datagrams ---------------------------------------
constexpr uint32_t FUZZ_MASTER = 0x0200000A;   // 10.0.0.2
constexpr uint32_t FUZZ_MEMBER = 0x0300000A;   // 10.0.0.3

void setPeer(LanSocket* s, uint32_t ip) {
    s->peer = sockaddr_in{};
    s->peer.sin_family = AF_INET;
    putLE32(reinterpret_cast<uint8_t*>(&s->peer.sin_addr.s_addr), ip);
}

// The master, or a member loading its configuration from the master.
void gridRole(bool master) {
    cfgData.grid.ownIndex = master ? 1u : 2u;
    cfgData.grid.own.flags = master ? SW_GRID_MASTER : MAT_GETCONFIG;
    cfgData.grid.own.reqCount = 1u;
    cfgData.grid.own.reqOffset = static_cast<uint32_t>(SW_GRID_CFG_START);
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS());
    ipHost = master ? FUZZ_MASTER : FUZZ_MEMBER;
    ipGridMaster = master ? 0u : FUZZ_MASTER;
}

// The request step of a completed frame as taskSWITCH runs it, then the
// frames already received behind it.
void gridServe(LanSocket* s, int channel) {
    while (s->state == LAN_REQUEST) {
        BinRequestBuffer* rb = &s->request;
        rb->channel = static_cast<uint32_t>(channel);
        rb->answer.pos = 0;
        rb->answer.count = 0;
        if (rb->request.data[0] == BIN_ESC && binCheckRequest(lanBinList, rb->request.data, s->level))
            swDoRequest(swBinList, rb);
        s->parser.protocol = 0;
        s->state = LAN_READING;
        if (s->rxPending > 0) lanRead(s);
    }
}

void gridStream(const uint8_t* data, size_t size, bool master) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) abort();
    gridRole(master);
    int channel = master ? 2 : 0;
    LanSocket* s = &lanGridSocket[channel];
    lanReset(s);
    s->fd = sv[0];
    s->kind = LAN_GRID;
    s->state = LAN_READING;
    s->level = 0;
    s->lastActivity = clockMS();
    setPeer(s, master ? FUZZ_MEMBER : FUZZ_MASTER);
    size_t sent = 0;
    for (size_t round = 0; round < size + 64 && s->fd >= 0 && s->state == LAN_READING; ++round) {
        if (sent < size) {
            ssize_t n = send(sv[1], data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
        }
        lanRead(s);
        gridServe(s, channel);
        if (sent == size && s->rxPending == 0 && unread(sv[0]) == 0) break;
    }
    close(sv[0]);
    s->fd = -1;
    lanReset(s);
    close(sv[1]);
}

void gridDatagrams(const uint8_t* data, size_t size) {
    int rx = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int tx = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (rx < 0 || tx < 0) abort();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        abort();
    gridRole(false);
    LanSocket* s = &lanBcastSocket;
    lanReset(s);
    s->fd = rx;
    s->kind = LAN_BCAST;
    s->state = LAN_READING;
    s->level = 0;
    for (size_t at = 0; at < size;) {
        size_t n = size - at < 1472 ? size - at : 1472;
        if (sendto(tx, data + at, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != static_cast<ssize_t>(n)) break;
        at += n;
        for (int tries = 0; tries < 4 && s->state == LAN_READING; ++tries) {
            lanRead(s);
            if (s->rxPending == 0 && s->state == LAN_READING && unread(rx) == 0) break;
        }
        gridServe(s, -1);
        // A refused frame's rest is dropped with its datagram.
        s->parser = LanParser{};
        s->rxPending = 0;
        s->state = LAN_READING;
    }
    close(rx);
    close(tx);
    s->fd = -1;
    lanReset(s);
}

// Seeds of the grid frames that reach their handlers' checks: a member's
// '*E', a chunk in sequence for the member, a '*D', a pair list.
void gridSeeds(const std::string& dir) {
    auto frame = [](char code, int length, uint32_t source, uint32_t destination) {
        std::vector<uint8_t> f(static_cast<size_t>(length), 0);
        f[0] = BIN_ESC;
        f[1] = '*';
        f[2] = static_cast<uint8_t>(code);
        putLE16(f.data() + 3, static_cast<uint16_t>(length));
        putLE32(f.data() + 5, source);
        putLE32(f.data() + 9, destination);
        return f;
    };
    std::vector<uint8_t> e = frame('E', 137, FUZZ_MEMBER, FUZZ_MASTER);
    memcpy(e.data() + 13, "MAT_02", 6);
    memcpy(e.data() + 33, &cfgHead, sizeof(CfgHeader));
    writeSeed(dir, "grid-E", e);
    std::vector<uint8_t> f = frame('F', 25 + 8, FUZZ_MASTER, FUZZ_MEMBER);
    putLE32(f.data() + 13, 1);
    putLE32(f.data() + 17, static_cast<uint32_t>(SW_GRID_CFG_START));
    putLE32(f.data() + 21, 8);
    writeSeed(dir, "grid-F", f);
    std::vector<uint8_t> d = frame('D', 17, FUZZ_MEMBER, FUZZ_MASTER);
    putLE32(d.data() + 13, SW_GRID_KIND_CONFIG);
    writeSeed(dir, "grid-D", d);
    const std::vector<uint8_t> r{BIN_ESC, '*', 'R', 15, 0, 2, 0, 5, 0, 1, 0, 0, 0, 0, 0};
    writeSeed(dir, "grid-R", r);
}

// --- The grid walks ---------------------------------------------------------
constexpr uint32_t FUZZ_IP1 = 0x0100000A, FUZZ_IP2 = 0x0200000A, FUZZ_MCAST = 0xFF00000A;

void walkRole(bool master) {
    ipHost = master ? FUZZ_IP1 : FUZZ_IP2;
    ipGridMaster = FUZZ_IP1;
    ipMulticast = FUZZ_MCAST;
    cfgData.grid.ownIndex = master ? 1u : 2u;
    cfgData.grid.own = cfgData.mat[master ? 0 : 1];
    if (master) cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
}

void gridWalk(BinHandler handler, uint8_t request, uint32_t source, uint32_t dest, const uint8_t* data, size_t size) {
    static BinRequestBuffer rb;
    memset(&rb, 0, sizeof(rb));
    if (size > COM_DATA_SIZE - 13) size = COM_DATA_SIZE - 13;
    uint8_t* f = rb.request.data;
    f[0] = BIN_ESC;
    f[1] = '*';
    f[2] = request;
    const int length = static_cast<int>(13 + size);
    putLE16(f + 3, static_cast<uint16_t>(length));
    putLE32(f + 5, source);
    putLE32(f + 9, dest);
    memcpy(f + 13, data, size);
    rb.request.count = length;
    rb.channel = 0;
    ASAN_POISON_MEMORY_REGION(f + length, COM_DATA_SIZE - length);
    const CfgHeader head = cfgData.head;
    const CfgSystem sys = cfgData.sys;
    const CfgMatRecord own = cfgData.grid.own;
    handler(&rb);
    ASAN_UNPOISON_MEMORY_REGION(f + length, COM_DATA_SIZE - length);
    if (request == 'J' && (memcmp(&head, &cfgData.head, sizeof(head)) != 0 ||
                           memcmp(&sys, &cfgData.sys, sizeof(sys)) != 0 ||
                           memcmp(own.name, cfgData.grid.own.name, sizeof(own.name)) != 0 ||
                           uint32_t(own.firstPort) != uint32_t(cfgData.grid.own.firstPort) ||
                           uint32_t(own.lastModul) != uint32_t(cfgData.grid.own.lastModul)))
        abort();
    if (echoStatus != 0) abort();   // '*A' leaves the echo unlocked
}

void gridWalks(const uint8_t* data, size_t size) {
    memcpy(swBinList, startSwRows.data(), startSwRows.size() * sizeof(BinListEntry));
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    for (int m = 0; m < 2; ++m) {
        CfgMatRecord& r = cfgData.mat[m];
        r.flags = CFG_FLAG_USED | CFG_MAT_ONLINE;
        r.ports = 48u;
        r.firstPort = static_cast<uint32_t>(48 * m + 1);
        r.lastPort = static_cast<uint32_t>(48 * m + 48);
        r.firstModul = static_cast<uint32_t>(6 * m + 1);
        r.lastModul = static_cast<uint32_t>(6 * m + 6);
        r.hostIp = m == 0 ? FUZZ_IP1 : FUZZ_IP2;
    }
    LanSocket& s = lanGridSocket[0];
    putLE32(reinterpret_cast<uint8_t*>(&s.peer.sin_addr.s_addr), FUZZ_IP2);
    swGridStatus = 5;
    walkRole(false);
    gridWalk(swBinSetBroadcast, 'A', FUZZ_IP1, FUZZ_MCAST, data, size);
    walkRole(true);
    gridWalk(swBinRetGridStatus, 'J', FUZZ_IP2, FUZZ_IP1, data, size);
    gridWalk(swBinRetGridRequest, 'L', FUZZ_IP2, FUZZ_IP1, data, size);
    memset(&s.peer, 0, sizeof(s.peer));
    swGridStatus = 0;
    ipHost = 0;
    ipGridMaster = 0;
    ipMulticast = 0;
    memcpy(swBinList, startSwRows.data(), startSwRows.size() * sizeof(BinListEntry));
}


// --- The partner link ---------------------------------------------------------
// The input as it arrives on the partner link, through the receive road of
// taskSYNC: bytes outside frames skipped, binRequest against syncBinList
// and its chain, the hand-off (no switching task runs: it fails at once)
// and the answer. Then the input as the payload of the partner frames whose
// handlers walk over embedded frames or records (syncWalks, each walk with
// syncWalk); the bytes after the frame are poisoned, so a walk that leaves
// its frame is reported.
void syncStream(const uint8_t* data, size_t size) {
    int p[2];
    if (pipe2(p, O_NONBLOCK) != 0) abort();
    fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = write(p[1], data + sent, size - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    close(p[1]);
    ComChannel& c = comSyncUart;
    comInit();
    c.fd = p[0];
    comClearAll(&c);
    platClockScale(1000.0);
    uint8_t byte;
    while (comGet(&c, &byte) == 1) {
        if (byte != BIN_ESC) continue;
        comClearAll(&c);
        comFillRX(&c, BIN_ESC);
        syncBinRequest();
    }
    platClockScale(1.0);
    close(p[0]);
    c.fd = -1;
}

// One partner frame of the row server/request carrying the input as its
// payload (cut to the row's maximum length), run by the handler.
void syncWalk(BinHandler handler, uint8_t server, uint8_t request, const uint8_t* data, size_t size) {
    const BinListEntry* row = binGetServer(syncBinList, server, request);
    if (row == nullptr || row->size <= BIN_FRAME_PAYLOAD) abort();
    static BinRequestBuffer rb;
    memset(&rb, 0, sizeof(rb));
    size_t room = static_cast<size_t>(row->size - BIN_FRAME_PAYLOAD);
    if (size > room) size = room;
    uint8_t* f = rb.request.data;
    f[0] = BIN_ESC;
    f[1] = server;
    f[2] = request;
    const int length = static_cast<int>(BIN_FRAME_PAYLOAD + size);
    putLE16(f + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
    memcpy(f + BIN_FRAME_PAYLOAD, data, size);
    rb.request.count = length;
    ASAN_POISON_MEMORY_REGION(f + length, COM_DATA_SIZE - length);
    handler(&rb);
    ASAN_UNPOISON_MEMORY_REGION(f + length, COM_DATA_SIZE - length);
    if (syncEchoStatus != 0) abort();   // a walk leaves the echo to the partner open
}

// The walks of the partner frames, each in the board role it runs in.
void syncWalks(const uint8_t* data, size_t size) {
    // The first board: a status answer's records, a request answer's frames,
    // and the chunks and module rows of its download (into the spare record).
    g_nMasterCpu = 1;
    swSyncStatus = SYNC_GETSTATUS;
    syncWalk(swBinRetSyncStatus, ')', 'i', data, size);
    cfgData = *startConfig;
    swSyncStatus = SYNC_GETREQUEST;
    syncWalk(swBinRetSyncRequest, ')', 'j', data, size);
    cfgData = *startConfig;
    cfgPointer = &cfgTemp;
    modPointer = modTemp;
    swSyncStatus = SYNC_GETCONFIG | SYNC_GETMODULE;
    syncWalk(swBinRetSyncConfig, ')', 'A', data, size);
    syncWalk(swBinRetSyncModule, ')', 'O', data, size);
    swSyncStatus = 0;
    g_nMasterCpu = 0;
    cfgData = *startConfig;
    // The second board: the first board's echo batch, each frame it takes
    // run through syncBinList and the switching rows.
    memcpy(swBinList, startSwRows.data(), startSwRows.size() * sizeof(BinListEntry));
    binEnableRequest(swBinList, BIN_ALL, BIN_ALL);
    g_nSlaveCpu = 1;
    syncWalk(swBinSetSyncEcho, '(', 'k', data, size);
    g_nSlaveCpu = 0;
    g_nRestart = 0;
    memcpy(swBinList, startSwRows.data(), startSwRows.size() * sizeof(BinListEntry));
}

void syncSeeds(const std::string& dir) {
    for (size_t i = 0; syncBinList[i].server != 0; ++i) {
        char file[64];
        snprintf(file, sizeof(file), "sync-%02X-%02X", syncBinList[i].server, syncBinList[i].request);
        writeSeed(dir, file, seedFrame(syncBinList[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/zemrfuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) abort();
    rootDir = tmpl;
    atexit(removeRoot);
    platSetRoot(rootDir.c_str());
    platSetLogHook(quiet);
    crcInit();
    if (const char* seeds = getenv("ZEMRCPU_FUZZ_SEEDS")) {
        writeSeeds(seeds);
        gridSeeds(seeds);
        syncSeeds(seeds);
        exit(0);
    }

    // A single board of a 48-port matrix, its switching rows enabled.
    cfgInit(&cfgData);
    cfgData.grid.own.ports = 48u;
    cfgData.grid.own.firstPort = 1u;
    cfgData.grid.own.lastPort = 48u;
    cfgData.grid.own.firstModul = 1u;
    cfgData.grid.own.lastModul = 6u;
    cfgData.sys.traceMask = 0u;
    cfgData.sys.syslogMask = 0u;
    g_nLevel = 1;
    g_nFirstModul = 1;
    g_nLastModul = 6;
    g_nFirstPort = 1;
    g_nLastPort = 48;
    g_nPortCount = 48;
    echoInit();
    binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
    // The grid rows as a running matrix has them, the matrices MAT_01 (the
    // master) and MAT_02 (the member) present.
    binEnableRequest(swBinList, '*', BIN_ALL);
    ipMulticast = 0xFFFFFFFF;
    for (int index : {1, 2}) {
        CfgMatRecord* m = cfgMatInit(&cfgData, index);
        m->flags = CFG_FLAG_USED | (index == 1 ? CFG_MAT_ONLINE : 0u);
        cfgTextSet(m->name, CFG_NAME_LEN, index == 1 ? "MAT_01" : "MAT_02");
    }
    binEnableRequest(syncBinList, BIN_ALL, BIN_ALL);   // as taskSYNC enables them
    startConfig = new CfgRecord(cfgData);
    startLanRows.assign(lanBinList, lanBinList + rowCount(lanBinList) + 1);
    startSwRows.assign(swBinList, swBinList + rowCount(swBinList) + 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cfgData = *startConfig;
    memcpy(lanBinList, startLanRows.data(), startLanRows.size() * sizeof(BinListEntry));
    g_nRestart = 0;
    nSwitchValue = 0;
    lanStream(data, size);
    channelStream(data, size);
    for (bool master : {false, true}) {
        cfgData = *startConfig;
        gridStream(data, size, master);
    }
    cfgData = *startConfig;
    gridDatagrams(data, size);
    cfgData = *startConfig;
    gridWalks(data, size);
    cfgData = *startConfig;
    syncStream(data, size);
    syncWalks(data, size);
    return 0;
}
