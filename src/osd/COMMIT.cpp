// COMMIT: the per-row change marks of the shown page, one bit per input row
// of the page's copy, kept by the OSD task alone.
#include "COMMIT.h"

#include <cstring>

namespace {

constexpr int COMMIT_ROWS = 512;   // more input rows than the page buffer holds
uint64_t commitMarks[COMMIT_ROWS / 64];
// The page and row copy the marks belong to: every show of a page loads
// (and so clears) each of its rows that keeps marks.
const OsdPage* commitPage = nullptr;
const OsdInputRow* commitFirst = nullptr;

bool commitMine(const ScrDisplay* d) { return commitPage == d->page && commitFirst == d->inFirst; }

// The row's bit number, or -1 for a row outside the shown page's copy. A
// new page (another row copy) starts with no marks.
int commitIndex(const ScrDisplay* d, const OsdInputRow* row) {
    if (d->inFirst == nullptr || row == nullptr || row < d->inFirst) return -1;
    long i = row - d->inFirst;
    if (i >= COMMIT_ROWS) return -1;
    return static_cast<int>(i);
}

void commitOwn(const ScrDisplay* d) {
    if (commitMine(d)) return;
    memset(commitMarks, 0, sizeof(commitMarks));
    commitPage = d->page;
    commitFirst = d->inFirst;
}

bool commitIsUserEvent(int event) { return event >= OSD_EV_KEY && event <= OSD_EV_MOVE; }

}  // namespace

void commitMark(ScrDisplay* d, const OsdInputRow* row) {
    int i = commitIndex(d, row);
    if (i < 0) return;
    commitOwn(d);
    commitMarks[i / 64] |= uint64_t{1} << (i % 64);
}

void commitClear(ScrDisplay* d, const OsdInputRow* row) {
    int i = commitIndex(d, row);
    if (i < 0) return;
    commitOwn(d);
    commitMarks[i / 64] &= ~(uint64_t{1} << (i % 64));
}

bool commitEdited(const ScrDisplay* d, const OsdInputRow* row) {
    int i = commitIndex(d, row);
    if (i < 0 || !commitMine(d)) return false;
    return (commitMarks[i / 64] >> (i % 64) & 1) != 0;
}

bool commitTake(ScrDisplay* d, const OsdInputRow* row) {
    bool edited = commitEdited(d, row);
    if (edited) commitClear(d, row);
    return edited;
}

int commitCountRows(const ScrDisplay* d, int first, int last) {
    if (d->inFirst == nullptr || !commitMine(d)) return 0;
    int n = 0;
    for (const OsdInputRow* r = d->inFirst; r->type != 0; ++r)
        if (r->id >= first && r->id <= last && commitEdited(d, r)) ++n;
    return n;
}

void commitSyncEdited(ScrDisplay* d) {
    if (commitCountRows(d, 0, 0x7FFFFFFF) > 0) scrFlags(d).fetch_or(SCR_EDITED);
    else scrFlags(d).fetch_and(~SCR_EDITED);
}

int commitWidget(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, OsdInputFn widget) {
    if (event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL) commitClear(d, row);
    if (!commitIsUserEvent(event) || widget == nullptr) return widget != nullptr ? widget(d, row, event, value, cmd, arg) : 0;
    // The widget sets the edited flag exactly when the user changed its
    // value; the flag is taken away for the call to see this row's own
    // change, then put back.
    uint32_t before = scrFlags(d).fetch_and(~SCR_EDITED) & SCR_EDITED;
    int answer = widget(d, row, event, value, cmd, arg);
    if ((scrFlags(d).load() & SCR_EDITED) != 0) commitMark(d, row);
    if (before != 0) scrFlags(d).fetch_or(SCR_EDITED);
    return answer;
}
