// The switching pages: macro list, favourites, virtual devices and multi-screen
// control (the computer selection pages are in OSD_DATA_SELECT.cpp). Pages
// still in their least form show the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTFKeyList[] = {include(osdTFrame), title("Macro List"), end<OsdTextRow>()};

const OsdMenuRow osdMFKeyList[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

const OsdTextRow osdTAssignConFCpu[] = {include(osdTFrame), title("CON Favorites"), end<OsdTextRow>()};

const OsdMenuRow osdMAssignConFCpu[] = {escTo(&osdPAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignUserFCpu[] = {include(osdTFrame), title("User Favorites"), end<OsdTextRow>()};

const OsdMenuRow osdMAssignUserFCpu[] = {escTo(&osdPAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignVCpu[] = {include(osdTFrame), title("Virtual CPU devices"), end<OsdTextRow>()};

const OsdMenuRow osdMAssignVCpu[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignVCon[] = {include(osdTFrame), title("Virtual CON devices"), end<OsdTextRow>()};

const OsdMenuRow osdMAssignVCon[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

const OsdTextRow osdTAssignControl[] = {include(osdTFrame), title("Multi-Screen Control"), end<OsdTextRow>()};

const OsdMenuRow osdMAssignControl[] = {escBy(scrPopAssign), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPFKeyList = {0, 1, osdTFKeyList, osdMFKeyList, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignConFCpu = {0, 1, osdTAssignConFCpu, osdMAssignConFCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignUserFCpu = {0, 2, osdTAssignUserFCpu, osdMAssignUserFCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignVCpu = {0, 3, osdTAssignVCpu, osdMAssignVCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignVCon = {0, 3, osdTAssignVCon, osdMAssignVCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignControl = {0, 3, osdTAssignControl, osdMAssignControl, nullptr, nullptr, 1, 1, nullptr};
