// The editors of users, remote access records and function-key macros. Pages still in their least form show
// the desktop, the title and the ESC row.
#include "OSD_DATA.h"

#include "OSD_ROWS.h"

namespace {
using namespace osdrow;

const OsdTextRow osdTConfigRem[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigRem[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigUser[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigUser[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigConKeys[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigConKeys[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

const OsdTextRow osdTConfigUserKeys[] = {include(osdTFrame), title("Configuration"), end<OsdTextRow>()};

const OsdMenuRow osdMConfigUserKeys[] = {escTo(&osdPConfig), end<OsdMenuRow>()};

}  // namespace

const OsdPage osdPConfigRem = {0, 5, osdTConfigRem, osdMConfigRem, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigUser = {0, 5, osdTConfigUser, osdMConfigUser, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigConKeys = {0, 5, osdTConfigConKeys, osdMConfigConKeys, nullptr, nullptr, 1, 1, nullptr};
const OsdPage osdPConfigUserKeys = {0, 5, osdTConfigUserKeys, osdMConfigUserKeys, nullptr, nullptr, 1, 1, nullptr};
