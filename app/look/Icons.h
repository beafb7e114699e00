#pragma once

#include <QColor>
#include <QIcon>
#include <string_view>

namespace vantrel::app {

// An icon drawn after a symbol name (the tool table's "network", "globe", ...), in one colour.
// Unknown names give an empty icon.
QIcon symbolIcon(std::string_view symbol, const QColor& color);
// The same, with another colour where the icon sits on a selection.
QIcon symbolIcon(std::string_view symbol, const QColor& color, const QColor& selectedColor);

// Whether a drawing exists for the symbol.
bool hasSymbol(std::string_view symbol);

// The application's own icon.
QIcon applicationIcon();

} // namespace vantrel::app
