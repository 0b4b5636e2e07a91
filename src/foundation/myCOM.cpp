/*
 * Appends values to a counted byte block and takes them back out in order. The fill functions
 * write at count and then advance it; comRead moves a separate position up to count. Limits are
 * checked before the first byte is written, so a refused call leaves the block as it was.
 */
#include "myCOM.h"

#include <cstring>

namespace {
// The fill helpers keep one byte of the block free.
constexpr int COM_FILL_LIMIT = COM_DATA_SIZE - 1;

bool comFits(const ComData* block, int n) {
    return block != nullptr && block->count >= 0 && n >= 0 && block->count + n <= COM_FILL_LIMIT;
}
}  // namespace

int comFill8U(ComData* block, uint8_t value) {
    if (!comFits(block, 1)) return 2;
    block->data[block->count++] = value;
    return 0;
}

int comFill16U(ComData* block, uint16_t value) {
    if (!comFits(block, 2)) return 2;
    putLE16(block->data + block->count, value);
    block->count += 2;
    return 0;
}

int comFill32U(ComData* block, uint32_t value) {
    if (!comFits(block, 4)) return 2;
    putLE32(block->data + block->count, value);
    block->count += 4;
    return 0;
}

int comFillString(ComData* block, const char* text) {
    if (text == nullptr) text = "";
    size_t len = strlen(text);
    // The terminating zero needs the byte behind the text.
    if (block == nullptr || block->count < 0 || len >= static_cast<size_t>(COM_DATA_SIZE - block->count)) return 2;
    // The next fill starts on the copied zero and overwrites it, so successive texts join up.
    memcpy(block->data + block->count, text, len + 1);
    block->count += static_cast<int32_t>(len);
    return 0;
}

int comFillData(ComData* block, const void* data, int n) {
    // Adding nothing succeeds even with null data or a block of 8192 bytes, which comFits refuses.
    if (n == 0 && block != nullptr && block->count >= 0) return 0;
    if (data == nullptr || !comFits(block, n)) return 2;
    memcpy(block->data + block->count, data, static_cast<size_t>(n));
    block->count += n;
    return 0;
}

int comRead(ComData* block, void* target, int n) {
    if (block == nullptr || target == nullptr || n <= 0) return 0;
    // In 64 bits a negative count or a position past count gives a negative remainder, not a huge
    // unsigned one.
    int64_t left = static_cast<int64_t>(block->count) - block->pos;
    if (left < n || block->pos + static_cast<uint32_t>(n) > COM_DATA_SIZE) return 0;
    memcpy(target, block->data + block->pos, static_cast<size_t>(n));
    block->pos += static_cast<uint32_t>(n);
    return n;
}
