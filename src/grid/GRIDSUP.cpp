// GRIDSUP: the supervision of a running grid. Until it is built the socket
// events, the discovery request and the busy frames are taken and change
// nothing.
#include "GRID.h"

#include "BIN.h"

int swBinSetGridSocket(BinRequestBuffer* request) {
    if (request != nullptr) request->answer.count = -1;
    return 0;
}

int swBinGetGridInfo(BinRequestBuffer* request) {
    if (request != nullptr) request->answer.count = -1;
    return 0;
}

int swBinSetGridBusy(BinRequestBuffer* request) {
    if (request != nullptr) request->answer.count = -1;
    return 0;
}
