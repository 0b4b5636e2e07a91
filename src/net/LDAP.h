// LDAP: the directory task.
#pragma once

void* taskLDAP(void*);
