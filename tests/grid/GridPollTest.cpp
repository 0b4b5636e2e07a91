// One matrix's grid poll handlers in the test process, on the simulated
// chassis of the bus fixture: the member's answers to '*I' and '*K', the
// master's handling of '*J' and '*L', the '*A' wrapper, the master's poll
// step and its distribution of changed records into the grid echo.
//
// The grid has three matrices: 1 (10.0.0.1, ports 1-48, slots 1-6), 2
// (10.0.0.2, ports 49-96, slots 7-12) and 3 (10.0.0.3, ports 97-144, slots
// 13-18). The test process is matrix 1 as master, or matrix 2 as member.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "CfgFixture.h"
#include "ECHO.h"
#include "GRID.h"
#include "GridSocket.h"
#include "LAN.h"
#include "MAIN.h"
#include "MOD.h"
#include "SWCFG.h"
#include "SWITCH.h"
#include "switch/SwBusFixture.h"
#include "UTIL.h"

namespace {

constexpr uint32_t ip(int a, int b, int c, int d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}
constexpr uint32_t IP1 = ip(10, 0, 0, 1), IP2 = ip(10, 0, 0, 2), IP3 = ip(10, 0, 0, 3);
constexpr uint32_t IPX = ip(10, 0, 0, 9);           // no matrix of the grid
constexpr uint32_t MCAST = ip(10, 0, 0, 255);
constexpr int LOOP_NONE = -1;                        // channel of a datagram

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, uint32_t v) { putLE16(b.data() + at, static_cast<uint16_t>(v)); }

// Appends n bytes (resize and copy: g++ 12 at -O3 sees false bounds
// faults in vector inserts after a list initialisation).
void append(Bytes& out, const void* p, size_t n) {
    size_t at = out.size();
    out.resize(at + n);
    if (n > 0) memcpy(out.data() + at, p, n);
}

// A grid frame: head with source and destination, then the payload.
Bytes gridFrame(uint8_t request, uint32_t source, uint32_t dest, const Bytes& payload = {}) {
    Bytes f{BIN_ESC, '*', request, 0, 0};
    f.resize(13);
    putLE32(f.data() + 5, source);
    putLE32(f.data() + 9, dest);
    append(f, payload.data(), payload.size());
    put16(f, 3, f.size());
    return f;
}

// A '( x' record frame for one record at index.
Bytes recordFrame(uint8_t request, int index, const void* record, size_t size) {
    Bytes f{BIN_ESC, '(', request, 0, 0, 0, 0, 1, 0};
    put16(f, 3, 9 + size);
    put16(f, 5, static_cast<uint32_t>(index));
    append(f, record, size);
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) append(out, p.data(), p.size());
    return out;
}

// A '*J' record: head and body.
Bytes jRecord(uint32_t kind, uint32_t index, const void* body, size_t size) {
    Bytes r(4);
    putLE32(r.data(), kind << 16 | index);
    append(r, body, size);
    return r;
}

Bytes statusPayload(uint8_t records, uint8_t more, uint8_t requests, const Bytes& body = {}) {
    Bytes p{records, more, requests};
    append(p, body.data(), body.size());
    return p;
}

// The '*' rows' handlers the tests install for forwarded requests.
int ranM = 0;
int testGridCon(BinRequestBuffer* rb) {
    ++ranM;
    memcpy(rb->answer.data, rb->request.data, 13);
    putLE16(rb->answer.data + 11, 7);
    rb->answer.count = 13;
    return 0;
}
int testBigAnswer(BinRequestBuffer* rb) {
    memset(rb->answer.data, 'x', 4000);
    rb->answer.count = 4000;
    return 0;
}

void clearGridMarks() {
    for (auto& r : cfgData.port) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : cfgData.ext) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : cfgData.cpu) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : cfgData.con) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : cfgData.user) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : cfgData.fkey) r.key = uint32_t(r.key) & ~CFG_FKEY_MARK;
    for (auto& r : cfgData.mat) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : cfgData.rem) r.flags = uint32_t(r.flags) & ~CFG_FLAG_GRID;
    for (auto& r : modList) modStatusWord(r).fetch_and(~MOD_CHANGED_GRID);
}

bool cpuMarked(int i) { return (uint32_t(cfgData.cpu[i].flags) & CFG_FLAG_GRID) != 0; }
bool conMarked(int i) { return (uint32_t(cfgData.con[i].flags) & CFG_FLAG_GRID) != 0; }
bool fkeyMarked(int i) { return (uint32_t(cfgData.fkey[i].key) & CFG_FKEY_MARK) != 0; }
bool slotMarked(int s) { return (modStatusWord(modList[s]).load() & MOD_CHANGED_GRID) != 0; }

class GridPollTest : public SwBusFixture {
protected:
    EchoBuffer gridEcho{};
    BinRequestBuffer* rb = &lanGridSocket[0].request;
    int far[2] = {-1, -1};
    BinHandler savedM = nullptr, savedA = nullptr;
    int32_t savedSwitchValue = 0;

    void SetUp() override {
        SwBusFixture::SetUp();
        for (int m = 1; m <= 3; ++m) {
            CfgMatRecord* r = cfgFxMatrix(&cfgData, m, 48, 48 * (m - 1) + 1, 48 * m);
            r->firstModul = static_cast<uint32_t>(6 * (m - 1) + 1);
            r->lastModul = static_cast<uint32_t>(6 * m);
            r->hostIp = ip(10, 0, 0, m);
        }
        savedSwitchValue = gridEnterRunning(MCAST, IP1);
        swGridRefreshTime = clockMS();
        lanGridRestart = 0;
        swIOUpdatesLocked = 0;
        lanClearBroadcast();
        gridEcho.flags = ECHO_ON | ECHO_GRID;
        ASSERT_EQ(echoAddBuffer(&gridEcho), 0);
        savedM = binGetCallback(swBinList, '*', 'M');
        savedA = binGetCallback(swBinList, '*', 'a');
        binSetCallback(swBinList, '*', 'M', testGridCon);
        binSetCallback(swBinList, '*', 'a', testBigAnswer);
        // Matrices 2 and 3 on grid connections 0 and 1.
        openSocket(0, IP2);
        openSocket(1, IP3);
    }

    void TearDown() override {
        for (int i = 0; i < LAN_GRID_MAX; ++i) closeSocket(i);
        memset(&lanBcastSocket.peer, 0, sizeof(lanBcastSocket.peer));
        echoRemoveBuffer(&gridEcho);
        lanClearBroadcast();
        binSetCallback(swBinList, '*', 'M', savedM);
        binSetCallback(swBinList, '*', 'a', savedA);
        lanGridRestart = 0;
        swIOUpdatesLocked = 0;
        while (echoStatus != 0) echoUnlock();
        gridLeave(savedSwitchValue);
        SwBusFixture::TearDown();
    }

    void openSocket(int index, uint32_t peer) {
        int f = gridOpenRecord(index, peer);
        ASSERT_NE(f, -1);
        // The far ends of the first two records are kept; the others close.
        if (index < 2) far[index] = f;
        else close(f);
    }
    void closeSocket(int index) {
        gridCloseRecord(index, index < 2 ? far[index] : -1);
        if (index < 2) far[index] = -1;
    }

    void asMaster() {
        ipHost = IP1;
        cfgData.grid.ownIndex = 1;
        cfgData.grid.own = cfgData.mat[0];
        cfgData.grid.own.flags = uint32_t(cfgData.grid.own.flags) | SW_GRID_MASTER;
        clearGridMarks();
    }
    void asMember() {
        // The member's connection 0 is the one to its master.
        gridSetPeer(lanGridSocket[0], IP1);
        ipHost = IP2;
        cfgData.grid.ownIndex = 2;
        cfgData.grid.own = cfgData.mat[1];
        clearGridMarks();
    }

    // Runs the handler on the frame as received on the grid connection, or
    // as a datagram from the master (channel -1).
    void run(BinHandler handler, const Bytes& frame, int channel) {
        rb = channel < 0 ? &lanBcastSocket.request : &lanGridSocket[channel].request;
        if (channel < 0) gridSetPeer(lanBcastSocket, IP1);
        memset(rb, 0, sizeof(*rb));
        memcpy(rb->request.data, frame.data(), frame.size());
        rb->request.count = static_cast<int>(frame.size());
        rb->channel = static_cast<uint32_t>(channel);
        handler(rb);
    }
    Bytes answer() const {
        if (rb->answer.count <= 0) return {};
        return Bytes(rb->answer.data, rb->answer.data + rb->answer.count);
    }
    uint32_t word() const { return cfgData.grid.own.flags; }
    // The record frames in the grid echo: their request characters in order.
    std::string echoRequests() const {
        std::string out;
        for (uint32_t p = gridEcho.readPos; p + 5 <= gridEcho.readPos + gridEcho.count;) {
            out += static_cast<char>(gridEcho.data[p + 2]);
            const uint32_t n = getLE16(gridEcho.data + p + 3);
            if (n == 0) break;
            p += n;
        }
        return out;
    }
};

}  // namespace

// A member answers '*I' with its changed records, table after table within
// 4080 bytes: a record that does not fit ends only its table, +14 stays set
// exactly when the frame filled before the last own module, and only the
// records taken lose their mark.
TEST_F(GridPollTest, MemberStatusAnswerTakesWhatFitsTableByTable) {
    const struct {
        const char* name;
        int cpus, cons, macros;
        std::vector<int> slots;
        int length;
        uint8_t more;
        int cpusTaken, macrosTaken;
        std::vector<int> slotsTaken;
    } cases[] = {
        {"nothing changed", 0, 0, 0, {}, 16, 0, 0, 0, {}},
        // 37 CPUs fill 3996 bytes: the CON cannot follow, the macro can.
        {"later table still taken", 38, 1, 1, {}, 16 + 3996 + 12, 0, 37, 1, {}},
        {"full before the last own module", 37, 0, 0, {7, 8, 12}, 16 + 3996 + 48, 1, 37, 0, {7}},
        {"the last own module does not fit", 37, 0, 4, {12}, 16 + 3996 + 48, 1, 37, 4, {}},
        {"the last own module fits", 37, 0, 3, {12}, 16 + 3996 + 36 + 48, 0, 37, 3, {12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asMember();
        for (int i = 0; i < c.cpus; ++i) cfgData.cpu[i].flags = uint32_t(cfgData.cpu[i].flags) | CFG_FLAG_GRID;
        for (int i = 0; i < c.cons; ++i) cfgData.con[i].flags = uint32_t(cfgData.con[i].flags) | CFG_FLAG_GRID;
        for (int i = 0; i < c.macros; ++i) cfgData.fkey[i].key = uint32_t(cfgData.fkey[i].key) | CFG_FKEY_MARK;
        for (int s : c.slots) modStatusWord(modList[s]).fetch_or(MOD_CHANGED_GRID);
        // A port of another matrix is never reported.
        cfgData.port[5].flags = uint32_t(cfgData.port[5].flags) | CFG_FLAG_GRID;

        run(swBinGetGridStatus, gridFrame('I', IP1, IP2), 0);
        Bytes a = answer();
        ASSERT_EQ(int(a.size()), c.length);
        EXPECT_EQ(getLE16(a.data() + 3), c.length);
        EXPECT_EQ(a[2], 'J');
        EXPECT_EQ(getLE32(a.data() + 9), IP1);
        EXPECT_EQ(a[13], c.length > 16 ? 1 : 0);
        EXPECT_EQ(a[14], c.more);
        EXPECT_EQ(a[15], 0);
        int cpus = 0, macros = 0;
        std::vector<int> slots;
        for (size_t p = 16; p + 4 <= a.size();) {
            uint32_t head = getLE32(a.data() + p);
            size_t size = head >> 16 == 4 ? 104 : head >> 16 == 7 ? 8 : head >> 16 == 10 ? 44 : 0;
            ASSERT_NE(size, 0u) << "kind " << (head >> 16);
            if (head >> 16 == 4) EXPECT_EQ(int(head & 0xFFFF), cpus++);
            if (head >> 16 == 7) ++macros;
            if (head >> 16 == 10) slots.push_back(int(head & 0xFFFF));
            p += 4 + size;
        }
        EXPECT_EQ(cpus, c.cpusTaken);
        EXPECT_EQ(macros, c.macrosTaken);
        EXPECT_EQ(slots, c.slotsTaken);
        for (int i = 0; i < c.cpus; ++i) EXPECT_EQ(cpuMarked(i), i >= c.cpusTaken) << "CPU " << i;
        for (int i = 0; i < c.macros; ++i) EXPECT_EQ(fkeyMarked(i), i >= c.macrosTaken) << "macro " << i;
        if (c.cons > 0) EXPECT_TRUE(conMarked(0));
        for (int s : c.slots) {
            bool taken = std::find(c.slotsTaken.begin(), c.slotsTaken.end(), s) != c.slotsTaken.end();
            EXPECT_EQ(slotMarked(s), !taken) << "slot " << s;
        }
        EXPECT_TRUE(uint32_t(cfgData.port[5].flags) & CFG_FLAG_GRID);
    }
}

// Marks far apart, at the first and last records of their tables, are all
// found, in table order and by index, and only they are cleared.
TEST_F(GridPollTest, MemberStatusAnswerFindsScatteredMarks) {
    asMember();
    const std::vector<std::pair<int, int>> marked = {{4, 0}, {4, 300}, {4, CFG_CPU_MAX - 1},
                                                     {7, 17}, {7, CFG_FKEY_MAX - 1}};
    for (auto [kind, i] : marked) {
        if (kind == 4) cfgData.cpu[i].flags = uint32_t(cfgData.cpu[i].flags) | CFG_FLAG_GRID;
        else cfgData.fkey[i].key = uint32_t(cfgData.fkey[i].key) | CFG_FKEY_MARK;
    }
    run(swBinGetGridStatus, gridFrame('I', IP1, IP2), 0);
    Bytes a = answer();
    std::vector<std::pair<int, int>> found;
    for (size_t p = 16; p + 4 <= a.size();) {
        uint32_t head = getLE32(a.data() + p);
        found.emplace_back(int(head >> 16), int(head & 0xFFFF));
        p += 4 + (head >> 16 == 4 ? 104 : 8);
    }
    EXPECT_EQ(found, marked);
    for (int i = 0; i < CFG_CPU_MAX; ++i) ASSERT_FALSE(cpuMarked(i)) << "CPU " << i;
    for (int i = 0; i < CFG_FKEY_MAX; ++i) ASSERT_FALSE(fkeyMarked(i)) << "macro " << i;
}

// +15 tells of queued requests unless the I/O-board updates are locked; a
// poll that does not come from the current master on the member's
// connection to it gets no answer and takes no mark.
TEST_F(GridPollTest, MemberAnswersOnlyItsMasterAndTellsOfQueuedRequests) {
    asMember();
    Bytes m{BIN_ESC, '*', 'M', 13, 0, 1, 0, 2, 0, 0, 0, 0, 0};
    ASSERT_EQ(echoAddGridRequest(m.data(), int(m.size())), 0);
    run(swBinGetGridStatus, gridFrame('I', IP1, IP2), 0);
    EXPECT_EQ(answer().at(15), 1);
    swIOUpdatesLocked = 1;
    run(swBinGetGridStatus, gridFrame('I', IP1, IP2), 0);
    EXPECT_EQ(answer().at(15), 0);
    swIOUpdatesLocked = 0;

    cfgData.cpu[0].flags = uint32_t(cfgData.cpu[0].flags) | CFG_FLAG_GRID;
    const struct {
        const char* name;
        uint32_t source, dest;
        int channel;
    } refused[] = {
        {"another matrix", IP3, IP2, 0},
        {"the master on another connection", IP1, IP2, 1},
        {"the master as a datagram", IP1, IP2, LOOP_NONE},
        {"to another matrix", IP1, IP3, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        run(swBinGetGridStatus, gridFrame('I', c.source, c.dest), c.channel);
        EXPECT_TRUE(answer().empty());
        run(swBinGetGridRequest, gridFrame('K', c.source, c.dest), c.channel);
        EXPECT_TRUE(answer().empty());
        EXPECT_TRUE(cpuMarked(0));
        EXPECT_EQ(echoGridRequest.count, m.size());
    }

    // The master's '*K' empties the queue into '*L'.
    run(swBinGetGridRequest, gridFrame('K', IP1, MCAST), 0);
    Bytes a = answer();
    ASSERT_EQ(a.size(), 16 + m.size());
    EXPECT_EQ(a[2], 'L');
    EXPECT_EQ(a[13], 1);
    EXPECT_EQ(Bytes(a.begin() + 16, a.end()), m);
    EXPECT_EQ(echoGridRequest.count, 0u);
    run(swBinGetGridRequest, gridFrame('K', IP1, IP2), 0);
    EXPECT_EQ(answer().size(), 16u);
    EXPECT_EQ(answer().at(13), 0);
}

// The master merges a member's records: an index beyond its table skips
// only that record, a port or slot outside the member's range and another
// matrix's row are refused, the member's own row gives only its run-time
// words, an extender keeps the master's own ports, an unknown kind skips
// its head and a record cut by the frame's end is not applied. What is
// taken is marked for the distribution.
TEST_F(GridPollTest, MasterMergesOnlyWhatTheMemberOwns) {
    asMaster();
    CfgCpuRecord cpu{};
    memcpy(cpu.name, "FROM-2", 7);
    cpu.flags = CFG_FLAG_USED;
    CfgPortRecord port{};
    port.flags = CFG_PORT_AVAILABLE;
    port.input = 3;
    ModListEntry slot{};
    slot.kind = 77;
    slot.status = 0x1;
    CfgMatRecord mat = cfgData.mat[1];
    mat.firstPort = 1;
    mat.lastPort = 2032;
    mat.firstModul = 1;
    mat.lastModul = 254;
    mat.flags = uint32_t(mat.flags) & ~CFG_MAT_ONLINE;
    mat.reqCount = 99;
    CfgMatRecord other = cfgData.mat[2];
    other.hostIp = IPX;
    const int ext = cfgFxExt(&cfgData, CFG_FX_CPU_TYPE, 5);
    CfgExtRecord extIn = cfgData.ext[ext - 1];
    memcpy(extIn.name, "EXT-2", 6);
    extIn.port = 70;
    const CfgPortRecord port10 = cfgData.port[10];
    const ModListEntry slot3 = modList[3];
    clearGridMarks();
    log->clear();

    Bytes cut = jRecord(4, 6, &cpu, sizeof(cpu));
    cut.resize(50);
    const Bytes body = cat({
        jRecord(4, 600, &cpu, sizeof(cpu)),       // beyond the CPU table
        jRecord(4, 5, &cpu, sizeof(cpu)),
        jRecord(77, 0, nullptr, 0),               // unknown kind: its head only
        jRecord(2, 10, &port, sizeof(port)),      // port 11: the master's
        jRecord(2, 60, &port, sizeof(port)),      // port 61: matrix 2's
        jRecord(10, 3, &slot, sizeof(slot)),      // slot 3: the master's
        jRecord(10, 8, &slot, sizeof(slot)),
        jRecord(8, 1, &mat, sizeof(mat)),
        jRecord(8, 2, &other, sizeof(other)),
        jRecord(3, uint32_t(ext - 1), &extIn, sizeof(extIn)),
        cut,
    });
    cfgData.grid.own.flags = word() | LAN_POLL_STATUS;
    run(swBinRetGridStatus, gridFrame('J', IP2, IP1, statusPayload(1, 0, 0, body)), 0);

    EXPECT_STREQ(reinterpret_cast<const char*>(cfgData.cpu[5].name), "FROM-2");
    EXPECT_TRUE(cpuMarked(5));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(cfgData.cpu[6].name)), "FROM-2") << "cut";
    EXPECT_FALSE(cpuMarked(6));
    EXPECT_EQ(memcmp(&cfgData.port[10], &port10, sizeof(port10)), 0);
    EXPECT_EQ(uint32_t(cfgData.port[60].input), 3u);
    EXPECT_EQ(memcmp(&modList[3], &slot3, sizeof(slot3)), 0);
    EXPECT_EQ(modList[8].kind, 77u);
    const CfgMatRecord& m2 = cfgData.mat[1];
    EXPECT_EQ(uint32_t(m2.firstPort), 49u);
    EXPECT_EQ(uint32_t(m2.lastPort), 96u);
    EXPECT_EQ(uint32_t(m2.firstModul), 7u);
    EXPECT_EQ(uint32_t(m2.lastModul), 12u);
    EXPECT_EQ(uint32_t(m2.reqCount), 0u);
    EXPECT_EQ(uint32_t(m2.flags) & CFG_MAT_ONLINE, 0u);
    EXPECT_EQ(uint32_t(m2.hostIp), IP2);
    EXPECT_EQ(uint32_t(cfgData.mat[2].hostIp), IP3);
    EXPECT_STREQ(reinterpret_cast<const char*>(cfgData.ext[ext - 1].name), "EXT-2");
    EXPECT_EQ(uint32_t(cfgData.ext[ext - 1].port), 5u);
    EXPECT_TRUE(log->contains("PORT=11 outside its range"));
    EXPECT_TRUE(log->contains("SLOT=3 outside its range"));
    EXPECT_TRUE(log->contains("MATRIX=3 not its own"));
    EXPECT_TRUE(log->contains("record cut"));
    EXPECT_EQ(word() & LAN_POLL_STATUS, 0u);

    // A connection whose peer is no member changes nothing.
    openSocket(5, IPX);
    memcpy(cpu.name, "STRANGER", 9);
    run(swBinRetGridStatus, gridFrame('J', IPX, IP1, statusPayload(1, 0, 0, jRecord(4, 9, &cpu, sizeof(cpu)))), 5);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(cfgData.cpu[9].name)), "STRANGER");
    EXPECT_TRUE(log->contains("MAT=10.0.0.9 no grid member"));
}

// Where the master's poll goes after a '*J': on to the next member when
// the member reported nothing, the same member again while it has more,
// '*K' when it queued requests; a delayed answer is applied but moves
// nothing; a single member is polled again and again.
TEST_F(GridPollTest, StatusAnswerMovesThePoll) {
    CfgCpuRecord cpu{};
    cpu.flags = CFG_FLAG_USED;
    const Bytes one = jRecord(4, 1, &cpu, sizeof(cpu));
    const struct {
        const char* name;
        Bytes payload;
        int channel;
        int loop;
        uint32_t word;
        uint32_t bits0, bits1;
    } cases[] = {
        {"nothing: the next member", statusPayload(0, 0, 0), 0, 1, LAN_POLL_STATUS, 0, LAN_POLL_STATUS},
        {"records and more: again", statusPayload(1, 1, 0, one), 0, 0, LAN_POLL_STATUS, LAN_POLL_STATUS, 0},
        {"requests: '*K'", statusPayload(0, 0, 1), 0, 0, LAN_POLL_REQUEST, LAN_POLL_REQUEST, 0},
        {"records only: idle on it", statusPayload(1, 0, 0, one), 0, 0, 0, 0, 0},
        {"delayed: nothing moves", statusPayload(0, 0, 0), 1, 0, LAN_POLL_STATUS, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asMaster();
        swGridLoop = 0;
        lanGridSocket[0].pollBits = lanGridSocket[1].pollBits = 0;
        cfgData.grid.own.flags = word() | LAN_POLL_STATUS;
        log->clear();
        run(swBinRetGridStatus, gridFrame('J', c.channel == 0 ? IP2 : IP3, IP1, c.payload), c.channel);
        EXPECT_EQ(swGridLoop, c.loop);
        EXPECT_EQ(word() & (LAN_POLL_STATUS | LAN_POLL_REQUEST), c.word);
        EXPECT_EQ(lanGridSocket[0].pollBits, c.bits0);
        EXPECT_EQ(lanGridSocket[1].pollBits, c.bits1);
        EXPECT_EQ(log->contains("swBinRetGridStatus(): MAT=10.0.0.3 delayed response"), c.channel == 1);
    }

    // One member left: the poll comes back to it.
    closeSocket(1);
    asMaster();
    swGridLoop = 0;
    lanGridSocket[0].pollBits = 0;
    cfgData.grid.own.flags = word() | LAN_POLL_STATUS;
    run(swBinRetGridStatus, gridFrame('J', IP2, IP1, statusPayload(0, 0, 0)), 0);
    EXPECT_EQ(swGridLoop, 0);
    EXPECT_EQ(lanGridSocket[0].pollBits, LAN_POLL_STATUS);
}

// The master runs the frames of a '*L' that a member forwards and collects
// their answers below 8192 bytes; a frame of length 0 or past the end, or
// of no known request, ends the walk; a request that is not forwarded is
// logged and skipped; a peer that is no member gets nothing run.
TEST_F(GridPollTest, RequestAnswerRunsOnlyForwardedRequests) {
    const Bytes m = {BIN_ESC, '*', 'M', 13, 0, 1, 0, 2, 0, 0, 0, 0, 0};
    Bytes zero = m;
    put16(zero, 3, 0);
    Bytes past = m;
    put16(past, 3, 200);
    const Bytes unknown = {BIN_ESC, '~', '~', 5, 0};
    CfgCpuRecord cpu{};
    memcpy(cpu.name, "NOT-FORWARDED", 14);
    cpu.flags = CFG_FLAG_USED;
    const Bytes h = recordFrame('H', 20, &cpu, sizeof(cpu));
    Bytes big(109, 0);
    big[0] = BIN_ESC, big[1] = '*', big[2] = 'a';
    put16(big, 3, 109);
    const struct {
        const char* name;
        Bytes frames;
        int ran;
        int answerBytes;
        const char* logged;
    } cases[] = {
        {"two requests", cat({m, m}), 2, 26, nullptr},
        {"not forwarded", cat({m, h, m}), 2, 26, "ESC ( H not a grid request"},
        {"length 0", cat({m, zero, m}), 1, 13, "ESC * M length 0 invalid"},
        {"length past the end", cat({m, past}), 1, 13, "ESC * M length 200 invalid"},
        {"unknown", cat({m, unknown, m}), 1, 13, "ESC ~ ~ unknown"},
        {"answers up to 8192 bytes", cat({big, big, big, m}), 1, 8013, "TX buffer full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asMaster();
        swGridLoop = 0;
        cfgData.grid.own.flags = word() | LAN_POLL_REQUEST;
        ranM = 0;
        log->clear();
        run(swBinRetGridRequest, gridFrame('L', IP2, IP1, statusPayload(1, 0, 0, c.frames)), 0);
        EXPECT_EQ(ranM, c.ran);
        EXPECT_EQ(rb->answer.count, c.answerBytes);
        if (c.logged) EXPECT_TRUE(log->contains(c.logged)) << c.logged;
        EXPECT_NE(std::string(reinterpret_cast<const char*>(cfgData.cpu[20].name)), "NOT-FORWARDED");
        EXPECT_EQ(word() & LAN_POLL_REQUEST, 0u);
        EXPECT_EQ(swGridLoop, 1) << "the poll moves on";
    }
    asMaster();
    ranM = 0;
    openSocket(5, IPX);
    run(swBinRetGridRequest, gridFrame('L', IPX, IP1, statusPayload(1, 0, 0, m)), 5);
    EXPECT_EQ(ranM, 0);
}

// A member runs the frames of its master's '*A' under the echo lock: a
// frame of length 0 or past the end, an unknown request and a count beyond
// the frame end the walk with the frames before it applied; a frame the
// master does not distribute is logged and not run; '*A' from anyone but
// the current master runs nothing.
TEST_F(GridPollTest, BroadcastRunsTheMastersFramesWithinBounds) {
    auto cpuFrame = [](int index, const char* name) {
        CfgCpuRecord cpu{};
        memcpy(cpu.name, name, strlen(name) + 1);
        cpu.flags = CFG_FLAG_USED;
        return recordFrame('H', index, &cpu, sizeof(cpu));
    };
    const Bytes h1 = cpuFrame(30, "ONE"), h2 = cpuFrame(31, "TWO");
    Bytes zero = h2;
    put16(zero, 3, 0);
    Bytes past = h2;
    past.resize(60);
    const Bytes unknown = {BIN_ESC, '~', '~', 5, 0};
    const Bytes poll = gridFrame('I', IP1, IP2);
    auto wrap = [](const Bytes& frames, int count = -1, uint32_t source = IP1) {
        Bytes p(2);
        put16(p, 0, count < 0 ? frames.size() : static_cast<size_t>(count));
        p.insert(p.end(), frames.begin(), frames.end());
        return gridFrame('A', source, MCAST, p);
    };
    const struct {
        const char* name;
        Bytes frame;
        int channel;
        bool one, two;
        const char* logged;
    } cases[] = {
        {"both", wrap(cat({h1, h2})), 0, true, true, nullptr},
        {"as a datagram", wrap(cat({h1, h2})), LOOP_NONE, true, true, nullptr},
        {"length 0", wrap(cat({h1, zero, h2})), 0, true, false, "ESC ( H length 0 invalid"},
        {"length past the end", wrap(cat({h1, past})), 0, true, false, "ESC ( H length 113 invalid"},
        {"unknown", wrap(cat({h1, unknown, h2})), 0, true, false, "swBinSetBroadcast(): unknown request"},
        {"not distributed", wrap(cat({h1, poll, h2})), 0, true, true, "ESC * I not distributed"},
        {"count beyond the frame", wrap(cat({h1, h2}), 2 * 113 + 1), 0, false, false, "COUNT=227 invalid"},
        {"another matrix", wrap(h1, -1, IP3), 0, false, false, "MAT=10.0.0.3 not the grid master"},
        {"another connection", wrap(cat({h1, h2})), 1, false, false, "MAT=10.0.0.1 not the grid master"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asMember();
        const Bytes& frame = c.frame;
        memset(cfgData.cpu[30].name, 0, CFG_NAME_LEN);
        memset(cfgData.cpu[31].name, 0, CFG_NAME_LEN);
        log->clear();
        swGridTime = 0;
        run(swBinSetBroadcast, frame, c.channel);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfgData.cpu[30].name)) == "ONE", c.one);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cfgData.cpu[31].name)) == "TWO", c.two);
        if (c.logged) EXPECT_TRUE(log->contains(c.logged)) << c.logged;
        EXPECT_EQ(echoStatus.load(), 0);
        // What the master distributed is not echoed back to it.
        EXPECT_FALSE(cpuMarked(30));
        EXPECT_EQ(gridEcho.count, 0u);
    }
}

// The master's poll step: it marks the next online member, waits 2500 ms
// from the activity time for the answer, then skips the member with the
// busy frame (closing a connection whose peer is no matrix), and drops an
// outstanding poll when the grid stops running.
TEST_F(GridPollTest, PollStepTimesOutAndSkipsTheMember) {
    asMaster();
    EXPECT_EQ(swUpdateGrid(), 0);
    EXPECT_EQ(word() & LAN_POLL_STATUS, LAN_POLL_STATUS);
    EXPECT_EQ(lanGridSocket[0].pollBits, LAN_POLL_STATUS);
    EXPECT_EQ(swUpdateGrid(), -1) << "waits for the answer";

    // An activity time ahead of the clock starts the wait again.
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS() + 100000);
    EXPECT_EQ(swUpdateGrid(), -1);
    EXPECT_LE(int32_t(uint32_t(cfgData.grid.own.reqTime)), clockMS());

    // Past 2500 ms: skipped, the busy frame sent, the next member polled.
    lanGridSocket[0].pollBits = 0;
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS() - 2600);
    log->clear();
    EXPECT_EQ(swUpdateGrid(), 1);
    EXPECT_TRUE(log->contains("swUpdateGrid(): MAT=10.0.0.2 get grid status timeout"));
    EXPECT_EQ(lanGridSocket[0].state, uint32_t(LAN_READING));
    EXPECT_EQ(lanGridSocket[1].pollBits, LAN_POLL_STATUS);
    bool busy = false;
    for (const LanTXBSlot& s : lanTXBList.slot) busy |= s.length == 13 && s.data[2] == 'b';
    EXPECT_TRUE(busy);

    // A '*K' that times out moves on without closing.
    lanGridSocket[1].pollBits = 0;
    cfgData.grid.own.flags = (word() & ~LAN_POLL_STATUS) | LAN_POLL_REQUEST;
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS() - 2600);
    EXPECT_EQ(swUpdateGrid(), 0);
    EXPECT_TRUE(log->contains("swUpdateGrid(): MAT=10.0.0.3 get grid request timeout"));
    EXPECT_EQ(lanGridSocket[1].state, uint32_t(LAN_READING));

    // A peer without a matrix record is closed at its time-out.
    closeSocket(0);
    openSocket(0, IPX);
    swGridLoop = 0;
    cfgData.grid.own.flags = word() | LAN_POLL_STATUS;
    cfgData.grid.own.reqTime = static_cast<uint32_t>(clockMS() - 2600);
    swUpdateGrid();
    EXPECT_EQ(lanGridSocket[0].state, uint32_t(LAN_CLOSE));

    // The grid stops running: the outstanding poll is dropped.
    for (int32_t status : {6, 5}) {
        SCOPED_TRACE(status);
        cfgData.grid.own.flags = word() | LAN_POLL_STATUS;
        lanGridSocket[swGridLoop].pollBits = LAN_POLL_STATUS;
        swGridStatus = status;
        if (status == 5) lanGridRestart = 1;
        EXPECT_EQ(swUpdateGrid(), 0);
        EXPECT_EQ(word() & (LAN_POLL_STATUS | LAN_POLL_REQUEST), 0u);
        EXPECT_EQ(lanGridSocket[swGridLoop].pollBits, 0u);
    }
}

// A member is polled only once its matrix record at the master is online.
TEST_F(GridPollTest, OnlyOnlineMembersArePolled) {
    asMaster();
    closeSocket(1);
    cfgData.mat[1].flags = uint32_t(cfgData.mat[1].flags) & ~CFG_MAT_ONLINE;
    EXPECT_EQ(swUpdateGrid(), -1);
    EXPECT_EQ(word() & LAN_POLL_STATUS, 0u);
    cfgData.mat[1].flags = uint32_t(cfgData.mat[1].flags) | CFG_MAT_ONLINE;
    EXPECT_EQ(swUpdateGrid(), 0);
    EXPECT_EQ(word() & LAN_POLL_STATUS, LAN_POLL_STATUS);
}

// The master puts its changed records into the grid echo as one-record
// frames, table by table, while every grid echo keeps 1024 bytes free; a
// record that does not fit ends its table and stays marked; nothing goes
// while echo is held; the periodic grid check takes a pass of its own.
TEST_F(GridPollTest, DistributionFillsTheEchoUpToTheReserve) {
    asMaster();
    auto markAll = [] {
        cfgData.port[4].flags = uint32_t(cfgData.port[4].flags) | CFG_FLAG_GRID;
        cfgData.cpu[2].flags = uint32_t(cfgData.cpu[2].flags) | CFG_FLAG_GRID;
        cfgData.con[1].flags = uint32_t(cfgData.con[1].flags) | CFG_FLAG_GRID;
        cfgData.fkey[100].key = uint32_t(cfgData.fkey[100].key) | CFG_FKEY_MARK;
        modStatusWord(modList[2]).fetch_or(MOD_CHANGED_GRID);
    };
    markAll();
    echoLock();
    EXPECT_EQ(swUpdateGridMasterData(), 0);
    EXPECT_EQ(gridEcho.count, 0u);
    EXPECT_TRUE(cpuMarked(2));
    echoUnlock();
    EXPECT_EQ(swUpdateGridMasterData(), 0);
    EXPECT_EQ(echoRequests(), "FHJZP");
    EXPECT_EQ(gridEcho.count, 29u + 113 + 313 + 17 + 53);
    EXPECT_FALSE(cpuMarked(2) || conMarked(1) || fkeyMarked(100) || slotMarked(2));

    // 100 bytes above the reserve: the CPU waits, the macro goes.
    echoClearData(&gridEcho, 1);
    Bytes filler(8128 - 1024 - 100, 0);
    filler[0] = BIN_ESC;
    ASSERT_EQ(echoAddGridEcho(filler.data(), int(filler.size()), 0), 0);
    markAll();
    swUpdateGridMasterData();
    EXPECT_EQ(gridEcho.count, filler.size() + 29 + 17 + 53);
    EXPECT_TRUE(cpuMarked(2));
    EXPECT_TRUE(conMarked(1));
    EXPECT_FALSE(fkeyMarked(100));

    // The grid check is due: this pass sends nothing.
    echoClearData(&gridEcho, 1);
    swGridRefreshTime = clockMS() - 300001;
    swUpdateGridMasterData();
    EXPECT_EQ(gridEcho.count, 0u);
    EXPECT_TRUE(cpuMarked(2));
    swUpdateGridMasterData();
    EXPECT_EQ(echoRequests(), "HJ");
}

// Matrix rows that a member sends on its connection tell the master only
// the member's own online bit and host address: its ranges stay, and a row
// of another matrix (which would drop that matrix) is left as stored.
TEST_F(GridPollTest, MemberMatrixRowsChangeOnlyItsRunTimeWords) {
    asMaster();
    CfgMatRecord rows[2] = {cfgData.mat[1], cfgData.mat[2]};
    rows[0].firstPort = 1;
    rows[0].lastModul = 254;
    rows[0].flags = uint32_t(rows[0].flags) & ~CFG_MAT_ONLINE;
    rows[1].flags = 0;
    rows[1].hostIp = 0;
    Bytes f = recordFrame('h', 1, rows, sizeof(rows));
    put16(f, 7, 2);
    BinRequestBuffer& in = lanGridSocket[0].request;
    memset(&in, 0, sizeof(in));
    memcpy(in.request.data, f.data(), f.size());
    in.request.count = int(f.size());
    in.channel = 0;
    swBinSyncMatData(&in);
    EXPECT_EQ(uint32_t(cfgData.mat[1].firstPort), 49u);
    EXPECT_EQ(uint32_t(cfgData.mat[1].lastModul), 12u);
    EXPECT_EQ(uint32_t(cfgData.mat[1].flags) & CFG_MAT_ONLINE, 0u);
    EXPECT_EQ(uint32_t(cfgData.mat[2].flags), CFG_FLAG_USED | CFG_MAT_ONLINE);
    EXPECT_EQ(uint32_t(cfgData.mat[2].hostIp), IP3);
    EXPECT_TRUE(log->contains("swBinSyncMatData(): MAT=10.0.0.2 MATRIX=3 not its own"));
}

// A closing or busy connection gives up its poll: on the polled connection
// the outstanding poll ends and the next member's turn comes; another
// connection only loses its marks.
TEST_F(GridPollTest, SocketEventOnThePolledConnectionMovesThePoll) {
    asMaster();
    ASSERT_EQ(swUpdateGrid(), 0);
    lanGridSocket[1].pollBits = LAN_POLL_REQUEST;
    swGridAbandonPoll(1);
    EXPECT_EQ(lanGridSocket[1].pollBits, 0u);
    EXPECT_EQ(word() & LAN_POLL_STATUS, LAN_POLL_STATUS);
    EXPECT_EQ(swGridLoop, 0);
    swGridAbandonPoll(0);
    EXPECT_EQ(lanGridSocket[0].pollBits, 0u);
    EXPECT_EQ(word() & LAN_POLL_STATUS, 0u);
    EXPECT_EQ(swGridLoop, 1);
    EXPECT_EQ(swUpdateGrid(), 1);
}
