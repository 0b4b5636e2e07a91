// The user editor. Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTConfigUser[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigUser[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPConfigUser = {0, 5, osdTConfigUser, osdMConfigUser, nullptr, nullptr, 1, 1, nullptr};
