#include "library/mp3_scan.h"
