/*
 * Converts favourites to and from their JSON file form, derives the key that tells whether two of
 * them replay the same check, and words the lines shown for them. Reading starts in
 * decodeFavourites, which parses the bytes and hands each array element to decodeFavourite. The
 * field readers beneath it give up by throwing Unreadable through refuse, and decodeFavourites
 * turns that into a Failure, so callers see a Result. Writing runs the other way through
 * encodeFavourites and encodeFavourite. One constant table ties each kind to its stored text and
 * its tool, and both directions of lookup read it.
 */
#include "core/Favourite.h"

#include "core/Clock.h"
#include "core/ResolverCatalogue.h"
#include "core/ResolverChoice.h"
#include "core/ResolverPlan.h"

#include <QHash>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <string_view>

namespace vantrel::app {

namespace {

using SortedJson = nlohmann::json; // std::map objects: keys come out sorted

// One row per kind; rowOf finds a row by position, while fromRawValue and favouriteKind search the
// other two columns.
struct KindRow
{
    FavouriteKind kind;
    // The text written under "kind" in the file. Changing one makes files that hold the old text
    // unreadable, since decodeFavourite refuses a text that matches no row.
    std::string_view raw;
    ToolKind tool;
};

// The rows must stand in the order of the enum, because rowOf uses the enum value as the index:
// dnsLookup has the value 3 and is found in row 3. A kind added to the enum needs its row at the
// same position.
constexpr std::array<KindRow, 7> kindRows = { {
    { FavouriteKind::standard, "standard", ToolKind::server },
    { FavouriteKind::advanced, "advanced", ToolKind::serverAdvanced },
    { FavouriteKind::clientAuth, "clientAuth", ToolKind::clientAuth },
    { FavouriteKind::dnsLookup, "dnsLookup", ToolKind::dnsLookup },
    { FavouriteKind::dnsLookupAdvanced, "dnsLookupAdvanced", ToolKind::dnsLookupAdvanced },
    { FavouriteKind::dnsPropagation, "dnsPropagation", ToolKind::dnsPropagation },
    { FavouriteKind::dnsZone, "dnsZone", ToolKind::dnsZone },
} };

// No range check is made, so the kind must be one of the enumerators, not an arbitrary number cast
// to the type.
const KindRow& rowOf(FavouriteKind kind)
{
    return kindRows[std::size_t(kind)];
}

// Passes the encoder's output through text and parses it again, since objects of the target type
// keep their keys sorted whatever order the encoder wrote them in.
template <class T> SortedJson sortedJson(const T& record)
{
    return SortedJson::parse(coding::encode(record).dump());
}

// Canonical composition makes the two spellings of an accented letter equal: "e" followed by
// U+0301 becomes the single character U+00E9. Case and spaces stay as they are.
QString composed(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// Absent stays absent rather than becoming an empty text, so the replay key still tells the two
// apart.
std::optional<QString> composed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return composed(*text);
}

// A sub-state as compact JSON with sorted keys, its texts composed so that canonically equivalent
// names compare equal.
template <class T> QString dnsKeyText(const T& record)
{
    SortedJson json = sortedJson(record);
    // value refers into json, so assigning to it rewrites the record before it is dumped. The loop
    // visits the record's own members only; strings inside nested objects or arrays are not
    // composed.
    for (auto& [key, value] : json.items()) {
        if (value.is_string())
            value = composed(QString::fromStdString(value.template get<std::string>())).toStdString();
    }
    return QString::fromStdString(json.dump());
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The stored text is turned into a choice first. Without a catalogue, only the host resolver and
// the custom address have titles of their own here, and the remaining choices share one.
QString resolverLine(const std::string& storage, const ResolverCatalogue* resolvers)
{
    const ResolverChoice choice = ResolverChoice::fromStorage(storage);
    QString title;
    if (resolvers)
        title = fromStd(resolverTitle(choice, *resolvers, nullptr));
    else if (std::holds_alternative<ResolverChoice::HostResolver>(choice.value))
        title = QStringLiteral("Host resolver");
    else if (std::holds_alternative<ResolverChoice::Other>(choice.value))
        title = QStringLiteral("Other\u2026");
    else
        title = QStringLiteral("System");
    return QStringLiteral("Resolver: ") + title;
}

// --- Reading the file ---

struct Unreadable
{
    // A complete sentence; decodeFavourites returns it unchanged as the error.
    QString reason;
};

// Leaves the whole reading from whatever depth it is called. The attribute tells the compiler that
// control does not come back, which is why optionalRecord can end in a catch block without a
// return.
[[noreturn]] void refuse(QString reason)
{
    throw Unreadable { std::move(reason) };
}

// Indexes count from 0 in the code and from 1 in messages: index 0 with the key "host" gives:
// favourite 1, “host”.
QString where(int index, const char* key)
{
    return QStringLiteral("favourite %1, “%2”").arg(index + 1).arg(QLatin1String(key));
}

// The reference points into object and is valid only as long as that lives. A null value counts as
// present here and is refused later by the caller's type test, with a different message.
const SortedJson& required(const SortedJson& object, int index, const char* key)
{
    auto it = object.find(key);
    if (it == object.end())
        refuse(QStringLiteral("The key “%1” of favourite %2 is missing.").arg(QLatin1String(key)).arg(index + 1));
    return *it;
}

QString requiredText(const SortedJson& object, int index, const char* key)
{
    const SortedJson& value = required(object, index, key);
    if (!value.is_string())
        refuse(QStringLiteral("The value of %1 is not a string.").arg(where(index, key)));
    return fromStd(value.get<std::string>());
}

bool requiredBool(const SortedJson& object, int index, const char* key)
{
    const SortedJson& value = required(object, index, key);
    if (!value.is_boolean())
        refuse(QStringLiteral("The value of %1 is not true or false.").arg(where(index, key)));
    return value.get<bool>();
}

// A missing key and an explicit null mean the same, no value; anything else that is not a string
// is refused rather than ignored.
std::optional<QString> optionalText(const SortedJson& object, int index, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        refuse(QStringLiteral("The value of %1 is not a string.").arg(where(index, key)));
    return fromStd(it->get<std::string>());
}

// What is wrong inside a record, in our words and without the value itself, which may be a
// certificate or anything else the file holds.
QString recordProblem(const coding::DecodingError& error, const char* key)
{
    // optionalRecord gives the decoder the record's key as the root of its path, so that root is
    // cut off again: with the key "dnsZone", the path "dnsZone.name" is reported as “name”.
    QString path = fromStd(error.codingPath);
    const QString prefix = QLatin1String(key) + QLatin1Char('.');
    if (path.startsWith(prefix))
        path = path.mid(prefix.size());
    // A path that is empty or just the record's key adds nothing, because the caller's sentence
    // already names the record.
    const QString at = path.isEmpty() || path == QLatin1String(key) ? QString()
                                                                     : QStringLiteral(" at “%1”").arg(path);
    switch (error.kind) {
    case coding::DecodingError::Kind::keyNotFound: {
        // The description names the key between double quotes.
        const QString description = fromStd(error.description);
        // Takes what stands between the first and the last quote: with quotes at 4 and 9, the four
        // characters from 5 on. Without two quotes the message falls back to one that names no
        // key.
        const qsizetype open = description.indexOf(u'"');
        const qsizetype close = description.lastIndexOf(u'"');
        if (open >= 0 && close > open)
            return QStringLiteral("the key “%1” is missing").arg(description.mid(open + 1, close - open - 1)) + at;
        return QStringLiteral("a key is missing") + at;
    }
    case coding::DecodingError::Kind::typeMismatch:
        return QStringLiteral("a value has the wrong type") + at;
    case coding::DecodingError::Kind::valueNotFound:
        return QStringLiteral("a value is missing") + at;
    case coding::DecodingError::Kind::dataCorrupted:
        break;
    }
    return QStringLiteral("a value is not valid") + at;
}

// "line 3, column 7" of the byte at `offset` (counted from 1, as the JSON reader counts).
QString lineAndColumn(const QByteArray& bytes, std::size_t offset)
{
    // Clamped because the reader can report a position past the last byte.
    const qsizetype end = std::min<qsizetype>(qsizetype(offset), bytes.size());
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i + 1 < end; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    // The lower limit covers offset 0, where the difference is 0 but columns start at 1.
    return QStringLiteral("line %1, column %2").arg(line).arg(std::max<qsizetype>(1, end - lineStart));
}

// Reads a nested record if there is one; absent and null both give no value.
template <class T> std::optional<T> optionalRecord(const SortedJson& object, int index, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        refuse(QStringLiteral("The value of %1 is not an object.").arg(where(index, key)));
    try {
        // The value goes through text to become the JSON type that decode takes. Passing the key
        // makes error paths start with it, which recordProblem relies on.
        return coding::decode<T>(coding::Json::parse(it->dump()), key);
    } catch (const coding::DecodingFailure& failure) {
        refuse(QStringLiteral("The value of %1 is not readable: %2.")
                   .arg(where(index, key), recordProblem(failure.error(), key)));
    }
}

// "2026-01-31T12:00:00Z": whole seconds, UTC.
std::optional<QDateTime> parseAdded(const QString& text)
{
    // 'd' stands for an ASCII digit; every other character for itself.
    constexpr std::u16string_view form = u"dddd-dd-ddTdd:dd:ddZ";
    // Checked first so that the loop below can index text by the positions of the form.
    if (text.size() != qsizetype(form.size()))
        return std::nullopt;
    // The form is tested by hand because Qt's ISO reader also accepts other shapes, such as a date
    // alone, fractions of a second or an offset instead of Z.
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char16_t c = text[qsizetype(i)].unicode();
        if (form[i] == u'd' ? (c < u'0' || c > u'9') : c != form[i])
            return std::nullopt;
    }
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // Digits in the right places need not be a real date: "2026-02-30T12:00:00Z" fits the form and
    // is turned away here.
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

QString formatAdded(const QDateTime& date)
{
    // The Z in the pattern is a literal letter, so the time must be in UTC before it is formatted;
    // a local time would otherwise be labelled as UTC. Fractions are cut, not rounded:
    // 12:00:00.900 is written as 12:00:00Z.
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

bool hasControlCharacter(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Covers the controls below the space (tab and line breaks included), DEL with the range
        // up to 0x9F, and the Unicode line and paragraph separators, which break a line without
        // being in either range.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// Checks the listed texts in order and reports the first that fails, by key and without its
// content. anchorPEM is not listed, because PEM text consists of lines and its breaks would be
// refused.
void refuseControls(const Favourite& f, int index)
{
    // Absent optionals and sub-states become empty texts, which pass. Dotted keys tell a field
    // inside a sub-state from the favourite's own field of the same name.
    const std::pair<const char*, QString> fields[] = {
        { "name", f.name },
        { "host", f.host },
        { "port", f.port },
        { "serverName", f.serverName },
        { "connectAddress", f.connectAddress },
        { "path", f.path },
        { "anchorName", f.anchorName.value_or(QString()) },
        { "dnsLookup.name", f.dnsLookup ? fromStd(f.dnsLookup->name) : QString() },
        { "dnsLookup.otherAddress", f.dnsLookup ? fromStd(f.dnsLookup->otherAddress.value_or("")) : QString() },
        { "dnsPropagation.name", f.dnsPropagation ? fromStd(f.dnsPropagation->name) : QString() },
        { "dnsPropagation.expected", f.dnsPropagation ? fromStd(f.dnsPropagation->expected) : QString() },
        { "dnsZone.name", f.dnsZone ? fromStd(f.dnsZone->name) : QString() },
        { "dnsZone.otherAddress", f.dnsZone ? fromStd(f.dnsZone->otherAddress.value_or("")) : QString() },
        { "dnsZone.dkimSelector", f.dnsZone ? fromStd(f.dnsZone->dkimSelector.value_or("")) : QString() },
    };
    for (const auto& [key, text] : fields) {
        if (hasControlCharacter(text))
            refuse(QStringLiteral("The value of %1 holds a control character.").arg(where(index, key)));
    }
}

// Fields are read in a fixed order and the first problem ends the reading, so an entry with
// several mistakes reports one. Keys that are not asked for are ignored.
Favourite decodeFavourite(const SortedJson& object, int index, FavouritesReading reading)
{
    if (!object.is_object())
        refuse(QStringLiteral("Favourite %1 is not an object.").arg(index + 1));
    Favourite f;
    const QString idText = requiredText(object, index, "id");
    f.id = QUuid::fromString(idText);
    // fromString gives a null id for text it cannot read, so an all-zero UUID is refused as well.
    // It also accepts the form in braces, which has 38 characters; the length of 36 (32 digits and
    // 4 hyphens) leaves the plain form.
    if (f.id.isNull() || idText.size() != 36)
        refuse(QStringLiteral("The id of favourite %1 is not a UUID.").arg(index + 1));
    f.name = requiredText(object, index, "name");
    const QString kindText = requiredText(object, index, "kind");
    const auto kind = fromRawValue(kindText.toStdString(), coding::Tag<FavouriteKind> {});
    if (!kind)
        refuse(QStringLiteral("The kind “%1” of favourite %2 is unknown.").arg(kindText).arg(index + 1));
    f.kind = *kind;
    f.host = requiredText(object, index, "host");
    f.port = requiredText(object, index, "port");
    f.serverName = requiredText(object, index, "serverName");
    if (auto starttls = optionalText(object, index, "starttls")) {
        f.starttls = protocol::fromRawValue(starttls->toStdString(), coding::Tag<protocol::STARTTLSProtocol> {});
        // A text that is present but unknown is refused; reading it as absent would silently turn
        // the favourite into a different check.
        if (!f.starttls)
            refuse(QStringLiteral("The STARTTLS protocol “%1” of favourite %2 is unknown.").arg(*starttls).arg(index + 1));
    }
    f.checkRevocation = requiredBool(object, index, "checkRevocation");
    f.connectAddress = requiredText(object, index, "connectAddress");
    f.compareWithoutSNI = requiredBool(object, index, "compareWithoutSNI");
    f.path = requiredText(object, index, "path");
    f.anchorPEM = optionalText(object, index, "anchorPEM");
    f.anchorName = optionalText(object, index, "anchorName");
    const QString addedText = requiredText(object, index, "added");
    const auto added = parseAdded(addedText);
    if (!added)
        refuse(QStringLiteral("The date “%1” of favourite %2 is not an internet date and time.").arg(addedText).arg(index + 1));
    f.added = *added;
    // These three are read whatever the kind is, and nothing here requires the matching one to be
    // present. Code that uses a favourite must therefore test the optional and not conclude from
    // the kind that it is filled.
    f.dnsLookup = optionalRecord<DNSWindowState::Lookup>(object, index, "dnsLookup");
    f.dnsPropagation = optionalRecord<DNSWindowState::Propagation>(object, index, "dnsPropagation");
    f.dnsZone = optionalRecord<DNSWindowState::Zone>(object, index, "dnsZone");
    // Runs last because it inspects the finished favourite, sub-states included.
    if (reading == FavouritesReading::imported)
        refuseControls(f, index);
    return f;
}

// The order of the assignments does not matter for the file, as the object sorts its keys.
SortedJson encodeFavourite(const Favourite& f)
{
    SortedJson object = SortedJson::object();
    // Without braces the id has the 36 characters decodeFavourite demands; the upper case makes no
    // difference when it is read back.
    object["id"] = f.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    object["name"] = f.name.toStdString();
    object["kind"] = std::string(rawValue(f.kind));
    object["host"] = f.host.toStdString();
    object["port"] = f.port.toStdString();
    object["serverName"] = f.serverName.toStdString();
    if (f.starttls)
        object["starttls"] = std::string(protocol::rawValue(*f.starttls));
    object["checkRevocation"] = f.checkRevocation;
    object["connectAddress"] = f.connectAddress.toStdString();
    object["compareWithoutSNI"] = f.compareWithoutSNI;
    object["path"] = f.path.toStdString();
    if (f.anchorPEM)
        object["anchorPEM"] = f.anchorPEM->toStdString();
    if (f.anchorName)
        object["anchorName"] = f.anchorName->toStdString();
    object["added"] = formatAdded(f.added).toStdString();
    if (f.dnsLookup)
        object["dnsLookup"] = sortedJson(*f.dnsLookup);
    if (f.dnsPropagation)
        object["dnsPropagation"] = sortedJson(*f.dnsPropagation);
    if (f.dnsZone)
        object["dnsZone"] = sortedJson(*f.dnsZone);
    return object;
}

QString starttlsTitle(protocol::STARTTLSProtocol protocol)
{
    return fromStd(std::string(protocol::displayName(protocol)));
}

} // namespace

std::string_view rawValue(FavouriteKind kind)
{
    return rowOf(kind).raw;
}

std::optional<FavouriteKind> fromRawValue(std::string_view text, coding::Tag<FavouriteKind>)
{
    for (const KindRow& row : kindRows) {
        if (row.raw == text)
            return row.kind;
    }
    return std::nullopt;
}

ToolKind toolKind(FavouriteKind kind)
{
    return rowOf(kind).tool;
}

// Each tool stands in one row at most, so the first match is the only one.
std::optional<FavouriteKind> favouriteKind(ToolKind tool)
{
    for (const KindRow& row : kindRows) {
        if (row.tool == tool)
            return row.kind;
    }
    return std::nullopt;
}

// Depends on the enum's order: dnsLookup and whatever follows it count as DNS. A kind that is not
// DNS must be placed before dnsLookup.
bool isDNSKind(FavouriteKind kind)
{
    return kind >= FavouriteKind::dnsLookup;
}

Favourite::ReplayKey Favourite::replayKey() const
{
    ReplayKey key;
    key.kind = kind;
    key.host = composed(host);
    key.port = composed(port);
    key.serverName = composed(serverName);
    key.starttls = starttls;
    key.checkRevocation = checkRevocation;
    key.connectAddress = composed(connectAddress);
    key.compareWithoutSNI = compareWithoutSNI;
    key.path = composed(path);
    key.anchorPEM = composed(anchorPEM);
    // Stays empty for a favourite without sub-states, so server checks are told apart by the
    // fields above alone.
    QStringList parts;
    if (dnsLookup)
        parts << dnsKeyText(*dnsLookup);
    if (dnsPropagation)
        parts << dnsKeyText(*dnsPropagation);
    if (dnsZone)
        parts << dnsKeyText(*dnsZone);
    key.dns = parts.join(QLatin1Char('|'));
    return key;
}

// Mixes in the same fields that the key's equality compares, so equal keys hash alike. A field
// added to ReplayKey should be added here too, or keys that differ only in it will collide.
size_t qHash(const Favourite::ReplayKey& key, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, int(key.kind));
    seed = combine(seed, key.host);
    seed = combine(seed, key.port);
    seed = combine(seed, key.serverName);
    // Shifted by one so that a protocol whose value is 0 does not hash like no protocol at all.
    seed = combine(seed, key.starttls ? int(*key.starttls) + 1 : 0);
    seed = combine(seed, key.checkRevocation);
    seed = combine(seed, key.connectAddress);
    seed = combine(seed, key.compareWithoutSNI);
    seed = combine(seed, key.path);
    seed = combine(seed, key.anchorPEM.value_or(QString()));
    // The line before hashes an absent and an empty certificate alike; this one separates them.
    seed = combine(seed, key.anchorPEM.has_value());
    seed = combine(seed, key.dns);
    return seed;
}

// The sub-state that is present picks the wording, tested in the order zone, propagation, lookup;
// each of these returns early, and a favourite without any is described as a server check.
QStringList Favourite::summaryLines(const ResolverCatalogue* resolvers) const
{
    QStringList lines;
    const QString toolTitle = fromStd(std::string(title(toolKind(kind))));
    if (dnsZone) {
        lines << QStringLiteral("Zone: ") + fromStd(dnsZone->name);
        lines << resolverLine(dnsZone->resolver, resolvers);
        if (dnsZone->dkimSelector && !dnsZone->dkimSelector->empty())
            lines << QStringLiteral("DKIM selector: ") + fromStd(*dnsZone->dkimSelector);
        return lines;
    }
    if (dnsPropagation) {
        lines << QStringLiteral("Propagation: ") + fromStd(dnsPropagation->name) + QLatin1Char(' ')
                + fromStd(dnsPropagation->type);
        if (!dnsPropagation->expected.empty())
            lines << QStringLiteral("Expected value: ") + fromStd(dnsPropagation->expected);
        return lines;
    }
    if (dnsLookup) {
        lines << toolTitle + QStringLiteral(": ") + fromStd(dnsLookup->name) + QLatin1Char(' ')
                + fromStd(dnsLookup->type);
        QString resolver = resolverLine(dnsLookup->resolver, resolvers);
        if (dnsLookup->otherAddress && !dnsLookup->otherAddress->empty())
            resolver += QStringLiteral(" (") + fromStd(*dnsLookup->otherAddress) + QLatin1Char(')');
        lines << resolver;
        if (kind == FavouriteKind::dnsLookupAdvanced) {
            // Lists only departures from the defaults, with an absent option counting as its
            // default: recursion is on, the transport is "udp" and the rest are off. A transport
            // "tcp" with DNSSEC set gives "Options: TCP, DNSSEC", and no departures give no line.
            QStringList options;
            if (dnsLookup->transport && *dnsLookup->transport != "udp")
                options << fromStd(*dnsLookup->transport).toUpper();
            if (dnsLookup->dnssec.value_or(false))
                options << QStringLiteral("DNSSEC");
            if (!dnsLookup->recursionDesired.value_or(true))
                options << QStringLiteral("RD off");
            if (dnsLookup->dnsClass && *dnsLookup->dnsClass == "CH")
                options << QStringLiteral("class CH");
            if (dnsLookup->queryAuthoritative.value_or(false))
                options << QStringLiteral("authoritative servers");
            if (dnsLookup->trace.value_or(false))
                options << QStringLiteral("trace");
            if (dnsLookup->compareWithSystem.value_or(false))
                options << QStringLiteral("compare with system");
            if (!options.isEmpty())
                lines << QStringLiteral("Options: ") + options.join(QStringLiteral(", "));
        }
        return lines;
    }
    QString first = toolTitle + QStringLiteral(": ") + host + QLatin1Char(':') + port;
    if (starttls)
        first += QStringLiteral(" (") + starttlsTitle(*starttls) + QLatin1Char(')');
    lines << first;
    if (!serverName.isEmpty())
        lines << QStringLiteral("Server name (SNI): ") + serverName;
    if (checkRevocation)
        lines << QStringLiteral("Also check revocation");
    // Ends here so that a standard check gets no trust anchor line.
    if (kind == FavouriteKind::standard)
        return lines;
    if (kind == FavouriteKind::advanced) {
        if (!connectAddress.isEmpty())
            lines << QStringLiteral("Connect to: ") + connectAddress;
        if (compareWithoutSNI)
            lines << QStringLiteral("Also connect without SNI");
    } else if (kind == FavouriteKind::clientAuth) {
        if (!path.isEmpty())
            lines << QStringLiteral("Path: ") + path;
        lines << QStringLiteral("Client identity: not saved — a favourite never carries a PKCS#12 or a key");
    }
    // The certificate itself decides, not its name: a name without a certificate is not shown, and
    // a certificate without a name reads "certificate".
    if (anchorPEM)
        lines << QStringLiteral("Trust anchor: ") + anchorName.value_or(QStringLiteral("certificate"))
                + QStringLiteral(", included");
    else
        lines << QStringLiteral("Trust anchor: the system trust store");
    return lines;
}

bool isBlankFavouriteName(const QString& name)
{
    // all_of is true for an empty range, which makes the empty name blank. The space category
    // includes the no-break space U+00A0 and the wide U+3000, but Unicode classes the tab as a
    // control character, hence its own test.
    return std::all_of(name.begin(), name.end(),
        [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; });
}

QDateTime favouriteDate(const Clock* clock)
{
    if (!clock)
        return QDateTime::currentDateTimeUtc();
    // Finer fractions are cut to milliseconds. The count is handed on as time since the Unix
    // epoch, so the clock must count from there.
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

// Keeps the order of the list; an empty list becomes an empty array, which decodeFavourites reads
// back as an empty list.
QByteArray encodeFavourites(const QList<Favourite>& favourites)
{
    SortedJson array = SortedJson::array();
    for (const Favourite& f : favourites)
        array.push_back(encodeFavourite(f));
    return QByteArray::fromStdString(array.dump(2));
}

Result<QList<Favourite>, QString> decodeFavourites(const QByteArray& bytes, FavouritesReading reading)
{
    SortedJson document;
    try {
        // The reader counts bytes from 1 and reports one past the end when input runs out: "[1,"
        // has 3 bytes and fails at byte 4, so it is told apart from a bad character inside. Empty
        // input fails at byte 1 and also counts as ending too soon.
        document = SortedJson::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const SortedJson::parse_error& error) {
        // The reader's own text quotes what it read, which may be any of the file's contents.
        if (error.byte > std::size_t(bytes.size()))
            return Failure { QStringLiteral("It is not JSON: it ends too soon.") };
        return Failure { QStringLiteral("It is not JSON: %1 cannot be read.").arg(lineAndColumn(bytes, error.byte)) };
    } catch (const SortedJson::exception&) {
        return Failure { QStringLiteral("It is not JSON.") };
    }
    if (!document.is_array())
        return Failure { QStringLiteral("It does not hold a list of favourites.") };
    QList<Favourite> favourites;
    // The first refused entry discards those already read. Otherwise entries keep their order in
    // the file, and no comparison between them is made, so repeated ids or equal checks are all
    // returned.
    try {
        int index = 0;
        for (const SortedJson& object : document)
            favourites.append(decodeFavourite(object, index++, reading));
    } catch (const Unreadable& unreadable) {
        return Failure { unreadable.reason };
    }
    return favourites;
}

} // namespace vantrel::app
