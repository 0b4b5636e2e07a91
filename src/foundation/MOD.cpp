#include "MOD.h"

#include <cstdio>
#include <cstring>

#include "PLAT.h"

ModListEntry modList[MOD_LIST_SIZE];
ModListEntry modTemp[MOD_LIST_SIZE];
ModListEntry modMyData;
ModListEntry modTmpData;
char modOSVersion[32];
uint32_t modStatus[2];
uint32_t modError[2];

int modInit() {
    memset(modList, 0, sizeof(modList));
    memset(&modMyData, 0, sizeof(modMyData));
    memset(&modTmpData, 0, sizeof(modTmpData));
    memset(modOSVersion, 0, sizeof(modOSVersion));
    modStatus[0] = modStatus[1] = 0;
    modError[0] = modError[1] = 0;
    return 0;
}

int modGetVersion(const char* name, char* text) {
    if (name == nullptr || text == nullptr) return 0;
    char path[128];
    snprintf(path, sizeof(path), "/home/orvan/bin/%s.UPD", name);
    PlatPath p(path);
    FILE* f = fopen(p, "rb");
    if (f == nullptr) return 0;
    char buf[30];
    int n = 0;
    if (fseek(f, 5, SEEK_SET) == 0) n = static_cast<int>(fread(buf, 1, sizeof(buf), f));
    fclose(f);
    if (n != 30) return 0;
    memcpy(text, buf, 30);
    return 30;
}

int modGetOSVersion(char*) { return 0; }
