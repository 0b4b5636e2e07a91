// The chassis units task: ticks of the unit state machines, the exchanges on
// the shared line, the hand-off of unit requests and the unit traps.
#include "INT.h"

#include <cstring>
#include <termios.h>

#include "COM.h"
#include "LOG.h"
#include "MAIN.h"
#include "MS.h"
#include "PIO.h"
#include "PIPE.h"
#include "SNMP.h"
#include "TSK.h"
#include "UTIL.h"
#include "myCOM.h"

int32_t intPort[INT_UNITS] = {1, 2, 3};
int32_t intType[INT_UNITS] = {INT_TYPE_BIN, INT_TYPE_BIN, INT_TYPE_BIN};
int32_t intMode[INT_UNITS] = {1, 1, INT_MODE_POWER_FIRST};
int32_t intTime[INT_UNITS] = {0, 0, 0};
int32_t intStatus[INT_UNITS] = {0, 0, 0};
int32_t intValue[INT_FANS] = {0, 0};
const char* const intName[INT_UNITS] = {"cooling unit 1", "cooling unit 2", "power unit"};

std::atomic<int32_t> mibTrapFanStatus[INT_FANS] = {-1, -1};
std::atomic<int32_t> mibTrapFanSpeed[INT_FANS] = {0, 0};
std::atomic<int32_t> mibTrapPowerStatus[INT_SUPPLIES] = {-1, -1, -1, -1};

BinRequestBuffer rbIntRequest;

namespace {

// Cooling-unit commands.
constexpr int INT_CMD_CONTROL = 0;   // a = 4 reset, a = 2 status question
constexpr int INT_CMD_SET_FAN = 1;
constexpr int INT_CMD_GET_FAN = 2;
constexpr int INT_CMD_SET_LED = 3;
constexpr int INT_CONTROL_RESET = 4;
constexpr int INT_CONTROL_STATUS = 2;

constexpr int INT_WAIT_TICKS = 10;
constexpr int INT_FAN_MAX = 15;

// Exchanges: the binary reply is waited for 400 ms, each byte of the STX
// exchange 500 ms, polled in steps of 10 ms.
constexpr int INT_BIN_WAIT_MS = 400;
constexpr int INT_STX_GAP_MS = 500;
constexpr int INT_STX_POLL_MS = 10;
constexpr int INT_STX_FRAME = 8;
// A line that keeps sending other bytes ends the STX exchange once this
// many have been skipped, so that it cannot hold the task.
constexpr int INT_STX_SKIP_MAX = COM_DATA_SIZE;
// Longest wait between two looks at a stop request.
constexpr int INT_STOP_LOOK_MS = 100;

// Byte offsets of the replies: the fan value of command 2, the supplies'
// states of the power unit.
constexpr int INT_STX_FAN_BYTE = 2;
constexpr int INT_BIN_FAN_BYTE = 6;
constexpr int INT_POWER_FIRST_BYTE = 7;

// Trap numbers and gate bits (the trap kinds of the trap receivers).
constexpr int INT_TRAP_FAN = 40;          // 40 cooling unit 1, 41 cooling unit 2
constexpr int INT_TRAP_POWER = 50;        // 50 to 53 supplies 1 to 4
constexpr uint32_t INT_GATE_FAN = 0x200;  // << unit
constexpr uint32_t INT_GATE_POWER = 0x800;   // << supply

void intReplyByte(uint8_t byte) {
    ComData& r = rbIntRequest.request;
    memset(&r, 0, sizeof(r));
    r.data[0] = byte;
    r.count = 1;
}

const char* intPortName(int position) {
    return position >= 1 && position <= INT_UNITS ? intName[position - 1] : "unit 0";
}

// Milliseconds since a clockMS value, moved to the present at the daily wrap.
int intSince(int* since) {
    int now = clockMS();
    if (*since > now) *since = now;
    return now - *since;
}

// The STX exchange: ACK, then an 8-byte frame from STX to ETX.
int intStxExchange(const char* name) {
    TaskEntry& self = taskData[TASK_INT];
    self.state = TASK_BUSY;
    uint8_t frame[INT_STX_FRAME];
    int n = 0, skipped = 0, result = 0;
    bool acked = false;
    int last = clockMS();
    // Bounded by the gap and by the bytes skipped; a stop waits for its end,
    // so that the unit is not reported failed for it.
    for (;;) {
        uint8_t byte;
        if (comGet(&comIntUart, &byte) != 1) {
            if (intSince(&last) > INT_STX_GAP_MS) {
                logPrint(3, "intDoRequest(): timeout on port %s", name);
                break;
            }
            comWait(&comIntUart, INT_STX_POLL_MS);
            continue;
        }
        last = clockMS();
        if (!acked) {
            if (byte == BIN_ACK) {
                acked = true;
                continue;
            }
            if (byte == BIN_NAK) {
                logPrint(4, "intDoRequest(): NAK received from %s", name);
                break;
            }
        } else if (n > 0 || byte == BIN_STX) {
            frame[n++] = byte;
            if (n < INT_STX_FRAME) continue;
            if (byte == BIN_ETX) {
                ComData& r = rbIntRequest.request;
                memset(&r, 0, sizeof(r));
                memcpy(r.data, frame, sizeof(frame));
                r.count = INT_STX_FRAME;
                result = 1;
            } else {
                logPrint(4, "intDoRequest(): invalid data from %s", name);
            }
            break;
        }
        if (++skipped > INT_STX_SKIP_MAX) {
            logPrint(4, "intDoRequest(): invalid data from %s", name);
            break;
        }
    }
    self.state = TASK_ACTIVE;
    return result;
}

// The binary exchange: ACK, or an answer frame read whole.
int intBinExchange() {
    int r = binWaitACK(&comIntUart, INT_BIN_WAIT_MS);
    if (r == 1) {
        intReplyByte(BIN_ACK);
        return 1;
    }
    if (r == 3) {
        comClearAll(&comIntUart);
        comFillRX(&comIntUart, BIN_ESC);
        if (binRequest(binList, &comIntUart, &rbIntRequest, 0) == 1) return 1;
        logPrint(4, "intDoRequest(): binRequest failed");
        return 0;
    }
    logPrint(4, "intDoRequest(): transfer failed");
    return 0;
}

// The fan value of a get-fan reply: 1 and the value, or 0 when the reply
// does not carry one (ACK, or a frame too short to hold it).
int intFanValue(int type, int32_t* value) {
    const ComData& r = rbIntRequest.request;
    if (type == INT_TYPE_STX) {
        if (r.count != INT_STX_FRAME || r.data[0] != BIN_STX) return 0;
        *value = r.data[INT_STX_FAN_BYTE];
        return 1;
    }
    if (r.count <= INT_BIN_FAN_BYTE || r.data[0] != BIN_ESC || r.data[BIN_FRAME_SERVER] != '}' ||
        r.data[BIN_FRAME_REQUEST] != 'J' || getLE16(r.data + BIN_FRAME_LENGTH) <= INT_BIN_FAN_BYTE)
        return 0;
    *value = r.data[INT_BIN_FAN_BYTE];
    return 1;
}

// Number of supplies the power unit's reply carries: those whose byte lies
// within both the frame's length and the bytes received.
int intSupplies() {
    const ComData& r = rbIntRequest.request;
    if (r.count <= INT_POWER_FIRST_BYTE || r.data[0] != BIN_ESC || r.data[BIN_FRAME_SERVER] != '}' ||
        r.data[BIN_FRAME_REQUEST] != 'I')
        return 0;
    int length = r.data[BIN_FRAME_LENGTH];
    int held = r.count < length ? r.count : length;
    int n = held - INT_POWER_FIRST_BYTE;
    if (n < 0) n = 0;
    return n < INT_SUPPLIES ? n : INT_SUPPLIES;
}

int32_t intPresetOf(int u) { return intPreset[u].load(std::memory_order_relaxed); }

// Trap s of a cooling unit, sent only when its status is not s already.
void intTrapFanStatus(int u, int status) {
    if (mibTrapFanStatus[u] != status) intDoTrapFan(u, status, 0);
}

// A failed step of states 2 to 12: back to the status question.
void intFanFailed(int u, const char* text) {
    logPrint(4, text, intName[u]);
    intTrapFanStatus(u, 2);
    intMode[u] = 1;
}

// LED 1 shows the preset's band.
struct IntLed {
    uint8_t b, c2, d;
};
IntLed intLedOf(int32_t preset) {
    if (preset == 13) return {100, 100, 15};
    if (preset == 14) return {50, 50, 15};
    if (preset == 15) return {255, 0, 15};
    return {0, 0, 15};
}

void intFanStep(int u) {
    int pos = intPort[u];
    int32_t preset = intPresetOf(u);
    switch (intMode[u]) {
    case 0:
        logPrint(3, "taskINT: HARDWARE RESET on %s", intName[u]);
        intFillAirRequest(intType[u], INT_CMD_CONTROL, INT_CONTROL_RESET, 0, 0, 0);
        intDoRequest(intType[u], pos);
        intMode[u] = 1;
        intTime[u] = INT_WAIT_TICKS;
        break;
    case 1: {
        intFillAirRequest(intType[u], INT_CMD_CONTROL, INT_CONTROL_STATUS, 0, 0, 0);
        int ok = intDoRequest(intType[u], pos);
        if (!ok) {
            // A unit that does not answer in this frame type may speak the
            // other one; the type that was tried last stays.
            intType[u] = intType[u] == INT_TYPE_STX ? INT_TYPE_BIN : INT_TYPE_STX;
            intFillAirRequest(intType[u], INT_CMD_CONTROL, INT_CONTROL_STATUS, 0, 0, 0);
            ok = intDoRequest(intType[u], pos);
        }
        intStatus[u] = ok;
        if (ok) {
            logPrint(2, "taskINT: RESET on %s done", intName[u]);
            intTrapFanStatus(u, 1);
            intMode[u] = 2;
        } else {
            logPrint(3, "taskINT: RESET on %s failed", intName[u]);
            intTrapFanStatus(u, 0);
            intMode[u] = 0;
            intTime[u] = INT_WAIT_TICKS;
        }
        break;
    }
    case 2:
    case 3:
    case 4: {
        int led = intMode[u] - 2;
        intFillAirRequest(intType[u], INT_CMD_SET_LED, led, 0, 0, 15);
        if (!intDoRequest(intType[u], pos)) {
            intFanFailed(u, "taskINT: SET LED on %s failed");
        } else if (intMode[u] == 4) {
            intMode[u] = 10;
            intTime[u] = INT_WAIT_TICKS;
        } else {
            ++intMode[u];
        }
        break;
    }
    case 10:
    case 11: {
        intFillAirRequest(intType[u], INT_CMD_GET_FAN, 0, 0, 0, 0);
        int32_t value = 0;
        // A reply without the value is no answer to the question.
        if (!intDoRequest(intType[u], pos) || !intFanValue(intType[u], &value) ||
            (intMode[u] == 11 && value == INT_FAN_MAX && value != preset)) {
            intFanFailed(u, "taskINT: GET FAN on %s failed");
            break;
        }
        intValue[u] = value;
        intMode[u] = value == preset ? 13 : 12;
        break;
    }
    case 12:
        intFillAirRequest(intType[u], INT_CMD_SET_FAN, preset, 0, 0, 0);
        if (!intDoRequest(intType[u], pos)) {
            intFanFailed(u, "taskINT: SET FAN on %s failed");
            break;
        }
        intMode[u] = 13;
        if (mibTrapFanSpeed[u] != preset) intDoTrapFan(u, 1, preset);
        break;
    case 13: {
        IntLed led = intLedOf(preset);
        intFillAirRequest(intType[u], INT_CMD_SET_LED, 1, led.b, led.c2, led.d);
        intDoRequest(intType[u], pos);
        intMode[u] = 11;
        intTime[u] = INT_WAIT_TICKS;
        break;
    }
    default:
        break;
    }
}

void intPowerStep(int u) {
    intFillPowerRequest(0, 0, 0);
    int ok = intDoRequest(INT_TYPE_BIN, intPort[u]);
    intStatus[u] = ok;
    bool running = intMode[u] == INT_MODE_POWER_RUNNING;
    if (!ok) {
        // The first failure reports the supplies as off, a failure after an
        // answer as not answering.
        logPrint(3, "taskINT: GET STATUS on %s failed", intName[u]);
        for (int s = 0; s < INT_SUPPLIES; ++s)
            if (mibTrapPowerStatus[s] != 0) intDoTrapPower(s, running ? 4 : 0);
        intMode[u] = INT_MODE_POWER_FIRST;
    } else {
        logPrint(1, "taskINT: GET STATUS on %s done", intName[u]);
        int present = intSupplies();
        const uint8_t* r = rbIntRequest.request.data;
        for (int s = 0; s < INT_SUPPLIES; ++s) {
            if (s < present) {
                int32_t state = r[INT_POWER_FIRST_BYTE + s] & 3;
                if (mibTrapPowerStatus[s] != state) intDoTrapPower(s, state);
            } else if (!running) {
                mibTrapPowerStatus[s] = 0;
            }
        }
        intMode[u] = INT_MODE_POWER_RUNNING;
    }
    intTime[u] = INT_WAIT_TICKS;
}

// A request handed over by the switching task: the frame in the buffer's
// received block goes to the unit named by its third word, in the binary
// frame; the unit's reply (or NAK) becomes the buffer's answer.
void intServe(BinRequestBuffer* buffer, void*) {
    uint32_t unit = buffer->channel;
    const ComData& in = buffer->request;
    if (unit >= 1 && unit <= static_cast<uint32_t>(INT_UNITS) && in.count > 0 && in.count <= COM_DATA_SIZE) {
        comClearAll(&comIntUart);
        ComData& tx = comIntUart.tx;
        tx.pos = in.pos;
        tx.count = in.count;
        memcpy(tx.data, in.data, static_cast<size_t>(in.count));
        intDoRequest(INT_TYPE_BIN, static_cast<int>(unit));
    } else {
        // No unit to ask: the request fails as an exchange that failed.
        intReplyByte(BIN_NAK);
    }
    const ComData& reply = rbIntRequest.request;
    ComData& out = buffer->answer;
    out.pos = 0;
    out.count = reply.count;
    memcpy(out.data, reply.data, static_cast<size_t>(reply.count));
}

// The loop: ticks every 1000 ms of the clock, requests served between them
// as they come. A tick that took longer than a period (units that do not
// answer) is followed by the next at once, so the ticks keep their times; a
// loop that has fallen behind by more than one tick (the clock set ahead)
// goes on from the present instead of catching up.
void intLoop() {
    int lastTick = clockMS();
    while (mainRunning()) {
        int left = INT_TICK_MS - intSince(&lastTick);
        if (left > 0) {
            int wait = left < INT_STOP_LOOK_MS ? left : INT_STOP_LOOK_MS;
            if (pipeServeWait(&pdSwitchIntRequest, wait, intServe, nullptr, TASK_INT) < 0) sleepMS(wait);
            continue;
        }
        intTick();
        lastTick += INT_TICK_MS;
        if (intSince(&lastTick) >= 2 * INT_TICK_MS) lastTick = clockMS() - INT_TICK_MS;
    }
}

}  // namespace

void intInit() {
    for (int u = 0; u < INT_UNITS; ++u) {
        intPort[u] = u + 1;
        intType[u] = INT_TYPE_BIN;
        intTime[u] = 0;
        intStatus[u] = 0;
    }
    intMode[0] = intMode[1] = 1;
    intMode[2] = INT_MODE_POWER_FIRST;
    for (int u = 0; u < INT_FANS; ++u) {
        intValue[u] = 0;
        mibTrapFanStatus[u] = -1;
        mibTrapFanSpeed[u] = 0;
    }
    for (auto& s : mibTrapPowerStatus) s = -1;
}

void intTick() {
    for (int u = 0; u < INT_UNITS; ++u) {
        if (intTime[u] > 0) --intTime[u];
        if (intTime[u] != 0 || intMode[u] >= INT_MODE_OFF) continue;
        if (u < INT_FANS) intFanStep(u);
        else intPowerStep(u);
    }
}

int intDoRequest(int type, int position) {
    const char* name = intPortName(position);
    pioIntSelect(position);
    int ok = 0;
    if (comOpen(&comIntUart, B115200) != 0) {
        logPrint(4, "intDoRequest(): comOpen failed");
    } else if (comWriteTX(&comIntUart) != 0) {
        logPrint(4, "intDoRequest(): comWriteTX failed");
    } else {
        ok = type == INT_TYPE_STX ? intStxExchange(name) : intBinExchange();
    }
    if (!ok) intReplyByte(BIN_NAK);
    pioIntSelect(0);
    return ok;
}

int intFillAirRequest(int type, int command, int a, int b, int c2, int d) {
    comClearAll(&comIntUart);
    ComData* tx = &comIntUart.tx;
    if (type == INT_TYPE_STX) {
        uint8_t f[INT_STX_FRAME] = {BIN_STX,
                                    static_cast<uint8_t>(command),
                                    static_cast<uint8_t>(a),
                                    static_cast<uint8_t>(b),
                                    static_cast<uint8_t>(c2),
                                    static_cast<uint8_t>(d),
                                    0,
                                    BIN_ETX};
        int sum = 0;
        for (int i = 0; i < INT_STX_FRAME; ++i)
            if (i != 6) sum += f[i];
        f[6] = static_cast<uint8_t>(sum);
        comPutTX(&comIntUart, f, INT_STX_FRAME);
        return f[6];
    }
    int length = 6;
    if (command == INT_CMD_CONTROL || command == INT_CMD_SET_FAN) length = 7;
    else if (command == INT_CMD_SET_LED) length = 10;
    comFill8U(tx, BIN_ESC);
    comFill8U(tx, '{');
    comFill8U(tx, 'J');
    comFill16U(tx, static_cast<uint16_t>(length));
    comFill8U(tx, static_cast<uint8_t>(command));
    if (length >= 7) comFill8U(tx, static_cast<uint8_t>(a));
    if (length == 10) {
        comFill8U(tx, static_cast<uint8_t>(b));
        comFill8U(tx, static_cast<uint8_t>(c2));
        comFill8U(tx, static_cast<uint8_t>(d));
    }
    return 0;
}

int intFillPowerRequest(int a, int b, int c) {
    comClearAll(&comIntUart);
    ComData* tx = &comIntUart.tx;
    bool withC = b == 32;
    comFill8U(tx, BIN_ESC);
    comFill8U(tx, '{');
    comFill8U(tx, 'I');
    comFill16U(tx, static_cast<uint16_t>(withC ? 8 : 7));
    comFill8U(tx, static_cast<uint8_t>(a));
    comFill8U(tx, static_cast<uint8_t>(b));
    if (withC) comFill8U(tx, static_cast<uint8_t>(c));
    return 0;
}

int intDoTrapFan(int unit, int status, int preset) {
    if (unit < 0 || unit >= INT_FANS) return 0;
    mibTrapFanStatus[unit] = status;
    mibTrapFanSpeed[unit] = preset;
    if (!lanTrapEnabled(INT_GATE_FAN << unit)) return 0;
    const SnmpTrapVar v[] = {{INT_TRAP_FAN + 2 * unit, static_cast<uint32_t>(status)},
                             {INT_TRAP_FAN + 2 * unit + 1, static_cast<uint32_t>(preset)}};
    snmpSendTrap(INT_TRAP_FAN + unit, v, 2);
    return 0;
}

int intDoTrapPower(int supply, int status) {
    if (supply < 0 || supply >= INT_SUPPLIES) return 0;
    mibTrapPowerStatus[supply] = status;
    if (!lanTrapEnabled(INT_GATE_POWER << supply)) return 0;
    const SnmpTrapVar v[] = {{INT_TRAP_POWER + supply, static_cast<uint32_t>(status)}};
    snmpSendTrap(INT_TRAP_POWER + supply, v, 1);
    return 0;
}

void* taskINT(void*) {
    TaskEntry& self = taskData[TASK_INT];
    logPrint(2, "taskINT: starting");
    self.state = TASK_STARTING;
    if (comOpen(&comIntUart, B115200) == 0) {
        intInit();
        logPrint(2, "taskINT: ready");
        self.ready = -1;
        intLoop();
    }
    comClose(&comIntUart);
    logPrint(3, "taskINT: stopped");
    self.state = TASK_STOPPED;
    self.ready = 0;
    return nullptr;
}
