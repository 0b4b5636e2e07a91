#include "BIN.h"

int binHeadWithCRC(const uint8_t* frame) {
    if (frame == nullptr) return 0;
    return (frame[1] == '/' || frame[1] == '\\') ? 1 : 0;
}
