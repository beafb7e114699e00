// The Convert view offscreen over its state and a scripted engine: which output rows show for
// each format, the format chooser, the input, result and problem cards, the passphrase sheet.
#include "tools/convert/ui/ConvertView.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/core/FakeServices.h"
#include "app/ui/ViewTestSupport.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/convert/ui/FormatSegments.h"
#include "toolset/ToolList.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantrel::app {
namespace {

using Format = ConvertState::Format;
using Row = ConvertOutputRow;

const QByteArray convertViewDER("\x30\x03\x02\x01\x01", 5);
const QByteArray convertViewPEM("-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n");
const QByteArray convertViewPKCS1Key("-----BEGIN RSA PRIVATE KEY-----\nMAMCAQE=\n-----END RSA PRIVATE KEY-----\n");
const QByteArray convertViewPKCS7("\x30\x0f\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0\x02\x30\x00", 17);

protocol::InspectedObject convertViewObject(ConvertState::ObjectKind kind, std::uint8_t mark = 1)
{
    if (kind == ConvertState::ObjectKind::privateKey)
        return protocol::InspectedObject(std::in_place_index<1>, coding::Case<"privateKey", certificates::KeyInfo> {});
    certificates::CertificateInfo info;
    info.fingerprintSHA256 = Bytes(32, mark);
    info.subject.oneLine = "CN=example.test";
    return protocol::InspectedObject(std::in_place_index<0>, coding::Case<"certificate", certificates::CertificateInfo> { info });
}

// The engine of these tests: an input's bytes name what it holds ("KEY", "CHAINKEY": two
// certificates and a key, "LOCKED": a key behind the passphrase "right"; anything else one
// certificate per PEM block, at least one); a conversion gives `files` files.
struct ConvertViewEngine
{
    std::size_t files = 1;
    std::vector<std::string> names; // the files' names when given, else "out<i>.pem"

    EngineResult<protocol::EngineResponse> operator()(const testing::FakeEngineService::Asked& asked) const
    {
        using Kind = ConvertState::ObjectKind;
        if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request)) {
            const std::string data(inspect->value.data.begin(), inspect->value.data.end());
            std::vector<protocol::InspectedObject> objects;
            if (data == "LOCKED" && inspect->value.passphrase != "right") {
                const auto code = inspect->value.passphrase ? protocol::EngineFailure::Code::wrongPassphrase
                                                            : protocol::EngineFailure::Code::passphraseRequired;
                return Failure { EngineCallError { EngineCallError::Kind::failure,
                    protocol::EngineFailure(code, "The key is encrypted.", {}) } };
            }
            if (data == "KEY" || data == "LOCKED" || data == "CHAINKEY")
                objects.push_back(convertViewObject(Kind::privateKey));
            if (data == "CHAINKEY") {
                objects.push_back(convertViewObject(Kind::certificate, 1));
                objects.push_back(convertViewObject(Kind::certificate, 2));
            }
            if (objects.empty())
                objects.push_back(convertViewObject(Kind::certificate, std::uint8_t(data.size())));
            return protocol::EngineResponse(protocol::response::Inspected { objects });
        }
        protocol::ConversionResult result;
        const std::string pem = "-----BEGIN CERTIFICATE-----\nMAMCAQE=\n-----END CERTIFICATE-----\n";
        for (std::size_t i = 0; i < files; ++i)
            result.files.push_back({ i < names.size() ? names[i] : "out" + std::to_string(i) + ".pem",
                Bytes(pem.begin(), pem.end()), "public.data" });
        result.warnings = { "The request was left out." };
        result.certificateCount = 1;
        return protocol::EngineResponse(protocol::response::Converted { result });
    }
};

SlotInput convertViewInput(const QByteArray& data, const QString& name = QStringLiteral("input.pem"))
{
    return { QUuid::createUuid(), name, data };
}

class ConvertViewTest : public ::testing::Test
{
protected:
    ConvertViewTest()
    {
        services.engine = engine;
        services.panels = panels;
        engine->answer = [this](const testing::FakeEngineService::Asked& asked) { return script(asked); };
        model = std::make_unique<WindowModel>(services, std::nullopt, tools);
        model->setTool(ToolKind::convert);
        state = model->stateAs<ConvertState>(ToolKind::convert);
        view = std::make_unique<ConvertView>(*state, *model);
        view->resize(1000, 760);
        view->show();
    }

    std::vector<Row> rowsShownByTheView() const { return view->shownOutputRows(); }

    QTemporaryDir dir;
    AppServices services = testing::fakeServices(AppSettings(dir.filePath(QStringLiteral("settings.ini"))));
    std::shared_ptr<testing::FakeEngineService> engine = std::make_shared<testing::FakeEngineService>();
    std::shared_ptr<testing::FakeFilePanels> panels = std::make_shared<testing::FakeFilePanels>();
    ConvertViewEngine script;
    ToolTable tools { toolStates() };
    std::unique_ptr<WindowModel> model;
    ConvertState* state = nullptr;
    std::unique_ptr<ConvertView> view;
};

TEST_F(ConvertViewTest, OutputRowsFollowTheFormatAndTheInputs)
{
    struct Case
    {
        const char* name;
        std::function<void(ConvertState&)> setUp;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        { "PEM before any input: encryption may be set ahead", [](ConvertState&) {},
            { Row::format, Row::encryptKey, Row::pemCaption } },
        { "PEM, one certificate and no key", [](ConvertState& s) { s.setInputs({ convertViewInput("CERT") }); },
            { Row::format, Row::pemCaption } },
        { "PEM, chain and key, combined with the key",
            [](ConvertState& s) {
                s.setCombineChain(true);
                s.setAppendKey(true);
                s.setInputs({ convertViewInput("CHAINKEY") });
            },
            { Row::format, Row::combineChain, Row::appendKey, Row::encryptKey, Row::pemCaption } },
        { "PEM, key to encrypt without passphrase",
            [](ConvertState& s) {
                s.setEncryptKey(true);
                s.setInputs({ convertViewInput("KEY") });
            },
            { Row::format, Row::encryptKey, Row::keyPassphrase, Row::keyPassphraseConfirm, Row::keyProblem,
                Row::pemCaption } },
        { "DER", [](ConvertState& s) { s.setFormat(Format::der); }, { Row::format, Row::derCaption } },
        { "PKCS#12 without inputs reports no missing passphrase", [](ConvertState& s) { s.setFormat(Format::pkcs12); },
            { Row::format, Row::passphrase, Row::passphraseConfirm, Row::friendlyName, Row::includeChain, Row::legacy } },
        { "PKCS#12 with an input and differing passphrases",
            [](ConvertState& s) {
                s.setFormat(Format::pkcs12);
                s.setPkcs12Passphrase(QStringLiteral("one"));
                s.setInputs({ convertViewInput("KEY") });
            },
            { Row::format, Row::passphrase, Row::passphraseConfirm, Row::friendlyName, Row::includeChain, Row::legacy,
                Row::outputProblem } },
        { "JKS with five characters",
            [](ConvertState& s) {
                s.setFormat(Format::jks);
                s.setPkcs12Passphrase(QStringLiteral("abcde"));
                s.setPkcs12Confirm(QStringLiteral("abcde"));
                s.setInputs({ convertViewInput("KEY") });
            },
            { Row::format, Row::passphrase, Row::passphraseConfirm, Row::alias, Row::jksCaption, Row::outputProblem } },
        { "JKS with six characters",
            [](ConvertState& s) {
                s.setFormat(Format::jks);
                s.setPkcs12Passphrase(QStringLiteral("abcdef"));
                s.setPkcs12Confirm(QStringLiteral("abcdef"));
                s.setInputs({ convertViewInput("KEY") });
            },
            { Row::format, Row::passphrase, Row::passphraseConfirm, Row::alias, Row::jksCaption } },
        { "single PEM certificate: its own format is noted",
            [](ConvertState& s) { s.setInputs({ convertViewInput(convertViewPEM) }); },
            { Row::format, Row::ownFormatNote, Row::derCaption } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->clear();
        state->setFormat(Format::pem);
        state->setEncryptKey(false);
        state->setCombineChain(false);
        state->setAppendKey(false);
        state->setPkcs12Passphrase({});
        state->setPkcs12Confirm({});
        state->setDetected({});
        c.setUp(*state);
        EXPECT_EQ(convertOutputRows(*state), c.rows);
        EXPECT_EQ(rowsShownByTheView(), c.rows);
        for (const Row row : c.rows)
            EXPECT_EQ(view->outputRow(row)->isLast(), row == c.rows.back()) << int(row);
    }
}

TEST_F(ConvertViewTest, TextsOfTheOutputRows)
{
    state->setInputs({ convertViewInput("CHAINKEY") });
    state->setCombineChain(true);
    auto* caption = view->findChild<QLabel*>(QStringLiteral("pemCaption"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(),
        QStringLiteral("One file: the certificate, then each issuer in order (fullchain), as web servers expect."));
    state->setAppendKey(true);
    EXPECT_TRUE(caption->text().endsWith(QStringLiteral(", with the private key last (HAProxy style).")));
    state->setCombineChain(false);
    EXPECT_EQ(caption->text(), QStringLiteral("One PEM file per object kind: certificate, chain, private key (PKCS#8, "
                                              "AES-256 when encrypted)."));

    state->setFormat(Format::jks);
    state->setPkcs12Passphrase(QStringLiteral("abcde"));
    state->setPkcs12Confirm(QStringLiteral("abcde"));
    auto* problem = view->outputRow(Row::outputProblem)->findChild<QLabel*>(QStringLiteral("problemText"));
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->text(), QStringLiteral("keytool wants at least six characters."));
    EXPECT_EQ(view->outputRow(Row::legacy)->content()->toolTip(),
        QStringLiteral("Only for very old Windows or Java consumers. The default is AES-256 with PBKDF2 and a SHA-256 MAC."));
}

TEST_F(ConvertViewTest, TheInputsOwnFormatIsADisabledSegment)
{
    struct Case
    {
        const char* name;
        QList<QByteArray> inputs;
        std::optional<Format> disabled;
    };
    const Case cases[] = {
        { "single PEM certificate", { convertViewPEM }, Format::pem },
        { "single PEM private key: PEM writes it anew", { convertViewPKCS1Key }, std::nullopt },
        { "single DER certificate", { convertViewDER }, Format::der },
        { "PEM with two blocks", { convertViewPEM + convertViewPEM }, std::nullopt },
        { "PKCS#7", { convertViewPKCS7 }, std::nullopt },
        { "DER and PEM", { convertViewDER, convertViewPEM }, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state->clear();
        QList<SlotInput> inputs;
        for (const QByteArray& data : c.inputs)
            inputs.append(convertViewInput(data));
        state->setInputs(inputs);
        EXPECT_EQ(ownFormat(*state), c.disabled);
        for (const Format format : ConvertState::allFormats) {
            QToolButton* segment = view->formatSegments()->segment(format);
            const bool off = c.disabled == format;
            EXPECT_EQ(segment->isEnabled(), !off) << title(format).toStdString();
            EXPECT_EQ(segment->toolTip(), off ? QStringLiteral("The input is already ") + title(format) : QString());
            EXPECT_EQ(segment->isChecked(), format == state->format());
        }
        auto* note = view->findChild<QLabel*>(QStringLiteral("ownFormatNote"));
        EXPECT_EQ(view->outputRow(Row::ownFormatNote)->isVisible(), c.disabled.has_value());
        if (c.disabled) {
            EXPECT_EQ(note->text(), QStringLiteral("The input is already %1; %1 would change nothing.").arg(title(*c.disabled)));
        }
    }
}

TEST_F(ConvertViewTest, ControlsWriteTheirFields)
{
    QTest::mouseClick(view->formatSegments()->segment(Format::jks), Qt::LeftButton);
    EXPECT_EQ(state->format(), Format::jks);
    QTest::keyClicks(view->findChild<QLineEdit*>(QStringLiteral("passphraseField")), QStringLiteral("s3cret!"));
    QTest::keyClicks(view->findChild<QLineEdit*>(QStringLiteral("aliasField")), QStringLiteral("tomcat"));
    EXPECT_EQ(state->pkcs12Passphrase(), QStringLiteral("s3cret!"));
    EXPECT_EQ(state->friendlyName(), QStringLiteral("tomcat"));

    // PKCS#12 shares the passphrase, and the alias is its friendly name.
    QTest::mouseClick(view->formatSegments()->segment(Format::pkcs12), Qt::LeftButton);
    EXPECT_EQ(view->findChild<QLineEdit*>(QStringLiteral("passphraseField"))->text(), QStringLiteral("s3cret!"));
    EXPECT_EQ(view->findChild<QLineEdit*>(QStringLiteral("friendlyNameField"))->text(), QStringLiteral("tomcat"));
    view->findChild<QCheckBox*>(QStringLiteral("legacySwitch"))->click();
    EXPECT_EQ(state->legacy(), true);
    view->findChild<QCheckBox*>(QStringLiteral("includeChainSwitch"))->click();
    EXPECT_EQ(state->includeChain(), false);
}

TEST_F(ConvertViewTest, InputCardListsAndRemovesInputs)
{
    EXPECT_FALSE(view->clearButton()->isEnabled());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_EQ(view->dropZone()->isCompact(), false);
    EXPECT_TRUE(view->dropZone()->findChildren<QLabel*>().size() > 0);

    state->receiveInputs({ convertViewInput("KEY", QStringLiteral("a.key")), convertViewInput(convertViewPKCS7,
                                                                                 QStringLiteral("b.p7b")) });
    ASSERT_EQ(view->inputCard()->findChildren<QWidget*>(QStringLiteral("inputRow")).size(), 2);
    EXPECT_TRUE(view->dropZone()->isCompact());
    QStringList badges;
    for (auto* badge : view->inputCard()->findChildren<FormatBadge*>())
        badges << badge->text() + u'|' + badge->accessibleName();
    EXPECT_EQ(badges, (QStringList { QStringLiteral("Unknown|Format: Unknown"), QStringLiteral("PKCS#7|Format: PKCS#7") }));
    EXPECT_TRUE(view->clearButton()->isEnabled());
    EXPECT_TRUE(view->saveButton()->isEnabled());
    ASSERT_TRUE(view->detectedCard());
    EXPECT_EQ(view->detectedCard()->title(), QStringLiteral("Detected (2)"));

    auto removes = view->inputCard()->findChildren<QToolButton*>(QStringLiteral("removeInput"));
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0]->toolTip(), QStringLiteral("Remove a.key"));
    removes[0]->click();
    ASSERT_EQ(state->inputs().size(), 1);
    EXPECT_EQ(state->inputs().front().name, QStringLiteral("b.p7b"));

    view->clearButton()->click();
    EXPECT_TRUE(state->inputs().isEmpty());
    EXPECT_TRUE(state->detectedByInput().empty());
    EXPECT_EQ(view->detectedCard(), nullptr);
    EXPECT_FALSE(view->dropZone()->isCompact());
}

TEST_F(ConvertViewTest, ResultCardOffersCopyAndSaveByFileCount)
{
    struct Case
    {
        const char* name;
        Format format;
        std::size_t files;
        bool copy;
        const char* save;
    };
    const Case cases[] = {
        { "one PEM file", Format::pem, 1, true, "Save\u2026" },
        { "three PEM files", Format::pem, 3, false, "Save 3 Files\u2026" },
        { "one DER file", Format::der, 1, false, "Save\u2026" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.files = c.files;
        state->clear();
        state->setInputs({ convertViewInput("KEY") });
        state->setFormat(c.format);
        ASSERT_TRUE(view->resultCard());
        EXPECT_EQ(view->copyPEMButton() != nullptr, c.copy);
        EXPECT_EQ(view->resultSaveButton()->text(), QString::fromUtf8(c.save));
        EXPECT_EQ(view->resultCard()->findChildren<QWidget*>(QStringLiteral("resultFile")).size(), qsizetype(c.files));
        EXPECT_EQ(view->resultCard()->findChildren<QWidget*>(QStringLiteral("resultWarning")).size(), 1);
    }

    // Return saves through the shared path: every file with the engine's name.
    panels->calls.clear();
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }, 30000));
    EXPECT_EQ(panels->calls.front().operation, "saveFiles");
    EXPECT_EQ(panels->calls.front().files.front().suggestedName, QStringLiteral("out0.pem"));

    script.files = 1;
    state->setFormat(Format::pem);
    ASSERT_TRUE(view->copyPEMButton());
    QApplication::clipboard()->setText(QStringLiteral("stale"));
    view->copyPEMButton()->click();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("-----BEGIN CERTIFICATE-----")));
}

TEST_F(ConvertViewTest, SavedFilesGetSafeNames)
{
    script.files = 2;
    script.names = { "*.example.com.pem", "a/b: \"c\".key" };
    state->setInputs({ convertViewInput("KEY") });
    ASSERT_TRUE(view->resultSaveButton());
    EXPECT_EQ(view->resultSaveButton()->text(), QStringLiteral("Save 2 Files…"));
    view->saveButton()->click();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->calls.empty(); }, 30000));
    ASSERT_EQ(panels->calls.front().operation, "saveFiles");
    QStringList names;
    for (const FileToSave& file : panels->calls.front().files)
        names << file.suggestedName;
    EXPECT_EQ(names, (QStringList { QStringLiteral("wildcard.example.com.pem"), QStringLiteral("a-b- -c-.key") }));
}

TEST_F(ConvertViewTest, FailureShowsInTheProblemCard)
{
    engine->answer = [](const auto&) -> EngineResult<protocol::EngineResponse> {
        return Failure { EngineCallError { EngineCallError::Kind::failure,
            protocol::EngineFailure(protocol::EngineFailure::Code::invalidInput, "Nothing to convert.", {}) } };
    };
    state->setInputs({ convertViewInput("KEY") });
    ASSERT_TRUE(view->problemCard());
    EXPECT_EQ(view->problemCard()->title(), QStringLiteral("Problem"));
    EXPECT_EQ(view->resultCard(), nullptr);
    view->clearAll();
    EXPECT_EQ(view->problemCard(), nullptr);
}

TEST_F(ConvertViewTest, PassphraseSheetUnlocksOrEmptiesTheInputs)
{
    state->setInputs({ convertViewInput("LOCKED") });
    ASSERT_TRUE(view->passphraseSheet());
    view->passphraseSheet()->findChild<QLineEdit*>()->setText(QStringLiteral("right"));
    view->passphraseSheet()->submit();
    EXPECT_EQ(state->inputPassphrase(), QStringLiteral("right"));
    EXPECT_EQ(state->passphrasePrompt(), std::nullopt);
    EXPECT_TRUE(state->result());
    QApplication::processEvents();
    EXPECT_EQ(view->passphraseSheet(), nullptr);

    // Clear forgets the passphrase with the inputs: the next locked input asks again.
    view->clearAll();
    EXPECT_EQ(state->inputPassphrase(), std::nullopt);
    state->setInputs({ convertViewInput("LOCKED") });
    ASSERT_TRUE(view->passphraseSheet());
    view->passphraseSheet()->reject();
    EXPECT_TRUE(state->inputs().isEmpty());
    EXPECT_EQ(view->passphraseSheet(), nullptr);
}

TEST_F(ConvertViewTest, DropsAddReadableFilesAndTextOnlyOnTheZone)
{
    QTemporaryDir files;
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return QUrl::fromLocalFile(file.fileName());
    };
    const QUrl first = write(QStringLiteral("a.key"), "KEY");
    const QUrl second = write(QStringLiteral("b.pem"), "CERT");
    const QUrl missing = QUrl::fromLocalFile(files.filePath(QStringLiteral("gone.pem")));
    const auto drop = [](QWidget* target, QMimeData& data) {
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    };

    // Anywhere in the view: the readable files, in drop order, and no message.
    QMimeData dropped;
    dropped.setUrls({ first, missing, second });
    ASSERT_TRUE(drop(view.get(), dropped));
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->inputs().size() == 2; }, 30000));
    EXPECT_EQ(state->inputs()[0].name, QStringLiteral("a.key"));
    EXPECT_EQ(state->inputs()[1].name, QStringLiteral("b.pem"));
    EXPECT_EQ(state->failure(), std::nullopt);

    // Text: refused by the view, taken by the drop zone as "Pasted text".
    QMimeData text;
    text.setText(QStringLiteral("-----BEGIN CERTIFICATE-----"));
    EXPECT_FALSE(drop(view.get(), text));
    QCoreApplication::processEvents();
    EXPECT_EQ(state->inputs().size(), 2);
    ASSERT_TRUE(drop(view->dropZone(), text));
    ASSERT_TRUE(testing::processEventsUntil([&] { return state->inputs().size() == 3; }, 30000));
    EXPECT_EQ(state->inputs()[2].name, QStringLiteral("Pasted text"));
}

TEST_F(ConvertViewTest, ToolbarHelpNamesThePlatformsKeys)
{
    EXPECT_EQ(view->addFilesButton()->toolTip(),
        QStringLiteral("Add files to convert (") + QKeySequence(Qt::CTRL | Qt::Key_O).toString(QKeySequence::NativeText)
            + u')');
    EXPECT_EQ(view->saveButton()->toolTip(),
        QStringLiteral("Save the converted files (") + QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText)
            + u')');
    EXPECT_EQ(fileSizeText(0), QStringLiteral("Zero bytes"));
    EXPECT_EQ(fileSizeText(1), QStringLiteral("1 byte"));
}

TEST_F(ConvertViewTest, LooksRightInBothPalettesAtTheSmallestSize)
{
    view->resize(700, 520);
    QApplication::processEvents();
    testing::saveArtefact(view->grab().toImage(), QStringLiteral("convert-empty.png"));
    state->setFormat(Format::pkcs12);
    state->setPkcs12Passphrase(QStringLiteral("one"));
    state->setInputs({ convertViewInput(convertViewDER, QStringLiteral("leaf.der")) });
    ASSERT_TRUE(testing::processEventsUntil([&] { return view->inputCard()->isVisible(); }, 30000));
    QApplication::processEvents();
    testing::saveArtefact(view->grab().toImage(), QStringLiteral("convert-pkcs12-problem.png"));

    state->clear();
    state->setFormat(Format::pem);
    state->setInputs({ convertViewInput("CHAINKEY", QStringLiteral("bundle.pem")), convertViewInput(convertViewDER,
                                                                                     QStringLiteral("leaf.der")) });
    state->setCombineChain(true);
    for (const auto& [name, palette] : { std::pair { "light", lightPalette() }, std::pair { "dark", darkPalette() } }) {
        testing::ScopedPalette scoped(palette);
        for (const QSize size : { QSize(700, 520), QSize(1100, 760) }) {
            view->resize(size);
            QApplication::processEvents();
            testing::saveArtefact(view->grab().toImage(),
                QStringLiteral("convert-%1-%2.png").arg(QString::fromLatin1(name)).arg(size.width()));
        }
    }
}

} // namespace
} // namespace vantrel::app
