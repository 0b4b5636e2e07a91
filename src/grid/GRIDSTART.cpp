// GRIDSTART: the grid start and the master election. Until they are built
// the announcement and the master query are taken and change nothing.
#include "GRID.h"

#include "BIN.h"

int swBinGetGridMaster(BinRequestBuffer* request) {
    if (request != nullptr) request->answer.count = -1;
    return 0;
}

int swBinSetGridMaster(BinRequestBuffer* request) {
    if (request != nullptr) request->answer.count = -1;
    return 0;
}
