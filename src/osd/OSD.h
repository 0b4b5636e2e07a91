// OSD: the on-screen display task, its command queue and dispatch, the
// request block that pages fill with control-protocol frames, and the
// hand-off of those frames to the switching task.
#pragma once

#include <cstdint>

#include "BIN.h"

struct ScrDisplay;

// One command of the queue "/msgq_hid": four bytes.
struct OsdCommand {
    uint8_t code;   // bits 0-6 the command code, bit 7 the matrix flag
    uint8_t p1;     // key: HID modifier byte; mouse: button bits
    uint8_t p2;     // key: HID usage; mouse: signed X movement
    uint8_t p3;     // mouse: signed Y movement
};
static_assert(sizeof(OsdCommand) == 4);

constexpr uint8_t OSD_CMD_CODE = 0x7F;
constexpr uint8_t OSD_CMD_MATRIX = 0x80;
constexpr int OSD_REQUEST_WAIT_MS = 9100;   // one frame's hand-off
constexpr int OSD_QUEUE_WAIT_MS = 1000;     // the tick period

// The request block. Its three leading words stay 0; the frames queued by
// the pages stand back to back in request.data, request.count bytes used
// (8192 bytes at most). The answer block holds the answer of the frame
// handed over last.
extern BinRequestBuffer rbOsd1Request;

// Appends one complete frame (ESC, server, request, its length as u16
// little-endian in bytes 3-4 equal to length, payload) to the request block:
// 0, or 1 when the frame is malformed or does not fit (refused, logged; the
// frames queued before stay).
int osd1AddRequest(const uint8_t* frame, int length);

// Hands the queued frames one by one to the switching task (one token per
// frame, each frame alone at the start of the block): 1 when every frame was
// carried out, 0 when nothing was queued, otherwise 2. The block is empty
// afterwards.
int osd1DoRequest();

// Dispatches one command: 0.
int scrHandleCommand(ScrDisplay* d, const OsdCommand* command);

// Service mode of this board (bit 0x10 of its own module status). Called by
// every page update before it serves the page: in service mode it shows the
// Service page (closing the OSD first) and answers 1, the update then does
// nothing else; when the mode has ended and the Service page is still shown
// it closes the OSD and answers 0; else 0.
int scrServiceMode(ScrDisplay* d);
int scrInServiceMode();

// Open (command 3) and close (command 5) of the OSD; the display time-out
// command 10.
int scrHandleOpen(ScrDisplay* d);
int scrHandleClose(ScrDisplay* d);
int scrHandleTimeout(ScrDisplay* d, const OsdCommand* command);

// The logged-in user of a display context (cfgSessionUser): 0 nobody.
int osdSessionUser(const ScrDisplay* d);

// ---------------------------------------------------------------------------
// Login, logout and time-outs.
// ---------------------------------------------------------------------------
// The system requires a login: force login or user access lists (flags2).
bool scrSystemLogin();
// Called after every change of the logged-in user.
void scrRetLogin(ScrDisplay* d);
// Sets the logged-in user (0 nobody) and calls the login hook.
void scrSetUser(ScrDisplay* d, int user);
// Logs the user out (the auto-logout): user 0 when somebody is logged in.
int scrLogout(ScrDisplay* d);
// The first user record (1 to 256) that can log in (in use, no group) whose
// name or full name equals name, case ignored. That first match decides: its
// index when the login class of the display accepts its rights, else 0.
int scrLoginUser(const ScrDisplay* d, const char* name);
// The password test of user record user (1 to 256): an empty password
// matches only an empty record password, otherwise exactly.
bool scrLoginPassword(int user, const char* password);
// On every page update: the elapsed-time accumulators and the auto-logout.
int scrUpdateTimeout(ScrDisplay* d);
// After the rows of an update with a full page up: closes the OSD when the
// OSD time-out has passed since the last command (never on the login page).
int scrDisplayTimeout(ScrDisplay* d);

// ---------------------------------------------------------------------------
// What the switching pages ask of the console and the user.
// ---------------------------------------------------------------------------
// The CPU the CON is connected to on the console link: 0 for no CON;
// 0xFFFFFF when local is non-zero and the console shows its local CPU.
int scrGetConCpu(const ScrDisplay* d, int con, int local);
// The last CPU of the logged-in user, 0 when nobody is logged in.
int scrGetUserCpu(const ScrDisplay* d);
// The extender's port (cfgEdit) on the console link, the other port when
// that one is 0; 0 for an index outside 1 to 2048.
int scrGetExtPort(const ScrDisplay* d, int extender);
// The switch-mode flag of the '[ c' frame: 0x10 on console link 1, else 0.
int scrGetKVMPortFlag(const ScrDisplay* d);

void* taskOSD1(void*);
