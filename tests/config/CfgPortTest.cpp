// Ports and extender links: port choice per link, signals traced across grid
// lines, the join rules, link checks, KVM flags, per-extender settings, use
// counts and the merge of reported extender records.
#include <gtest/gtest.h>

#include <cstring>

#include "CFG.h"
#include "MAIN.h"
#include "fixtures/CfgFixture.h"

namespace {

// What an extender on a port is, as far as the join rules ask.
enum Kind { PLAIN, FIXED, UNI, USB, MATRIX, USB_UNI };

// The names are indexed by the enumerator's value, so they must stay in the order of Kind. A kind
// added to the enum without a name here would make the failure messages read past the end of the
// array.
const char* kindName(Kind k) {
    static const char* const names[] = {"plain", "fixed", "uni", "usb", "matrix", "usb+uni"};
    return names[k];
}

}  // namespace

// Each test works through r on the global record cfgData. Ports, extenders, consoles and computers
// are numbered from 1 but lie in arrays that start at 0, so port 100 is r->port[99]; the number 0
// stands for none.
class CfgPort : public ::testing::Test {
protected:
    void SetUp() override {
        cfgFxFactory(r);
        // The merge tests take this range as the ports the board owns outside a grid: port 5 lies
        // inside it, port 300 does not.
        g_nFirstPort = 1;
        g_nLastPort = 288;
    }
    void TearDown() override {
        g_nFirstPort = 0;
        g_nLastPort = 0;
    }
    CfgRecord* r = &cfgData;

    CfgExtRecord* ext(int e) { return &r->ext[e - 1]; }

    // An extender of the kind on the port (console side unless cpuSide).
    int place(Kind k, int port, bool cpuSide = false) {
        // Each kind is built from the type word and the flags together. USB kinds swap the whole
        // type and are fixed as well; a matrix port keeps its side's type with 0x80 added. The
        // second port is left at 0, so a test that needs link 2 adds it itself.
        uint32_t type = cpuSide ? CFG_FX_CPU_TYPE : CFG_FX_CON_TYPE;
        uint32_t flags = 0;
        switch (k) {
        case PLAIN: break;
        case FIXED: flags = CFG_EXT_FIXED; break;
        case UNI: flags = CFG_EXT_UNI; break;
        case USB: flags = CFG_EXT_FIXED; type = cpuSide ? CFG_FX_CPU_USB_TYPE : CFG_FX_CON_USB_TYPE; break;
        case USB_UNI:
            flags = CFG_EXT_FIXED | CFG_EXT_UNI;
            type = cpuSide ? CFG_FX_CPU_USB_TYPE : CFG_FX_CON_USB_TYPE;
            break;
        case MATRIX: flags = CFG_EXT_FIXED; type |= 0x80; break;
        }
        return cfgFxExt(r, type, port, 0, flags);
    }

    // Console port 100 fed over n grid lines (line k at port 200+k, far end
    // at 300+k) from CPU port 1.
    void chain(int n) {
        // With n = 0 port 100 is fed straight from port 1. With n = 3 port 100 takes 201, 301
        // takes 202, 302 takes 203 and 303 takes 1: the far end of each line takes the signal in
        // and the port at 200+k hands it on.
        cfgFxFeed(r, 100, n ? 201 : 1);
        for (int k = 1; k <= n; ++k) {
            cfgFxGridLine(r, 200 + k, 300 + k);
            cfgFxFeed(r, 300 + k, k < n ? 200 + k + 1 : 1);
        }
    }
};

// ---------------------------------------------------------------------------
// Port choice.
// ---------------------------------------------------------------------------
TEST_F(CfgPort, PortChoicePerLink) {
    const int e = place(PLAIN, 5);
    ext(e)->port2 = 6;
    cfgFxPlace(r, e, 6, 2);
    // own and available follow from the link alone, while free also looks at what feeds the ports:
    // link 1 with port 5 fed by 9 moves over to 6, and with both ports fed the result is 0.
    // notBusy5 treats port 5 as taken, so both links end up at 6. Links 0 and 3 do not exist and
    // give 0 throughout.
    struct Case { int link; int in5, in6; int own, available, free, notBusy5; };
    const Case cases[] = {
        {1, 0, 0, 5, 5, 5, 6}, {1, 9, 0, 5, 5, 6, 6}, {1, 9, 9, 5, 5, 0, 6},
        {2, 0, 0, 6, 6, 6, 6}, {2, 0, 9, 6, 6, 5, 6}, {2, 9, 9, 6, 6, 0, 6},
        {0, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        cfgFxFeed(r, 5, c.in5);
        cfgFxFeed(r, 6, c.in6);
        EXPECT_EQ(cfgGetConPort(r, ext(e), c.link), c.own) << "link " << c.link;
        EXPECT_EQ(cfgGetCpuPort(r, ext(e), c.link), c.own) << "link " << c.link;
        EXPECT_EQ(cfgGetCpuPortAvailable(r, ext(e), c.link), c.available) << "link " << c.link;
        EXPECT_EQ(cfgGetConPortFree(r, ext(e), c.link), c.free) << "link " << c.link << " " << c.in5 << "/" << c.in6;
        EXPECT_EQ(cfgGetCpuPortNotConnected(r, ext(e), 5, c.link), c.notBusy5) << "link " << c.link;
    }
    // A port number no table holds is no port; the other link steps in.
    ext(e)->port = 3000;
    EXPECT_EQ(cfgGetConPort(r, ext(e), 1), 0);
    EXPECT_EQ(cfgGetCpuPortAvailable(r, ext(e), 1), 6);
    EXPECT_EQ(cfgGetCpuPortNotConnected(r, ext(e), 6, 1), 0);
    EXPECT_EQ(cfgGetConPort(r, nullptr, 1), 0);
    EXPECT_EQ(cfgGetConPortFree(r, nullptr, 1), 0);
}

TEST_F(CfgPort, GridPortChoicePrefersTheMatrixRange) {
    const CfgMatRecord* a = cfgFxMatrix(r, 1, 48, 1, 48);
    const CfgMatRecord* b = cfgFxMatrix(r, 2, 48, 49, 96);
    // Ranges that end on port 60 and begin on port 5: both ends belong to
    // the range.
    const CfgMatRecord* endsOn60 = cfgFxMatrix(r, 3, 12, 49, 60);
    const CfgMatRecord* beginsOn5 = cfgFxMatrix(r, 4, 44, 5, 48);
    const int e = place(PLAIN, 5);
    ext(e)->port2 = 60;
    cfgFxPlace(r, e, 60, 2);
    // free depends on the inputs, notConnected on the busy number given. For a and link 1 with
    // port 5 taken, free is 0 because 60 lies outside the range and is not link 1's own port,
    // while notConnected still settles for 60. With both ports fed and no busy port, free is 0 but
    // notConnected stays at 5.
    struct Case { const CfgMatRecord* mat; int link; int in5, in60; int busy; int free, notConnected; };
    const Case cases[] = {
        {a, 1, 0, 0, 0, 5, 5},
        {a, 1, 9, 0, 5, 0, 60},    // the other port lies outside: never the free choice
        {a, 2, 0, 0, 0, 5, 5},     // inside the range wins over the link's own port
        {a, 2, 9, 0, 5, 60, 60},   // outside, but the link's own port
        {a, 2, 9, 9, 0, 0, 5},
        {b, 1, 0, 0, 0, 60, 60},
        {b, 1, 0, 9, 60, 5, 5},
        {b, 2, 0, 0, 60, 60, 5},
        {endsOn60, 1, 0, 0, 0, 60, 60},
        {beginsOn5, 2, 0, 0, 0, 5, 5},
    };
    for (const Case& c : cases) {
        cfgFxFeed(r, 5, c.in5);
        cfgFxFeed(r, 60, c.in60);
        const char* m = c.mat == a ? "A" : c.mat == b ? "B" : c.mat == endsOn60 ? "49-60" : "5-48";
        EXPECT_EQ(cfgGetGridConPortFree(r, ext(e), c.link, c.mat), c.free) << m << " link " << c.link << " in " << c.in5 << "/" << c.in60;
        EXPECT_EQ(cfgGetGridCpuPortNotConnected(r, ext(e), c.busy, c.link, c.mat), c.notConnected)
            << m << " link " << c.link << " busy " << c.busy;
    }
    cfgFxFeed(r, 5, 9);
    cfgFxFeed(r, 60, 0);
    EXPECT_EQ(cfgGetConPortFree(r, ext(e), 1), 60);   // the plain choice takes it
    // Without a matrix the grid choices give 0 and do not fall back on the plain choice, which has
    // just found port 60.
    EXPECT_EQ(cfgGetGridConPortFree(r, ext(e), 1, nullptr), 0);
    EXPECT_EQ(cfgGetGridCpuPortNotConnected(r, ext(e), 0, 1, nullptr), 0);
}

// A console extender's ports traced back to the CPU port that feeds them,
// over a chain of grid lines and on a ring of them.
TEST_F(CfgPort, CpuPortOfAConsoleAcrossGridLines) {
    // cpuPort is where the trace should arrive, 0 if it arrives nowhere. The table pins the limit:
    // over 24 lines port 1 is still found, over 25 it is not, although the chain is complete. The
    // ring has no source at all and must end with 0 instead of being followed forever.
    struct Case { const char* what; int lines; bool ring; int cpuPort; };
    const Case cases[] = {
        {"direct", 0, false, 1},   {"one line", 1, false, 1}, {"three lines", 3, false, 1},
        {"24 lines", 24, false, 1}, {"25 lines", 25, false, 0}, {"ring", 3, true, 0},
    };
    for (const Case& c : cases) {
        cfgFxFactory(r);
        const int cpuExt = place(PLAIN, 1, true);
        const int conExt = place(PLAIN, 100);
        ext(conExt)->port2 = 101;
        cfgFxPlace(r, conExt, 101, 2);
        const int con = cfgFxCon(r, {});
        // The two extenders are entered as a pair, which cfgCheckExtConnection needs: it asks
        // whether the signal comes from the paired extender, not just from some CPU port.
        cfgFxConAddExt(r, con, conExt, cpuExt);
        chain(c.lines);
        if (c.ring) cfgFxFeed(r, 300 + c.lines, 201);
        EXPECT_EQ(cfgGetConCpuPort(r, conExt, 1), c.cpuPort) << c.what;
        EXPECT_EQ(cfgGetConCpuPort(r, conExt, 2), 0) << c.what;
        EXPECT_EQ(cfgGetGridConPortConnected(r, ext(conExt), 1), c.cpuPort ? 100 : 0) << c.what;
        EXPECT_EQ(cfgCheckExtConnection(r, conExt, 1), c.cpuPort ? 1 : 0) << c.what;
        // Only the direct feed is connected without tracing.
        EXPECT_EQ(cfgGetConPortConnected(r, ext(conExt), 1), c.lines == 0 ? 100 : 0) << c.what;
        // The busy port given as the grid line stands for the CPU port behind it.
        const int cpuPort2 = 2;
        ext(cpuExt)->port2 = static_cast<uint32_t>(cpuPort2);
        cfgFxPlace(r, cpuExt, cpuPort2, 2);
        const int busy = static_cast<int>(uint32_t(r->port[99].input));
        EXPECT_EQ(cfgGetCpuPortNotConnected(r, ext(cpuExt), busy, 1), c.cpuPort ? 2 : 1) << c.what;
    }
    EXPECT_EQ(cfgGetConCpuPort(r, 0, 1), 0);
    EXPECT_EQ(cfgGetConCpuPort(r, 2049, 1), 0);
    EXPECT_EQ(cfgGetGridConPortConnected(r, ext(1), 0), 0);
}

// ---------------------------------------------------------------------------
// Join rules.
// ---------------------------------------------------------------------------
TEST_F(CfgPort, JoinRulesByPortKind) {
    // oneWay is the expected answer of cfgCanConnectCpu and cfgCanConnectCon, full that of
    // cfgCanConnectCpuCon. They differ only where both sides are USB, which join as a full
    // connection but not in one direction. Plain and fixed do not mix, yet a matrix port takes
    // either; a uni port without USB joins only its like.
    struct Case { Kind a, b; int oneWay, full; };
    const Case cases[] = {
        {PLAIN, PLAIN, 1, 1},  {FIXED, FIXED, 1, 1},  {FIXED, PLAIN, 0, 0},   {PLAIN, FIXED, 0, 0},
        {MATRIX, PLAIN, 1, 1}, {PLAIN, MATRIX, 1, 1}, {MATRIX, FIXED, 1, 1},  {FIXED, MATRIX, 1, 1},
        {UNI, UNI, 1, 1},      {UNI, PLAIN, 0, 0},    {PLAIN, UNI, 0, 0},     {UNI, MATRIX, 0, 0},
        {USB, USB, 0, 1},      {USB, PLAIN, 0, 0},    {PLAIN, USB, 0, 0},     {USB, FIXED, 0, 0},
        {MATRIX, USB, 0, 0},   {USB_UNI, USB, 0, 1},  {USB, USB_UNI, 0, 1},   {USB_UNI, UNI, 0, 0},
    };
    for (const Case& c : cases) {
        // The second pass sets the kind bit on port 1 alone. Ports that differ in it must refuse
        // every join, including pairs that fit by extender, so both expectations drop to 0.
        for (int kindDiffers = 0; kindDiffers <= 1; ++kindDiffers) {
            cfgFxFactory(r);
            place(c.a, 1, true);
            place(c.b, 2);
            if (kindDiffers) r->port[0].flags |= CFG_PORT_KIND;
            const int oneWay = kindDiffers ? 0 : c.oneWay;
            const int full = kindDiffers ? 0 : c.full;
            const std::string what = std::string(kindName(c.a)) + "-" + kindName(c.b) + (kindDiffers ? " kinds differ" : "");
            EXPECT_EQ(cfgCanConnectCpu(r, 1, 2) != 0, oneWay != 0) << what;
            EXPECT_EQ(cfgCanConnectCpu(r, 2, 1) != 0, oneWay != 0) << what;
            EXPECT_EQ(cfgCanConnectCon(r, 2, 1) != 0, oneWay != 0) << what;
            EXPECT_EQ(cfgCanConnectCon(r, 1, 2) != 0, oneWay != 0) << what;
            EXPECT_EQ(cfgCanConnectCpuCon(r, 1, 2) != 0, full != 0) << what;
            // Equal kind bits set on both ports join as before.
            if (!kindDiffers) {
                r->port[0].flags |= CFG_PORT_KIND;
                r->port[1].flags |= CFG_PORT_KIND;
                EXPECT_EQ(cfgCanConnectCpuCon(r, 1, 2) != 0, full != 0) << what << " both kind bits";
            }
        }
    }
    // An unavailable port or a port number outside the table never joins.
    cfgFxFactory(r);
    place(PLAIN, 1, true);
    place(PLAIN, 2);
    r->port[1].flags &= ~CFG_PORT_AVAILABLE;
    EXPECT_EQ(cfgCanConnectCpuCon(r, 1, 2), 0);
    EXPECT_EQ(cfgCanConnectCpu(r, 1, 2), 0);
    EXPECT_EQ(cfgCanConnectCpu(r, 1, 0), 0);
    EXPECT_EQ(cfgCanConnectCon(r, 2033, 1), 0);
}

TEST_F(CfgPort, UniPortsInAGridJoinOnlyWithinOneMatrix) {
    r->grid.ownIndex = 1;
    cfgFxMatrix(r, 1, 48, 1, 48);
    cfgFxMatrix(r, 2, 48, 49, 96);
    for (int port : {10, 20, 60, 200, 300}) place(UNI, port, port == 10);
    // Ports 10 and 20 lie in matrix 1 and port 60 in matrix 2, while 200 and 300 lie in no range.
    // Two ports outside every range count as being together, so 200 and 300 join; 10 and 200 do
    // not, since only one of them has a matrix.
    struct Case { int a, b; int join; };
    const Case cases[] = {{10, 20, 1}, {10, 60, 0}, {60, 10, 0}, {200, 300, 1}, {10, 200, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(cfgCanConnectCpu(r, c.a, c.b) != 0, c.join != 0) << c.a << "-" << c.b;
        EXPECT_EQ(cfgCanConnectCpuCon(r, c.a, c.b) != 0, c.join != 0) << c.a << "-" << c.b;
    }
    r->grid.ownIndex = 0;   // outside a grid the matrix does not matter
    EXPECT_NE(cfgCanConnectCpuCon(r, 10, 60), 0);
}

TEST_F(CfgPort, PortToPortRequestPicksTheRuleByWhatThePortsCarry) {
    // A USB pair: joined only as a full connection.
    const int cpu = cfgFxCpu(r, {});
    cfgFxCpuAddExt(r, cpu, place(USB, 1, true));
    const int con = cfgFxCon(r, {});
    cfgFxConAddExt(r, con, place(USB, 10));
    const int other = cfgFxCon(r, {});
    cfgFxConAddExt(r, other, place(USB, 11));
    place(PLAIN, 30);                      // an extender nobody owns
    place(PLAIN, 31, true);
    r->port[39].flags = CFG_PORT_AVAILABLE;  // a port without extender
    cfgFxConnect(r, cpu, con);

    // The owners of the two ports decide which rule applies. Ports 1 and 11 are both USB, but
    // their owners are not connected, so the one-direction rule refuses them, while 1 and 10 pass
    // the full one. Ports 1 and 30 join although USB and plain do not fit by kind, because no
    // console owns the extender on port 30.
    struct Case { int out, in; int join; const char* what; };
    const Case cases[] = {
        {1, 10, 1, "computer to the console that holds and sees it"},
        {10, 1, 1, "console to the computer it holds"},
        {1, 11, 0, "computer to another console: one direction"},
        {11, 1, 0, "another console to the computer: one direction"},
        {1, 30, 1, "computer to a port without console"},
        {10, 31, 1, "console to a port without computer"},
        {30, 31, 0, "first port carries neither"},
        {40, 1, 0, "first port without extender"},
    };
    for (const Case& c : cases) EXPECT_EQ(cfgCanConnectPort(r, c.out, c.in) != 0, c.join != 0) << c.what;
    // Holding is not enough: the console must also see the computer.
    r->con[con - 1].cpu = 0;
    EXPECT_EQ(cfgCanConnectPort(r, 1, 10), 0);
    r->con[con - 1].cpu2 = static_cast<uint32_t>(cpu);
    EXPECT_NE(cfgCanConnectPort(r, 1, 10), 0);
    // The differing kind bit still refuses the pair that was accepted above for lack of a console.
    r->port[0].flags |= CFG_PORT_KIND;
    EXPECT_EQ(cfgCanConnectPort(r, 1, 30), 0);
}

// ---------------------------------------------------------------------------
// Lookups and link checks.
// ---------------------------------------------------------------------------
TEST_F(CfgPort, RealComputerBehindAConsole) {
    // The references form chains: virt leads to sw and sw to real, virt2 leads to virt. Looking up
    // virt takes one step through realCpu and one through remoteCpu and so ends at real; virt2
    // gets the first step only, because virt is neither a switch nor a remote CPU.
    const int real = cfgFxCpu(r, {1});
    const int sw = cfgFxCpu(r, {}, CFG_CPU_SWITCH);
    r->cpu[sw - 1].remoteCpu = static_cast<uint32_t>(real);
    const int virt = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    r->cpu[virt - 1].realCpu = static_cast<uint32_t>(sw);
    const int remote = cfgFxCpu(r, {}, CFG_CPU_REMOTE);
    r->cpu[remote - 1].remoteCpu = static_cast<uint32_t>(real);
    const int virt2 = cfgFxCpu(r, {}, CFG_CPU_VIRTUAL);
    r->cpu[virt2 - 1].realCpu = static_cast<uint32_t>(virt);
    const int con = cfgFxCon(r, {10});
    struct Case { int cpu, cpu2; int real; };
    const Case cases[] = {
        {real, 0, real}, {0, sw, real}, {virt, 0, real}, {remote, 0, real},
        {virt2, 0, virt},  // each step is taken once: a virtual CPU behind a virtual one stays
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        r->con[con - 1].cpu = static_cast<uint32_t>(c.cpu);
        r->con[con - 1].cpu2 = static_cast<uint32_t>(c.cpu2);
        EXPECT_EQ(cfgGetConRCpu(r, con), c.real) << c.cpu << "/" << c.cpu2;
    }
}

TEST_F(CfgPort, LinkOfTheFirstConsoleExtender) {
    const int con = cfgFxCon(r, {});
    const int e = place(PLAIN, 0);
    cfgFxConAddExt(r, con, e);
    EXPECT_EQ(cfgDetectAvailableKVMPort(r, con), 0);
    ext(e)->port2 = 7;
    EXPECT_EQ(cfgDetectAvailableKVMPort(r, con), 2);
    // With both ports set, link 1 goes before link 2.
    ext(e)->port = 5;
    EXPECT_EQ(cfgDetectAvailableKVMPort(r, con), 1);
    r->con[con - 1].flags |= CFG_CON_VIRTUAL;
    EXPECT_EQ(cfgDetectAvailableKVMPort(r, con), 0);
}

TEST_F(CfgPort, PairedConsoleExtenderLinks) {
    // The pair is right when port 10 is fed by port 1 and port 11 by port 2. Without redundancy
    // one correct link of two is enough. With redundancy both must be right if the pair has two
    // links; if it has one, link 1 alone decides, so a correct link 2 does not help in the last
    // row.
    struct Case { const char* what; bool two, redundant, linkedTwo; int feed10, feed11; int inOrder; };
    const Case cases[] = {
        {"single link fed by the pair", false, false, false, 1, 0, 1},
        {"single link not fed", false, false, false, 0, 0, 0},
        {"single link fed by the wrong port", false, false, false, 2, 0, 0},
        {"two links, link 1 fine", true, false, true, 1, 0, 1},
        {"two links, link 2 fine", true, false, true, 0, 2, 1},
        {"two links, neither", true, false, true, 0, 0, 0},
        {"redundant, both fine", true, true, true, 1, 2, 1},
        {"redundant, link 2 down", true, true, true, 1, 0, 0},
        {"redundant, pair with one link", true, true, false, 1, 0, 1},
        {"redundant, pair with one link, link 1 down", true, true, false, 0, 2, 0},
    };
    // Declared outside the loop because the checks after it go on with the record and the extender
    // of the last case.
    int conExt = 0;
    for (const Case& c : cases) {
        cfgFxFactory(r);
        r->sys.options = c.redundant ? CFG_OPT_REDUNDANCY : 0;
        const int cpuExt = cfgFxExt(r, CFG_FX_CPU_TYPE, 1, 2, c.linkedTwo ? CFG_EXT_TWO_LINKS : 0);
        conExt = cfgFxExt(r, CFG_FX_CON_TYPE, 10, c.two ? 11 : 0, c.two ? CFG_EXT_TWO_LINKS : 0);
        const int con = cfgFxCon(r, {});
        cfgFxConAddExt(r, con, conExt, cpuExt);
        cfgFxFeed(r, 10, c.feed10);
        cfgFxFeed(r, 11, c.feed11);
        EXPECT_EQ(cfgCheckExtConnection(r, conExt, 1), c.feed10 == 1 ? 1 : 0) << c.what;
        EXPECT_EQ(cfgExtCheckExtConnection(r, conExt), c.inOrder) << c.what;
        EXPECT_EQ(cfgExtWithRdtExtConnection(r, conExt), c.two && c.linkedTwo ? 1 : 0) << c.what;
    }
    // A link whose pair port is not available cannot be repaired: in order.
    r->port[0].flags = 0;
    r->port[1].flags = 0;
    cfgFxFeed(r, 10, 0);
    EXPECT_EQ(cfgExtCheckExtConnection(r, conExt), 1);
    // Without a pair there is nothing to join.
    const int lone = cfgFxCon(r, {20});
    // The two checks answer differently for a lone extender: there is nothing to repair, so it is
    // in order, but it is not connected either.
    EXPECT_EQ(cfgExtCheckExtConnection(r, static_cast<int>(uint32_t(r->con[lone - 1].ext[0]))), 1);
    EXPECT_EQ(cfgCheckExtConnection(r, static_cast<int>(uint32_t(r->con[lone - 1].ext[0])), 1), 0);
    EXPECT_EQ(cfgCheckExtConnection(r, conExt, 3), 0);
}

TEST_F(CfgPort, PairOfAConsoleExtenderFirstSlotAgainstLastSlot) {
    const int con = cfgFxCon(r, {});
    const int e = place(PLAIN, 10);
    const int first = place(PLAIN, 1, true), last = place(PLAIN, 2, true);
    // The same console extender goes into two slots with a different partner each, so the two
    // lookups below can be told apart: one gives the partner from the first slot, the other the
    // one from the last. The connection check goes by the first, whose port 1 feeds port 10.
    cfgFxConAddExt(r, con, e, first);
    cfgFxConAddExt(r, con, e, last);
    cfgFxFeed(r, 10, 1);
    EXPECT_EQ(cfgExtWithExtConnection(r, e), first);
    EXPECT_EQ(cfgCheckExtConnection(r, e, 1), 1);
    EXPECT_EQ(cfgCpuFromConExt(r, e), last);
    EXPECT_EQ(cfgExtWithExtConnection(r, first), 0);   // not owned by a console
}

TEST_F(CfgPort, KvmModeOfAnExtender) {
    constexpr uint32_t LOCAL_TYPE = 0x100 | CFG_FX_CPU_TYPE;
    constexpr uint32_t KVM = CFG_EXT_KVM_ON, LOCAL = CFG_EXT_LOCAL_KVM;
    // after lists the two KVM bits alone. Mode 3 needs the 0x100 bit in the type and works while
    // offline; modes 1 and 2 need the extender online or with two links, so mode 1 leaves an
    // offline one unchanged with result 0. Mode 2 swaps the local bit for the KVM bit, mode 1
    // clears both.
    struct Case { uint32_t type, flags; int mode; int result; uint32_t after; };
    const Case cases[] = {
        {LOCAL_TYPE, 0, 3, 1, LOCAL},                       // neither online nor two links
        {LOCAL_TYPE, KVM, 3, 1, LOCAL},
        {LOCAL_TYPE, LOCAL | KVM, 3, 1, LOCAL | KVM},       // already local: nothing changes
        {LOCAL_TYPE, 0, 1, 0, 0},
        {CFG_FX_CPU_TYPE, CFG_EXT_ONLINE, 3, 0, 0},
        {CFG_FX_CPU_TYPE, CFG_EXT_ONLINE, 2, 1, KVM},
        {CFG_FX_CPU_TYPE, CFG_EXT_TWO_LINKS | LOCAL, 2, 1, KVM},
        {CFG_FX_CPU_TYPE, CFG_EXT_ONLINE | KVM | LOCAL, 1, 1, 0},
        {CFG_FX_CPU_TYPE, KVM, 1, 0, KVM},
        {CFG_FX_CPU_TYPE, CFG_EXT_ONLINE, 0, 0, 0},
        {CFG_FX_CPU_TYPE, CFG_EXT_ONLINE, 4, 0, 0},
    };
    for (const Case& c : cases) {
        cfgFxFactory(r);
        const int e = cfgFxExt(r, c.type, 1, 0, c.flags);
        EXPECT_EQ(cfgExtSetKVMFlag(r, e, c.mode), c.result) << std::hex << c.flags << " mode " << c.mode;
        EXPECT_EQ(uint32_t(ext(e)->flags) & (KVM | LOCAL), c.after) << std::hex << c.flags << " mode " << c.mode;
    }
    EXPECT_EQ(cfgExtSetKVMFlag(r, 0, 2), 0);
    EXPECT_EQ(cfgExtSetKVMFlag(r, 2049, 2), 0);
}

TEST_F(CfgPort, ExtenderSettingsOwnersAndIds) {
    const int cpu = cfgFxCpu(r, {1});
    const int con = cfgFxCon(r, {10});
    const int ce = static_cast<int>(uint32_t(r->cpu[cpu - 1].ext[0]));
    const int ke = static_cast<int>(uint32_t(r->con[con - 1].ext[0]) & 0xFFFF);
    // Country takes the lowest byte and video the one above it, while the upper half stays.
    // 0x12345678 becomes 0x123456AB and then 0x1234CDAB. The setter returns the full 0x1AB it was
    // given, but only 0xAB is stored and read back.
    ext(ke)->keyboard = 0x12345678;
    EXPECT_EQ(cfgExtSetCountry(r, ke, 0x1AB), 0x1AB);
    EXPECT_EQ(cfgExtSetVideo(r, ke, 0xCD), 0xCD);
    EXPECT_EQ(uint32_t(ext(ke)->keyboard), 0x1234CDABu);
    EXPECT_EQ(cfgExtGetCountry(r, ke), 0xAB);
    EXPECT_EQ(cfgExtGetVideo(r, ke), 0xCD);

    EXPECT_EQ(cfgExtIsCpuUsed(r, ce), cpu);
    EXPECT_EQ(cfgExtIsConUsed(r, ke), con);
    EXPECT_EQ(cfgExtIsCpuUsed(r, ke), 0);
    EXPECT_EQ(cfgExtFromPort(r, 10), ke);
    EXPECT_EQ(cfgExtIDFromPort(r, 10), uint32_t(ext(ke)->id));
    // An ID is valid for an extender if no other extender in use has it. The ID of ce passes for
    // ce itself and is refused for ke; for extender 0 the answer is 1 even though ce holds the ID.
    EXPECT_EQ(cfgExtIDValid(r, ke, ext(ce)->id), 0);
    EXPECT_EQ(cfgExtIDValid(r, ce, ext(ce)->id), 1);
    EXPECT_EQ(cfgExtIDValid(r, 0, ext(ce)->id), 1);
    EXPECT_EQ(cfgExtIsNew(r, 100), 1);
    EXPECT_EQ(cfgExtIsNew(r, ke), 0);

    // A port not marked as extender port names no extender.
    r->port[9].flags &= ~CFG_PORT_EXTENDER;
    EXPECT_EQ(cfgExtFromPort(r, 10), 0);
    EXPECT_EQ(cfgExtIDFromPort(r, 10), 0u);
    // The owner must still list the extender and have extenders.
    r->cpu[cpu - 1].extCount = 0;
    EXPECT_EQ(cfgExtIsCpuUsed(r, ce), 0);
    // An extender not in use keeps its settings.
    ext(ke)->flags = 0;
    EXPECT_EQ(cfgExtSetCountry(r, ke, 1), 0);
    EXPECT_EQ(cfgExtGetVideo(r, ke), 0);
    EXPECT_EQ(uint32_t(ext(ke)->keyboard), 0x1234CDABu);
    // The console still lists ke, but an extender out of use has no owner, and its ID no longer
    // blocks ce in the next check.
    EXPECT_EQ(cfgExtIsConUsed(r, ke), 0);
    EXPECT_EQ(cfgExtIDValid(r, ce, ext(ke)->id), 1);
}

TEST_F(CfgPort, ScanNeedsTheFlagAScanTimeAndAViewableFavourite) {
    const int cpu = cfgFxCpu(r, {1});
    const int held = cfgFxCpu(r, {2});
    const int con = cfgFxCon(r, {10});
    const int holder = cfgFxCon(r, {11});
    r->con[holder - 1].priority = 9;
    cfgFxConnect(r, held, holder);
    const int user = cfgFxUser(r, "op", "pw");
    CfgConRecord& c = r->con[con - 1];
    c.flags |= CFG_CON_SCAN;
    c.scanTime = 1;
    // Each word holds two favourites: the low half of word w is slot w, the high half slot w + 16.
    // Word 1 shifted by 16 is therefore slot 17, and word 15 of the user below gives slot 31.
    c.favourites[0] = static_cast<uint32_t>(held);            // slot 0: held by a higher priority
    c.favourites[1] = static_cast<uint32_t>(cpu) << 16;       // slot 17
    EXPECT_EQ(cfgConCanScan(r, con, CFG_CON_SCAN), 1);
    EXPECT_EQ(cfgConCanScan(r, con, 0x1), 0);
    c.favourites[1] = 0;
    EXPECT_EQ(cfgConCanScan(r, con, CFG_CON_SCAN), 0);
    // The user's favourites, tested with the console's rights.
    r->user[user - 1].favourites[15] = static_cast<uint32_t>(cpu) << 16;   // slot 31
    EXPECT_EQ(cfgUserCanScan(r, user, con, CFG_CON_SCAN), 1);
    // The scan time comes from the console for a user's scan as well, so clearing it there stops
    // the user's scan too.
    c.scanTime = 0;
    EXPECT_EQ(cfgUserCanScan(r, user, con, CFG_CON_SCAN), 0);
    EXPECT_EQ(cfgUserCanScan(r, 0, con, CFG_CON_SCAN), 0);
    EXPECT_EQ(cfgConCanScan(r, 1025, CFG_CON_SCAN), 0);
}

// ---------------------------------------------------------------------------
// Port table bookkeeping and merged extender records.
// ---------------------------------------------------------------------------
TEST_F(CfgPort, UseCountsAndBlockedFlags) {
    // Stale counts show that the recount starts from zero: port 5 feeds nothing and must drop from
    // 3 to 0, and port 1 must end at 2 and not at 9.
    r->port[0].useCount = 7;
    r->port[4].useCount = 3;
    cfgFxFeed(r, 10, 1);
    cfgFxFeed(r, 11, 1);
    cfgFxFeed(r, 12, 2);
    cfgFxFeed(r, 13, 3000);      // no port: counts nowhere
    r->port[2031].input = 2032;  // the last port feeding itself
    EXPECT_EQ(cfgPortUpdateUse(r), 0);
    EXPECT_EQ(uint32_t(r->port[0].useCount), 2u);
    EXPECT_EQ(uint32_t(r->port[1].useCount), 1u);
    EXPECT_EQ(uint32_t(r->port[4].useCount), 0u);
    EXPECT_EQ(uint32_t(r->port[2031].useCount), 1u);
    cfgPortClearUse(r);
    EXPECT_EQ(uint32_t(r->port[0].useCount), 0u);

    r->port[5].flags = CFG_PORT_AVAILABLE | CFG_PORT_BLOCKED;
    r->port[2031].flags = CFG_PORT_BLOCKED;
    EXPECT_EQ(cfgPortClearBlocked(r), 0);
    EXPECT_EQ(uint32_t(r->port[5].flags), CFG_PORT_AVAILABLE);
    EXPECT_EQ(uint32_t(r->port[2031].flags), 0u);
}

TEST_F(CfgPort, MergeKeepsTheOwnPortsOfTheExtender) {
    // An own port inside the own range replaces the reported one; any other own port gives way. In
    // the marked row 5 stays and 300 yields to 8. The result is 1 only if a port was changed that
    // way, and the mark sets the grid flag only then. The online bit follows from the merged ports
    // and the used bit, without affecting the result.
    struct Case { const char* what; int grid; uint32_t ownPort, ownPort2; uint32_t inPort, inPort2; uint32_t inFlags;
                  int mark; int result; uint32_t port, port2; uint32_t flags; };
    constexpr uint32_t U = CFG_FLAG_USED, ON = CFG_EXT_ONLINE, G = CFG_FLAG_GRID;
    const Case cases[] = {
        {"own ports kept", 0, 5, 6, 7, 8, U, 0, 1, 5, 6, U | ON},
        {"marked", 0, 5, 300, 7, 8, U, 1, 1, 5, 8, U | ON | G},
        {"own ports outside the range", 0, 300, 400, 7, 0, U, 1, 0, 7, 0, U | ON},
        {"equal ports", 0, 7, 8, 7, 8, U | ON, 1, 0, 7, 8, U | ON},
        {"online bit follows the ports", 0, 0, 0, 0, 0, U | ON, 0, 0, 0, 0, U},
        {"not in use is never online", 0, 300, 0, 9, 0, ON, 0, 0, 9, 0, 0},
        {"grid: the matrix's range", 1, 5, 300, 7, 8, U, 0, 1, 7, 300, U | ON},
    };
    // In grid mode this range takes the place of 1 to 288, so 300 is now an own port and 5 is not.
    r->grid.own.firstPort = 289;
    r->grid.own.lastPort = 576;
    for (const Case& c : cases) {
        CfgExtRecord own{}, in{};
        own.port = c.ownPort;
        own.port2 = c.ownPort2;
        own.id = 1;
        in.port = c.inPort;
        in.port2 = c.inPort2;
        in.flags = c.inFlags;
        in.id = 2;
        EXPECT_EQ(cfgExtMerge(&own, &in, 0, c.mark, c.grid), c.result) << c.what;
        EXPECT_EQ(uint32_t(in.port), c.port) << c.what;
        EXPECT_EQ(uint32_t(in.port2), c.port2) << c.what;
        EXPECT_EQ(uint32_t(in.flags), c.flags) << c.what;
        EXPECT_EQ(uint32_t(in.id), 2u) << c.what;
        EXPECT_EQ(uint32_t(own.id), 1u) << c.what;   // no copy back
    }
    CfgExtRecord own{}, in{};
    own.port = 5;
    in.port = 9;
    in.flags = CFG_FLAG_USED;
    cfgTextSet(in.name, sizeof(in.name), "reported");
    // With copy back on, the finished record, name and kept port 5 included, also overwrites the
    // own one.
    EXPECT_EQ(cfgExtMerge(&own, &in, 1, 0, 0), 1);
    EXPECT_EQ(memcmp(&own, &in, sizeof(own)), 0);
    EXPECT_EQ(uint32_t(own.port), 5u);
    EXPECT_EQ(cfgExtMerge(nullptr, &in, 1, 0, 0), 0);
    EXPECT_EQ(cfgExtMerge(&own, nullptr, 1, 0, 0), 0);
}

// Before this board knows its port range (0..0) and in a grid state without
// a range, no port is its own: an own record without a port does not clear
// the reported one.
TEST_F(CfgPort, MergeBeforeTheRangeIsKnownTakesNoPort) {
    g_nFirstPort = 0;
    g_nLastPort = 0;
    r->grid.own.firstPort = 0;
    r->grid.own.lastPort = 0;
    for (int grid : {0, 1}) {
        SCOPED_TRACE(grid);
        CfgExtRecord own{}, in{};
        in.port = 7;
        in.port2 = 8;
        in.flags = CFG_FLAG_USED;
        // The mark is on, but no port was replaced, so the result is 0 and the grid flag stays out
        // of the flags below. Copy back happens all the same, as the last comparison shows.
        EXPECT_EQ(cfgExtMerge(&own, &in, 1, 1, grid), 0);
        EXPECT_EQ(uint32_t(in.port), 7u);
        EXPECT_EQ(uint32_t(in.port2), 8u);
        EXPECT_EQ(uint32_t(in.flags), CFG_FLAG_USED | CFG_EXT_ONLINE);
        EXPECT_EQ(memcmp(&own, &in, sizeof(own)), 0);
    }
}

TEST_F(CfgPort, ConnectModeWithUsbOnBothSides) {
    const int cpu = cfgFxCpu(r, {});
    cfgFxCpuAddExt(r, cpu, place(USB, 1, true));
    const int con = cfgFxCon(r, {});
    cfgFxConAddExt(r, con, place(USB, 10));
    const int plain = cfgFxCon(r, {11});
    // Mode 0 comes out with USB on both sides and a release time of 10. Losing either is enough
    // for mode 3: the plain console gets it at 10, the USB console at 9.
    r->sys.releaseTime = 10;
    EXPECT_EQ(cfgGetConnectMode(r, con, cpu), 0);
    EXPECT_EQ(cfgGetConnectMode(r, plain, cpu), 3);
    r->sys.releaseTime = 9;
    EXPECT_EQ(cfgGetConnectMode(r, con, cpu), 3);
}
