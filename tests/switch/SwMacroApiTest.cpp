// Macros and virtual devices with every record they use stored as control
// software stores it: a TCP client of the API task writes the macro steps
// ('(Z'), the computer records ('(H'), the console records ('(J') and the
// system options ('(D'), which the switching task on the simulated chassis
// stores and sends on to the I/O boards; then the client runs '[o', '[W',
// '[U' and '[P'. What they did is read back from the answers, the echo
// buffers, the crosspoint chips and the frames the I/O boards received.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../sim/IOBOARD.h"
#include "BIN.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "CfgFixture.h"
#include "COM.h"
#include "ECHO.h"
#include "I2C.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "PLAT.h"
#include "SIM.h"
#include "SPI.h"
#include "SwApiRun.h"
#include "SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"
#include "net/LanPeer.h"

namespace {


const Bytes kAck{BIN_ACK};

Bytes frame(uint8_t code, std::initializer_list<int> fields) { return swTestFrame('[', code, fields); }

// The switching task and the API task on the simulated chassis with
// computers on ports 1 to 3 and consoles on 9 to 11 (the records the
// start-up made of them), a client of the API at level 10 and a LAN echo
// subscriber.
class SwMacroApiTest : public SwApiFixture {
protected:
    // The record blocks are written at level 10.
    SwMacroApiTest() : SwApiFixture(10) {}

    static int id(int cpu) { return static_cast<int>(cpuId(cpu)); }
    static int cid(int con) { return static_cast<int>(conId(con)); }
    static CfgCpuRecord& cpuAt(int i) { return cfgFxCpuAt(&cfgData, i); }
    static CfgConRecord& conAt(int i) { return cfgFxConAt(&cfgData, i); }

    // The answer to the client's request. The client also receives the
    // echoes of what was switched (request frames), which are passed over;
    // the echo buffer of the test shows them.
    Bytes ask(const Bytes& f) {
        EXPECT_TRUE(client.send(f));
        Bytes a = client.answer(10000);
        while (a.size() > 1 && a[0] == BIN_ESC && a[1] != ')') a = client.answer(10000);
        return a;
    }

    // --- records through the configuration requests ---------------------

    // Stores rows from row index (1-based) on with the set request.
    template <typename R>
    void storeRows(uint8_t set, int index, const std::vector<R>& rows) {
        Bytes f = swTestFrame('(', set, {index - 1, static_cast<int>(rows.size())});
        const uint8_t* p = reinterpret_cast<const uint8_t*>(rows.data());
        f.insert(f.end(), p, p + rows.size() * sizeof(R));
        putLE16(f.data() + BIN_FRAME_LENGTH, static_cast<uint16_t>(f.size()));
        EXPECT_EQ(ask(f), kAck) << set;
    }
    // Reads a row over the API, changes it and stores it back.
    template <typename R>
    void change(uint8_t get, uint8_t set, int index, const std::function<void(R&)>& edit) {
        Bytes a = ask(swTestFrame('(', get, {index - 1, 1}));
        ASSERT_EQ(a.size(), 9 + sizeof(R)) << get;
        R row;
        memcpy(&row, a.data() + 9, sizeof(R));
        edit(row);
        storeRows(set, index, std::vector<R>{row});
    }
    void changeCpu(int i, const std::function<void(CfgCpuRecord&)>& edit) { change<CfgCpuRecord>('G', 'H', i, edit); }
    void changeCon(int i, const std::function<void(CfgConRecord&)>& edit) { change<CfgConRecord>('I', 'J', i, edit); }
    // A new record of the kind, composed as the client composes it (the
    // next free row with a fresh ID) and stored through the API.
    int newCpu(uint32_t kind, const std::function<void(CfgCpuRecord&)>& edit = nullptr) {
        auto draft = std::make_unique<CfgRecord>();
        memcpy(static_cast<void*>(draft.get()), &cfgData, sizeof(CfgRecord));
        const int i = cfgFxCpu(draft.get(), {}, kind);
        CfgCpuRecord row = cfgFxCpuAt(draft.get(), i);
        if (edit) edit(row);
        storeRows('H', i, std::vector<CfgCpuRecord>{row});
        return i;
    }
    int newCon(uint32_t kind) {
        auto draft = std::make_unique<CfgRecord>();
        memcpy(static_cast<void*>(draft.get()), &cfgData, sizeof(CfgRecord));
        const int i = cfgFxCon(draft.get(), {}, kind);
        storeRows('J', i, std::vector<CfgConRecord>{cfgFxConAt(draft.get(), i)});
        return i;
    }
    // The steps of key 1 of console c, in the order given, as the macro
    // rows from row first on.
    void storeSteps(int c, const std::vector<SwMacroStep>& steps, int first = 100) {
        std::vector<CfgFKeyRecord> rows;
        for (const SwMacroStep& s : steps) rows.push_back(swMacroRow(c, s));
        storeRows('Z', first, rows);
    }
    void clearSteps(int count, int first = 100) { storeRows('Z', first, std::vector<CfgFKeyRecord>(count)); }
    // System options on and off, through '(C' and '(D'.
    void setOptions(uint32_t on, uint32_t off) {
        Bytes s = ask(lanFrame('(', 'C', {}, false));
        ASSERT_EQ(s.size(), BIN_FRAME_PAYLOAD + sizeof(CfgSystem));
        CfgSystem sys;
        memcpy(&sys, s.data() + BIN_FRAME_PAYLOAD, sizeof(sys));
        sys.options = (uint32_t(sys.options) | on) & ~off;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&sys);
        EXPECT_EQ(ask(lanFrame('(', 'D', Bytes(p, p + sizeof(sys)))), kAck);
    }

    // --- requests ---------------------------------------------------------

    // '[o' for key 1 of the console's owner (user 0) run at console run.
    Bytes macro(int ownerConId, int runConId) { return ask(frame('o', {1, 0, ownerConId, runConId})); }
    // The three consoles disconnected ('[P' with CPU 0).
    void allOff() {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(frame('P', {0, cid(con[i])})), kAck);
        for (int p = 1; p <= 11; ++p) EXPECT_EQ(latched(p), 0) << p;
        takeEcho();
    }
    // The steps and the options stored through the API, every connection
    // off by '[P' before an echo case.
    MacroRoad road() {
        return {[this](int c, const std::vector<SwMacroStep>& steps) { storeSteps(c, steps); },
                [this] { allOff(); },
                [this](uint32_t option, bool on) { setOptions(on ? option : 0, on ? 0 : option); },
                [this] { return macro(cid(con[0]), cid(con[0])); },
                [this] { allOff(); }};
    }
    static int rowFrames(uint8_t request) {
        int n = 0;
        for (const SimIoFrame& f : frames(1)) n += f.server == '(' && f.request == request;
        return n;
    }
};

// The steps come in rows out of their order, one step twice: they run in
// step order and the later row of a step wins. The rows reached the boards.
TEST_F(SwMacroApiTest, StoredStepsRunInStepOrder) {
    const uint32_t x = con[0], y = con[1], z = con[2], a = cpu[0], b = cpu[1], c = cpu[2];
    clearFrames();
    storeSteps(x, {{3, CFG_FKEY_CONNECT, z, c}, {2, CFG_FKEY_CONNECT, y, a}, {1, CFG_FKEY_CONNECT, 0, a},
                   {2, CFG_FKEY_CONNECT, y, b}});
    EXPECT_EQ(rowFrames('Z'), 1);
    EXPECT_EQ(uint32_t(cfgData.fkey[99].key) & ~CFG_FKEY_MARK, CFG_FKEY_CON | x | 2u << 21 | CFG_FKEY_CONNECT << 25);
    EXPECT_EQ(macro(cid(x), cid(x)), kAck);
    EXPECT_EQ(takeEcho(),
              swJoin({frame('b', {id(a), cid(x), 0}), frame('b', {id(b), cid(y), 0}), frame('b', {id(c), cid(z), 0})}));
    EXPECT_EQ(latched(9), 1);
    EXPECT_EQ(latched(10), 2);
    EXPECT_EQ(latched(11), 3);
    EXPECT_EQ(cpuAt(a).ownerCon, x);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// Without the single-step option a three-step macro is one bracket ('{M',
// '{L', one strobe); with it each step has its own.
TEST_F(SwMacroApiTest, OneBracketForTheMacroUnlessSingleStep) { checkSingleStepBrackets(road()); }

// The old-echoes option gives '[I' and '[P', else '[b' with 0x01 for video
// and 0x11 on link 2.
TEST_F(SwMacroApiTest, EchoFormsFollowTheOldEchoesOption) { checkEchoForms(road()); }

// Steps whose records came through the API: the pressing console's user
// and the virtual devices.
TEST_F(SwMacroApiTest, StepCasesOnRecordsStoredThroughTheApi) {
    const uint32_t x = con[0], y = con[1], z = con[2], a = cpu[0], b = cpu[1];
    const uint32_t va = static_cast<uint32_t>(newCpu(CFG_CPU_VIRTUAL));
    const uint32_t vx = static_cast<uint32_t>(newCon(CFG_CON_VIRTUAL));
    ASSERT_NE(cpuAt(va).flags & CFG_CPU_VIRTUAL, 0u);
    ASSERT_NE(conAt(vx).flags & CFG_CON_VIRTUAL, 0u);
    auto userOf = [&](uint32_t c, uint32_t user) { changeCon(c, [&](CfgConRecord& r) { r.user = user; }); };
    struct Case {
        const char* name;
        std::vector<SwMacroStep> steps;
        int runConId;
        Bytes echo;
        std::function<void()> before;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"login copies the pressing console's user",
         {{1, CFG_FKEY_LOGIN, z, CFG_FKEY_CURRENT_USER}}, cid(x), {}, [&] { userOf(x, 3); },
         [&] { EXPECT_EQ(conAt(z).user, 3u); }},
        {"login of the current user without a pressing console is skipped",
         {{1, CFG_FKEY_LOGIN, z, CFG_FKEY_CURRENT_USER}, {2, CFG_FKEY_CONNECT, z, a}}, 0,
         frame('b', {id(a), cid(z), 0}), [&] { userOf(z, 7); }, [&] { EXPECT_EQ(conAt(z).user, 7u); }},
        // Last: the assignments stay.
        {"refused assignments leave no echo",
         {{1, CFG_FKEY_CONNECT, y, a}, {2, CFG_FKEY_ASSIGN_CPU, a, b}, {3, CFG_FKEY_ASSIGN_CON, 0, y},
          {4, CFG_FKEY_ASSIGN_CPU, va, b}, {5, CFG_FKEY_ASSIGN_CON, 0, vx}},
         cid(x), swJoin({frame('b', {id(a), cid(y), 0}), frame('W', {id(va), id(b)}), frame('U', {cid(x), cid(vx)})}),
         nullptr,
         [&] {
             EXPECT_TRUE(log->contains("swHandleSetRCpu(): VCPU not virtual"));
             EXPECT_TRUE(log->contains("swHandleSetVCon(): VCON not virtual"));
             EXPECT_EQ(cpuAt(va).realCpu, b);
             EXPECT_EQ(cpuAt(a).realCpu, 0u);
             EXPECT_EQ(conAt(x).vCon, vx);
             EXPECT_EQ(conAt(y).vCon, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearSteps(5);
        allOff();
        storeSteps(x, c.steps);
        if (c.before) c.before();
        log->clear();
        EXPECT_EQ(macro(cid(x), c.runConId), kAck);
        EXPECT_EQ(takeEcho(), c.echo);
        if (c.check) c.check();
    }
}

// X owns V (on A), Y views it; '[W' gives V computer B: A is released (its
// ports off, its count of virtual computers down by one), X gets B's
// keyboard and mouse and its video, Y follows; one bracket.
TEST_F(SwMacroApiTest, ReassigningAnOwnedVirtualComputerMovesOwnerAndViewers) {
    const int x = con[0], y = con[1], a = cpu[0], b = cpu[1];
    auto onA = [&](CfgCpuRecord& r) { r.realCpu = static_cast<uint32_t>(a); };
    clearFrames();
    const int v = newCpu(CFG_CPU_VIRTUAL, onA);
    newCpu(CFG_CPU_VIRTUAL, onA);
    changeCpu(a, [](CfgCpuRecord& r) { r.realCpu = 2; });
    EXPECT_EQ(rowFrames('H'), 3);   // every stored row went on to the boards
    ASSERT_EQ(ask(frame('P', {id(v), cid(x)})), kAck);
    ASSERT_EQ(ask(frame('I', {cid(y), id(v)})), kAck);
    ASSERT_EQ(cpuAt(v).ownerCon, static_cast<uint32_t>(x));
    ASSERT_EQ(latched(1), 9);
    ASSERT_EQ(latched(9), 1);
    ASSERT_EQ(latched(10), 1);
    takeEcho();

    clearFrames();
    const int before = strobes();
    EXPECT_EQ(ask(frame('W', {id(v), id(b)})), kAck);
    EXPECT_EQ(takeEcho(), frame('W', {id(v), id(b)}));
    EXPECT_EQ(bracketFrames('M'), 1);
    EXPECT_EQ(bracketFrames('L'), 1);
    EXPECT_EQ(strobes() - before, 1);
    EXPECT_EQ(cpuAt(v).realCpu, static_cast<uint32_t>(b));
    EXPECT_EQ(cpuAt(a).realCpu, 1u);
    EXPECT_EQ(cpuAt(b).realCpu, 1u);
    EXPECT_EQ(cpuAt(a).ownerCon, 0u);
    EXPECT_EQ(latched(1), 0);
    EXPECT_EQ(cpuAt(v).ownerCon, static_cast<uint32_t>(x));
    EXPECT_EQ(cpuAt(b).ownerCon, static_cast<uint32_t>(x));
    EXPECT_EQ(latched(2), 9);
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(latched(10), 2);
    EXPECT_EQ(conAt(x).cpu, static_cast<uint32_t>(v));
    EXPECT_EQ(conAt(y).cpu, static_cast<uint32_t>(v));
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

// '[U' puts a real console into a virtual console stored through '(J';
// '[P' on the virtual console then switches the real one.
TEST_F(SwMacroApiTest, SwitchingAVirtualConsoleSwitchesItsRealConsole) {
    const int x = con[0], y = con[1], b = cpu[1];
    clearFrames();
    const int vc = newCon(CFG_CON_VIRTUAL);
    EXPECT_EQ(rowFrames('J'), 1);
    ASSERT_EQ(ask(frame('U', {cid(x), cid(vc)})), kAck);
    EXPECT_EQ(takeEcho(), frame('U', {cid(x), cid(vc)}));
    EXPECT_EQ(conAt(x).vCon, static_cast<uint32_t>(vc));
    EXPECT_EQ(ask(frame('P', {id(b), cid(vc)})), kAck);
    EXPECT_EQ(takeEcho(), frame('P', {id(b), cid(vc)}));
    EXPECT_EQ(conAt(x).cpu, static_cast<uint32_t>(b));
    EXPECT_EQ(cpuAt(b).ownerCon, static_cast<uint32_t>(x));
    EXPECT_EQ(latched(9), 2);
    EXPECT_EQ(latched(2), 9);
    EXPECT_EQ(conAt(y).cpu, 0u);
    EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
}

}  // namespace
