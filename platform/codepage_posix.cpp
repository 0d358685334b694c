// placeholder, replaced by the code page module
#include "codepage.h"
