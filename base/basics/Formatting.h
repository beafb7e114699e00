#pragma once

#include "basics/Bytes.h"

#include <cstdint>
#include <string>
#include <string_view>

// Small text formatters shared by the engine and the application. None of them depends on a
// locale: a decimal comma never appears. Dates in the user's locale are in reports/LocalDates.h.
namespace vantrel::Formatting {

// False for NaN, infinities and dates beyond about ±270,000 years: they format as empty text.
bool isFormattable(Date date);

std::string milliseconds(std::int64_t milliseconds);
std::string hex(const Bytes& bytes, std::string_view separator);
std::string serial(std::string_view hexSerial);
std::string serialDecimal(std::string_view hexSerial);
std::string gmt(Date date);

} // namespace vantrel::Formatting
