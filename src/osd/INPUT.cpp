// Input rows of the shown page: the scan and the access by id.
#include "PAGE.h"

// Brings events to the input rows of the shown page, either by scanning a table until a handler
// answers something other than 1 or by finding one row by id from d->inFirst. Tables end at a row
// of type 0, and every row reached needs a handler, as it is called without a test. The calls by
// id store new values in the row before its handler runs, so the handler works from the row's
// current fields. An id without a row gives 0 or nullptr.
int inNone(ScrDisplay*, OsdInputRow*, int, int, uint8_t*, int) { return 0; }

namespace {

// Which row types take an event in a scan.
bool scrTakes(const OsdInputRow* r, int event) {
    // A tick reaches tick rows only, yet those rows also take the other events through the last
    // return.
    if (event == OSD_EV_TICK) return r->type == OSD_I_TICK;
    if (r->type == OSD_I_PAGEBAR) return event == OSD_EV_SHOW || event == OSD_EV_FOCUS;
    return true;
}

int scrCall(ScrDisplay* d, OsdInputRow* r, int event, int value, int arg) {
    return r->handler(d, r, event, value, nullptr, arg);
}

}  // namespace

// An answer of 1 means go on; the first other answer, 0 included, ends the scan and is returned. A
// null table counts as a scan that nobody stopped.
int scrUpdateInput(ScrDisplay* d, OsdInputRow* row, int event, int arg) {
    if (row == nullptr) return 1;
    int sub = d->pageCopy.subPage;
    for (OsdInputRow* r = row; r->type != 0; ++r) {
        if (!scrTakes(r, event)) continue;
        int answer = r->handler(d, r, event, sub, nullptr, arg);
        if (answer != 1) return answer;
    }
    return 1;
}

// Gain and loss of focus use the same event, so the caller must set row->state first; the
// handler's answer is dropped.
int scrSelectInput(ScrDisplay* d, OsdInputRow* row) {
    if (row == nullptr) return 0;
    scrCall(d, row, OSD_EV_FOCUS, d->pageCopy.subPage, 0);
    return 0;
}

// With duplicate ids the first row in table order wins.
OsdInputRow* scrGetInputOnID(ScrDisplay* d, int id) {
    if (d->inFirst == nullptr) return nullptr;
    for (OsdInputRow* r = d->inFirst; r->type != 0; ++r)
        if (r->id == id) return r;
    return nullptr;
}

namespace {

// scrSelectInputOnID and scrRefreshInputOnID: state 2 moves the focus here
// (the row focused before drops to 1 and gets event 4), then the row's state
// and the event.
int scrFocusOnID(ScrDisplay* d, int id, int subPage, int state, int event) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr) return 0;
    if (state == OSD_SELECTED) {
        if (d->inFocus != nullptr && d->inFocus != r) {
            OsdInputRow* old = d->inFocus;
            // Only a selected row drops back, so one disabled in the meantime stays disabled.
            if (old->state == OSD_SELECTED) old->state = OSD_ENABLED;
            // The focus has moved before the old row's handler runs, but the new row gets its
            // state only afterwards.
            d->inFocus = r;
            scrCall(d, old, OSD_EV_FOCUS, subPage, 0);
        }
        d->inFocus = r;
    }
    r->state = state;
    scrCall(d, r, event, subPage, 0);
    return 0;
}

// One event to the row; its answer, or 0 without the row.
int scrAsk(ScrDisplay* d, int id, int event, int value, int arg) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    return r == nullptr ? 0 : scrCall(d, r, event, value, arg);
}

}  // namespace

int scrSelectInputOnID(ScrDisplay* d, int id, int subPage, int state) {
    return scrFocusOnID(d, id, subPage, state, OSD_EV_FOCUS);
}

int scrRefreshInputOnID(ScrDisplay* d, int id, int subPage, int state) {
    return scrFocusOnID(d, id, subPage, state, OSD_EV_REFRESH);
}

// Calls the handler directly, without scrTakes, so a row of any type gets the tick. The focus
// stays where it is, even for state OSD_SELECTED.
int scrUpdateInputOnID(ScrDisplay* d, int id, int subPage, int state) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr) return 0;
    r->state = state;
    scrCall(d, r, OSD_EV_TICK, subPage, 0);
    return 0;
}

int scrOkayInputOnID(ScrDisplay* d, int id, int arg) {
    scrAsk(d, id, OSD_EV_OKAY, d->pageCopy.subPage, arg);
    return 0;
}

// Stores the state silently: no event is sent and the focus is not moved.
int scrSetStatusInputOnID(ScrDisplay* d, int id, int state) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r != nullptr) r->state = state;
    return 0;
}

int scrSetIndexInputOnID(ScrDisplay* d, int id, int index) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr) return 0;
    r->index = index;
    scrCall(d, r, OSD_EV_SHOW, d->pageCopy.subPage, 0);
    return 1;
}

int scrSetBitInputOnID(ScrDisplay* d, int id, int bit) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr) return 0;
    r->bit = bit;
    scrCall(d, r, OSD_EV_SHOW, d->pageCopy.subPage, 0);
    return 0;
}

// Both fields are stored before the single show event, so the handler never sees a new index with
// an old bit.
int scrSetIndexBitInputOnID(ScrDisplay* d, int id, int index, int bit) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr) return 0;
    r->index = index;
    r->bit = bit;
    scrCall(d, r, OSD_EV_SHOW, d->pageCopy.subPage, 0);
    return 0;
}

int scrSetItemInputOnID(ScrDisplay* d, int id, int item) { return scrAsk(d, id, OSD_EV_SET_ITEM, 0, item); }
int scrGetItemInputOnID(ScrDisplay* d, int id) { return scrAsk(d, id, OSD_EV_GET_ITEM, 0, 0); }
// The item travels as arg and the value as value: item 7 with value 3 calls the handler with value
// 3, arg 7.
int scrSetItemValueInputOnID(ScrDisplay* d, int id, int item, int value) {
    return scrAsk(d, id, OSD_EV_SET_ITEM_VALUE, value, item);
}
int scrGetItemValueInputOnID(ScrDisplay* d, int id, int item) {
    return scrAsk(d, id, OSD_EV_GET_ITEM_VALUE, 0, item);
}
int scrInsertItemInputOnID(ScrDisplay* d, int id, int item, int value) {
    return scrAsk(d, id, OSD_EV_INSERT_ITEM, value, item);
}
int scrRemoveItemInputOnID(ScrDisplay* d, int id, int item) { return scrAsk(d, id, OSD_EV_REMOVE_ITEM, 0, item); }
int scrGetItemsInputOnID(ScrDisplay* d, int id) { return scrAsk(d, id, OSD_EV_ITEMS, 0, 0); }

// Returns the row's own buffer, not a copy, and only if it has a size and the handler answers
// nonzero.
void* scrGetItemListInputOnID(ScrDisplay* d, int id) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr || r->dataSize == 0) return nullptr;
    return scrCall(d, r, OSD_EV_ITEM_LIST, 0, 0) != 0 ? r->data : nullptr;
}

int scrSetPosInputOnID(ScrDisplay* d, int id, int row, int column) {
    OsdInputRow* r = scrGetInputOnID(d, id);
    if (r == nullptr) return 0;
    r->row = row;
    r->column = column;
    return 0;
}
