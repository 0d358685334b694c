#include "rds_charset.h"
