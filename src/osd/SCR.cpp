// The OSD screen: a curses window on the display device, its colours and
// schemes, the drawing primitives, the pointer cursor, the desktop, boxes,
// windows and the message row; and the start-up read of the OSD's texts
// from the board EEPROM.
//
// Characters: curses shows bytes 0x80 to 0x9F as two cells ("~E") and 8-bit
// text in a UTF-8 terminal as "M-|". So the text is converted from the
// keyboard layout's code page to Unicode and drawn with the wide-character
// functions under the character type "C.UTF-8", which is set on the drawing
// thread only for the length of each call (the process's locale stays). The
// bar characters 130 and 133 of the OSD font become single-cell symbols.
//
// The OSD never reads its terminal: curses gets the device as its input too,
// but no key is ever read from it.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "SCR.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <unistd.h>

#include "CFG.h"
#include "EEPROM.h"
#include "LOG.h"
#include "PDISPLAY.h"
#include "TXT.h"
#include "UTIL.h"

ScrDisplay scrDisplay;

const ScrColor scrIntCLUT[16] = {
    {0, 0, 0, 0},          {1, 111, 111, 111},   {2, 238, 238, 238},  {3, 365, 365, 365},
    {4, 492, 492, 492},    {5, 619, 619, 619},   {6, 746, 746, 746},  {7, 873, 873, 873},
    {8, 873, 873, 1000},   {9, 1000, 746, 492},  {10, 643, 643, 1000}, {11, 1000, 0, 0},
    {12, 0, 1000, 0},      {13, 1000, 1000, 0},  {14, 0, 0, 1000},    {15, 1000, 1000, 1000},
};

const ScrColorScheme scrIntColors[SCR_SCHEMES] = {
    {0, 15, 0},   {1, 3, 6},    {2, 2, 6},    {3, 9, 3},    {4, 4, 8},    {5, 4, 8},    {6, 9, 3},
    {7, 4, 8},    {8, 2, 5},    {9, 15, 3},   {10, 6, 5},   {11, 4, 8},   {12, 2, 5},   {13, 4, 5},
    {14, 1, 10},  {15, 15, 14}, {16, 5, 6},   {17, 2, 5},   {18, 15, 14}, {19, 4, 5},   {20, 2, 15},
    {21, 15, 14}, {22, 5, 15},  {23, 2, 15},  {24, 15, 4},  {25, 5, 15},  {26, 1, 7},   {27, 1, 12},
    {28, 15, 14}, {29, 5, 7},   {30, 1, 7},   {31, 15, 14}, {32, 5, 15},  {33, 1, 15},  {34, 15, 5},
    {35, 15, 14}, {36, 1, 13},  {37, 13, 11},
};

// The small pages' table: schemes 1, 2, 8, 10, 12, 13, 17, 19 and 34 on black.
const ScrColorScheme scrExtColors[SCR_SCHEMES] = {
    {0, 15, 0},   {1, 15, 0},   {2, 2, 0},    {3, 9, 3},    {4, 4, 8},    {5, 4, 8},    {6, 9, 3},
    {7, 4, 8},    {8, 15, 0},   {9, 15, 3},   {10, 6, 0},   {11, 4, 8},   {12, 15, 0},  {13, 7, 0},
    {14, 1, 10},  {15, 15, 14}, {16, 5, 6},   {17, 15, 0},  {18, 15, 14}, {19, 5, 0},   {20, 2, 15},
    {21, 15, 14}, {22, 5, 15},  {23, 2, 15},  {24, 15, 4},  {25, 5, 15},  {26, 1, 7},   {27, 1, 12},
    {28, 15, 14}, {29, 5, 7},   {30, 1, 7},   {31, 15, 14}, {32, 5, 15},  {33, 1, 15},  {34, 15, 0},
    {35, 15, 14}, {36, 1, 13},  {37, 13, 11},
};

// The terminfo calls of term.h, whose capability macros (lines, columns and
// the like) would clash with ordinary names.
struct term;
extern "C" {
int setupterm(const char* name, int fd, int* err);
struct term* set_curterm(struct term* t);
int del_curterm(struct term* t);
}

namespace {

constexpr int SCR_LAYOUT_RUSSIAN = 8;            // its code page is Windows-1251
constexpr wchar_t SCR_GLYPH_130 = 0x2592;        // bar glyphs of the OSD font
constexpr wchar_t SCR_GLYPH_133 = 0x2588;
constexpr wchar_t SCR_GLYPH_07 = 0x2022;         // mark glyphs of the OSD font (macro labels)
constexpr wchar_t SCR_GLYPH_18 = 0x2191;
constexpr int SCR_MESSAGE_LIFE_MS = 9999;        // removed once more have passed

// Windows-1252 0x80 to 0x9F (0xA0 to 0xFF are Latin-1); 0 undefined.
constexpr uint16_t scrCp1252[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};
// Windows-1251 0x80 to 0xFF.
constexpr uint16_t scrCp1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

locale_t scrUtf8Locale() {
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8;
}

// Every curses call runs with the display's screen current and the UTF-8
// character type on the calling thread; the thread's own comes back after.
struct ScrUse {
    locale_t old = static_cast<locale_t>(0);
    explicit ScrUse(ScrDisplay* d) {
        locale_t utf8 = scrUtf8Locale();
        if (utf8 != static_cast<locale_t>(0)) old = uselocale(utf8);
        if (d->screen != nullptr) set_term(d->screen);
    }
    ~ScrUse() {
        if (old != static_cast<locale_t>(0)) uselocale(old);
    }
    ScrUse(const ScrUse&) = delete;
    ScrUse& operator=(const ScrUse&) = delete;
};

// newterm and endwin install signal handlers for the whole process (stop,
// window change, interrupt, termination): those in place before come back.
struct ScrSignalKeep {
    static constexpr int sigs[4] = {SIGTSTP, SIGWINCH, SIGINT, SIGTERM};
    struct sigaction saved[4];
    ScrSignalKeep() {
        for (int i = 0; i < 4; ++i) sigaction(sigs[i], nullptr, &saved[i]);
    }
    ~ScrSignalKeep() {
        for (int i = 0; i < 4; ++i) sigaction(sigs[i], &saved[i], nullptr);
    }
    ScrSignalKeep(const ScrSignalKeep&) = delete;
    ScrSignalKeep& operator=(const ScrSignalKeep&) = delete;
};

int scrLayout(const ScrDisplay* d) { return d->keyMouse != nullptr ? static_cast<int>(uint32_t(d->keyMouse[0]) & 0xFF) : 1; }

// One byte of OSD text as the character the console font shows.
wchar_t scrWide(int layout, uint8_t c) {
    if (c == 130) return SCR_GLYPH_130;
    if (c == 133) return SCR_GLYPH_133;
    if (c == 0x07) return SCR_GLYPH_07;
    if (c == 0x18) return SCR_GLYPH_18;
    if (c < 0x20 || c == 0x7F) return L' ';
    if (c < 0x80) return static_cast<wchar_t>(c);
    uint16_t w;
    if (layout == SCR_LAYOUT_RUSSIAN) w = scrCp1251[c - 0x80];
    else w = c < 0xA0 ? scrCp1252[c - 0x80] : c;
    return w != 0 ? static_cast<wchar_t>(w) : L'?';
}

WINDOW* scrWin(const ScrDisplay* d) { return reinterpret_cast<WINDOW*>(d->window); }

// A cell of the window (the display context's size and the window's own).
bool scrInside(const ScrDisplay* d, int row, int column) {
    WINDOW* w = scrWin(d);
    return w != nullptr && row >= 0 && column >= 0 && row < d->rows && column < d->columns && row < getmaxy(w) &&
           column < getmaxx(w);
}
int scrWidth(const ScrDisplay* d) {
    int w = getmaxx(scrWin(d));
    return d->columns < w ? d->columns : w;
}

cchar_t scrCell(wchar_t c, int pair) {
    wchar_t text[2] = {c, 0};
    cchar_t cell;
    setcchar(&cell, text, A_NORMAL, static_cast<short>(pair), nullptr);
    return cell;
}

// Puts the window on the terminal. A shown pointer cursor is where the
// terminal's cursor stands; the drawing position stays as it was.
void scrRefresh(ScrDisplay* d) {
    WINDOW* w = scrWin(d);
    if (d->cursor.shown) {
        int y = getcury(w), x = getcurx(w);
        wmove(w, d->cursor.row, d->cursor.column);
        wrefresh(w);
        wmove(w, y, x);
    } else {
        wrefresh(w);
    }
}

// Writes n bytes of text at a cell in the current colours, cut at the
// window's right edge; the drawing position follows the text.
int scrPut(ScrDisplay* d, int row, int column, const char* text, size_t n) {
    if (!scrInside(d, row, column)) return 3;
    ScrUse use(d);
    WINDOW* w = scrWin(d);
    size_t room = static_cast<size_t>(scrWidth(d) - column);
    if (n > room) n = room;
    cchar_t cells[SCR_COLUMNS_MAX];
    int layout = scrLayout(d);
    for (size_t i = 0; i < n; ++i) cells[i] = scrCell(scrWide(layout, static_cast<uint8_t>(text[i])), d->pair);
    int r = OK;
    if (n > 0) r = mvwadd_wchnstr(w, row, column, cells, static_cast<int>(n));
    int next = column + static_cast<int>(n);
    wmove(w, row, next < scrWidth(d) ? next : scrWidth(d) - 1);
    scrRefresh(d);
    return r == OK ? 0 : 3;
}

// Blanks in the current colours on one row, cut at the right edge.
void scrBlanks(ScrDisplay* d, int row, int column, int width) {
    int room = scrWidth(d) - column;
    if (width > room) width = room;
    if (width <= 0) return;
    cchar_t blank = scrCell(L' ', d->pair);
    mvwhline_set(scrWin(d), row, column, &blank, width);
}

const ScrColorScheme* scrSchemes(const ScrDisplay* d) { return d->smallPage != 0 ? scrExtColors : scrIntColors; }

int scrMessageScheme(int level) {
    static const int schemes[5] = {5, 35, 36, 37, 36};
    return level >= 0 && level <= 4 ? schemes[level] : 5;
}

void scrMessageRow(ScrDisplay* d) {
    int row = d->rows - 2;
    scrSelectColor(d, scrMessageScheme(d->msgLevel));
    scrFillRow(d, row);
    if (d->msgText[0] != 0) scrPrintAt(d, row, 1, d->msgText);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and shut-down.
// ---------------------------------------------------------------------------
namespace {

// Whether the terminal description is there: asked before newterm, which
// keeps the screen it prepared when it then fails. The terminal set before
// stays the current one.
bool scrTermKnown(const char* name, int fd) {
    int err = 0;
    struct term* before = set_curterm(nullptr);
    bool known = setupterm(name, fd, &err) == OK;
    struct term* probe = set_curterm(before);
    if (known && probe != nullptr && probe != before) del_curterm(probe);
    return known;
}

// Opens the display device and starts curses on it: 0; 1 when the curses
// screen cannot be created; 2 when there is no device (no screen, logged).
int scrOpenTerminal(ScrDisplay* d) {
    char name[512];
    int fd = platDisplayOpen(name, sizeof(name));
    if (fd < 0) {
        logPrint(3, "scrInit(): %s: %s, the OSD runs without a screen", name, strerror(errno));
        return 2;
    }
    FILE* file = fdopen(fd, "r+");
    if (file == nullptr) {
        logPrint(3, "scrInit(): %s: %s, the OSD runs without a screen", name, strerror(errno));
        close(fd);
        return 2;
    }
    const char* term = platDisplayTerm();
    SCREEN* s = nullptr;
    if (scrTermKnown(term, fd)) {
        ScrUse use(d);
        ScrSignalKeep keep;
        // The size is the terminal's own, whatever LINES and COLUMNS say.
        use_tioctl(TRUE);
        s = newterm(term, file, file);
    }
    if (s == nullptr) {
        logPrint(3, "scrInit(): %s: no curses screen for the terminal type %s", name, term);
        fclose(file);
        return 1;
    }
    d->file = file;
    d->screen = reinterpret_cast<struct screen*>(s);
    ScrUse use(d);
    start_color();
    curs_set(0);
    noecho();
    typeahead(-1);   // no look at the input during updates
    wclear(stdscr);
    wnoutrefresh(stdscr);
    int y = (LINES - d->rows) / 2, x = (COLS - d->columns) / 2;
    int rows = d->rows < LINES ? d->rows : LINES, columns = d->columns < COLS ? d->columns : COLS;
    WINDOW* w = newwin(rows, columns, y > 0 ? y : 0, x > 0 ? x : 0);
    if (w == nullptr) {
        logPrint(3, "scrInit(): %s: no window of %i x %i on %i x %i", name, d->columns, d->rows, COLS, LINES);
    } else {
        leaveok(w, TRUE);
        wrefresh(w);
    }
    d->window = reinterpret_cast<struct _win_st*>(w);
    return 0;
}

}  // namespace

int scrInit(ScrDisplay* d, const OsdPage* page) {
    d->extCon = 0;
    d->page = nullptr;
    d->pageRef = nullptr;
    memset(&d->pageCopy, 0, sizeof(d->pageCopy));
    d->msgTime = -1;
    d->msgLevel = 0;
    d->msgText[0] = 0;
    d->smallPage = 0;
    d->msgRow = 0;
    scrFlags(d).fetch_and(SCR_KEEP_ON_INIT);
    d->keyMouse = cfgData.sys.keyMouse;
    if (d->rows < 1 || d->rows > SCR_ROWS_MAX || d->columns < 1 || d->columns > SCR_COLUMNS_MAX) {
        d->rows = SCR_ROWS;
        d->columns = SCR_COLUMNS;
    }
    // In service mode the set-up runs again on the terminal opened at start.
    if (d->screen == nullptr && d->file == nullptr && scrOpenTerminal(d) == 1) return 1;
    if (d->screen != nullptr) {
        ScrUse use(d);
        if (can_change_color()) {
            for (const ScrColor& c : scrIntCLUT)
                if (c.index < COLORS) init_color(static_cast<short>(c.index), static_cast<short>(c.red),
                                                 static_cast<short>(c.green), static_cast<short>(c.blue));
        }
        for (const ScrColorScheme& s : scrIntColors) init_extended_pair(s.scheme + 1, s.fg, s.bg);
        d->pairs = SCR_SCHEMES;
    }
    d->fg = d->bg = -1;
    d->pair = 0;
    scrSetColor(d, 0, 0);
    scrClearScreen(d);
    d->cursor.row = d->cursor.column = 0;
    scrHideCursor(d);
    d->lastUpdate = clockMS();
    scrDisplayOn(d, 1);
    return scrShowPage(d, page);
}

void scrClean(ScrDisplay* d) {
    if (d->screen != nullptr) {
        ScrUse use(d);
        WINDOW* w = scrWin(d);
        if (w != nullptr) {
            wbkgd(w, COLOR_PAIR(1));
            werase(w);
            delwin(w);
        }
        wbkgd(stdscr, COLOR_PAIR(1));
        wclear(stdscr);
        wrefresh(stdscr);
        ScrSignalKeep keep;
        endwin();
        delscreen(reinterpret_cast<SCREEN*>(d->screen));
    }
    if (d->file != nullptr) fclose(d->file);
    d->file = nullptr;
    d->screen = nullptr;
    d->window = nullptr;
    d->cursor.shown = 0;
}

int scrSetSize(ScrDisplay* d, int rows, int columns) {
    if (rows < 1 || rows > SCR_ROWS_MAX || columns < 1 || columns > SCR_COLUMNS_MAX) return 3;
    d->rows = rows;
    d->columns = columns;
    WINDOW* w = scrWin(d);
    if (w == nullptr) return 0;
    ScrUse use(d);
    int h = rows < LINES ? rows : LINES, c = columns < COLS ? columns : COLS;
    if (wresize(w, h, c) != OK || mvwin(w, (LINES - h) / 2, (COLS - c) / 2) != OK) return 3;
    return 0;
}

// ---------------------------------------------------------------------------
// Colours.
// ---------------------------------------------------------------------------
int scrSelectColor(ScrDisplay* d, int scheme) {
    const ScrColorScheme* table = scrSchemes(d);
    for (int i = 0; i < SCR_SCHEMES; ++i)
        if (table[i].scheme == scheme) return scrSetColor(d, table[i].fg, table[i].bg);
    return 3;
}

int scrSetColor(ScrDisplay* d, int fg, int bg) {
    if (fg == d->fg && bg == d->bg) return 0;
    WINDOW* w = scrWin(d);
    if (w == nullptr) return 3;
    ScrUse use(d);
    // A combination in use keeps its pair; a new one gets the next pair.
    int pair = 0;
    for (int p = 1; p <= d->pairs && pair == 0; ++p) {
        int f = -1, b = -1;
        if (extended_pair_content(p, &f, &b) == OK && f == fg && b == bg) pair = p;
    }
    if (pair == 0) {
        if (init_extended_pair(d->pairs + 1, fg, bg) != OK) return 3;
        pair = ++d->pairs;
    }
    wattr_set(w, A_NORMAL, static_cast<short>(pair), nullptr);
    d->pair = pair;
    d->fg = fg;
    d->bg = bg;
    return 0;
}

// ---------------------------------------------------------------------------
// Drawing.
// ---------------------------------------------------------------------------
int scrSetPos(ScrDisplay* d, int row, int column) {
    if (!scrInside(d, row, column)) return 3;
    scrHideCursor(d);
    ScrUse use(d);
    return wmove(scrWin(d), row, column) == OK ? 0 : 3;
}

int scrCharAt(ScrDisplay* d, int row, int column, int character) {
    char c = static_cast<char>(character);
    return scrPut(d, row, column, &c, 1);
}

int scrPrint(ScrDisplay* d, const char* text) {
    WINDOW* w = scrWin(d);
    if (w == nullptr || text == nullptr) return 3;
    return scrPut(d, getcury(w), getcurx(w), text, strlen(text));
}

int scrPrintAt(ScrDisplay* d, int row, int column, const char* text) {
    if (text == nullptr) return 3;
    return scrPut(d, row, column, text, strlen(text));
}

int scrPrintCenter(ScrDisplay* d, int row, int column, const char* text) {
    if (text == nullptr) return 3;
    return scrPrintAt(d, row, column - static_cast<int>(strlen(text)) / 2, text);
}

int scrPrintRight(ScrDisplay* d, int row, int column, const char* text) {
    if (text == nullptr) return 3;
    return scrPrintAt(d, row, column - static_cast<int>(strlen(text)) + 1, text);
}

int scrPrintText(ScrDisplay* d, int row, int column, int alignment, const char* text) {
    switch (alignment) {
        case 0: return scrPrintAt(d, row, column, text);
        case 1: return scrPrintCenter(d, row, column, text);
        case 2: return scrPrintRight(d, row, column, text);
        default: return 3;
    }
}

int scrFillRow(ScrDisplay* d, int row) {
    if (!scrInside(d, row, 0)) return 3;
    ScrUse use(d);
    scrBlanks(d, row, 0, d->columns);
    scrRefresh(d);
    return 0;
}

int scrFillRect(ScrDisplay* d, int row, int column, int height, int width) {
    if (scrWin(d) == nullptr || column < 0 || column >= scrWidth(d)) return 3;
    ScrUse use(d);
    for (int r = row; r < row + height; ++r)
        if (scrInside(d, r, column)) scrBlanks(d, r, column, width);
    scrRefresh(d);
    return 0;
}

int scrClearScreen(ScrDisplay* d) {
    WINDOW* w = scrWin(d);
    if (w == nullptr) return 3;
    ScrUse use(d);
    // Erased, not cleared: the terminal gets the changed cells only.
    cchar_t blank = scrCell(L' ', d->pair);
    wbkgrndset(w, &blank);
    werase(w);
    scrRefresh(d);
    return 0;
}

// ---------------------------------------------------------------------------
// The pointer cursor.
// ---------------------------------------------------------------------------
int scrSyncCursor(ScrDisplay* d, int row, int column) {
    if (!scrInside(d, row, column)) return 3;
    d->cursor.row = row;
    d->cursor.column = column;
    return scrShowCursor(d);
}

int scrSetCursor(ScrDisplay* d, int row, int column) {
    if (!scrInside(d, row, column)) return 3;
    int h = d->keyMouse != nullptr ? static_cast<int>(uint32_t(d->keyMouse[1])) : 0;
    int v = d->keyMouse != nullptr ? static_cast<int>(uint32_t(d->keyMouse[2])) : 0;
    d->mouse.x = column << (h >= 0 && h < 16 ? h : 0);
    d->mouse.y = row << (v >= 0 && v < 16 ? v : 0);
    return scrSyncCursor(d, row, column);
}

int scrShowCursor(ScrDisplay* d) {
    WINDOW* w = scrWin(d);
    if (w == nullptr) return 3;
    ScrUse use(d);
    d->cursor.shown = 1;
    leaveok(w, FALSE);
    if (curs_set(2) == ERR) curs_set(1);
    scrRefresh(d);
    return 0;
}

int scrHideCursor(ScrDisplay* d) {
    WINDOW* w = scrWin(d);
    d->cursor.shown = 0;
    if (w == nullptr) return 3;
    ScrUse use(d);
    curs_set(0);
    leaveok(w, TRUE);
    return 0;
}

// ---------------------------------------------------------------------------
// Desktop, boxes and windows.
// ---------------------------------------------------------------------------
int scrDrawDesktop(ScrDisplay* d) {
    if (scrWin(d) == nullptr) return 3;
    d->fg = d->bg = -1;
    scrSelectColor(d, 1);
    scrClearScreen(d);
    OsdTextRow row = {};
    row.type = 1021;
    row.column = 1;
    txtFrameColor(d, &row, row.type);
    scrFillRow(d, 0);
    txtConName(d, &row, row.type);
    if (d->columns > 50) scrPrintRight(d, 0, d->columns - 2, eepromFrame.text[2]);
    scrSelectColor(d, 4);
    scrFillRow(d, 1);
    scrSelectColor(d, 5);
    scrFillRow(d, d->rows - 2);
    d->msgRow = 1;
    txtFrameColor(d, &row, row.type);
    scrFillRow(d, d->rows - 1);
    row.row = d->rows - 1;
    txtDeviceName(d, &row, row.type);
    if (d->columns > 50) scrPrintRight(d, d->rows - 1, d->columns - 2, eepromFrame.text[3]);
    scrSelectColor(d, 1);
    return 0;
}

int scrDrawMenu(ScrDisplay* d, int row, int column, int height, int width, const char* title) {
    if (!scrInside(d, row, column)) return 3;
    scrSelectColor(d, 7);
    scrFillRect(d, row, column, 1, width);
    if (title != nullptr) scrPrintAt(d, row, column + 1, title);
    scrSelectColor(d, 8);
    scrFillRect(d, row + 1, column, height - 1, width);
    return 0;
}

int scrDrawWindow(ScrDisplay* d, int row, int column, int height, int width, const char* title) {
    if (!scrInside(d, row, column)) return 3;
    if (title == nullptr) {
        scrSelectColor(d, 12);
        scrFillRect(d, row, column, height, width);
        return 0;
    }
    scrSelectColor(d, 11);
    scrFillRect(d, row, column, 1, width);
    scrPrintAt(d, row, column + 1, title);
    scrSelectColor(d, 12);
    scrFillRect(d, row + 1, column, height - 1, width);
    return 0;
}

int scrDrawShadow(ScrDisplay*, int, int, int, int) { return 0; }

int scrSendData(ScrDisplay* d, int code) {
    WINDOW* w = scrWin(d);
    if (code != 3 && code != 5) return 0;
    if (w == nullptr) return 3;
    ScrUse use(d);
    wbkgd(w, COLOR_PAIR(code == 3 ? 2 : 1));
    werase(w);
    scrRefresh(d);
    return 0;
}

int scrDisplayOn(ScrDisplay* d, int force) {
    uint32_t before = scrFlags(d).fetch_or(SCR_DISPLAY_ON);
    if (force || !(before & SCR_DISPLAY_ON)) logPrint(1, "scrDisplayOn(): PORT=%i TYPE=INT", d->conPort);
    return 0;
}

int scrDisplayOff(ScrDisplay*) { return 0; }
int scrSetVideo(ScrDisplay*) { return 0; }
int scrSetPosition(ScrDisplay*) { return 3; }
int scrSetLocal(ScrDisplay*) { return 0; }
int scrSetLocalOSD(ScrDisplay*) { return 0; }
int scrReqLocal(ScrDisplay*) { return 0; }

// ---------------------------------------------------------------------------
// The message row.
// ---------------------------------------------------------------------------
int scrShowMessage(ScrDisplay* d, int level, const char* text) {
    if (!d->msgRow || level < 1 || level > 4 || text == nullptr) return 0;
    if (d->msgLevel == 4 && level != 4) return 0;
    int max = d->columns - 2 < SCR_MESSAGE_MAX ? d->columns - 2 : SCR_MESSAGE_MAX;
    snprintf(d->msgText, sizeof(d->msgText), "%.*s", max > 0 ? max : 0, text);
    d->msgLevel = level;
    d->msgTime = level == 4 ? -1 : clockMS();
    scrMessageRow(d);
    return 0;
}

int scrUpdateMessage(ScrDisplay* d) {
    if (!d->msgRow || d->msgTime < 0) return 0;
    int now = clockMS();
    if (d->msgTime > now) {
        d->msgTime = now;
        return 0;
    }
    if (now - d->msgTime <= SCR_MESSAGE_LIFE_MS) return 0;
    d->msgLevel = 0;
    d->msgText[0] = 0;
    d->msgTime = -1;
    scrMessageRow(d);
    return 0;
}

int scrRefreshMessage(ScrDisplay* d) {
    if (!d->msgRow || d->msgTime < 0) return 0;
    scrMessageRow(d);
    return 0;
}

int scrClearMessage(ScrDisplay* d) {
    if (!d->msgRow || d->msgText[0] == 0) return 0;
    d->msgLevel = 0;
    d->msgText[0] = 0;
    d->msgTime = -1;
    scrMessageRow(d);
    return 0;
}

// ---------------------------------------------------------------------------
// Start texts.
// ---------------------------------------------------------------------------
ScrFrame eepromFrame;
ScrStartLine eepromStart[9];

namespace {

// Copies the text from a block position, cut to max characters.
void scrCopyText(char* dst, size_t size, const uint8_t* block, int from, int max) {
    char buf[EEPROM_BLOCK_SIZE + 1];
    memcpy(buf, block, EEPROM_BLOCK_SIZE);
    buf[EEPROM_BLOCK_SIZE] = 0;
    snprintf(dst, size, "%.*s", max, buf + from);
}

void scrDefaults() {
    eepromFrame.fg = EEPROM_FRAME_FG;
    eepromFrame.bg = EEPROM_FRAME_BG;
    for (int i = 0; i < 4; ++i) snprintf(eepromFrame.text[i], sizeof(eepromFrame.text[i]), "%.16s", eepromStartText[i]);
    for (int i = 0; i < 9; ++i) {
        eepromStart[i].colour = i == 0 ? EEPROM_INFO_COLOUR_FIRST : EEPROM_INFO_COLOUR;
        snprintf(eepromStart[i].text, sizeof(eepromStart[i].text), "%.32s", eepromInfoText[i]);
    }
}

}  // namespace

int scrRead() {
    scrDefaults();
    uint8_t block[EEPROM_BLOCK_SIZE];
    if (eepromReadBlock(1, block, sizeof(block)) == 0 && eepromBlockTagged(1, block)) {
        eepromFrame.fg = HEX2BIN32(block[3], block[4]);
        eepromFrame.bg = HEX2BIN32(block[6], block[7]);
    }
    for (int n = 2; n <= 5; ++n) {
        if (eepromReadBlock(n, block, sizeof(block)) == 0 && eepromBlockTagged(n, block))
            scrCopyText(eepromFrame.text[n - 2], sizeof(eepromFrame.text[n - 2]), block, 3, 16);
    }
    for (int n = 6; n <= 14; ++n) {
        if (eepromReadBlock(n, block, sizeof(block)) != 0 || !eepromBlockTagged(n, block)) continue;
        ScrStartLine& line = eepromStart[n - 6];
        line.colour = HEX2BIN32(block[3], block[4]);
        scrCopyText(line.text, sizeof(line.text), block, 6, 32);
    }
    uint8_t mac[EEPROM_MAC_TEXT + 1] = {0};
    if (eepromReadBlock(EEPROM_MAC_BLOCK, mac, EEPROM_MAC_TEXT) == 0 && eepromBlockTagged(EEPROM_MAC_BLOCK, mac)) {
        uint8_t address[6];
        eepromMacFromText(mac, address);
        if (memcmp(address, macID, 3) == 0) memcpy(macID + 3, address + 3, 3);
    }
    return 0;
}
