// The base64 and openssl lines the Base64 tool shows for its input and options.
#include "app/core/AppEnvironment.h"
#include "app/core/ShellTesting.h"
#include "tools/base64/Base64State.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Runs a table of inputs and options through a fresh Base64State each and compares the whole text
// of terminalCommand(), comment lines included, so rewording a hint breaks this test as surely as
// changing a flag. The decoding rows keep the wrap and URL-safe options off: there the expected
// lines differ only through the content and name of the file.
TEST(Base64Commands, FollowTheDirectionTheWrapAndTheAlphabet)
{
    using Mode = Base64State::Mode;
    using Wrap = Base64State::Wrap;
    struct Case
    {
        const char* name;
        // Takes precedence over text; with nullopt and an empty text the state is given no input
        // at all.
        std::optional<SlotInput> file;
        QString text;
        Mode mode;
        Wrap wrap;
        bool urlSafe;
        QString expected;
    };
    // The name needs no shell quoting, so the expected lines show it bare, unlike the name with a
    // space below.
    const SlotInput photo { QUuid::createUuid(), QStringLiteral("photo.jpg"), QByteArray("\xff\xd8\xff") };
    const SlotInput spaced { QUuid::createUuid(), QStringLiteral("my data.b64"), QByteArray("aGVsbG8=\n") };
    // The line break inside the text, not the one at its end, is what drops -A from the expected
    // openssl line; the row above ends in a newline too and keeps -A.
    const SlotInput wrapped { QUuid::createUuid(), QStringLiteral("w.b64"), QByteArray("aGVs\nbG8=\n") };
    // Ten characters without padding, using '-' and '_'. The expected line strips whitespace and
    // '=', swaps the alphabet and appends "===", giving 13 characters; 13/4*4 cuts that to 12,
    // which leaves aGVsbG8+/w== with exactly the padding it needs.
    const SlotInput urlSafe { QUuid::createUuid(), QStringLiteral("u.b64"), QByteArray("aGVsbG8-_w\n") };
    // With PEM lines openssl needs no extra step because it wraps at 64 by itself; for 76 it has
    // to write one line with -A and leave the wrapping to fold. Placeholders stand in single
    // quotes, since a bare < or > would be a redirection.
    const Case cases[] = {
        { "nothing", std::nullopt, QString(), Mode::encode, Wrap::none, false,
            QStringLiteral("# Drop a file or paste text to see the equivalent base64 command.") },
        { "typed text, one line, URL-safe", std::nullopt, QStringLiteral("hello"), Mode::encode, Wrap::none,
            true,
            QStringLiteral("# GNU base64 (-w: line length; -w 0 for one line)\n"
                           "base64 -w 0 '<input>'\n"
                           "# The same with openssl (-A: no wrapping)\n"
                           "openssl base64 -A -in '<input>'\n"
                           "# URL-safe: swap the alphabet and drop the padding\n"
                           "base64 -w 0 '<input>' | tr '+/' '-_' | tr -d '='") },
        { "a file, MIME lines", photo, QString(), Mode::encode, Wrap::mime, false,
            QStringLiteral("# GNU base64 (-w: line length; -w 0 for one line)\n"
                           "base64 -w 76 photo.jpg\n"
                           "# The same with openssl (-A: no wrapping; fold -w: line length)\n"
                           "openssl base64 -A -in photo.jpg | fold -w 76") },
        { "a file, PEM lines", photo, QString(), Mode::encode, Wrap::pem, false,
            QStringLiteral("# GNU base64 (-w: line length; -w 0 for one line)\n"
                           "base64 -w 64 photo.jpg\n"
                           "# The same with openssl (-A: no wrapping)\n"
                           "openssl base64 -in photo.jpg") },
        { "decoding one line", spaced, QString(), Mode::decode, Wrap::none, false,
            QStringLiteral("# Decode (-d); openssl takes text on one line with -A, wrapped text without it\n"
                           "base64 -d 'my data.b64' > '<decoded.bin>'\n"
                           "openssl base64 -d -A -in 'my data.b64' -out '<decoded.bin>'") },
        { "decoding wrapped lines", wrapped, QString(), Mode::decode, Wrap::none, false,
            QStringLiteral("# Decode (-d); openssl takes text on one line with -A, wrapped text without it\n"
                           "base64 -d w.b64 > '<decoded.bin>'\n"
                           "openssl base64 -d -in w.b64 -out '<decoded.bin>'") },
        { "decoding URL-safe text without padding", urlSafe, QString(), Mode::decode, Wrap::none, false,
            QStringLiteral(
                "# Decode (-d), once the text is back to the standard alphabet, on one line and padded\n"
                "s=$(tr -d '[:space:]=' < u.b64 | tr '_-' '/+')===; printf '%s' \"${s:0:${#s}/4*4}\" | "
                "base64 -d > '<decoded.bin>'\n"
                "s=$(tr -d '[:space:]=' < u.b64 | tr '_-' '/+')===; printf '%s' \"${s:0:${#s}/4*4}\" | "
                "openssl base64 -d -A -out '<decoded.bin>'") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base64State state;
        if (c.file)
            state.setFile(c.file);
        else if (!c.text.isEmpty())
            state.setText(c.text);
        state.setMode(c.mode);
        state.setWrap(c.wrap);
        state.setUrlSafe(c.urlSafe);
        EXPECT_EQ(state.terminalCommand().text(), c.expected);
        // The text comparison can't tell whether the expected lines are valid shell, so bash has
        // to accept them as well.
        EXPECT_TRUE(testing::bashParses(state.terminalCommand()));
    }
}

// Run as printed, before the placeholders are filled in, every line fails harmlessly: no syntax
// error, no redirection read from a placeholder, at most a file named after <decoded.bin>.
TEST(Base64Commands, PlaceholdersFailHarmlessly)
{
    // Standard text, and URL-safe text without padding (the lines that rework the text first).
    const QString texts[] = { QStringLiteral("aGVsbG8gd29ybGQ="), QStringLiteral("aGVsbG8_d29ybGQ") };
    for (const Base64State::Mode mode : { Base64State::Mode::encode, Base64State::Mode::decode }) {
        for (const QString& text : texts) {
            SCOPED_TRACE(text.toStdString());
            Base64State state;
            state.setText(text);
            state.setMode(mode);
            // When encoding, this adds the piped line that swaps the alphabet, so that one is run
            // too.
            state.setUrlSafe(true);
            const TerminalCommand commands = state.terminalCommand();
            for (const ShellBlock& block : commands.blocks()) {
                for (const QString& line : block.commands) {
                    SCOPED_TRACE(line.toStdString());
                    // A new directory for each line, so a file left by one can't be mistaken for
                    // the work of the next.
                    QTemporaryDir empty;
                    const testing::BashRun run = testing::runBash(line, empty.path());
                    EXPECT_FALSE(run.err.contains("syntax error")) << run.err.toStdString();
                    // The error has to name the placeholder, which shows that it reached a command
                    // or a redirection as one quoted file name.
                    EXPECT_TRUE(run.err.contains("<input>")) << run.err.toStdString();
                    // Bash creates the target of > before the command runs, so a decoding line can
                    // leave an empty <decoded.bin> even though its input is missing.
                    const QStringList left = QDir(empty.path()).entryList(QDir::Files);
                    EXPECT_TRUE(left.isEmpty() || left == QStringList { QStringLiteral("<decoded.bin>") })
                        << left.join(u' ').toStdString();
                }
            }
        }
    }
}

// The name combines a leading dash, a single quote, a command substitution and a newline. The
// expected word puts ./ in front so that base64 doesn't read an option, and uses $'...' quoting,
// where \' and \n are escapes and $(id) stays plain text.
TEST(Base64Commands, AFileNameNeverBreaksOutOfItsWord)
{
    Base64State state;
    state.setFile(SlotInput { QUuid::createUuid(), QStringLiteral("-x';$(id)\n.txt"), QByteArray("hi") });
    state.setMode(Base64State::Mode::encode);
    const TerminalCommand commands = state.terminalCommand();
    EXPECT_EQ(commands.blocks().front().commands.front(), QStringLiteral("base64 -w 0 $'./-x\\';$(id)\\n.txt'"));
    EXPECT_TRUE(testing::bashParses(commands));
}

// Runs the first command of each block on a real file and compares its output with what encoded()
// returns, for each wrap with and without the URL-safe option.
TEST(Base64Commands, EveryEncodingLineGivesTheToolsText)
{
    using Wrap = Base64State::Wrap;
    // 300 bytes: five lines of 64 and four of 76, with '+', '/' and padding in the text.
    QByteArray bytes;
    // The conversion to char keeps the low eight bits, and as 37 is odd the first 256 steps reach
    // every byte value once.
    for (int i = 0; i < 300; ++i)
        bytes.append(char(0xF8 + i * 37));
    // Byte 301 leaves one over after 100 groups of three, so the text is 404 characters long and
    // ends in "+w==". That is six lines of 64 and 20 more characters, or five of 76 and 24 more.
    bytes.append('\xfb');
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("in.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    for (const Wrap wrap : { Wrap::none, Wrap::pem, Wrap::mime }) {
        for (const bool urlSafe : { false, true }) {
            SCOPED_TRACE(std::to_string(int(wrap)) + (urlSafe ? " URL-safe" : ""));
            Base64State state;
            state.setFile(SlotInput { QUuid::createUuid(), QStringLiteral("in.bin"), bytes });
            state.setMode(Base64State::Mode::encode);
            state.setWrap(wrap);
            // A twin that keeps the standard alphabet: its text is what the first two blocks must
            // print even when state is URL-safe.
            Base64State plain;
            plain.setFile(SlotInput { QUuid::createUuid(), QStringLiteral("in.bin"), bytes });
            plain.setMode(Base64State::Mode::encode);
            plain.setWrap(wrap);
            state.setUrlSafe(urlSafe);
            ASSERT_TRUE(state.encoded().has_value());
            ASSERT_TRUE(plain.encoded().has_value());
            const QList<ShellBlock> blocks = state.terminalCommand().blocks();
            ASSERT_EQ(blocks.size(), urlSafe ? 3 : 2);
            for (qsizetype i = 0; i < blocks.size(); ++i) {
                const QString command = blocks[i].commands.front();
                SCOPED_TRACE(command.toStdString());
                const testing::BashRun run = testing::runBash(command, dir.path());
                ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
                QByteArray out = run.out;
                // Removes a single newline at most, so a surplus blank line at the end would still
                // fail the comparison.
                if (out.endsWith('\n'))
                    out.chop(1);
                // The last block is the URL-safe one; the others give the standard alphabet.
                const QString expected = urlSafe && i == 2 ? *state.encoded() : *plain.encoded();
                EXPECT_EQ(QString::fromLatin1(out), expected);
            }
        }
    }
}

// Text the tool decodes though base64 -d would refuse it or openssl would cut it short: each
// decoding line, run on the same file, writes the tool's bytes.
TEST(Base64Commands, EveryDecodingLineGivesTheToolsBytes)
{
    // 200 bytes leave two over after 66 groups of three, so the standard text has 268 characters
    // and ends in one '='.
    QByteArray bytes;
    for (int i = 0; i < 200; ++i)
        bytes.append(char(0xFB + i * 29));
    const QByteArray standard = bytes.toBase64();
    const QByteArray url = bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // Guards the test data: without both special characters and the missing padding, the URL-safe
    // cases would prove nothing.
    ASSERT_TRUE(url.contains('-') && url.contains('_') && !url.endsWith('='));
    QByteArray wrapped;
    // Three lines of 76 and a last one of 40, as mid() stops at the end of the text.
    for (qsizetype at = 0; at < standard.size(); at += 76)
        wrapped += standard.mid(at, 76) + "\n";
    // The inserts in the CRLF case apply in turn, so position 100 already counts the two spaces
    // put in at 40.
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        { "standard on one line", standard + "\n" },
        { "standard in lines", wrapped },
        { "URL-safe without padding", url },
        { "URL-safe with padding", bytes.toBase64(QByteArray::Base64UrlEncoding) + "\n" },
        { "standard without padding", bytes.toBase64(QByteArray::OmitTrailingEquals) },
        { "spaces and CRLF line ends", QByteArray(standard).insert(40, "  ").insert(100, "\r\n") + "\r\n" },
        { "extra padding", standard + "==" },
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The space in the name makes each line depend on correct quoting as well.
        QFile file(dir.filePath(QStringLiteral("in put.b64")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        Base64State state;
        state.setFile(SlotInput { QUuid::createUuid(), QStringLiteral("in put.b64"), c.text });
        state.setMode(Base64State::Mode::decode);
        // Checks the tool's own result first, so the shell lines below are measured against bytes
        // it really produces.
        ASSERT_EQ(state.decoded(), std::optional(bytes)) << state.problem().value_or(QString()).toStdString();
        const QList<ShellBlock> blocks = state.terminalCommand().blocks();
        ASSERT_EQ(blocks.size(), 1);
        ASSERT_EQ(blocks.front().commands.size(), 2);
        for (const QString& line : blocks.front().commands) {
            SCOPED_TRACE(line.toStdString());
            // Without this, a line that writes nothing would pass on the output of the line before
            // it.
            QFile::remove(dir.filePath(QStringLiteral("out.bin")));
            // Only the text between the quotes is replaced, so the quoting of the printed line
            // stays in place.
            const testing::BashRun run = testing::runBash(
                QString(line).replace(QStringLiteral("<decoded.bin>"), QStringLiteral("out.bin")),
                dir.path());
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            QFile out(dir.filePath(QStringLiteral("out.bin")));
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            // Compared as hex so that a mismatch prints readable text instead of raw bytes.
            EXPECT_EQ(out.readAll().toHex().toStdString(), bytes.toHex().toStdString());
        }
    }
}

} // namespace
} // namespace vantrel::app
