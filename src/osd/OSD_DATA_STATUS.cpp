// The status pages. Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTStatusNetwork[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};

const OsdMenuRow osdMStatusNetwork[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusSnmp[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};

const OsdMenuRow osdMStatusSnmp[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusFirmware[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};

const OsdMenuRow osdMStatusFirmware[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusTemperature[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};

const OsdMenuRow osdMStatusTemperature[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

const OsdTextRow osdTStatusTrace[] = {include(osdTFrame), title("Status"), end<OsdTextRow>()};

const OsdMenuRow osdMStatusTrace[] = {escTo(&osdPStatus), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPStatusNetwork = {0, 0, osdTStatusNetwork, osdMStatusNetwork, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusSnmp = {0, 0, osdTStatusSnmp, osdMStatusSnmp, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusFirmware = {0, 0, osdTStatusFirmware, osdMStatusFirmware, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusTemperature = {0, 0, osdTStatusTemperature, osdMStatusTemperature, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPStatusTrace = {0, 0, osdTStatusTrace, osdMStatusTrace, nullptr, nullptr, 1, 16, nullptr};
