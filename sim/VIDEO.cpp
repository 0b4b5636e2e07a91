// The simulated video console: a pseudo-terminal whose slave is linked at
// <root>/dev/tty1 and whose master a drain thread feeds into a terminal
// emulator (libvterm) of the console's size.
//
// The simulation keeps a slave descriptor of its own open for the life of
// the console, so the master never reports a hang-up while the OSD has the
// device closed. The emulator's answers to queries go nowhere: the OSD never
// reads its terminal.
#include "VIDEO.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <vterm.h>

#include "PLAT.h"
#include "SIM.h"

namespace {

// Feeds the bytes written to a pseudo-terminal's slave into a libvterm screen and lets commands
// and tests read that screen back. simVideoInit opens the pair and the emulator, then starts the
// drain thread, which polls the master, strips palette sequences and writes the rest to the
// emulator. Readers take the same mutex as the drain, so they see the screen between two chunks of
// input. Functions ending in Locked expect that mutex held, and it is not recursive. simVideoStop
// joins the drain before it takes the mutex and releases anything.
constexpr const char* SIM_VIDEO_DEVICE = "/dev/tty1";
constexpr char SIM_SCREEN_USAGE[] = "screen\nscreen cell ROW COL\n";

// The palette sequences of the console's terminal type, taken out before the
// emulator: ESC ] P and seven hexadecimal digits, ESC ] R.
struct PaletteFilter {
    // State and skip outlive a call, so a sequence split between two reads is still recognised.
    int state = 0;     // 0 text, 1 after ESC, 2 after ESC ], 3 skipping
    int skip = 0;
    // Copies what the emulator gets from in to out (out holds n + 2 bytes).
    size_t run(const uint8_t* in, size_t n, uint8_t* out) {
        // The two spare bytes of out cover a held-back ESC ]: if the last chunk ended there and
        // this one is the single byte "0", one byte in gives three out.
        size_t o = 0;
        for (size_t i = 0; i < n; ++i) {
            uint8_t c = in[i];
            switch (state) {
                case 0:
                    if (c == 0x1B) state = 1;
                    else out[o++] = c;
                    break;
                case 1:
                    if (c == ']') {
                        state = 2;
                    } else {
                        // The ESC was held back until the next byte showed that no palette
                        // sequence follows, so it goes out now, ahead of that byte.
                        out[o++] = 0x1B;
                        // The first ESC has gone out and the second is now the one held back, so
                        // the state stays 1.
                        if (c == 0x1B) break;   // a second ESC starts over
                        out[o++] = c;
                        state = 0;
                    }
                    break;
                case 2:
                    if (c == 'P') {
                        state = 3;
                        skip = 7;
                    } else if (c == 'R') {
                        state = 0;
                    } else {
                        out[o++] = 0x1B;
                        out[o++] = ']';
                        out[o++] = c;
                        state = 0;
                    }
                    break;
                default:
                    // After ESC ] P skip is 7; each digit lowers it, and the seventh brings it to
                    // 0 and returns to text.
                    if (--skip == 0) state = 0;
                    break;
            }
        }
        return o;
    }
};

// The one console of the process. Descriptors at -1 and null pointers mean "not open", which lets
// closing work on a half-opened console. The two atomics are also read without the mutex.
struct SimVideo {
    std::mutex mutex;                 // the emulator and the read-back state
    int master = -1;
    int keeper = -1;
    char slave[64] = "";
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursorVisible = true;
    PaletteFilter filter;
    std::atomic<uint64_t> bytes{0};
    std::atomic<bool> running{false};
    // A plain thread, not a std::thread: a process that ends with the
    // console still up (a chassis that failed to start) ends normally.
    pthread_t drain;
    // A pthread_t has no "none" value, so this flag tells whether there is a thread to join.
    bool drainStarted = false;
};
SimVideo simVideo;
bool simVideoAdded = false;

// The emulator calls this while it digests input, when the drain already holds the mutex; locking
// here would deadlock.
int videoTermProp(VTermProp prop, VTermValue* val, void*) {
    if (prop == VTERM_PROP_CURSORVISIBLE) simVideo.cursorVisible = val->boolean != 0;
    return 1;
}
// Static because the emulator keeps the pointer to this table, not a copy.
VTermScreenCallbacks videoCallbacks = {};

void videoDiscard(const char*, size_t, void*) {}

void* videoDrain(void*) {
    uint8_t buf[4096];
    uint8_t out[sizeof(buf) + 2];
    while (simVideo.running) {
        pollfd p{simVideo.master, POLLIN, 0};
        // Waits without the mutex so that readers are not held up, and at most 50 ms so that a
        // cleared running flag is soon noticed.
        int r = poll(&p, 1, 50);
        if (r <= 0) continue;
        // Reading, counting and feeding happen under one lock. simVideoSettle therefore cannot
        // find the terminal empty while a chunk taken from it is still uncounted.
        std::lock_guard<std::mutex> lock(simVideo.mutex);
        ssize_t n = read(simVideo.master, buf, sizeof(buf));
        if (n <= 0) continue;
        simVideo.bytes += static_cast<uint64_t>(n);
        size_t m = simVideo.filter.run(buf, static_cast<size_t>(n), out);
        if (m > 0) vterm_input_write(simVideo.vt, reinterpret_cast<const char*>(out), m);
    }
    return nullptr;
}

// Caller holds the mutex.
void videoCellLocked(int row, int column, SimVideoCell* cell) {
    VTermScreenCell c;
    memset(&c, 0, sizeof(c));
    vterm_screen_get_cell(simVideo.screen, VTermPos{row, column}, &c);
    // An empty cell has 0 as its first character. Combining characters after the first are not
    // reported.
    cell->ch = c.chars[0] != 0 ? c.chars[0] : ' ';
    // A colour that is not a palette index, such as a direct RGB one, is reported like the
    // default: 7 here, 0 for the background.
    cell->fg = VTERM_COLOR_IS_INDEXED(&c.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? c.fg.indexed.idx : 7;
    cell->bg = VTERM_COLOR_IS_INDEXED(&c.bg) && !VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? c.bg.indexed.idx : 0;
    // Index 1 with bold reads back as 9, and the default 7 with bold as 15; an index already at 8
    // or more is left as it is.
    if (c.attrs.bold && cell->fg < 8) cell->fg += 8;
    if (c.attrs.blink && cell->bg < 8) cell->bg += 8;
}

// Writes one to four bytes and no terminator, and returns their number. U+2500, for example, takes
// the three-byte branch and becomes E2 94 80.
size_t videoUtf8(uint32_t ch, char* out) {
    if (ch < 0x80) {
        out[0] = static_cast<char>(ch);
        return 1;
    }
    if (ch < 0x800) {
        out[0] = static_cast<char>(0xC0 | (ch >> 6));
        out[1] = static_cast<char>(0x80 | (ch & 0x3F));
        return 2;
    }
    if (ch < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (ch >> 12));
        out[1] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (ch & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (ch >> 18));
    out[1] = static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (ch & 0x3F));
    return 4;
}

// Caller holds the mutex.
int videoRowLocked(int row, char* text, size_t size) {
    if (size == 0) return -1;
    // o is the end of what has been written, keep the end of the last non-blank character. "A B"
    // followed by blanks ends with keep at 3, so inner blanks stay and trailing ones are cut.
    size_t o = 0, keep = 0;
    for (int col = 0; col < SIM_VIDEO_COLUMNS; ++col) {
        SimVideoCell cell;
        videoCellLocked(row, col, &cell);
        char u[4];
        size_t n = videoUtf8(cell.ch, u);
        // Stops before a character that would not fit whole with the terminator, so a short buffer
        // cuts the row but never splits a UTF-8 sequence.
        if (o + n >= size) break;
        memcpy(text + o, u, n);
        o += n;
        if (cell.ch != ' ') keep = o;
    }
    text[keep] = 0;
    return static_cast<int>(keep);
}

bool parseNumber(const char* text, int lo, int hi, int* value) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // Refuses text without digits, trailing characters ("12x") and values out of range; value is
    // then left untouched. The range is tested on the long, before the narrowing cast.
    if (end == text || *end != 0 || v < lo || v > hi) return false;
    *value = static_cast<int>(v);
    return true;
}

void videoCommand(int argc, char** argv, SimReply* reply) {
    // Held for the whole answer, so the rows and the cursor line belong to the same moment.
    std::lock_guard<std::mutex> lock(simVideo.mutex);
    // The command stays registered after simVideoStop, so it can arrive with no emulator there.
    if (simVideo.vt == nullptr) {
        simReplyf(reply, "error: the video console is not running\n");
        return;
    }
    if (argc == 1) {
        // Four bytes for each of the 102 columns plus the terminator, 409 in all, so no row is
        // cut.
        char text[SIM_VIDEO_COLUMNS * 4 + 1];
        for (int row = 0; row < SIM_VIDEO_ROWS; ++row) {
            videoRowLocked(row, text, sizeof(text));
            simReplyf(reply, "%s\n", text);
        }
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(simVideo.vt), &pos);
        simReplyf(reply, "cursor %i %i %s\n", pos.row, pos.col, simVideo.cursorVisible ? "on" : "off");
        return;
    }
    int row = 0, col = 0;
    // The argument count is tested first, since the later tests read argv[1] to argv[3].
    if (argc != 4 || strcmp(argv[1], "cell") != 0 || !parseNumber(argv[2], 0, SIM_VIDEO_ROWS - 1, &row) ||
        !parseNumber(argv[3], 0, SIM_VIDEO_COLUMNS - 1, &col)) {
        simReplyUsage(reply, SIM_SCREEN_USAGE);
        return;
    }
    SimVideoCell cell;
    videoCellLocked(row, col, &cell);
    // Zeroed and one byte longer than the longest sequence, which supplies the terminator
    // videoUtf8 leaves out.
    char u[5] = {};
    videoUtf8(cell.ch, u);
    simReplyf(reply, "cell %i %i: U+%04X \"%s\" fg %i bg %i\n", row, col, cell.ch, u, cell.fg, cell.bg);
}

void videoState(SimReply* reply) {
    std::lock_guard<std::mutex> lock(simVideo.mutex);
    if (simVideo.master >= 0) simReplyf(reply, "video %s: %s\n", SIM_VIDEO_DEVICE, simVideo.slave);
}

// Caller holds the mutex; the drain is stopped.
void videoCloseLocked() {
    if (simVideo.vt != nullptr) vterm_free(simVideo.vt);
    simVideo.vt = nullptr;
    // The screen belongs to the emulator and went with vterm_free; only the pointer is left to
    // clear.
    simVideo.screen = nullptr;
    if (simVideo.master >= 0) close(simVideo.master);
    if (simVideo.keeper >= 0) close(simVideo.keeper);
    simVideo.master = simVideo.keeper = -1;
    simVideo.slave[0] = 0;
}

// Caller holds the mutex.
int videoOpenLocked() {
    simVideo.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (simVideo.master < 0) return 1;
    if (grantpt(simVideo.master) != 0 || unlockpt(simVideo.master) != 0 ||
        ptsname_r(simVideo.master, simVideo.slave, sizeof(simVideo.slave)) != 0)
        return 2;
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the simulation.
    simVideo.keeper = open(simVideo.slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (simVideo.keeper < 0) return 3;
    winsize ws{};
    ws.ws_row = SIM_VIDEO_ROWS;
    ws.ws_col = SIM_VIDEO_COLUMNS;
    if (ioctl(simVideo.master, TIOCSWINSZ, &ws) != 0) return 4;
    int flags = fcntl(simVideo.master, F_GETFL);
    // A read that finds nothing must return at once, because the drain reads with the mutex held
    // and would block every reader.
    if (flags >= 0) fcntl(simVideo.master, F_SETFL, flags | O_NONBLOCK);
    simVideo.vt = vterm_new(SIM_VIDEO_ROWS, SIM_VIDEO_COLUMNS);
    if (simVideo.vt == nullptr) return 5;
    vterm_set_utf8(simVideo.vt, 1);
    vterm_output_set_callback(simVideo.vt, videoDiscard, nullptr);
    simVideo.screen = vterm_obtain_screen(simVideo.vt);
    videoCallbacks.settermprop = videoTermProp;
    vterm_screen_set_callbacks(simVideo.screen, &videoCallbacks, nullptr);
    // The reset may report terminal properties through the callback, so the cursor flag is set
    // after it.
    vterm_screen_reset(simVideo.screen, 1);
    simVideo.cursorVisible = true;
    // A fresh filter, so that a sequence left unfinished by an earlier console does not swallow
    // the first bytes of this one.
    simVideo.filter = PaletteFilter();
    simVideo.bytes = 0;
    // The link comes last, so the device name appears once the terminal and the emulator exist,
    // and no earlier failure has a link to remove.
    PlatPath link(SIM_VIDEO_DEVICE);
    if (link.s[0] == 0) return 6;
    // symlink fails on an existing name, such as a link left by a process that ended without
    // simVideoStop.
    unlink(link);
    if (symlink(simVideo.slave, link) != 0) return 7;
    return 0;
}

}  // namespace

int simVideoInit() {
    // With "/" as the root, the link step would replace the machine's own /dev/tty1.
    if (strcmp(platRoot(), "/") == 0) {
        fprintf(stderr, "sim: video: no file root set\n");
        return 1;
    }
    simVideoStop();
    PlatPath dev("/dev");
    // The result is not looked at: the directory may well exist already, and if it is really
    // absent the symlink step fails.
    mkdir(dev, 0755);
    {
        std::lock_guard<std::mutex> lock(simVideo.mutex);
        int r = videoOpenLocked();
        if (r != 0) {
            // Printed before the clean-up, whose close calls could change errno.
            fprintf(stderr, "sim: video: %s: step %i failed (%s)\n", SIM_VIDEO_DEVICE, r, strerror(errno));
            videoCloseLocked();
            return 2;
        }
    }
    // Set before the thread exists, as the drain tests it first and would otherwise end at once.
    // The mutex has been released by now, which the simVideoStop call below relies on.
    simVideo.running = true;
    if (pthread_create(&simVideo.drain, nullptr, videoDrain, nullptr) != 0) {
        simVideo.running = false;
        simVideoStop();
        return 3;
    }
    simVideo.drainStarted = true;
    // Registered once per process, however often the console is restarted.
    if (!simVideoAdded) {
        simAddCommand("screen", videoCommand, SIM_SCREEN_USAGE);
        simAddState(videoState);
        simVideoAdded = true;
    }
    return 0;
}

void simVideoStop() {
    if (simVideo.drainStarted) {
        simVideo.running = false;
        // Joined before the mutex is taken: the drain may be waiting for it, and joining with it
        // held would deadlock. The wait is normally no longer than one poll.
        pthread_join(simVideo.drain, nullptr);
        simVideo.drainStarted = false;
    }
    std::lock_guard<std::mutex> lock(simVideo.mutex);
    if (simVideo.master < 0 && simVideo.vt == nullptr) return;
    // The link goes only while it still names this console's slave.
    PlatPath link(SIM_VIDEO_DEVICE);
    // readlink adds no terminator; the zeroed array and the size less one provide it.
    char target[64] = {};
    if (link.s[0] != 0 && readlink(link, target, sizeof(target) - 1) > 0 && strcmp(target, simVideo.slave) == 0)
        unlink(link);
    // Comes after the link check, because it clears the slave name that the check compares with.
    videoCloseLocked();
}

const char* simVideoSlave() { return simVideo.slave; }

int simVideoCell(int row, int column, SimVideoCell* cell) {
    if (cell == nullptr || row < 0 || row >= SIM_VIDEO_ROWS || column < 0 || column >= SIM_VIDEO_COLUMNS) return 1;
    std::lock_guard<std::mutex> lock(simVideo.mutex);
    if (simVideo.vt == nullptr) return 1;
    videoCellLocked(row, column, cell);
    return 0;
}

int simVideoRow(int row, char* text, size_t size) {
    if (text == nullptr || row < 0 || row >= SIM_VIDEO_ROWS) return -1;
    std::lock_guard<std::mutex> lock(simVideo.mutex);
    if (simVideo.vt == nullptr) return -1;
    return videoRowLocked(row, text, size);
}

// Any of the pointers may be null. While stopped the answer is 0, 0 and not visible.
void simVideoCursor(int* row, int* column, bool* visible) {
    std::lock_guard<std::mutex> lock(simVideo.mutex);
    VTermPos pos{0, 0};
    if (simVideo.vt != nullptr) vterm_state_get_cursorpos(vterm_obtain_state(simVideo.vt), &pos);
    if (row) *row = pos.row;
    if (column) *column = pos.col;
    if (visible) *visible = simVideo.vt != nullptr && simVideo.cursorVisible;
}

uint64_t simVideoBytes() { return simVideo.bytes.load(); }

// True needs 50 ms without news, so the time-out must be longer than that. If the last bytes are
// noticed 30 ms after the call, the earliest true comes at about 80 ms.
bool simVideoSettle(int timeoutMs) {
    // The pseudo-terminal hands bytes on to the master side a little after
    // the write: settled means nothing waits and nothing came for a while.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint64_t seen = simVideoBytes();
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        int waiting = 0;
        {
            std::lock_guard<std::mutex> lock(simVideo.mutex);
            // A stopped console cannot settle, so this returns without waiting for the time-out.
            if (simVideo.master < 0) return false;
            if (ioctl(simVideo.master, FIONREAD, &waiting) != 0) waiting = 0;
        }
        // Read after the waiting count: bytes the drain took before that check already show up
        // here as a changed total.
        uint64_t now = simVideoBytes();
        if (waiting > 0 || now != seen) {
            seen = now;
            quietSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quietSince >= std::chrono::milliseconds(50)) {
            return true;
        }
        // Sleeps with the mutex released, which gives the drain its chance to take what is
        // waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
