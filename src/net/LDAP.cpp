// The directory task in its first form, and its request table. The two
// handlers come with the directory client; until then the rows have none.
#include "LDAP.h"

#include "TSK.h"

BinListEntry ldapBinList[] = {
    {'{', 'N', 41, nullptr, 99, 0},
    {'}', 'N', 25, nullptr, 99, 0},
    {'{', 'O', 3, nullptr, 99, 0},
    {'}', 'O', 9, nullptr, 99, 0},
    binEnd(),
};

void* taskLDAP(void*) {
    taskIdleWorker(TASK_LDAP);
    return nullptr;
}
