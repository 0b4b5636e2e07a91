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

// The directory task serves only once a directory is configured and its
// client has started, which the first form does not have: it never reports
// ready, so the switching task hands it nothing and answers as it does
// while the task is not running.
void* taskLDAP(void*) {
    taskUnreadyWorker(TASK_LDAP);
    return nullptr;
}
