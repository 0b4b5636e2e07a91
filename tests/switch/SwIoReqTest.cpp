// What the I/O boards ask of this board and the matrix command, on the
// simulated chassis in the test process: frames a board's console queued
// are fetched with '{B' and run, the matrix command '{G' saves, restarts and
// commands the boards, and the bus and directory requests of a board.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../sim/EEPROM.h"
#include "BIN.h"
#include "CFG.h"
#include "CFGFKEY.h"
#include "ECHO.h"
#include "GRID.h"
#include "IOBOARD.h"
#include "MAIN.h"
#include "MOD.h"
#include "PIPE.h"
#include "PLAT.h"
#include "SIM.h"
#include "SWBUS.h"
#include "SWIOREQ.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "SYS.h"
#include "SerialPeer.h"
#include "SwBusFixture.h"
#include "SwConnectFixture.h"
#include "TSK.h"
#include "TestSupport.h"
#include "UTIL.h"

namespace {

// Each holds the whole expected answer, so comparing against it also fails when extra bytes follow
// the acknowledge.
const Bytes kAck{BIN_ACK}, kNak{BIN_NAK};
using Command = std::array<uint32_t, 3>;

// Writes each word lowest byte first whatever the host's byte order: 0x20000001 becomes 01 00 00
// 20.
Bytes u32s(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return b;
}
// Three words make 12 payload bytes behind a 5-byte header, so each command frame is 17 bytes
// long, with that total as a 16-bit value at offset 3.
Bytes cmdFrame(uint32_t cmd, uint32_t p1, uint32_t p2) { return binFrame('{', 'G', u32s({cmd, p1, p2})); }

// Reads back the commands the simulated board recorded, oldest first. The loop is bounded by both
// n and 8, so a count above the array size cannot read past it; commands after the eighth would
// not show up.
std::vector<Command> commandsOf(int slot) {
    uint32_t got[8][3];
    int n = simIoBoardCommands(slot, got, 8);
    std::vector<Command> out;
    for (int i = 0; i < n && i < 8; ++i) out.push_back({got[i][0], got[i][1], got[i][2]});
    return out;
}

// Runs one line of the simulator's text control and returns the reply by its length, so the
// closing newline is part of what callers compare, as in "ok\n".
std::string control(const std::string& line) {
    SimReply reply{};
    simCommand(line.c_str(), &reply);
    return std::string(reply.text, reply.len);
}

// The switching fixture with a folder for the configuration files.
class SwIoReqTest : public SwSwitchFixture {
protected:
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the chassis is used. Clearing the frames last makes taken() count from zero in
    // each test.
    void SetUp() override {
        SwSwitchFixture::SetUp();
        if (HasFatalFailure()) return;
        root.write("/home/orvan/config/.keep", "");
        for (int slot : kSlots) simIoBoardClearFrames(slot);
    }
    // The restart request is a global of the test process and would otherwise carry over into the
    // next test.
    void TearDown() override {
        g_nRestart = 0;
        SwSwitchFixture::TearDown();
    }
    // Without an argument this looks for the main file, config.okc; with 3 it looks for
    // config03.okc. The zero is fixed text, so the name only fits single digits.
    bool saved(int file = -1) {
        std::string name = file < 0 ? "/home/orvan/config/config.okc"
                                    : "/home/orvan/config/config0" + std::to_string(file) + ".okc";
        return root.exists(name);
    }
    // The frames of a key a board took.
    static int taken(int slot, uint8_t request, uint8_t server = '{') {
        int n = 0;
        // The comparison yields 0 or 1, which is added to the count. The server byte matters
        // because the same request letter is used with '{' and with '('.
        for (const SimIoFrame& f : frames(slot)) n += f.server == server && f.request == request;
        return n;
    }
};

// ---------------------------------------------------------------------------
// '}B': the console's frames fetched, run and dropped.
// ---------------------------------------------------------------------------
TEST_F(SwIoReqTest, FunctionKeyOnAConsoleRunsItsMacroAndTheBatchIsDropped) {
    // Key 1 of console X logs user 5 in on console Y.
    CfgFKeyRecord& k = cfgData.fkey[0];
    // The key word packs the console flag, the console number in the low bits and the function
    // from bit 25 up. The shift binds tighter than the ORs, so only CFG_FKEY_LOGIN is moved.
    k.key = CFG_FKEY_CON | static_cast<uint32_t>(x) | CFG_FKEY_LOGIN << 25;
    // Target console in the upper half, user in the lower: console 2 and user 5 would give
    // 0x00020005.
    k.params = static_cast<uint32_t>(y) << 16 | 5;
    // Key 1 as typed here is the record fkey[0] filled above. The board only queues the frame;
    // nothing runs until swGetRequest() fetches it.
    EXPECT_EQ(control("board fkey 2 " + std::to_string(x) + " 1"), "ok\n");
    EXPECT_EQ(simIoBoardQueued(2), 1);
    clearFrames();
    EXPECT_EQ(swGetRequest(2), 1);
    EXPECT_EQ(con(y).user, 5u);
    EXPECT_EQ(taken(2, 'B'), 1);
    EXPECT_EQ(taken(2, 'C'), 1);
    EXPECT_EQ(simIoBoardQueued(2), 0);
    // Words the console does not know are refused.
    EXPECT_NE(control("board fkey 2 0 1").find("usage"), std::string::npos);
    // Key 33 is refused on an otherwise good line, and console 0 above with a good key, so each
    // limit is tested by itself.
    EXPECT_NE(control("board fkey 2 1 33").find("usage"), std::string::npos);
}

TEST_F(SwIoReqTest, BoardLogLineReachesStandardErrorByTheTraceMask) {
    // The mask has one bit per level: 1 << 3 is 8, which lets level 3 through and holds level 5
    // back, as that would need 32.
    cfgData.sys.traceMask = 1u << 3;
    ASSERT_EQ(control("board log 1 3 fan one stopped"), "ok\n");
    ASSERT_EQ(control("board log 1 5 not in the mask"), "ok\n");
    // Capturing has to start before the fetch, because the lines are written while swGetRequest()
    // runs the batch.
    testing::internal::CaptureStderr();
    EXPECT_EQ(swGetRequest(1), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[IO1]: fan one stopped"), std::string::npos) << err;
    EXPECT_EQ(err.find("not in the mask"), std::string::npos) << err;
    EXPECT_EQ(taken(1, 'C'), 1);
}

// A frame that reaches past what the batch holds is not run, nor what
// follows it; the board still drops the batch.
TEST_F(SwIoReqTest, BatchFramesThatReachTooFarAreNotRun) {
    // Levels 0 to 7 all pass, so a missing "late line" means that its frame was not run and not
    // that the mask held it back.
    cfgData.sys.traceMask = 0xFF;
    struct Case {
        const char* name;
        Bytes bad;
    };
    // 84 payload bytes plus the 5-byte header make 89. The text starts at offset 25, which is 20
    // into the payload and leaves 64 bytes for it.
    Bytes good = binFrame('{', 'H', Bytes(84, 0));
    good[5] = 1;                                         // slot 1
    good[13] = 3;                                        // level 3
    memcpy(good.data() + 25, "good line", 9);
    Bytes cut(good.begin(), good.begin() + 40);          // says 89 bytes, holds 40
    Bytes longer = good;                                 // says more than its row allows
    // The length field and the real size agree at 200, so this frame is complete and can only be
    // refused for its size.
    putLE16(longer.data() + 3, 200);
    longer.resize(200, 'x');
    // The header is well formed, with a length of 5 and no payload; only the request letter is
    // wrong.
    Bytes unknown{BIN_ESC, '{', 'z', 5, 0};
    const Case cases[] = {{"cut", cut}, {"longer", longer}, {"unknown", unknown}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        Bytes late = good;
        memcpy(late.data() + 25, "late line", 9);
        // The order carries the test: the good frame in front proves that the batch was started,
        // the late one behind proves that it stopped at the bad frame.
        ASSERT_EQ(simIoBoardQueue(1, good.data(), static_cast<int>(good.size())), 0);
        ASSERT_EQ(simIoBoardQueue(1, c.bad.data(), static_cast<int>(c.bad.size())), 0);
        // Nothing may follow the cut frame: it lacks 49 of its 89 bytes, and the late frame's
        // bytes would fill that gap and make it look whole.
        if (c.bad != cut) ASSERT_EQ(simIoBoardQueue(1, late.data(), static_cast<int>(late.size())), 0);
        clearFrames();
        testing::internal::CaptureStderr();
        swGetRequest(1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("[IO1]: good line"), std::string::npos);
        EXPECT_EQ(err.find("late line"), std::string::npos);
        EXPECT_TRUE(log->contains("swBinRetRequest(): ")) << c.name;
        EXPECT_EQ(taken(1, 'C'), 1);
        EXPECT_EQ(simIoBoardQueued(1), 0);
    }
}

// ---------------------------------------------------------------------------
// '{G'
// ---------------------------------------------------------------------------
struct CmdCase {
    const char* name;
    uint32_t cmd, p1, p2;
    Bytes answer;
    // Expected value of g_nRestart afterwards: 0 for no restart, 1 for a restart, 2 for a factory
    // reset and 4 for power off in the rows below.
    int restart;
    std::vector<int> sentTo;   // slots that took the command
    bool saved;
};
// GoogleTest finds this by argument type and prints the case name in failures instead of a dump of
// the object's bytes.
void PrintTo(const CmdCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SwIoCmdTable : public SwIoReqTest, public ::testing::WithParamInterface<CmdCase> {};

// One frame per row, checked for every effect at once: answer, restart request, saved file,
// commands at each slot and log. A row therefore also fails when a command does something it
// should not.
TEST_P(SwIoCmdTable, AnswersSavesStopsAndSends) {
    const CmdCase& c = GetParam();
    // Commands 9 and 10 name a slot within the own module range.
    cfgData.grid.own.firstModul = 1;
    // With the range 1 to 6, slot 3 is accepted and the row naming slot 7 is refused for its slot,
    // since its port 1 is valid.
    cfgData.grid.own.lastModul = 6;
    EXPECT_EQ(send(cmdFrame(c.cmd, c.p1, c.p2)), c.answer);
    EXPECT_EQ(g_nRestart, c.restart);
    EXPECT_EQ(saved(), c.saved);
    for (int slot : kSlots) {
        bool wanted = std::find(c.sentTo.begin(), c.sentTo.end(), slot) != c.sentTo.end();
        std::vector<Command> got = commandsOf(slot);
        if (wanted) {
            ASSERT_EQ(got.size(), 1u) << slot;
            // The board gets the command with its parameters unchanged, so a P1 of 255 arrives as
            // 255 and not as the board's own slot.
            EXPECT_EQ(got[0], (Command{c.cmd, c.p1, c.p2})) << slot;
        } else {
            EXPECT_TRUE(got.empty()) << slot;
        }
    }
    // Checked in both directions: the line must be there for a refused command and must be missing
    // for an accepted one.
    EXPECT_EQ(log->contains("swBinSetCMD(): request failed"), c.answer == kNak);
}

// P1 selects the target in the commands that go to boards: 255 is all of them, 0 is none, another
// value is one slot. For 9 and 10 P2 is the port, and 0 and 9 lie just outside what is accepted.
// The names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Commands, SwIoCmdTable,
    ::testing::Values(CmdCase{"FactoryResetHere", 1, 0, 0, kAck, 2, {}, false},
                      CmdCase{"FactoryResetOfASlot", 1, 2, 0, kAck, 0, {2}, false},
                      CmdCase{"SaveAndRestartAll", 2, 255, 0, kAck, 1, {1, 2, 3}, true},
                      CmdCase{"SaveAndRestartHere", 2, 0, 0, kAck, 1, {}, true},
                      CmdCase{"Save", 3, 0, 0, kAck, 0, {}, true},
                      CmdCase{"PassToAll", 7, 255, 4, kAck, 0, {1, 2, 3}, false},
                      CmdCase{"PassNowhere", 7, 0, 4, kAck, 0, {}, false},
                      CmdCase{"SaveAndPowerOff", 8, 0, 0, kAck, 4, {}, true},
                      CmdCase{"PortCommand", 9, 3, 2, kAck, 0, {3}, false},
                      CmdCase{"PortCommandPortZero", 9, 3, 0, kNak, 0, {}, false},
                      CmdCase{"PortCommandPortNine", 10, 3, 9, kNak, 0, {}, false},
                      CmdCase{"PortCommandOutsideTheRange", 9, 7, 1, kNak, 0, {}, false},
                      CmdCase{"UpdateMarkedAndSent", 11, 255, 0, kAck, 0, {1, 2, 3}, false},
                      CmdCase{"Unknown", 12, 0, 0, kNak, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwIoReqTest, StateShowsTheCommandsABoardTook) {
    EXPECT_EQ(send(cmdFrame(7, 255, 4)), kAck);
    EXPECT_EQ(send(cmdFrame(7, 2, 5)), kAck);
    const std::string state = control("state");
    // The searched text includes the newline, so a further command on the line would make this
    // fail. Slot 2 shows both commands in the order sent, slot 1 only the one addressed to all.
    EXPECT_NE(state.find("commands 2: 7/255/4 7/2/5\n"), std::string::npos) << state;
    EXPECT_NE(state.find("commands 1: 7/255/4\n"), std::string::npos) << state;
    EXPECT_NE(control("help").find("board login SLOT USER PASSWORD"), std::string::npos);
}

TEST_F(SwIoReqTest, OperatingSystemUpdateIsMarked) {
    uint8_t word[4] = {0, 0, 0, 0};
    // Zeroed first, so that the marker read back below can only come from this command.
    ASSERT_EQ(simEepromWrite(80, word, 4), 4);
    EXPECT_EQ(send(cmdFrame(11, 0, 0)), kAck);
    ASSERT_EQ(simEepromRead(80, word, 4), 4);
    EXPECT_EQ(getLE32(word), 0xAABBCCF0u);
    EXPECT_TRUE(commandsOf(1).empty());
}

// The buffer is static so that it stays valid while it is registered, and it is cleared because a
// static keeps its contents when the test is repeated in one process.
TEST_F(SwIoReqTest, SaveOnTheGridMasterGoesIntoTheGridEcho) {
    static EchoBuffer grid;
    memset(&grid, 0, sizeof(grid));
    grid.flags = ECHO_ON | ECHO_GRID;
    echoAddBuffer(&grid);
    cfgData.grid.ownIndex = 1;
    cfgData.grid.own.flags = SW_GRID_MASTER;
    const Bytes f = cmdFrame(3, 0, 0);
    EXPECT_EQ(send(f), kAck);
    EXPECT_TRUE(saved());
    // The count is asserted before the data is compared, since the next line reads that many
    // bytes. The echo must hold the request frame itself, byte for byte.
    ASSERT_EQ(grid.count, f.size());
    EXPECT_EQ(Bytes(grid.data, grid.data + grid.count), f);
    // Save and restart of every board goes with it when P2 is 0.
    EXPECT_EQ(send(cmdFrame(2, 255, 0)), kAck);
    // The echo buffer is appended to and not replaced: 17 bytes after the first command, 34 after
    // this one.
    EXPECT_EQ(grid.count, 2 * f.size());
    echoRemoveBuffer(&grid);
    cfgData.grid.ownIndex = 0;
    cfgData.grid.own.flags = 0;
}

// Command 4 saves the live record to the numbered file, whether or not the
// boards take the file entries; command 5 opens it and restarts.
TEST_F(SwIoReqTest, NumberedFilesSavedAndOpened) {
    cfgTextSet(cfgData.sys.device, sizeof(cfgData.sys.device), "SAVED_BY_G4");
    // Emptied so that the name found in the file below cannot come from something left in cfgTemp.
    memset(&cfgTemp, 0, sizeof(cfgTemp));
    for (int slot : kSlots) simIoBoardSetFault(slot, SIM_IO_FAULT_NAK);
    EXPECT_EQ(send(cmdFrame(4, 3, 0)), kAck);
    for (int slot : kSlots) simIoBoardSetFault(slot, SIM_IO_FAULT_NONE);
    ASSERT_TRUE(saved(3));
    static CfgRecord back;
    ASSERT_EQ(sysOpen(3, &back), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.sys.device), "SAVED_BY_G4");
    EXPECT_EQ(send(cmdFrame(4, 9, 0)), kNak);

    // The live name now differs from the one in file 3, so finding SAVED_BY_G4 after command 5
    // proves that the file was taken.
    cfgTextSet(cfgData.sys.device, sizeof(cfgData.sys.device), "LIVE");
    // Any value but zero will do; it makes the reset to zero visible below.
    cfgMyTimeStamp[0] = 1;
    EXPECT_EQ(send(cmdFrame(5, 3, 0)), kAck);
    EXPECT_EQ(g_nRestart, 1);
    // The restart takes the opened file, not the boards' copies.
    EXPECT_EQ(cfgMyTimeStamp[0], 0u);
    ASSERT_EQ(sysOpen(-1, &back), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(back.sys.device), "SAVED_BY_G4");
    // The boards do not see command 5 itself but a save and restart for all, 2/255/0. It is their
    // only entry, so command 4 passed nothing on.
    for (int slot : kSlots) EXPECT_EQ(commandsOf(slot), (std::vector<Command>{{2, 255, 0}})) << slot;
    // Cleared so that the refused command can be seen to leave it alone. File 7 was not saved in
    // this test, so there is nothing to open.
    g_nRestart = 0;
    EXPECT_EQ(send(cmdFrame(5, 7, 0)), kNak);
    EXPECT_EQ(g_nRestart, 0);
}

TEST_F(SwIoReqTest, ServiceModeRefusesSwitching) {
    // P2 switches the mode: 1 turns it on, 0 turns it off further down.
    EXPECT_EQ(send(cmdFrame(6, 0, 1)), kAck);
    EXPECT_NE(modMyStatus() & SW_STATUS_SERVICE, 0u);
    EXPECT_NE(modList[0].status & SW_STATUS_SERVICE, 0u);
    EXPECT_TRUE(log->contains("swBinSetCMD(): service mode on"));
    // The same frame is sent again after the mode is left and is then accepted, so the refusal
    // here comes from the mode and not from the frame.
    EXPECT_NE(send(swTestFrame('[', 'P', {static_cast<int>(cpuId(a)), static_cast<int>(conId(x))})), kAck);
    EXPECT_EQ(input(9), 0);
    EXPECT_EQ(send(cmdFrame(6, 0, 0)), kAck);
    EXPECT_EQ(modMyStatus() & SW_STATUS_SERVICE, 0u);
    EXPECT_TRUE(log->contains("swBinSetCMD(): service mode off"));
    EXPECT_EQ(send(swTestFrame('[', 'P', {static_cast<int>(cpuId(a)), static_cast<int>(conId(x))})), kAck);
    EXPECT_EQ(input(9), 1);
    for (int slot : kSlots) EXPECT_TRUE(commandsOf(slot).empty());
}

// ---------------------------------------------------------------------------
// '{K' '}K' '{N'
// ---------------------------------------------------------------------------
TEST_F(SwIoReqTest, BusTimeIsCappedForTheBoardAndTheWait) {
    // Speeds up the clock the waits are measured by, so a wait of 9000 ms at 20 times the speed
    // takes about 450 ms of real time. It is put back at the end because it applies to the whole
    // process.
    platClockScale(20.0);
    const int32_t before = taskData[TASK_SWITCH].state;
    // Read as a signed number 0xFFFFFFF0 would be -16, so this also shows that a huge time is
    // capped and not taken as negative. The 5 sent to slot 1 below is under the cap and passes
    // unchanged.
    EXPECT_EQ(send(binFrame('{', 'K', u32s({2, 0xFFFFFFF0}))), kAck);
    EXPECT_EQ(simIoBoardLastBusy(2), SW_BUSY_MAX_TIME);
    EXPECT_EQ(send(binFrame('}', 'K', u32s({3, 1000000}))), kAck);
    EXPECT_EQ(simIoBoardLastBusy(3), SW_BUSY_MAX_TIME);
    EXPECT_EQ(send(binFrame('{', 'K', u32s({1, 5}))), kAck);
    EXPECT_EQ(simIoBoardLastBusy(1), 5);
    EXPECT_TRUE(log->contains("swBinGetBusy(): SLOT=2 taskSWITCH busy done"));
    EXPECT_TRUE(log->contains("swBinRetBusy(): SLOT=3 taskSWITCH busy done"));
    // The task state changes during the wait and must be back at its earlier value afterwards.
    EXPECT_EQ(taskData[TASK_SWITCH].state, before);

    // A board that never answers holds the task for the cap at most.
    simIoBoardSetFault(2, SIM_IO_FAULT_SILENT);
    int start = clockMS();
    EXPECT_EQ(send(binFrame('{', 'K', u32s({2, 0xFFFFFFFF}))), kNak);
    int waited = clockMS() - start;
    // The lower bound shows that the task really waited for the silent board; the upper one, 12050
    // ms, that the requested time was cut down.
    EXPECT_GE(waited, 9000);
    EXPECT_LT(waited, 9050 + 3000);
    simIoBoardSetFault(2, SIM_IO_FAULT_NONE);
    platClockScale(1.0);
}

// The directory task's pipe with a stand-in that answers every login with
// the result given.
class SwIoBindTest : public SwIoReqTest {
protected:
    std::atomic<bool> stop{false};
    std::thread ldap;
    bool opened = false;
    static std::atomic<uint32_t> result;
    static std::atomic<int> served;

    // Both pipes are open and the task is marked ready before the thread starts, so the first
    // login already finds a working directory. The flag opened is set first, so TearDown closes
    // the pipes even if opening one fails.
    void standIn(uint32_t answer) {
        result = answer;
        served = 0;
        opened = true;
        for (PipeDescriptor* p : {&pdSwitchLdapRequest, &pdSwitchLdapReturn}) {
            pipeInit(p, nullptr);
            ASSERT_EQ(pipeOpen(p), 0);
        }
        taskData[TASK_LDAP].ready = -1;
        ldap = std::thread([this] {
            auto serve = [](BinRequestBuffer* b, void*) {
                // The answer repeats the first 16 payload bytes of the request, the four words in
                // front of the password, and adds the result. binFrame() wrote a length of 21
                // before those last 4 bytes were added, so the field is set again to 25.
                Bytes a = binFrame('}', 'N', Bytes(b->request.data + 5, b->request.data + 21));
                Bytes r = u32s({result.load()});
                a.insert(a.end(), r.begin(), r.end());
                putLE16(a.data() + 3, static_cast<uint16_t>(a.size()));
                memcpy(b->answer.data, a.data(), a.size());
                b->answer.count = static_cast<int32_t>(a.size());
                ++served;
            };
            while (!stop) pipeServeWait(&pdSwitchLdapRequest, 50, serve, nullptr, -1);
        });
    }
    void TearDown() override {
        // The thread has to end before the pipes are closed, as it still serves them until it sees
        // the flag. It looks at the flag between waits, so the join returns soon.
        stop = true;
        if (ldap.joinable()) ldap.join();
        taskData[TASK_LDAP].ready = 0;
        if (opened)
            for (PipeDescriptor* p : {&pdSwitchLdapRequest, &pdSwitchLdapReturn}) pipeClose(p);
        SwIoReqTest::TearDown();
    }
    // Four words and a 20-byte password field make the 36 payload bytes; the third word is the
    // slot that gets the result. Shorter passwords are padded with zeros, while one of 20
    // characters fills the field and has no end mark.
    Bytes login(uint32_t user, const Bytes& password) {
        Bytes payload = u32s({0x41, user, 2, 0x42});
        payload.insert(payload.end(), password.begin(), password.end());
        payload.resize(36, 0);
        return binFrame('{', 'N', payload);
    }
    // Users count from 1, records from 0. strnlen() keeps the read inside the field when the
    // stored text has no terminating zero.
    static std::string password(int user) {
        return std::string(reinterpret_cast<const char*>(cfgData.user[user - 1].password),
                           strnlen(reinterpret_cast<const char*>(cfgData.user[user - 1].password), CFG_NAME_LEN));
    }
};
std::atomic<uint32_t> SwIoBindTest::result{0};
std::atomic<int> SwIoBindTest::served{0};

// standIn() is not called, so no directory task is ready. The board must still get a result, and
// the typed password must not reach the user's record.
TEST_F(SwIoBindTest, WithoutDirectoryTheBoardGetsZero) {
    ASSERT_EQ(control("board login 2 4 secret"), "ok\n");
    EXPECT_EQ(swGetRequest(2), 1);
    EXPECT_EQ(simIoBoardLastBind(2), 0);
    EXPECT_EQ(password(4), "");
}

TEST_F(SwIoBindTest, DirectoryAcceptsAndThePasswordIsStoredAndBroadcast) {
    standIn(2);
    // User 4 is record 3. A different old password makes this a real change, which is what
    // triggers the '(N' frame to every slot.
    cfgTextSet(cfgData.user[3].password, CFG_NAME_LEN, "old");
    EXPECT_EQ(send(login(4, Bytes{'n', 'e', 'w', 'p', 'w'})), kAck);
    EXPECT_EQ(served.load(), 1);
    EXPECT_EQ(simIoBoardLastBind(2), 2);
    EXPECT_EQ(password(4), "newpw");
    for (int slot : kSlots) EXPECT_EQ(taken(slot, 'N', '('), 1) << slot;

    // The same password again is not sent again; one of 20 characters
    // without its end is not stored, the login still stands.
    clearFrames();
    EXPECT_EQ(send(login(4, Bytes{'n', 'e', 'w', 'p', 'w'})), kAck);
    EXPECT_EQ(send(login(4, Bytes(20, 'z'))), kAck);
    EXPECT_EQ(simIoBoardLastBind(2), 2);
    EXPECT_EQ(password(4), "newpw");
    for (int slot : kSlots) EXPECT_EQ(taken(slot, 'N', '('), 0) << slot;
    EXPECT_TRUE(log->contains("swBinGetBind(): USER=4 password too long, not stored"));
}

TEST_F(SwIoBindTest, AcceptedByTheStoredPasswordChangesNothing) {
    // Result 1 accepts the login as 2 does, but without storing anything: user 4's password stays
    // empty.
    standIn(1);
    EXPECT_EQ(send(login(4, Bytes{'a', 'b'})), kAck);
    EXPECT_EQ(simIoBoardLastBind(2), 1);
    EXPECT_EQ(password(4), "");
}

// ---------------------------------------------------------------------------
// The second board of a pair.
// ---------------------------------------------------------------------------
class SwIoSecondBoardTest : public SwBusFixture {
protected:
    BinRequestBuffer req{};
    void SetUp() override {
        std::ifstream f(std::string(ZEMRCPU_SOURCE_DIR) + "/sim/chassis/matrix-576-second.conf");
        std::stringstream text;
        text << f.rdbuf();
        start(text.str().c_str());
        if (HasFatalFailure()) return;
        // Set after the chassis has started; from here on the request handlers act as the second
        // board. TearDown puts it back because it is a global.
        g_nSlaveCpu = 1;
        root.write("/home/orvan/config/.keep", "");
    }
    void TearDown() override {
        g_nSlaveCpu = 0;
        g_nRestart = 0;
        SwBusFixture::TearDown();
    }
    // Hands the frame straight to the request table and returns the answer. The buffer is cleared
    // first so that no earlier answer can be taken for this one, and a count of zero or less gives
    // an empty result.
    Bytes run(const Bytes& f) {
        memset(&req, 0, sizeof(req));
        memcpy(req.request.data, f.data(), f.size());
        req.request.count = static_cast<int32_t>(f.size());
        EXPECT_EQ(binDoRequest(swBinList, &req), 1);
        return Bytes(req.answer.data, req.answer.data + (req.answer.count > 0 ? req.answer.count : 0));
    }
};

TEST_F(SwIoSecondBoardTest, SaveAndRestartAndUpdateStayOnThisBoard) {
    EXPECT_EQ(run(cmdFrame(2, 0, 0)), kAck);
    EXPECT_EQ(g_nRestart, 1);
    EXPECT_TRUE(root.exists("/home/orvan/config/config.okc"));
    EXPECT_EQ(run(cmdFrame(11, 0, 0)), kAck);
    // Without the partner link the second board does the others itself.
    g_nRestart = 0;
    // Acknowledged here, and the log shows that no request to the first board was tried.
    EXPECT_EQ(run(cmdFrame(7, 255, 3)), kAck);
    EXPECT_FALSE(log->contains("swDoSyncMasterRequest()"));
    EXPECT_EQ(run(cmdFrame(12, 0, 0)), kNak);
    // A function key goes to the first board, which is not there: nothing is
    // queued for it.
    const int queuedBefore = syncRequestData.count;
    // The answer is not looked at; what counts is that the queue for the first board is as long as
    // before.
    run(binFrame('{', 'F', u32s({1, 0x20000001})));
    EXPECT_EQ(syncRequestData.count, queuedBefore);
    EXPECT_FALSE(log->contains("swDoSyncMasterRequest(): access violation"));
}

}  // namespace
