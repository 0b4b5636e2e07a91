// The switching pages: computer selection, extended switch, macro list, favourites,
// virtual devices and multi-screen control. Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTSelectCpu[] = {include(osdTFrame), title("Switch"), end<OsdTextRow>()};

const OsdMenuRow osdMSelectCpu[] = {escTo(&osdPMenu), end<OsdMenuRow>()};

const OsdTextRow osdTSelectCon[] = {include(osdTFrame), title("Extended Switch"), end<OsdTextRow>()};

const OsdMenuRow osdMSelectCon[] = {escBy(scrPopMenu), end<OsdMenuRow>()};

const OsdTextRow osdTSelectCpuEx[] = {include(osdTFrame), title("Extended Switch"), end<OsdTextRow>()};

const OsdMenuRow osdMSelectCpuEx[] = {escTo(&osdPSelectCon), end<OsdMenuRow>()};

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

const OsdPage osdPSelectCpu = {0, 1, osdTSelectCpu, osdMSelectCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPSelectCon = {0, 3, osdTSelectCon, osdMSelectCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPSelectCpuEx = {0, 3, osdTSelectCpuEx, osdMSelectCpuEx, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPFKeyList = {0, 1, osdTFKeyList, osdMFKeyList, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignConFCpu = {0, 1, osdTAssignConFCpu, osdMAssignConFCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignUserFCpu = {0, 2, osdTAssignUserFCpu, osdMAssignUserFCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignVCpu = {0, 3, osdTAssignVCpu, osdMAssignVCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignVCon = {0, 3, osdTAssignVCon, osdMAssignVCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPAssignControl = {0, 3, osdTAssignControl, osdMAssignControl, nullptr, nullptr, 1, 1, nullptr};
