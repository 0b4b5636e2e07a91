// The request table of the LAN connections and the network address globals;
// the tasks, the connection engine and the echo output are in LANAPI,
// LANSOCK and LANECHO. The record gets of the configuration server, the
// list and status rows and the get rows of the switching servers carry their
// handlers and are answered in the LAN threads.
#include "LAN.h"

#include "BINCFG.h"
#include "SWREQ.h"
#include "TSK.h"

std::atomic<uint32_t> ipHost{0};
std::atomic<uint32_t> ipMaster{0};
std::atomic<uint32_t> ipGrid{0};
std::atomic<uint32_t> ipGridMaster{0};
std::atomic<uint32_t> ipSyslog[2] = {0, 0};
std::atomic<uint32_t> ipSnmp[2] = {0, 0};
std::atomic<uint32_t> ipSntp{0};
std::atomic<uint32_t> ipLdap{0};
std::atomic<uint32_t> ipMulticast{0};
std::atomic<uint32_t> netServices{0};
std::atomic<uint32_t> lanStatus{0};

BinListEntry lanBinList[] = {
    {'(', 'A', 13, binGetCfgData, 0, 0}, {'(', 'B', 8189, nullptr, 10, 0}, {'(', 'C', 3, binGetSysData, 0, 0},
    {'(', 'D', 665, nullptr, 10, 0}, {'(', 'E', 9, binGetPortData, 0, 0}, {'(', 'F', 8189, nullptr, 10, 0},
    {'(', 'G', 9, binGetCpuData, 0, 0}, {'(', 'H', 8121, nullptr, 10, 0}, {'(', 'I', 9, binGetConData, 0, 0},
    {'(', 'J', 7913, nullptr, 10, 0}, {'(', 'K', 9, binGetExtData, 0, 0}, {'(', 'L', 8169, nullptr, 10, 0},
    {'(', 'M', 9, binGetUserData, 0, 0}, {'(', 'N', 8017, nullptr, 10, 0}, {'(', 'O', 9, binGetModList, 0, 0},
    {'(', 'P', 8149, nullptr, 10, 0}, {'(', 'Q', 3, binGetTimeStamp, 0, 0}, {'(', 'R', 29, nullptr, 99, 0},
    {'(', 'S', 3, nullptr, 0, 0}, {'(', 'T', 12, nullptr, 10, 0}, {'(', 'U', 7, nullptr, 1, 0},
    {'(', 'V', 7, nullptr, 1, 0}, {'(', 'W', 3, binGetCfgEntry, 0, 0}, {'(', 'X', 833, nullptr, 10, 0},
    {'(', 'Y', 9, binGetFKeyData, 0, 0}, {'(', 'Z', 8185, nullptr, 10, 0}, {'(', 'a', 9, lanBinSetLevel, 0, 0},
    {'(', 'b', 3, nullptr, 10, 0}, {'(', 'c', 257, nullptr, 10, 0}, {'(', 'd', 37, nullptr, 10, 0},
    {'(', 'e', 9, binGetMatData, 0, 0}, {'(', 'f', 1449, nullptr, 10, 0}, {'(', 'g', 665, nullptr, 99, 0},
    {'(', 'h', 1449, nullptr, 99, 0}, {'(', 'i', 3, nullptr, 99, 0}, {'(', 'j', 3, nullptr, 99, 0},
    {'(', 'k', 8181, nullptr, 99, 0}, {'(', 'l', 13, nullptr, 99, 0}, {'(', 'm', 13, nullptr, 99, 0},
    {'(', 'n', 109, nullptr, 99, 0}, {'(', 'o', 37, lanBinGetAccess, 10, 0}, {'(', 'p', 9, binGetRemData, 0, 0},
    {'(', 'q', 8073, nullptr, 10, 0}, {'(', 'r', 8, nullptr, 99, 0}, {'(', 's', 40, nullptr, 99, 0},
    {')', 'A', 8189, nullptr, 99, 0}, {')', 'C', 665, nullptr, 99, 0}, {')', 'E', 8189, nullptr, 99, 0},
    {')', 'G', 8121, nullptr, 99, 0}, {')', 'I', 7913, nullptr, 99, 0}, {')', 'K', 8169, nullptr, 99, 0},
    {')', 'M', 8017, nullptr, 99, 0}, {')', 'O', 8149, nullptr, 99, 0}, {')', 'Q', 29, nullptr, 99, 0},
    {')', 'S', 12, nullptr, 99, 0}, {')', 'W', 833, nullptr, 99, 0}, {')', 'Y', 8185, nullptr, 99, 0},
    {')', 'b', 257, nullptr, 10, 0}, {')', 'd', 9, nullptr, 10, 0}, {')', 'e', 1449, nullptr, 99, 0},
    {')', 'i', 4088, nullptr, 99, 0}, {')', 'j', 8184, nullptr, 99, 0}, {')', 'o', 9, nullptr, 10, 0},
    {'<', 'A', 8, nullptr, 0, 0}, {'<', 'B', 8, nullptr, 10, 0}, {'<', 'C', 8192, nullptr, 10, 0},
    {'<', 'D', 8, nullptr, 10, 0}, {'<', 'E', 8, nullptr, 10, 0}, {'<', 'F', 8, nullptr, 0, 0},
    {'<', 'G', 8, nullptr, 0, 0}, {'<', 'H', 8, nullptr, 0, 0}, {'<', 'I', 136, nullptr, 10, 0},
    {'<', 'J', 136, nullptr, 10, 0}, {'<', 'K', 8, nullptr, 10, 0}, {'<', 'L', 8192, nullptr, 10, 0},
    {'<', 'M', 6, nullptr, 10, 0}, {'<', 'N', 6, nullptr, 10, 0}, {'<', 'O', 8, nullptr, 10, 0},
    {'<', 'P', 12, nullptr, 10, 0}, {'<', 'Q', 7, nullptr, 99, 0}, {'<', 'R', 35, nullptr, 99, 0},
    {'<', 'S', 136, nullptr, 10, 0}, {'<', 'T', 16, nullptr, 10, 0}, {'<', 'U', 6, nullptr, 10, 0},
    {'<', 'W', 12, nullptr, 99, 0}, {'<', 'V', 8076, nullptr, 99, 0},
    {'>', 'A', 40, nullptr, 0, 0}, {'>', 'F', 16, nullptr, 0, 0}, {'>', 'G', 8184, nullptr, 0, 0},
    {'>', 'H', 136, nullptr, 0, 0}, {'>', 'K', 8192, nullptr, 0, 0}, {'>', 'N', 6154, nullptr, 0, 0},
    {'>', 'O', 12, nullptr, 0, 0}, {'>', 'Q', 8, nullptr, 99, 0}, {'>', 'R', 35, nullptr, 99, 0},
    {'>', 'T', 8192, nullptr, 10, 0}, {'>', 'U', 22, nullptr, 0, 0}, {'>', 'W', 8076, nullptr, 99, 0},
    {'[', 'A', 3, nullptr, 1, 0}, {'[', 'B', 7, swBinGetPort, 0, 0}, {'[', 'C', 9, nullptr, 1, 0},
    {'[', 'D', 4071, swBinGetPortBlock, 0, 0}, {'[', 'E', 8135, nullptr, 1, 0}, {'[', 'F', 9, nullptr, 1, 0},
    {'[', 'G', 8135, nullptr, 1, 0}, {'[', 'H', 7, swBinGetCon, 0, 0}, {'[', 'I', 9, nullptr, 1, 0},
    {'[', 'J', 2055, swBinGetConBlock, 0, 0}, {'[', 'K', 4103, nullptr, 1, 0}, {'[', 'L', 7, swBinGetCpu, 0, 0},
    {'[', 'M', 9, nullptr, 1, 0}, {'[', 'N', 1031, swBinGetCpuBlock, 0, 0}, {'[', 'O', 2055, nullptr, 1, 0},
    {'[', 'P', 9, nullptr, 1, 0}, {'[', 'Q', 4103, nullptr, 1, 0}, {'[', 'R', 3, swBinGetCpuConMatrix, 0, 0},
    {'[', 'S', 6153, nullptr, 1, 0}, {'[', 'T', 7, swBinGetVCon, 0, 0}, {'[', 'U', 9, nullptr, 1, 0},
    {'[', 'V', 7, swBinGetRCpu, 0, 0}, {'[', 'W', 9, nullptr, 1, 0}, {'[', 'X', 2055, swBinGetVConBlock, 0, 0},
    {'[', 'Y', 4103, nullptr, 1, 0}, {'[', 'Z', 1031, swBinGetRCpuBlock, 0, 0}, {'[', 'a', 2055, nullptr, 1, 0},
    {'[', 'b', 11, nullptr, 1, 0}, {'[', 'c', 15, nullptr, 1, 0}, {'[', 'd', 7, nullptr, 0, 0},
    {'[', 'e', 9, nullptr, 1, 0}, {'[', 'f', 9, nullptr, 1, 0}, {'[', 'g', 7, binGetCpuList, 1, 0},
    {'[', 'h', 7, binGetConList, 1, 0}, {'[', 'i', 7, binGetUserList, 1, 0}, {'[', 'j', 13, nullptr, 1, 0},
    {'[', 'k', 7, nullptr, 99, 0}, {'[', 'l', 13, nullptr, 1, 0}, {'[', 'm', 7, swBinGetConKVM, 1, 0},
    {'[', 'n', 7, lanBinSetUser, 1, 0}, {'[', 'o', 13, nullptr, 0, 0}, {'[', 'p', 7, swBinGetGCpu, 0, 0},
    {'[', 'q', 9, nullptr, 1, 0}, {'[', 'r', 11, nullptr, 1, 0}, {'[', 'z', 3, binGetStatus, 0, 0},
    {']', 'B', 9, nullptr, 99, 0}, {']', 'D', 8135, nullptr, 99, 0}, {']', 'H', 9, nullptr, 99, 0},
    {']', 'J', 4103, nullptr, 99, 0}, {']', 'L', 9, nullptr, 99, 0}, {']', 'N', 2055, nullptr, 99, 0},
    {']', 'R', 6153, nullptr, 99, 0}, {']', 'T', 9, nullptr, 99, 0}, {']', 'V', 9, nullptr, 99, 0},
    {']', 'X', 4103, nullptr, 99, 0}, {']', 'Z', 2055, nullptr, 99, 0}, {']', 'd', 9, nullptr, 0, 0},
    {']', 'g', 6153, nullptr, 99, 0}, {']', 'h', 6153, nullptr, 99, 0}, {']', 'i', 6153, nullptr, 99, 0},
    {']', 'm', 9, nullptr, 99, 0}, {']', 'p', 9, nullptr, 99, 0}, {']', 'z', 25, nullptr, 0, 0},
    {'{', 'A', 7, nullptr, 99, 0}, {'{', 'B', 3, nullptr, 99, 0}, {'{', 'C', 3, nullptr, 99, 0},
    {'{', 'D', 3, nullptr, 99, 0}, {'{', 'E', 37, nullptr, 99, 0}, {'{', 'F', 13, nullptr, 99, 0},
    {'{', 'G', 17, nullptr, 10, 0}, {'{', 'H', 89, nullptr, 99, 0}, {'{', 'I', 23, nullptr, 99, 0},
    {'{', 'J', 22, nullptr, 99, 0}, {'{', 'K', 13, nullptr, 99, 0}, {'{', 'L', 3, nullptr, 99, 0},
    {'{', 'M', 3, nullptr, 99, 0}, {'{', 'N', 41, nullptr, 99, 0}, {'{', 'O', 3, nullptr, 99, 0},
    {'{', 'P', 9, nullptr, 99, 0},
    {'}', 'B', 8186, nullptr, 99, 0}, {'}', 'D', 76, nullptr, 99, 0}, {'}', 'I', 23, nullptr, 99, 0},
    {'}', 'J', 22, nullptr, 99, 0}, {'}', 'K', 13, nullptr, 10, 0}, {'}', 'N', 25, nullptr, 99, 0},
    {'}', 'O', 9, nullptr, 99, 0},
    {'*', 'A', 8191, nullptr, 0, 0}, {'*', 'B', 85, nullptr, 0, 0}, {'*', 'C', 97, nullptr, 0, 0},
    {'*', 'D', 17, nullptr, 0, 0}, {'*', 'E', 137, nullptr, 0, 0}, {'*', 'F', 8153, nullptr, 0, 0},
    {'*', 'G', 13, nullptr, 0, 0}, {'*', 'H', 8153, nullptr, 0, 0}, {'*', 'I', 13, nullptr, 0, 0},
    {'*', 'J', 4096, nullptr, 0, 0}, {'*', 'K', 13, nullptr, 0, 0}, {'*', 'L', 8192, nullptr, 0, 0},
    {'*', 'M', 13, nullptr, 0, 0}, {'*', 'N', 13, nullptr, 0, 0}, {'*', 'O', 17, nullptr, 0, 0},
    {'*', 'P', 13, nullptr, 0, 0}, {'*', 'Q', 13, nullptr, 0, 0}, {'*', 'R', 263, nullptr, 0, 0},
    {'*', 'S', 17, nullptr, 0, 0}, {'*', 'T', 11, nullptr, 0, 0}, {'*', 'U', 13, nullptr, 0, 0},
    {'*', 'V', 95, nullptr, 0, 0}, {'*', 'W', 9, nullptr, 0, 0}, {'*', 'X', 17, nullptr, 0, 0},
    {'*', 'Y', 9, nullptr, 0, 0}, {'*', 'Z', 13, nullptr, 0, 0}, {'*', 'a', 109, nullptr, 0, 0},
    {'*', 'b', 13, nullptr, 0, 0}, {'*', 'c', 41, nullptr, 0, 0}, {'*', 'd', 25, nullptr, 0, 0},
    {'*', 'e', 9, nullptr, 0, 0},
    {'/', 'A', 3, nullptr, 1, 0}, {'/', 'B', 7, swBinGetPort, 0, 0}, {'/', 'C', 9, nullptr, 1, 0},
    {'/', 'D', 4071, swBinGetPortBlock, 0, 0}, {'/', 'E', 8135, nullptr, 1, 0}, {'/', 'F', 9, nullptr, 1, 0},
    {'/', 'G', 8135, nullptr, 1, 0}, {'/', 'H', 7, swBinGetCon, 0, 0}, {'/', 'I', 9, nullptr, 1, 0},
    {'/', 'J', 2055, swBinGetConBlock, 0, 0}, {'/', 'K', 4103, nullptr, 1, 0}, {'/', 'L', 7, swBinGetCpu, 0, 0},
    {'/', 'M', 9, nullptr, 1, 0}, {'/', 'N', 1031, swBinGetCpuBlock, 0, 0}, {'/', 'O', 2055, nullptr, 1, 0},
    {'/', 'P', 9, nullptr, 1, 0}, {'/', 'Q', 2055, nullptr, 1, 0}, {'/', 'R', 3, swBinGetCpuConMatrix, 0, 0},
    {'/', 'S', 6153, nullptr, 1, 0}, {'/', 'T', 7, swBinGetVCon, 0, 0}, {'/', 'U', 9, nullptr, 1, 0},
    {'/', 'V', 7, swBinGetRCpu, 0, 0}, {'/', 'W', 9, nullptr, 1, 0}, {'/', 'X', 2055, swBinGetVConBlock, 0, 0},
    {'/', 'Y', 4103, nullptr, 1, 0}, {'/', 'Z', 1031, swBinGetRCpuBlock, 0, 0}, {'/', 'a', 2055, nullptr, 1, 0},
    {'/', 'b', 11, nullptr, 1, 0}, {'/', 'c', 15, nullptr, 1, 0}, {'/', 'd', 7, nullptr, 0, 0},
    {'/', 'e', 9, nullptr, 1, 0}, {'/', 'f', 9, nullptr, 1, 0}, {'/', 'g', 7, binGetCpuList, 1, 0},
    {'/', 'h', 7, binGetConList, 1, 0}, {'/', 'i', 7, binGetUserList, 1, 0}, {'/', 'j', 13, nullptr, 1, 0},
    {'/', 'k', 7, nullptr, 99, 0}, {'/', 'l', 13, nullptr, 1, 0}, {'/', 'm', 7, swBinGetConKVM, 1, 0},
    {'/', 'n', 7, lanBinSetUser, 1, 0}, {'/', 'o', 13, nullptr, 0, 0}, {'/', 'p', 7, swBinGetGCpu, 0, 0},
    {'/', 'q', 9, nullptr, 1, 0}, {'/', 'r', 11, nullptr, 1, 0}, {'/', 'z', 3, binGetStatus, 0, 0},
    {'\\', 'B', 9, nullptr, 99, 0}, {'\\', 'D', 8135, nullptr, 99, 0}, {'\\', 'H', 9, nullptr, 99, 0},
    {'\\', 'J', 4103, nullptr, 99, 0}, {'\\', 'L', 9, nullptr, 99, 0}, {'\\', 'N', 2055, nullptr, 99, 0},
    {'\\', 'R', 6153, nullptr, 99, 0}, {'\\', 'T', 9, nullptr, 99, 0}, {'\\', 'V', 9, nullptr, 99, 0},
    {'\\', 'X', 4103, nullptr, 99, 0}, {'\\', 'Z', 2055, nullptr, 99, 0}, {'\\', 'd', 9, nullptr, 0, 0},
    {'\\', 'g', 6153, nullptr, 99, 0}, {'\\', 'h', 6153, nullptr, 99, 0}, {'\\', 'i', 6153, nullptr, 99, 0},
    {'\\', 'm', 9, nullptr, 99, 0}, {'\\', 'p', 9, nullptr, 99, 0}, {'\\', 'z', 25, nullptr, 0, 0},    binEnd(),
};

// The LAN tasks themselves are in LANAPI.
