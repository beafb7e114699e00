#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::app {

// The symbol drawn at build time in a square of `side` pixels, as the coverage of each pixel
// (0 to 255, rows top to bottom). Empty when it was not drawn at that size.
std::span<const unsigned char> symbolMask(std::string_view symbol, int side);

// A drawing that keeps its own colours (the application's icon), drawn at build time in a square of
// `side` pixels: premultiplied ARGB, rows top to bottom. Empty when it was not drawn at that size.
std::span<const std::uint32_t> symbolInColour(std::string_view symbol, int side);

} // namespace vantrel::app
