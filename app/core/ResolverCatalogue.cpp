/*
 * Serves two lists of resolvers: built-in ones decoded from a JSON file, and the user's own, held
 * in memory and handed to the settings on each change. Lookups of built-in entries go through
 * file(), which reads at most once under m_read; the constructor that is given a File uses up that
 * flag, so no read follows. Each change to the custom list is saved before customChanged is sent.
 */
#include "core/ResolverCatalogue.h"

#include <QFile>
#include <QLoggingCategory>
#include <algorithm>

namespace vantrel::app {

namespace {

Q_LOGGING_CATEGORY(dnsLog, "fr.quillon.Vantrel.dns")

// The regional indicator symbol of an ASCII capital letter, as UTF-8.
std::string regionalIndicator(char letter)
{
    // The 26 symbols follow each other from U+1F1E6 for A, so F (offset 5) is U+1F1EB, written as
    // F0 9F 87 AB. They all lie above U+FFFF, so the four-byte form of UTF-8 fits each of them.
    const char32_t scalar = static_cast<char32_t>(letter - 'A') + 0x1F1E6;
    std::string out;
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
    return out;
}

constexpr std::string_view globe = "\U0001F310";

std::string flag(const std::string& country)
{
    std::string upper = country;
    // Only a to z are mapped, by hand, so the result does not depend on the locale; other bytes
    // pass unchanged and fail the test below.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    });
    // Bytes, not scalars: any non-ASCII text fails the A to Z test either way.
    if (upper.size() != 2
        || !std::all_of(upper.begin(), upper.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return std::string(globe);
    // Two indicators side by side are drawn as one flag. The pair is not checked against a list of
    // countries.
    return regionalIndicator(upper[0]) + regionalIndicator(upper[1]);
}

} // namespace

std::string ResolverCatalogue::Entry::location() const
{
    if (anycast)
        return std::string(globe) + " Anycast (" + country + ")";
    return flag(country) + " " + city + ", " + country;
}

ResolverCatalogue::ResolverCatalogue(AppSettings settings, std::optional<File> file, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_custom(m_settings.customResolvers())
{
    // Uses up the flag even when there is no file, so that file() does not go on to open the empty
    // m_path and builtIn() is simply empty.
    std::call_once(m_read, [&] {
        if (file)
            m_file = std::move(*file);
    });
}

ResolverCatalogue::ResolverCatalogue(AppSettings settings, QString path, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_path(std::move(path))
    , m_custom(m_settings.customResolvers())
{
}

Result<ResolverCatalogue::File, std::string> ResolverCatalogue::parseFile(std::string_view json)
{
    auto decoded = coding::decodeJson<File>(json);
    if (!decoded.ok())
        return Failure { decoded.error().text() };
    return std::move(decoded).value();
}

std::shared_ptr<ResolverCatalogue> ResolverCatalogue::load(AppSettings settings, const QString& path)
{
    return std::make_shared<ResolverCatalogue>(std::move(settings), path);
}

const ResolverCatalogue::File& ResolverCatalogue::file() const
{
    // An early return still completes the call: a missing or malformed file is logged once, is not
    // tried again, and leaves m_file with no resolvers. m_read and m_file are mutable because
    // const lookups trigger the read.
    std::call_once(m_read, [this] {
        QFile file(m_path);
        if (!file.exists()) {
            qCCritical(dnsLog, "resolvers.json is not in the bundle");
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            qCCritical(dnsLog, "resolvers.json could not be read: %s", qUtf8Printable(file.errorString()));
            return;
        }
        const QByteArray bytes = file.readAll();
        auto parsed = parseFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!parsed.ok()) {
            qCCritical(dnsLog, "resolvers.json could not be read: %s", parsed.error().c_str());
            return;
        }
        m_file = std::move(parsed).value();
    });
    return m_file;
}

const ResolverCatalogue::Entry* ResolverCatalogue::entry(std::string_view id) const
{
    const std::vector<Entry>& entries = builtIn();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    // The pointer leads into m_file, which does not change after the read, so it holds as long as
    // the catalogue lives. custom() returns a copy instead, since m_custom can be changed at any
    // time.
    return found == entries.end() ? nullptr : &*found;
}

std::optional<CustomResolver> ResolverCatalogue::custom(const QUuid& id) const
{
    const auto found
        = std::find_if(m_custom.begin(), m_custom.end(), [&](const CustomResolver& c) { return c.id == id; });
    if (found == m_custom.end())
        return std::nullopt;
    return *found;
}

std::vector<ResolverCatalogue::Entry> ResolverCatalogue::featured() const
{
    std::vector<Entry> out;
    for (std::string_view id : featuredIds) {
        if (const Entry* e = entry(id))
            out.push_back(*e);
    }
    return out;
}

void ResolverCatalogue::setCustom(std::vector<CustomResolver> list)
{
    // Must be compared before the move replaces m_custom.
    const bool changed = list != m_custom;
    m_custom = std::move(list);
    save();
    if (changed)
        emit customChanged();
}

void ResolverCatalogue::add(CustomResolver resolver)
{
    m_custom.push_back(std::move(resolver));
    save();
    emit customChanged();
}

void ResolverCatalogue::remove(const QUuid& id)
{
    // Unlike setCustom, this sends customChanged even when nothing was erased.
    std::erase_if(m_custom, [&](const CustomResolver& c) { return c.id == id; });
    save();
    emit customChanged();
}

void ResolverCatalogue::save() const
{
    m_settings.setCustomResolvers(m_custom);
}

} // namespace vantrel::app
