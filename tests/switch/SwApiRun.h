// The API task and the switching task of the test process on the simulated
// chassis (started with swStartTaskBoard), with computers on ports 1 to 3
// and consoles on 9 to 11 as the start-up recorded them, a LAN echo
// subscriber and a client of the API.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "CFG.h"
#include "ECHO.h"
#include "SwConnectFixture.h"
#include "net/LanPeer.h"

// A 48-port chassis with three I/O boards, computer extenders on ports 1 to 3
// and console extenders on ports 9 to 11.
extern const char* const swApiChassis;

struct SwApiRun {
    EchoBuffer echo{};
    bool switching = false, api = false;
    LanClient client;
    // Computer and console indices found on ports 1, 2, 3 and 9, 10, 11.
    int cpu[3] = {}, con[3] = {};

    // Starts both tasks, waits for the records of the extenders and connects
    // the client, which then works at the level given ('(a', never
    // answered). The caller checks HasFatalFailure().
    void start(int level);
    // Closes the client and ends both tasks.
    void stop();
    // What the echo subscriber received since the last call.
    std::vector<uint8_t> takeEcho();
};

// The fixture of a test on SwApiRun: the board (swStartTaskBoard) on
// swApiChassis and both tasks, the client at the level given.
// One step of a function-key macro and its row in the macro table: key 1
// of console con, the step number, the command and its two parameters.
struct SwMacroStep {
    int step;
    uint32_t cmd, p1, p2;
};

class SwApiFixture : public SwConnectFixture {
protected:
    SwApiRun run;
    EchoBuffer& echo = run.echo;
    LanClient& client = run.client;
    int* const cpu = run.cpu;
    int* const con = run.con;

    explicit SwApiFixture(int clientLevel) : level(clientLevel) {}
    void SetUp() override;
    void TearDown() override;
    std::vector<uint8_t> takeEcho() { return run.takeEcho(); }
    // The '{M' or '{L' frames slot 1 received by the broadcast line.
    static int bracketFrames(uint8_t request);

    // How a test stores and runs a macro: the steps of key 1 of a console,
    // every connection off, a system option bit on or off, '[o' for key 1
    // of the first console run there (its answer), and the second console
    // and the first computer taken apart before an echo case.
    struct MacroRoad {
        std::function<void(int con, const std::vector<SwMacroStep>& steps)> store;
        std::function<void()> allOff;
        std::function<void(uint32_t option, bool on)> option;
        std::function<std::vector<uint8_t>()> run;
        std::function<void()> apart;
    };
    // Without the single-step option a three-step macro is one bracket
    // ('{M', '{L', one strobe); with it each step has its own. Each run
    // moves all three consoles, so each step switches.
    void checkSingleStepBrackets(const MacroRoad& road);
    // The old-echoes option gives '[I' and '[P', else '[b' with 0x01 for
    // video and 0x11 on link 2.
    void checkEchoForms(const MacroRoad& road);

private:
    const int level;
};

CfgFKeyRecord swMacroRow(int con, const SwMacroStep& s);

// The frames one after the other.
std::vector<uint8_t> swJoin(std::initializer_list<std::vector<uint8_t>> parts);
