// The system server's handlers: versions, names, updates, resets, EEPROM
// blocks, serial numbers and the file transfer.
#include "SWSYS.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "CFG.h"
#include "EEPROM.h"
#include "GRID.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PLAT.h"
#include "SPI.h"
#include "SWBUS.h"
#include "SWITCH.h"
#include "SWUPDATE.h"
#include "SYS.h"
#include "TSK.h"
#include "UTIL.h"
#include "myCOM.h"

namespace {

constexpr int SW_SYS_WAIT_MS = 9050;        // a forwarded request or a unit request
constexpr int SW_SYS_FILE_WAIT_MS = 300;    // a forwarded '<J' or '<M'
constexpr int SW_SYS_ALL = 255;
// The bytes ahead are ESC, server and request, the two length bytes, the slot, and two more that
// hold an index and type, a block, a mode or a byte count, depending on the request.
constexpr int SW_SYS_TEXT_AT = 8;           // texts, names and data of '<I' '<J' '<L' '<S'
// With the 8 bytes ahead of the data, a full transfer frame comes to 8192 bytes.
constexpr int SW_SYS_FILE_MAX = 8184;       // bytes of one '<K' or '<L'
// The cap bounds the answer at 10 + 24 * 256 = 6154 bytes; files beyond it are left out.
constexpr int SW_SYS_DIR_MAX = 256;         // entries of '>N'
constexpr int SW_SYS_DIR_ENTRY = 24;
constexpr int SW_SYS_DIR_NAME = 16;
// Longest version text in an answer; with the 8 bytes ahead of it this gives the fixed 38 bytes of
// '>A'.
constexpr int SW_SYS_VERSION = 30;
constexpr int SW_SYS_OSD_LAST = 14;
constexpr int SW_SYS_JP1_FIRST = 256;       // EEPROM blocks written only with JP1
constexpr int SW_SYS_MODE_READ = 3, SW_SYS_MODE_WRITE = 4;
constexpr int SW_SYS_UNIT_FIRST = 3, SW_SYS_UNIT_LAST = 5;
constexpr const char* SW_SYS_HOME = "/home/orvan/";
constexpr const char* SW_SYS_UPDATE = "/home/orvan/update/";
constexpr const char* SW_SYS_KEY = "bin/key.pem";   // the TLS private key, under the home folder

// ---------------------------------------------------------------------------
// Frame access.
// ---------------------------------------------------------------------------
// A byte of the frame, 0 past its end.
int swSysByte(const BinRequestBuffer* rb, int at) {
    // Reading 0 past the end lets the handlers decode short frames without a check of their own.
    // It also means that a missing slot reads as slot 0, this board, so a handler for which a
    // missing field matters has to look at binFrameLength itself.
    return at < binFrameLength(rb) ? rb->request.data[at] : 0;
}
// Low byte first: 34 12 in the frame gives 0x1234. If only the low byte is still inside the frame,
// the high one counts as 0.
int swSysU16(const BinRequestBuffer* rb, int at) { return swSysByte(rb, at) | (swSysByte(rb, at + 1) << 8); }

// The text from offset at up to its NUL or the frame's end, copied with
// its NUL into out (size bytes). Its length, or -1 when it does not fit.
int swSysText(const BinRequestBuffer* rb, int at, char* out, int size) {
    // An offset at or past the end gives an empty text and 0, not an error. The text needs no NUL
    // of its own when it runs up to the end of the frame.
    int end = binFrameLength(rb);
    int n = 0;
    while (at + n < end && rb->request.data[at + n] != 0) ++n;
    // One byte is kept for the NUL: with size 8, seven characters fit and eight are refused. A
    // text that is too long is never cut, and out is left empty so that the caller can still print
    // it.
    if (n >= size) {
        out[0] = 0;
        return -1;
    }
    if (n > 0) memcpy(out, rb->request.data + at, static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

// The ID of the request.
struct SwSysId {
    // Taken from bytes 5, 6 and 7 in this order. Slot 0 is this board, where the index selects a
    // part of it; for other slots the index and type travel on in the forwarded frame.
    int slot, index, type;
};
SwSysId swSysId(const BinRequestBuffer* rb) { return {swSysByte(rb, 5), swSysByte(rb, 6), swSysByte(rb, 7)}; }

// The test against 1 keeps slot 0 out whatever g_nFirstModul holds, because 0 means this board and
// must never be forwarded as a board of the range.
bool swSysInRange(int slot) { return slot >= 1 && slot >= g_nFirstModul && slot <= g_nLastModul; }

// ---------------------------------------------------------------------------
// Answers.
// ---------------------------------------------------------------------------
void swSysClear(BinRequestBuffer* rb) {
    rb->answer.pos = 0;
    rb->answer.count = 0;
}

// Whatever an earlier step put into the answer is dropped, so ACK is the only byte sent. A handler
// must therefore not call this after it has built an answer frame or received a unit's reply.
int swSysAck(BinRequestBuffer* rb) {
    swSysClear(rb);
    comFill8U(&rb->answer, BIN_ACK);
    return 0;
}

// The return value is 0 here too: the refusal reaches the client only through the NAK byte, not
// through the handler's result.
int swSysNak(BinRequestBuffer* rb) {
    swSysClear(rb);
    comFill8U(&rb->answer, BIN_NAK);
    return 0;
}

// The logged refusal: the text at level 4 and NAK.
int swSysFail(BinRequestBuffer* rb, const char* text) {
    logAdd(4, text);
    return swSysNak(rb);
}

// An answer frame ESC '>' request with its length; its bytes.
uint8_t* swSysAnswer(BinRequestBuffer* rb, uint8_t request, int length) {
    // Only length bytes are cleared, and fields that a handler does not set stay 0. Handlers that
    // learn the real size later pass a provisional length, then rewrite the length at offset 3 and
    // answer.count together; the two must agree.
    uint8_t* a = rb->answer.data;
    memset(a, 0, static_cast<size_t>(length));
    a[0] = BIN_ESC;
    a[1] = '>';
    a[2] = request;
    putLE16(a + BIN_FRAME_LENGTH, static_cast<uint16_t>(length));
    rb->answer.pos = 0;
    rb->answer.count = length;
    return a;
}

// The request goes unchanged to the board in the slot (or with 255 to every
// board). A command is answered ACK when acknowledged; a question with the
// board's answer frame ('>' and the request's character), which
// swUpdateRequest leaves in the received block. 1, or 0 (nothing answered).
int swSysForward(BinRequestBuffer* rb, int slot, int timeoutMs, bool question) {
    // The request character is saved first because swUpdateRequest puts the board's reply into the
    // same block; read afterwards, it would be compared with itself.
    uint8_t request = rb->request.data[BIN_FRAME_REQUEST];
    // The count is set to the length of the frame itself, so that bytes received behind it do not
    // count as part of the request.
    rb->request.count = binFrameLength(rb);
    if (swUpdateRequest(rb, timeoutMs, slot) != 1) return 0;
    if (!question) {
        swSysAck(rb);
        return 1;
    }
    const ComData& in = rb->request;
    // A reply that is too short, is not a '>' frame or belongs to another request counts as no
    // answer, and the caller turns the 0 into NAK.
    if (in.count < BIN_FRAME_PAYLOAD || in.data[0] != BIN_ESC || in.data[BIN_FRAME_SERVER] != '>' ||
        in.data[BIN_FRAME_REQUEST] != request)
        return 0;
    // The board's frame is passed on whole, including its own length field, so nothing has to be
    // rebuilt here.
    memcpy(rb->answer.data, in.data, static_cast<size_t>(in.count));
    rb->answer.pos = 0;
    rb->answer.count = in.count;
    return 1;
}

// A request for a chassis unit (index 3 to 5 of slot 0) handed to taskINT:
// 1 with the unit's reply as the answer, or 0.
int swSysUnit(BinRequestBuffer* rb, int index) {
    // Index 3, 4 or 5 becomes unit 1, 2 or 3. After a 1 the answer block already holds the unit's
    // reply, so callers return at once instead of adding an ACK.
    swSysClear(rb);
    rb->request.count = binFrameLength(rb);
    return swUpdateIntRequest(rb, index - 2, SW_SYS_WAIT_MS);
}

// The units share slot 0 with this board, so handlers that serve both have to tell them apart by
// the index.
bool swSysIsUnit(const SwSysId& id) {
    return id.slot == 0 && id.index >= SW_SYS_UNIT_FIRST && id.index <= SW_SYS_UNIT_LAST;
}

// ---------------------------------------------------------------------------
// The home folder.
// ---------------------------------------------------------------------------
// The real path of the home folder, without its closing '/'; false when it
// cannot be resolved.
bool swSysHome(char* out, size_t size) {
    // Links in the home path are resolved, because swSysFilePath compares its result with other
    // resolved paths; an unresolved prefix would never match them.
    PlatPath home(SW_SYS_HOME);
    char real[PATH_MAX];
    if (realpath(home, real) == nullptr || strlen(real) >= size) return false;
    snprintf(out, size, "%s", real);
    return true;
}

// Whole path components are compared, not substrings: "a/../b" is found at its second component,
// while "a..b" and "..." are ordinary names.
bool swSysHasDotDot(const char* name) {
    for (const char* p = name; *p != 0;) {
        const char* end = strchr(p, '/');
        size_t n = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        if (n == 2 && p[0] == '.' && p[1] == '.') return true;
        if (end == nullptr) break;
        p = end + 1;
    }
    return false;
}

// The private key itself, by path or by identity (a hard link elsewhere).
bool swSysIsKey(const char* path, const struct stat* st) {
    char home[PATH_MAX];
    // Without a resolved home the key cannot be located, so every path counts as the key and is
    // refused.
    if (!swSysHome(home, sizeof(home))) return true;
    char key[PATH_MAX + 16];
    snprintf(key, sizeof(key), "%s/%s", home, SW_SYS_KEY);
    if (strcmp(path, key) == 0) return true;
    struct stat ks;
    // Device and inode identify the file under whatever name it was opened. With st null only the
    // path is compared, which is all that swSysFilePath can do before the file is open.
    return st != nullptr && stat(key, &ks) == 0 && ks.st_dev == st->st_dev && ks.st_ino == st->st_ino;
}

// Opens the transfer file in the mode; nullptr when it is refused or
// cannot be opened. Only a regular file is taken, so that no read or write
// of the switching task can block on a device or a pipe.
FILE* swSysOpen(const char* name, int mode) {
    char path[PATH_MAX];
    if (swSysFilePath(name, path, sizeof(path)) != 0) return nullptr;
    // A file to write is emptied only once it is known to be a regular file
    // other than the key.
    const bool write = mode != SW_SYS_MODE_READ;
    // O_NOFOLLOW is needed because swSysFilePath resolves the folder but not the last component,
    // which may be a link. O_NONBLOCK keeps open from waiting on a pipe that has no other end.
    // There is no O_TRUNC, since that would empty the file before the checks below.
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (write ? O_WRONLY | O_CREAT : O_RDONLY);
    int fd = open(path, flags, 0644);
    if (fd < 0) return nullptr;
    struct stat st;
    // The order matters: the tests run from left to right, so ftruncate is reached only after the
    // type and the key have been checked on the open descriptor itself, not on a path that could
    // meanwhile name another file.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || swSysIsKey(path, &st) || (write && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    // Non-blocking mode was wanted for the open alone; the stream then works in the ordinary
    // blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, mode == SW_SYS_MODE_READ ? "rb" : "wb");
    // On success the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // it to be closed here.
    if (f == nullptr) close(fd);
    return f;
}

// May be called with no file open. Mode 0 matches neither reading nor writing, so '<K' and '<L'
// are refused until the next successful open.
void swSysCloseFile() {
    if (swFile != nullptr) fclose(swFile);
    swFile = nullptr;
    swFileMode = 0;
}

// Limits instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
uint32_t swSysU32(unsigned long long v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// ---------------------------------------------------------------------------
// Shared patterns.
// ---------------------------------------------------------------------------
// '<B' '<C' '<D': an update step for a board, every board or a unit.
int swSysUpdateStep(BinRequestBuffer* rb, const char* failed, const char* done) {
    // Every way that does not end in success leaves ok false and so ends in a logged NAK: a silent
    // board, a silent unit, or a slot that fits none of the cases.
    SwSysId id = swSysId(rb);
    bool ok = false;
    if (swSysIsUnit(id)) {
        // The unit's own reply is the answer. Going on to swSysAck would wipe it, so this way
        // returns early and also skips the done text.
        if (swSysUnit(rb, id.index) == 1) return 0;
    } else if (swSysInRange(id.slot) || id.slot == SW_SYS_ALL) {
        ok = swSysForward(rb, id.slot, SW_SYS_WAIT_MS, false) == 1;
    }
    // Slot 0 index 0 has no update of its own here: refused, never a
    // success that did not happen.
    if (!ok) return swSysFail(rb, failed);
    // Writes pass nullptr, because an update consists of many of them and a log line for each
    // block would flood the log.
    if (done != nullptr) logAdd(0, done);
    return swSysAck(rb);
}

// A question answered by this board (answer, 1 when answered) or forwarded
// to a board of the range; every other slot is invalid.
using SwSysLocal = bool (*)(BinRequestBuffer* rb, const SwSysId& id);
// The local function must leave a complete answer frame when it returns true. When it returns
// false, anything it has built is replaced by NAK. There is no case for 255, since only one answer
// frame can be returned.
int swSysQuestion(BinRequestBuffer* rb, SwSysLocal local, const char* done, const char* failed,
                  const char* invalid) {
    SwSysId id = swSysId(rb);
    bool ok;
    if (id.slot == 0) {
        ok = local(rb, id);
    } else if (swSysInRange(id.slot)) {
        ok = swSysForward(rb, id.slot, SW_SYS_WAIT_MS, true) == 1;
    } else {
        return swSysFail(rb, invalid);
    }
    if (!ok) return swSysFail(rb, failed);
    logAdd(0, done);
    return 0;
}

}  // namespace

int swSysFilePath(const char* name, char* out, int size) {
    // Returns 0 with the full path in out, or -1. Names are taken relative to the home folder,
    // even with a leading '/': "/etc/x" is looked up as etc/x below it.
    if (name == nullptr || name[0] == 0 || swSysHasDotDot(name)) return -1;
    char home[PATH_MAX];
    if (!swSysHome(home, sizeof(home))) return -1;
    char full[PATH_MAX + 256];
    snprintf(full, sizeof(full), "%s/%s", home, name);
    char* slash = strrchr(full, '/');
    const char* last = slash + 1;
    // A name ending in '/' or in "." names a folder, not a file. A closing ".." has already been
    // refused above.
    if (last[0] == 0 || strcmp(last, ".") == 0) return -1;
    *slash = 0;
    char folder[PATH_MAX];
    // Only the folder is resolved, so it has to exist, while the file itself may be missing and
    // can still be created for writing. Resolving also reveals a linked folder that leads out of
    // the home folder.
    if (realpath(full, folder) == nullptr) return -1;
    size_t h = strlen(home);
    // The character after the prefix has to be checked too: with home "/home/orvan" the folder
    // "/home/orvan2" agrees in all 11 characters, but the next one is '2', neither the end nor
    // '/', and it is refused.
    if (strncmp(folder, home, h) != 0 || (folder[h] != 0 && folder[h] != '/')) return -1;
    int n = snprintf(out, static_cast<size_t>(size), "%s/%s", folder, last);
    if (n < 0 || n >= size) return -1;
    // No file is open yet, so this compares paths only; swSysOpen repeats the test by identity
    // once it has the descriptor.
    return swSysIsKey(out, nullptr) ? -1 : 0;
}

// ---------------------------------------------------------------------------
// '<A' version.
// ---------------------------------------------------------------------------
int swBinGetVersion(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(0, "swBinGetVersion(): ID=%i.%i.%i", id.slot, id.index, id.type);
    char failed[64];
    snprintf(failed, sizeof(failed), "swBinGetVersion(): ID=%i.%i.%i failed", id.slot, id.index, id.type);
    if (id.slot == 0) {
        if (swSysIsUnit(id)) {
            if (swSysUnit(rb, id.index) == 1) return 0;
            return swSysFail(rb, failed);
        }
        // An index without a text of its own leaves the pointer null. That and a text still empty
        // are both answered NAK rather than with a blank version.
        const char* text = nullptr;
        if (id.index == 0) text = modMyData.version;
        else if (id.index == 6) text = spiVersion;
        else if (id.index == 10) text = modOSVersion;
        if (text == nullptr || text[0] == 0) return swSysFail(rb, failed);
        uint8_t* a = swSysAnswer(rb, 'A', 38);
        a[5] = static_cast<uint8_t>(id.slot);
        a[6] = static_cast<uint8_t>(id.index);
        a[7] = static_cast<uint8_t>(id.type);
        // At most 30 characters are copied into the cleared frame. Shorter texts are padded with
        // zeros, but a text of the full 30 has no NUL behind it.
        memcpy(a + 8, text, strnlen(text, SW_SYS_VERSION));
    } else if (swSysInRange(id.slot)) {
        if (swSysForward(rb, id.slot, SW_SYS_WAIT_MS, true) != 1) return swSysFail(rb, failed);
    } else {
        logPrint(4, "swBinGetVersion(): ID=%i.%i.%i invalid slot", id.slot, id.index, id.type);
        return swSysNak(rb);
    }
    logAdd(0, "swBinGetVersion(): done");
    return 0;
}

// ---------------------------------------------------------------------------
// Updates.
// ---------------------------------------------------------------------------
int swBinSetUpdateOpen(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(2, "swBinSetUpdateOpen(): ID=%i.%i.%i", id.slot, id.index, id.type);
    char failed[64];
    snprintf(failed, sizeof(failed), "swBinSetUpdateOpen(): ID=%i.%i.%i failed", id.slot, id.index, id.type);
    return swSysUpdateStep(rb, failed, "swBinSetUpdateOpen(): done");
}

int swBinSetUpdateWrite(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    // Low word first: the bytes 78 56 34 12 give 0x12345678. The address is decoded for the log
    // text only; the board reads it from the forwarded frame.
    uint32_t address = static_cast<uint32_t>(swSysU16(rb, 8)) | (static_cast<uint32_t>(swSysU16(rb, 10)) << 16);
    char failed[80];
    snprintf(failed, sizeof(failed), "swBinSetUpdateWrite(): ID=%i.%i.%i ADR=%08X failed", id.slot, id.index,
             id.type, address);
    return swSysUpdateStep(rb, failed, nullptr);
}

int swBinSetUpdateClose(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(0, "swBinSetUpdateClose(): ID=%i.%i.%i", id.slot, id.index, id.type);
    char failed[64];
    snprintf(failed, sizeof(failed), "swBinSetUpdateClose(): ID=%i.%i.%i failed", id.slot, id.index, id.type);
    // The boards take their time to close an update: the row shows the task
    // busy, and the wait does not count as a silence of the grid.
    TaskEntry& self = taskData[TASK_SWITCH];
    // The previous state is kept and put back, not assumed. There is no return between the two
    // assignments, so a refused close restores it as well.
    int32_t state = self.state;
    self.state = TASK_BUSY;
    int r = swSysUpdateStep(rb, failed, "swBinSetUpdateClose(): done");
    self.state = state;
    swGridTime = clockMS();
    return r;
}

int swBinGetUpdateRead(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(0, "swBinGetUpdateRead(): SLOT=%i PORT=%i TYPE=%i", id.slot, id.index, id.type);
    // This board has no update data of its own to read back, so slot 0 is refused together with
    // the slots outside the range.
    if (!swSysInRange(id.slot)) return swSysFail(rb, "swBinGetUpdateRead(): invalid slot");
    if (swSysForward(rb, id.slot, SW_SYS_WAIT_MS, true) != 1) return swSysFail(rb, "swBinGetUpdateRead(): failed");
    logAdd(0, "swBinGetUpdateRead(): done");
    return 0;
}

// ---------------------------------------------------------------------------
// '<E' reset.
// ---------------------------------------------------------------------------
int swBinSetReset(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(2, "swBinSetReset(): ID=%i.%i.%i", id.slot, id.index, id.type);
    bool ok = false;
    if (swSysInRange(id.slot)) {
        // An index from 1 to 8 sends the reset to the addressed board alone. Any other index sends
        // the same frame to every board: slot 5 with index 0 resets them all, not just board 5.
        int target = id.index >= 1 && id.index <= 8 ? id.slot : SW_SYS_ALL;
        ok = swSysForward(rb, target, SW_SYS_WAIT_MS, false) == 1;
    } else if (swSysIsUnit(id)) {
        if (swSysUnit(rb, id.index) == 1) return 0;
    } else if (id.slot == 0 && id.index == 0) {
        // The matrix restarts with what it runs now, and every board with it,
        // whether or not the boards acknowledged.
        memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
        // The running configuration is saved before the boards are told to reset and before the
        // restart is flagged, so that the matrix comes back with it.
        sysSave(-1, &cfgTemp);
        ok = swUpdateCMD(2, SW_SYS_ALL, 0, SW_SYS_ALL, swGridIsMaster() ? 1 : 0) == 1;
        // Set whatever swUpdateCMD returned. A NAK for this request therefore tells that the
        // boards did not acknowledge, not that the restart was called off.
        g_nRestart = 1;
    }
    if (!ok) return swSysFail(rb, "swBinSetReset(): failed");
    logAdd(2, "swBinSetReset(): done");
    return swSysAck(rb);
}

// ---------------------------------------------------------------------------
// '<G' name.
// ---------------------------------------------------------------------------
int swBinGetName(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(0, "swBinGetName(): SLOT=%i", id.slot);
    if (id.slot == 0) {
        // Both indexes are answered with the same text; the index is only echoed in the frame.
        if (id.index != 0 && id.index != 1) return swSysFail(rb, "swBinGetName(): invalid index");
        const char* text = mibTrapType != nullptr ? mibTrapType : "";
        int n = static_cast<int>(strnlen(text, 8000));
        // 8 bytes ahead of the text and one for its NUL, which the clearing in swSysAnswer
        // supplies: a name of 4 characters gives 13 bytes.
        uint8_t* a = swSysAnswer(rb, 'G', 9 + n);
        a[5] = static_cast<uint8_t>(id.slot);
        a[6] = static_cast<uint8_t>(id.index);
        a[7] = static_cast<uint8_t>(id.type);
        memcpy(a + 8, text, static_cast<size_t>(n));
        logAdd(0, "swBinGetName(): done");
        return 0;
    }
    // Slot 0 has returned above, so the local function is never reached and only fills the
    // parameter.
    return swSysQuestion(rb, [](BinRequestBuffer*, const SwSysId&) { return false; }, "swBinGetName(): done",
                         "swBinGetName(): failed", "swBinGetName(): invalid slot");
}

// ---------------------------------------------------------------------------
// EEPROM blocks.
// ---------------------------------------------------------------------------
int swBinGetEEProm(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int length = binFrameLength(rb);
    // There are two forms of the request. With 8 bytes it carries a slot and a block; with 7 the
    // slot is missing, the block moves up to offset 5 and this board is meant. The answer keeps
    // the form of the request, so its text starts at offset 8 or 7.
    bool shortForm = length == 7;
    int slot = 0, block = 0;
    if (length == 8) {
        slot = swSysByte(rb, 5);
        block = swSysU16(rb, 6);
        logPrint(0, "swBinGetEEProm(): SLOT=%i BLOCK=%i", slot, block);
    } else if (shortForm) {
        block = swSysU16(rb, 5);
        logPrint(0, "swBinGetEEProm(): BLOCK=%i", block);
    } else {
        return swSysFail(rb, "swBinGetEEProm(): failed");
    }
    bool ok = false;
    // Block 0 is not accepted and EEPROM_BLOCKS itself is already too high. The test comes before
    // the choice of the slot, so it holds for forwarded reads as well.
    if (block < 1 || block >= EEPROM_BLOCKS) {
        logAdd(4, "swBinGetEEProm(): invalid block");
    } else if (slot == 0) {
        uint8_t text[EEPROM_BLOCK_SIZE];
        if (eepromReadBlock(block, text, EEPROM_BLOCK_SIZE) != 0) {
            logAdd(4, "swBinGetEEProm(): eepromReadBlock() failed");
        } else {
            // The text and its NUL within the block, so that the answer
            // stays within its row ('>H' 136 and 135).
            int n = static_cast<int>(strnlen(reinterpret_cast<const char*>(text), EEPROM_BLOCK_SIZE - 1));
            if (shortForm) {
                // One byte more than the text needs, for the NUL left by the clearing: "AB" gives
                // 10 bytes here and 11 in the long form.
                uint8_t* a = swSysAnswer(rb, 'H', n + 8);
                putLE16(a + 5, static_cast<uint16_t>(block));
                memcpy(a + 7, text, static_cast<size_t>(n));
            } else {
                uint8_t* a = swSysAnswer(rb, 'H', n + 9);
                a[5] = 0;
                putLE16(a + 6, static_cast<uint16_t>(block));
                memcpy(a + 8, text, static_cast<size_t>(n));
            }
            ok = true;
        }
    } else if (swSysInRange(slot)) {
        ok = swSysForward(rb, slot, SW_SYS_WAIT_MS, true) == 1;
    } else {
        logAdd(4, "swBinGetEEProm(): invalid slot");
    }
    if (!ok) return swSysFail(rb, "swBinGetEEProm(): failed");
    logAdd(0, "swBinGetEEProm(): done");
    return 0;
}

// The block range and JP1 are checked before the slot is looked at, so this board's jumper also
// decides about writes meant for other boards. A refusal logs its particular reason where there is
// one, then the general failure text.
int swBinSetEEProm(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    int block = swSysU16(rb, 6);
    logPrint(0, "swBinSetEEProm(): SLOT=%i BLOCK=%i", slot, block);
    bool ok = false;
    if (block < 1 || block >= EEPROM_BLOCKS) {
        logAdd(4, "swBinSetEEProm(): invalid block");
    } else if (block >= SW_SYS_JP1_FIRST && pioJP1() == 0) {
        logAdd(4, "swBinSetEEProm(): request denied");
    } else if (slot == 0) {
        char text[EEPROM_BLOCK_SIZE];
        int n = swSysText(rb, SW_SYS_TEXT_AT, text, sizeof(text));
        // The NUL is written along with the text, so an empty text still writes one byte. A text
        // that does not fit is refused before the EEPROM is touched, and the block keeps its old
        // content.
        if (n < 0 || eepromWriteBlock(block, text, n + 1) != 0) logAdd(4, "swBinSetEEProm(): eepromWriteBlock() failed");
        else ok = true;
    } else if (swSysInRange(slot) || slot == SW_SYS_ALL) {
        ok = swSysForward(rb, slot, SW_SYS_WAIT_MS, false) == 1;
    } else {
        logAdd(4, "swBinSetEEProm(): invalid slot");
    }
    if (!ok) return swSysFail(rb, "swBinSetEEProm(): failed");
    logAdd(0, "swBinSetEEProm(): done");
    return swSysAck(rb);
}

// Writes as swBinSetEEProm does, but only to blocks 1 to 14 of this board. No jumper is asked for,
// and every other slot is denied instead of being forwarded.
int swBinSetOsd(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    int block = swSysU16(rb, 6);
    logPrint(0, "swBinSetOsd(): SLOT=%i BLOCK=%i", slot, block);
    bool ok = false;
    if (block < 1 || block > SW_SYS_OSD_LAST) {
        logAdd(4, "swBinSetOsd(): invalid block");
    } else if (slot != 0) {
        logAdd(4, "swBinSetOsd(): request denied");
    } else {
        char text[EEPROM_BLOCK_SIZE];
        int n = swSysText(rb, SW_SYS_TEXT_AT, text, sizeof(text));
        if (n < 0 || eepromWriteBlock(block, text, n + 1) != 0) logAdd(4, "swBinSetOsd(): eepromWriteBlock() failed");
        else ok = true;
    }
    if (!ok) return swSysFail(rb, "swBinSetOsd(): failed");
    logAdd(0, "swBinSetOsd(): done");
    return swSysAck(rb);
}

// ---------------------------------------------------------------------------
// Serial number.
// ---------------------------------------------------------------------------
int swBinGetSerial(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(0, "swBinGetSerial(): SLOT=%i", id.slot);
    // Only this board's index is checked here; for other boards it is forwarded unchanged and left
    // to them.
    if (id.slot == 0 && id.index != 0) return swSysFail(rb, "swBinGetSerial(): invalid serial index");
    return swSysQuestion(
        rb,
        [](BinRequestBuffer* r, const SwSysId& i) {
            // 8 bytes of head and ID, then the serial number as 4 bytes, low byte first.
            uint8_t* a = swSysAnswer(r, 'O', 12);
            a[5] = static_cast<uint8_t>(i.slot);
            a[6] = static_cast<uint8_t>(i.index);
            a[7] = static_cast<uint8_t>(i.type);
            putLE32(a + 8, eepromReadSerial());
            return true;
        },
        "swBinGetSerial(): done", "swBinGetSerial(): failed", "swBinGetSerial(): invalid slot");
}

int swBinSetSerial(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    SwSysId id = swSysId(rb);
    logPrint(2, "swBinSetSerial(): SLOT=%i", id.slot);
    // Checked before the slot, so without the jumper nothing is forwarded either.
    if (pioJP1() == 0) {
        logAdd(3, "swBinSetSerial(): request denied");
        return swSysNak(rb);
    }
    bool ok = false;
    if (id.slot == 0) {
        if (id.index != 0) return swSysFail(rb, "swBinSetSerial(): invalid serial index");
        // The serial number is taken only from a frame that carries it.
        if (binFrameLength(rb) >= 12) {
            // The number occupies bytes 8 to 11, hence the required length of 12. Read through
            // swSysByte, a short frame would have yielded zeros and overwritten the stored number
            // with them.
            uint32_t serial = getLE32(rb->request.data + 8);
            if (eepromWriteSerial(serial) == 0) {
                // The running value follows only after the EEPROM has taken the number. The EEPROM
                // keeps it as received, g_nSerial the BCD2BIN form.
                g_nSerial = static_cast<int32_t>(BCD2BIN(serial));
                ok = true;
            }
        }
    } else if (swSysInRange(id.slot)) {
        ok = swSysForward(rb, id.slot, SW_SYS_WAIT_MS, false) == 1;
    } else {
        return swSysFail(rb, "swBinSetSerial(): invalid slot");
    }
    if (!ok) return swSysFail(rb, "swBinSetSerial(): failed");
    logAdd(2, "swBinSetSerial(): done");
    return swSysAck(rb);
}

// ---------------------------------------------------------------------------
// File transfer.
// ---------------------------------------------------------------------------
int swBinSetFileOpen(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    int mode = swSysU16(rb, 6);
    char name[EEPROM_BLOCK_SIZE + 8];
    // A name that is too long becomes empty, which swSysFilePath refuses, so it is never opened
    // under a shortened name. For other slots the name serves only the log, as the frame is
    // forwarded unchanged.
    if (swSysText(rb, SW_SYS_TEXT_AT, name, sizeof(name)) < 0) name[0] = 0;
    logPrint(0, "swBinSetFileOpen(): SLOT=%i FILE=%s", slot, name);
    bool ok = false;
    if (slot == 0) {
        // One file for every client: a new open ends the one before.
        swSysCloseFile();
        // The old file is closed by now, so an unknown mode or a failed open leaves no file open
        // at all, not the one before.
        if (mode == SW_SYS_MODE_READ || mode == SW_SYS_MODE_WRITE) {
            swFile = swSysOpen(name, mode);
            if (swFile != nullptr) {
                // Remembered so that '<K' is served only from a file opened for reading and '<L'
                // only into one opened for writing.
                swFileMode = mode;
                ok = true;
            }
        }
    } else if (swSysInRange(slot) || slot == SW_SYS_ALL) {
        ok = swSysForward(rb, slot, SW_SYS_FILE_WAIT_MS, false) == 1;
    } else {
        logPrint(4, "swBinSetFileOpen(): %s invalid slot %i", name, slot);
        return swSysNak(rb);
    }
    if (!ok) {
        logPrint(4, "swBinSetFileOpen(): %s failed", name);
        return swSysNak(rb);
    }
    logPrint(0, "swBinSetFileOpen(): %s done", name);
    return swSysAck(rb);
}

int swBinGetFileRead(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    int count = swSysU16(rb, 6);
    logPrint(0, "swBinGetFileRead(): SLOT=%i BYTES=%i", slot, count);
    bool ok = false;
    if (slot == 0) {
        if (swFile != nullptr && swFileMode == SW_SYS_MODE_READ && count <= SW_SYS_FILE_MAX) {
            // Only the head is prepared; fread puts the data directly behind it. The length and
            // the count are set afterwards from the bytes really read: a request for 1000 with 300
            // left gives a frame of 308.
            uint8_t* a = swSysAnswer(rb, 'K', 8);
            size_t n = count > 0 ? fread(a + 8, 1, static_cast<size_t>(count), swFile) : 0;
            // Nothing read without an error is the end of the file, and it is answered with a
            // count of 0 so that the client can stop. Only an error that yields no bytes is
            // refused.
            if (n > 0 || !ferror(swFile)) {
                a[5] = static_cast<uint8_t>(slot);
                putLE16(a + 6, static_cast<uint16_t>(n));
                putLE16(a + 3, static_cast<uint16_t>(8 + n));
                rb->answer.count = static_cast<int32_t>(8 + n);
                ok = true;
            }
        }
    } else if (swSysInRange(slot)) {
        ok = swSysForward(rb, slot, SW_SYS_WAIT_MS, true) == 1;
    } else {
        return swSysFail(rb, "swBinGetFileRead(): invalid slot");
    }
    if (!ok) return swSysFail(rb, "swBinGetFileRead(): failed");
    logAdd(0, "swBinGetFileRead(): done");
    return 0;
}

int swBinSetFileWrite(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    int count = swSysU16(rb, 6);
    logPrint(0, "swBinSetFileWrite(): SLOT=%i BYTES=%i", slot, count);
    bool ok = false;
    if (slot == 0) {
        // Only the bytes the frame carries are written.
        int carried = binFrameLength(rb) - SW_SYS_TEXT_AT;
        // The client's count must be covered by the frame; otherwise nothing is written, not even
        // the part that arrived. In a frame shorter than 8 bytes carried is negative, so even a
        // count of 0 is refused.
        if (swFile != nullptr && swFileMode == SW_SYS_MODE_WRITE && count <= SW_SYS_FILE_MAX && count <= carried) {
            // A count of 0 in a complete frame writes nothing and is acknowledged.
            size_t n = count > 0 ? fwrite(rb->request.data + SW_SYS_TEXT_AT, 1, static_cast<size_t>(count), swFile) : 0;
            // Acknowledged once the bytes are with the file system.
            ok = n == static_cast<size_t>(count) && fflush(swFile) == 0;
        }
    } else if (swSysInRange(slot) || slot == SW_SYS_ALL) {
        ok = swSysForward(rb, slot, SW_SYS_WAIT_MS, false) == 1;
    } else {
        return swSysFail(rb, "swBinSetFileWrite(): invalid slot");
    }
    if (!ok) return swSysFail(rb, "swBinSetFileWrite(): failed");
    logAdd(0, "swBinSetFileWrite(): done");
    return swSysAck(rb);
}

int swBinSetFileClose(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    logPrint(0, "swBinSetFileClose(): SLOT=%i", slot);
    bool ok = false;
    if (slot == 0) {
        // Noted before the close, which clears swFile. Closing when nothing is open is answered
        // NAK.
        ok = swFile != nullptr;
        swSysCloseFile();
    } else if (swSysInRange(slot) || slot == SW_SYS_ALL) {
        ok = swSysForward(rb, slot, SW_SYS_FILE_WAIT_MS, false) == 1;
    } else {
        return swSysFail(rb, "swBinSetFileClose(): invalid slot");
    }
    if (!ok) return swSysFail(rb, "swBinSetFileClose(): failed");
    logAdd(0, "swBinSetFileClose(): done");
    return swSysAck(rb);
}

// ---------------------------------------------------------------------------
// '<N' update files and '<U' file-system space.
// ---------------------------------------------------------------------------
namespace {

bool swSysDirectory(BinRequestBuffer* rb, const SwSysId&) {
    // The number of files is not known yet, so the frame is cleared for the full 256 entries and
    // cut to its real length at the end. The slot byte stays 0, which is right because this
    // function serves slot 0 only.
    uint8_t* a = swSysAnswer(rb, 'N', 10 + SW_SYS_DIR_ENTRY * SW_SYS_DIR_MAX);
    uint32_t n = 0;
    PlatPath folder(SW_SYS_UPDATE);
    // A folder that cannot be opened is reported like an empty one: 10 bytes with a count of 0,
    // not NAK.
    DIR* dir = opendir(folder);
    if (dir != nullptr) {
        int dfd = dirfd(dir);
        while (n < SW_SYS_DIR_MAX) {
            const dirent* e = readdir(dir);
            if (e == nullptr) break;
            bool regular = e->d_type == DT_REG;
            // Some file systems do not report the type in the directory entry; the file is then
            // asked directly. Links are not followed, so a link to a regular file is left out in
            // both cases.
            if (e->d_type == DT_UNKNOWN) {
                struct stat st;
                regular = fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
            }
            if (!regular) continue;
            // Names longer than 16 characters are cut, and one of 16 or more has no NUL within its
            // field. The last 8 bytes of each entry stay 0.
            memcpy(a + 10 + SW_SYS_DIR_ENTRY * n, e->d_name, strnlen(e->d_name, SW_SYS_DIR_NAME));
            ++n;
        }
        closedir(dir);
    }
    // Three files give 10 + 3 * 24 = 82 bytes. The length in the frame and answer.count both have
    // to be lowered from the provisional maximum.
    int length = 10 + SW_SYS_DIR_ENTRY * static_cast<int>(n);
    putLE16(a + 3, static_cast<uint16_t>(length));
    putLE32(a + 6, n);
    rb->answer.count = length;
    return true;
}

bool swSysDirInfo(BinRequestBuffer* rb, const SwSysId& id) {
    uint8_t* a = swSysAnswer(rb, 'U', 22);
    a[5] = static_cast<uint8_t>(id.slot);
    // These values are sent as they are when statvfs fails: a unit of 1 byte and no blocks, still
    // as a regular answer.
    uint32_t size = 1, blocks = 0, free = 0;
    struct statvfs fs;
    PlatPath home(SW_SYS_HOME);
    if (statvfs(home, &fs) == 0) {
        // The counts are in fragment units.
        size = swSysU32(fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize);
        blocks = swSysU32(fs.f_blocks);
        free = swSysU32(fs.f_bfree);
    }
    putLE32(a + 6, size);
    putLE32(a + 10, blocks);
    putLE32(a + 14, free);
    // The used space is derived: 1000 blocks with 400 free give 600. It cannot wrap below 0, since
    // free never exceeds blocks and swSysU32 keeps that order.
    putLE32(a + 18, blocks - free);
    return true;
}

}  // namespace

int swBinGetDirectory(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    logPrint(0, "swBinGetDirectory(): SLOT=%i", slot);
    char failed[64], invalid[64];
    // swSysQuestion takes finished texts, so both refusals are prepared before it is known whether
    // one is needed.
    snprintf(failed, sizeof(failed), "swBinGetDirectory(): SLOT=%i failed", slot);
    snprintf(invalid, sizeof(invalid), "swBinGetDirectory(): SLOT=%i invalid slot", slot);
    return swSysQuestion(rb, swSysDirectory, "swBinGetDirectory(): done", failed, invalid);
}

int swBinGetDirInfo(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    int slot = swSysByte(rb, 5);
    logPrint(0, "swBinGetDirInfo(): SLOT=%i", slot);
    char failed[64], invalid[64];
    snprintf(failed, sizeof(failed), "swBinGetDirInfo(): SLOT=%i failed", slot);
    snprintf(invalid, sizeof(invalid), "swBinGetDirInfo(): SLOT=%i invalid slot", slot);
    return swSysQuestion(rb, swSysDirInfo, "swBinGetDirInfo(): done", failed, invalid);
}
