// The directory task in its first form.
#include "LDAP.h"

#include "TSK.h"

void* taskLDAP(void*) {
    taskIdleWorker(TASK_LDAP);
    return nullptr;
}
