// Draws every symbol at the sizes the windows show first and writes them as a C++ source: the
// coverage of each pixel, one byte, rows top to bottom. The application colours these at run time
// instead of parsing and drawing the drawings while its first window is being painted. Drawings
// named with --in-colour keep their own colours and are written as premultiplied ARGB pixels at
// the sizes of a window's icon.
//
// Usage: vantrel_render_symbol_masks <output.cpp> [--in-colour <drawing.svg>]... <symbol.svg>...
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// 1x and 2x of the sidebar and toolbar size, of small buttons, and the placeholder's symbol; the
// status bar's symbol follows the height of its small font.
constexpr int sides[] = { 11, 12, 13, 14, 15, 16, 18, 32, 36, 48 };
// The sizes the window system asks of a window's icon.
constexpr int colourSides[] = { 16, 32, 64, 128 };

struct Mask
{
    std::string symbol;
    int side = 0;
    std::size_t offset = 0;
};

// Drawn as the application draws a symbol: on a transparent premultiplied image the size of the
// icon, the drawing stretched over all of it.
QImage drawn(QSvgRenderer& renderer, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, side, side));
    return image;
}

std::vector<unsigned char> coverage(QSvgRenderer& renderer, int side)
{
    const QImage image = drawn(renderer, side);
    std::vector<unsigned char> bytes;
    bytes.reserve(std::size_t(side) * std::size_t(side));
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            bytes.push_back(static_cast<unsigned char>(qAlpha(row[x])));
    }
    return bytes;
}

// One table of the generated source: every drawing at every side, one element per pixel.
struct Table
{
    std::vector<std::string> values;
    std::vector<Mask> entries;
};

void add(Table& table, const std::string& symbol, int side, std::vector<std::string> pixels)
{
    table.entries.push_back({ symbol, side, table.values.size() });
    table.values.insert(table.values.end(), pixels.begin(), pixels.end());
}

std::string written(const Table& table, const std::string& type, const std::string& name)
{
    std::string out = "constexpr " + type + " " + name + "Pixels[] = {";
    for (std::size_t i = 0; i < table.values.size(); ++i) {
        out += (i % 16 == 0) ? "\n    " : "";
        out += table.values[i] + ',';
    }
    out += "\n};\n\nconstexpr Entry " + name + "Entries[] = {\n";
    for (const Mask& m : table.entries)
        out += "    { \"" + m.symbol + "\", " + std::to_string(m.side) + ", " + std::to_string(m.offset) + " },\n";
    return out + "};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.cpp> [--in-colour <drawing.svg>]... <symbol.svg>...\n", argv[0]);
        return 2;
    }
    struct Drawing
    {
        std::string symbol;
        QString path;
        bool inColour = false;
        bool operator<(const Drawing& other) const { return symbol < other.symbol; }
    };
    std::vector<Drawing> drawings;
    for (int i = 2; i < argc; ++i) {
        const bool inColour = std::string_view(argv[i]) == "--in-colour" && i + 1 < argc;
        const QString path = QString::fromLocal8Bit(argv[inColour ? ++i : i]);
        drawings.push_back({ QFileInfo(path).completeBaseName().toStdString(), path, inColour });
    }
    // Sorted by name, then side: the lookup searches the tables.
    std::sort(drawings.begin(), drawings.end());

    Table masks;
    Table colours;
    for (const Drawing& drawing : drawings) {
        QSvgRenderer renderer(drawing.path);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "%s: not a drawing\n", qPrintable(drawing.path));
            return 1;
        }
        if (drawing.inColour) {
            for (int side : colourSides) {
                const QImage image = drawn(renderer, side);
                std::vector<std::string> pixels;
                for (int y = 0; y < side; ++y) {
                    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                    for (int x = 0; x < side; ++x)
                        pixels.push_back(std::to_string(row[x]) + 'u');
                }
                add(colours, drawing.symbol, side, std::move(pixels));
            }
            continue;
        }
        for (int side : sides) {
            std::vector<std::string> pixels;
            for (unsigned char c : coverage(renderer, side))
                pixels.push_back(std::to_string(int(c)));
            add(masks, drawing.symbol, side, std::move(pixels));
        }
    }

    std::string out;
    out += "// Generated by vantrel_render_symbol_masks from the symbols' drawings; not to be edited.\n";
    out += "#include \"look/SymbolMasks.h\"\n\n#include <algorithm>\n#include <iterator>\n\n";
    out += "namespace vantrel::app {\n\nnamespace {\n\n";
    out += "struct Entry\n{\n    std::string_view symbol;\n    int side;\n    std::size_t offset;\n};\n\n";
    out += written(masks, "unsigned char", "mask");
    out += written(colours, "std::uint32_t", "colour");
    out += R"(template <class Pixel, std::size_t count, std::size_t entryCount>
std::span<const Pixel> find(const Pixel (&pixels)[count], const Entry (&entries)[entryCount], std::string_view symbol,
                            int side)
{
    const auto before = [](const Entry& e, std::pair<std::string_view, int> key) {
        return e.symbol != key.first ? e.symbol < key.first : e.side < key.second;
    };
    const auto* found = std::lower_bound(std::begin(entries), std::end(entries), std::pair(symbol, side), before);
    if (found == std::end(entries) || found->symbol != symbol || found->side != side)
        return {};
    return { pixels + found->offset, std::size_t(side) * std::size_t(side) };
}

} // namespace

std::span<const unsigned char> symbolMask(std::string_view symbol, int side)
{
    return find(maskPixels, maskEntries, symbol, side);
}

std::span<const std::uint32_t> symbolInColour(std::string_view symbol, int side)
{
    return find(colourPixels, colourEntries, symbol, side);
}

} // namespace vantrel::app
)";

    const QByteArray target = QByteArray(argv[1]);
    std::FILE* file = std::fopen(target.constData(), "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: cannot write\n", target.constData());
        return 1;
    }
    return 0;
}
