// The serial channels in their first form: nothing to name yet.
#include "COM.h"

int comInit() { return 0; }
