// The switching task's configuration-server handlers.
#include "SWCFG.h"

#include <cstddef>
#include <cstring>

#include "CFG.h"
#include "LOG.h"

static_assert(SW_CFG_BLOCK_END == offsetof(CfgRecord, grid));

int swBinRetCfgData(BinRequestBuffer* rb) {
    if (rb == nullptr) return 0;
    const uint8_t* f = rb->request.data;
    int carried = rb->request.count;
    if (carried > COM_DATA_SIZE) carried = COM_DATA_SIZE;
    if (carried >= BIN_FRAME_PAYLOAD) {
        int field = getLE16(f + BIN_FRAME_LENGTH);
        if (field < carried) carried = field;
    }
    if (carried < 13) {
        logPrint(4, "swBinRetCfgData(): short frame (%i)", carried);
        return 0;
    }
    uint32_t offset = getLE32(f + 5);
    uint32_t size = getLE32(f + 9);
    // An empty block is no progress, and a block that reaches the grid state
    // or beyond, or lacks some of its bytes, would leave wrong data behind.
    if (size == 0 || uint64_t(offset) + size > SW_CFG_BLOCK_END || uint64_t(carried) < 13 + uint64_t(size)) {
        logPrint(4, "swBinRetCfgData(): OFFSET=%u SIZE=%u refused", offset, size);
        return 0;
    }
    memcpy(reinterpret_cast<uint8_t*>(&cfgData) + offset, f + 13, size);
    return 1;
}
