#include "protocol/Formatting.h"
