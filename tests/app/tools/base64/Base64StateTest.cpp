// The Base64 tool's state: the direction the input chooses, encoding and decoding against the
// system's own base64 programs, the problems, and what the window asks of it.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/core/FakeServices.h"
#include "app/core/ModelTesting.h"
#include "core/WindowModel.h"
#include "tools/base64/Base64State.h"
#include "app/tools/base64/Base64Testing.h"
#include "support/Files.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using Mode = Base64State::Mode;
using Wrap = Base64State::Wrap;

// The full wording is compared, so a change to the tool's message has to be made here too. The
// decoding cases use this one for text that does not decode and the next one for bytes that are
// not UTF-8.
const QString notBase64Problem = QStringLiteral(
    "The input is not base64: only A\u2013Z, a\u2013z, 0\u20139, + / (or - _) and = are allowed, in groups of four.");
const QString binaryProblem = QStringLiteral("The input is binary, not base64 text.");

// Every byte value, then a stretch that is neither text nor repetitive: a binary file as people have them.
QByteArray base64Binary(qsizetype size)
{
    // The first 256 bytes count up from 0, so a sample of any length above zero begins with a zero
    // byte. That is enough to keep the tool from treating it as text or as base64. Later bytes are
    // the top eight bits of a generator with a fixed seed, so each run gets the same data; its
    // unsigned arithmetic wraps by definition.
    QByteArray bytes;
    std::uint32_t x = 0x9E3779B9u;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        bytes.append(char(i < 256 ? i : int(x >> 24)));
    }
    return bytes;
}

QString withoutTrailingNewline(const QByteArray& output)
{
    // Base64 programs may end their output with a line break, while the tool puts breaks only
    // between lines. Dropping the trailing ones lets the two be compared exactly. The output is
    // ASCII, so reading it as Latin-1 loses nothing.
    QByteArray out = output;
    while (out.endsWith('\n'))
        out.chop(1);
    return QString::fromLatin1(out);
}

SlotInput base64File(const QString& name, const QByteArray& data)
{
    // Each call gets a fresh id, so two files with equal names and data are still distinct inputs.
    return { QUuid::createUuid(), name, data };
}

TEST(Base64State, TypedTextChoosesTheDirection)
{
    // Apart from line breaks and spaces, this text is made of letters, digits and hyphens, all of
    // which URL-safe base64 may contain. The alphabet alone would therefore not rule it out, which
    // makes it a real test of the PEM exception.
    const QString pem = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIUQ2Vy\n-----END CERTIFICATE-----\n");
    struct Case
    {
        const char* name;
        QString text;
        Mode mode;
        // A case fills in either the encoded or the decoded result; the other stays nullopt, so a
        // result left over from the opposite direction fails the comparison.
        std::optional<QString> encoded;
        std::optional<QByteArray> decoded;
        QString status;
    };
    // The threshold is eight characters after trimming. "aGVsbG8" has seven and is encoded, its 7
    // bytes giving 12 characters; "QQ==    " has eight but trims to four, so it is encoded with
    // its spaces. In "-_-_-_-_" each group of four gives the three bytes fb ff bf, which makes six
    // bytes in all.
    const Case cases[] = {
        { "a word", "hello", Mode::encode, "aGVsbG8=", std::nullopt, "Encoded: 8 characters" },
        { "eight base64 characters", "aGVsbG8=", Mode::decode, std::nullopt, "hello", "Decoded: 5 bytes" },
        { "seven are too few", "aGVsbG8", Mode::encode, "YUdWc2JHOA==", std::nullopt, "Encoded: 12 characters" },
        { "a data address", "data:text/plain;base64,aGVsbG8=", Mode::decode, std::nullopt, "hello",
            "Decoded: 5 bytes" },
        { "lines and spaces", "aGVs\n bG8gd29y\nbGQ=\n", Mode::decode, std::nullopt, "hello world",
            "Decoded: 11 bytes" },
        { "URL-safe without padding", "-_-_-_-_", Mode::decode, std::nullopt, QByteArray::fromHex("fbffbffbffbf"),
            "Decoded: 6 bytes" },
        { "four characters and spaces", "QQ==    ", Mode::encode, "UVE9PSAgICA=", std::nullopt, "Encoded: 12 characters" },
        { "PEM is never taken for base64", pem, Mode::encode, QString::fromLatin1(pem.toUtf8().toBase64()),
            std::nullopt, QStringLiteral("Encoded: %1 characters").arg(pem.toUtf8().toBase64().size()) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base64State s;
        // The state starts in the opposite direction, so the expected mode can come only from the
        // text and not from a default that happens to match.
        s.setMode(c.mode == Mode::encode ? Mode::decode : Mode::encode);
        s.setText(c.text);
        EXPECT_EQ(s.mode(), c.mode);
        EXPECT_EQ(s.encoded(), c.encoded);
        EXPECT_EQ(s.decoded(), c.decoded);
        EXPECT_EQ(s.problem(), std::nullopt);
        EXPECT_EQ(s.statusLine(), c.status);
    }

    Base64State s;
    s.setText(QStringLiteral("aGVsbG8="));
    EXPECT_EQ(s.decodedText(), QStringLiteral("hello"));
    // Plain text has no container format, so the status line ends after the byte count.
    EXPECT_EQ(s.decodedFormat(), std::nullopt);
    // Decoding by hand a text too short to choose decoding itself.
    s.setText(QStringLiteral("  QQ==  "));
    EXPECT_EQ(s.mode(), Mode::encode) << "fewer than 8 characters once trimmed";
    // The threshold applies to the automatic choice alone. By hand, the four characters decode to
    // one byte, and the spaces around them are ignored.
    s.setMode(Mode::decode);
    EXPECT_EQ(s.decoded(), QByteArray("A"));
    EXPECT_EQ(s.statusLine(), QStringLiteral("Decoded: 1 byte"));
}

TEST(Base64State, TheChosenDirectionCanBeOverriddenAndChosenAgain)
{
    Base64State s;
    s.setText(QStringLiteral("aGVsbG8="));
    ASSERT_EQ(s.mode(), Mode::decode);

    // The input is now treated as eight plain characters, so encoding it gives 12 characters. The
    // old decoded value has to go, since the result follows the direction in force.
    s.setMode(Mode::encode);
    EXPECT_EQ(s.encoded(), QStringLiteral("YUdWc2JHOD0="));
    EXPECT_EQ(s.decoded(), std::nullopt);

    // Choosing the direction already chosen recomputes and keeps the result.
    QSignalSpy results(&s, &Base64State::resultChanged);
    s.setMode(Mode::encode);
    EXPECT_EQ(s.encoded(), QStringLiteral("YUdWc2JHOD0="));
    EXPECT_EQ(results.count(), 0);

    // The next keystroke lets the text choose again.
    s.setText(QStringLiteral("aGVsbG8gdA=="));
    EXPECT_EQ(s.mode(), Mode::decode);
    EXPECT_EQ(s.decoded(), QByteArray("hello t"));

    // Text that is not base64 switches back to encoding.
    s.setText(QStringLiteral("aGVsbG8gdA==!"));
    EXPECT_EQ(s.mode(), Mode::encode);
    EXPECT_TRUE(s.encoded().has_value());
}

TEST(Base64State, WrapAndURLSafeShapeTheEncodedText)
{
    Base64State s;
    // These two bytes split into the six-bit values 62, 63 and 60, written "+/8" in the standard
    // alphabet. They show both characters that URL-safe output replaces, and the single "=" that
    // it drops.
    s.open(base64File(QStringLiteral("two.bin"), QByteArray::fromHex("fbff")));
    EXPECT_EQ(s.encoded(), QStringLiteral("+/8="));
    s.setUrlSafe(true);
    EXPECT_EQ(s.encoded(), QStringLiteral("-_8"));

    // The options outlive a change of file, so URL-safe is switched off before the line lengths
    // are checked.
    s.setUrlSafe(false);
    s.open(base64File(QStringLiteral("hundred.bin"), base64Binary(100)));
    s.setWrap(Wrap::pem);
    // 100 bytes encode to 136 characters, which fill lines of 64, 64 and 8. The two breaks between
    // them count too, giving the 138 in the status line; there is no break after the last line.
    const QStringList lines = s.encoded()->split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 64);
    EXPECT_EQ(lines[1].size(), 64);
    EXPECT_EQ(lines[2].size(), 8);
    EXPECT_EQ(s.statusLine(), QStringLiteral("Encoded: 138 characters"));

    // The options play no part in decoding.
    Base64State d;
    d.setWrap(Wrap::mime);
    d.setUrlSafe(true);
    // The input lacks its padding and uses the URL-safe alphabet. Decoding accepts both by itself,
    // and the wrap setting does not disturb it.
    d.setText(QStringLiteral("-_8"));
    EXPECT_EQ(d.mode(), Mode::encode) << "three characters are too few to choose decoding";
    d.setMode(Mode::decode);
    EXPECT_EQ(d.decoded(), QByteArray::fromHex("fbff"));
}

// The system's base64 and basenc give what the tool gives, both ways, for binary files of sizes
// around the three-byte groups and the line lengths.
TEST(Base64State, RoundTripsMatchTheSystemPrograms)
{
    const QString base64 = QStandardPaths::findExecutable(QStringLiteral("base64"));
    // Without this program there is nothing to compare with, so the test stops here. The second
    // program is optional, and the URL-safe comparison is left out where it is missing.
    ASSERT_FALSE(base64.isEmpty()) << "the coreutils base64 program is needed";
    const QString basenc = QStandardPaths::findExecutable(QStringLiteral("basenc"));

    // Sizes 1 to 3 cover both paddings and the full group. 48 bytes fill one 64-character line and
    // 57 bytes one 76-character line, so their neighbours show whether a break appears exactly
    // when a further character needs it.
    for (qsizetype size : { 1, 2, 3, 47, 48, 49, 57, 58, 256, 1000, 4099 }) {
        SCOPED_TRACE(size);
        const QByteArray bytes = base64Binary(size);
        Base64State s;
        s.open(base64File(QStringLiteral("data.bin"), bytes));
        ASSERT_EQ(s.mode(), Mode::encode) << "binary bytes are encoded";

        // A width of 0 turns wrapping off in the system program, which matches the tool's default.
        EXPECT_EQ(*s.encoded(), withoutTrailingNewline(testing::base64Run(base64, { QStringLiteral("-w"), QStringLiteral("0") }, bytes)));
        s.setWrap(Wrap::pem);
        EXPECT_EQ(*s.encoded(), withoutTrailingNewline(testing::base64Run(base64, { QStringLiteral("-w"), QStringLiteral("64") }, bytes)));
        s.setWrap(Wrap::mime);
        // The raw output, with its final line break, is kept because it serves below as pasted and
        // opened input.
        const QByteArray wrapped = testing::base64Run(base64, {}, bytes);
        EXPECT_EQ(*s.encoded(), withoutTrailingNewline(wrapped)) << "base64 wraps at 76 by default";
        // Wrapping is switched off again because the URL-safe comparison and the last check both
        // work on a single line.
        s.setWrap(Wrap::none);

        if (!basenc.isEmpty()) {
            s.setUrlSafe(true);
            QString urlSafe = withoutTrailingNewline(
                testing::base64Run(basenc, { QStringLiteral("--base64url"), QStringLiteral("-w"), QStringLiteral("0") }, bytes));
            // The program pads its URL-safe output and the tool does not, so the padding is
            // removed before they are compared.
            while (urlSafe.endsWith(QLatin1Char('=')))
                urlSafe.chop(1);
            EXPECT_EQ(*s.encoded(), urlSafe);

            // What the tool wrote URL-safe, the system reads back once padded.
            QByteArray padded = s.encoded()->toLatin1();
            while (padded.size() % 4)
                padded.append('=');
            EXPECT_EQ(testing::base64Run(basenc, { QStringLiteral("--base64url"), QStringLiteral("-d") }, padded), bytes);
            s.setUrlSafe(false);
        }

        // The system's wrapped output, pasted or opened, is decoded back to the same bytes.
        Base64State back;
        back.setText(QString::fromLatin1(wrapped));
        // Samples of one to three bytes encode to four characters, below the threshold, so
        // decoding has to be chosen by hand. The next size in the list, 47 bytes, gives 64
        // characters and chooses it by itself.
        if (size >= 6) {
            EXPECT_EQ(back.mode(), Mode::decode);
        } else {
            back.setMode(Mode::decode);
        }
        EXPECT_EQ(back.decoded(), bytes);
        // The pasted text is still set at this point, and the file takes its place as the input.
        // The direction is set again because opening a file lets its content choose, and the
        // smallest samples are too short for decoding.
        back.open(base64File(QStringLiteral("data.b64"), wrapped));
        back.setMode(Mode::decode);
        EXPECT_EQ(back.decoded(), bytes);
        EXPECT_EQ(back.decodedText(), std::nullopt) << "every byte value is not text";

        // And the tool's encoding decodes with the system's program.
        EXPECT_EQ(testing::base64Run(base64, { QStringLiteral("-d") }, s.encoded()->toLatin1()), bytes);
    }
}

TEST(Base64State, InputThatDoesNotDecodeGivesTheProblem)
{
    struct Case
    {
        const char* name;
        QByteArray input;
        QString problem;
    };
    // Five characters leave one over after a group of four, and its six bits cannot make a byte.
    // Padding is valid at the end alone, and input that is blank or empty has nothing to decode.
    // The last case holds ff, which cannot occur in UTF-8, so it is reported as binary and not as
    // a wrong character.
    const Case cases[] = {
        { "five characters", "abcde", notBase64Problem },
        { "padding inside", "ab=c", notBase64Problem },
        { "only spaces", "     ", notBase64Problem },
        { "a foreign character", "aGVs*bG8=", notBase64Problem },
        { "an empty file", "", notBase64Problem },
        { "bytes that are not UTF-8", QByteArray::fromHex("41ff42c0"), binaryProblem },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base64State s;
        s.open(base64File(QStringLiteral("in.txt"), c.input));
        // None of these inputs chooses decoding, so the problem appears once the direction is
        // forced. A maintainer who loosens the choice will see it fail here first.
        EXPECT_EQ(s.mode(), Mode::encode);
        s.setMode(Mode::decode);
        EXPECT_EQ(s.problem(), c.problem);
        // A decoding problem leaves no result of either kind, and therefore nothing to save or
        // report.
        EXPECT_EQ(s.encoded(), std::nullopt);
        EXPECT_EQ(s.decoded(), std::nullopt);
        EXPECT_EQ(s.statusLine(), QStringLiteral("Not base64"));
        EXPECT_FALSE(s.canSave());
        EXPECT_EQ(s.report(), std::nullopt);

        // Encoding the same input always works.
        s.setMode(Mode::encode);
        EXPECT_EQ(s.problem(), std::nullopt);
        // The bytes are encoded as they are in the file, without passing through text, so the
        // non-UTF-8 case comes out intact and the empty file gives an empty string.
        EXPECT_EQ(s.encoded(), QString::fromLatin1(c.input.toBase64()));
    }

    // A direction set while there is no input is also given up at the first text. These five
    // characters do not decode, so the state goes back to encoding.
    Base64State typed;
    typed.setMode(Mode::decode);
    typed.setText(QStringLiteral("abcde"));
    EXPECT_EQ(typed.mode(), Mode::encode) << "typing lets the text choose the direction";
}

TEST(Base64State, AnEmptyFileIsAnInput)
{
    Base64State s;
    s.open(base64File(QStringLiteral("empty"), QByteArray()));
    EXPECT_TRUE(s.hasInput());
    // The comparison holds for an empty string but not for nullopt: an empty file has a result of
    // length zero, unlike a state without input, which has none.
    EXPECT_EQ(s.encoded(), QString());
    EXPECT_EQ(s.statusLine(), QStringLiteral("Encoded: 0 characters"));
    // While a file is set, the text plays no part.
    s.setText(QStringLiteral("aGVsbG8="));
    EXPECT_EQ(s.mode(), Mode::encode);
    EXPECT_EQ(s.encoded(), QString());
}

TEST(Base64State, DecodedBytesAreTextOnlyWithoutZeroBytesAndNamedByTheirFormat)
{
    // The data contains zero bytes, so it cannot be shown as text, yet its format is still
    // recognised. The two answers are independent.
    const QByteArray jks = QByteArray::fromHex("feedfeed000000020000000100000001");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        std::optional<QString> text;
        QString status;
    };
    // The first text is 11 bytes because the two German letters take two bytes each and the tick
    // takes three. The case with a zero byte needs its explicit length, or the literal would end
    // at that byte. In the Latin-1 case, e9 opens a UTF-8 sequence that is never completed. PEM
    // shows that a value can be text and have a format at once.
    const Case cases[] = {
        { "UTF-8 text", QStringLiteral("gr\u00FC\u00DFe \u2713").toUtf8(), QStringLiteral("gr\u00FC\u00DFe \u2713"),
            "Decoded: 11 bytes" },
        { "a zero byte", QByteArray("ab\0cd", 5), std::nullopt, "Decoded: 5 bytes" },
        { "Latin-1", QByteArray("caf\xE9"), std::nullopt, "Decoded: 4 bytes" },
        { "a key store", jks, std::nullopt, QStringLiteral("Decoded: 16 bytes \u00B7 JKS") },
        { "PEM text", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
            QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"),
            QStringLiteral("Decoded: 59 bytes \u00B7 PEM") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base64State s;
        s.setText(QString::fromLatin1(c.bytes.toBase64()));
        // The direction is forced so that a case tests what decoding yields, not whether the text
        // chose it.
        s.setMode(Mode::decode);
        ASSERT_EQ(s.decoded(), c.bytes);
        EXPECT_EQ(s.decodedText(), c.text);
        EXPECT_EQ(s.statusLine(), c.status);
    }
}

TEST(Base64State, DecodingACertificateNamesItsFormat)
{
    const QByteArray bytes = testing::base64DERCertificate();
    // The helper returns no bytes when openssl fails, and the checks below would then mislead, so
    // the test ends here.
    ASSERT_FALSE(bytes.isEmpty());

    Base64State s;
    s.setText(QString::fromLatin1(bytes.toBase64()));
    EXPECT_EQ(s.mode(), Mode::decode);
    EXPECT_EQ(s.decoded(), bytes);
    EXPECT_EQ(s.decodedFormat(), certificates::ContainerFormat::der);
    EXPECT_TRUE(s.statusLine().endsWith(QStringLiteral(" \u00B7 DER"))) << s.statusLine().toStdString();
    EXPECT_EQ(s.decodedText(), std::nullopt);
    const auto set = s.saveSet();
    // The optional is tested before its variant is looked into, and the assertion protects the
    // std::get below, which would throw for another alternative.
    ASSERT_TRUE(set && std::holds_alternative<FileToSave>(*set));
    // Pasted input has no file name to build on, so the name starts with "base64". Recognising DER
    // changes the status line but not the ending, which is the one for bytes.
    EXPECT_EQ(std::get<FileToSave>(*set).suggestedName, QStringLiteral("base64-decoded.bin"));
}

TEST(Base64State, AFailedOpenKeepsTheEarlierInputUntilTheNextChange)
{
    Base64State s;
    s.setText(QStringLiteral("hello"));
    // The problem sits beside the earlier text and its result instead of replacing them. This
    // differs from a decoding problem, which leaves no result.
    s.openFailed(QStringLiteral("gone.bin"), QStringLiteral("No such file or directory."));
    EXPECT_EQ(s.problem(), QStringLiteral("\u201Cgone.bin\u201D could not be read: No such file or directory."));
    EXPECT_EQ(s.text(), QStringLiteral("hello"));
    EXPECT_EQ(s.encoded(), QStringLiteral("aGVsbG8="));
    EXPECT_EQ(s.statusLine(), QStringLiteral("Not base64"));

    // Any new text recomputes the state and drops the message about the file, which no longer
    // concerns the input.
    s.setText(QStringLiteral("hello!"));
    EXPECT_EQ(s.problem(), std::nullopt);
    EXPECT_EQ(s.encoded(), QStringLiteral("aGVsbG8h"));

    // With no input the status keeps asking for one.
    Base64State empty;
    empty.openFailed(QStringLiteral("gone.bin"), QStringLiteral("Permission denied."));
    EXPECT_EQ(empty.statusLine(), QStringLiteral("Drop a file or paste text to encode or decode"));
}

TEST(Base64State, RemoveAndClearKeepTheDirectionAndOptions)
{
    Base64State s;
    s.setWrap(Wrap::mime);
    s.setUrlSafe(true);
    s.open(base64File(QStringLiteral("note.txt"), "aGVsbG8gd29ybGQ="));
    // The content chose decoding. That differs from the direction of a new state, so the check
    // after the removal can tell a kept direction from a reset one.
    ASSERT_EQ(s.mode(), Mode::decode);

    s.removeFile();
    EXPECT_EQ(s.file(), std::nullopt);
    EXPECT_EQ(s.text(), QString());
    EXPECT_FALSE(s.hasInput());
    EXPECT_EQ(s.decoded(), std::nullopt);
    EXPECT_EQ(s.mode(), Mode::decode);
    EXPECT_EQ(s.wrap(), Wrap::mime);
    EXPECT_TRUE(s.urlSafe());
    EXPECT_EQ(s.statusLine(), QStringLiteral("Drop a file or paste text to encode or decode"));

    // The full stop is outside the base64 alphabet, so this text switches to encoding, and the
    // failed open then adds a problem. Clearing has a text, a result and a message to remove,
    // while the direction and both options must survive.
    s.setText(QStringLiteral("plain words."));
    s.openFailed(QStringLiteral("x"), QStringLiteral("Gone."));
    s.clear();
    EXPECT_EQ(s.text(), QString());
    EXPECT_EQ(s.encoded(), std::nullopt);
    EXPECT_EQ(s.problem(), std::nullopt);
    EXPECT_EQ(s.mode(), Mode::encode);
    EXPECT_EQ(s.wrap(), Wrap::mime);
    EXPECT_TRUE(s.urlSafe());
}

TEST(Base64State, SavesAndReportsFollowTheResult)
{
    Base64State s;
    EXPECT_FALSE(s.canSave());
    EXPECT_EQ(s.saveSet(), std::nullopt);
    // The title follows the direction alone, so it is available before there is anything to save.
    EXPECT_EQ(s.saveTitle(), QStringLiteral("Save Base64\u2026"));

    s.setText(QStringLiteral("hello"));
    // The saved bytes are the encoded text without a final line break, and without a source file
    // the name falls back to "base64".
    EXPECT_EQ(s.saveSet(),
        SaveSet(FileToSave { "aGVsbG8=", QStringLiteral("base64.b64"), QStringLiteral("public.data") }));
    EXPECT_EQ(s.report(),
        (reports::ReportDocument { "Base64 of Pasted text", { reports::VerbatimBlock { "aGVsbG8=" } } }));
    // The cheap query has to agree with whether a report can be built, so the two are compared
    // after each change of the result.
    EXPECT_EQ(s.hasReport(), s.report().has_value());
    EXPECT_EQ(s.reportBaseName(), QStringLiteral("Pasted text base64"));

    struct Case
    {
        const char* name;
        QString file;
        QByteArray decoded;
        QString saved;
        bool reported;
    };
    // The last ending is removed before the suffix is added, so "cert.pem.b64" becomes
    // "cert.pem-decoded.pem". The new ending follows the content: text, PEM or other bytes. A
    // colon becomes a hyphen in the suggested name, while the report's base name keeps it.
    const Case cases[] = {
        { "text", "note.b64", "hello there", "note-decoded.txt", true },
        { "PEM", "cert.pem.b64", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
            "cert.pem-decoded.pem", true },
        { "bytes", "blob:1.txt", QByteArray::fromHex("00ff10"), "blob-1-decoded.bin", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.open(base64File(c.file, c.decoded.toBase64()));
        // The three bytes of the last case encode to four characters, too few to choose decoding,
        // so the direction is set for all the cases.
        s.setMode(Mode::decode);
        EXPECT_EQ(s.saveTitle(), QStringLiteral("Save Decoded Bytes\u2026"));
        EXPECT_EQ(s.saveSet(), SaveSet(FileToSave { c.decoded, c.saved, QStringLiteral("public.data") }));
        EXPECT_EQ(s.reportBaseName(), c.file + QStringLiteral(" base64"));
        if (c.reported) {
            EXPECT_EQ(s.report(),
                (reports::ReportDocument {
                    "Decoded from " + c.file.toStdString(), { reports::VerbatimBlock { c.decoded.toStdString() } } }));
            EXPECT_EQ(s.hasReport(), s.report().has_value());
        } else {
            // Bytes that are not text cannot go into a report, yet they can still be saved.
            EXPECT_EQ(s.report(), std::nullopt);
            EXPECT_EQ(s.hasReport(), s.report().has_value());
        }
    }

    // A result set from outside is reported as set; one that is taken away leaves no report.
    s.setMode(Mode::encode);
    s.setEncoded(QStringLiteral("c2V0"));
    EXPECT_EQ(s.report(), (reports::ReportDocument { "Base64 of blob:1.txt", { reports::VerbatimBlock { "c2V0" } } }));
    EXPECT_EQ(s.hasReport(), s.report().has_value());
    s.setEncoded(std::nullopt);
    EXPECT_EQ(s.report(), std::nullopt);
    EXPECT_EQ(s.hasReport(), s.report().has_value());
}

TEST(Base64State, SignalsFollowRealChanges)
{
    // The spies are attached before the first input, so they see all that it causes. Text,
    // direction and result change together here, and each of the three must still be announced
    // once. The report signal may come more often, so it has just a lower bound.
    Base64State s;
    QSignalSpy status(&s, &ToolState::statusTextChanged);
    QSignalSpy report(&s, &ToolState::reportChanged);
    QSignalSpy options(&s, &Base64State::optionsChanged);
    QSignalSpy result(&s, &Base64State::resultChanged);

    s.setText(QStringLiteral("aGVsbG8="));
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(options.count(), 1) << "the direction changed";
    EXPECT_EQ(result.count(), 1);
    EXPECT_GE(report.count(), 1);

    // Both calls set the value already in force, so the counts must stay where they were.
    s.setWrap(Wrap::none);
    s.setMode(Mode::decode);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(options.count(), 1);
    EXPECT_EQ(result.count(), 1);
}

// Lets work of the background pool end and its results arrive.
void base64SettleBackground()
{
    // The order matters: once the workers have ended, their results are in the event queue, and
    // delivering events earlier could miss some of them.
    blockingPool()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(Base64State, LargeInputsAreWorkedInTheBackground)
{
    // Five bytes above the limit puts the binary on the background path, and its base64 text is
    // about a third longer, so the decoding case is above the limit as well.
    const QByteArray binary = base64Binary(base64WorkerBytes + 5);
    const QByteArray wrappedText = binary.toBase64() + "\n";
    struct Case
    {
        const char* name;
        QByteArray data;
        Mode mode;
        std::optional<QString> encoded;
        std::optional<QByteArray> decoded;
    };
    const Case cases[] = {
        { "binary is encoded", binary, Mode::encode, QString::fromLatin1(binary.toBase64()), std::nullopt },
        { "base64 text is decoded", wrappedText, Mode::decode, std::nullopt, binary },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base64State s;
        QSignalSpy result(&s, &Base64State::resultChanged);
        s.open(base64File(QStringLiteral("large.bin"), c.data));
        EXPECT_TRUE(s.hasInput());
        // No events have been processed since the file was opened, so this check cannot race with
        // a worker that finishes early.
        EXPECT_FALSE(s.encoded() || s.decoded() || s.problem()) << "no result until the work is done";
        // Waiting for the signal runs the event loop, through which the result arrives. The minute
        // is an upper bound for slow machines.
        ASSERT_TRUE(result.wait(60000));
        EXPECT_EQ(s.mode(), c.mode);
        EXPECT_EQ(s.encoded(), c.encoded);
        EXPECT_EQ(s.decoded(), c.decoded);
        EXPECT_EQ(s.problem(), std::nullopt);
        if (c.encoded) {
            EXPECT_EQ(s.report(),
                (reports::ReportDocument { "Base64 of large.bin", { reports::VerbatimBlock { c.encoded->toStdString() } } }));
        } else {
            EXPECT_EQ(s.report(), std::nullopt) << "the decoded bytes are not text";
        }
    }

    // An option changed while the work runs: only the newer result lands.
    Base64State s;
    s.open(base64File(QStringLiteral("large.bin"), binary));
    // The first job is still unfinished or undelivered at this point, so two results are on their
    // way, one in each alphabet. Waiting for the whole pool gives the older one its chance to
    // overwrite the newer one, which it must not do.
    s.setUrlSafe(true);
    base64SettleBackground();
    QByteArray urlSafe = binary.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(s.encoded(), QString::fromLatin1(urlSafe));

    // Cleared, or replaced by a small input, before the work ends: the late result is dropped.
    Base64State cleared;
    cleared.open(base64File(QStringLiteral("large.bin"), binary));
    cleared.clear();
    Base64State replaced;
    replaced.open(base64File(QStringLiteral("large.bin"), binary));
    // The file has to be taken away before the text is set, because text plays no part while a
    // file is there. The small text is then worked at once, and the late result of the large file
    // must not replace it.
    replaced.setFile(std::nullopt);
    replaced.setText(QStringLiteral("hello"));
    base64SettleBackground();
    EXPECT_FALSE(cleared.encoded() || cleared.decoded() || cleared.problem());
    EXPECT_EQ(cleared.statusLine(), QStringLiteral("Drop a file or paste text to encode or decode"));
    EXPECT_EQ(replaced.encoded(), QStringLiteral("aGVsbG8="));
    EXPECT_EQ(replaced.statusLine(), QStringLiteral("Encoded: 8 characters"));
}

// Paste and Open… reach the state through the window as every tool's input does.
class Base64Window : public ::testing::Test
{
protected:
    Base64Window()
    {
        // The fake panels go into the services before the model is built from them, so that the
        // calls the model makes can be read by the tests.
        services.panels = panels;
        model = std::make_unique<WindowModel>(services, std::nullopt, testing::stateTools());
        model->setTool(ToolKind::base64);
    }

    // The pointer is not checked here; the first test asserts that the model does hold a state of
    // this type.
    Base64State& state() { return *model->stateAs<Base64State>(ToolKind::base64); }

    QUrl writeFile(const QString& name, const QByteArray& data)
    {
        return testing_support::putFile(dir, name, data);
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    AppServices services = testing::fakeServices();
    // Declared last, the model is destroyed first, while the services, the panels and the
    // temporary directory still exist.
    std::unique_ptr<WindowModel> model;
};

TEST_F(Base64Window, PastedTextAndFilesBecomeTheInput)
{
    ASSERT_NE(model->stateAs<Base64State>(ToolKind::base64), nullptr);
    EXPECT_EQ(model->statusText(), QStringLiteral("Drop a file or paste text to encode or decode"));

    // A file is set first, so the paste has something to displace. If it stayed, the pasted text
    // would be ignored.
    state().open(base64File(QStringLiteral("old.bin"), "x"));
    testing::paste(*model, {}, QStringLiteral("  aGVsbG8=\n"));
    EXPECT_EQ(state().file(), std::nullopt) << "pasted text replaces the file";
    EXPECT_EQ(state().decoded(), QByteArray("hello"));
    EXPECT_EQ(model->saveTitle(), QStringLiteral("Save Decoded Bytes\u2026"));
    EXPECT_TRUE(model->canSave());
    EXPECT_EQ(model->reportBaseName(), QStringLiteral("Pasted text base64"));

    const QByteArray binary = base64Binary(300);
    const QUrl first = writeFile(QStringLiteral("first.bin"), binary);
    const QUrl second = writeFile(QStringLiteral("second.txt"), "aGVsbG8=");
    // Two files are offered and the tool takes the first. They are read asynchronously, so the
    // test waits for the file to appear before looking at it.
    testing::paste(*model, { first, second }, QString());
    ASSERT_TRUE(testing::processEventsUntil([&] { return state().file().has_value(); }, 10000));
    EXPECT_EQ(state().file()->name, QStringLiteral("first.bin"));
    EXPECT_EQ(state().file()->data, binary);
    EXPECT_EQ(state().text(), QString());
    EXPECT_EQ(state().mode(), Mode::encode);
    EXPECT_EQ(state().encoded(), QString::fromLatin1(binary.toBase64()));
    // 300 bytes are 100 groups of three, each giving four characters.
    EXPECT_EQ(model->statusText(), QStringLiteral("Encoded: 400 characters"));

    // Open… of a file that cannot be read leaves the input and names the file.
    panels->chosenFiles.push_back({ QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.bin"))) });
    model->openFile();
    ASSERT_TRUE(testing::processEventsUntil([&] { return state().problem().has_value(); }, 10000));
    // The reason after the colon comes from the system, so only the start of the message is fixed.
    EXPECT_TRUE(state().problem()->startsWith(QStringLiteral("\u201Cmissing.bin\u201D could not be read: ")))
        << state().problem()->toStdString();
    EXPECT_EQ(state().file()->name, QStringLiteral("first.bin"));
    EXPECT_TRUE(state().encoded().has_value());
}

TEST_F(Base64Window, SavingGoesThroughThePanelUnderASafeName)
{
    state().open(base64File(QStringLiteral("site*.crt"), "plain text."));
    model->save();
    // The panel is asked after save() has returned, so the test processes events until the call is
    // recorded.
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }, 10000));
    ASSERT_EQ(panels->calls.size(), 1u);
    EXPECT_EQ(panels->calls[0].operation, "saveFile");
    ASSERT_EQ(panels->calls[0].files.size(), 1u);
    // The asterisk, which some file systems do not allow, is written out as a word, and ".b64"
    // takes the place of the old ending.
    EXPECT_EQ(panels->calls[0].files[0].suggestedName, QStringLiteral("sitewildcard.b64"));
    EXPECT_EQ(panels->calls[0].files[0].data, QByteArray("cGxhaW4gdGV4dC4="));
}

} // namespace
} // namespace vantrel::app
