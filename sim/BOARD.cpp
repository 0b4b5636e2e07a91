// The simulated board logic device.
//
// Chassis keys (absent keys take the value in brackets):
//   front-switch on|off        front switch, IN bit 8 (off)
//   jumpers JP1 JP2 JP3|none   jumpers that are set, IN bits 0-2 low while
//                              set; several lines add up (none)
//   roles 00|01|10|11          role pins, IN bits 7-6 (00)
//   loopback on|off            IN bit 30 follows OUT bit 30 (off)
//   brisa on|off               48/80-port brisa chassis, IN bit 4 (off)
//   pin8 on|off                8-port matrix pin, IN bit 5 (off)
//   partner-active on|off      partner board of a pair active, IN bit 11,
//                              low while active (off)
//   partner-cpu on|off         partner CPU's ready line, IN bit 12, low
//                              while active (off)
//   partner-wire FILE first|second
//                              the partner lines come from a second
//                              instance: both map FILE (shared), each side
//                              keeps its PID and its OUT word there, written
//                              on every OUT change; IN bit 11 follows the
//                              other side's OUT bit 10 and IN bit 12 its OUT
//                              bit 11. A side that is gone (its lock on the
//                              file released, so also a killed process)
//                              reads inactive. Replaces partner-active and
//                              partner-cpu. Control: partner-wire cut|join
//                              forces the inputs inactive or lets them follow
//                              the wire again.
//   version TEXT               logic version, up to 30 characters; absent:
//                              the device does not answer the version read
//
// Protocol, one SPI message each, multi-byte values least significant byte
// first: 0x00 r + n clocks reads n bytes from register address r on; 0x01 r
// data writes from address r on (only OUT 14-17 and CTS 18-22 take data);
// 0x03 0x00 + 30 clocks reads the version text. Addresses: IN 0-3, RDY 4-8,
// RTS 9-13, OUT 14-17, CTS 18-22; other addresses read 0. The reply bytes
// clocked out during the command bytes are 0.
//
// Choices where the hardware leaves a detail open:
// - OUT powers up at 0x00031DF8 (every line inactive, the firmware's own
//   initial word) and CTS at all ones, so the first writes only show changes.
// - IN bits without a meaning read 0. RDY and RTS bits above line 36 read 1.
// - A message with an unknown command, one shorter than its command bytes, or
//   a version read while no version is configured fails (the platform layer
//   reports EIO), as a logic without that command gives no answer.
#include "BOARD.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include "PLAT.h"
#include "SIM.h"

namespace {

constexpr uint32_t BOARD_OUT_POWERUP = 0x00031DF8;
constexpr uint32_t BOARD_LED_MASK = 0x000001FF;
constexpr uint32_t BOARD_WD_BIT = 1u << 25;
constexpr uint32_t BOARD_LOOP_BIT = 1u << 30;
constexpr uint32_t BOARD_SWITCH_BIT = 1u << 8;
constexpr uint32_t BOARD_BCAST_BIT = 1u << 16;
constexpr int BOARD_REG_IN = 0, BOARD_REG_RDY = 4, BOARD_REG_RTS = 9, BOARD_REG_OUT = 14,
              BOARD_REG_CTS = 18, BOARD_REG_END = 23;
constexpr int BOARD_RDY_LINES = 36, BOARD_CTS_LINES = 40;
constexpr uint32_t BOARD_PARTNER_ACTIVE_BIT = 1u << 11;   // IN, low while the partner is active
constexpr uint32_t BOARD_PARTNER_CPU_BIT = 1u << 12;      // IN, low while the partner CPU is ready
constexpr uint32_t BOARD_NOT_READY_BIT = 1u << 10;        // OUT, low while this board is ready
constexpr uint32_t BOARD_CPU_READY_BIT = 1u << 11;        // OUT, low while this CPU is ready

// The file both instances of a pair map. Each side holds a write lock on
// its own byte of the lock area while it runs; the kernel drops it with the
// process, so a side that is gone reads inactive in any namespace.
struct BoardWireFile {
    uint32_t magic;
    int32_t pid[2];
    uint32_t out[2];
};
constexpr uint32_t BOARD_WIRE_MAGIC = 0x57495245;
constexpr off_t BOARD_WIRE_LOCK = 4096;   // lock bytes 4096 (first) and 4097 (second)

struct BoardWire {
    int fd = -1;
    int side = 0;                          // 0 first, 1 second
    BoardWireFile* map = nullptr;
    bool cut = false;
};
BoardWire boardWire;

struct SimBoard {
    bool present;
    bool loopback;
    bool hasVersion;
    char version[30];
    uint32_t in;            // wire levels of IN apart from bit 30
    uint32_t out;
    uint8_t cts[5];
    uint64_t rdyActive;     // bit n-1: line n active
    uint64_t rdyFlap;       // lines that change after every read of RDY
    uint64_t rtsActive;
    int transfers;
    int wdToggles;
    int histStart;          // ring of LED and watchdog events
    int histCount;
    SimBoardEvent hist[SIM_BOARD_HISTORY];
};

std::mutex simBoardLock;
SimBoard simBoard;
SimBoard simBoardNext;   // built by simBoardInit before it replaces the device

// 1 while the other side of the wire holds its lock.
bool boardWireOtherAlive() {
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = BOARD_WIRE_LOCK + (1 - boardWire.side);
    lk.l_len = 1;
    if (fcntl(boardWire.fd, F_GETLK, &lk) != 0) return false;
    return lk.l_type != F_UNLCK;
}

uint32_t boardInLocked() {
    uint32_t in = simBoard.in & ~BOARD_LOOP_BIT;
    if (simBoard.loopback && (simBoard.out & BOARD_LOOP_BIT) != 0) in |= BOARD_LOOP_BIT;
    if (boardWire.map != nullptr) {
        in |= BOARD_PARTNER_ACTIVE_BIT | BOARD_PARTNER_CPU_BIT;
        if (!boardWire.cut && boardWireOtherAlive()) {
            uint32_t other = __atomic_load_n(&boardWire.map->out[1 - boardWire.side], __ATOMIC_ACQUIRE);
            if ((other & BOARD_NOT_READY_BIT) == 0) in &= ~BOARD_PARTNER_ACTIVE_BIT;
            if ((other & BOARD_CPU_READY_BIT) == 0) in &= ~BOARD_PARTNER_CPU_BIT;
        }
    }
    return in;
}

// Byte at a register address as a read answers it.
uint8_t boardByteLocked(int addr) {
    if (addr >= BOARD_REG_IN && addr < BOARD_REG_RDY) {
        return static_cast<uint8_t>(boardInLocked() >> (8 * (addr - BOARD_REG_IN)));
    }
    if (addr >= BOARD_REG_RDY && addr < BOARD_REG_OUT) {
        bool rdy = addr < BOARD_REG_RTS;
        int i = addr - (rdy ? BOARD_REG_RDY : BOARD_REG_RTS);
        uint64_t active = rdy ? simBoard.rdyActive : simBoard.rtsActive;
        uint8_t b = static_cast<uint8_t>(~(active >> (8 * i)));
        if (i == 4) b |= 0xF0;   // only lines 33-36 in the fifth byte
        return b;
    }
    if (addr >= BOARD_REG_OUT && addr < BOARD_REG_CTS) {
        return static_cast<uint8_t>(simBoard.out >> (8 * (addr - BOARD_REG_OUT)));
    }
    if (addr >= BOARD_REG_CTS && addr < BOARD_REG_END) return simBoard.cts[addr - BOARD_REG_CTS];
    return 0;
}

void boardSetOutLocked(uint32_t value) {
    uint32_t changed = simBoard.out ^ value;
    simBoard.out = value;
    if (boardWire.map != nullptr) __atomic_store_n(&boardWire.map->out[boardWire.side], value, __ATOMIC_RELEASE);
    if ((changed & BOARD_WD_BIT) != 0) ++simBoard.wdToggles;
    if ((changed & (BOARD_LED_MASK | BOARD_WD_BIT)) == 0) return;
    struct timeval tv;
    platTimeOfDay(&tv);
    int slot = (simBoard.histStart + simBoard.histCount) % SIM_BOARD_HISTORY;
    if (simBoard.histCount == SIM_BOARD_HISTORY) {
        simBoard.histStart = (simBoard.histStart + 1) % SIM_BOARD_HISTORY;
    } else {
        ++simBoard.histCount;
    }
    simBoard.hist[slot].us = static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    simBoard.hist[slot].out = value;
}

void boardWriteLocked(int addr, const uint8_t* data, int n) {
    uint32_t out = simBoard.out;
    for (int i = 0; i < n; ++i, ++addr) {
        if (addr >= BOARD_REG_OUT && addr < BOARD_REG_CTS) {
            int shift = 8 * (addr - BOARD_REG_OUT);
            out = (out & ~(0xFFu << shift)) | (static_cast<uint32_t>(data[i]) << shift);
        } else if (addr >= BOARD_REG_CTS && addr < BOARD_REG_END) {
            simBoard.cts[addr - BOARD_REG_CTS] = data[i];
        }
    }
    if (out != simBoard.out) boardSetOutLocked(out);
}

// ----- chassis keys --------------------------------------------------------

int boardOnOff(const char* key, bool fallback, bool* result) {
    *result = fallback;
    const char* v = simValue(key);
    if (v == nullptr) return 0;
    static const char* const yes[] = {"on", "yes", "1", "true"};
    static const char* const no[] = {"off", "no", "0", "false"};
    for (const char* w : yes) {
        if (strcasecmp(v, w) == 0) { *result = true; return 0; }
    }
    for (const char* w : no) {
        if (strcasecmp(v, w) == 0) { *result = false; return 0; }
    }
    simValueFault(v, "%s: \"%s\" is not on or off", key, v);
    return 1;
}

struct JumperScan {
    uint32_t set;   // IN bits of the jumpers that are set
    int errors;
};

void boardJumperLine(const char* value, void* ctx) {
    JumperScan* scan = static_cast<JumperScan*>(ctx);
    char text[128];
    snprintf(text, sizeof(text), "%s", value);
    char* save = nullptr;
    for (char* w = strtok_r(text, " \t", &save); w != nullptr; w = strtok_r(nullptr, " \t", &save)) {
        if (strcasecmp(w, "JP1") == 0) scan->set |= 1u;
        else if (strcasecmp(w, "JP2") == 0) scan->set |= 2u;
        else if (strcasecmp(w, "JP3") == 0) scan->set |= 4u;
        else if (strcasecmp(w, "none") != 0) {
            simValueFault(value, "jumpers: unknown jumper \"%s\"", w);
            ++scan->errors;
        }
    }
}

void boardWireClose() {
    if (boardWire.map != nullptr) munmap(boardWire.map, sizeof(BoardWireFile));
    if (boardWire.fd >= 0) close(boardWire.fd);
    boardWire = BoardWire{};
}

// partner-wire FILE first|second: maps the file and takes this side's lock.
// 0, or 1 for a bad value or a file that cannot be used.
int boardWireOpen(const char* value, uint32_t out) {
    char path[256], role[16];
    if (sscanf(value, "%255s %15s", path, role) != 2 || (strcmp(role, "first") != 0 && strcmp(role, "second") != 0)) {
        simValueFault(value, "partner-wire: \"%s\" is not FILE first|second", value);
        return 1;
    }
    BoardWire w;
    w.side = strcmp(role, "first") == 0 ? 0 : 1;
    w.fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (w.fd < 0 || ftruncate(w.fd, BOARD_WIRE_LOCK + 2) != 0) {
        simValueFault(value, "partner-wire: %s: %s", path, strerror(errno));
        if (w.fd >= 0) close(w.fd);
        return 1;
    }
    struct flock lk {};
    lk.l_type = F_WRLCK;
    lk.l_whence = SEEK_SET;
    lk.l_start = BOARD_WIRE_LOCK + w.side;
    lk.l_len = 1;
    void* m = mmap(nullptr, sizeof(BoardWireFile), PROT_READ | PROT_WRITE, MAP_SHARED, w.fd, 0);
    if (m == MAP_FAILED || fcntl(w.fd, F_SETLK, &lk) != 0) {
        simValueFault(value, "partner-wire: %s: the %s side is taken or the file cannot be mapped", path, role);
        if (m != MAP_FAILED) munmap(m, sizeof(BoardWireFile));
        close(w.fd);
        return 1;
    }
    w.map = static_cast<BoardWireFile*>(m);
    w.map->magic = BOARD_WIRE_MAGIC;
    __atomic_store_n(&w.map->pid[w.side], static_cast<int32_t>(getpid()), __ATOMIC_RELEASE);
    __atomic_store_n(&w.map->out[w.side], out, __ATOMIC_RELEASE);
    boardWire = w;
    return 0;
}

// Fills the key-given fields of a fresh device record.
int boardReadKeys(SimBoard* board) {
    int errors = 0;
    bool on = false;
    uint32_t in = 0;

    JumperScan jumpers = {0, 0};
    simEach("jumpers", boardJumperLine, &jumpers);
    errors += jumpers.errors;
    in |= 0x7u & ~jumpers.set;

    errors += boardOnOff("brisa", false, &on);
    if (on) in |= 1u << 4;
    errors += boardOnOff("pin8", false, &on);
    if (on) in |= 1u << 5;

    const char* roles = simValue("roles");
    if (roles != nullptr) {
        if (strlen(roles) == 2 && (roles[0] == '0' || roles[0] == '1') && (roles[1] == '0' || roles[1] == '1')) {
            in |= static_cast<uint32_t>(((roles[0] - '0') << 7) | ((roles[1] - '0') << 6));
        } else {
            simValueFault(roles, "roles: \"%s\" is not 00, 01, 10 or 11", roles);
            ++errors;
        }
    }

    errors += boardOnOff("front-switch", false, &on);
    if (on) in |= BOARD_SWITCH_BIT;
    errors += boardOnOff("partner-active", false, &on);
    if (!on) in |= 1u << 11;
    errors += boardOnOff("partner-cpu", false, &on);
    if (!on) in |= 1u << 12;
    errors += boardOnOff("loopback", false, &board->loopback);
    board->in = in;

    const char* version = simValue("version");
    if (version != nullptr) {
        size_t n = strlen(version);
        if (n > sizeof(board->version)) {
            simValueFault(version, "version: longer than 30 characters");
            ++errors;
        } else {
            memcpy(board->version, version, n);
            board->hasVersion = true;
        }
    }
    return errors;
}

// ----- control command and state --------------------------------------------

constexpr char BOARD_FRONT_SWITCH_USAGE[] = "front-switch on|off";

void boardCommandFrontSwitch(int argc, char** argv, SimReply* reply) {
    if (argc == 2 && (strcmp(argv[1], "on") == 0 || strcmp(argv[1], "off") == 0)) {
        simBoardSetFrontSwitch(strcmp(argv[1], "on") == 0);
        simReplyf(reply, "ok\n");
        return;
    }
    simReplyUsage(reply, BOARD_FRONT_SWITCH_USAGE);
}

constexpr char BOARD_PARTNER_WIRE_USAGE[] = "partner-wire cut|join";

void boardCommandPartnerWire(int argc, char** argv, SimReply* reply) {
    if (argc == 2 && (strcmp(argv[1], "cut") == 0 || strcmp(argv[1], "join") == 0)) {
        std::lock_guard<std::mutex> lock(simBoardLock);
        if (boardWire.map == nullptr) {
            simReplyf(reply, "error: no partner-wire in the chassis\n");
            return;
        }
        boardWire.cut = strcmp(argv[1], "cut") == 0;
        simReplyf(reply, "ok\n");
        return;
    }
    simReplyUsage(reply, BOARD_PARTNER_WIRE_USAGE);
}

void boardState(SimReply* reply) {
    uint32_t out, in;
    int toggles;
    {
        std::lock_guard<std::mutex> lock(simBoardLock);
        out = simBoard.out;
        in = boardInLocked();
        toggles = simBoard.wdToggles;
    }
    static const char* const names[9] = {"LED1", "LED2", "LED3", "UGREEN", "URED",
                                         "UBLUE", "LGREEN", "LRED", "LBLUE"};
    char line[160];
    size_t len = 0;
    len += snprintf(line + len, sizeof(line) - len, "leds:");
    for (int bit = 0; bit < 9; ++bit) {
        bool high = (out >> bit) & 1u;
        bool lit = bit < 3 ? high : !high;   // LEDs 1-3 light on 1, the coloured ones on 0
        len += snprintf(line + len, sizeof(line) - len, " %s=%s", names[bit], lit ? "on" : "off");
    }
    simReplyf(reply, "%s\n", line);
    simReplyf(reply, "watchdog toggles: %d\n", toggles);
    simReplyf(reply, "front switch: %s\n", (in & BOARD_SWITCH_BIT) ? "on" : "off");
    simReplyf(reply, "out: 0x%08X\n", out);
    simReplyf(reply, "in: 0x%08X\n", in);
}

}  // namespace

int simBoardInit() {
    memset(&simBoardNext, 0, sizeof(simBoardNext));
    simBoardNext.out = BOARD_OUT_POWERUP;
    memset(simBoardNext.cts, 0xFF, sizeof(simBoardNext.cts));
    int errors = boardReadKeys(&simBoardNext);
    simBoardNext.present = true;
    {
        std::lock_guard<std::mutex> lock(simBoardLock);
        boardWireClose();
        const char* wire = simValue("partner-wire");
        if (wire != nullptr) errors += boardWireOpen(wire, simBoardNext.out);
        simBoard = simBoardNext;
    }
    simAddCommand("front-switch", boardCommandFrontSwitch, BOARD_FRONT_SWITCH_USAGE);
    simAddCommand("partner-wire", boardCommandPartnerWire, BOARD_PARTNER_WIRE_USAGE);
    simAddState(boardState);
    return errors == 0 ? 0 : 1;
}

void simBoardStop() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    simBoard.present = false;
    boardWireClose();   // the partner reads this side as gone
}

bool simBoardPresent() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return simBoard.present;
}

namespace {

std::atomic<SimBoardHook> boardBroadcastHook{nullptr};

int boardSpiLocked(const uint8_t* mosi, uint8_t* miso, int len) {
    if (!simBoard.present || mosi == nullptr || miso == nullptr || len < 2) return -1;
    ++simBoard.transfers;
    memset(miso, 0, static_cast<size_t>(len));
    int reg = mosi[1];
    switch (mosi[0]) {
    case 0x00:
        for (int i = 2; i < len; ++i) miso[i] = boardByteLocked(reg + i - 2);
        if (reg == BOARD_REG_RDY) simBoard.rdyActive ^= simBoard.rdyFlap;
        return len;
    case 0x01:
        boardWriteLocked(reg, mosi + 2, len - 2);
        return len;
    case 0x03:
        if (!simBoard.hasVersion) return -1;
        for (int i = 2; i < len && i - 2 < static_cast<int>(sizeof(simBoard.version)); ++i) {
            miso[i] = static_cast<uint8_t>(simBoard.version[i - 2]);
        }
        return len;
    default:
        return -1;
    }
}

}  // namespace

int simBoardSpi(const uint8_t* mosi, uint8_t* miso, int len) {
    int result;
    bool changed;
    {
        std::lock_guard<std::mutex> lock(simBoardLock);
        uint32_t before = simBoard.out;
        result = boardSpiLocked(mosi, miso, len);
        changed = ((before ^ simBoard.out) & BOARD_BCAST_BIT) != 0;
    }
    // Outside the lock: the hook may read the lines itself.
    SimBoardHook hook = boardBroadcastHook;
    if (changed && hook != nullptr) hook();
    return result;
}

void simBoardSetBroadcastHook(SimBoardHook hook) { boardBroadcastHook = hook; }

int simBoardHistoryCount() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return simBoard.histCount;
}

bool simBoardHistory(int index, SimBoardEvent* event) {
    std::lock_guard<std::mutex> lock(simBoardLock);
    if (event == nullptr || index < 0 || index >= simBoard.histCount) return false;
    *event = simBoard.hist[(simBoard.histStart + index) % SIM_BOARD_HISTORY];
    return true;
}

int simBoardWatchdogToggles() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return simBoard.wdToggles;
}

int simBoardTransfers() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return simBoard.transfers;
}

uint32_t simBoardOut() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return simBoard.out;
}

uint32_t simBoardIn() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return boardInLocked();
}

void simBoardSetIn(uint32_t mask, uint32_t value) {
    std::lock_guard<std::mutex> lock(simBoardLock);
    mask &= ~BOARD_LOOP_BIT;
    simBoard.in = (simBoard.in & ~mask) | (value & mask);
}

void simBoardSetFrontSwitch(bool on) {
    simBoardSetIn(BOARD_SWITCH_BIT, on ? BOARD_SWITCH_BIT : 0);
}

bool simBoardFrontSwitch() {
    return (simBoardIn() & BOARD_SWITCH_BIT) != 0;
}

void simBoardSetRdy(int line, bool active) {
    if (line < 1 || line > BOARD_RDY_LINES) return;
    std::lock_guard<std::mutex> lock(simBoardLock);
    uint64_t bit = 1ull << (line - 1);
    simBoard.rdyActive = active ? (simBoard.rdyActive | bit) : (simBoard.rdyActive & ~bit);
}

void simBoardFlapRdy(int line, bool flap) {
    if (line < 1 || line > BOARD_RDY_LINES) return;
    std::lock_guard<std::mutex> lock(simBoardLock);
    uint64_t bit = 1ull << (line - 1);
    simBoard.rdyFlap = flap ? (simBoard.rdyFlap | bit) : (simBoard.rdyFlap & ~bit);
}

void simBoardSetRts(int line, bool active) {
    if (line < 1 || line > BOARD_RDY_LINES) return;
    std::lock_guard<std::mutex> lock(simBoardLock);
    uint64_t bit = 1ull << (line - 1);
    simBoard.rtsActive = active ? (simBoard.rtsActive | bit) : (simBoard.rtsActive & ~bit);
}

void simBoardCts(uint32_t* word1, uint32_t* word2) {
    std::lock_guard<std::mutex> lock(simBoardLock);
    if (word1 != nullptr) {
        *word1 = static_cast<uint32_t>(simBoard.cts[0]) | (static_cast<uint32_t>(simBoard.cts[1]) << 8) |
                 (static_cast<uint32_t>(simBoard.cts[2]) << 16) | (static_cast<uint32_t>(simBoard.cts[3]) << 24);
    }
    if (word2 != nullptr) *word2 = simBoard.cts[4];
}

bool simBoardCtsActive(int line) {
    if (line < 1 || line > BOARD_CTS_LINES) return false;
    std::lock_guard<std::mutex> lock(simBoardLock);
    return (simBoard.cts[(line - 1) / 8] & (1u << ((line - 1) % 8))) == 0;
}

bool simBoardBroadcastActive() {
    std::lock_guard<std::mutex> lock(simBoardLock);
    return (simBoard.out & BOARD_BCAST_BIT) == 0;
}
