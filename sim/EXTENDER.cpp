// The "extender" control command of the simulated chassis.
#include "EXTENDER.h"

#include <cstdlib>
#include <cstring>

#include "CFG.h"
#include "IOBOARD.h"
#include "SIM.h"

namespace {

// Checks the words of an attach or detach and turns them into one simIoBoardSetExtender call,
// whose result picks the reply. These values are that call's kinds; its third, 0, takes the
// extender away.
constexpr int SIM_EXT_CPU = 1;
constexpr int SIM_EXT_CON = 2;

// A whole decimal number from min to max, else -1.
long simExtNumber(const char* text, long min, long max) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // -1 can mean failure only because callers pass a min of 1. An empty word leaves end at text
    // and is refused.
    return (end == text || *end != 0 || v < min || v > max) ? -1 : v;
}

constexpr char SIM_EXT_USAGE[] = "extender attach PORT cpu|con [ID]\nextender detach PORT";

void simExtCommand(int argc, char** argv, SimReply* reply) {
    const bool attach = argc >= 4 && argc <= 5 && strcmp(argv[1], "attach") == 0;
    const bool detach = argc == 3 && strcmp(argv[1], "detach") == 0;
    const long port = (attach || detach) ? simExtNumber(argv[2], 1, SIM_IO_SLOTS * 8) : -1;
    // Stays 0 for a detach, which the board call takes as removal.
    int kind = 0;
    if (attach) kind = strcmp(argv[3], "cpu") == 0 ? SIM_EXT_CPU : strcmp(argv[3], "con") == 0 ? SIM_EXT_CON : -1;
    // Without an ID, port 9 gets 90000009. A detach passes an ID too, which the board call
    // ignores.
    long id = attach && argc == 5 ? simExtNumber(argv[4], 1, 0xFFFFFFFFL) : CFG_EXT_ID_FIRST + port;
    if (port < 0 || kind < 0 || id < 0) {
        simReplyUsage(reply, SIM_EXT_USAGE);
        return;
    }
    // Port 9 is the first port of slot 2; with that slot empty the call gives 1, the default case.
    switch (simIoBoardSetExtender(static_cast<int>(port), kind, static_cast<uint32_t>(id))) {
        case 0: simReplyf(reply, "ok\n"); break;
        case 2: simReplyf(reply, "error: no extender on port %ld\n", port); break;
        default: simReplyf(reply, "error: no board holds port %ld\n", port); break;
    }
}

}  // namespace

int simExtenderInit() {
    simAddCommand("extender", simExtCommand, SIM_EXT_USAGE);
    return 0;
}
