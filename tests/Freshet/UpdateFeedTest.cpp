#include "Freshet/UpdateFeed.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace vantrel::freshet {
namespace {

using FeedErrorKind = UpdateFeedError::Kind;

QByteArray feedWith(const QByteArray& releases, const char* schema = "1")
{
    return QByteArray("{\"schema\": ") + schema + ", \"app\": \"Vantrel\", \"releases\": [" + releases + "]}";
}

const char* wholeRelease = R"({"version": "2.1", "build": 57, "minimumSystemVersion": "12", "date": "2026-12-01",
    "url": "https://updates.example.test/v/2.1.tar.gz", "notes": "https://updates.example.test/v/2.1.html",
    "sha256": "abc", "extra": [1, 2]})";

TEST(UpdateFeedDecode, ReadsEveryFieldAndRoundTrips)
{
    const auto feed = UpdateFeed::decode(feedWith(wholeRelease));
    ASSERT_TRUE(feed.ok()) << feed.error().description.toStdString();
    ASSERT_EQ(feed->releases.size(), 1u);
    const Release& r = feed->releases.front();
    EXPECT_EQ(feed->app, "Vantrel");
    EXPECT_EQ(r.version, "2.1");
    EXPECT_EQ(r.build, 57);
    EXPECT_EQ(r.minimumSystemVersion, "12");
    EXPECT_EQ(r.url, QUrl("https://updates.example.test/v/2.1.tar.gz"));
    EXPECT_EQ(r.notes, QUrl("https://updates.example.test/v/2.1.html"));
    EXPECT_EQ(r.sha256, QString("abc"));
    EXPECT_EQ(r.releaseDate(), QDate(2026, 12, 1));

    const auto again = UpdateFeed::decode(feed->encode());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *feed);
}

TEST(UpdateFeedDecode, FailuresAndOptionalFields)
{
    const char* bare = R"({"version": "1", "build": 3, "minimumSystemVersion": "12", "date": "x", "url": "https://a.test/x"})";
    const char* nulls = R"({"version": "1", "build": 3, "minimumSystemVersion": "12", "date": "x", "url": "https://a.test/x",
        "notes": null, "sha256": null})";
    struct Case
    {
        const char* name;
        QByteArray document;
        std::optional<FeedErrorKind> failure; // none: decodes
        std::int64_t schema = 0;
    };
    const Case cases[] = {
        {"schema 2 whatever else it holds", R"({"schema": 2, "releases": "no"})", FeedErrorKind::unsupportedSchema, 2},
        {"schema 0", feedWith("", "0"), FeedErrorKind::unsupportedSchema, 0},
        {"schema as text", feedWith("", "\"1\""), FeedErrorKind::malformed},
        {"schema as a fraction", feedWith("", "1.5"), FeedErrorKind::malformed},
        {"schema beyond 64 bits", feedWith("", "18446744073709551615"), FeedErrorKind::malformed},
        {"no schema", R"({"app": "V", "releases": []})", FeedErrorKind::malformed},
        {"not JSON", "<html>", FeedErrorKind::malformed},
        {"not an object", "[1]", FeedErrorKind::malformed},
        {"empty", "", FeedErrorKind::malformed},
        {"no app", R"({"schema": 1, "releases": []})", FeedErrorKind::malformed},
        {"releases not a list", R"({"schema": 1, "app": "V", "releases": {}})", FeedErrorKind::malformed},
        {"build as text", feedWith(R"({"version": "1", "build": "57", "minimumSystemVersion": "12", "date": "x", "url": "https://a.test/x"})"), FeedErrorKind::malformed},
        {"url missing", feedWith(R"({"version": "1", "build": 5, "minimumSystemVersion": "12", "date": "x"})"), FeedErrorKind::malformed},
        {"url not a URL", feedWith(R"({"version": "1", "build": 5, "minimumSystemVersion": "12", "date": "x", "url": "http://a b"})"), FeedErrorKind::malformed},
        {"url empty", feedWith(R"({"version": "1", "build": 5, "minimumSystemVersion": "12", "date": "x", "url": ""})"), FeedErrorKind::malformed},
        {"notes a number", feedWith(R"({"version": "1", "build": 5, "minimumSystemVersion": "12", "date": "x", "url": "https://a.test/", "notes": 4})"), FeedErrorKind::malformed},
        {"a release not an object", feedWith("7"), FeedErrorKind::malformed},
        {"nested past the reader's depth", feedWith(QByteArray(100000, '[') + QByteArray(100000, ']')), FeedErrorKind::malformed},
        {"empty list", feedWith(""), std::nullopt},
        {"no notes nor checksum", feedWith(bare), std::nullopt},
        {"null notes and checksum", feedWith(nulls), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto feed = UpdateFeed::decode(c.document);
        if (!c.failure) {
            ASSERT_TRUE(feed.ok()) << feed.error().description.toStdString();
            for (const Release& r : feed->releases) {
                EXPECT_FALSE(r.notes);
                EXPECT_FALSE(r.sha256);
            }
            continue;
        }
        ASSERT_FALSE(feed.ok());
        EXPECT_EQ(feed.error().kind, *c.failure);
        if (*c.failure == FeedErrorKind::unsupportedSchema)
            EXPECT_EQ(feed.error().schema, c.schema);
        else
            EXPECT_FALSE(feed.error().description.isEmpty());
    }
}

TEST(UpdateFeedReleases, SortedNewestAndByBuild)
{
    UpdateFeed feed;
    for (auto [build, version] : {std::pair{5, "a"}, {9, "first nine"}, {7, "c"}, {9, "second nine"}})
        feed.releases.push_back(Release{version, build, "12", "2026-01-01", QUrl("https://a.test/"), {}, {}});
    std::vector<QString> order;
    for (const Release& r : feed.sortedReleases())
        order.push_back(r.version);
    EXPECT_EQ(order, (std::vector<QString>{"first nine", "second nine", "c", "a"}));
    EXPECT_EQ(feed.newestRelease()->version, "first nine");
    EXPECT_EQ(feed.release(9)->version, "first nine");
    EXPECT_FALSE(feed.release(8));
    EXPECT_FALSE(UpdateFeed{}.newestRelease());
}

TEST(SystemVersionParse, AcceptsOneToThreeNumbers)
{
    struct Case
    {
        const char* text;
        std::optional<SystemVersion> expected;
    };
    const Case cases[] = {
        {"14", SystemVersion{14, 0, 0}},
        {" 13.5 \n", SystemVersion{13, 5, 0}},
        {"+14", SystemVersion{14, 0, 0}},
        {"13.5.1", SystemVersion{13, 5, 1}},
        {"007.010", SystemVersion{7, 10, 0}},
        {"9223372036854775807", SystemVersion{INT64_MAX, 0, 0}},
        {"13.", std::nullopt},
        {"13..1", std::nullopt},
        {"13.5.1.2", std::nullopt},
        {"-1", std::nullopt},
        {"13.x", std::nullopt},
        {"", std::nullopt},
        {"1 3", std::nullopt},
        {"++1", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"\u0661\u0662", std::nullopt}, // Arabic-Indic digits are not ASCII digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SystemVersion::parse(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(SystemVersionParse, OrderAndDescription)
{
    const auto v = [](const char* text) { return *SystemVersion::parse(QString::fromLatin1(text)); };
    EXPECT_EQ(v("13.5"), v("13.5.0"));
    EXPECT_LT(v("13.5"), v("13.10"));
    EXPECT_LT(v("13.10.9"), v("14"));
    EXPECT_EQ(v("13.0.1").description(), "13.0.1");
    EXPECT_EQ(v("13.0.0").description(), "13");
    EXPECT_EQ(v("13.5.0").description(), "13.5");
    EXPECT_EQ(v("013.05").description(), "13.5");

    Release release{"2", 2, "13.5", "2026-02-30", QUrl("https://a.test/"), {}, {}};
    EXPECT_TRUE(release.isSupported(v("13.5")));
    EXPECT_FALSE(release.isSupported(v("13.4.9")));
    EXPECT_FALSE(release.releaseDate()); // no 30 February
    release.minimumSystemVersion = "thirteen";
    EXPECT_FALSE(release.isSupported(v("99")));
}

TEST(AppInfoRead, FallbacksAndBuildNumbers)
{
    struct Case
    {
        const char* name;
        QVariantMap info;
        AppInfo expected;
    };
    const Case cases[] = {
        {"everything", {{"displayName", "Vantrel Pro"}, {"name", "Vantrel"}, {"version", "2.1"}, {"build", "57"}},
            {"Vantrel Pro", "2.1", 57}},
        {"no display name", {{"name", "Vantrel"}, {"version", "2.1"}, {"build", "057"}}, {"Vantrel", "2.1", 57}},
        {"nothing", {}, {"Tool", "0", 0}},
        {"dotted build", {{"build", "1.2.3"}}, {"Tool", "0", 0}},
        {"build with letters", {{"build", "12a"}}, {"Tool", "0", 0}},
        {"empty build", {{"build", ""}}, {"Tool", "0", 0}},
        {"signed build", {{"build", "+12"}}, {"Tool", "0", 12}},
        {"values that are not text", {{"name", 5}, {"version", 2.1}, {"build", 57}}, {"Tool", "0", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppInfo::fromInfo(c.info, QStringLiteral("/opt/Tool.app")), c.expected);
    }
    EXPECT_EQ((AppInfo{"Vantrel", "2.1", 57}).displayVersion(), "2.1 (57)");
}

TEST(OsRelease, NameAndVersion)
{
    QTemporaryDir dir;
    const auto read = [&dir](const char* content) {
        const QString path = dir.filePath(QStringLiteral("os-release"));
        std::ofstream(path.toStdString(), std::ios::trunc) << content;
        return readOsRelease(path);
    };
    EXPECT_EQ(read("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"),
        (SystemInfo{"Debian GNU/Linux", {12, 0, 0}}));
    EXPECT_EQ(read("# comment\nNAME=Ubuntu\nVERSION_ID='22.04'\n"), (SystemInfo{"Ubuntu", {22, 4, 0}}));
    EXPECT_EQ(read("NAME=\"Arch \\\"Linux\\\"\"\n"), (SystemInfo{"Arch \"Linux\"", {}}));
    EXPECT_EQ(readOsRelease(dir.filePath(QStringLiteral("missing"))), (SystemInfo{"Linux", {}}));
}

} // namespace
} // namespace vantrel::freshet
