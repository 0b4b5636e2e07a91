// The page engine: show, close, go-to through the access test, refresh and
// update of the shown page, menu rows, sub-pages and the menu row access by
// id. Input and output rows are in INPUT.cpp and OUTPUT.cpp.
#include <cstring>

#include "CFG.h"
#include "LOG.h"
#include "MAIN.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"

// One area holds the row copies of whichever page was shown last, so showing a page overwrites the
// rows of the one before. scrCopyRows aligns only the offset inside it, so the base itself must be
// aligned for the row types.
alignas(16) uint8_t scrPageBuffer[SCR_PAGE_BUFFER_SIZE];
// Holds the run-time data of the input rows, one block after the other in table order. It is cut
// up anew on every scrShowPage.
alignas(16) uint8_t scrTextBuffer[SCR_TEXT_BUFFER_SIZE];

namespace {

// Rights the access classes ask for, by login class 2 to 4.
constexpr uint32_t SCR_RIGHTS_POWER = 0xB0, SCR_RIGHTS_ADMIN = 0xA0, SCR_RIGHTS_CONFIG = 0x20;
// flags2 (cfgData byte 336): force login, user access lists.
constexpr uint32_t SCR_LOGIN_NEEDED = 0x10000 | 0x40000;
// Grid run-time flags: this matrix is the grid master.
constexpr uint32_t SCR_GRID_MASTER = 0x10000;

// Counts the rows of a table including the closing row of type 0, so a copy made with this count
// stays terminated. Three rows and the terminator give 4; a null table gives 0.
template <typename Row>
size_t scrRows(const Row* table) {
    if (table == nullptr) return 0;
    size_t n = 1;
    while (table[n - 1].type != 0) ++n;
    return n;
}

// Rounds a data size up to whole SCR_DATA_ALIGN units so that the next block starts aligned. Zero
// and negative sizes take no block.
size_t scrDataBlock(int32_t size) {
    return size <= 0 ? 0 : (static_cast<size_t>(size) + SCR_DATA_ALIGN - 1) / SCR_DATA_ALIGN * SCR_DATA_ALIGN;
}

// Copies a row table behind *at in scrPageBuffer; nullptr for no table.
template <typename Row>
Row* scrCopyRows(const Row* table, size_t& at) {
    size_t n = scrRows(table);
    if (n == 0) return nullptr;
    // Moves the offset up to the row type's alignment: with alignment 8, an offset of 20 becomes
    // 27 / 8 * 8 = 24.
    at = (at + alignof(Row) - 1) / alignof(Row) * alignof(Row);
    Row* copy = reinterpret_cast<Row*>(scrPageBuffer + at);
    memcpy(static_cast<void*>(copy), table, n * sizeof(Row));
    at += n * sizeof(Row);
    return copy;
}

// Either bit is enough. Only pages of access 1 depend on this answer, see scrGotoPage.
bool scrLoginRequired() { return (uint32_t(cfgData.sys.options) & SCR_LOGIN_NEEDED) != 0; }

// User numbers start at 1, so no user, or a number out of range, has no rights at all.
uint32_t scrUserRights(const ScrDisplay* d) {
    if (d->user < 1 || d->user > CFG_USER_MAX) return 0;
    return uint32_t(cfgData.user[d->user - 1].rights);
}

// Selects the scheme first, then replaces only the foreground and keeps the background in d->bg. A
// foreground of 0 means the scheme's own, so colour 0 can't be asked for this way.
void scrTextColor(ScrDisplay* d, int scheme, int fg) {
    scrSelectColor(d, scheme);
    if (fg != 0) scrSetColor(d, fg, d->bg);
}

// Draws a text table from top to bottom, later rows over earlier ones. Included tables are
// followed down to depth 8; the limit ends the recursion of a table that includes itself.
void scrDrawText(ScrDisplay* d, const OsdTextRow* table, int depth) {
    if (table == nullptr || depth > 8) return;
    for (const OsdTextRow* r = table; r->type != 0; ++r) {
        switch (r->type) {
            case OSD_T_INCLUDE: scrDrawText(d, r->data.table, depth + 1); break;
            case OSD_T_POSITION: break;
            case OSD_T_SIZE:
                // A size outside 1 to the maximum is ignored, and the window keeps the size it
                // has.
                if (r->row >= 1 && r->row <= SCR_ROWS_MAX && r->column >= 1 && r->column <= SCR_COLUMNS_MAX)
                    scrSetSize(d, r->row, r->column);
                break;
            case OSD_T_POINTER:
                scrSetCursor(d, r->row, r->column);
                if (r->w5 != 0) scrShowCursor(d);
                else scrHideCursor(d);
                break;
            // The row field is a command here: 0 and 1 set the message-row flag, 2 clears the
            // message, and other values do nothing.
            case OSD_T_MESSAGE:
                if (r->row == 0) d->msgRow = 0;
                else if (r->row == 1) d->msgRow = 1;
                else if (r->row == 2) scrClearMessage(d);
                break;
            // For this type the row and column fields carry foreground and background, not a
            // position.
            case OSD_T_CLEAR:
                scrSetColor(d, r->row, r->column);
                scrClearScreen(d);
                break;
            case OSD_T_SCHEME: scrSelectColor(d, r->row); break;
            case OSD_T_RECT: scrFillRect(d, r->row, r->column, r->w5, r->w6); break;
            case OSD_T_FILLROW: scrFillRow(d, r->row); break;
            case OSD_T_DESKTOP: scrDrawDesktop(d); break;
            case OSD_T_MENUBOX: scrDrawMenu(d, r->row, r->column, r->w5, r->w6, r->data.text); break;
            case OSD_T_WINDOW: scrDrawWindow(d, r->row, r->column, r->w5, r->w6, r->data.text); break;
            case OSD_T_TEXT1: scrTextColor(d, 1, r->w6); scrPrintText(d, r->row, r->column, r->w5, r->data.text); break;
            case OSD_T_TEXT3: scrTextColor(d, 3, r->w6); scrPrintText(d, 0, r->column, r->w5, r->data.text); break;
            case OSD_T_TITLE: scrTextColor(d, 4, r->w6); scrPrintText(d, 1, r->column, r->w5, r->data.text); break;
            case OSD_T_TEXT5:
                scrTextColor(d, 5, r->w6);
                scrPrintText(d, d->rows - 2, r->column, r->w5, r->data.text);
                break;
            case OSD_T_TEXT6:
                scrTextColor(d, 6, r->w6);
                scrPrintText(d, d->rows - 1, r->column, r->w5, r->data.text);
                break;
            case OSD_T_TEXT7: scrTextColor(d, 7, r->w6); scrPrintText(d, r->row, r->column, r->w5, r->data.text); break;
            case OSD_T_TEXT11: scrTextColor(d, 11, r->w6); scrPrintText(d, r->row, r->column, r->w5, r->data.text); break;
            case OSD_T_LABEL: scrTextColor(d, 12, r->w6); scrPrintText(d, r->row, r->column, r->w5, r->data.text); break;
            case OSD_T_TEXT13: scrTextColor(d, 13, r->w6); scrPrintText(d, r->row, r->column, r->w5, r->data.text); break;
            case OSD_T_CALL:
                if (r->data.fn != nullptr) r->data.fn(d, r, r->type);
                break;
            default: break;
        }
    }
}

// Notes the menu cursors of the copy and draws every row.
void scrShowMenu(ScrDisplay* d) {
    OsdMenuRow* first = d->menuFirst;
    if (first == nullptr) return;
    // All cursors are noted before any row is drawn. If a kind occurs twice, the later row wins.
    for (OsdMenuRow* r = first; r->type != 0; ++r) {
        if (r->state == OSD_SELECTED) d->menuSelected = r;
        d->menuLast = r;
        if (r->type == OSD_M_ENTER) d->menuEnter = r;
        if (r->type == OSD_M_ESC) d->menuEsc = r;
        // Only rows from OSD_M_ENTRY to OSD_M_ESC with a text count as entries. scrGetMenuOnID
        // ends its search at this row.
        if (r->type >= OSD_M_ENTRY && r->type <= OSD_M_ESC && r->text != nullptr) d->menuLastEntry = r;
    }
    for (OsdMenuRow* r = first; r->type != 0; ++r) scrUpdateMenu(d, r);
}

// Notes the input cursors and gives every input row its show event.
void scrShowInput(ScrDisplay* d) {
    OsdInputRow* first = d->inFirst;
    if (first == nullptr) return;
    for (OsdInputRow* r = first; r->type != 0; ++r) {
        d->inLast = r;
        if (r->state == OSD_SELECTED) d->inFocus = r;
        if (r->type == OSD_I_OKAY) d->inOkay = r;
        if (r->type == OSD_I_CANCEL) d->inCancel = r;
    }
    int sub = d->pageCopy.subPage;
    // The handler is called without a null test because scrShowPage has put inNone into empty
    // ones.
    for (OsdInputRow* r = first; r->type != 0; ++r) r->handler(d, r, OSD_EV_SHOW, sub, nullptr, 0);
}

// Disables row 2021 of the configuration page on a matrix that has a grid index but isn't the
// master. The row is searched in the copy and redrawn, so this must run after the menu cursors are
// set.
void scrPageRules(ScrDisplay* d) {
    if (d->page == &osdPConfig && uint32_t(cfgData.grid.ownIndex) != 0 &&
        (uint32_t(cfgData.grid.own.flags) & SCR_GRID_MASTER) == 0)
        scrSelectMenuOnID(d, 2021, OSD_DISABLED);
}

// Blanks the screen and forgets the page. The row cursors must go too, since they point into
// scrPageBuffer, which the next page overwrites.
void scrClosePage(ScrDisplay* d) {
    scrSetColor(d, 15, 0);
    scrClearScreen(d);
    d->smallPage = 0;
    d->page = nullptr;
    d->pageRef = nullptr;
    memset(&d->pageCopy, 0, sizeof(d->pageCopy));
    d->menuFirst = d->menuLastEntry = d->menuLast = d->menuEnter = d->menuEsc = d->menuSelected = nullptr;
    d->outFirst = d->outLast = nullptr;
    d->inFirst = d->inLast = d->inFocus = d->inOkay = d->inCancel = nullptr;
    scrFlags(d).fetch_and(~(SCR_PAGE_UP | SCR_SMALL_UP | SCR_LOGIN_LOCK | SCR_EDITED));
}

}  // namespace

// ---------------------------------------------------------------------------
// Work areas.
// ---------------------------------------------------------------------------
ScrPageSize scrPageSize(const OsdPage* page) {
    ScrPageSize s{0, 0};
    // No page needs no room.
    if (page == nullptr) return s;
    // Each table may need up to one row's alignment in front of it.
    s.rows = scrRows(page->menu) * sizeof(OsdMenuRow) + alignof(OsdMenuRow) +
             scrRows(page->output) * sizeof(OsdOutputRow) + alignof(OsdOutputRow) +
             scrRows(page->input) * sizeof(OsdInputRow) + alignof(OsdInputRow);
    // Adds the blocks with the same rounding scrShowPage uses to hand them out, so a page that
    // passes the size test can't run over scrTextBuffer.
    if (page->input != nullptr)
        for (const OsdInputRow* r = page->input; r->type != 0; ++r) s.data += scrDataBlock(r->dataSize);
    return s;
}

// Tests every page of osdPages against the two work areas with the limits scrShowPage applies,
// logs each misfit by name and returns how many there are; 0 means that all of them can be shown.
int scrCheckPages() {
    int misfits = 0;
    for (const OsdPageName& p : osdPages) {
        ScrPageSize s = scrPageSize(p.page);
        if (s.rows <= SCR_PAGE_BUFFER_SIZE && s.data <= SCR_TEXT_BUFFER_SIZE) continue;
        logPrint(0, "scrCheckPages(): %s does not fit (%zu rows bytes, %zu data bytes)", p.name, s.rows, s.data);
        ++misfits;
    }
    return misfits;
}

// ---------------------------------------------------------------------------
// Show and close.
// ---------------------------------------------------------------------------
int scrShowPage(ScrDisplay* d, const OsdPage* page) {
    // A null page is the request to close.
    if (page == nullptr) {
        scrClosePage(d);
        return 0;
    }
    // Tested before anything is changed, so after answer 3 the page shown before is still intact.
    ScrPageSize need = scrPageSize(page);
    if (need.rows > SCR_PAGE_BUFFER_SIZE || need.data > SCR_TEXT_BUFFER_SIZE) {
        logPrint(0, "scrShowPage(): page does not fit the work areas");
        return 3;
    }
    // 1. The copy: descriptor, rows one table after the other, data blocks.
    d->pageCopy = *page;
    // d->page keeps the address of the original table, which is what pages are compared by. The
    // rows that change at run time are reached through the copy in d->pageCopy.
    d->page = page;
    d->pageRef = &d->pageCopy;
    d->pageBuffer = scrPageBuffer;
    d->textBuffer = scrTextBuffer;
    size_t at = 0;
    OsdMenuRow* menu = scrCopyRows(page->menu, at);
    OsdOutputRow* output = scrCopyRows(page->output, at);
    OsdInputRow* input = scrCopyRows(page->input, at);
    // Empty handlers are filled in once here, for output and input rows alike, so the code that
    // sends events can call them directly.
    if (output != nullptr)
        for (OsdOutputRow* r = output; r->type != 0; ++r)
            if (r->handler == nullptr) r->handler = outNone;
    size_t data = 0;
    if (input != nullptr) {
        for (OsdInputRow* r = input; r->type != 0; ++r) {
            if (r->handler == nullptr) r->handler = inNone;
            size_t n = scrDataBlock(r->dataSize);
            // A row without data takes no block and keeps the data pointer copied from the table.
            if (n == 0) continue;
            // Blocks start as zeros because the buffer still holds the last page's data. The list
            // rows in SELECT.cpp rely on it: a null print function tells them they are not set up
            // yet.
            memset(scrTextBuffer + data, 0, n);
            r->data = scrTextBuffer + data;
            data += n;
        }
    }
    d->pageCopy.menu = menu;
    d->pageCopy.output = output;
    d->pageCopy.input = input;
    // 2. Sub-pages.
    d->pageCopy.subPage = 1;
    // The hook finds the copied tables in d->pageCopy, but the cursors in d are set only after it.
    // Without a hook the sub-page count of the table stays.
    if (page->onShow != nullptr) d->pageCopy.subPages = page->onShow(d);
    // 3. Cursors and the message-row flag (the desktop sets it again).
    d->menuFirst = menu;
    d->menuLastEntry = d->menuLast = d->menuEnter = d->menuEsc = d->menuSelected = nullptr;
    d->outFirst = output;
    d->outLast = nullptr;
    if (output != nullptr)
        for (OsdOutputRow* r = output; r->type != 0; ++r) d->outLast = r;
    d->inFirst = input;
    d->inLast = d->inFocus = d->inOkay = d->inCancel = nullptr;
    d->msgRow = 0;
    // 4, 5. Window size and flags.
    d->smallPage = page->small;
    // SCR_PAGE_UP and SCR_SMALL_UP exclude each other: whichever window is opened sets its own
    // flag and drops the other.
    if (page->small == 0) {
        scrSetSize(d, SCR_ROWS, SCR_COLUMNS);
        scrFlags(d).fetch_or(SCR_PAGE_UP);
        scrFlags(d).fetch_and(~SCR_SMALL_UP);
    } else {
        scrSetSize(d, SCR_SMALL_ROWS, SCR_SMALL_COLUMNS);
        scrFlags(d).fetch_or(SCR_SMALL_UP);
        scrFlags(d).fetch_and(~SCR_PAGE_UP);
    }
    scrFlags(d).fetch_and(~(SCR_EDITED | SCR_LOGIN_LOCK));
    // 6. The editing copy.
    d->edit = &cfgEdit;
    // Each shown page starts editing from the live record, so whatever an earlier page left in
    // cfgEdit is lost here.
    memcpy(static_cast<void*>(&cfgEdit), &cfgData, sizeof(CfgRecord));
    // 7. Rows.
    scrDrawText(d, page->text, 0);
    // The static text with its windows and boxes is already drawn. Menu, output and input rows go
    // on top of it, so the order matters.
    scrShowMenu(d);
    if (output != nullptr) scrUpdateOutput(d, output, OSD_EV_SHOW);
    scrShowInput(d);
    // 8, 9. Display on, console hook, pending message.
    scrFlags(d).fetch_or(SCR_DISPLAY_ON);
    scrSetLocalOSD(d);
    scrRefreshMessage(d);
    // 10, 11.
    scrPageRules(d);
    // The focus is given last, when every row has had its show event and the page rules have been
    // applied.
    if (d->inFocus != nullptr) scrSelectInput(d, d->inFocus);
    return 0;
}

// ---------------------------------------------------------------------------
// Navigation.
// ---------------------------------------------------------------------------
const OsdPage* scrGetPage(ScrDisplay* d, OsdMenuRow* row) {
    if (row == nullptr) return nullptr;
    // A fixed target wins; the row's handler is asked only when there is none.
    if (row->target != nullptr) return row->target;
    if (row->handler != nullptr) return row->handler(d, row, row->type);
    return nullptr;
}

// Takes the first menu row of the given type, such as a function key, and resolves it like a
// chosen row.
const OsdPage* scrGetFXPage(ScrDisplay* d, int type) {
    if (d->menuFirst == nullptr) return nullptr;
    for (OsdMenuRow* r = d->menuFirst; r->type != 0; ++r)
        if (r->type == type) return scrGetPage(d, r);
    return nullptr;
}

int scrGotoPage(ScrDisplay* d, OsdMenuRow* row) {
    const OsdPage* p = scrGetPage(d, row);
    if (p == nullptr) return 0;
    // The CON picked for extended switching is kept only on the way to its own page; going to
    // another page ends extended switching.
    if (p != &osdPSelectCpuEx) d->extCon = 0;
    int cls = 0;
    // Access 2 to 5 gives login class 1 to 4. Access 1 asks for a login only if the options demand
    // one, and other values are open.
    switch (p->access) {
        case 1: cls = scrLoginRequired() ? 1 : 0; break;
        case 2: cls = 1; break;
        case 3: cls = 2; break;
        case 4: cls = 3; break;
        case 5: cls = 4; break;
        default: cls = 0; break;
    }
    d->loginClass = cls;
    if (cls != 0) {
        uint32_t rights = scrUserRights(d);
        // Class 1 needs just a logged-in user, the higher ones at least one bit of their mask.
        // Rights 0x20 pass all classes, 0x80 passes 2 and 3, and 0x10 only 2.
        bool granted = d->user != 0 && (cls == 1 || (cls == 2 && (rights & SCR_RIGHTS_POWER) != 0) ||
                                        (cls == 3 && (rights & SCR_RIGHTS_ADMIN) != 0) ||
                                        (cls == 4 && (rights & SCR_RIGHTS_CONFIG) != 0));
        if (granted) {
            // The page is asked for again now that d->loginClass is set, so a row handler runs
            // twice in one go-to.
            p = scrGetPage(d, row);
        } else {
            // The login page gets the wanted page as the target of its first row and the current
            // page as that of its second. Both must be set before scrShowPage copies the table.
            osdMLogin[0].target = scrGetPage(d, row);
            osdMLogin[1].target = d->page;
            p = &osdPLogin;
        }
        if (p == nullptr) return 0;
    }
    // Must come before the show, which ends by bringing back a pending message.
    scrClearMessage(d);
    return scrShowPage(d, p);
}

// Tells of a full-size page only; a small window answers 0.
int scrPageActive(ScrDisplay* d) { return (scrFlags(d).load() & SCR_PAGE_UP) != 0 ? 1 : 0; }

int scrSubPage(ScrDisplay* d, int usage) {
    if (d->page == nullptr) return 0;
    int sub = d->pageCopy.subPage, count = d->pageCopy.subPages, to = sub;
    // The four codes go to the first, the previous, the last and the next sub-page; any other code
    // is left unused.
    switch (usage) {
        case 0x4A: to = 1; break;
        case 0x4B: to = sub - 1; break;
        case 0x4D: to = count; break;
        case 0x4E: to = sub + 1; break;
        default: return 0;
    }
    // No wrap-around: on sub-page 3 of 3 the next one would be 4, so nothing happens and the key
    // counts as unused.
    if (to < 1 || to > count || to == sub) return 0;
    // The inputs are told to leave while subPage still holds the old number; only then does it
    // change.
    if (d->inFirst != nullptr) scrUpdateInput(d, d->inFirst, OSD_EV_LEAVE, 0);
    d->pageCopy.subPage = to;
    scrUpdatePage(d, OSD_EV_REDRAW);
    if (d->inFocus != nullptr) scrSelectInput(d, d->inFocus);
    return 1;
}

// ---------------------------------------------------------------------------
// Refresh and update.
// ---------------------------------------------------------------------------
int scrRefreshPage(ScrDisplay* d) {
    // Draws the shown page again from its existing copy. Nothing is copied or zeroed, so row
    // states and changed menu texts survive.
    if (d->page == nullptr) return 0;
    scrDrawText(d, d->page->text, 0);
    if (d->menuFirst != nullptr)
        for (OsdMenuRow* r = d->menuFirst; r->type != 0; ++r) scrUpdateMenu(d, r);
    if (d->outFirst != nullptr) scrUpdateOutput(d, d->outFirst, OSD_EV_SHOW);
    if (d->inFirst != nullptr)
        for (OsdInputRow* r = d->inFirst; r->type != 0; ++r)
            r->handler(d, r, OSD_EV_SHOW, d->pageCopy.subPage, nullptr, 0);
    scrRefreshMessage(d);
    if (d->inFocus != nullptr) scrSelectInput(d, d->inFocus);
    return 0;
}

int scrUpdatePage(ScrDisplay* d, int event) {
    if (g_nRestart != 0) return 0;
    // Sets the window flags again from the page that is really up, on every update.
    if (d->page == nullptr) scrFlags(d).fetch_and(~(SCR_PAGE_UP | SCR_SMALL_UP));
    else if (d->page->small == 0) scrFlags(d).fetch_or(SCR_PAGE_UP);
    else scrFlags(d).fetch_or(SCR_SMALL_UP);
    // In service mode neither the timeouts nor the rows are served.
    if (scrServiceMode(d) != 0) return 0;
    scrUpdateTimeout(d);
    if (d->page == nullptr) return 0;
    if (d->outFirst != nullptr) scrUpdateOutput(d, d->outFirst, event);
    if (d->inFirst != nullptr) scrUpdateInput(d, d->inFirst, event, 0);
    if (event == OSD_EV_TICK) scrUpdateMessage(d);
    if ((scrFlags(d).load() & SCR_PAGE_UP) != 0) scrDisplayTimeout(d);
    return 0;
}

// ---------------------------------------------------------------------------
// Menu rows.
// ---------------------------------------------------------------------------
int scrUpdateMenu(ScrDisplay* d, OsdMenuRow* row) {
    if (row == nullptr || row->type == 0) return 0;
    scrSelectColor(d, row->state == OSD_SELECTED ? 9 : row->state == OSD_DISABLED ? 10 : 8);
    // Rows in this range print their bare text. The function-key rows below get their key name in
    // front.
    if (row->type >= OSD_M_ENTRY && row->type <= OSD_M_ESC) {
        if (row->text != nullptr) scrPrintAt(d, row->row, row->column, row->text);
        return 0;
    }
    if (row->type < OSD_M_F1 || row->type > OSD_M_F12) return 0;
    // The key number is the distance from OSD_M_ESC, so the types OSD_M_F1 to OSD_M_F12 must
    // follow it directly and in order.
    int key = row->type - OSD_M_ESC;
    const char* text = row->text;
    if (text == nullptr) {
        if (row->type != OSD_M_F10) return 0;
        // Both words have six characters, so one fully covers the other when the login state
        // changes.
        text = d->user != 0 ? "Logout" : "Login ";
    }
    char s[80];
    snprintf(s, sizeof(s), "F%i:%s", key, text);
    scrPrintAt(d, row->row, row->column, s);
    return 0;
}

// Finds entries only, up to the last one with a text. Rows behind it are out of reach here but not
// for scrFindMenu.
OsdMenuRow* scrGetMenuOnID(ScrDisplay* d, int id) {
    if (d->menuFirst == nullptr || d->menuLastEntry == nullptr) return nullptr;
    for (OsdMenuRow* r = d->menuFirst; r->type != 0 && r <= d->menuLastEntry; ++r)
        if (r->id == id) return r;
    return nullptr;
}

namespace {
// Searches the whole menu, function keys included, for the setters below.
OsdMenuRow* scrFindMenu(ScrDisplay* d, int id) {
    if (d->menuFirst == nullptr) return nullptr;
    for (OsdMenuRow* r = d->menuFirst; r->type != 0; ++r)
        if (r->id == id) return r;
    return nullptr;
}
}  // namespace

// Changes the state and redraws the row at once. An unknown id is ignored, so callers need not
// know whether the page has the row.
int scrSelectMenuOnID(ScrDisplay* d, int id, int state) {
    OsdMenuRow* r = scrFindMenu(d, id);
    if (r == nullptr) return 0;
    r->state = state;
    if (state == OSD_SELECTED) d->menuSelected = r;
    scrUpdateMenu(d, r);
    return 0;
}

// Changes only the state; the screen follows when the row is next drawn.
int scrSetStatusMenuOnID(ScrDisplay* d, int id, int state) {
    OsdMenuRow* r = scrFindMenu(d, id);
    if (r != nullptr) r->state = state;
    return 0;
}

// Keeps the pointer and not a copy, so the text must stay valid as long as the page is up. The row
// isn't redrawn here.
int scrSetTextMenuOnID(ScrDisplay* d, int id, const char* text) {
    OsdMenuRow* r = scrFindMenu(d, id);
    if (r != nullptr && text != nullptr) r->text = text;
    return 0;
}
