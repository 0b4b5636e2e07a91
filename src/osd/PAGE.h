// PAGE: the OSD page model and the page engine.
//
// A page is a descriptor (OsdPage, in SCR.h) with up to four row tables:
// text rows (drawn from the static table), menu rows, output rows and input
// rows. On every show the engine copies the menu, output and input rows into
// scrPageBuffer (so handlers may change them while the page is up), gives
// input rows with a data size a block of scrTextBuffer, copies cfgData into
// cfgEdit, draws the text rows and gives every output and input row its
// show event. Every row table ends with a row whose type is 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SCR.h"

// ---------------------------------------------------------------------------
// Row types.
// ---------------------------------------------------------------------------
// Text rows (OsdTextRow in SCR.h).
constexpr int32_t OSD_T_INCLUDE = 1000;     // data: another text table drawn here
constexpr int32_t OSD_T_POSITION = 1001;    // position hook, no effect
constexpr int32_t OSD_T_SIZE = 1002;        // window rows and columns
constexpr int32_t OSD_T_POINTER = 1003;     // mouse pointer cell, w5 1 show / 0 hide
constexpr int32_t OSD_T_MESSAGE = 1004;     // row field: 0 no message row, 1 on, 2 clear
constexpr int32_t OSD_T_CLEAR = 1005;       // row fg, column bg: select and clear the window
constexpr int32_t OSD_T_SCHEME = 1006;      // row: select the scheme
constexpr int32_t OSD_T_RECT = 1007;        // blanks: row, column, w5 height, w6 width
constexpr int32_t OSD_T_FILLROW = 1008;     // blanks over a whole row
constexpr int32_t OSD_T_DESKTOP = 1009;     // the desktop
constexpr int32_t OSD_T_MENUBOX = 1010;     // menu box: row, column, w5 height, w6 width, title
constexpr int32_t OSD_T_WINDOW = 1011;      // window, title bar when a title is given
constexpr int32_t OSD_T_TEXT1 = 1012;       // text in scheme 1 at row, column
constexpr int32_t OSD_T_TEXT3 = 1013;       // scheme 3 on row 0
constexpr int32_t OSD_T_TITLE = 1014;       // scheme 4 on row 1 (page titles)
constexpr int32_t OSD_T_TEXT5 = 1015;       // scheme 5 on row rows - 2
constexpr int32_t OSD_T_TEXT6 = 1016;       // scheme 6 on row rows - 1
constexpr int32_t OSD_T_TEXT7 = 1017;       // scheme 7
constexpr int32_t OSD_T_TEXT11 = 1018;      // scheme 11
constexpr int32_t OSD_T_LABEL = 1019;       // scheme 12 (labels inside windows)
constexpr int32_t OSD_T_TEXT13 = 1020;      // scheme 13
constexpr int32_t OSD_T_CALL = 1021;        // data: callback (d, row, 1021)
// Text rows 1012 to 1020: w5 the alignment, w6 a foreground override
// (0 none).
constexpr int32_t OSD_ALIGN_LEFT = 0, OSD_ALIGN_CENTER = 1, OSD_ALIGN_RIGHT = 2;

// Menu rows.
constexpr int32_t OSD_M_ENTRY = 2000;       // an entry that can be selected and entered
constexpr int32_t OSD_M_ENTER = 2001;       // the page of Enter with no entry selected
constexpr int32_t OSD_M_ESC = 2002;         // the page of Esc
constexpr int32_t OSD_M_F1 = 2003;          // F1 .. F12: 2003 .. 2014 (key = type - 2002)
constexpr int32_t OSD_M_F10 = 2012;
constexpr int32_t OSD_M_F12 = 2014;
// Output rows.
constexpr int32_t OSD_O_INCLUDE = 3000;     // sub-table processed here
constexpr int32_t OSD_O_COLOR = 3001;       // row fg, column bg for the rows after it
constexpr int32_t OSD_O_REDRAW = 3002;      // show and redraw (event 6)
constexpr int32_t OSD_O_UPDATE = 3003;      // show and every update (2, 3, 6)
// Input rows.
constexpr int32_t OSD_I_FIELD = 4000;       // every event but the tick
constexpr int32_t OSD_I_TICK = 4001;        // a field that also takes the tick
constexpr int32_t OSD_I_PAGEBAR = 4002;     // sub-page bar: show, focus, key, mouse only
constexpr int32_t OSD_I_BUTTON = 4003;
constexpr int32_t OSD_I_OKAY = 4004;
constexpr int32_t OSD_I_CANCEL = 4005;

// Row states (menu and input rows).
constexpr int32_t OSD_DISABLED = 0, OSD_ENABLED = 1, OSD_SELECTED = 2;

// Events given to row handlers (OsdInputEvent; output rows get 1, 2, 3, 6).
enum OsdInputEvent : int {
    OSD_EV_SHOW = 1,
    OSD_EV_TICK = 2,
    OSD_EV_REFRESH = 3,      // refresh after a commit
    OSD_EV_FOCUS = 4,
    OSD_EV_LEAVE = 5,        // leave sub-page
    OSD_EV_REDRAW = 6,
    OSD_EV_KEY = 7,
    OSD_EV_PRESS = 8,        // left button press
    OSD_EV_RELEASE = 9,
    OSD_EV_MOVE = 10,
    OSD_EV_OKAY = 11,        // store into cfgEdit
    OSD_EV_CANCEL = 12,      // reload the value
    OSD_EV_SET_ITEM = 13,
    OSD_EV_GET_ITEM = 14,
    OSD_EV_SET_ITEM_VALUE = 15,
    OSD_EV_GET_ITEM_VALUE = 16,
    OSD_EV_INSERT_ITEM = 17,
    OSD_EV_REMOVE_ITEM = 18,
    OSD_EV_ITEMS = 19,
    OSD_EV_ITEM_LIST = 20,
};

// ---------------------------------------------------------------------------
// Rows. The tables are 32-bit words in the firmware's layout; here the words
// that hold pointers have a pointer's width and the order stays.
// ---------------------------------------------------------------------------
// A menu handler: the page the row leads to, or nullptr (the menu stays).
// type is the row's type (F-key rows pass it; the others pass it too).
using OsdMenuFn = const OsdPage* (*)(ScrDisplay* d, OsdMenuRow* row, int type);
// An output handler: (display context, row, event, sub-page); the answer is
// not used.
using OsdOutputFn = int (*)(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
// An input handler: (display context, row, event, sub-page or value, the
// 4-byte key command record (code, modifiers, usage, 0) or nullptr,
// argument) -> answer (scan answer, key answer or value by event).
using OsdInputFn = int (*)(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

struct OsdMenuRow {             // eight words
    int32_t id;
    int32_t type;
    int32_t state;
    int32_t row;
    int32_t column;
    const char* text;           // nullptr: not drawn
    const OsdPage* target;      // the page the row leads to, or nullptr
    OsdMenuFn handler;          // asked when there is no target
};

struct OsdOutputRow {           // eleven words
    int32_t id;
    int32_t type;
    int32_t state;              // not read by the engine
    int32_t index;
    int32_t item;
    int32_t row;
    int32_t column;
    int32_t height;
    int32_t width;
    const OsdOutputRow* sub;    // type 3000: the included table
    OsdOutputFn handler;        // nullptr: outNone
};

struct OsdInputRow {            // twelve words
    int32_t id;
    int32_t type;
    int32_t state;
    int32_t index;
    int32_t bit;
    int32_t row;
    int32_t column;
    int32_t height;             // cells for the mouse (0 counts as 1)
    int32_t width;
    int32_t dataSize;           // 0: label text; else a block of scrTextBuffer
    union {
        const char* label;
        void* data;
    };
    OsdInputFn handler;         // nullptr: inNone
};

// ---------------------------------------------------------------------------
// Work areas.
// ---------------------------------------------------------------------------
constexpr size_t SCR_PAGE_BUFFER_SIZE = 16384;
constexpr size_t SCR_TEXT_BUFFER_SIZE = 32768;
// Data blocks are raised to this multiple so that blocks holding pointers
// stay aligned.
constexpr size_t SCR_DATA_ALIGN = 8;
extern uint8_t scrPageBuffer[SCR_PAGE_BUFFER_SIZE];
extern uint8_t scrTextBuffer[SCR_TEXT_BUFFER_SIZE];

// Bytes a page takes in each work area.
struct ScrPageSize {
    size_t rows;                // scrPageBuffer
    size_t data;                // scrTextBuffer
};
ScrPageSize scrPageSize(const OsdPage* page);
// Checks every page of the catalogue against the work areas; a page that
// does not fit is logged. The number of pages that do not fit.
int scrCheckPages();

// ---------------------------------------------------------------------------
// Engine operations (display context first; rows are rows of the shown
// page's copy).
// ---------------------------------------------------------------------------
// Shows a page, or with nullptr closes the page. 0; 3 for a page that does
// not fit the work areas (nothing shown).
int scrShowPage(ScrDisplay* d, const OsdPage* page);
// Goes to the page the menu row leads to, through the access test (the
// login page in between when it fails). 0.
int scrGotoPage(ScrDisplay* d, OsdMenuRow* row);
const OsdPage* scrGetPage(ScrDisplay* d, OsdMenuRow* row);
// scrGetPage of the first menu row of the type (2003 .. 2014 for F1 .. F12).
const OsdPage* scrGetFXPage(ScrDisplay* d, int type);
int scrRefreshPage(ScrDisplay* d);
int scrUpdatePage(ScrDisplay* d, int event);
// Scan of the input rows from row with one event: 1 when every row answered
// 1, else the first other answer.
int scrUpdateInput(ScrDisplay* d, OsdInputRow* row, int event, int arg);
int scrUpdateOutput(ScrDisplay* d, OsdOutputRow* row, int event);
int scrUpdateMenu(ScrDisplay* d, OsdMenuRow* row);
int scrSelectInput(ScrDisplay* d, OsdInputRow* row);
int scrPageActive(ScrDisplay* d);
// Sub-page change by a key usage: 0x4A Home (first), 0x4B PgUp (previous),
// 0x4D End (last), 0x4E PgDn (next). Every input row gets event 5, the
// sub-page changes, scrUpdatePage(6) and event 4 to the focused row. 1 when
// the sub-page changed, else 0 (nothing sent).
int scrSubPage(ScrDisplay* d, int usage);

// Handlers of rows without one.
int outNone(ScrDisplay* d, OsdOutputRow* row, int event, int subPage);
int inNone(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg);

// ---------------------------------------------------------------------------
// Row access by id: the first row of the shown page with the id; none found
// = no effect, answer 0.
// ---------------------------------------------------------------------------
OsdMenuRow* scrGetMenuOnID(ScrDisplay* d, int id);
int scrSelectMenuOnID(ScrDisplay* d, int id, int state);
int scrSetStatusMenuOnID(ScrDisplay* d, int id, int state);
int scrSetTextMenuOnID(ScrDisplay* d, int id, const char* text);
OsdInputRow* scrGetInputOnID(ScrDisplay* d, int id);
int scrSelectInputOnID(ScrDisplay* d, int id, int subPage, int state);
int scrUpdateInputOnID(ScrDisplay* d, int id, int subPage, int state);
int scrRefreshInputOnID(ScrDisplay* d, int id, int subPage, int state);
int scrOkayInputOnID(ScrDisplay* d, int id, int arg);
int scrSetStatusInputOnID(ScrDisplay* d, int id, int state);
int scrSetIndexInputOnID(ScrDisplay* d, int id, int index);
int scrSetBitInputOnID(ScrDisplay* d, int id, int bit);
int scrSetIndexBitInputOnID(ScrDisplay* d, int id, int index, int bit);
int scrSetItemInputOnID(ScrDisplay* d, int id, int item);
int scrGetItemInputOnID(ScrDisplay* d, int id);
int scrSetItemValueInputOnID(ScrDisplay* d, int id, int item, int value);
int scrGetItemValueInputOnID(ScrDisplay* d, int id, int item);
int scrInsertItemInputOnID(ScrDisplay* d, int id, int item, int value);
int scrRemoveItemInputOnID(ScrDisplay* d, int id, int item);
int scrGetItemsInputOnID(ScrDisplay* d, int id);
// The row's list state (its data block) when the row answers event 20 with
// a non-zero value, else nullptr.
void* scrGetItemListInputOnID(ScrDisplay* d, int id);
int scrSetPosInputOnID(ScrDisplay* d, int id, int row, int column);
OsdOutputRow* scrGetOutputOnID(ScrDisplay* d, int id);
int scrSetIndexOutputOnID(ScrDisplay* d, int id, int index);
int scrSetPosOutputOnID(ScrDisplay* d, int id, int row, int column);
