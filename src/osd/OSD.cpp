// The on-screen display task: it owns the display context and the screen,
// starts the USB task and serves the commands of its queue and a page update
// once a second. Pages never change the live configuration themselves: they
// append control-protocol frames to the request block, and after the event
// that queued them the frames go one by one to the switching task.
#include "OSD.h"

#include <cstdint>
#include <cstring>

#include "CFG.h"
#include "KEY.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MSG.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "PIPE.h"
#include "SCR.h"
#include "SWIOREQ.h"
#include "TSK.h"

BinRequestBuffer rbOsd1Request;

namespace {

uint8_t osd1Buffer[16];   // the first four bytes take a command

}  // namespace

// ---------------------------------------------------------------------------
// The request block.
// ---------------------------------------------------------------------------
int osd1AddRequest(const uint8_t* frame, int length) {
    ComData& block = rbOsd1Request.request;
    if (frame == nullptr || length < BIN_FRAME_PAYLOAD || frame[0] != BIN_ESC ||
        (frame[BIN_FRAME_LENGTH] | frame[BIN_FRAME_LENGTH + 1] << 8) != length) {
        logPrint(4, "osd1AddRequest(): invalid frame");
        return 1;
    }
    int used = block.count > 0 ? block.count : 0;
    if (length > COM_DATA_SIZE - used) {
        logPrint(4, "osd1AddRequest(): ESC %c %c of %i bytes does not fit (%i of %i bytes used)", frame[1], frame[2],
                 length, used, COM_DATA_SIZE);
        return 1;
    }
    memcpy(block.data + used, frame, static_cast<size_t>(length));
    block.count = used + length;
    return 0;
}

// The answer the switching task left for the frame handed over last: a NAK
// (or no answer, which a channel would send as NAK) is logged and shown.
static void osd1CheckAnswer(const uint8_t* frame) {
    const ComData& answer = rbOsd1Request.answer;
    if (answer.count > 0 && answer.data[0] != BIN_NAK) return;
    logPrint(4, "osd1DoRequest(): ESC %c %c refused (NAK)", frame[BIN_FRAME_SERVER], frame[BIN_FRAME_REQUEST]);
    scrShowMessage(&scrDisplay, 2, "Request refused ...");
}

int osd1DoRequest() {
    ComData& block = rbOsd1Request.request;
    int used = block.count;
    if (used <= 0) {
        block.count = 0;
        return 0;
    }
    if (used > COM_DATA_SIZE) used = COM_DATA_SIZE;
    int result = 1;
    int offset = 0;
    while (offset < used) {
        int length = used - offset >= BIN_FRAME_PAYLOAD
                         ? block.data[offset + BIN_FRAME_LENGTH] | block.data[offset + BIN_FRAME_LENGTH + 1] << 8
                         : 0;
        if (length < BIN_FRAME_PAYLOAD || length > used - offset) {
            logPrint(4, "osd1DoRequest(): invalid frame at %i of %i bytes", offset, used);
            result = 2;
            break;
        }
        // The frame alone at the start of the block; the frames behind it
        // stay where they are (the move only covers bytes already done).
        if (offset > 0) memmove(block.data, block.data + offset, static_cast<size_t>(length));
        block.count = length;
        block.pos = 0;
        rbOsd1Request.answer.count = 0;
        rbOsd1Request.answer.pos = 0;
        pdOsd1Return.nextPipe = nullptr;
        // pipeRequest writes the token "taskOSD1(%08X,%08X)" after reading
        // away late answers, and on a time-out takes the block back only
        // once the switching task is no longer on it (the pair's lock).
        int r = pipeRequest(&pdOsd1Request, &rbOsd1Request, OSD_REQUEST_WAIT_MS, TASK_OSD1);
        if (r == PIPE_DONE) {
            osd1CheckAnswer(block.data);
            offset += length;
            continue;
        }
        if (r == PIPE_TIMEOUT) logPrint(4, "osd1DoRequest(): timeout waiting for taskSWITCH");
        else if (r == PIPE_REFUSED) logPrint(4, "osd1DoRequest(): invalid response");
        else logPrint(4, "osd1DoRequest(): taskSWITCH not reachable");
        result = 2;
        break;
    }
    // Frames not carried out are dropped, never retried.
    block.count = 0;
    block.pos = 0;
    return result;
}

// ---------------------------------------------------------------------------
// Commands.
// ---------------------------------------------------------------------------
// Hooks of commands nobody sends in this system: no effect.
int scrHandleSwitch(ScrDisplay*, int) { return 0; }
int scrHandleLocal(ScrDisplay*, int) { return 0; }
int scrHandleControl(ScrDisplay*, int, int, int) { return 0; }
int scrHandleXKeys(ScrDisplay*, const OsdCommand*) { return 0; }
int scrHandleFKeys(ScrDisplay*, const OsdCommand*) { return 0; }
int scrHandleConnect(ScrDisplay*, int) { return 0; }
int scrHandlePrivate(ScrDisplay*, int) { return 0; }
int scrHandleVideo(ScrDisplay*, int) { return 0; }
int scrHandleBackspace(ScrDisplay*) { return 0; }
int scrHandlePrevious(ScrDisplay*) { return 0; }
int scrHandleGPIO(ScrDisplay*, const OsdCommand*) { return 0; }

namespace {

enum OsdWhen { OSD_ALWAYS, OSD_PAGE_UP, OSD_NO_PAGE, OSD_UNLOCKED };

int cmdOpen(ScrDisplay* d, const OsdCommand*) { return scrHandleOpen(d); }
int cmdKey(ScrDisplay* d, const OsdCommand* c) {
    uint8_t key[4] = {static_cast<uint8_t>(c->code & OSD_CMD_CODE), c->p1, c->p2, c->p3};
    return scrHandleKey(d, key);
}
int cmdClose(ScrDisplay* d, const OsdCommand*) { return scrHandleClose(d); }
int cmdMouse(ScrDisplay* d, const OsdCommand* c) {
    return scrHandleMouse(d, c->p1 & 0x07, static_cast<int8_t>(c->p2), static_cast<int8_t>(c->p3));
}
int cmdTimeout(ScrDisplay* d, const OsdCommand* c) { return scrHandleTimeout(d, c); }
int cmdSwitch(ScrDisplay* d, const OsdCommand* c) {
    return c->p1 < 255 ? scrHandleSwitch(d, c->p1) : scrHandleLocal(d, c->p2);
}
int cmdControl(ScrDisplay* d, const OsdCommand* c) { return scrHandleControl(d, c->p1, 0, 0); }
int cmdXKeys(ScrDisplay* d, const OsdCommand* c) { return scrHandleXKeys(d, c); }
int cmdFKeys(ScrDisplay* d, const OsdCommand* c) { return scrHandleFKeys(d, c); }
int cmdConnect(ScrDisplay* d, const OsdCommand* c) { return scrHandleConnect(d, c->p1); }
int cmdPrivate(ScrDisplay* d, const OsdCommand* c) { return scrHandlePrivate(d, c->p1); }
int cmdVideo(ScrDisplay* d, const OsdCommand* c) { return scrHandleVideo(d, c->p1); }
int cmdBackspace(ScrDisplay* d, const OsdCommand*) { return scrHandleBackspace(d); }
int cmdPrevious(ScrDisplay* d, const OsdCommand*) { return scrHandlePrevious(d); }
int cmdSwitchNumber(ScrDisplay* d, const OsdCommand* c) { return scrHandleSwitch(d, c->p1 + 256 * c->p2); }
int cmdVideoNumber(ScrDisplay* d, const OsdCommand* c) { return scrHandleVideo(d, c->p1 + 256 * c->p2); }
int cmdPrivateNumber(ScrDisplay* d, const OsdCommand* c) { return scrHandlePrivate(d, c->p1 + 256 * c->p2); }
int cmdControl3(ScrDisplay* d, const OsdCommand* c) { return scrHandleControl(d, c->p1, c->p2, c->p3); }
int cmdGPIO(ScrDisplay* d, const OsdCommand* c) { return scrHandleGPIO(d, c); }

// The command table: one row per code; codes without a row are ignored.
struct OsdCommandRow {
    uint8_t code;
    uint8_t when;                 // OsdWhen
    bool anyMatrix;               // taken whatever its matrix flag
    int (*run)(ScrDisplay* d, const OsdCommand* c);
};
const OsdCommandRow osdCommands[] = {
    {1, OSD_NO_PAGE, false, cmdSwitch},
    {2, OSD_NO_PAGE, false, cmdControl},
    {3, OSD_ALWAYS, false, cmdOpen},
    {4, OSD_PAGE_UP, false, cmdKey},
    {5, OSD_UNLOCKED, false, cmdClose},
    {6, OSD_PAGE_UP, false, cmdMouse},
    {8, OSD_NO_PAGE, false, cmdXKeys},
    {10, OSD_ALWAYS, false, cmdTimeout},
    {12, OSD_NO_PAGE, false, cmdFKeys},
    {13, OSD_NO_PAGE, true, cmdConnect},
    {15, OSD_NO_PAGE, false, cmdPrivate},
    {16, OSD_NO_PAGE, false, cmdVideo},
    {17, OSD_NO_PAGE, false, cmdBackspace},
    {18, OSD_NO_PAGE, false, cmdPrevious},
    {23, OSD_NO_PAGE, false, cmdSwitchNumber},
    {24, OSD_NO_PAGE, false, cmdVideoNumber},
    {25, OSD_NO_PAGE, false, cmdPrivateNumber},
    {26, OSD_NO_PAGE, false, cmdControl3},
    {27, OSD_NO_PAGE, false, cmdGPIO},
};

}  // namespace

int scrInServiceMode() { return (modMyStatus() & SW_STATUS_SERVICE) != 0 ? 1 : 0; }

int scrHandleCommand(ScrDisplay* d, const OsdCommand* command) {
    if (d == nullptr || command == nullptr || scrInServiceMode()) return 0;
    int code = command->code & OSD_CMD_CODE;
    const OsdCommandRow* row = nullptr;
    for (const OsdCommandRow& r : osdCommands)
        if (r.code == code) row = &r;
    // Commands of the own USB task carry the matrix flag 0 and are always
    // taken; a command with the flag is taken only on a matrix with the
    // sub-matrix option (bit 0 of the options word).
    bool subMatrix = (uint32_t(cfgData.sys.options) & 0x1) != 0;
    if ((command->code & OSD_CMD_MATRIX) != 0 && !subMatrix && (row == nullptr || !row->anyMatrix)) return 0;
    d->lastCommand = clockMS();
    if (row == nullptr) return 0;
    uint32_t flags = scrFlags(d).load();
    switch (row->when) {
        case OSD_PAGE_UP:
            if (!(flags & SCR_PAGE_UP)) return 0;
            break;
        case OSD_NO_PAGE:
            if (flags & SCR_PAGE_UP) return 0;
            break;
        case OSD_UNLOCKED:
            if (flags & SCR_LOGIN_LOCK) return 0;
            break;
        default:
            break;
    }
    row->run(d, command);
    return 0;
}

// ---------------------------------------------------------------------------
// Login and logout.
// ---------------------------------------------------------------------------
namespace {

constexpr uint32_t SCR_FLAGS2_LOGIN = 0x10000 | 0x40000;   // force login, user access lists
constexpr uint32_t SCR_USER_LOGIN_MASK = 0x80010000;       // in use, group
constexpr uint32_t SCR_USER_LOGIN = 0x80000000;            // in use, no group
constexpr uint32_t SCR_RIGHT_ADMIN = 0x20;

uint32_t scrRightsOf(int user) {
    return user >= 1 && user <= CFG_USER_MAX ? uint32_t(cfgData.user[user - 1].rights) : 0;
}

char scrFold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A record's text (n bytes, not always terminated) equals s, case ignored.
bool scrSameName(const uint8_t* field, size_t n, const char* s) {
    size_t i = 0;
    for (; i < n && field[i] != 0; ++i)
        if (s[i] == 0 || scrFold(static_cast<char>(field[i])) != scrFold(s[i])) return false;
    return s[i] == 0;
}

int scrAutoLogoutMinutes() { return static_cast<int32_t>(uint32_t(cfgData.sys.autoLogout)); }

}  // namespace

bool scrSystemLogin() { return (uint32_t(cfgData.sys.options) & SCR_FLAGS2_LOGIN) != 0; }

// The login hook: every change of the logged-in user comes here.
void scrRetLogin(ScrDisplay*) {}

void scrSetUser(ScrDisplay* d, int user) {
    d->user = user;
    scrRetLogin(d);
}

int scrLogout(ScrDisplay* d) {
    if (d->user != 0) scrSetUser(d, 0);
    return 0;
}

int scrLoginUser(const ScrDisplay* d, const char* name) {
    if (name == nullptr || name[0] == 0) return 0;
    for (int i = 0; i < CFG_USER_MAX; ++i) {
        const CfgUserRecord& u = cfgData.user[i];
        if ((uint32_t(u.flags) & SCR_USER_LOGIN_MASK) != SCR_USER_LOGIN) continue;
        if (!scrSameName(u.name, sizeof(u.name), name) && !scrSameName(u.fullName, sizeof(u.fullName), name))
            continue;
        uint32_t rights = uint32_t(u.rights);
        bool accepted = false;
        switch (d->loginClass) {
            case 0:
            case 1: accepted = true; break;
            case 2: accepted = (rights & 0xB0) != 0; break;
            case 3: accepted = (rights & 0xA0) != 0; break;
            case 4: accepted = (rights & 0x20) != 0; break;
            default: break;
        }
        return accepted ? i + 1 : 0;
    }
    return 0;
}

bool scrLoginPassword(int user, const char* password) {
    if (user < 1 || user > CFG_USER_MAX || password == nullptr) return false;
    const uint8_t* stored = cfgData.user[user - 1].password;
    size_t n = strnlen(reinterpret_cast<const char*>(stored), CFG_NAME_LEN);
    return strlen(password) == n && memcmp(stored, password, n) == 0;
}

// ---------------------------------------------------------------------------
// Open, close, time-outs.
// ---------------------------------------------------------------------------
int scrHandleOpen(ScrDisplay* d) {
    if (scrFlags(d).load() & SCR_LOGIN_LOCK) {
        scrSendData(d, 3);
        return 0;
    }
    d->extCon = 0;
    d->numLock = 0;
    d->msgLevel = 0;
    d->msgTime = -1;
    d->msgText[0] = 0;
    if (scrAutoLogoutMinutes() == 0 && d->user != 0) scrSetUser(d, 0);
    scrDisplayOn(d, 1);
    scrSendData(d, 3);
    scrSetCursor(d, 0, 0);
    if (scrSystemLogin() && d->user == 0) {
        d->loginClass = 1;
        osdMLogin[0].target = &osdPMenu;
        osdMLogin[1].target = nullptr;
        return scrShowPage(d, &osdPLogin);
    }
    return scrShowPage(d, &osdPMenu);
}

int scrHandleClose(ScrDisplay* d) {
    d->extCon = 0;
    scrSendData(d, 5);
    scrShowPage(d, nullptr);
    scrSetCursor(d, 0, 0);
    scrHideCursor(d);
    if (scrAutoLogoutMinutes() == 0 && d->user != 0) scrSetUser(d, 0);
    if (d->user != 0 && (scrRightsOf(d->user) & SCR_RIGHT_ADMIN) != 0) scrSetUser(d, 0);
    d->lastClose = d->lastUpdate = clockMS();
    d->elapsed[0] = d->elapsed[1] = d->elapsed[2] = 0;
    return 0;
}

int scrHandleTimeout(ScrDisplay* d, const OsdCommand* command) {
    if (command->p1 == 0 && command->p2 == 0) d->elapsed[0] = d->elapsed[2] = 0;
    return 0;
}

int scrUpdateTimeout(ScrDisplay* d) {
    int now = clockMS();
    if (now > d->lastUpdate) {
        int step = now - d->lastUpdate;
        for (int32_t& e : d->elapsed) e = e > INT32_MAX - step ? INT32_MAX : e + step;
    }
    d->lastUpdate = now;
    int minutes = scrAutoLogoutMinutes();
    if (minutes < 1 || (scrFlags(d).load() & (SCR_PAGE_UP | SCR_SMALL_UP)) != 0 || d->page != nullptr) return 0;
    if (d->localCpu != d->conLink || d->user == 0) return 0;
    // A board whose OSD serves no console (port 0) has no first port to
    // test: its logins time out all the same.
    if (d->conPort != 0 && cfgConIsFirstPort(&cfgData, d->conPort) == 0) return 0;
    if (d->elapsed[0] / 1000 < static_cast<int64_t>(minutes) * 60) return 0;
    if ((scrRightsOf(d->user) & SCR_RIGHT_ADMIN) != 0) return 0;
    logPrint(3, "scrUpdateTimeout(): AutoLogout USER=%i", d->user);
    return scrLogout(d);
}

int scrDisplayTimeout(ScrDisplay* d) {
    int timeout = static_cast<int32_t>(uint32_t(cfgData.sys.osdTimeout));
    if (timeout <= 0 || d->page == &osdPLogin || d->page == nullptr) return 0;
    int now = clockMS();
    if (d->lastCommand > now) d->lastCommand = now;
    if ((now - d->lastCommand) / 1000 > timeout) scrHandleClose(d);
    return 0;
}

// ---------------------------------------------------------------------------
// The console and the user for the switching pages.
// ---------------------------------------------------------------------------
int scrGetConCpu(const ScrDisplay* d, int con, int local) {
    if (con < 1 || con > CFG_CON_MAX) return 0;
    if (local != 0 && d->localCpu == 2) return 0xFFFFFF;
    const CfgConRecord& c = cfgData.con[con - 1];
    return static_cast<int>(uint32_t(d->conLink == 0 ? c.cpu : c.cpu2));
}

int scrGetUserCpu(const ScrDisplay* d) {
    if (d->user < 1 || d->user > CFG_USER_MAX) return 0;
    return static_cast<int>(uint32_t(cfgData.user[d->user - 1].lastCpu));
}

int scrGetExtPort(const ScrDisplay* d, int extender) {
    if (extender < 1 || extender > CFG_EXT_MAX) return 0;
    const CfgExtRecord& e = (d->edit != nullptr ? d->edit : &cfgEdit)->ext[extender - 1];
    int first = static_cast<int>(uint32_t(d->conLink == 0 ? e.port : e.port2));
    int other = static_cast<int>(uint32_t(d->conLink == 0 ? e.port2 : e.port));
    return first != 0 ? first : other;
}

int scrGetKVMPortFlag(const ScrDisplay* d) { return d->conLink == 1 ? 0x10 : 0; }

// ---------------------------------------------------------------------------
// Service mode.
// ---------------------------------------------------------------------------
int scrServiceMode(ScrDisplay* d) {
    bool shown = d->page == &osdPService;
    if (scrInServiceMode()) {
        if (!shown) {
            if (scrFlags(d).load() & (SCR_PAGE_UP | SCR_SMALL_UP)) scrHandleClose(d);
            // The display set up again as at start, on the terminal opened
            // then, with the Service page.
            scrInit(d, &osdPService);
        }
        return 1;
    }
    if (shown) scrHandleClose(d);
    return 0;
}

int osdSessionUser(const ScrDisplay* d) { return d != nullptr ? d->user : 0; }

// ---------------------------------------------------------------------------
// The task.
// ---------------------------------------------------------------------------
namespace {

// The display context zeroed, sized for a full page, with its work areas.
void osd1Setup(ScrDisplay* d) {
    memset(static_cast<void*>(d), 0, sizeof(*d));
    d->columns = SCR_COLUMNS;
    d->rows = SCR_ROWS;
    d->conPort = 0;
    d->request = &rbOsd1Request;
    d->edit = &cfgEdit;
    d->keyMouse = scrDefault;
    d->osdDefault = osdDefault;
    d->textBuffer = scrTextBuffer;
    d->pageBuffer = scrPageBuffer;
    memset(osd1Buffer, 0, sizeof(osd1Buffer));
    memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
}

// Waits for taskHID in 500 ms steps: until it is ready, has stopped, or a
// stop is requested.
void osd1WaitHid() {
    const TaskEntry& hid = taskData[TASK_HID];
    while (hid.ready == 0 && hid.state != TASK_STOPPED && mainRunning()) sleepMS(500);
}

void osd1Serve(ScrDisplay* d) {
    taskSetWaiting(TASK_OSD1);
    int wait = msgWait(&msgHidData, OSD_QUEUE_WAIT_MS);
    // Without its queue (taskHID did not open it) the task keeps its ticks.
    if (wait != 0 && msgHidData.queue == static_cast<mqd_t>(-1)) sleepMS(OSD_QUEUE_WAIT_MS);
    taskSetActive(TASK_OSD1);
    if (!mainRunning()) return;
    if (wait != 0) {
        scrUpdatePage(d, OSD_EV_TICK);   // in service mode: the Service page
        if (rbOsd1Request.request.count > 0) osd1DoRequest();
        return;
    }
    if (msgReceive(&msgHidData, osd1Buffer, sizeof(osd1Buffer)) != 0) return;
    OsdCommand command;
    memcpy(&command, osd1Buffer, sizeof(command));
    scrHandleCommand(d, &command);
    if (osd1DoRequest() == 1) scrUpdatePage(d, OSD_EV_REFRESH);
}

}  // namespace

void* taskOSD1(void*) {
    TaskEntry& t = taskData[TASK_OSD1];
    logPrint(2, "taskOSD1: starting");
    t.state = TASK_STARTING;
    ScrDisplay* d = &scrDisplay;
    osd1Setup(d);
    scrCheckPages();   // every page must fit the work areas (a misfit is logged)
    if (scrInit(d, nullptr) != 1) {
        pipeInit(&pdOsd1Request, &rbOsd1Request);
        pipeInit(&pdOsd1Return, &rbOsd1Request);
        pipeOpen(&pdOsd1Request);
        pipeOpen(&pdOsd1Return);
        cfgSessionUser = osdSessionUser;
        taskCreate(TASK_HID);
        osd1WaitHid();
        logPrint(2, "taskOSD1: ready");
        t.ready = -1;
        while (mainRunning()) osd1Serve(d);
        scrClean(d);
        pipeClose(&pdOsd1Request);
        pipeClose(&pdOsd1Return);
    }
    logPrint(3, "taskOSD1: stopped");
    t.state = TASK_STOPPED;
    t.ready = 0;
    return nullptr;
}
