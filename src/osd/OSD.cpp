// The on-screen display task in its first form; it starts taskHID. The
// request block and its append function are in place for the pages.
#include "OSD.h"

#include <cstring>

#include "LOG.h"
#include "TSK.h"

BinRequestBuffer rbOsd1Request;

int osd1AddRequest(const uint8_t* frame, int length) {
    ComData& block = rbOsd1Request.request;
    if (frame == nullptr || length < BIN_FRAME_PAYLOAD || frame[0] != BIN_ESC ||
        (frame[BIN_FRAME_LENGTH] | frame[BIN_FRAME_LENGTH + 1] << 8) != length) {
        logPrint(4, "osd1AddRequest(): invalid frame");
        return 1;
    }
    int used = block.count > 0 ? block.count : 0;
    if (length > COM_DATA_SIZE - used) {
        logPrint(4, "osd1AddRequest(): ESC %c %c of %i bytes does not fit (%i of %i bytes used)", frame[1], frame[2],
                 length, used, COM_DATA_SIZE);
        return 1;
    }
    memcpy(block.data + used, frame, static_cast<size_t>(length));
    block.count = used + length;
    return 0;
}

void* taskOSD1(void*) {
    taskData[TASK_OSD1].state = TASK_STARTING;
    taskCreate(TASK_HID);
    taskIdleWorker(TASK_OSD1);
    return nullptr;
}
