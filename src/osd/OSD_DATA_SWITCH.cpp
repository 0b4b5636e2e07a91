// The switching pages: computer selection and extended switch (the macro list,
// favourites, virtual devices and multi-screen control are in
// OSD_DATA_ASSIGN.cpp). Pages still in their least form show the desktop, the
// title and the ESC row.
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

}  // namespace

const OsdPage osdPSelectCpu = {0, 1, osdTSelectCpu, osdMSelectCpu, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPSelectCon = {0, 3, osdTSelectCon, osdMSelectCon, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPSelectCpuEx = {0, 3, osdTSelectCpuEx, osdMSelectCpuEx, nullptr, nullptr, 1, 1, nullptr};
