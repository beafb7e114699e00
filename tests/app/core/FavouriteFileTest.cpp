// The favourite record and its file: the written form, the strict reader, the replay key and the
// summary lines.
#include "core/Favourite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>

namespace vantrel::app {
namespace {

using protocol::STARTTLSProtocol;

// Takes whole seconds and fractions alike. A text that does not parse gives an invalid QDateTime,
// not a test failure.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// Fills the optional server fields too, so the written form has every server key. The path stays
// at its default and must still be written.
Favourite serverFavourite()
{
    Favourite f;
    // Lower case on purpose: the file is expected to hold the same id in capitals.
    f.id = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    f.name = QStringLiteral("mail.example.test:587 (SMTP)");
    f.kind = FavouriteKind::advanced;
    f.host = QStringLiteral("mail.example.test");
    f.port = QStringLiteral("587");
    f.serverName = QStringLiteral("smtp.example.test");
    f.starttls = STARTTLSProtocol::smtp;
    f.checkRevocation = true;
    f.connectAddress = QStringLiteral("192.0.2.7");
    f.compareWithoutSNI = true;
    f.anchorPEM = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    f.anchorName = QStringLiteral("ca.pem");
    // The half second is there to be lost, since the file keeps whole seconds.
    f.added = utc("2026-03-04T05:06:07.500Z");
    return f;
}

// A lookup with details that are easily lost: the name in the sub-state ends in a space, unlike
// `host`, and `trace` is set to false, which is not the same as absent.
Favourite lookupFavourite()
{
    Favourite f;
    f.name = QStringLiteral("example.test (MX) · advanced");
    f.kind = FavouriteKind::dnsLookupAdvanced;
    f.host = QStringLiteral("example.test");
    f.added = utc("2026-03-04T05:06:07Z");
    // The three values given here are the name, the type and the resolver; the fields set below
    // are optional ones.
    DNSWindowState::Lookup lookup { "example.test ", "MX", "builtin:quad9" };
    lookup.transport = "dot";
    lookup.dnssec = true;
    lookup.ednsSize = 1232;
    lookup.trace = false;
    f.dnsLookup = lookup;
    return f;
}

Favourite zoneFavourite()
{
    Favourite f;
    f.name = QStringLiteral("example.test zone");
    f.kind = FavouriteKind::dnsZone;
    f.host = QStringLiteral("example.test");
    f.added = utc("2026-03-04T05:06:07Z");
    f.dnsZone = DNSWindowState::Zone { "example.test", "system", std::nullopt, "" };
    return f;
}

// The expected value is part of this sub-state's required fields: the reader refuses a propagation
// without it.
Favourite propagationFavourite()
{
    Favourite f;
    f.name = QStringLiteral("example.test TXT propagation");
    f.kind = FavouriteKind::dnsPropagation;
    f.host = QStringLiteral("example.test");
    f.added = utc("2026-03-04T05:06:07Z");
    f.dnsPropagation = DNSWindowState::Propagation { "example.test", "TXT", "v=spf1 -all" };
    return f;
}

// Round trip of one favourite for each kind of content: server, lookup, zone and propagation.
// Equality covers every compared field, so a field the writer forgets shows up here once it has a
// value of its own.
TEST(FavouriteFile, AWrittenListReadsBackWithWholeSeconds)
{
    const QList<Favourite> written { serverFavourite(), lookupFavourite(), zoneFavourite(), propagationFavourite() };
    auto read = decodeFavourites(encodeFavourites(written));
    ASSERT_TRUE(read) << read.error().toStdString();
    QList<Favourite> expected = written;
    // The first favourite alone has a fraction. It is cut off, not rounded: 07.500 reads back as
    // 07, not 08.
    expected[0].added = utc("2026-03-04T05:06:07Z");
    EXPECT_EQ(read.value(), expected);
    // An empty list is a valid file and reads back as an empty list, not as an error.
    EXPECT_EQ(decodeFavourites(encodeFavourites({})).value(), QList<Favourite> {});
}

// Looks at the text line by line, because a parsed QJsonObject sorts its keys itself and would
// hide the order they were written in.
TEST(FavouriteFile, TheTextIsPrettyWithSortedKeysAndNoAbsentOptionals)
{
    const QString full = QString::fromUtf8(encodeFavourites({ serverFavourite(), lookupFavourite() }));
    // Every object's keys in order, nested ones included, one key per line.
    QStringList keys;
    // Matches an indented, quoted key at the start of a line, so a key that shared its line with
    // another would be missed and the list below would differ.
    const QRegularExpression key(QStringLiteral("^\\s+\"(\\w+)\": "));
    for (const QString& line : full.split(QLatin1Char('\n'))) {
        const auto match = key.match(line);
        if (match.hasMatch())
            keys << match.captured(1);
    }
    // The first 14 keys are those of the server favourite; the lookup's keys follow and are
    // checked in part further down.
    EXPECT_EQ(keys.mid(0, 14),
        QStringList({ "added", "anchorName", "anchorPEM", "checkRevocation", "compareWithoutSNI", "connectAddress",
            "host", "id", "kind", "name", "path", "port", "serverName", "starttls" }))
        << full.toStdString();
    EXPECT_TRUE(full.contains(QStringLiteral("\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\"")));
    EXPECT_TRUE(full.contains(QStringLiteral("\"added\": \"2026-03-04T05:06:07Z\"")));
    EXPECT_TRUE(full.contains(QStringLiteral("\"starttls\": \"smtp\"")));
    // The lookup's sub-state is an object of its own, keys sorted, absent fields left out.
    EXPECT_TRUE(full.contains(QStringLiteral("\"dnsLookup\": {\n      \"dnssec\": true,\n      "
                                             "\"ednsSize\": 1232,\n      \"name\": \"example.test \",")))
        << full.toStdString();
    EXPECT_FALSE(full.contains(QStringLiteral("otherAddress")));

    // The least a favourite can hold. The three keys gone from the 14 above are anchorName,
    // anchorPEM and starttls; the other 11 are written even when nothing was set, and the reader
    // insists on several of them.
    Favourite bare;
    bare.kind = FavouriteKind::standard;
    bare.added = utc("2026-03-04T05:06:07Z");
    const QJsonObject object
        = QJsonDocument::fromJson(encodeFavourites({ bare })).array().at(0).toObject();
    EXPECT_EQ(object.keys(),
        QStringList({ "added", "checkRevocation", "compareWithoutSNI", "connectAddress", "host", "id", "kind", "name",
            "path", "port", "serverName" }));
}

// One valid favourite object, changed by each case.
QByteArray fileWith(const std::function<void(QJsonObject&)>& change)
{
    // Starts from the writer's own output, so the change is the one difference between this file
    // and a readable one.
    QJsonObject object = QJsonDocument::fromJson(encodeFavourites({ serverFavourite() })).array().at(0).toObject();
    change(object);
    return QJsonDocument(QJsonArray { object }).toJson();
}

// Each case changes one valid favourite and says whether the file still reads. Together the cases
// fix how strict the reader is, so loosening or tightening a rule should change a row here.
TEST(FavouriteFile, TheReaderTakesTheWholeFileOrNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool readable;
    };
    // The helpers return the change as a function to be run later by fileWith(). They keep the key
    // as a pointer, which holds because the keys are string literals.
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& o) { o[QLatin1String(key)] = value; };
    };
    const auto drop = [](const char* key) { return [key](QJsonObject& o) { o.remove(QLatin1String(key)); }; };
    // Builds a lookup from the three required keys, then sets or removes one. An undefined value
    // means removal: setLookup("resolver", Undefined) leaves just the name and the type.
    const auto setLookup = [](const char* key, QJsonValue value) {
        return [key, value](QJsonObject& o) {
            QJsonObject lookup { { "name", "example.test" }, { "type", "A" }, { "resolver", "system" } };
            if (value.isUndefined())
                lookup.remove(QLatin1String(key));
            else
                lookup[QLatin1String(key)] = value;
            o[QStringLiteral("dnsLookup")] = lookup;
        };
    };
    // Types are not converted: a port of "443" reads, the number 443 does not. Null counts as
    // absent for an optional key such as starttls, but not for host. The STARTTLS and kind texts
    // must match exactly, while the id may be in either case. Dates need whole seconds, a T, a Z
    // and a real day, so 30 February fails. Unknown keys are passed over.
    const Case cases[] = {
        { "as written", [](QJsonObject&) { }, true },
        { "port as a number", set("port", 443), false },
        { "port as text", set("port", "443"), true },
        { "starttls null", set("starttls", QJsonValue::Null), true },
        { "starttls absent", drop("starttls"), true },
        { "starttls unknown", set("starttls", "tls"), false },
        { "starttls in capitals", set("starttls", "SMTP"), false },
        { "kind unknown", set("kind", "server"), false },
        { "kind missing", drop("kind"), false },
        { "name missing", drop("name"), false },
        { "host null", set("host", QJsonValue::Null), false },
        { "checkRevocation as text", set("checkRevocation", "true"), false },
        { "compareWithoutSNI missing", drop("compareWithoutSNI"), false },
        { "path missing", drop("path"), false },
        { "id in lower case", set("id", "0f8fad5b-d9cb-469f-a165-70867728950e"), true },
        { "id not a UUID", set("id", "0f8fad5b-d9cb-469f-a165"), false },
        { "id in braces", set("id", "{0F8FAD5B-D9CB-469F-A165-70867728950E}"), false },
        { "added with a fraction", set("added", "2026-03-04T05:06:07.5Z"), false },
        { "added with an offset", set("added", "2026-03-04T05:06:07+01:00"), false },
        { "added not a day", set("added", "2026-02-30T05:06:07Z"), false },
        { "added as seconds", set("added", 1700000000), false },
        { "added without its zone", set("added", "2026-03-04T05:06:07"), false },
        { "added with a space for the T", set("added", "2026-03-04 05:06:07Z"), false },
        { "added in other digits", set("added", QString::fromUtf16(u"\u0662026-03-04T05:06:07Z")), false },
        { "anchorPEM as a number", set("anchorPEM", 1), false },
        { "an unknown key", set("colour", "blue"), true },
        { "lookup complete", setLookup("trace", true), true },
        { "lookup without resolver", setLookup("resolver", QJsonValue::Undefined), false },
        { "lookup flag as text", setLookup("dnssec", "yes"), false },
        { "lookup as text", set("dnsLookup", "example.test"), false },
        { "zone without optionals",
            set("dnsZone", QJsonObject { { "name", "example.test" }, { "resolver", "system" } }), true },
        { "propagation without expected",
            set("dnsPropagation", QJsonObject { { "name", "example.test" }, { "type", "A" } }), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = decodeFavourites(fileWith(c.change));
        // The error is read just for an unreadable file, as a readable one has none to show.
        EXPECT_EQ(read.ok(), c.readable) << (read.ok() ? std::string() : read.error().toStdString());
    }

    // The table above tells that null can be read, not what it becomes: here it must come out as
    // no STARTTLS.
    auto nullStarttls = decodeFavourites(fileWith(set("starttls", QJsonValue::Null)));
    ASSERT_TRUE(nullStarttls);
    EXPECT_EQ(nullStarttls.value().front().starttls, std::nullopt);

    // A bad favourite after good ones spoils the file; so do texts that are not a list.
    QJsonArray mixed = QJsonDocument::fromJson(encodeFavourites({ serverFavourite(), zoneFavourite() })).array();
    // toObject() gives a copy, so the changed object has to be put back with replace() to have any
    // effect.
    QJsonObject bad = mixed.at(1).toObject();
    bad.remove(QStringLiteral("host"));
    mixed.replace(1, bad);
    // The first favourite is still good, yet the result is an error and not a list of one: a
    // caller never has to handle a partly read file.
    EXPECT_FALSE(decodeFavourites(QJsonDocument(mixed).toJson()));
    // Valid JSON of the wrong shape, such as "{}" or "[1]", is refused just like text that breaks
    // off, such as "[".
    for (const char* text : { "", "{}", "\"favourites\"", "[1]", "[", "null" })
        EXPECT_FALSE(decodeFavourites(QByteArray(text))) << text;
    EXPECT_TRUE(decodeFavourites(QByteArray(" [ ] ")));
}

// Puts one recognisable text where each kind of error happens, then checks the exact message and
// that the text is not in it. Favourites can carry certificates, so a message may tell the place
// but not the value.
TEST(FavouriteFile, AnUnreadableFileIsToldInOurWordsWithoutItsContents)
{
    // A secret-looking text the messages must never quote.
    const QByteArray secret = "MIIBszCCAVmgAwIBAgIUSecretCertificateBase64";
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    const Case cases[] = {
        { "cut inside a string", "[\n  {\n    \"anchorPEM\": \"" + secret, QStringLiteral("It is not JSON: it ends too soon.") },
        { "a stray word", "[\n  {\"name\": " + secret + "}\n]",
            QStringLiteral("It is not JSON: line 2, column 12 cannot be read.") },
        { "a lookup flag of the wrong type", fileWith([&](QJsonObject& o) {
              // The value is of the wrong type here, so the message names the key, dnssec, and the
              // favourite's place in the list, counted from 1.
              o[QStringLiteral("dnsLookup")] = QJsonObject { { "name", "example.test" }, { "type", "A" },
                  { "resolver", "system" }, { "dnssec", QString::fromLatin1(secret) } };
          }),
            QStringLiteral("The value of favourite 1, “dnsLookup” is not readable: a value has the wrong type at "
                           "“dnssec”.") },
        { "a lookup record without its resolver", fileWith([&](QJsonObject& o) {
              // Here the text is a valid name and the fault is a missing key beside it; the
              // message must not quote the neighbouring value either.
              o[QStringLiteral("dnsLookup")] = QJsonObject { { "name", QString::fromLatin1(secret) }, { "type", "A" } };
          }),
            QStringLiteral("The value of favourite 1, “dnsLookup” is not readable: the key “resolver” is missing.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both readings must give the same words, as these errors have nothing to do with control
        // characters.
        for (const FavouritesReading reading : { FavouritesReading::stored, FavouritesReading::imported }) {
            const auto read = decodeFavourites(c.bytes, reading);
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error(), c.expected);
            // Either of these two phrases would mean that a parser's own wording had been passed
            // on to the user.
            EXPECT_FALSE(read.error().contains(QStringLiteral("json."))) << read.error().toStdString();
            EXPECT_FALSE(read.error().contains(QStringLiteral("last read"))) << read.error().toStdString();
            // Looks for the first 12 characters alone, so a shortened quotation is caught as well
            // as a full one.
            EXPECT_FALSE(read.error().contains(QString::fromLatin1(secret.left(12))));
        }
    }
}

// Reads the same bytes in both ways, so the reading mode alone decides. Loading stored favourites
// stays tolerant, while a file from elsewhere is refused as a whole.
TEST(FavouriteFile, ImportedFilesRefuseControlCharactersThatStoredOnesKeep)
{
    struct Case
    {
        const char* name;
        std::function<void(QJsonObject&)> change;
    };
    // Goes beyond the ASCII control codes: delete (U+007F) and the line separator U+2028 count
    // too. The last case puts the character inside the lookup sub-state, so checking the top-level
    // texts would not be enough.
    const Case cases[] = {
        { "line break in the name", [](QJsonObject& o) { o["name"] = "Home\nserver"; } },
        { "escape in the host", [](QJsonObject& o) { o["host"] = "example.test\u001b[2J"; } },
        { "tab in the path", [](QJsonObject& o) { o["path"] = "/a\tb"; } },
        { "delete in the anchor name", [](QJsonObject& o) { o["anchorName"] = "ca\u007f.pem"; } },
        { "line separator in the server name", [](QJsonObject& o) { o["serverName"] = "a\u2028b"; } },
        { "line break in a lookup's name",
            [](QJsonObject& o) {
                o["dnsLookup"] = QJsonObject { { "name", "a\nb" }, { "type", "A" }, { "resolver", "system" } };
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = fileWith(c.change);
        EXPECT_TRUE(decodeFavourites(file, FavouritesReading::stored));
        auto imported = decodeFavourites(file, FavouritesReading::imported);
        ASSERT_FALSE(imported);
        EXPECT_TRUE(imported.error().contains(QStringLiteral("control character"))) << imported.error().toStdString();
    }
    // Accented letters and the middle dot pass, so the import rule refuses control characters and
    // not text outside ASCII.
    EXPECT_TRUE(decodeFavourites(fileWith([](QJsonObject& o) { o["name"] = "Café · ünïcode"; }),
        FavouritesReading::imported));
}

// The replay key decides whether two favourites are the same check. What merely labels a favourite
// stays out of it, and what changes the connection or the verdict goes in.
TEST(FavouriteReplayKey, OneCheckIsTheSameWhateverItsNameDateIdOrAnchorName)
{
    struct Case
    {
        const char* name;
        std::function<void(Favourite&)> change;
        bool same;
    };
    // The host is compared in a normalised Unicode form, so "e" plus U+0301 equals "é", but
    // capitals are not folded and the port's trailing space is not trimmed. The anchor's PEM text
    // counts while its file name does not.
    const Case cases[] = {
        { "another id", [](Favourite& f) { f.id = QUuid::createUuid(); }, true },
        { "another name", [](Favourite& f) { f.name = QStringLiteral("Mail"); }, true },
        { "another date", [](Favourite& f) { f.added = f.added.addDays(3); }, true },
        { "another anchor name", [](Favourite& f) { f.anchorName.reset(); }, true },
        { "host composed differently",
            [](Favourite& f) { f.host = QStringLiteral("cafe\u0301.example.test"); }, true },
        { "host in capitals", [](Favourite& f) { f.host = QStringLiteral("CAFÉ.example.test"); }, false },
        { "port with a trailing space", [](Favourite& f) { f.port = QStringLiteral("587 "); }, false },
        { "no STARTTLS", [](Favourite& f) { f.starttls.reset(); }, false },
        { "no revocation", [](Favourite& f) { f.checkRevocation = false; }, false },
        { "another connect address", [](Favourite& f) { f.connectAddress = QStringLiteral("192.0.2.8"); }, false },
        { "no anchor", [](Favourite& f) { f.anchorPEM.reset(); }, false },
        { "an empty anchor", [](Favourite& f) { f.anchorPEM = QString(); }, false },
        { "another kind", [](Favourite& f) { f.kind = FavouriteKind::clientAuth; }, false },
        { "a lookup sub-state", [](Favourite& f) { f.dnsLookup = lookupFavourite().dnsLookup; }, false },
    };
    Favourite base = serverFavourite();
    // Gives the base a host with an accent before its key is taken; the case with the combining
    // accent could not match otherwise.
    base.host = QStringLiteral("café.example.test");
    // A set finds a key by its hash first, so contains() also fails when two equal keys hash
    // differently, which a bare == would not show.
    QSet<Favourite::ReplayKey> keys { base.replayKey() };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for every case, so that changes do not add up.
        Favourite other = base;
        c.change(other);
        EXPECT_EQ(other.replayKey() == base.replayKey(), c.same);
        EXPECT_EQ(keys.contains(other.replayKey()), c.same);
    }
}

// The lookup's fields enter the key as they are stored, without trimming or defaults. The base
// name ends in a space, so "example.test" without it is another check.
TEST(FavouriteReplayKey, DNSSubStatesCountFieldByFieldWithTheirPresence)
{
    const Favourite base = lookupFavourite();
    const std::function<void(DNSWindowState::Lookup&)> changes[] = {
        [](DNSWindowState::Lookup& l) { l.dnssec = false; },
        [](DNSWindowState::Lookup& l) { l.trace.reset(); }, // false and absent differ
        [](DNSWindowState::Lookup& l) { l.name = "example.test"; },
        [](DNSWindowState::Lookup& l) { l.resolver = "system"; },
    };
    for (const auto& change : changes) {
        Favourite other = base;
        change(*other.dnsLookup);
        EXPECT_FALSE(other.replayKey() == base.replayKey());
    }
    // Dropping the whole sub-state must change the key as well, even though kind and host stay the
    // same.
    Favourite without = base;
    without.dnsLookup.reset();
    EXPECT_FALSE(without.replayKey() == base.replayKey());
    Favourite renamed = base;
    renamed.name = QStringLiteral("other");
    EXPECT_TRUE(renamed.replayKey() == base.replayKey());
    // Equal keys must have equal hashes, or a QSet would keep both of them.
    EXPECT_EQ(qHash(renamed.replayKey()), qHash(base.replayKey()));
}

// Compares the complete list of lines, so an extra line fails as much as a missing one. Lines for
// options that are off or unset are left out.
TEST(FavouriteSummary, LinesTellWhatAFavouriteReplays)
{
    struct Case
    {
        const char* name;
        std::function<Favourite()> make;
        QStringList lines;
    };
    // Sets a kind, a host and a port alone, so that any further line comes from what a case adds.
    const auto server = [](FavouriteKind kind) {
        Favourite f;
        f.kind = kind;
        f.host = QStringLiteral("example.test");
        f.port = QStringLiteral("443");
        return f;
    };
    // The port is shown even when it is 443. Standard favourites have no trust anchor line, while
    // the advanced and client auth ones always say which anchor applies.
    const Case cases[] = {
        { "standard", [&] { return server(FavouriteKind::standard); }, { "Server: example.test:443" } },
        { "standard with everything",
            [&] {
                Favourite f = server(FavouriteKind::standard);
                f.port = QStringLiteral("587");
                f.starttls = STARTTLSProtocol::smtp;
                f.serverName = QStringLiteral("mail.example.test");
                f.checkRevocation = true;
                f.anchorPEM = QStringLiteral("PEM"); // never shown for Server
                return f;
            },
            { "Server: example.test:587 (SMTP)", "Server name (SNI): mail.example.test", "Also check revocation" } },
        { "advanced without anchor",
            [&] {
                Favourite f = server(FavouriteKind::advanced);
                // A name without a PEM text is no anchor, so the line still names the system trust
                // store.
                f.anchorName = QStringLiteral("ca.pem");
                return f;
            },
            { "Server (advanced): example.test:443", "Trust anchor: the system trust store" } },
        { "advanced with everything",
            [&] {
                Favourite f = server(FavouriteKind::advanced);
                f.connectAddress = QStringLiteral("192.0.2.1");
                f.compareWithoutSNI = true;
                // With both the PEM text and a name, the line shows the name and says that the
                // certificate is included.
                f.anchorPEM = QStringLiteral("PEM");
                f.anchorName = QStringLiteral("ca.pem");
                return f;
            },
            { "Server (advanced): example.test:443", "Connect to: 192.0.2.1", "Also connect without SNI",
                "Trust anchor: ca.pem, included" } },
        { "client auth",
            [&] {
                Favourite f = server(FavouriteKind::clientAuth);
                f.path = QStringLiteral("/login");
                f.starttls = STARTTLSProtocol::sieve;
                // The PEM text has no name here, so the line falls back to the word "certificate".
                f.anchorPEM = QStringLiteral("PEM");
                return f;
            },
            { "Client Auth: example.test:443 (Sieve)", "Path: /login",
                "Client identity: not saved — a favourite never carries a PKCS#12 or a key",
                "Trust anchor: certificate, included" } },
        { "client auth without path",
            [&] { return server(FavouriteKind::clientAuth); },
            { "Client Auth: example.test:443",
                "Client identity: not saved — a favourite never carries a PKCS#12 or a key",
                "Trust anchor: the system trust store" } },
        { "lookup, options off",
            [] {
                Favourite f = lookupFavourite();
                // The resolver value "macos" is shown as "Host resolver".
                f.dnsLookup = DNSWindowState::Lookup { "example.test", "MX", "macos" };
                // UDP, recursion desired, class IN and DNSSEC off are set but count as ordinary,
                // so there is no options line at all.
                f.dnsLookup->transport = "udp";
                f.dnsLookup->recursionDesired = true;
                f.dnsLookup->dnsClass = "IN";
                f.dnsLookup->dnssec = false;
                return f;
            },
            { "Lookup (advanced): example.test MX", "Resolver: Host resolver" } },
        { "lookup, DOT and trace",
            [] {
                Favourite f = lookupFavourite();
                f.dnsLookup = DNSWindowState::Lookup { "example.test", "MX", "other" };
                // The address is shown in brackets because the resolver is "other".
                f.dnsLookup->otherAddress = "192.0.2.53";
                // Set before the transport, yet listed after it: the order of the options is fixed
                // by the summary and not by the assignments.
                f.dnsLookup->trace = true;
                f.dnsLookup->transport = "dot";
                return f;
            },
            { "Lookup (advanced): example.test MX", "Resolver: Other… (192.0.2.53)", "Options: DOT, trace" } },
        { "lookup, every option",
            [] {
                Favourite f = lookupFavourite();
                // Changes the sub-state in place, so the rest of lookupFavourite() stays. Its name
                // keeps the trailing space, hence two spaces before MX, and its EDNS size of 1232
                // gets no entry. Its resolver builtin:quad9 comes out as "System" with the null
                // argument that summaryLines() gets here.
                auto& l = *f.dnsLookup;
                l.transport = "doh";
                l.dnssec = true;
                l.recursionDesired = false;
                l.dnsClass = "CH";
                l.queryAuthoritative = true;
                l.trace = true;
                l.compareWithSystem = true;
                return f;
            },
            { "Lookup (advanced): example.test  MX", "Resolver: System",
                "Options: DOH, DNSSEC, RD off, class CH, authoritative servers, trace, compare with system" } },
        { "basic lookup shows no options",
            [] {
                Favourite f = lookupFavourite();
                // The sub-state still has DNSSEC and DOT set. The kind decides what is shown, so
                // the basic lookup leaves them out.
                f.kind = FavouriteKind::dnsLookup;
                return f;
            },
            { "Lookup: example.test  MX", "Resolver: System" } },
        { "zone", [] { return zoneFavourite(); }, { "Zone: example.test", "Resolver: System" } },
        { "zone with a selector",
            [] {
                Favourite f = zoneFavourite();
                f.dnsZone->dkimSelector = "mail";
                // The resolver is still "system", so this address is not shown: it matters just
                // for "other".
                f.dnsZone->otherAddress = "192.0.2.53";
                return f;
            },
            { "Zone: example.test", "Resolver: System", "DKIM selector: mail" } },
        { "propagation",
            [] { return propagationFavourite(); },
            { "Propagation: example.test TXT", "Expected value: v=spf1 -all" } },
        { "a DNS favourite without its sub-state",
            [&] { return server(FavouriteKind::dnsZone); },
            { "Zone: example.test:443", "Trust anchor: the system trust store" } },
    };
    // The last case has a DNS kind but no sub-state. Its label comes from the kind, and the rest
    // falls back to the host, port and trust anchor lines of a server favourite instead of reading
    // an absent value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make().summaryLines(nullptr), c.lines);
    }
}

// Checks that two mappings can be undone: a kind to its text and back, and a kind to its tool and
// back. Two kinds that shared a text or a tool could not both come back as themselves.
TEST(FavouriteKinds, EachKindReplaysItsToolAndReadsBackFromItsText)
{
    // Goes through the list of kinds, so a kind added to that list is tested without a change
    // here.
    for (FavouriteKind kind : allFavouriteKinds) {
        EXPECT_EQ(fromRawValue(rawValue(kind), coding::Tag<FavouriteKind> {}), kind);
        EXPECT_EQ(favouriteKind(toolKind(kind)), kind);
    }
    // Fixed pairs are needed besides the loop, because two kinds swapped in both directions would
    // still come back right.
    EXPECT_EQ(toolKind(FavouriteKind::clientAuth), ToolKind::clientAuth);
    EXPECT_EQ(toolKind(FavouriteKind::dnsLookupAdvanced), ToolKind::dnsLookupAdvanced);
    // A tool need not have a favourite kind: the chain tool has none, so callers must be ready for
    // an empty result.
    EXPECT_EQ(favouriteKind(ToolKind::chain), std::nullopt);
    // The text is compared with its case, so a capital letter makes it unknown instead of being
    // corrected.
    EXPECT_EQ(fromRawValue("Standard", coding::Tag<FavouriteKind> {}), std::nullopt);
}

} // namespace
} // namespace vantrel::app
