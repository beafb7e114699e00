#pragma once

#include "core/ToolState.h"
#include "views/Cards.h"
