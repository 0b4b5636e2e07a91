// Save as and the confirmation pages of shut-down, restart and factory reset. Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTConfigSaveAs[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigSaveAs[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigShutdownIO[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigShutdownIO[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartIO[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigRestartIO[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartCPU[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigRestartCPU[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigShutdownAll[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigShutdownAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigRestartAll[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigRestartAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigResetAll[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigResetAll[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPConfigSaveAs = {0, 5, osdTConfigSaveAs, osdMConfigSaveAs, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigShutdownIO = {0, 5, osdTConfigShutdownIO, osdMConfigShutdownIO, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRestartIO = {0, 5, osdTConfigRestartIO, osdMConfigRestartIO, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRestartCPU = {0, 5, osdTConfigRestartCPU, osdMConfigRestartCPU, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigShutdownAll = {0, 5, osdTConfigShutdownAll, osdMConfigShutdownAll, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigRestartAll = {0, 5, osdTConfigRestartAll, osdMConfigRestartAll, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigResetAll = {0, 5, osdTConfigResetAll, osdMConfigResetAll, nullptr, nullptr, 1, 1, nullptr};
