#include "coverart/cover_scan.h"
