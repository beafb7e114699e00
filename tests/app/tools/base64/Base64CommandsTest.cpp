// The base64 and openssl lines the Base64 tool shows for its input and options.
#include "tools/base64/Base64State.h"

#include "app/core/AppEnvironment.h"
#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

TEST(Base64Commands, FollowTheDirectionTheWrapAndTheAlphabet)
{
    using Mode = Base64State::Mode;
    using Wrap = Base64State::Wrap;
    struct Case
    {
        const char* name;
        std::optional<SlotInput> file;
        QString text;
        Mode mode;
        Wrap wrap;
        bool urlSafe;
        QString expected;
    };
    const SlotInput photo { QUuid::createUuid(), QStringLiteral("photo.jpg"), QByteArray("\xff\xd8\xff") };
    const SlotInput spaced { QUuid::createUuid(), QStringLiteral("my data.b64"), QByteArray("aGVsbG8=\n") };
    const SlotInput wrapped { QUuid::createUuid(), QStringLiteral("w.b64"), QByteArray("aGVs\nbG8=\n") };
    const Case cases[] = {
        { "nothing", std::nullopt, QString(), Mode::encode, Wrap::none, false,
            QStringLiteral("# Drop a file or paste text to see the equivalent base64 command.") },
        { "typed text, one line, URL-safe", std::nullopt, QStringLiteral("hello"), Mode::encode, Wrap::none, true,
            QStringLiteral("# GNU base64 (-w: line length; -w 0 for one line)\n"
                           "base64 -w 0 <input>\n"
                           "# The same with openssl (-A: no wrapping)\n"
                           "openssl base64 -A -in <input>\n"
                           "# URL-safe: swap the alphabet and drop the padding\n"
                           "base64 -w 0 <input> | tr '+/' '-_' | tr -d '='") },
        { "a file, MIME lines", photo, QString(), Mode::encode, Wrap::mime, false,
            QStringLiteral("# GNU base64 (-w: line length; -w 0 for one line)\n"
                           "base64 -w 76 photo.jpg\n"
                           "# The same with openssl (-A: no wrapping)\n"
                           "openssl base64 -in photo.jpg") },
        { "a file, PEM lines", photo, QString(), Mode::encode, Wrap::pem, false,
            QStringLiteral("# GNU base64 (-w: line length; -w 0 for one line)\n"
                           "base64 -w 64 photo.jpg\n"
                           "# The same with openssl (-A: no wrapping)\n"
                           "openssl base64 -in photo.jpg") },
        { "decoding one line", spaced, QString(), Mode::decode, Wrap::none, false,
            QStringLiteral("# Decode (-d); openssl takes text on one line with -A, wrapped text without it\n"
                           "base64 -d 'my data.b64' > <decoded.bin>\n"
                           "openssl base64 -d -A -in 'my data.b64' -out <decoded.bin>") },
        { "decoding wrapped lines", wrapped, QString(), Mode::decode, Wrap::none, false,
            QStringLiteral("# Decode (-d); openssl takes text on one line with -A, wrapped text without it\n"
                           "base64 -d w.b64 > <decoded.bin>\n"
                           "openssl base64 -d -in w.b64 -out <decoded.bin>") },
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
        EXPECT_TRUE(testing::bashParses(state.terminalCommand()));
    }
}

TEST(Base64Commands, AFileNameNeverBreaksOutOfItsWord)
{
    Base64State state;
    state.setFile(SlotInput { QUuid::createUuid(), QStringLiteral("-x';$(id)\n.txt"), QByteArray("hi") });
    state.setMode(Base64State::Mode::encode);
    const TerminalCommand commands = state.terminalCommand();
    EXPECT_EQ(commands.blocks().front().commands.front(), QStringLiteral("base64 -w 0 $'./-x\\';$(id)\\n.txt'"));
    EXPECT_TRUE(testing::bashParses(commands));
}

} // namespace
} // namespace vantrel::app
