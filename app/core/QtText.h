#pragma once

#include <QString>

#include <string_view>

namespace vantrel::app {

// UTF-8 text from the kit as a QString.
inline QString qtText(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace vantrel::app
