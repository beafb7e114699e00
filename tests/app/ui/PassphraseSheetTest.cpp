/*
 * Drives the passphrase sheet through its binding with simulated key events and checks what
 * reaches the owner. The fixture's callbacks record into `submitted` and `cancelled`, so a test
 * presents a prompt, finds the sheet's widgets by object name, types, and reads those two members.
 * A key press only reports to the owner: closing or replacing the sheet takes another call of
 * binding.show().
 */
#include "views/PassphraseSheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

class PassphraseSheetKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(500, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so
    // need a void function. The result can therefore be null, and callers assert it before they
    // use it.
    PassphraseSheet* present(PassphrasePrompt prompt)
    {
        binding.show(prompt);
        PassphraseSheet* sheet = binding.sheet();
        EXPECT_TRUE(sheet);
        if (sheet) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        }
        return sheet;
    }

    QWidget window;
    std::vector<QString> submitted;
    int cancelled = 0;
    // Declared last because it takes the window's address and its callbacks write to the members
    // above. Members are destroyed in reverse order, so the binding goes while all of them still
    // exist.
    PassphraseSheetBinding binding { &window, [this](QString p) { submitted.push_back(p); }, [this] { ++cancelled; } };
};

TEST_F(PassphraseSheetKeys, ReturnSubmitsOnlyWithAPassphraseAndAsTyped)
{
    PassphraseSheet* sheet = present({ QUuid::createUuid(), QStringLiteral("The key is encrypted."), false });
    ASSERT_TRUE(sheet);
    auto* field = sheet->findChild<QLineEdit*>(QStringLiteral("passphraseField"));
    auto* unlock = sheet->findChild<QPushButton*>(QStringLiteral("passphraseUnlock"));
    EXPECT_TRUE(sheet->isModal());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(QApplication::focusWidget(), field);

    EXPECT_FALSE(unlock->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(submitted.empty());

    // Two spaces count as a passphrase: they enable the button and arrive untrimmed, so only an
    // empty field blocks Return.
    QTest::keyClicks(field, QStringLiteral("  "));
    EXPECT_TRUE(unlock->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(submitted, std::vector<QString> { QStringLiteral("  ") });
    // The sheet stays until its owner clears the prompt.
    EXPECT_TRUE(sheet->isVisible());
    binding.show(std::nullopt);
    EXPECT_FALSE(binding.sheet());
    // Clearing the prompt is the owner's act and is not reported back as a cancel.
    EXPECT_EQ(cancelled, 0);
}

TEST_F(PassphraseSheetKeys, EscapeCancelsAndLeavesClosingToTheOwner)
{
    PassphraseSheet* sheet = present({ QUuid::createUuid(), QStringLiteral("The bundle is protected."), false });
    ASSERT_TRUE(sheet);
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("passphraseField")), QStringLiteral("secret"));
    QTest::keyClick(sheet->findChild<QLineEdit*>(QStringLiteral("passphraseField")), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(submitted.empty());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(PassphraseSheetKeys, ARetryPromptSaysWrongPassphraseAndStartsEmpty)
{
    const PassphrasePrompt first { QUuid::createUuid(), QStringLiteral("A passphrase is required."), false };
    PassphraseSheet* sheet = present(first);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("passphraseTitle"))->text(), QStringLiteral("Passphrase Required"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("passphraseSymbol"))->property("symbol"), QStringLiteral("lock"));
    QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("passphraseField")), QStringLiteral("wrong"));

    // The same prompt keeps its sheet and what was typed.
    binding.show(first);
    EXPECT_EQ(binding.sheet(), sheet);

    // This prompt differs in id, message and retry flag, so the binding makes another sheet. From
    // here on `sheet` is only compared as an address, since the object behind it has been
    // replaced.
    PassphraseSheet* retry = present({ QUuid::createUuid(), QStringLiteral("The passphrase is wrong."), true });
    ASSERT_TRUE(retry);
    EXPECT_NE(retry, sheet);
    EXPECT_EQ(retry->findChild<QLabel*>(QStringLiteral("passphraseTitle"))->text(), QStringLiteral("Wrong Passphrase"));
    EXPECT_EQ(retry->findChild<QLabel*>(QStringLiteral("passphraseSymbol"))->property("symbol"),
        QStringLiteral("lock.trianglebadge.exclamationmark"));
    EXPECT_EQ(retry->findChild<QLabel*>(QStringLiteral("passphraseMessage"))->text(),
        QStringLiteral("The passphrase is wrong."));
    EXPECT_TRUE(retry->findChild<QLineEdit*>(QStringLiteral("passphraseField"))->text().isEmpty());
}

} // namespace
} // namespace vantrel::app
