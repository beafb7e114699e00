#pragma once

#include "protocol/Coding.h"

#include <cstdint>
#include <string>
#include <string_view>

// Small text formatters shared by the engine and the application. None of them depends on the
// C library's locale: a decimal comma never appears.
namespace vantrel::Formatting {

std::string milliseconds(std::int64_t milliseconds);
std::string hex(const Bytes& bytes, std::string_view separator);
std::string utc(Date date);
std::string serial(std::string_view hexSerial);
std::string serialDecimal(std::string_view hexSerial);
std::string gmt(Date date);
std::string local(Date date);

} // namespace vantrel::Formatting
