#pragma once

#include "Cards.h"
#include "Top.h"
