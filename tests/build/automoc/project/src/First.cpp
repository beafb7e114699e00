#include "First.h"

int makeFirst()
{
    First first;
    return first.metaObject()->methodCount();
}
