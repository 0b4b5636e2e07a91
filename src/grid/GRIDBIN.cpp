// GRIDBIN: the grid frames as the switching task serves them: the grid-state
// word and its waits, the step-by-step enabling of the grid rows, the check
// that a frame comes from where its source field says, and the pair list
// '*R' that carries every crosspoint the grid master sets to all matrices.
#include "GRID.h"

#include <cstdio>
#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "ECHO.h"
#include "LAN.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIPE.h"
#include "SWIOREQ.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "UTIL.h"

// swRequestSetGridPort reads this list when its flag is 0. The list ends at the first entry whose
// output is 0, or at SW_GRID_PORTS_MAX when it is full, so an entry behind a zero output is not
// sent. The list is read there but not emptied.
GridPortPair gridPorts[SW_GRID_PORTS_MAX];

namespace {

// Longest single wait for a pipe, so that swDoGridRequest looks at the state word, a restart and
// the stop request again at short intervals.
constexpr int SW_GRID_WAIT_SLICE_MS = 20;
constexpr int32_t SW_GRID_RESTART = 6;
// 1 + 1 + 1 + 2 + 4 + 4 bytes, which puts the source word at offset 5, where swGridSourceValid
// reads it.
constexpr int SW_GRID_FRAME_HEAD = 13;       // ESC '*' code length source destination
// 1 + 1 + 1 + 2 + 2 bytes. The pairs follow, four bytes each: output, then input, both
// little-endian.
constexpr int SW_PORTS_FRAME_HEAD = 7;       // '*R': ESC '*' 'R' length count
constexpr uint32_t SW_PORT_PENDING = 0x200;

struct SwGridBit {
    uint32_t bit;
    const char* name;
};
const SwGridBit swGridBits[] = {
    {MAT_GETMASTER, "MAT_GETMASTER"},     {MAT_CONNECT, "MAT_CONNECT"},         {MAT_GETCONFIG, "MAT_GETCONFIG"},
    {MAT_GETMODULE, "MAT_GETMODULE"},     {MAT_SETCON, "MAT_SETCON"},           {MAT_SETCPU, "MAT_SETCPU"},
    {MAT_SETCPUCON, "MAT_SETCPUCON"},     {MAT_CONNECTPORT, "MAT_CONNECTPORT"}, {MAT_POWERPORT, "MAT_POWERPORT"},
    {MAT_RESET, "MAT_RESET"},             {MAT_SETLOGIN, "MAT_SETLOGIN"},       {MAT_SETCONEXT, "MAT_SETCONEXT"},
    {MAT_SETCONKVM, "MAT_SETCONKVM"},     {MAT_SETCONKVMEX, "MAT_SETCONKVMEX"}, {MAT_INSERTEXT, "MAT_INSERTEXT"},
    {MAT_GETBIND, "MAT_GETBIND"},
};

bool swGridStopAsked() { return !mainRunning(); }

void swGridServe(BinRequestBuffer* request, void*) { swDoRequest(swBinList, request); }

// Reads the address bytes in memory order with the same getLE32 that takes the source field from a
// frame, so the two words compare equal whatever the byte order of the host.
uint32_t swPeerWord(const sockaddr_in& peer) { return getLE32(reinterpret_cast<const uint8_t*>(&peer.sin_addr.s_addr)); }

// The own matrix's port range (first and last port of CfgGridState).
struct SwRange {
    int first;
    int last;
    // Both ends belong to the range. An input of 0 means "off" and is no port, so callers test for
    // it before they ask here.
    bool holds(int port) const { return port >= first && port <= last; }
};
SwRange swOwnRange() {
    const CfgMatRecord& own = cfgData.grid.own;
    return {static_cast<int>(uint32_t(own.firstPort)), static_cast<int>(uint32_t(own.lastPort))};
}

// The port record of an output takes the input, loses its pending mark and
// is sent on with the save armed.
void swGridPortRecord(int output, int input) {
    // No range check here: the caller must pass an output from 1 to CFG_PORT_MAX.
    CfgPortRecord& p = cfgData.port[output - 1];
    p.input = static_cast<uint32_t>(input);
    p.flags &= ~SW_PORT_PENDING;
    swUpdatePortData(output - 1, 1);
    cfgUpdate(&cfgData, 0);
}

// One pair set on this matrix: the crosspoint first, the record once it took.
void swGridSetPair(int output, int input) {
    // If the crosspoint is refused, the record keeps its old input. The refusal is not handed on,
    // so the results of the two pair list methods do not show it.
    if (msSetOutputPort(output, input) == 0) swGridPortRecord(output, input);
}

// Every output of the own range that has an input is switched off.
void swGridAllOff(const SwRange& own) {
    // The range comes from the configuration, so the loop is also held to the size of the port
    // table.
    for (int port = own.first; port <= own.last && port <= CFG_PORT_MAX; ++port) {
        // An output without input is passed over, which saves a crosspoint call and a record
        // update for each idle port.
        if (port < 1 || uint32_t(cfgData.port[port - 1].input) == 0) continue;
        msSetOutputPort(port, 0);
        swGridPortRecord(port, 0);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Grid-state word.
// ---------------------------------------------------------------------------
uint32_t swGridState() { return cfgData.grid.own.flags; }
void swGridStateSet(uint32_t bits) { cfgData.grid.own.flags |= bits; }
void swGridStateClear(uint32_t bits) { cfgData.grid.own.flags &= ~bits; }

const char* swGridBitName(uint32_t bit) {
    for (const SwGridBit& b : swGridBits)
        if (b.bit == bit) return b.name;
    // A bit that is not in the table, or a mask of several bits, gives an empty string, never a
    // null pointer.
    return "";
}

// Waits until the bit is gone from the grid-state word. The bit can go away during the wait
// because the frames served below run their handlers from swBinList. It returns 0 once the bit is
// cleared, and 4 on timeout, restart or stop. With a mask of several bits it waits until all of
// them are cleared. The time is counted from own.reqTime, not from the call.
int swDoGridRequest(uint32_t bit, int timeoutMs) {
    CfgMatRecord& own = cfgData.grid.own;
    while ((swGridState() & bit) != 0 && swGridStatus != SW_GRID_RESTART && !swGridStopAsked()) {
        // The two pipes are chained anew each round, so that one pipeSelect watches both and the
        // chain ends after the second.
        pdLanRequest.nextPipe = &pdLanGridRequest;
        pdLanGridRequest.nextPipe = nullptr;
        fd_set readySet;
        int ready = pipeSelect(&pdLanRequest, &readySet, SW_GRID_WAIT_SLICE_MS);
        // The time is checked only in rounds where no pipe was ready, so arriving frames are
        // served before a timeout is declared.
        if (ready <= 0) {
            int since = static_cast<int>(uint32_t(own.reqTime));
            // A start that lies ahead (the daily wrap) begins anew now.
            int waited = clockWaited(since);
            // Stored back so that a start moved by clockWaited also holds for the next round.
            own.reqTime = static_cast<uint32_t>(since);
            // With timeoutMs 1000, a wait of exactly 1000 goes on and 1001 ends it.
            if (waited > timeoutMs) {
                const char* name = swGridBitName(bit);
                char text[64];
                snprintf(text, sizeof(text), name[0] != 0 ? "(%s)" : "%s", name);
                logPrint(bit == MAT_GETMASTER ? 3 : 4, "swDoGridRequest(): timeout %s", text);
                return 4;
            }
            continue;
        }
        if (pipeIsReady(&pdLanRequest, &readySet)) pipeServe(&pdLanRequest, swGridServe, nullptr);
        if (pipeIsReady(&pdLanGridRequest, &readySet)) pipeServe(&pdLanGridRequest, swGridServe, nullptr);
    }
    // Restart and stop outrank the bit: the result is 4 even if the bit was cleared in the same
    // round.
    return (swGridStatus == SW_GRID_RESTART || swGridStopAsked()) ? 4 : 0;
}

// ---------------------------------------------------------------------------
// Rows.
// ---------------------------------------------------------------------------
void swGridEnableRows(const char* requests) {
    if (requests == nullptr) return;
    for (const char* r = requests; *r != 0; ++r) {
        binEnableRequest(swBinList, '*', static_cast<uint8_t>(*r));
        binEnableRequest(lanBinList, '*', static_cast<uint8_t>(*r));
    }
}

void swGridEnableRunning() {
    binEnableRequest(swBinList, '*', BIN_ALL);
    binEnableRequest(lanBinList, '*', BIN_ALL);
    for (int server : {'[', ']', '/', '\\'}) binEnableRequest(lanBinList, server, BIN_ALL);
}

// ---------------------------------------------------------------------------
// Where a frame came from.
// ---------------------------------------------------------------------------
int swGridFrameConnection(const BinRequestBuffer* request) {
    if (request == nullptr) return -1;
    uint32_t index = request->channel;
    // The comparison is unsigned, so a negative channel number becomes a huge index and is refused
    // too.
    if (index >= static_cast<uint32_t>(LAN_GRID_MAX)) return -1;
    return &lanGridSocket[index].request == request ? static_cast<int>(index) : -1;
}

uint32_t swGridFrameOrigin(const BinRequestBuffer* request) {
    int index = swGridFrameConnection(request);
    if (index >= 0) return swPeerWord(lanGridSocket[index].peer);
    if (request != nullptr && request == &lanBcastSocket.request) return swPeerWord(lanBcastSocket.peer);
    return 0;
}

int swGridSourceValid(const BinRequestBuffer* request) {
    // The length is tested first because the source word is read from offsets 5 to 8.
    if (request == nullptr || binFrameLength(request) < SW_GRID_FRAME_HEAD) return 0;
    uint32_t origin = swGridFrameOrigin(request);
    // An origin of 0 means that the sender is unknown. Without this test a frame with source 0
    // would match it.
    return origin != 0 && getLE32(request->request.data + 5) == origin ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Pair list.
// ---------------------------------------------------------------------------
int32_t swRequestSetGridPort(int flag) {
    uint8_t frame[SW_PORTS_FRAME_HEAD + 4 * SW_GRID_PORTS_MAX];
    frame[0] = BIN_ESC;
    frame[1] = '*';
    frame[2] = 'R';
    int count = 0;
    if (flag != 0) {
        // All off travels as a single pair with output and input 0, so the frame is 7 + 4 = 11
        // bytes long.
        putLE32(frame + SW_PORTS_FRAME_HEAD, 0);
        count = 1;
    } else {
        for (; count < SW_GRID_PORTS_MAX && gridPorts[count].output != 0; ++count) {
            // Pair i starts at 7 + 4 * i: the third pair (i = 2) has its output at offset 15 and
            // its input at 17.
            putLE16(frame + SW_PORTS_FRAME_HEAD + 4 * count, gridPorts[count].output);
            putLE16(frame + SW_PORTS_FRAME_HEAD + 4 * count + 2, gridPorts[count].input);
        }
    }
    if (count == 0) return 0;
    int length = SW_PORTS_FRAME_HEAD + 4 * count;
    putLE16(frame + 3, static_cast<uint16_t>(length));
    putLE16(frame + 5, static_cast<uint16_t>(count));
    int room = echoGridEchoSize(0);
    // Leaves before any crosspoint or record has changed, so this matrix does not run ahead of a
    // list the others were never sent. A room of -1 does not count as a shortage.
    if (room != -1 && room < length) {
        logAdd(4, "swRequestSetGridPort(): echo buffer full");
        return 2;
    }
    int32_t result = echoAddGridEcho(frame, length, 1);
    SwRange own = swOwnRange();
    if (flag != 0) {
        // All off: the own range as every member switches it off, and the
        // records of the other matrices' outputs as their matrices do; the
        // pair list's rows are not applied.
        swGridAllOff(own);
        for (int port = 1; port <= CFG_PORT_MAX; ++port)
            if (!own.holds(port) && uint32_t(cfgData.port[port - 1].input) != 0) swGridPortRecord(port, 0);
        msSetStrobe();
        return result;
    }
    for (int i = 0; i < count; ++i) {
        int output = gridPorts[i].output;
        int input = gridPorts[i].input;
        if (output < 1 || output > CFG_PORT_MAX) continue;
        if (own.holds(output)) {
            // An input must lie in the same matrix as its output. With an own range of 1 to 100,
            // output 5 with input 150 is refused, and the pairs after it are still handled.
            if (input != 0 && !own.holds(input)) {
                logPrint(4, "swRequestSetGridPort(): INT OUT=%i IN=%i invalid InPort", output, input);
                result += 4;
                continue;
            }
            swGridSetPair(output, input);
        } else {
            // The output belongs to another matrix, so only its record is kept here. That matrix
            // sets the crosspoint when it serves the '*R' frame.
            swGridPortRecord(output, input);
        }
    }
    msSetStrobe();
    return result;
}

// Receiving side of swRequestSetGridPort. The grid master leaves at once, since it applied the
// list when it sent it.
int swBinSetGridPort(BinRequestBuffer* request) {
    if (request == nullptr) return 0;
    request->answer.count = -1;
    if (swGridIsMaster()) return 0;
    if (modMyStatus() & SW_STATUS_SERVICE) return -1;
    const uint8_t* f = request->request.data;
    int length = binFrameLength(request);
    int count = length >= SW_PORTS_FRAME_HEAD ? getLE16(f + 5) : 0;
    // The pair count, the received length and the length field must all agree: 3 pairs need 7 + 12
    // = 19 bytes. A frame shorter than its head arrives here with count 0 and is refused as well.
    if (count < 1 || count > SW_GRID_PORTS_MAX || length != SW_PORTS_FRAME_HEAD + 4 * count ||
        getLE16(f + 3) != length) {
        logPrint(4, "swBinSetGridPort(): LEN=%i PORTS=%i invalid count", length, count);
        return 0;
    }
    logPrint(1, "swBinSetGridPort(): PORTS=%i", count);
    SwRange own = swOwnRange();
    // Held until the strobe is done. An early return added in between would leave the echo lock
    // taken.
    echoLock();
    int result = 0;
    // Output 0 means all off only as the single pair of a list. In a longer list such a pair is
    // skipped by the range check below.
    if (count == 1 && getLE16(f + SW_PORTS_FRAME_HEAD) == 0) {
        swGridAllOff(own);
    } else {
        for (int i = 0; i < count; ++i) {
            int output = getLE16(f + SW_PORTS_FRAME_HEAD + 4 * i);
            int input = getLE16(f + SW_PORTS_FRAME_HEAD + 4 * i + 2);
            // Pairs for other matrices are normal here, since every matrix gets the whole list, so
            // they are passed over without a message.
            if (output < 1 || output > CFG_PORT_MAX || !own.holds(output)) continue;
            if (input != 0 && !own.holds(input)) {
                logPrint(4, "swBinSetGridPort(): OUT=%i IN=%i invalid InPort", output, input);
                // Set, not added up: the result is 4 however many inputs were refused, and the
                // valid pairs still take effect.
                result = 4;
                continue;
            }
            swGridSetPair(output, input);
        }
    }
    msSetStrobe();
    echoUnlock();
    return result;
}
