#include "rds_dll.h"
