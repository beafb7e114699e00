#pragma once

#include "tools/match/MatchState.h"
#include "views/Cards.h"
