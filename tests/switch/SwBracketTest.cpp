// Record broadcasts inside a port bracket: whatever a switch changes, the
// boards receive each changed record once between '{M' and '{L', with its
// final content, and every record the switch changed reaches every board.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "BIN.h"
#include "CFG.h"
#include "IOBOARD.h"
#include "MOD.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SwConnectFixture.h"
#include "UTIL.h"

namespace {

using Bytes = std::vector<uint8_t>;
const Bytes kAck{BIN_ACK};

Bytes req(uint8_t code, std::initializer_list<int> fields) { return swTestFrame('[', code, fields); }

// The record tables a switch changes, by the request character of their
// change broadcast.
struct Table {
    uint8_t request;
    const char* name;
    size_t offset;
    size_t size;
    int count;
};
const Table kTables[] = {
    {'F', "port", offsetof(CfgRecord, port), sizeof(CfgPortRecord), 48},
    {'H', "cpu", offsetof(CfgRecord, cpu), sizeof(CfgCpuRecord), 8},
    {'J', "con", offsetof(CfgRecord, con), sizeof(CfgConRecord), 8},
    {'N', "user", offsetof(CfgRecord, user), sizeof(CfgUserRecord), 8},
};

std::string recordBytes(const Table& t, int i) {
    const auto* base = reinterpret_cast<const uint8_t*>(&cfgData) + t.offset + static_cast<size_t>(i) * t.size;
    return std::string(reinterpret_cast<const char*>(base), t.size);
}

std::string boardBytes(int slot, const Table& t, int i) {
    std::string out(t.size, '\0');
    EXPECT_TRUE(simIoBoardRead(slot, t.offset + static_cast<size_t>(i) * t.size, out.data(), t.size));
    return out;
}

// The switching fixture with a user logged in at X.
class SwBracketTest : public SwSwitchFixture {
public:
    void SetUp() override {
        SwSwitchFixture::SetUp();
        int u = cfgFxUser(&cfgData, "ux", "");
        cfgFxConAt(&cfgData, x).user = static_cast<uint32_t>(u);
    }
    int A() const { return static_cast<int>(cpuId(a)); }
    int B() const { return static_cast<int>(cpuId(b)); }
    int X() const { return static_cast<int>(conId(x)); }
    int Y() const { return static_cast<int>(conId(y)); }
    int Z() const { return static_cast<int>(conId(z)); }
};

TEST_F(SwBracketTest, EachChangedRecordReachesTheBoardsOnceWithItsFinalContent) {
    struct Case {
        const char* name;
        std::function<void(SwBracketTest&)> before;   // the state the request meets
        std::function<Bytes(SwBracketTest&)> request;
    };
    auto none = [](SwBracketTest&) {};
    auto xHoldsA = [](SwBracketTest& t) { ASSERT_EQ(t.send(req('P', {t.A(), t.X()})), kAck); };
    auto shared = [](SwBracketTest& t) {
        ASSERT_EQ(t.send(req('P', {t.A(), t.X()})), kAck);
        ASSERT_EQ(t.send(req('I', {t.Y(), t.A()})), kAck);
        ASSERT_EQ(t.send(req('P', {t.B(), t.Z()})), kAck);
    };
    const Case cases[] = {
        {"'[P' new connection", none, [](SwBracketTest& t) { return req('P', {t.A(), t.X()}); }},
        {"'[P' to another computer", xHoldsA, [](SwBracketTest& t) { return req('P', {t.B(), t.X()}); }},
        {"'[P' take-over", xHoldsA, [](SwBracketTest& t) { return req('P', {t.A(), t.Y()}); }},
        {"'[P' disconnect", shared, [](SwBracketTest& t) { return req('P', {0, t.X()}); }},
        {"'[I' video only", xHoldsA, [](SwBracketTest& t) { return req('I', {t.Y(), t.A()}); }},
        {"'[I' video to another computer", shared, [](SwBracketTest& t) { return req('I', {t.Y(), t.B()}); }},
        {"'[M' computer side", shared, [](SwBracketTest& t) { return req('M', {t.A(), t.Y()}); }},
        {"'[b' full access", shared, [](SwBracketTest& t) { return req('b', {t.B(), t.Y(), 0}); }},
        {"'[b' video only", shared, [](SwBracketTest& t) { return req('b', {t.B(), t.Y(), 1}); }},
        {"'[b' private", shared, [](SwBracketTest& t) { return req('b', {t.A(), t.Z(), 2}); }},
        {"'[c' private", shared, [](SwBracketTest& t) { return req('c', {1, t.X(), t.B(), t.X(), 2}); }},
        {"'[c' refresh", shared, [](SwBracketTest& t) { return req('c', {1, t.X(), t.A(), t.X(), 4}); }},
        {"'[S' list", shared,
         [](SwBracketTest& t) { return req('S', {1, 1, t.B(), t.X(), t.X(), t.B()}); }},
        {"'[O' block", shared, [](SwBracketTest& t) { return req('O', {1, t.A(), t.Y()}); }},
        {"'[K' video block", shared, [](SwBracketTest& t) { return req('K', {2, t.X(), t.B(), t.Y(), t.B()}); }},
        {"'[A' all off", shared, [](SwBracketTest&) { return Bytes{BIN_ESC, '[', 'A'}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(send(Bytes{BIN_ESC, '[', 'A'}), kAck);
        c.before(*this);
        std::map<std::pair<uint8_t, int>, std::string> old;
        for (const Table& t : kTables)
            for (int i = 0; i < t.count; ++i) old[{t.request, i}] = recordBytes(t, i);
        clearFrames();

        ASSERT_EQ(send(c.request(*this)), kAck);
        EXPECT_EQ(swUpdateCollecting(), 0);

        for (int slot : kSlots) {
            SCOPED_TRACE(slot);
            const std::vector<SimIoFrame> f = frames(slot);
            // Within each bracket every record goes out once.
            std::map<std::pair<uint8_t, int>, int> sent;
            bool inBracket = false;
            int brackets = 0;
            for (const SimIoFrame& e : f) {
                if (e.server == '{' && e.request == 'M') {
                    inBracket = true;
                    ++brackets;
                    sent.clear();
                } else if (e.server == '{' && e.request == 'L') {
                    inBracket = false;
                } else if (inBracket && e.server == '(') {
                    EXPECT_EQ(e.count, 1) << e.request << " " << e.first;
                    const std::pair<uint8_t, int> key{e.request, e.first};
                    EXPECT_EQ(++sent[key], 1) << "record '" << e.request << "' " << e.first;
                }
            }
            // All off changes its records outside a bracket.
            EXPECT_GE(brackets, c.request(*this)[2] == 'A' ? 0 : 1);
            EXPECT_FALSE(inBracket);
            // Every record the switch changed is on the board as the CPU
            // board holds it.
            for (const Table& t : kTables)
                for (int i = 0; i < t.count; ++i)
                    if (recordBytes(t, i) != old[{t.request, i}])
                        EXPECT_EQ(boardBytes(slot, t, i), recordBytes(t, i)) << t.name << " " << i;
        }
        EXPECT_EQ(recordsUnlikeCrosspoint(), std::vector<std::string>{});
    }
}

// A re-switch changes the console and its port twice; the boards get each
// once. Outside a bracket a change still goes out at once.
TEST_F(SwBracketTest, ReSwitchSendsTheConsoleOnceAndUnbracketedChangesGoAtOnce) {
    ASSERT_EQ(send(req('P', {A(), X()})), kAck);
    clearFrames();
    ASSERT_EQ(send(req('P', {B(), X()})), kAck);
    int conFrames = 0, portFrames = 0;
    for (const SimIoFrame& e : frames(1)) {
        conFrames += e.server == '(' && e.request == 'J' && e.first == x - 1;
        portFrames += e.server == '(' && e.request == 'F' && e.first == 8;
    }
    EXPECT_EQ(conFrames, 1);
    EXPECT_EQ(portFrames, 1);

    clearFrames();
    ASSERT_EQ(swUpdateConData(y - 1, 1), 1);
    ASSERT_EQ(frames(1).size(), 1u);
    EXPECT_EQ(frames(1)[0].request, 'J');
}

// A bracket left open by a failing path is closed when the request ends:
// what it collected still reaches the boards.
TEST_F(SwBracketTest, BracketLeftOpenIsClosedAtTheEndOfTheRequest) {
    clearFrames();
    swRequestPortLock();
    ASSERT_EQ(swUpdateConData(z - 1, 1), 1);
    EXPECT_EQ(frames(1).size(), 1u);   // only the '{M'
    EXPECT_EQ(swUpdateCollecting(), 1);
    swUpdateEndCollect(0);
    EXPECT_EQ(swUpdateCollecting(), 0);
    ASSERT_EQ(frames(1).size(), 2u);
    EXPECT_EQ(frames(1)[1].request, 'J');
    EXPECT_TRUE(log->contains("swUpdateEndCollect(): 1 bracket(s) left open"));
    swRequestPortUpdate();
}

}  // namespace
