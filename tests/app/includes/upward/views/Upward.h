#pragma once

#include "look/Icons.h"
#include "menus/Commands.h"
