// The simulated I/O boards on the shared I/O-board bus.
//
// Chassis keys:
//   board SLOT [version TEXT] [speed BAUD]
//       a board in the chassis slot SLOT (1 to 72). TEXT is its version
//       text, the rest of the line up to a "speed" word (blanks kept, at
//       most 30 characters; "ZIO8DVIA SYS 1 F01.00 01.01.26" when absent).
//       BAUD is the fastest rate it runs the bus at, 200000 or 460800
//       (460800 when absent).
//   extender PORT cpu|con [ID]
//       a computer or console extender on the chassis port PORT, whose
//       board must be listed; ID 90000000 + PORT when absent.
//   pace on|off
//       bytes on the bus take the time of the line's rate, ten bit times a
//       byte, both ways (off).
//
// Bus. Every board sees every byte. At the first byte of a frame the boards
// that listen are fixed: all boards while the broadcast line is active, else
// those whose CTS line is active. Addressed by the broadcast line a board
// that takes the frame raises its RTS line and holds it until the broadcast
// line goes inactive or the next frame begins; alone on its CTS line it
// answers ACK, NAK or an answer frame, unless its CTS line went inactive
// before the answer was out (the CPU board gave up waiting: a late answer
// would be read as the next board's). A board whose rate differs from the
// line's (as the CPU board set it up) cannot read the frame and takes
// nothing. A frame whose bytes stop for 50 ms is dropped.
//
// Choices where the boards' firmware leaves a detail open:
// - A board starts at 200000 baud with module kind 0x201, second word 0 and
//   status 0x3 (running), with 0x40 when it runs the fast bus too. The
//   configuration stamp ('(R') adds 0x4, the module ID ('{A') 0x8; a board
//   that stored a stamp or an ID starts with them. '{P'
//   with a rate it does not run is answered NAK; otherwise the ACK goes out
//   at the old rate and the board listens at the new one after it.
// - Record frames ('(F' '(H' '(J' '(L' '(N' '(P' '(Z' '(f' '(q', first and
//   count at 5 and 7) and blocks ('(B' '(D' '(R' '(T' '(X' '<I') are stored
//   in the board's copy of the configuration record, module list, stamp,
//   time, file entries and EEPROM texts (blocks 1 to 14 and 257). A frame
//   out of range or shorter than it says is answered NAK and stores nothing.
// - '{M' holds the port records of later '(F' frames; '{L' applies them.
// - Port status ('}D'): 0x1 for every port, 0x2041 with an extender (link up,
//   extender port). The extender index is that of the record in use with the
//   extender's ID in the board's extender table, else -(position + 1) with
//   the extender's record (ID, type 0x20001 computer or 0x10002 console,
//   online) in the board's holding slot, read with '(K' and a negative first.
// - Queued requests ('{B'): whole frames up to 8176 bytes a batch, the last
//   batch marked; '{C' drops the batch last sent.
// - KVM frames ('[f' 9 bytes, '[j' 13 bytes) are taken and acknowledged:
//   the board sets the KVM mode in its copy of the extender records by the
//   CPU board's own rule (cfgExtSetKVMFlag).
// - '{G' is taken and acknowledged; when it is addressed to the board (P1
//   its slot or 255), command 8 shuts the board down (RDY inactive, it
//   takes no frames until it is taken out and put back) and command 2
//   starts it over (RDY inactive for 3 s of the simulation's clock, then
//   it runs as at power-on with what it stored), each once the acknowledge
//   is out.
// - System frames ('<'): '<A' is answered '>A' with the board's version
//   text, '<G' '>G' with its first word, '<H' '>H' with its EEPROM text,
//   '<O' '>O' with its serial number (BCD 1SS for slot SS until '<P'
//   writes one), '<N' '>N' with one entry (the first word and ".UPD"),
//   '<T' '>T' with the ID and the address and no bytes, '<U' '>U' with a
//   file system of 4096 blocks of 512 bytes, half of them free. Update
//   ('<B' '<C' '<D') and reset ('<E') are acknowledged and change nothing;
//   '<I' and '<P' store the text and the serial. The file transfer keeps
//   one file of up to 16384 bytes in memory: '<J' mode 4 starts it empty,
//   mode 3 reads it from the start, '<L' appends, '<K' reads, '<M' closes
//   (NAK when nothing is open).
// - An STX frame is taken and acknowledged; any other frame the board does
//   not know is answered NAK (alone) or not acknowledged (broadcast).
// - Stored: the copy of the configuration record, the module list, the
//   stamp and the module ID live in "<root>/sim/ioboardNN.store", mapped
//   into memory, so they outlast the process and a board taken out and put
//   back. Everything else starts afresh with the board.
// - Faults ("board fault"): silent takes and answers nothing; nak takes
//   nothing and answers NAK alone, and does not acknowledge broadcasts;
//   tail and empty answer a configuration block with the last bytes of the
//   record or with none (the block asked for is not sent).
// - The CPU board's own firmware file "/home/orvan/bin/ZEMRCPU.UPD" is
//   placed when the root has none, with the version number of the boards'
//   default version text (the release the chassis is built of).
//
// Control socket:
//   board insert SLOT [version TEXT] [speed BAUD]
//       a board put into an empty slot: without words the one taken out of
//       it, else a board of the words (as in the chassis key; blanks of the
//       version text collapse to one); the extenders of the slot's ports
//       stay on them.
//   board remove SLOT
//   board fault SLOT silent|nak|tail|empty|none
//   board fkey SLOT CON KEY [user USER]
//       a function key (1 to 32) pressed on the console CON of the board:
//       the console's own key, or the key of the user; queued as '{F'.
//   board log SLOT LEVEL TEXT
//       a log line of the board (level 0 to 7, up to 63 characters): '{H'.
//   board login SLOT USER PASSWORD
//       a directory login of a user asked for on the board's console: '{N'
//       (words A and B 0x41 and 0x42); the board takes the '}N' result.
//   board busy SLOT TIME
//       the board wants the bus for TIME x 10 ms: '{K'; it takes '}K'.
//   Each is queued as the board's console queues it, fetched with '{B'.
//   gridline up PORT FARPORT FARIP / gridline down PORT
//       a grid line to another matrix comes up on the port or goes: the port
//       reports 0x4041 (grid line, link, available) and its record, read
//       with '(E', holds the far port in extType and the far matrix's
//       address in ext. The chassis key "gridline PORT FARPORT FARIP" lays
//       one at start.
// State lines, one per board, with its last four frames (key, first+count
// of record frames, '*' when addressed by the broadcast line, the answer);
// "shut down" or "starting over" behind the ID when the board does not run;
// then the number of '{G' commands taken and the last eight (CMD/P1/P2):
//   board 2: status 0x0000004F rate 200000 fault none id 2 frames 31 last: (J 5+1* ACK {D ANS commands 1: 3/0/0
#include "IOBOARD.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <pthread.h>
#include <unistd.h>

#include "BOARD.h"
#include "CFG.h"
#include "MOD.h"
#include "PLAT.h"
#include "SERIAL.h"
#include "SIM.h"

namespace {

constexpr uint8_t IO_ESC = 0x1B, IO_STX = 0x02, IO_ETX = 0x03, IO_ACK = 0x06, IO_NAK = 0x15;
constexpr uint32_t IO_KIND = 0x201;
constexpr uint32_t IO_STATUS_RUNNING = 0x3, IO_STATUS_STAMP = 0x4, IO_STATUS_ID = 0x8, IO_STATUS_FAST = 0x40;
constexpr uint32_t IO_PORT_AVAILABLE = 0x1, IO_PORT_EXTENDER = 0x2041, IO_PORT_GRID = 0x4041;
constexpr uint32_t IO_PORT_STATUS_BITS = 0x100FFFF;   // the status part of a port record's flags
constexpr uint32_t IO_EXT_CPU_TYPE = 0x00020001, IO_EXT_CON_TYPE = 0x00010002;
constexpr int IO_FRAME_MAX = 8192;
constexpr int IO_GAP_MS = 50;
constexpr int IO_BATCH_MAX = 8176;
constexpr int IO_QUEUE_FRAMES = 64;
constexpr int IO_CMD_LOG = 8;            // '{G' commands kept per board
constexpr int IO_LOG_FRAME = 89;         // '{H'
constexpr int IO_LOG_TEXT = 64;
constexpr int IO_PASSWORD = 20;          // '{N' password bytes, NUL included
constexpr uint32_t IO_BIND_WORD_A = 0x41;   // the board's own words of '{N'
constexpr uint32_t IO_BIND_WORD_B = 0x42;
constexpr int IO_EEPROM_TEXTS = 15;         // blocks 1 to 14 and 257
constexpr int IO_LINES = 36;
constexpr int IO_MOD_ROWS = 255;
constexpr int IO_ENTRY_SIZE = 828;
constexpr char IO_DEFAULT_VERSION[] = "ZIO8DVIA SYS 1 F01.00 01.01.26";
constexpr int IO_KVM_FRAME = 9, IO_KVM_EX_FRAME = 13;
constexpr int64_t IO_BOOT_MS = 3000;      // a start over, on the simulation's clock
constexpr int IO_FILE_MAX = 16384;        // bytes of the board's transfer file
constexpr int IO_FILE_BLOCK = 8184;       // bytes of one '<K' or '<L'
constexpr uint32_t IO_FS_BLOCK = 512, IO_FS_BLOCKS = 4096, IO_FS_FREE = 2048;

struct SimIoPort {
    bool ext;
    bool cpu;
    uint32_t id;
    // A grid line to another matrix: its far port and the far matrix's
    // address (first octet in the low byte).
    bool grid;
    uint32_t farPort;
    uint32_t farIp;
};

// What a board keeps across a restart of the firmware: its copy of the
// configuration record, its module list, its stamp and its module ID, in a file per slot
// under the root ("/sim/ioboardNN.store") mapped into memory, so that every
// frame the board stores is kept at once, whichever way the process ends.
struct SimIoStore {
    char magic[8];
    uint32_t size;
    uint32_t stamp[6];
    uint32_t moduleId;      // as given by '{A'
    CfgRecord record;
    ModListEntry mods[IO_MOD_ROWS];
};
constexpr char IO_STORE_MAGIC[8] = {'Z', 'I', 'O', 'S', 'T', 'O', 'R', 'E'};

struct SimIoBoard {
    int slot;
    int line;
    char version[32];
    int maxRate;
    int rate;
    uint32_t status;
    int fault;
    bool rts;
    bool holding;
    SimIoStore* store;          // what it keeps across a restart
    bool storeMapped;           // store is the mapped file (else memory of its own)
    CfgPortRecord held[CFG_PORT_MAX];
    uint8_t entries[IO_ENTRY_SIZE];
    uint8_t time[7];
    char eeprom[IO_EEPROM_TEXTS][129];
    uint32_t command[3];
    uint32_t commands[IO_CMD_LOG][3];   // the last '{G' commands, oldest first
    int commandCount;                   // taken since the board was placed
    int64_t lastBusy;                   // time of the last '}K', -1 none
    int64_t lastBind;                   // result of the last '}N', -1 none
    int power;                  // SimIoPower
    int pending;                // power state to take once the acknowledge is out, 0 none
    int64_t bootDoneUs;         // end of a start over
    SimIoPort ports[8];
    CfgExtRecord newExt[8];
    uint8_t queue[IO_FRAME_MAX * 2];
    int queueLen[IO_QUEUE_FRAMES];
    int queueFrames;
    int queueBytes;
    int batchFrames;
    uint32_t serial;            // BCD, as '<O' answers it
    int fileMode;               // the transfer file: 0 none, 3 read, 4 write
    int fileSize;
    int filePos;
    uint8_t file[IO_FILE_MAX];
    SimIoFrame log[SIM_IO_FRAME_LOG];
    int logStart;
    int logCount;
    int logTotal;
};

std::mutex simIoMutex;                  // the boards and their records
SimIoBoard* simIo[SIM_IO_SLOTS + 1];
int simIoFirstSlot = 1;                 // slot of logic line 1
bool simIoPace = false;
std::atomic<bool> simIoRunning{false};
pthread_t simIoThread;            // a plain thread: the process may end while it runs
bool simIoThreadStarted = false;
std::atomic<uint64_t> simIoIn{0}, simIoOut{0};
bool simIoRegistered = false;

// ----- helpers ----------------------------------------------------------------

int64_t ioNowUs() { return simSerialNowUs(); }

uint16_t ioLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t ioLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
void ioPut16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void ioPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

SimIoBoard* ioBoard(int slot) { return (slot >= 1 && slot <= SIM_IO_SLOTS) ? simIo[slot] : nullptr; }

// Requests without a length field (fixed three bytes).
bool ioFixed(uint8_t server, uint8_t request) {
    static const char* const fixed[] = {"(C", "(Q", "(S", "(W", "(i", "(j", "[A", "[R", "[z",
                                        "{B", "{C", "{D", "{L", "{M", "{O"};
    for (const char* f : fixed)
        if (f[0] == server && f[1] == request) return true;
    return false;
}

// Time of n bytes on the wire at the line's rate, waited out before they
// count as arrived (or as sent).
SimLinePace simIoLine;
void ioPaceBytes(int n) { simSerialPaceBytes(&simIoLine, simIoPace, SIM_SERIAL_S1, n); }
void ioWriteAll(int fd, const uint8_t* data, int n) {
    simIoOut += static_cast<uint64_t>(simSerialWriteAll(&simIoLine, simIoPace, SIM_SERIAL_S1, fd, data, n));
}

void ioLog(SimIoBoard& b, const uint8_t* f, int n, bool broadcast, uint8_t answer) {
    SimIoFrame e{};
    if (f[0] == IO_STX) {
        e.server = IO_STX;
        e.request = n > 1 ? f[1] : 0;
    } else {
        e.server = f[1];
        e.request = f[2];
        if (n >= 9) {
            e.first = static_cast<int16_t>(ioLe16(f + 5));
            e.count = static_cast<int16_t>(ioLe16(f + 7));
        }
    }
    e.length = static_cast<uint16_t>(n);
    e.broadcast = broadcast ? 1 : 0;
    e.answer = answer;
    int at = (b.logStart + b.logCount) % SIM_IO_FRAME_LOG;
    if (b.logCount == SIM_IO_FRAME_LOG) b.logStart = (b.logStart + 1) % SIM_IO_FRAME_LOG;
    else ++b.logCount;
    b.log[at] = e;
    ++b.logTotal;
}

// ----- what a board does with a frame ------------------------------------------

// Stores count records of size bytes from frame byte 9 into a table of
// tableSize records; ACK or NAK.
uint8_t ioStoreRecords(uint8_t* table, int size, int tableSize, const uint8_t* f, int n) {
    if (n < 9) return IO_NAK;
    int first = static_cast<int16_t>(ioLe16(f + 5));
    int count = static_cast<int16_t>(ioLe16(f + 7));
    if (first < 0 || first >= tableSize || count < 1 || first + count > tableSize) return IO_NAK;
    if (9 + count * size > n) return IO_NAK;
    memcpy(table + static_cast<size_t>(first) * size, f + 9, static_cast<size_t>(count) * size);
    return IO_ACK;
}

// Answer head ESC, server, request, length.
int ioHead(uint8_t* out, uint8_t server, uint8_t request, int length) {
    out[0] = IO_ESC;
    out[1] = server;
    out[2] = request;
    ioPut16(out + 3, static_cast<uint16_t>(length));
    return length;
}

// Answer with count records of a table from first on (first and count at 5
// and 7 of both frames); 0 when out of range.
int ioAnswerRecords(uint8_t* out, uint8_t request, const uint8_t* table, int size, int tableSize, const uint8_t* f,
                    int n) {
    if (n < 9) return 0;
    int first = static_cast<int16_t>(ioLe16(f + 5));
    int count = static_cast<int16_t>(ioLe16(f + 7));
    int length = 9 + count * size;
    if (first < 0 || first >= tableSize || count < 1 || first + count > tableSize || length > IO_FRAME_MAX) return 0;
    ioHead(out, ')', request, length);
    ioPut16(out + 5, static_cast<uint16_t>(first));
    ioPut16(out + 7, static_cast<uint16_t>(count));
    memcpy(out + 9, table + static_cast<size_t>(first) * size, static_cast<size_t>(count) * size);
    return length;
}

int ioEepromIndex(int block) {
    if (block >= 1 && block <= 14) return block - 1;
    if (block == 257) return 14;
    return -1;
}

// The slot the board numbers its ports by: the module ID the CPU board gave
// it ('{A', the slot in the grid's numbering on a grid member), else its
// chassis slot.
int ioPortSlot(const SimIoBoard& b) {
    const uint32_t id = b.store->moduleId;
    return id != 0 && id * 8 <= CFG_PORT_MAX ? static_cast<int>(id) : b.slot;
}

// The port records of the board's grid lines as it reads them: the status
// of a grid line, the far port in the extender-type word, the far matrix's
// address in the extender word.
void ioGridRecords(SimIoBoard& b) {
    int firstPort = (ioPortSlot(b) - 1) * 8;
    for (int p = 0; p < 8; ++p) {
        const SimIoPort& port = b.ports[p];
        if (!port.grid) continue;
        CfgPortRecord& r = b.store->record.port[firstPort + p];
        r.flags = (uint32_t(r.flags) & ~IO_PORT_STATUS_BITS) | IO_PORT_GRID;
        r.extType = port.farPort;
        r.ext = port.farIp;
    }
}

// The port status words and extender indices as the board reports them.
void ioPortStatus(SimIoBoard& b, uint32_t status[8], int32_t index[8]) {
    int firstPort = (ioPortSlot(b) - 1) * 8 + 1;
    for (int p = 0; p < 8; ++p) {
        status[p] = IO_PORT_AVAILABLE;
        index[p] = 0;
        const SimIoPort& port = b.ports[p];
        if (port.grid) {
            status[p] = IO_PORT_GRID;
            continue;
        }
        if (!port.ext) continue;
        status[p] = IO_PORT_EXTENDER;
        for (int i = 0; i < CFG_EXT_MAX; ++i) {
            const CfgExtRecord& e = b.store->record.ext[i];
            if ((e.flags & CFG_FLAG_USED) != 0 && e.id == port.id) {
                index[p] = i + 1;
                break;
            }
        }
        if (index[p] != 0) continue;
        CfgExtRecord& held = b.newExt[p];
        memset(&held, 0, sizeof(held));
        held.flags = CFG_EXT_ONLINE;
        held.id = port.id;
        held.type = port.cpu ? IO_EXT_CPU_TYPE : IO_EXT_CON_TYPE;
        held.port = static_cast<uint32_t>(firstPort + p);
        index[p] = -(p + 1);
    }
}

// '}B': whole queued frames up to the batch size.
int ioAnswerQueue(SimIoBoard& b, uint8_t* out) {
    int bytes = 0, frames = 0;
    while (frames < b.queueFrames && bytes + b.queueLen[frames] <= IO_BATCH_MAX) bytes += b.queueLen[frames++];
    b.batchFrames = frames;
    int length = 10 + bytes;
    ioHead(out, '}', 'B', length);
    ioPut16(out + 5, static_cast<uint16_t>(b.slot));
    ioPut16(out + 7, static_cast<uint16_t>(bytes));
    out[9] = frames == b.queueFrames ? 1 : 0;
    memcpy(out + 10, b.queue, static_cast<size_t>(bytes));
    return length;
}

void ioDropBatch(SimIoBoard& b) {
    int bytes = 0;
    for (int i = 0; i < b.batchFrames; ++i) bytes += b.queueLen[i];
    memmove(b.queue, b.queue + bytes, static_cast<size_t>(b.queueBytes - bytes));
    memmove(b.queueLen, b.queueLen + b.batchFrames, sizeof(int) * static_cast<size_t>(b.queueFrames - b.batchFrames));
    b.queueBytes -= bytes;
    b.queueFrames -= b.batchFrames;
    b.batchFrames = 0;
}

// '[f' and '[j': the KVM mode of a console's extenders or of one extender,
// set in the board's copy of the extender records by the rule the CPU board
// applies to its own (the board passes it on to its extenders). Taken
// whether or not the board's copy names the console or extender.
uint8_t ioKvm(SimIoBoard& b, const uint8_t* f, int n) {
    CfgRecord& r = b.store->record;
    if (f[2] == 'f' && n == IO_KVM_FRAME) {
        int con = cfgConFromID(&r, ioLe16(f + 5));
        int mode = ioLe16(f + 7);
        if (con >= 1 && con <= CFG_CON_MAX)
            for (const le32& slot : r.con[con - 1].ext)
                cfgExtSetKVMFlag(&r, static_cast<int>(uint32_t(slot) & 0xFFFF), mode);
        return IO_ACK;
    }
    if (f[2] == 'j' && n == IO_KVM_EX_FRAME) {
        uint32_t id = ioLe32(f + 7);
        int ext = id != 0 ? cfgExtFromID(&r, id) : 0;
        if (ext != 0) cfgExtSetKVMFlag(&r, ext, ioLe16(f + 11));
        return IO_ACK;
    }
    return IO_NAK;
}

// '{G' addressed to this board (P1 its slot, or 255 for all): command 8
// (save and power off) shuts the board down, command 2 (save and restart)
// starts it over. Both act once the acknowledge is out (ioPowerStep).
void ioMatrixCommand(SimIoBoard& b) {
    uint32_t cmd = b.command[0], target = b.command[1];
    if (target != static_cast<uint32_t>(b.slot) && target != 255) return;
    if (cmd == 8) b.pending = SIM_IO_SHUT_DOWN;
    else if (cmd == 2) b.pending = SIM_IO_STARTING;
}

// The system server's frames ('<'), answered as the CPU board's handlers
// expect of a board. Questions are answered with their '>' frame, the ID
// (bytes 5-7) copied where the frame has one; commands are acknowledged.
uint8_t ioSystem(SimIoBoard& b, const uint8_t* f, int n, uint8_t* out, int* outLen) {
    auto answer = [&](int length) -> uint8_t {
        *outLen = length;
        return IO_ESC;
    };
    auto id = [&](int length, uint8_t request) {
        ioHead(out, '>', request, length);
        memset(out + 5, 0, static_cast<size_t>(length - 5));
        for (int i = 5; i < 8 && i < n; ++i) out[i] = f[i];
    };
    switch (f[2]) {
        case 'A':
            id(38, 'A');
            memcpy(out + 8, b.version, strnlen(b.version, MOD_VERSION_LEN));
            return answer(38);
        case 'B':
        case 'C':
        case 'D':
        case 'E':
            return IO_ACK;
        case 'G': {
            // Its name: the first word of its version text.
            int len = static_cast<int>(strcspn(b.version, " "));
            id(9 + len, 'G');
            memcpy(out + 8, b.version, static_cast<size_t>(len));
            return answer(9 + len);
        }
        case 'H': {
            if (n < 8) return IO_NAK;
            int block = ioLe16(f + 6);
            int index = ioEepromIndex(block);
            int len = index >= 0 ? static_cast<int>(strnlen(b.eeprom[index], 127)) : 0;
            ioHead(out, '>', 'H', 9 + len);
            out[5] = f[5];
            ioPut16(out + 6, static_cast<uint16_t>(block));
            if (len > 0) memcpy(out + 8, b.eeprom[index], static_cast<size_t>(len));
            out[8 + len] = 0;
            return answer(9 + len);
        }
        case 'I': {
            if (n < 9) return IO_NAK;
            int index = ioEepromIndex(ioLe16(f + 6));
            if (index >= 0) {
                int t = n - 8;
                if (t > 128) t = 128;
                memset(b.eeprom[index], 0, sizeof(b.eeprom[index]));
                memcpy(b.eeprom[index], f + 8, static_cast<size_t>(t));
            }
            return IO_ACK;
        }
        case 'J': {
            // One transfer file in the board's memory: mode 4 starts it
            // empty, mode 3 reads it from its start.
            if (n < 8) return IO_NAK;
            int mode = ioLe16(f + 6);
            if (mode != 3 && mode != 4) return IO_NAK;
            b.fileMode = mode;
            b.filePos = 0;
            if (mode == 4) b.fileSize = 0;
            return IO_ACK;
        }
        case 'K': {
            if (n < 8 || b.fileMode != 3) return IO_NAK;
            int count = ioLe16(f + 6);
            if (count > IO_FILE_BLOCK) return IO_NAK;
            int left = b.fileSize - b.filePos;
            int take = count < left ? count : left;
            ioHead(out, '>', 'K', 8 + take);
            out[5] = f[5];
            ioPut16(out + 6, static_cast<uint16_t>(take));
            memcpy(out + 8, b.file + b.filePos, static_cast<size_t>(take));
            b.filePos += take;
            return answer(8 + take);
        }
        case 'L': {
            if (n < 8 || b.fileMode != 4) return IO_NAK;
            int count = ioLe16(f + 6);
            if (count > IO_FILE_BLOCK || count > n - 8 || b.fileSize + count > IO_FILE_MAX) return IO_NAK;
            memcpy(b.file + b.fileSize, f + 8, static_cast<size_t>(count));
            b.fileSize += count;
            return IO_ACK;
        }
        case 'M':
            if (b.fileMode == 0) return IO_NAK;
            b.fileMode = 0;
            return IO_ACK;
        case 'N': {
            // Its update folder holds its own firmware file.
            char name[20] = {};
            snprintf(name, sizeof(name), "%.*s.UPD", static_cast<int>(strcspn(b.version, " ")), b.version);
            ioHead(out, '>', 'N', 10 + 24);
            memset(out + 5, 0, 29);
            ioPut32(out + 6, 1);
            memcpy(out + 10, name, strnlen(name, 16));
            return answer(10 + 24);
        }
        case 'O':
            id(12, 'O');
            ioPut32(out + 8, b.serial);
            return answer(12);
        case 'P':
            if (n < 12) return IO_NAK;
            b.serial = ioLe32(f + 8);
            return IO_ACK;
        case 'T':
            // The update block read back: the ID, the address asked for and
            // no bytes (the board keeps no update image).
            id(16, 'T');
            if (n >= 12) memcpy(out + 8, f + 8, 4);
            return answer(16);
        case 'U':
            ioHead(out, '>', 'U', 22);
            out[5] = n > 5 ? f[5] : 0;
            ioPut32(out + 6, IO_FS_BLOCK);
            ioPut32(out + 10, IO_FS_BLOCKS);
            ioPut32(out + 14, IO_FS_FREE);
            ioPut32(out + 18, IO_FS_BLOCKS - IO_FS_FREE);
            return answer(22);
        default:
            return IO_NAK;
    }
}

// Takes one whole frame: ACK, NAK, or ESC with the answer frame in out.
// newRate receives a rate to listen at once the answer is out.
uint8_t ioTake(SimIoBoard& b, const uint8_t* f, int n, uint8_t* out, int* outLen, int* newRate) {
    *outLen = 0;
    if (f[0] == IO_STX) return IO_ACK;
    CfgRecord& r = b.store->record;
    uint8_t* rec = reinterpret_cast<uint8_t*>(&r);
    const uint8_t server = f[1], request = f[2];
    auto answer = [&](int length) -> uint8_t {
        *outLen = length;
        return length > 0 ? IO_ESC : IO_NAK;
    };
    if (server == '(') {
        switch (request) {
            case 'B': {
                if (n < 13) return IO_NAK;
                uint64_t offset = ioLe32(f + 5), size = ioLe32(f + 9);
                if (13 + size > static_cast<uint64_t>(n) || offset + size > CFG_RECORD_SIZE) return IO_NAK;
                memcpy(rec + offset, f + 13, size);
                return IO_ACK;
            }
            case 'D':
                if (n < 665) return IO_NAK;
                memcpy(&r.sys, f + 5, sizeof(r.sys));
                return IO_ACK;
            case 'F':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(b.holding ? b.held : r.port),
                                      sizeof(CfgPortRecord), CFG_PORT_MAX, f, n);
            case 'H':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.cpu), sizeof(CfgCpuRecord), CFG_CPU_MAX, f, n);
            case 'J':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.con), sizeof(CfgConRecord), CFG_CON_MAX, f, n);
            case 'L':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.ext), sizeof(CfgExtRecord), CFG_EXT_MAX, f, n);
            case 'N':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.user), sizeof(CfgUserRecord), CFG_USER_MAX,
                                      f, n);
            case 'P':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(b.store->mods), sizeof(ModListEntry), IO_MOD_ROWS,
                                      f, n);
            case 'Z':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.fkey), sizeof(CfgFKeyRecord), CFG_FKEY_MAX,
                                      f, n);
            case 'f':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.mat), sizeof(CfgMatRecord), CFG_MAT_MAX, f, n);
            case 'q':
                return ioStoreRecords(reinterpret_cast<uint8_t*>(r.rem), sizeof(CfgRemRecord), CFG_REM_MAX, f, n);
            case 'R':
                if (n < 29) return IO_NAK;
                for (int i = 0; i < 6; ++i) b.store->stamp[i] = ioLe32(f + 5 + 4 * i);
                b.status |= IO_STATUS_STAMP;
                return IO_ACK;
            case 'T':
                if (n < 12) return IO_NAK;
                memcpy(b.time, f + 5, sizeof(b.time));
                return IO_ACK;
            case 'X':
                if (n < 5 + IO_ENTRY_SIZE) return IO_NAK;
                memcpy(b.entries, f + 5, IO_ENTRY_SIZE);
                return IO_ACK;
            case 'O': {
                if (n < 9) return IO_NAK;
                uint16_t first = ioLe16(f + 5);
                ModListEntry row{};
                if (first == 0xFFFF) {
                    row.kind = IO_KIND;
                    row.status = b.status;
                    memcpy(row.version, b.version, sizeof(row.version));
                } else if (first < IO_MOD_ROWS) {
                    row = b.store->mods[first];
                } else {
                    return IO_NAK;
                }
                ioHead(out, ')', 'O', 9 + 44);
                ioPut16(out + 5, first);
                ioPut16(out + 7, 1);
                memcpy(out + 9, &row, sizeof(row));
                return answer(9 + 44);
            }
            case 'Q':
                ioHead(out, ')', 'Q', 29);
                for (int i = 0; i < 6; ++i) ioPut32(out + 5 + 4 * i, b.store->stamp[i]);
                return answer(29);
            case 'A': {
                if (n < 13) return IO_NAK;
                uint64_t offset = ioLe32(f + 5), size = ioLe32(f + 9);
                if (13 + size > IO_FRAME_MAX || offset + size > CFG_RECORD_SIZE) return IO_NAK;
                // A faulty board answers another block than the one asked for.
                if (b.fault == SIM_IO_FAULT_TAIL) offset = CFG_RECORD_SIZE - size;
                if (b.fault == SIM_IO_FAULT_EMPTY) size = 0;
                ioHead(out, ')', 'A', static_cast<int>(13 + size));
                ioPut32(out + 5, static_cast<uint32_t>(offset));
                ioPut32(out + 9, static_cast<uint32_t>(size));
                memcpy(out + 13, rec + offset, size);
                return answer(static_cast<int>(13 + size));
            }
            case 'E':
                ioGridRecords(b);
                return answer(ioAnswerRecords(out, 'E', reinterpret_cast<const uint8_t*>(r.port),
                                              sizeof(CfgPortRecord), CFG_PORT_MAX, f, n));
            case 'K': {
                if (n < 9) return IO_NAK;
                int first = static_cast<int16_t>(ioLe16(f + 5));
                if (first >= 0)
                    return answer(ioAnswerRecords(out, 'K', reinterpret_cast<const uint8_t*>(r.ext),
                                                  sizeof(CfgExtRecord), CFG_EXT_MAX, f, n));
                int count = static_cast<int16_t>(ioLe16(f + 7));
                int slot = -first - 1;
                if (slot >= 8 || count < 1 || slot + count > 8) return IO_NAK;
                int length = 9 + count * static_cast<int>(sizeof(CfgExtRecord));
                ioHead(out, ')', 'K', length);
                ioPut16(out + 5, static_cast<uint16_t>(first));
                ioPut16(out + 7, static_cast<uint16_t>(count));
                memcpy(out + 9, &b.newExt[slot], static_cast<size_t>(count) * sizeof(CfgExtRecord));
                return answer(length);
            }
            default:
                return IO_NAK;
        }
    }
    if (server == '<') return ioSystem(b, f, n, out, outLen);
    if (server == '{') {
        switch (request) {
            case 'A':
                if (n < 7) return IO_NAK;
                b.store->moduleId = ioLe16(f + 5);
                b.status |= IO_STATUS_ID;
                return IO_ACK;
            case 'B':
                return answer(ioAnswerQueue(b, out));
            case 'C':
                ioDropBatch(b);
                return IO_ACK;
            case 'D': {
                uint32_t status[8];
                int32_t index[8];
                ioPortStatus(b, status, index);
                ioHead(out, '}', 'D', 76);
                ioPut16(out + 5, static_cast<uint16_t>((ioPortSlot(b) - 1) * 8 + 1));
                out[7] = b.queueFrames > 0 ? 1 : 0;
                ioPut32(out + 8, b.status);
                for (int p = 0; p < 8; ++p) {
                    ioPut32(out + 12 + 4 * p, status[p]);
                    ioPut32(out + 44 + 4 * p, static_cast<uint32_t>(index[p]));
                }
                return answer(76);
            }
            case 'G':
                if (n < 17) return IO_NAK;
                for (int i = 0; i < 3; ++i) b.command[i] = ioLe32(f + 5 + 4 * i);
                if (b.commandCount >= IO_CMD_LOG)
                    memmove(b.commands, b.commands + 1, sizeof(b.commands) - sizeof(b.commands[0]));
                memcpy(b.commands[b.commandCount < IO_CMD_LOG ? b.commandCount : IO_CMD_LOG - 1], b.command,
                       sizeof(b.command));
                ++b.commandCount;
                ioMatrixCommand(b);
                return IO_ACK;
            case 'L':
                if (b.holding) memcpy(r.port, b.held, sizeof(b.held));
                b.holding = false;
                return IO_ACK;
            case 'M':
                if (!b.holding) memcpy(b.held, r.port, sizeof(b.held));
                b.holding = true;
                return IO_ACK;
            case 'P': {
                if (n < 9) return IO_NAK;
                int rate = static_cast<int>(ioLe32(f + 5));
                if (rate != 200000 && rate != 460800) return IO_NAK;
                if (rate > b.maxRate) return IO_NAK;
                *newRate = rate;
                return IO_ACK;
            }
            default:
                return IO_NAK;
        }
    }
    if (server == '[') return ioKvm(b, f, n);
    if (server == '}' && request == 'K' && n >= 13) {
        b.lastBusy = ioLe32(f + 9);
        return IO_ACK;
    }
    if (server == '}' && request == 'N' && n >= 25) {
        b.lastBind = ioLe32(f + 21);
        return IO_ACK;
    }
    return IO_NAK;
}

// ----- the bus ---------------------------------------------------------------

struct SimIoParser {
    int state;               // 0 between frames, 1 server, 2 request, 3-4 length, 5 payload, 6 STX text
    uint8_t frame[IO_FRAME_MAX];
    int len;
    int expected;
    int64_t lastUs;
    bool broadcast;
    int listeners[SIM_IO_SLOTS];
    int listenerCount;
};
SimIoParser simIoParser;

// The boards that listen to the frame beginning now; every RTS still held
// for the previous frame goes.
void ioFrameStart(SimIoParser& ps) {
    bool broadcast = simBoardBroadcastActive();
    ps.broadcast = broadcast;
    ps.listenerCount = 0;
    std::lock_guard<std::mutex> lock(simIoMutex);
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) {
        SimIoBoard* b = simIo[slot];
        if (b == nullptr) continue;
        if (b->rts) {
            b->rts = false;
            simBoardSetRts(b->line, false);
        }
        if (b->power != SIM_IO_RUNNING) continue;
        if (broadcast || simBoardCtsActive(b->line)) ps.listeners[ps.listenerCount++] = slot;
    }
}

void ioFrameDone(SimIoParser& ps, int fd) {
    static uint8_t answer[IO_FRAME_MAX];
    static uint8_t out[IO_FRAME_MAX];
    int answerLen = 0;
    int answerSlot = 0;
    int lineRate = simSerialRate(SIM_SERIAL_S1);
    {
        std::lock_guard<std::mutex> lock(simIoMutex);
        for (int i = 0; i < ps.listenerCount; ++i) {
            SimIoBoard* b = simIo[ps.listeners[i]];
            if (b == nullptr || b->fault == SIM_IO_FAULT_SILENT) continue;
            if (lineRate > 0 && b->rate != lineRate) continue;   // cannot read it
            int outLen = 0, newRate = 0;
            uint8_t result = b->fault == SIM_IO_FAULT_NAK ? IO_NAK : ioTake(*b, ps.frame, ps.len, out, &outLen, &newRate);
            ioLog(*b, ps.frame, ps.len, ps.broadcast, ps.broadcast ? (result == IO_ACK ? IO_ACK : 0) : result);
            if (ps.broadcast) {
                if (result == IO_ACK) {
                    b->rts = true;
                    simBoardSetRts(b->line, true);
                }
                if (newRate != 0) b->rate = newRate;
                continue;
            }
            if (answerSlot != 0) continue;   // one board answers
            answerSlot = b->slot;
            // The board listens at the new rate from the next frame on, which
            // this thread reads only once the answer is out; the rate is
            // taken now so that whoever got the answer finds it taken.
            if (newRate != 0) b->rate = newRate;
            if (!simBoardCtsActive(b->line)) continue;   // no longer asked
            if (result == IO_ESC) {
                memcpy(answer, out, static_cast<size_t>(outLen));
                answerLen = outLen;
            } else {
                answer[0] = result;
                answerLen = 1;
            }
        }
    }
    if (answerLen > 0) ioWriteAll(fd, answer, answerLen);
}

void ioByte(SimIoParser& ps, uint8_t byte, int fd) {
    switch (ps.state) {
        case 0:
            if (byte != IO_ESC && byte != IO_STX) return;   // between frames
            ioFrameStart(ps);
            ps.frame[0] = byte;
            ps.len = 1;
            ps.state = byte == IO_ESC ? 1 : 6;
            return;
        case 1:
            ps.frame[ps.len++] = byte;
            ps.state = 2;
            return;
        case 2:
            ps.frame[ps.len++] = byte;
            if (ioFixed(ps.frame[1], byte)) {
                ps.state = 0;
                ioFrameDone(ps, fd);
            } else {
                ps.state = 3;
            }
            return;
        case 3:
            ps.frame[ps.len++] = byte;
            ps.state = 4;
            return;
        case 4:
            ps.frame[ps.len++] = byte;
            ps.expected = ioLe16(ps.frame + 3);
            if (ps.expected <= 5 || ps.expected > IO_FRAME_MAX) {
                ps.state = 0;   // no frame of this bus: drop it
                return;
            }
            ps.state = 5;
            return;
        case 5:
            ps.frame[ps.len++] = byte;
            if (ps.len >= ps.expected) {
                ps.state = 0;
                ioFrameDone(ps, fd);
            }
            return;
        case 6:
            ps.frame[ps.len++] = byte;
            if (byte == IO_ETX) {
                ps.state = 0;
                ioFrameDone(ps, fd);
            } else if (ps.len >= IO_FRAME_MAX) {
                ps.state = 0;
            }
            return;
        default:
            ps.state = 0;
            return;
    }
}

// Boards holding RTS let it go once the broadcast line is inactive. True
// while any board still holds it.
bool ioReleaseRts() {
    bool broadcast = simBoardBroadcastActive();
    bool held = false;
    std::lock_guard<std::mutex> lock(simIoMutex);
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) {
        SimIoBoard* b = simIo[slot];
        if (b == nullptr || !b->rts) continue;
        if (broadcast) {
            held = true;
            continue;
        }
        b->rts = false;
        simBoardSetRts(b->line, false);
    }
    return held;
}

// Shut-downs and restarts asked by command 8 and 2, once the board's
// acknowledge is out (its RTS released), and the end of a start over.
void ioBootLocked(SimIoBoard& b);
void ioPowerStep() {
    std::lock_guard<std::mutex> lock(simIoMutex);
    int64_t now = ioNowUs();
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) {
        SimIoBoard* b = simIo[slot];
        if (b == nullptr) continue;
        if (b->pending != 0 && !b->rts) {
            b->power = b->pending;
            b->pending = 0;
            b->bootDoneUs = now + IO_BOOT_MS * 1000;
            simBoardSetRdy(b->line, false);
            continue;
        }
        if (b->power == SIM_IO_STARTING && now >= b->bootDoneUs) ioBootLocked(*b);
    }
}

// A shut-down or restart is under way: the bus task looks again soon.
bool ioPowerBusy() {
    std::lock_guard<std::mutex> lock(simIoMutex);
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) {
        SimIoBoard* b = simIo[slot];
        if (b != nullptr && (b->pending != 0 || b->power == SIM_IO_STARTING)) return true;
    }
    return false;
}


// Wakes the bus task when the bus stops.
int simIoWakeFd = -1;   // an eventfd, made once for the process
std::atomic<uint64_t> simIoWakeups{0};
void ioWake() {
    uint64_t one = 1;
    if (simIoWakeFd >= 0 && write(simIoWakeFd, &one, sizeof(one)) < 0) {
        // The counter is full: the task is woken anyway.
    }
}

// The broadcast line changed: the boards let go of RTS as the line goes
// inactive, at once, in the thread that moved the line.
void ioBroadcastChanged() { ioReleaseRts(); }

// The bus task sleeps until a byte comes or the bus stops; only a frame
// begun and not finished wakes it once more, when its gap has run out. The
// line changes need no wake: RTS goes with the line (ioBroadcastChanged), and
// an RTS raised for a frame taken after the line went inactive goes at the
// top of the next pass.
void* ioBusTask(void*) {
    SimIoParser& ps = simIoParser;
    ps.state = 0;
    static uint8_t chunk[IO_FRAME_MAX];
    // The paced bytes arrive on time only under a small timer slack.
    prctl(PR_SET_TIMERSLACK, 1000UL);
    while (simIoRunning) {
        ioReleaseRts();
        ioPowerStep();
        int fd = simSerialMaster(SIM_SERIAL_S1);
        if (fd < 0) {
            usleep(2000);
            continue;
        }
        int timeoutMs = -1;
        if (ps.state != 0) {
            int64_t left = IO_GAP_MS - (ioNowUs() - ps.lastUs) / 1000 + 1;
            timeoutMs = platRealMs(left > 0 ? static_cast<int>(left) : 1);
        }
        if (ioPowerBusy() && (timeoutMs < 0 || timeoutMs > 1)) timeoutMs = 1;
        pollfd p[2] = {{fd, POLLIN, 0}, {simIoWakeFd, POLLIN, 0}};
        int r = poll(p, simIoWakeFd >= 0 ? 2 : 1, timeoutMs);
        ++simIoWakeups;
        if (r > 0 && (p[1].revents & POLLIN) != 0) {
            uint64_t count;
            if (read(simIoWakeFd, &count, sizeof(count)) < 0) {
                // Already drained.
            }
        }
        if (r <= 0 || (p[0].revents & POLLIN) == 0) {
            if (r > 0 && p[0].revents != 0) usleep(1000);   // hang-up or error without data
            if (ps.state != 0 && (ioNowUs() - ps.lastUs) / 1000 > IO_GAP_MS) ps.state = 0;
            continue;
        }
        ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n <= 0) continue;
        simIoIn += static_cast<uint64_t>(n);
        ioPaceBytes(static_cast<int>(n));
        for (ssize_t i = 0; i < n; ++i) ioByte(ps, chunk[i], fd);
        ps.lastUs = ioNowUs();
    }
    return nullptr;
}

// ----- chassis keys ------------------------------------------------------------

char* ioTrim(char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    char* e = s + strlen(s);
    while (e > s && (e[-1] == ' ' || e[-1] == '\t')) *--e = 0;
    return s;
}

// ----- stored configuration ------------------------------------------------------

// Maps the slot's store file (made empty when missing or of another layout);
// memory of the board's own when the file cannot be mapped.
void ioOpenStore(SimIoBoard& b) {
    PlatPath dir("/sim");
    mkdir(dir, 0755);
    char name[64];
    snprintf(name, sizeof(name), "/sim/ioboard%02i.store", b.slot);
    PlatPath path(name);
    b.store = nullptr;
    b.storeMapped = false;
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        struct stat st{};
        bool fresh = fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(sizeof(SimIoStore));
        if (!fresh || ftruncate(fd, 0) == 0) {
            if (ftruncate(fd, sizeof(SimIoStore)) == 0) {
                void* map = mmap(nullptr, sizeof(SimIoStore), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (map != MAP_FAILED) {
                    b.store = static_cast<SimIoStore*>(map);
                    b.storeMapped = true;
                }
            }
        }
        close(fd);
    }
    if (b.store == nullptr) {
        fprintf(stderr, "sim io: board %i: %s cannot be mapped, nothing is kept\n", b.slot, path.c_str());
        b.store = static_cast<SimIoStore*>(calloc(1, sizeof(SimIoStore)));
    }
    if (memcmp(b.store->magic, IO_STORE_MAGIC, sizeof(IO_STORE_MAGIC)) != 0 || b.store->size != sizeof(SimIoStore)) {
        memset(b.store, 0, sizeof(SimIoStore));
        memcpy(b.store->magic, IO_STORE_MAGIC, sizeof(IO_STORE_MAGIC));
        b.store->size = sizeof(SimIoStore);
    }
}

void ioCloseStore(SimIoBoard& b) {
    if (b.store == nullptr) return;
    if (b.storeMapped) munmap(b.store, sizeof(SimIoStore));
    else free(b.store);
    b.store = nullptr;
    b.storeMapped = false;
}

// The board runs from its start: 200000 baud, running (with the stamp and ID
// bits when it holds them), nothing held or queued, RDY active. Called with
// the boards' lock held.
void ioBootLocked(SimIoBoard& b) {
    b.rate = 200000;
    b.status = IO_STATUS_RUNNING | (b.maxRate >= 460800 ? IO_STATUS_FAST : 0);
    for (uint32_t word : b.store->stamp)
        if (word != 0) b.status |= IO_STATUS_STAMP;
    if (b.store->moduleId != 0) b.status |= IO_STATUS_ID;
    b.rts = false;
    b.holding = false;
    b.queueFrames = b.queueBytes = b.batchFrames = 0;
    memset(b.newExt, 0, sizeof(b.newExt));
    memset(b.command, 0, sizeof(b.command));
    b.power = SIM_IO_RUNNING;
    b.pending = 0;
    b.fileMode = 0;
    simBoardSetRdy(b.line, true);
}

// The board put into its slot: it starts with what it stored, without a
// fault and with an empty frame log. Called with the boards' lock held.
void ioPlace(SimIoBoard& b) {
    ioOpenStore(b);
    b.fault = SIM_IO_FAULT_NONE;
    b.logStart = b.logCount = b.logTotal = 0;
    b.commandCount = 0;
    b.lastBusy = b.lastBind = -1;
    simIo[b.slot] = &b;
    ioBootLocked(b);
}

// ----- board lines -------------------------------------------------------------

// The boards taken out of their slots, kept with their version, rate and
// extenders until they are put back.
SimIoBoard* simIoPulled[SIM_IO_SLOTS + 1];

// A board from a slot and the words of a chassis board line after it;
// nullptr with the reason in err.
SimIoBoard* ioParseBoard(long slot, const char* words, char* err, size_t errSize) {
    if (slot < 1 || slot > SIM_IO_SLOTS) {
        snprintf(err, errSize, "slot %ld is not 1 to %i", slot, SIM_IO_SLOTS);
        return nullptr;
    }
    int line = static_cast<int>(slot) - simIoFirstSlot + 1;
    if (line < 1 || line > IO_LINES) {
        snprintf(err, errSize, "board %ld: not a slot of this CPU board", slot);
        return nullptr;
    }
    char text[256];
    snprintf(text, sizeof(text), "%s", words != nullptr ? words : "");
    char* rest = ioTrim(text);
    int maxRate = 460800;
    // "speed BAUD" as a word of its own ends the version text.
    char* speed = nullptr;
    for (char* s = strstr(rest, "speed"); s != nullptr; s = strstr(s + 1, "speed"))
        if ((s == rest || s[-1] == ' ' || s[-1] == '\t') && (s[5] == ' ' || s[5] == '\t')) speed = s;
    if (speed != nullptr) {
        char* numEnd = nullptr;
        long rate = strtol(speed + 5, &numEnd, 10);
        if (rate != 200000 && rate != 460800) {
            snprintf(err, errSize, "board %ld: speed must be 200000 or 460800", slot);
            return nullptr;
        }
        if (*ioTrim(numEnd) != 0) {
            snprintf(err, errSize, "board %ld: nothing may follow the speed", slot);
            return nullptr;
        }
        maxRate = static_cast<int>(rate);
        *speed = 0;
        rest = ioTrim(rest);
    }
    const char* version = IO_DEFAULT_VERSION;
    if (*rest != 0) {
        if (strncmp(rest, "version", 7) != 0 || (rest[7] != ' ' && rest[7] != '\t')) {
            snprintf(err, errSize, "board %ld: unknown \"%s\"", slot, rest);
            return nullptr;
        }
        version = ioTrim(rest + 7);
        if (strlen(version) > MOD_VERSION_LEN) {
            snprintf(err, errSize, "board %ld: version longer than %i characters", slot, MOD_VERSION_LEN);
            return nullptr;
        }
    }
    SimIoBoard* b = new SimIoBoard();
    b->slot = static_cast<int>(slot);
    b->line = line;
    snprintf(b->version, sizeof(b->version), "%s", version);
    b->maxRate = maxRate;
    b->serial = 0x10000u + static_cast<uint32_t>(((slot / 10) << 4) | (slot % 10));
    return b;
}

struct IoKeyScan {
    int errors;
};

void ioBoardLine(const char* value, void* ctx) {
    IoKeyScan* scan = static_cast<IoKeyScan*>(ctx);
    char* end = nullptr;
    long slot = strtol(value, &end, 10);
    char err[160];
    if (end == value) {
        simValueFault(value, "board: \"%s\" does not begin with a slot 1 to %i", value, SIM_IO_SLOTS);
        ++scan->errors;
        return;
    }
    SimIoBoard* b = ioParseBoard(slot, end, err, sizeof(err));
    if (b == nullptr) {
        simValueFault(value, "%s", err);
        ++scan->errors;
        return;
    }
    if (simIo[slot] != nullptr) {
        simValueFault(value, "board %ld: listed twice", slot);
        ++scan->errors;
        delete b;
        return;
    }
    simIo[slot] = b;
}

void ioExtenderLine(const char* value, void* ctx) {
    IoKeyScan* scan = static_cast<IoKeyScan*>(ctx);
    char text[128];
    snprintf(text, sizeof(text), "%s", value);
    char* save = nullptr;
    const char* portText = strtok_r(text, " \t", &save);
    const char* kind = strtok_r(nullptr, " \t", &save);
    const char* idText = strtok_r(nullptr, " \t", &save);
    char* end = nullptr;
    long port = portText ? strtol(portText, &end, 10) : 0;
    if (portText == nullptr || *end != 0 || port < 1 || port > SIM_IO_SLOTS * 8 || kind == nullptr ||
        (strcmp(kind, "cpu") != 0 && strcmp(kind, "con") != 0) || strtok_r(nullptr, " \t", &save) != nullptr) {
        simValueFault(value, "extender: \"%s\" is not PORT cpu|con [ID]", value);
        ++scan->errors;
        return;
    }
    uint32_t id = static_cast<uint32_t>(CFG_EXT_ID_FIRST + port);
    if (idText != nullptr) {
        // A whole number of 32 bits: one that does not fit is refused, not
        // cut to its low bits.
        errno = 0;
        unsigned long long v = idText[0] == '-' ? 0 : strtoull(idText, &end, 10);
        if (idText[0] == '-' || end == idText || *end != 0 || errno == ERANGE || v == 0 || v > 0xFFFFFFFFull) {
            simValueFault(value, "extender %ld: ID \"%s\" is not 1 to 4294967295", port, idText);
            ++scan->errors;
            return;
        }
        id = static_cast<uint32_t>(v);
    }
    SimIoBoard* b = simIo[(port - 1) / 8 + 1];
    if (b == nullptr) {
        simValueFault(value, "extender %ld: no board in slot %ld", port, (port - 1) / 8 + 1);
        ++scan->errors;
        return;
    }
    SimIoPort& p = b->ports[(port - 1) % 8];
    if (p.ext) {
        simValueFault(value, "extender %ld: a second extender on the port", port);
        ++scan->errors;
        return;
    }
    p.ext = true;
    p.cpu = strcmp(kind, "cpu") == 0;
    p.id = id;
}

// A grid line on a port: "PORT FARPORT FARIP" read into the port of its
// board (under simIoMutex where the bus runs). 0, or 1 with err written.
int ioGridLineWords(const char* portText, const char* farText, const char* ipText, char* err, size_t errLen) {
    char* end = nullptr;
    long port = portText ? strtol(portText, &end, 10) : 0;
    if (portText == nullptr || *end != 0 || port < 1 || port > SIM_IO_SLOTS * 8) {
        snprintf(err, errLen, "gridline: port \"%s\" is not 1 to %d", portText ? portText : "", SIM_IO_SLOTS * 8);
        return 1;
    }
    long far = farText ? strtol(farText, &end, 10) : 0;
    if (farText == nullptr || *end != 0 || far < 1 || far > CFG_PORT_MAX) {
        snprintf(err, errLen, "gridline %ld: far port \"%s\" is not 1 to %d", port, farText ? farText : "",
                 CFG_PORT_MAX);
        return 1;
    }
    in_addr ip{};
    if (ipText == nullptr || inet_pton(AF_INET, ipText, &ip) != 1) {
        snprintf(err, errLen, "gridline %ld: \"%s\" is not an IPv4 address", port, ipText ? ipText : "");
        return 1;
    }
    SimIoBoard* b = simIo[(port - 1) / 8 + 1];
    if (b == nullptr) {
        snprintf(err, errLen, "gridline %ld: no board in slot %ld", port, (port - 1) / 8 + 1);
        return 1;
    }
    SimIoPort& p = b->ports[(port - 1) % 8];
    if (p.ext) {
        snprintf(err, errLen, "gridline %ld: the port has an extender", port);
        return 1;
    }
    p.grid = true;
    p.farPort = static_cast<uint32_t>(far);
    memcpy(&p.farIp, &ip.s_addr, 4);   // first octet in the low byte
    return 0;
}

void ioGridLineLine(const char* value, void* ctx) {
    IoKeyScan* scan = static_cast<IoKeyScan*>(ctx);
    char text[128];
    snprintf(text, sizeof(text), "%s", value);
    char* save = nullptr;
    const char* port = strtok_r(text, " \t", &save);
    const char* far = strtok_r(nullptr, " \t", &save);
    const char* ip = strtok_r(nullptr, " \t", &save);
    char err[160];
    if (strtok_r(nullptr, " \t", &save) != nullptr) {
        simValueFault(value, "gridline: \"%s\" is not PORT FARPORT FARIP", value);
        ++scan->errors;
    } else if (ioGridLineWords(port, far, ip, err, sizeof(err)) != 0) {
        simValueFault(value, "%s", err);
        ++scan->errors;
    }
}

constexpr char IO_GRIDLINE_USAGE[] = "gridline up PORT FARPORT FARIP\ngridline down PORT\n";

// "gridline up PORT FARPORT FARIP": the port reports a grid line (0x4000
// with link) whose record holds the far port and address; "gridline down
// PORT": the line is gone and the port reports no link.
void ioGridLineCommand(int argc, char** argv, SimReply* reply) {
    char err[160];
    std::lock_guard<std::mutex> lock(simIoMutex);
    if (argc == 5 && strcmp(argv[1], "up") == 0) {
        if (ioGridLineWords(argv[2], argv[3], argv[4], err, sizeof(err)) != 0) simReplyf(reply, "error: %s\n", err);
        else simReplyf(reply, "ok\n");
        return;
    }
    if (argc == 3 && strcmp(argv[1], "down") == 0) {
        char* end = nullptr;
        long port = strtol(argv[2], &end, 10);
        SimIoBoard* b = *end == 0 && port >= 1 && port <= SIM_IO_SLOTS * 8 ? simIo[(port - 1) / 8 + 1] : nullptr;
        SimIoPort* p = b ? &b->ports[(port - 1) % 8] : nullptr;
        if (p == nullptr || !p->grid) {
            simReplyf(reply, "error: no grid line on port %s\n", argv[2]);
            return;
        }
        // The record as the board reads it: by the grid port number of its
        // slot, as ioGridRecords wrote it.
        CfgPortRecord& r = b->store->record.port[(ioPortSlot(*b) - 1) * 8 + (port - 1) % 8];
        r.flags = (uint32_t(r.flags) & ~IO_PORT_STATUS_BITS) | IO_PORT_AVAILABLE;
        r.extType = 0;
        r.ext = 0;
        *p = SimIoPort{};
        simReplyf(reply, "ok\n");
        return;
    }
    simReplyUsage(reply, IO_GRIDLINE_USAGE);
}

// The CPU board's own firmware file, of the release the boards' default
// version text belongs to, where the root holds none yet: the firmware
// compares its version number with every board's.
void ioPlaceFirmwareFile() {
    PlatPath file("/home/orvan/bin/ZEMRCPU.UPD");
    if (access(file, F_OK) == 0) return;
    for (const char* folder : {"/home", "/home/orvan", "/home/orvan/bin"}) {
        PlatPath p(folder);
        mkdir(p, 0755);
    }
    FILE* f = fopen(file, "wb");
    if (f == nullptr) return;
    char text[MOD_VERSION_LEN + 1];
    snprintf(text, sizeof(text), "ZEMRCPU  APP 1 %s", IO_DEFAULT_VERSION + 15);
    fprintf(f, "ZEMRC%-30s", text);
    fclose(f);
}

// ----- control command and state -------------------------------------------------

const char* const ioFaultNames[] = {"none", "silent", "nak", "tail", "empty"};

const char* ioFaultName(int fault) {
    return fault >= SIM_IO_FAULT_NONE && fault <= SIM_IO_FAULT_EMPTY ? ioFaultNames[fault] : "none";
}

// The slot of a command word: 1 to 72, else 0.
int ioSlotWord(const char* word) {
    char* end = nullptr;
    long slot = strtol(word, &end, 10);
    return (end != word && *end == 0 && slot >= 1 && slot <= SIM_IO_SLOTS) ? static_cast<int>(slot) : 0;
}

constexpr char IO_USAGE[] =
    "board insert SLOT [version TEXT] [speed BAUD]\n"
    "board remove SLOT\n"
    "board fault SLOT silent|nak|tail|empty|none\n"
    "board fkey SLOT CON KEY [user USER]\n"
    "board log SLOT LEVEL TEXT\n"
    "board login SLOT USER PASSWORD\n"
    "board busy SLOT TIME";

// A number word: true with its value.
bool ioNumberWord(const char* word, long low, long high, long* value) {
    char* end = nullptr;
    long v = strtol(word, &end, 0);
    if (end == word || *end != 0 || v < low || v > high) return false;
    *value = v;
    return true;
}

// The request frames a board's console queues, as its firmware builds them:
// '{F' (CON, key word), '{H' (slot, level, date, time, 64 text bytes), '{N'
// (word A, user, slot, word B, 20 password bytes), '{K' (slot, time).
int ioQueueWords(int slot, int argc, char** argv, char* err, size_t errSize) {
    uint8_t f[IO_LOG_FRAME];
    memset(f, 0, sizeof(f));
    f[0] = IO_ESC;
    f[1] = '{';
    int length = 0;
    long a = 0, b = 0, user = 0;
    const char* what = argv[1];
    if (strcmp(what, "fkey") == 0 && (argc == 5 || (argc == 7 && strcmp(argv[5], "user") == 0)) &&
        ioNumberWord(argv[3], 1, 1024, &a) && ioNumberWord(argv[4], 1, 32, &b) &&
        (argc == 5 || ioNumberWord(argv[6], 1, 256, &user))) {
        // The console's own key, or a user's key pressed on it.
        uint32_t key = static_cast<uint32_t>(b - 1) << 16;
        key |= argc == 5 ? (static_cast<uint32_t>(a) | 0x20000000u) : static_cast<uint32_t>(user);
        f[2] = 'F';
        ioPut32(f + 5, static_cast<uint32_t>(a));
        ioPut32(f + 9, key);
        length = 13;
    } else if (strcmp(what, "log") == 0 && argc >= 5 && ioNumberWord(argv[3], 0, 7, &a)) {
        f[2] = 'H';
        ioPut32(f + 5, static_cast<uint32_t>(slot));
        ioPut32(f + 13, static_cast<uint32_t>(a));
        size_t used = 0;
        for (int i = 4; i < argc && used < IO_LOG_TEXT; ++i) {
            if (i > 4 && used < IO_LOG_TEXT) f[25 + used++] = ' ';
            size_t n = strnlen(argv[i], IO_LOG_TEXT - used);
            memcpy(f + 25 + used, argv[i], n);
            used += n;
        }
        if (used >= IO_LOG_TEXT) {
            snprintf(err, errSize, "board %i: log text longer than %i characters", slot, IO_LOG_TEXT - 1);
            return 1;
        }
        length = IO_LOG_FRAME;
    } else if (strcmp(what, "login") == 0 && argc == 5 && ioNumberWord(argv[3], 1, 256, &a)) {
        if (strlen(argv[4]) >= IO_PASSWORD) {
            snprintf(err, errSize, "board %i: password longer than %i characters", slot, IO_PASSWORD - 1);
            return 1;
        }
        f[2] = 'N';
        ioPut32(f + 5, IO_BIND_WORD_A);
        ioPut32(f + 9, static_cast<uint32_t>(a));
        ioPut32(f + 13, static_cast<uint32_t>(slot));
        ioPut32(f + 17, IO_BIND_WORD_B);
        memcpy(f + 21, argv[4], strlen(argv[4]));
        length = 41;
    } else if (strcmp(what, "busy") == 0 && argc == 4 && ioNumberWord(argv[3], 0, 0xFFFFFFFFL, &a)) {
        f[2] = 'K';
        ioPut32(f + 5, static_cast<uint32_t>(slot));
        ioPut32(f + 9, static_cast<uint32_t>(a));
        length = 13;
    } else {
        return -1;
    }
    ioPut16(f + 3, static_cast<uint16_t>(length));
    if (simIoBoardQueue(slot, f, length) != 0) {
        snprintf(err, errSize, "board %i: no board or its queue is full", slot);
        return 1;
    }
    return 0;
}

void ioCommand(int argc, char** argv, SimReply* reply) {
    int slot = argc >= 3 ? ioSlotWord(argv[2]) : 0;
    if (slot != 0 && argc >= 3 && strcmp(argv[1], "insert") == 0) {
        char options[256] = "";
        size_t used = 0;
        for (int i = 3; i < argc && used < sizeof(options); ++i) {
            const char* gap = i > 3 ? " " : "";
            used += static_cast<size_t>(snprintf(options + used, sizeof(options) - used, "%s%s", gap, argv[i]));
        }
        char err[160];
        if (simIoBoardInsert(slot, options, err, sizeof(err)) != 0) simReplyf(reply, "error: %s\n", err);
        else simReplyf(reply, "ok\n");
        return;
    }
    if (slot != 0 && argc == 3 && strcmp(argv[1], "remove") == 0) {
        if (simIoBoardRemove(slot) != 0) simReplyf(reply, "error: no board in slot %s\n", argv[2]);
        else simReplyf(reply, "ok\n");
        return;
    }
    if (slot != 0 && argc == 4 && strcmp(argv[1], "fault") == 0) {
        for (int fault = SIM_IO_FAULT_NONE; fault <= SIM_IO_FAULT_EMPTY; ++fault) {
            if (strcmp(argv[3], ioFaultNames[fault]) != 0) continue;
            if (!simIoBoardPresent(slot)) {
                simReplyf(reply, "error: no board in slot %s\n", argv[2]);
                return;
            }
            simIoBoardSetFault(slot, fault);
            simReplyf(reply, "ok\n");
            return;
        }
    }
    if (slot != 0 && argc >= 4) {
        char err[160];
        int r = ioQueueWords(slot, argc, argv, err, sizeof(err));
        if (r == 0) {
            simReplyf(reply, "ok\n");
            return;
        }
        if (r > 0) {
            simReplyf(reply, "error: %s\n", err);
            return;
        }
    }
    simReplyUsage(reply, IO_USAGE);
}

void ioState(SimReply* reply) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) {
        const SimIoBoard* b = simIo[slot];
        if (b == nullptr) continue;
        const char* power = b->power == SIM_IO_SHUT_DOWN  ? " shut down"
                            : b->power == SIM_IO_STARTING ? " starting over"
                                                          : "";
        simReplyf(reply, "board %i: status 0x%08X rate %i fault %s id %u%s frames %i last:", slot, b->status,
                  b->rate, ioFaultName(b->fault), b->store->moduleId, power, b->logTotal);
        int shown = b->logCount < 4 ? b->logCount : 4;
        for (int i = b->logCount - shown; i < b->logCount; ++i) {
            const SimIoFrame& e = b->log[(b->logStart + i) % SIM_IO_FRAME_LOG];
            const char* answer = e.answer == IO_ACK ? "ACK" : e.answer == IO_NAK ? "NAK" : e.answer == IO_ESC ? "ANS" : "-";
            if (e.server == IO_STX) simReplyf(reply, " STX-%c %s", e.request, answer);
            else if (e.length >= 9) simReplyf(reply, " %c%c %i+%i%s %s", e.server, e.request, e.first, e.count,
                                              e.broadcast ? "*" : "", answer);
            else simReplyf(reply, " %c%c%s %s", e.server, e.request, e.broadcast ? "*" : "", answer);
        }
        if (b->commandCount > 0) {
            simReplyf(reply, " commands %i:", b->commandCount);
            int kept = b->commandCount < IO_CMD_LOG ? b->commandCount : IO_CMD_LOG;
            for (int i = 0; i < kept; ++i)
                simReplyf(reply, " %u/%u/%u", b->commands[i][0], b->commands[i][1], b->commands[i][2]);
        }
        simReplyf(reply, "\n");
    }
}

void ioClearBoards() {
    std::lock_guard<std::mutex> lock(simIoMutex);
    for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot) {
        SimIoBoard* b = simIo[slot];
        if (b != nullptr) {
            simBoardSetRdy(b->line, false);
            simBoardSetRts(b->line, false);
            ioCloseStore(*b);
            delete b;
            simIo[slot] = nullptr;
        }
        delete simIoPulled[slot];
        simIoPulled[slot] = nullptr;
    }
}

}  // namespace

int simIoBoardInit() {
    simIoBoardStop();
    const char* matrix = simValue("matrix");
    simIoFirstSlot = (matrix != nullptr && strstr(matrix, "second") != nullptr) ? 37 : 1;
    IoKeyScan scan{0};
    simEach("board", ioBoardLine, &scan);
    simEach("extender", ioExtenderLine, &scan);
    simEach("gridline", ioGridLineLine, &scan);
    simIoPace = simValueOn("pace", false);
    simSerialSetPaced(SIM_SERIAL_S1, simIoPace);
    const char* pace = simValue("pace");
    if (pace != nullptr && simValueOn("pace", true) != simValueOn("pace", false)) {
        simValueFault(pace, "pace: \"%s\" is not on or off", pace);
        ++scan.errors;
    }
    {
        std::lock_guard<std::mutex> lock(simIoMutex);
        for (int slot = 1; slot <= SIM_IO_SLOTS; ++slot)
            if (simIo[slot] != nullptr) ioPlace(*simIo[slot]);
    }
    ioPlaceFirmwareFile();
    simIoLine.wireFree = 0;
    simIoParser.state = 0;
    if (simIoWakeFd < 0) simIoWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    simBoardSetBroadcastHook(ioBroadcastChanged);
    simIoRunning = true;
    simIoThreadStarted = pthread_create(&simIoThread, nullptr, ioBusTask, nullptr) == 0;
    if (!simIoThreadStarted) {
        simIoRunning = false;
        fprintf(stderr, "sim io: the bus thread cannot be started\n");
        ++scan.errors;
    }
    if (!simIoRegistered) {
        simAddCommand("board", ioCommand, IO_USAGE);
        simAddCommand("gridline", ioGridLineCommand, IO_GRIDLINE_USAGE);
        simAddState(ioState);
        simIoRegistered = true;
    }
    return scan.errors == 0 ? 0 : 1;
}

void simIoBoardStop() {
    simIoRunning = false;
    ioWake();
    if (simIoThreadStarted) pthread_join(simIoThread, nullptr);
    simIoThreadStarted = false;
    ioClearBoards();
}

int simIoBoardInsert(int slot, const char* options, char* err, size_t errSize) {
    char none[160];
    if (err == nullptr || errSize == 0) {
        err = none;
        errSize = sizeof(none);
    }
    std::lock_guard<std::mutex> lock(simIoMutex);
    if (slot >= 1 && slot <= SIM_IO_SLOTS && simIo[slot] != nullptr) {
        snprintf(err, errSize, "slot %i holds a board", slot);
        return 1;
    }
    bool described = options != nullptr && options[0] != 0;
    SimIoBoard* b = nullptr;
    if (!described && slot >= 1 && slot <= SIM_IO_SLOTS && simIoPulled[slot] != nullptr) {
        b = simIoPulled[slot];
        simIoPulled[slot] = nullptr;
    } else {
        b = ioParseBoard(slot, options, err, errSize);
        if (b == nullptr) return 1;
        // The extenders stay on the ports of the slot.
        if (simIoPulled[slot] != nullptr) memcpy(b->ports, simIoPulled[slot]->ports, sizeof(b->ports));
        delete simIoPulled[slot];
        simIoPulled[slot] = nullptr;
    }
    ioPlace(*b);
    return 0;
}

int simIoBoardRemove(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    SimIoBoard* b = ioBoard(slot);
    if (b == nullptr) return 1;
    simBoardSetRdy(b->line, false);
    simBoardSetRts(b->line, false);
    b->rts = false;
    ioCloseStore(*b);
    simIo[slot] = nullptr;
    delete simIoPulled[slot];
    simIoPulled[slot] = b;
    return 0;
}

bool simIoBoardPresent(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    return ioBoard(slot) != nullptr;
}

uint32_t simIoBoardStatus(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? b->status : 0;
}

int simIoBoardRate(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? b->rate : 0;
}

int simIoBoardFault(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? b->fault : SIM_IO_FAULT_NONE;
}

void simIoBoardSetFault(int slot, int fault) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    SimIoBoard* b = ioBoard(slot);
    if (b != nullptr && fault >= SIM_IO_FAULT_NONE && fault <= SIM_IO_FAULT_EMPTY) b->fault = fault;
}

int simIoBoardPower(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? b->power : SIM_IO_RUNNING;
}

bool simIoBoardHolding(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? b->holding : false;
}

uint16_t simIoBoardModuleId(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? static_cast<uint16_t>(b->store->moduleId) : 0;
}

int simIoBoardFrameCount(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b ? b->logTotal : 0;
}

bool simIoBoardFrame(int slot, int index, SimIoFrame* frame) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    if (b == nullptr || frame == nullptr || index < 0 || index >= b->logCount) return false;
    *frame = b->log[(b->logStart + index) % SIM_IO_FRAME_LOG];
    return true;
}

void simIoBoardClearFrames(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    SimIoBoard* b = ioBoard(slot);
    if (b == nullptr) return;
    b->logStart = b->logCount = b->logTotal = 0;
    b->commandCount = 0;
    b->lastBusy = b->lastBind = -1;
}

bool simIoBoardRead(int slot, size_t offset, void* out, size_t n) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    if (b == nullptr || out == nullptr || offset > CFG_RECORD_SIZE || n > CFG_RECORD_SIZE - offset) return false;
    memcpy(out, reinterpret_cast<const uint8_t*>(&b->store->record) + offset, n);
    return true;
}

bool simIoBoardModRow(int slot, int row, void* out) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    if (b == nullptr || out == nullptr || row < 0 || row >= IO_MOD_ROWS) return false;
    memcpy(out, &b->store->mods[row], sizeof(ModListEntry));
    return true;
}

bool simIoBoardStamp(int slot, uint32_t stamp[6]) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    if (b == nullptr || stamp == nullptr) return false;
    memcpy(stamp, b->store->stamp, sizeof(b->store->stamp));
    return true;
}

int simIoBoardQueue(int slot, const uint8_t* frame, int length) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    SimIoBoard* b = ioBoard(slot);
    if (b == nullptr || frame == nullptr || length < 3 || length > IO_BATCH_MAX || b->queueFrames >= IO_QUEUE_FRAMES ||
        b->queueBytes + length > static_cast<int>(sizeof(b->queue)))
        return 1;
    memcpy(b->queue + b->queueBytes, frame, static_cast<size_t>(length));
    b->queueBytes += length;
    b->queueLen[b->queueFrames++] = length;
    return 0;
}

int simIoBoardSetExtender(int port, int kind, uint32_t id) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    SimIoBoard* b = port >= 1 && port <= SIM_IO_SLOTS * 8 ? ioBoard((port - 1) / 8 + 1) : nullptr;
    if (b == nullptr || kind < 0 || kind > 2) return 1;
    SimIoPort& p = b->ports[(port - 1) % 8];
    if (kind == 0) {
        if (!p.ext) return 2;
        p = SimIoPort{};
        return 0;
    }
    p.ext = true;
    p.cpu = kind == 1;
    p.id = id;
    return 0;
}

uint64_t simIoBoardBytesIn() { return simIoIn; }
uint64_t simIoBoardBytesOut() { return simIoOut; }
uint64_t simIoBoardBusWakeups() { return simIoWakeups; }

int simIoBoardCommands(int slot, uint32_t (*out)[3], int max) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    if (b == nullptr) return 0;
    int kept = b->commandCount < IO_CMD_LOG ? b->commandCount : IO_CMD_LOG;
    for (int i = 0; i < kept && i < max && out != nullptr; ++i) memcpy(out[i], b->commands[i], sizeof(out[i]));
    return b->commandCount;
}

int64_t simIoBoardLastBusy(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b == nullptr ? -1 : b->lastBusy;
}

int64_t simIoBoardLastBind(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b == nullptr ? -1 : b->lastBind;
}

int simIoBoardQueued(int slot) {
    std::lock_guard<std::mutex> lock(simIoMutex);
    const SimIoBoard* b = ioBoard(slot);
    return b == nullptr ? 0 : b->queueFrames;
}
