// The settings pages: open a configuration, system, access, switch, network,
// date and time, SNMP and the matrix grid. Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTConfigOpen[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigOpen[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSystem[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigSystem[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigAccess[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigAccess[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSwitch[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigSwitch[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigNetwork[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigNetwork[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigDateTime[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigDateTime[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigSnmp[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigSnmp[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigGrid[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigGrid[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPConfigOpen = {0, 5, osdTConfigOpen, osdMConfigOpen, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSystem = {0, 5, osdTConfigSystem, osdMConfigSystem, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigAccess = {0, 5, osdTConfigAccess, osdMConfigAccess, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSwitch = {0, 5, osdTConfigSwitch, osdMConfigSwitch, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigNetwork = {0, 5, osdTConfigNetwork, osdMConfigNetwork, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigDateTime = {0, 5, osdTConfigDateTime, osdMConfigDateTime, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigSnmp = {0, 5, osdTConfigSnmp, osdMConfigSnmp, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigGrid = {0, 5, osdTConfigGrid, osdMConfigGrid, nullptr, nullptr, 1, 1, nullptr};
