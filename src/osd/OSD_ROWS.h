// Row builders of the page tables and the pieces every page file shares:
// the desktop table and the menu handlers that return to a menu.
#pragma once

#include "PAGE.h"

namespace osdrow {

// ---------------------------------------------------------------------------
// Row builders.
// ---------------------------------------------------------------------------
template <typename Row>
constexpr Row end() {
    return Row{};
}

inline constexpr OsdTextRow text(int type, int row, int column, int w5, int w6, const char* s) {
    OsdTextRow r{};
    r.type = type;
    r.row = row;
    r.column = column;
    r.w5 = w5;
    r.w6 = w6;
    r.data.text = s;
    return r;
}
inline constexpr OsdTextRow include(const OsdTextRow* table) {
    OsdTextRow r{};
    r.type = OSD_T_INCLUDE;
    r.data.table = table;
    return r;
}
inline constexpr OsdTextRow call(int row, int column, int w5, OsdTextFn fn) {
    OsdTextRow r{};
    r.type = OSD_T_CALL;
    r.row = row;
    r.column = column;
    r.w5 = w5;
    r.data.fn = fn;
    return r;
}
// A left-aligned label, a help text in the small font, a framed window.
inline constexpr OsdTextRow label(int row, int column, const char* s) {
    return text(OSD_T_LABEL, row, column, OSD_ALIGN_LEFT, 0, s);
}
inline constexpr OsdTextRow help(int row, int column, const char* s) {
    return text(OSD_T_TEXT13, row, column, OSD_ALIGN_LEFT, 0, s);
}
inline constexpr OsdTextRow window(int row, int column, int height, int width, const char* title = nullptr) {
    return text(OSD_T_WINDOW, row, column, height, width, title);
}
// An input row with every column given; the page files build their fields,
// options, lists and buttons on it.
inline constexpr OsdInputRow input(int id, int type, int state, int index, int bit, int row, int column, int height,
                                   int width, int32_t dataSize, const char* s, OsdInputFn fn) {
    OsdInputRow r{};
    r.id = id;
    r.type = type;
    r.state = state;
    r.index = index;
    r.bit = bit;
    r.row = row;
    r.column = column;
    r.height = height;
    r.width = width;
    r.dataSize = dataSize;
    r.label = s;
    r.handler = fn;
    return r;
}
// The page title on row 1 at column 1.
inline constexpr OsdTextRow title(const char* s) { return text(OSD_T_TITLE, 1, 1, OSD_ALIGN_LEFT, 0, s); }

inline constexpr OsdMenuRow entry(int id, int row, int column, int state, const char* s, const OsdPage* target,
                           OsdMenuFn fn = nullptr) {
    return OsdMenuRow{id, OSD_M_ENTRY, state, row, column, s, target, fn};
}
// A function-key row on row 1: id 2001 for F1, 2002 for F2 and so on.
inline constexpr OsdMenuRow fkey(int id, int column, const char* s, OsdMenuFn fn) {
    return OsdMenuRow{id, OSD_M_F1 + (id - 2001), OSD_ENABLED, 1, column, s, nullptr, fn};
}
// The ESC row: "ESC" at row 1, column 98.
inline constexpr OsdMenuRow escTo(const OsdPage* target) {
    return OsdMenuRow{2099, OSD_M_ESC, OSD_ENABLED, 1, 98, "ESC", target, nullptr};
}
inline constexpr OsdMenuRow escBy(OsdMenuFn fn) { return OsdMenuRow{2099, OSD_M_ESC, OSD_ENABLED, 1, 98, "ESC", nullptr, fn}; }

}  // namespace osdrow

// The desktop of every page.
extern const OsdTextRow osdTFrame[];

// ESC handlers that give the remembered user back and return to the main
// menu or to the assignments menu.
const OsdPage* scrPopMenu(ScrDisplay* d, OsdMenuRow* row, int type);
const OsdPage* scrPopAssign(ScrDisplay* d, OsdMenuRow* row, int type);
