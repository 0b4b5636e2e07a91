// The editors of extenders and computers (the console editor is in
// OSD_DATA_CON.cpp). Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTConfigExt[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigExt[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigCpu[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigCpu[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPConfigExt = {0, 5, osdTConfigExt, osdMConfigExt, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigCpu = {0, 5, osdTConfigCpu, osdMConfigCpu, nullptr, nullptr, 1, 1, nullptr};
