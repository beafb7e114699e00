#pragma once

#include "certificates/Names.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vantrel::certificates::test {

// A name component with a placeholder object identifier and long name.
inline DNComponent component(std::string shortName, std::string value, std::int64_t rdn = 0)
{
    return {"2.5.4.0", std::move(shortName), "long", std::move(value), rdn};
}

} // namespace vantrel::certificates::test
