// The matrix type in its first form: taken from the board description until
// the crosspoint chip driver detects it from the chips.
#include "MS.h"

#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"

std::atomic<int32_t> msType{0};

namespace {
struct MsTypeRow {
    int ports;
    int slots;
    int osd;
};
// Ports, slots and OSD of each type, 0 to 9.
const MsTypeRow msTypeRows[10] = {
    {288, 36, 1}, {8, 1, 0}, {48, 6, 0}, {48, 6, 1}, {80, 10, 0},
    {80, 10, 1}, {160, 20, 1}, {288, 36, 1}, {576, 72, 1}, {576, 72, 1},
};
}  // namespace

int msInit() {
    int type = platBoardMatrixType();
    if (type < 0 || type > 9) type = 0;
    msType = type;
    const MsTypeRow& row = msTypeRows[type];
    g_nPortCount = row.ports;
    g_nModulCount = row.slots;
    g_nCpuWithOsd = row.osd;
    g_nFirstModul = 1;
    g_nLastModul = row.slots;
    g_nFirstPort = 1;
    g_nLastPort = row.ports;
    if (type == 0) logAdd(7, "msGetType(): matrix chip missing or not recognized");
    return 0;
}
