#include "AppEnvironment.h"
#include "FakeServices.h"
#include "ModelTesting.h"
#include "core/FilePanels.h"
#include "core/InputFiles.h"
#include "core/WindowModel.h"
#include "support/Files.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Answers Open… with the files a test gives and writes down what it was asked.
class ScriptedPanels final : public FilePanels
{
public:
    struct Asked
    {
        bool allowsMultiple = false;
        QString message;
        QWidget* window = nullptr;
    };
    QList<QUrl> answer;
    std::vector<Asked> asked;

    QCoro::Task<QList<QUrl>> chooseFiles(bool allowsMultiple, QString message, QWidget* window) override
    {
        asked.push_back({ allowsMultiple, message, window });
        co_return answer;
    }

    QCoro::Task<> saveFile(QByteArray, QString, QString, QWidget*) override { co_return; }
    QCoro::Task<> saveFiles(std::vector<FileToSave>, QWidget*) override { co_return; }
    QCoro::Task<> saveText(QString, QString, QWidget*) override { co_return; }
    QCoro::Task<> saveReport(reports::ReportDocument, QString, QWidget*) override { co_return; }
    bool write(const QByteArray&, const QString&, QWidget*, const QString&) override { return false; }
};

// A tool state with the input shape a test gives it, writing down what reaches it.
class RecordingState final : public ToolState
{
public:
    FileInput input = FileInput::none;
    std::optional<bool> several;
    std::optional<ToolKind> redirect;
    bool takesAddresses = false;

    std::vector<QList<SlotInput>> inputs;
    std::vector<std::pair<QString, QString>> unreadable;
    std::vector<QUrl> addresses;
    std::vector<protocol::ServerAddress> servers;

    FileInput fileInput() const override { return input; }
    bool opensSeveralFiles() const override { return several ? *several : ToolState::opensSeveralFiles(); }
    std::optional<ToolKind> inputTool() const override { return redirect; }
    bool receiveServerAddress(const protocol::ServerAddress& address) override
    {
        if (!takesAddresses)
            return false;
        servers.push_back(address);
        return true;
    }
    void receiveInputs(QList<SlotInput> list) override { inputs.push_back(std::move(list)); }
    void receiveUnreadableFile(const QString& name, const QString& reason) override
    {
        unreadable.emplace_back(name, reason);
    }
    void receiveFileAddress(const QUrl& file) override { addresses.push_back(file); }

    // Back to no shape and nothing heard.
    void reset()
    {
        input = FileInput::none;
        several.reset();
        redirect.reset();
        takesAddresses = false;
        inputs.clear();
        unreadable.clear();
        addresses.clear();
        servers.clear();
    }

    bool heardAnything() const
    {
        return !inputs.empty() || !unreadable.empty() || !addresses.empty() || !servers.empty();
    }
};

ToolRow recordingRow(ToolKind tool)
{
    return { tool, [](const AppServices&) { return std::make_unique<RecordingState>(); }, {} };
}

QStringList names(const QList<SlotInput>& inputs)
{
    QStringList out;
    for (const SlotInput& i : inputs)
        out.append(i.name);
    return out;
}

using testing::paste;

class InputRouting : public ::testing::Test
{
protected:
    InputRouting()
    {
        services.panels = panels;
        std::vector<ToolRow> rows;
        for (ToolKind tool : allToolKinds)
            rows.push_back(recordingRow(tool));
        model = std::make_unique<WindowModel>(services, std::nullopt, ToolTable(rows));
    }

    RecordingState& state(ToolKind tool) { return static_cast<RecordingState&>(model->state(tool)); }

    QUrl file(const QString& name, const QByteArray& bytes)
    {
        return testing_support::putFile(dir, name, bytes);
    }
    QUrl missing(const QString& name) { return QUrl::fromLocalFile(dir.filePath(name)); }

    // Open… and the reading behind it run in tasks; wait until the state heard of them.
    bool settled(RecordingState& s)
    {
        return testing::processEventsUntil([&] { return s.heardAnything(); }, 30000);
    }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
    AppServices services = testing::fakeServices();
    std::unique_ptr<WindowModel> model;
};

TEST_F(InputRouting, OpenAsksThePanelByTheToolsShapeAndDeliversByIt)
{
    const QUrl a = file(QStringLiteral("a.pem"), "A");
    const QUrl b = file(QStringLiteral("b.der"), "B");
    const QUrl gone = missing(QStringLiteral("gone.pem"));
    struct Case
    {
        const char* name;
        ToolState::FileInput input;
        std::optional<bool> several;
        QList<QUrl> chosen;
        bool panelAllowsMultiple;
        QStringList received; // names of the one list of inputs, when inputs arrive
        std::optional<QString> unreadable;
        std::optional<QUrl> address;
    };
    const Case cases[] = {
        { "first file only", ToolState::FileInput::firstFile, {}, { b, a }, false, { "b.der" }, {}, {} },
        { "first of several", ToolState::FileInput::firstFile, true, { a, b }, true, { "a.pem" }, {}, {} },
        { "each file, unreadable skipped", ToolState::FileInput::eachFile, {}, { b, gone, a }, true,
            { "b.der", "a.pem" }, {}, {} },
        { "each file, none readable", ToolState::FileInput::eachFile, {}, { gone }, true, QStringList {}, {},
            {} },
        { "first file unreadable", ToolState::FileInput::firstFile, {}, { gone, a }, false, {},
            QStringLiteral("gone.pem: No such file or directory."), {} },
        { "file address", ToolState::FileInput::firstFileAddress, {}, { gone, a }, false, {}, {}, gone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setTool(ToolKind::match);
        RecordingState& s = state(ToolKind::match);
        s.reset();
        s.input = c.input;
        s.several = c.several;
        panels->asked.clear();
        panels->answer = c.chosen;

        model->openFile();
        ASSERT_TRUE(settled(s));
        ASSERT_EQ(panels->asked.size(), 1u);
        EXPECT_EQ(panels->asked[0].allowsMultiple, c.panelAllowsMultiple);
        EXPECT_TRUE(panels->asked[0].message.isEmpty());
        if (c.unreadable) {
            ASSERT_EQ(s.unreadable.size(), 1u);
            EXPECT_EQ(s.unreadable[0].first + QStringLiteral(": ") + s.unreadable[0].second, *c.unreadable);
            EXPECT_TRUE(s.inputs.empty());
        } else if (c.address) {
            EXPECT_EQ(s.addresses, std::vector<QUrl> { *c.address });
            EXPECT_TRUE(s.inputs.empty());
        } else {
            ASSERT_EQ(s.inputs.size(), 1u);
            EXPECT_EQ(names(s.inputs[0]), c.received);
        }
    }
}

TEST_F(InputRouting, OpenDoesNothingForAToolWithoutFileInputOrWhenCancelled)
{
    model->setTool(ToolKind::random);
    model->openFile();
    EXPECT_TRUE(panels->asked.empty());

    model->setTool(ToolKind::revocation);
    state(ToolKind::revocation).input = ToolState::FileInput::eachFile;
    panels->answer = {};
    model->openFile();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !panels->asked.empty(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state(ToolKind::revocation).heardAnything());
}

TEST_F(InputRouting, OpenInAToolThatHandsOnSwitchesTheWindowFirst)
{
    // The Server tool's shape: several files may be picked, Inspect reads the first.
    RecordingState& server = state(ToolKind::server);
    server.input = ToolState::FileInput::firstFile;
    server.several = true;
    server.redirect = ToolKind::inspect;
    state(ToolKind::inspect).input = ToolState::FileInput::firstFile;
    panels->answer = { file(QStringLiteral("one.pem"), "1"), file(QStringLiteral("two.pem"), "2") };

    model->openFile();
    ASSERT_TRUE(settled(state(ToolKind::inspect)));
    EXPECT_TRUE(panels->asked[0].allowsMultiple);
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    ASSERT_EQ(state(ToolKind::inspect).inputs.size(), 1u);
    const SlotInput& input = state(ToolKind::inspect).inputs[0].at(0);
    EXPECT_EQ(input.name, QStringLiteral("one.pem"));
    EXPECT_EQ(input.data, QByteArray("1"));
    EXPECT_FALSE(server.heardAnything());
}

TEST_F(InputRouting, AFileTooLargeForTheEngineGetsItsProblemInsteadOfInputs)
{
    QFile big(dir.filePath(QStringLiteral("backup.p12")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(maxInputFileSize + 1));
    big.close();
    const QString problem = QStringLiteral("It is larger than 256 MiB, the most the engine can read.");

    for (auto input : { ToolState::FileInput::firstFile, ToolState::FileInput::eachFile }) {
        SCOPED_TRACE(int(input));
        model->setTool(ToolKind::chain);
        RecordingState& s = state(ToolKind::chain);
        s.reset();
        s.input = input;
        panels->answer = { QUrl::fromLocalFile(big.fileName()), file(QStringLiteral("leaf.pem"), "L") };
        model->openFile();
        ASSERT_TRUE(settled(s));
        ASSERT_EQ(s.unreadable.size(), 1u);
        EXPECT_EQ(s.unreadable[0].first, QStringLiteral("backup.p12"));
        EXPECT_EQ(s.unreadable[0].second, problem);
        EXPECT_TRUE(s.inputs.empty());
    }
}

TEST_F(InputRouting, PasteRoutesFilesBeforeTextAndTextOtherwise)
{
    const QUrl a = file(QStringLiteral("a.pem"), "A");
    struct Case
    {
        const char* name;
        ToolState::FileInput input;
        QList<QUrl> files;
        QString text;
        QStringList received;
        QByteArray firstBytes;
    };
    const Case cases[] = {
        { "a copied file: the file, not its name", ToolState::FileInput::eachFile, { a },
            QStringLiteral("a.pem"), { "a.pem" }, "A" },
        { "text, trimmed", ToolState::FileInput::eachFile, {}, QStringLiteral("  \tAAEC\n"),
            { "Pasted text" }, "AAEC" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setTool(ToolKind::revocation);
        RecordingState& s = state(ToolKind::revocation);
        s.reset();
        s.input = c.input;
        paste(*model, c.files, c.text);
        ASSERT_TRUE(settled(s));
        ASSERT_EQ(s.inputs.size(), 1u);
        EXPECT_EQ(names(s.inputs[0]), c.received);
        EXPECT_EQ(s.inputs[0].at(0).data, c.firstBytes);
    }

    // Files for a tool that takes none: nothing, and the text with them is ignored too.
    model->setTool(ToolKind::dnsLookup);
    paste(*model, { a }, QStringLiteral("example.net"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(state(ToolKind::dnsLookup).heardAnything());

    // An empty clipboard does nothing.
    paste(*model, {}, QStringLiteral("   \n"));
    model->setTool(ToolKind::revocation);
    state(ToolKind::revocation).reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(state(ToolKind::revocation).heardAnything());
}

TEST_F(InputRouting, APastedServerAddressGoesToAToolThatTakesItAndPEMNeverDoes)
{
    RecordingState& server = state(ToolKind::server);
    server.takesAddresses = true;
    server.redirect = ToolKind::inspect;
    server.input = ToolState::FileInput::firstFile;
    state(ToolKind::inspect).input = ToolState::FileInput::firstFile;

    paste(*model, {}, QStringLiteral(" smtp://Mail.Example.net \n"));
    ASSERT_EQ(server.servers.size(), 1u);
    EXPECT_EQ(server.servers[0].host, "mail.example.net");
    EXPECT_EQ(server.servers[0].starttls, protocol::STARTTLSProtocol::smtp);
    EXPECT_EQ(model->tool(), ToolKind::server);

    const QString pem = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    paste(*model, {}, pem);
    EXPECT_EQ(server.servers.size(), 1u);
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    ASSERT_EQ(state(ToolKind::inspect).inputs.size(), 1u);
    EXPECT_EQ(state(ToolKind::inspect).inputs[0].at(0).name, QStringLiteral("Pasted text"));
    EXPECT_EQ(state(ToolKind::inspect).inputs[0].at(0).data, pem.trimmed().toUtf8());

    // A copied file comes with its name as text: the file goes on, the text is no address.
    model->setTool(ToolKind::server);
    paste(*model, { file(QStringLiteral("example.net"), "E") }, QStringLiteral("example.net"));
    ASSERT_TRUE(
        testing::processEventsUntil([&] { return state(ToolKind::inspect).inputs.size() == 2; }, 30000));
    EXPECT_EQ(server.servers.size(), 1u);
    EXPECT_EQ(model->tool(), ToolKind::inspect);
    EXPECT_EQ(state(ToolKind::inspect).inputs[1].at(0).data, QByteArray("E"));

    // A tool that takes no address gets an address-like text as text.
    model->setTool(ToolKind::revocation);
    paste(*model, {}, QStringLiteral("example.net"));
    ASSERT_EQ(state(ToolKind::revocation).inputs.size(), 1u);
}

} // namespace
} // namespace vantrel::app
