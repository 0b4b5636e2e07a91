// The page catalogue: the table of all 44 pages and the pages of the main
// menu, login, service mode, about and the three sub-menus. The other
// pages stand in OSD_DATA_<GROUP>.cpp by the menu they belong to.
#include "OSD_DATA.h"

#include <cstring>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "EDIT.h"
#include "KEY.h"
#include "LOG.h"
#include "OSD.h"
#include "TXT.h"
#include "OSD_ROWS.h"

namespace {

using namespace osdrow;

// ---------------------------------------------------------------------------
// Menu handlers of the remembered user and of F10.
// ---------------------------------------------------------------------------
const OsdPage* scrPushSelectCon(ScrDisplay* d, OsdMenuRow*, int) {
    // The user is remembered before the page opens, so that a handler such as scrPopMenu can put
    // the same user back when the page is left.
    d->savedUser = d->user;
    return &osdPSelectCon;
}
// Configuration is opened through a handler instead of a plain target because the user must be
// saved first. The ESC row of osdMConfig runs scrPopMenu, which restores that user. A plain target
// would leave an older savedUser in place, and ESC would then log in the wrong user.
const OsdPage* scrPushConfig(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPConfig;
}
// Same pattern for a page below the Assignments menu. There is one savedUser per display, not a
// stack: a second push before the matching pop overwrites the first value.
const OsdPage* scrPushAssignVCpu(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPAssignVCpu;
}
const OsdPage* scrPushAssignVCon(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPAssignVCon;
}
const OsdPage* scrPushAssignControl(ScrDisplay* d, OsdMenuRow*, int) {
    d->savedUser = d->user;
    return &osdPAssignControl;
}
// F10: logs the user out, or shows the login page with the main menu behind
// Enter and Esc. No page.
const OsdPage* scrLoginLogout(ScrDisplay* d, OsdMenuRow*, int) {
    // Three outcomes: somebody logged in and no login required, the menu stays and only the
    // message appears; somebody logged in and login required, the login page without an ESC
    // target; nobody logged in, the login page with ESC leading back to the menu.
    if (d->user != 0) {
        scrSetUser(d, 0);
        if (!scrSystemLogin()) {
            // The redraw clears the message row of the menu: the message
            // comes after it, or it would never be seen.
            scrRefreshPage(d);
            scrShowMessage(d, 2, "Logout ...");
            return nullptr;
        }
        // The ESC row gets no target, so after this logout it offers no way to the main menu
        // without a new login. scrHandleOpen prepares the row in the same way.
        osdMLogin[1].target = nullptr;
    } else {
        osdMLogin[1].target = &osdPMenu;
    }
    // Class 1 makes scrLoginUser accept a matching user whatever the rights; classes 2 to 4 ask
    // for certain rights bits. The class and both targets are shared display state, so they are
    // set again before the login page is shown, or values from an earlier use would still apply.
    d->loginClass = 1;
    osdMLogin[0].target = &osdPMenu;
    scrClearMessage(d);
    // The page is shown directly, after its targets are in place; the nullptr returned below then
    // names no further page to go to.
    scrShowPage(d, &osdPLogin);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Login and macro login.
// ---------------------------------------------------------------------------
constexpr int LOGIN_NAME = 4001, LOGIN_PASSWORD = 4002;
// Widths in characters. The buffers that receive these texts are declared with one byte more for
// the terminator, so a changed width carries through to them.
constexpr int LOGIN_NAME_WIDTH = 33, LOGIN_PASSWORD_WIDTH = 17;
// The macro key word of a macro: owner, key and owner type.
constexpr uint32_t LOGIN_MACRO_MASK = 0x201FFFFF;
// Owner type bit: set for a CON's macro, clear for a user's. In the mask above, bits 0-15 are the
// owner's number, bits 16-20 the key and bit 29 this type; the other bits of a record's key word
// are ignored in the comparison.
constexpr uint32_t LOGIN_MACRO_CON = 0x20000000;

// The entered text of a field row of the shown page ("" without the row).
void loginText(ScrDisplay* d, int id, char* out, size_t size) {
    // Terminated first, so the caller can use the buffer even if the row is not found; size must
    // therefore be at least 1.
    out[0] = 0;
    OsdInputRow* row = scrGetInputOnID(d, id);
    if (row != nullptr) editGet(row, out, size);
}

// What the three field rows share: Cancel answers 5, show clears the field,
// Okay runs the row's own check, every other event goes to the editor; the
// edited flag is cleared on every call.
int loginField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool secret,
               int (*check)(ScrDisplay* d, OsdInputRow* row)) {
    // Becomes the row's answer to the engine: a key code such as OSD_KEY_ESC or OSD_KEY_ENTER, or
    // 1 from a check that ends without one.
    int answer;
    if (event == OSD_EV_CANCEL) {
        answer = OSD_KEY_ESC;
    } else if (event == OSD_EV_OKAY) {
        // The check replaces the editor for this event; it reads the text itself with editGet, and
        // its result is passed on unchanged.
        answer = check(d, row);
    } else {
        // Emptied before the editor handles the same show event, so a name or password typed at an
        // earlier visit does not reappear.
        if (event == OSD_EV_SHOW) editPut(row, "", 0);
        answer = secret ? editSecret(d, row, event, value, cmd, arg) : editText(d, row, event, value, cmd, arg);
    }
    // Clears this one bit atomically and leaves the other flags, such as SCR_LOGIN_LOCK, as they
    // are.
    scrFlags(d).fetch_and(~SCR_EDITED);
    return answer;
}

// First half of a login made row by row: it looks up the name and leaves the record number, or 0,
// in d->user for loginCheckPassword. The answer is 1 either way, so an unknown name shows up only
// at the password row.
int loginCheckName(ScrDisplay* d, OsdInputRow* row) {
    char name[LOGIN_NAME_WIDTH + 1];
    editGet(row, name, sizeof(name));
    // Written directly rather than through scrSetUser, because the login hook has to wait until
    // the password has matched too.
    d->user = scrLoginUser(d, name);
    // The typed text stays out of the log: it may be a password typed
    // into the wrong field, and the trace page shows the log to anyone.
    if (d->user == 0) logPrint(3, "inLoginName(): invalid user");
    return 1;
}

// The password of the row against the user the name row found: true when
// it matches; otherwise nobody is logged in.
bool loginCheckPassword(ScrDisplay* d, OsdInputRow* row) {
    // Relies on the name row having run its check before this one, since the user to test against
    // is taken from d->user.
    char password[LOGIN_PASSWORD_WIDTH + 1];
    editGet(row, password, sizeof(password));
    // User 0, left by an unknown name, fails the range test here and ends in the same message as a
    // wrong password.
    if (d->user >= 1 && d->user <= CFG_USER_MAX && scrLoginPassword(d->user, password)) return true;
    d->user = 0;
    scrShowMessage(d, 2, "Login not possible !");
    return false;
}

// The hook runs only after a match. OSD_KEY_ENTER is also what cmdLoginOkay answers on success,
// and osdMLogin holds an Enter row with the page to open next; a mismatch answers 1.
int loginCheckPasswordRow(ScrDisplay* d, OsdInputRow* row) {
    if (!loginCheckPassword(d, row)) return 1;
    scrRetLogin(d);
    return OSD_KEY_ENTER;
}

// Login for a single macro: after a match it picks the user's own macro for the pressed key, or
// else the console's, and queues a request to run it. The display closes afterwards whether or not
// a request was queued.
int loginCheckMacroPassword(ScrDisplay* d, OsdInputRow* row) {
    if (!loginCheckPassword(d, row)) return 1;
    // Both numbers come from the console port of this display. The real CON goes into the frame,
    // while the virtual one decides whether a frame is sent and who owns the fallback macro.
    int con = cfgConFromPort(&cfgData, d->conPort);
    int vcon = cfgVConFromPort(&cfgData, d->conPort);
    if (vcon != 0) {
        // macroKey counts from 0, so F5 is 4 and gives 0x40000. With user 3 the word searched for
        // is 0x00040003.
        uint32_t key = static_cast<uint32_t>(d->macroKey & 0x1F) << 16;
        uint32_t word = (static_cast<uint32_t>(d->user) & 0xFFFF) | key;
        // Looks for a macro of this user on this key; the first match is enough, because only its
        // existence matters and the word is already built.
        bool found = false;
        for (const CfgFKeyRecord& f : cfgData.fkey)
            if ((uint32_t(f.key) & LOGIN_MACRO_MASK) == word) {
                found = true;
                break;
            }
        // Without a user macro the word is rebuilt for the virtual CON: number 12 and F5 give
        // 0x2004000C. The macro table is not searched again for this word.
        if (!found) word = (static_cast<uint32_t>(vcon) & 0xFFFF) | key | LOGIN_MACRO_CON;
        logPrint(2, "inFKeyLoginPassword(): CON=%i FKEY=F%i", static_cast<int>(cfgIDFromCon(&cfgData, con)),
                 d->macroKey + 1);
        scrRetLogin(d);
        // 13 bytes: five of header, four for the CON and four for the macro word. Byte 3 repeats
        // the length, and osd1AddRequest refuses the frame if it differs from the size passed in,
        // so the two must change together.
        uint8_t frame[13] = {BIN_ESC, '{', 'F', 13, 0};
        // Both numbers are written low byte first, whatever the byte order of the processor: CON
        // 300 (0x12C) becomes 2C 01 00 00.
        for (int i = 0; i < 4; ++i) {
            frame[5 + i] = static_cast<uint8_t>(static_cast<uint32_t>(con) >> (8 * i));
            frame[9 + i] = static_cast<uint8_t>(word >> (8 * i));
        }
        // This only queues the frame. The task hands it to the switching task once the current
        // event has been served.
        osd1AddRequest(frame, sizeof(frame));
    }
    // Reached after each matching password, also without a virtual CON, in which case nothing was
    // queued.
    return OSD_KEY_CLOSE;
}

int inLoginName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return loginField(d, row, event, value, cmd, arg, false, loginCheckName);
}
// Differs from the name row in two ways: the secret editor handles the typing, and the check
// completes the login instead of only finding the record.
int inLoginPassword(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return loginField(d, row, event, value, cmd, arg, true, loginCheckPasswordRow);
}
// The password row of the macro login page; it shares the editor handling and swaps in the check
// that queues the macro.
int inFKeyLoginPassword(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return loginField(d, row, event, value, cmd, arg, true, loginCheckMacroPassword);
}

// Okay of the login page: Enter (in either field it moves the focus here)
// checks name and password. A refused login leaves nobody logged in and
// puts the focus on the field at fault.
int cmdLoginOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // While the lock is set, scrHandleCommand drops the close command 5, and scrHandleOpen returns
    // before it resets the display or shows another page.
    if (event == OSD_EV_SHOW) scrFlags(d).fetch_or(SCR_LOGIN_LOCK);   // Shift+Esc cannot close the page
    // Show, refresh and other events get the normal button behaviour; only key events reach the
    // login below.
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    // Accepts only command 4 (a key, matrix flag masked off) with no modifier and one of the two
    // Enter usages. Shift+Enter, for example, is answered as unused.
    if (cmd == nullptr || (cmd[0] & 0x7F) != 4 || cmd[1] != 0 || (cmd[2] != KEY_ENTER && cmd[2] != KEY_PAD_ENTER))
        return OSD_KEY_UNUSED;
    int answer = 1;
    // Logged out before anything is tested. This also drops a number that the name row may have
    // left in d->user, so no refusal below can end with a user set.
    if (d->user != 0) scrSetUser(d, 0);
    // The sub-page is needed to address the field when the focus is moved after a refusal.
    int sub = d->pageCopy.subPage;
    char name[LOGIN_NAME_WIDTH + 1];
    loginText(d, LOGIN_NAME, name, sizeof(name));
    // Kept in a local variable until the password has matched; d->user stays 0 until then.
    int user = scrLoginUser(d, name);
    if (user == 0) {
        scrSelectInputOnID(d, LOGIN_NAME, sub, OSD_SELECTED);
        logPrint(3, "cmdLoginOkay(): invalid user");   // never the typed text
    } else {
        char password[LOGIN_PASSWORD_WIDTH + 1];
        loginText(d, LOGIN_PASSWORD, password, sizeof(password));
        // The password is tested only for a name that was found and accepted for the login class,
        // so scrLoginPassword gets a number from 1 to CFG_USER_MAX.
        if (scrLoginPassword(user, password)) {
            d->user = user;
            answer = OSD_KEY_ENTER;
        } else {
            scrSelectInputOnID(d, LOGIN_PASSWORD, sub, OSD_SELECTED);
        }
    }
    // An answer still at 1 means refused, for the name or the password alike. On success d->user
    // was assigned directly, so the hook has to be called here.
    if (answer == 1) scrShowMessage(d, 2, "Login data invalid ...");
    else scrRetLogin(d);
    return answer;
}

// The window covers rows 20 to 28 and columns 27 to 74. The labels on rows 22 and 24 must stay
// level with the fields in osdILogin, which carry their own coordinates.
const OsdTextRow osdTLogin[] = {include(osdTFrame),
                                text(OSD_T_WINDOW, 20, 27, 9, 48, "Login"),
                                text(OSD_T_LABEL, 22, 29, OSD_ALIGN_LEFT, 0, "User"),
                                text(OSD_T_LABEL, 24, 29, OSD_ALIGN_LEFT, 0, "Password"),
                                end<OsdTextRow>()};
const OsdTextRow osdTFKeyLogin[] = {include(osdTFrame),
                                    text(OSD_T_WINDOW, 20, 27, 9, 48, "Macro Login"),
                                    text(OSD_T_LABEL, 22, 29, OSD_ALIGN_LEFT, 0, "User"),
                                    text(OSD_T_LABEL, 24, 29, OSD_ALIGN_LEFT, 0, "Password"),
                                    end<OsdTextRow>()};

// Row comes last with the default 27, the button line, so only the two fields pass it. Buttons
// hold no text to edit and give size 0.
constexpr OsdInputRow loginRow(int id, int type, int state, int column, int width, int size, const char* label,
                               OsdInputFn fn, int row = 27) {
    return OsdInputRow{id, type, state, 0, 0, row, column, 1, width, size, {label}, fn};
}
// Okay runs cmdLoginOkay, which reads both fields by their IDs and checks them together, so the
// IDs must match LOGIN_NAME and LOGIN_PASSWORD.
const OsdInputRow osdILogin[] = {
    loginRow(LOGIN_NAME, OSD_I_FIELD, OSD_SELECTED, 40, LOGIN_NAME_WIDTH, editTextSize(LOGIN_NAME_WIDTH), nullptr,
             inLoginName, 22),
    loginRow(LOGIN_PASSWORD, OSD_I_FIELD, OSD_ENABLED, 40, LOGIN_PASSWORD_WIDTH,
             editSecretSize(LOGIN_PASSWORD_WIDTH), nullptr, inLoginPassword, 24),
    loginRow(4101, OSD_I_CANCEL, OSD_ENABLED, 55, 8, 0, " Cancel ", scrEscape),
    loginRow(4102, OSD_I_OKAY, OSD_ENABLED, 65, 8, 0, "  Okay  ", cmdLoginOkay),
    end<OsdInputRow>()};
// Same layout, other behaviour: Cancel closes instead of escaping, and Okay is the general
// scrOkay, so the login check sits in the password row's own handler.
const OsdInputRow osdIFKeyLogin[] = {
    loginRow(LOGIN_NAME, OSD_I_FIELD, OSD_SELECTED, 40, LOGIN_NAME_WIDTH, editTextSize(LOGIN_NAME_WIDTH), nullptr,
             inLoginName, 22),
    loginRow(LOGIN_PASSWORD, OSD_I_FIELD, OSD_ENABLED, 40, LOGIN_PASSWORD_WIDTH,
             editSecretSize(LOGIN_PASSWORD_WIDTH), nullptr, inFKeyLoginPassword, 24),
    loginRow(4101, OSD_I_CANCEL, OSD_ENABLED, 55, 8, 0, " Cancel ", scrClose),
    loginRow(4102, OSD_I_OKAY, OSD_ENABLED, 65, 8, 0, "  Okay  ", scrOkay),
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// Service mode.
// ---------------------------------------------------------------------------
const OsdTextRow osdTService[] = {
    include(osdTFrame), title("System"), text(OSD_T_WINDOW, 4, 5, 8, 92, "Service Mode"),
    text(OSD_T_LABEL, 8, 51, OSD_ALIGN_CENTER, 11, "Service mode active. The system is not available."),
    end<OsdTextRow>()};

// ---------------------------------------------------------------------------
// Main menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTMenu[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 12, 20, "Menu"),
                               text(OSD_T_POINTER, 21, 51, 1, 0, nullptr), text(OSD_T_MESSAGE, 2, 0, 0, 0, nullptr),
                               end<OsdTextRow>()};
// Entries either name a target page or, with a nullptr target, a handler that picks it; the
// handlers here save the user first. The selected entry is the third, as the two above it start
// disabled. Texts are padded to 18 characters to fill the box of 20 between its borders.
const OsdMenuRow osdMMenu[] = {
    entry(2001, 6, 6, OSD_DISABLED, " Switch           ", &osdPSelectCpu),
    entry(2002, 7, 6, OSD_DISABLED, " Macro List       ", &osdPFKeyList),
    entry(2003, 8, 6, OSD_SELECTED, " Extended Switch  ", nullptr, scrPushSelectCon),
    entry(2004, 10, 6, OSD_ENABLED, " Status           ", &osdPStatus),
    entry(2005, 11, 6, OSD_ENABLED, " Assignments      ", &osdPAssign),
    entry(2006, 12, 6, OSD_ENABLED, " Configuration    ", nullptr, scrPushConfig),
    entry(2007, 14, 6, OSD_ENABLED, " About ...        ", &osdPAbout),
    OsdMenuRow{2099, OSD_M_F10, OSD_ENABLED, 1, 91, nullptr, nullptr, scrLoginLogout},
    end<OsdMenuRow>()};
const OsdInputRow osdIMenu[] = {
    OsdInputRow{4001, OSD_I_BUTTON, OSD_ENABLED, 0, 0, 38, 81, 1, 19, 0, {" Shift+ESC = Close "}, scrClose},
    end<OsdInputRow>()};

// ---------------------------------------------------------------------------
// About.
// ---------------------------------------------------------------------------
const OsdTextRow osdTAbout[] = {include(osdTFrame),
                                title("About ..."),
                                call(4, 35, 0, txtFrameColor),
                                text(OSD_T_RECT, 4, 35, 15, 32, nullptr),
                                call(5, 51, 0, txtStartInfo),
                                call(6, 47, 0, txtCPUDate),
                                call(7, 48, 0, txtCPUVersion),
                                call(8, 43, 0, txtIPMAC),
                                call(10, 51, 1, txtStartInfo),
                                call(11, 51, 2, txtStartInfo),
                                call(12, 51, 3, txtStartInfo),
                                call(13, 51, 4, txtStartInfo),
                                call(14, 51, 5, txtStartInfo),
                                call(15, 51, 6, txtStartInfo),
                                call(16, 51, 7, txtStartInfo),
                                call(17, 51, 8, txtStartInfo),
                                end<OsdTextRow>()};
const OsdMenuRow osdMAbout[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Status menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTStatus[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 9, 20, "Status"), end<OsdTextRow>()};
const OsdMenuRow osdMStatus[] = {entry(2001, 6, 6, OSD_SELECTED, " Network          ", &osdPStatusNetwork),
                                 entry(2002, 7, 6, OSD_ENABLED, " SNMP             ", &osdPStatusSnmp),
                                 entry(2003, 8, 6, OSD_ENABLED, " Firmware         ", &osdPStatusFirmware),
                                 entry(2011, 9, 6, OSD_ENABLED, " Temperature      ", &osdPStatusTemperature),
                                 entry(2012, 11, 6, OSD_ENABLED, " Trace            ", &osdPStatusTrace),
                                 escTo(&osdPMenu),
                                 end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Assignments menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTAssign[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 10, 24, "Assignments"),
                                 end<OsdTextRow>()};
// The focus starts on the second entry because the first is disabled. The two virtual device pages
// and Multi-Screen Control go through push handlers, so the user is saved before they open.
const OsdMenuRow osdMAssign[] = {
    entry(2001, 6, 6, OSD_DISABLED, " CON Favorites        ", &osdPAssignConFCpu),
    entry(2002, 7, 6, OSD_SELECTED, " User Favorites       ", &osdPAssignUserFCpu),
    entry(2003, 9, 6, OSD_ENABLED, " Virtual CPU Devices  ", nullptr, scrPushAssignVCpu),
    entry(2004, 10, 6, OSD_ENABLED, " Virtual CON Devices  ", nullptr, scrPushAssignVCon),
    entry(2005, 12, 6, OSD_DISABLED, " Multi-Screen Control ", nullptr, scrPushAssignControl),
    escTo(&osdPMenu),
    end<OsdMenuRow>()};

// ---------------------------------------------------------------------------
// Configuration menu.
// ---------------------------------------------------------------------------
const OsdTextRow osdTConfig[] = {include(osdTFrame), text(OSD_T_MENUBOX, 4, 5, 34, 22, "Configuration"),
                                 end<OsdTextRow>()};
// ESC leaves through scrPopMenu rather than a fixed target, to undo any change of user made since
// scrPushConfig. Save is the one entry that opens no page: it runs scrSave and the menu stays.
const OsdMenuRow osdMConfig[] = {entry(2001, 6, 6, OSD_ENABLED, " Open...            ", &osdPConfigOpen),
                                 entry(2002, 8, 6, OSD_SELECTED, " System             ", &osdPConfigSystem),
                                 entry(2003, 9, 6, OSD_ENABLED, " Access             ", &osdPConfigAccess),
                                 entry(2004, 10, 6, OSD_ENABLED, " Switch             ", &osdPConfigSwitch),
                                 entry(2005, 11, 6, OSD_ENABLED, " Network            ", &osdPConfigNetwork),
                                 entry(2006, 12, 6, OSD_ENABLED, " Date+Time          ", &osdPConfigDateTime),
                                 entry(2007, 14, 6, OSD_ENABLED, " SNMP               ", &osdPConfigSnmp),
                                 entry(2021, 16, 6, OSD_ENABLED, " Matrix Grid        ", &osdPConfigGrid),
                                 entry(2008, 18, 6, OSD_ENABLED, " EXT Units          ", &osdPConfigExt),
                                 entry(2009, 19, 6, OSD_ENABLED, " CPU Devices        ", &osdPConfigCpu),
                                 entry(2010, 20, 6, OSD_ENABLED, " CON Devices        ", &osdPConfigCon),
                                 entry(2011, 21, 6, OSD_ENABLED, " REM Access         ", &osdPConfigRem),
                                 entry(2012, 22, 6, OSD_ENABLED, " User Data          ", &osdPConfigUser),
                                 entry(2013, 24, 6, OSD_ENABLED, " CON Macros         ", &osdPConfigConKeys),
                                 entry(2014, 25, 6, OSD_ENABLED, " User Macros        ", &osdPConfigUserKeys),
                                 entry(2015, 27, 6, OSD_ENABLED, " Save               ", nullptr, scrSave),
                                 entry(2016, 28, 6, OSD_ENABLED, " Save as...         ", &osdPConfigSaveAs),
                                 entry(2017, 30, 6, OSD_DISABLED, " Shut down IO Board ", &osdPConfigShutdownIO),
                                 entry(2018, 31, 6, OSD_DISABLED, " Restart IO Board   ", &osdPConfigRestartIO),
                                 entry(2019, 32, 6, OSD_ENABLED, " Restart CPU Board  ", &osdPConfigRestartCPU),
                                 entry(2020, 34, 6, OSD_ENABLED, " Shut down Matrix   ", &osdPConfigShutdownAll),
                                 entry(2021, 35, 6, OSD_ENABLED, " Restart Matrix     ", &osdPConfigRestartAll),
                                 entry(2022, 36, 6, OSD_ENABLED, " Factory Reset      ", &osdPConfigResetAll),
                                 escBy(scrPopMenu),
                                 end<OsdMenuRow>()};





































}  // namespace

// The common background, included as the first row by the text tables here, so that windows and
// labels are drawn on top of it.
const OsdTextRow osdTFrame[] = {osdrow::text(OSD_T_DESKTOP, 0, 0, 0, 0, nullptr), osdrow::end<OsdTextRow>()};

// Counterpart of the push handlers: if nobody was logged in on entry and user 7 logged in
// meanwhile, leaving sets user 0 again. Going through scrSetUser makes the login hook run for this
// change too.
const OsdPage* scrPopMenu(ScrDisplay* d, OsdMenuRow*, int) {
    scrSetUser(d, d->savedUser);
    return &osdPMenu;
}
// The same restore for pages that return to the Assignments menu instead of the main menu.
const OsdPage* scrPopAssign(ScrDisplay* d, OsdMenuRow*, int) {
    scrSetUser(d, d->savedUser);
    return &osdPAssign;
}

// The login page's Enter row (row 0) and ESC row (row 1): both disabled and
// without text; the engine writes their targets.
OsdMenuRow osdMLogin[3] = {OsdMenuRow{2001, OSD_M_ENTER, OSD_DISABLED, 0, 0, nullptr, nullptr, nullptr},
                           OsdMenuRow{2099, OSD_M_ESC, OSD_DISABLED, 0, 0, nullptr, nullptr, nullptr},
                           OsdMenuRow{}};

// This page and the macro login share the writable osdMLogin. Whoever shows either one must set
// both targets first, or the page leads where the last user of the table pointed it.
const OsdPage osdPLogin = {0, 0, osdTLogin, osdMLogin, nullptr, osdILogin, 1, 1, nullptr};
const OsdPage osdPFKeyLogin = {0, 0, osdTFKeyLogin, osdMLogin, nullptr, osdIFKeyLogin, 1, 1, nullptr};
// Without menu and input rows, nothing on this page leads away from it; scrServiceMode closes it
// when service mode ends.
const OsdPage osdPService = {0, 0, osdTService, nullptr, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPMenu = {0, 0, osdTMenu, osdMMenu, nullptr, osdIMenu, 1, 1, nullptr};
const OsdPage osdPAbout = {0, 0, osdTAbout, osdMAbout, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatus = {0, 0, osdTStatus, osdMStatus, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssign = {0, 0, osdTAssign, osdMAssign, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfig = {0, 5, osdTConfig, osdMConfig, nullptr, nullptr, 1, 1, nullptr};


// Pairs each page with its name as text. The array size is fixed by OSD_PAGES: one row too many
// does not compile, but a missing one leaves an entry with null pointers, so the constant and the
// rows must change together.
const OsdPageName osdPages[OSD_PAGES] = {
    {&osdPLogin, "osdPLogin"},
    {&osdPFKeyLogin, "osdPFKeyLogin"},
    {&osdPService, "osdPService"},
    {&osdPMenu, "osdPMenu"},
    {&osdPSelectCpu, "osdPSelectCpu"},
    {&osdPSelectCon, "osdPSelectCon"},
    {&osdPSelectCpuEx, "osdPSelectCpuEx"},
    {&osdPFKeyList, "osdPFKeyList"},
    {&osdPAbout, "osdPAbout"},
    {&osdPStatus, "osdPStatus"},
    {&osdPStatusNetwork, "osdPStatusNetwork"},
    {&osdPStatusSnmp, "osdPStatusSnmp"},
    {&osdPStatusFirmware, "osdPStatusFirmware"},
    {&osdPStatusTemperature, "osdPStatusTemperature"},
    {&osdPStatusTrace, "osdPStatusTrace"},
    {&osdPAssign, "osdPAssign"},
    {&osdPAssignConFCpu, "osdPAssignConFCpu"},
    {&osdPAssignUserFCpu, "osdPAssignUserFCpu"},
    {&osdPAssignVCpu, "osdPAssignVCpu"},
    {&osdPAssignVCon, "osdPAssignVCon"},
    {&osdPAssignControl, "osdPAssignControl"},
    {&osdPConfig, "osdPConfig"},
    {&osdPConfigOpen, "osdPConfigOpen"},
    {&osdPConfigSystem, "osdPConfigSystem"},
    {&osdPConfigAccess, "osdPConfigAccess"},
    {&osdPConfigSwitch, "osdPConfigSwitch"},
    {&osdPConfigNetwork, "osdPConfigNetwork"},
    {&osdPConfigDateTime, "osdPConfigDateTime"},
    {&osdPConfigSnmp, "osdPConfigSnmp"},
    {&osdPConfigGrid, "osdPConfigGrid"},
    {&osdPConfigExt, "osdPConfigExt"},
    {&osdPConfigCpu, "osdPConfigCpu"},
    {&osdPConfigCon, "osdPConfigCon"},
    {&osdPConfigRem, "osdPConfigRem"},
    {&osdPConfigUser, "osdPConfigUser"},
    {&osdPConfigConKeys, "osdPConfigConKeys"},
    {&osdPConfigUserKeys, "osdPConfigUserKeys"},
    {&osdPConfigSaveAs, "osdPConfigSaveAs"},
    {&osdPConfigShutdownIO, "osdPConfigShutdownIO"},
    {&osdPConfigRestartIO, "osdPConfigRestartIO"},
    {&osdPConfigRestartCPU, "osdPConfigRestartCPU"},
    {&osdPConfigShutdownAll, "osdPConfigShutdownAll"},
    {&osdPConfigRestartAll, "osdPConfigRestartAll"},
    {&osdPConfigResetAll, "osdPConfigResetAll"},
};

// Menu handler that saves without leaving the menu: it queues one request and returns no page.
const OsdPage* scrSave(ScrDisplay* d, OsdMenuRow*, int) {
    // ESC '{' 'G', length 17, operation 3 (save), two words 0.
    uint8_t frame[17] = {BIN_ESC, '{', 'G', 17, 0, 3, 0, 0, 0};
    // The message appears only if the frame was queued, and before it is carried out, since the
    // hand-off follows the event. A NAK from the switching task later brings up "Request refused
    // ...".
    if (osd1AddRequest(frame, sizeof(frame)) == 0) scrShowMessage(d, 1, "Writing configuration...");
    return nullptr;
}
