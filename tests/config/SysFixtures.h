// Configuration files of every version the firmware has written, built byte
// by byte from the file format's tables (offsets and sizes typed in here),
// independent of the firmware's own readers, writer and record structs. The
// tests load them; the fuzz target starts from them.
//
// Bytes the format leaves open, as this generator writes them:
// - The 01.00 to 01.02 headers, written before those files had macro steps,
//   hold the macro triple 8, 8192, 0.
// - Every old header's port triple is 20 (the current port record size),
//   the table size of its version (512 or 2032) and 0.
// - Old system sections of 348 and 372 bytes hold 0x5A5A5A5A in their bytes
//   276-279, a word without a field of its own: the readers drop it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The version words: 0x10000..0x10005, 0x30000..0x30006.
const std::vector<uint32_t>& sysFxVersions();

// A file of the version. Full content: two CPUs (indices 0 and 5), a CON
// (index 2, last byte of its record 0x77), a fixed extender (index 0, port
// 7, port2 8, flags 0xC0010001, type 1) and a free one (index 3, port 9,
// port2 10, flags 0x80080000, type 2), users at indices 0 ("admin") and 4
// ("bob"), then as the version has them three macro steps, the 01.03
// keyboard block (words 21..28), two matrix records (index 1 named "MAT_2"
// and not in use, index 3 in use without a name) and a remote record (index
// 7, "RDP_1", port 3389). Minimal content (the hand-checked hex fixtures):
// the system name "Hex" and one CPU (index 1, "C1"), one fixed extender
// (index 0, port 3, type 1), one user (index 0, "admin"), one macro step
// (old layout 0x80100001, current 0x20200001, params 0x00020003) and the
// 01.03 keyboard block.
std::vector<uint8_t> sysFxFile(uint32_t version, bool minimal = false);

// Version text "01.00" .. "03.06".
std::string sysFxVersionText(uint32_t version);

// The macro keys of the full content as stored in the file of the version,
// and as they read in the current layout.
constexpr uint32_t SYS_FX_FKEY_OLD[3] = {0x80300005u, 0x0FF00001u, 0x70000002u};
constexpr uint32_t SYS_FX_FKEY_NEW[3] = {0x20600005u, 0x1FE00001u, 0x00000002u};
constexpr uint32_t SYS_FX_FKEY_PARAMS[3] = {0x00010002u, 0x00030004u, 0x00050006u};

// Parses the hex text of a fixture: two-digit byte values separated by
// white space, "00*N" for N zero bytes, "#" to the end of a line a comment.
// False on anything else.
bool sysFxParseHex(const std::string& text, std::vector<uint8_t>* out);
