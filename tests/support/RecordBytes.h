// Bytes of the record requests as the tests build them: a 16-bit field, a
// record's bytes, and the payload of a block of rows (first row, row count,
// the rows).
#pragma once

#include <cstdint>
#include <vector>

inline std::vector<uint8_t> le16Bytes(int v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
}

template <typename T>
std::vector<uint8_t> bytesOf(const T& record) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

inline std::vector<uint8_t> blockPayload(int first, int count, const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> payload = le16Bytes(first);
    std::vector<uint8_t> c = le16Bytes(count);
    payload.insert(payload.end(), c.begin(), c.end());
    payload.insert(payload.end(), rows.begin(), rows.end());
    return payload;
}
