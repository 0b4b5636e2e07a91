// The directory import in its first form: answers '} O' and imports
// nothing.
#include "LDAPINT.h"

int ldapBinGetLdap(BinRequestBuffer*) { return 0; }
