// SCR: the OSD screen. One curses window of 102 columns and 42 rows on the
// board's video console, 16 colours and 38 colour schemes, the drawing
// primitives, the pointer cursor, the desktop, menu boxes, windows and the
// message row. At start-up it reads its start texts, frame colours and the
// MAC address text from the board EEPROM.
//
// Every drawing call takes the display context first; positions are window
// cells; the answer is 0, or 3 for a position outside the window, a curses
// error or a display without a screen (which then draws nothing, quietly).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "UTIL.h"

struct BinRequestBuffer;
struct CfgRecord;
struct ScrDisplay;
// The curses screen and window (opaque here: the curses header stays in
// SCR.cpp, whose macros would clash with ordinary names).
struct screen;
struct _win_st;

// ---------------------------------------------------------------------------
// The page model's records that the display context and the text callbacks
// use; the other row kinds belong to the page engine.
// ---------------------------------------------------------------------------
struct OsdTextRow;
struct OsdMenuRow;
struct OsdOutputRow;
struct OsdInputRow;

// A text callback (text-row type 1021): called with the display context, the
// row and the row's type.
using OsdTextFn = int (*)(ScrDisplay* d, const OsdTextRow* row, int type);
// The on-show callback of a page: its answer becomes the sub-page count.
using OsdShowFn = int (*)(ScrDisplay* d);

// Text row: eight words; the last holds a pointer (text, included table or
// callback).
struct OsdTextRow {
    int32_t id;
    int32_t type;
    int32_t flags;
    int32_t row;
    int32_t column;
    int32_t w5;
    int32_t w6;
    union {
        const char* text;
        const OsdTextRow* table;
        OsdTextFn fn;
    } data;
};

// Page descriptor: nine words, the tables and the callback as pointers.
struct OsdPage {
    int32_t small;              // 0 full page; else a small window
    int32_t access;             // access class 0 to 5
    const OsdTextRow* text;
    const OsdMenuRow* menu;
    const OsdOutputRow* output;
    const OsdInputRow* input;
    int32_t subPage;            // current sub-page (1 on every show)
    int32_t subPages;
    OsdShowFn onShow;
};

// ---------------------------------------------------------------------------
// The display context: one instance, scrDisplay, used only by the OSD thread
// (the USB task reads the page-up bit of flags through scrFlags).
// ---------------------------------------------------------------------------
constexpr uint32_t SCR_DISPLAY_ON = 0x1;
constexpr uint32_t SCR_PAGE_UP = 0x2;            // a full page is up
constexpr uint32_t SCR_SMALL_UP = 0x8;           // a small page is up
constexpr uint32_t SCR_KEEP_ON_INIT = 0x40;      // the one bit the screen set-up keeps
constexpr uint32_t SCR_LOGIN_LOCK = 0x1000000;   // the close command is ignored
constexpr uint32_t SCR_EDITED = 0x80000000;      // a field changed, not committed or cancelled

constexpr int SCR_ROWS = 42, SCR_COLUMNS = 102;              // a full page
constexpr int SCR_SMALL_ROWS = 18, SCR_SMALL_COLUMNS = 56;   // a small page
constexpr int SCR_ROWS_MAX = 42, SCR_COLUMNS_MAX = 128;
constexpr int SCR_MESSAGE_MAX = 63;
constexpr int SCR_SCHEMES = 38;

struct ScrDisplay {
    int32_t smallPage;          // small-window flag of the page shown
    int32_t columns, rows;      // size of the OSD window
    int32_t extCon;             // CON picked on the extended-switch page, 0 none
    int32_t conLink;            // link of the console port served, always 0
    int32_t localCpu;           // 0 or 1 as the link, 2 on the local CPU
    int32_t conPort;            // console port served, always 0
    int32_t numLock;            // 0 off, 1 on
    uint32_t flags;             // SCR_* bits; read across threads through scrFlags
    int32_t fg, bg;             // colours last selected, -1 forces the next selection
    int32_t loginClass;         // rights class the login page asks for
    int32_t macroKey;           // function key of the macro login page
    int32_t user;               // logged-in user, 1-based, 0 nobody
    int32_t savedUser;          // user remembered by the push menu handlers
    int32_t elapsed[3];         // ms accumulators; [0] drives the auto-logout
    uint32_t listPrefs;         // list options shared by the list pages
    int32_t lastUpdate;         // clockMS of the previous page update
    int32_t lastCommand;        // clockMS of the last accepted command
    int32_t lastClose;          // clockMS of the last close
    int32_t clickState;         // 0 none, 1 click, 2 double click
    struct {
        uint32_t buttons;       // last button bits
        int32_t x, y;           // position in mouse units
        int32_t leftTime;       // time of the last left-button event
        int32_t leftInterval;   // interval to the one before
        int32_t clickTime;      // time of the last click
    } mouse;
    struct {
        int32_t shown;          // pointer cursor shown
        int32_t column, row;    // its cell (the mouse cell)
    } cursor;
    OsdPage pageCopy;           // writable copy of the page shown
    const OsdPage* page;        // the page shown, nullptr none
    OsdPage* pageRef;           // its copy (&pageCopy while a page is up)
    // Menu cursors into the shown page's copy of its rows.
    OsdMenuRow* menuFirst;
    OsdMenuRow* menuLastEntry;
    OsdMenuRow* menuLast;
    OsdMenuRow* menuEnter;
    OsdMenuRow* menuEsc;
    OsdMenuRow* menuSelected;
    // Output cursors.
    OsdOutputRow* outFirst;
    OsdOutputRow* outLast;
    // Input cursors: Okay and Cancel are on show the last rows of types 4004
    // and 4005; pages may point Okay at another button.
    OsdInputRow* inFirst;
    OsdInputRow* inLast;
    OsdInputRow* inFocus;
    OsdInputRow* inOkay;
    OsdInputRow* inCancel;
    // Message row.
    int32_t msgRow;             // the desktop has a message row
    int32_t msgTime;            // clockMS when shown, -1 none (level 4 notes none)
    int32_t msgLevel;           // 0 none, 1 to 4
    char msgText[64];
    // Work areas.
    BinRequestBuffer* request;  // the OSD request block
    CfgRecord* edit;            // cfgEdit
    le32* keyMouse;             // keyboard and mouse settings (cfgData bytes 380 to 411)
    le32* osdDefault;
    uint8_t* textBuffer;        // scrTextBuffer
    uint8_t* pageBuffer;        // scrPageBuffer
    // CPU scanner request of the CPU selection page.
    struct {
        int32_t running;
        int32_t interval;       // ms
        int32_t user;
        int32_t count[2];
    } scan;
    // Terminal (all nullptr while there is none).
    FILE* file;                 // the display device (curses input and output)
    struct screen* screen;      // curses screen
    struct _win_st* window;     // the OSD window
    int32_t pairs;              // colour pairs defined (38 after set-up)
    int32_t pair;               // the pair of fg and bg
};

extern ScrDisplay scrDisplay;

inline std::atomic_ref<uint32_t> scrFlags(ScrDisplay* d) { return std::atomic_ref<uint32_t>(d->flags); }

// ---------------------------------------------------------------------------
// Colours.
// ---------------------------------------------------------------------------
struct ScrColor {               // curses scale 0 to 1000
    int32_t index, red, green, blue;
};
struct ScrColorScheme {
    int32_t scheme, fg, bg;
};
extern const ScrColor scrIntCLUT[16];
extern const ScrColorScheme scrIntColors[SCR_SCHEMES];
extern const ScrColorScheme scrExtColors[SCR_SCHEMES];   // while smallPage is set

// ---------------------------------------------------------------------------
// Set-up and shut-down.
// ---------------------------------------------------------------------------
// Sets up the screen (the display device and terminal type of the platform
// settings) and shows the page (nullptr none). 1 when the curses screen
// cannot be created; without a display device the OSD runs without a screen
// (logged) and the answer is the page show's. A second call reuses the open
// terminal and window.
int scrInit(ScrDisplay* d, const OsdPage* page);
void scrClean(ScrDisplay* d);
int scrSetSize(ScrDisplay* d, int rows, int columns);

// ---------------------------------------------------------------------------
// Drawing. Text is 8-bit in the code page of the keyboard layout
// (Windows-1252; 1251 for the Russian layout); 130 and 133 are the bar
// glyphs of the OSD font; control bytes show as blanks.
// ---------------------------------------------------------------------------
int scrSelectColor(ScrDisplay* d, int scheme);
int scrSetColor(ScrDisplay* d, int fg, int bg);
int scrSetPos(ScrDisplay* d, int row, int column);
int scrCharAt(ScrDisplay* d, int row, int column, int character);
int scrPrint(ScrDisplay* d, const char* text);
int scrPrintAt(ScrDisplay* d, int row, int column, const char* text);
int scrPrintCenter(ScrDisplay* d, int row, int column, const char* text);
int scrPrintRight(ScrDisplay* d, int row, int column, const char* text);
int scrPrintText(ScrDisplay* d, int row, int column, int alignment, const char* text);
int scrFillRow(ScrDisplay* d, int row);
int scrFillRect(ScrDisplay* d, int row, int column, int height, int width);
int scrClearScreen(ScrDisplay* d);

// The pointer cursor (the terminal's cursor, at the mouse cell).
int scrSetCursor(ScrDisplay* d, int row, int column);
int scrSyncCursor(ScrDisplay* d, int row, int column);
int scrShowCursor(ScrDisplay* d);
int scrHideCursor(ScrDisplay* d);

int scrDrawDesktop(ScrDisplay* d);
int scrDrawMenu(ScrDisplay* d, int row, int column, int height, int width, const char* title);
int scrDrawWindow(ScrDisplay* d, int row, int column, int height, int width, const char* title);
int scrDrawShadow(ScrDisplay* d, int row, int column, int height, int width);
// Code 3 (open) and 5 (close): the window cleared in scheme 1 or 0.
int scrSendData(ScrDisplay* d, int code);

int scrDisplayOn(ScrDisplay* d, int force);
// Hooks of a board with its own video output: no effect.
int scrDisplayOff(ScrDisplay* d);
int scrSetVideo(ScrDisplay* d);
int scrSetPosition(ScrDisplay* d);   // 3
int scrSetLocal(ScrDisplay* d);
int scrSetLocalOSD(ScrDisplay* d);
int scrReqLocal(ScrDisplay* d);

// ---------------------------------------------------------------------------
// The message row (row rows - 2, from column 1), while the desktop has one.
// Levels 1 to 3 expire 10 s after they were shown; level 4 stays and keeps
// the other levels out until another level 4 replaces it.
// ---------------------------------------------------------------------------
int scrShowMessage(ScrDisplay* d, int level, const char* text);
int scrRefreshMessage(ScrDisplay* d);
int scrUpdateMessage(ScrDisplay* d);
int scrClearMessage(ScrDisplay* d);

// Shows a page, or with nullptr closes the page (the page engine, PAGE.h).
int scrShowPage(ScrDisplay* d, const OsdPage* page);

// ---------------------------------------------------------------------------
// Start texts.
// ---------------------------------------------------------------------------
struct ScrFrame {
    uint32_t fg;                // frame foreground and background colours
    uint32_t bg;
    char text[4][20];           // frame texts 1 to 4, up to 16 characters
};
struct ScrStartLine {
    uint32_t colour;
    char text[36];              // up to 32 characters
};

// The OSD's texts, the built-in defaults until the EEPROM gives others.
extern ScrFrame eepromFrame;
extern ScrStartLine eepromStart[9];

// Reads blocks 1 to 14 and the first 20 bytes of block 257; a block is used
// only when it reads and begins with its own number. 0.
int scrRead();
