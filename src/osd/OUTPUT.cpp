// Output rows of the shown page: the update by type and the access by id.
#include "PAGE.h"

// Passes page events to the output rows whose type takes them, following included tables, and lets
// other code find a shown row by id to change its index or position. The walk ends at the row of
// type 0, and a row without a handler gets the do-nothing one here.
int outNone(ScrDisplay*, OsdOutputRow*, int, int) { return 0; }

namespace {

int scrUpdateOutputAt(ScrDisplay* d, OsdOutputRow* row, int event, int depth) {
    // A page may have no output table. The depth limit ends tables that include themselves.
    if (row == nullptr || depth > 8) return 0;
    int sub = d->pageCopy.subPage;
    for (OsdOutputRow* r = row; r->type != 0; ++r) {
        switch (r->type) {
            case OSD_O_INCLUDE:
                // The included table is static; its rows are handed over as
                // they stand in the table.
                scrUpdateOutputAt(d, const_cast<OsdOutputRow*>(r->sub), event, depth + 1);
                break;
            case OSD_O_COLOR: scrSetColor(d, r->row, r->column); break;
            case OSD_O_REDRAW:
                // Ticks and refreshes are left out here; OSD_O_UPDATE rows take them as well.
                if (event == OSD_EV_SHOW || event == OSD_EV_REDRAW)
                    (r->handler != nullptr ? r->handler : outNone)(d, r, event, sub);
                break;
            case OSD_O_UPDATE:
                if (event == OSD_EV_SHOW || event == OSD_EV_TICK || event == OSD_EV_REFRESH || event == OSD_EV_REDRAW)
                    (r->handler != nullptr ? r->handler : outNone)(d, r, event, sub);
                break;
            default: break;
        }
    }
    return 0;
}

}  // namespace

int scrUpdateOutput(ScrDisplay* d, OsdOutputRow* row, int event) { return scrUpdateOutputAt(d, row, event, 0); }

OsdOutputRow* scrGetOutputOnID(ScrDisplay* d, int id) {
    if (d->outFirst == nullptr) return nullptr;
    // Does not enter included tables, so their rows cannot be found by id.
    for (OsdOutputRow* r = d->outFirst; r->type != 0; ++r)
        if (r->id == id) return r;
    return nullptr;
}

int scrSetIndexOutputOnID(ScrDisplay* d, int id, int index) {
    OsdOutputRow* r = scrGetOutputOnID(d, id);
    if (r == nullptr) return 0;
    r->index = index;
    // Draws the new index at once.
    r->handler(d, r, OSD_EV_SHOW, d->pageCopy.subPage);
    return 0;
}

int scrSetPosOutputOnID(ScrDisplay* d, int id, int row, int column) {
    OsdOutputRow* r = scrGetOutputOnID(d, id);
    if (r == nullptr) return 0;
    // Only stores the position; it shows at the row's next event.
    r->row = row;
    r->column = column;
    return 0;
}
