// The file panels' rules with scripted panels (StandardFilePanels), the real non-native dialogs on
// the offscreen platform (DialogFilePanels), and Copy Report's clipboard.
#include "UiEnvironment.h"
#include "core/FileWriting.h"
#include "core/SessionManager.h"
#include "panels/FilePanelDialogs.h"
#include "support/Files.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <deque>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace vantrel::app {
namespace {

using testing::processEventsUntil;

const QByteArray certificatePEM = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
const QByteArray keyPEM = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEI\n-----END PRIVATE KEY-----\n";

using namespace testing_support;

template <class T> void run(QCoro::Task<T> task)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<T> pending, bool& finished) -> QCoro::Task<> {
        co_await std::move(pending);
        finished = true;
    }(std::move(task), done);
    ASSERT_TRUE(processEventsUntil([&] { return done; }, 10000));
}

// StandardFilePanels whose panels answer from scripts and whose alerts are written down.
class ScriptedStandardPanels final : public StandardFilePanels
{
public:
    using StandardFilePanels::StandardFilePanels;

    std::deque<std::optional<QString>> saveAnswers;
    std::deque<std::optional<QString>> folderAnswers;
    std::deque<std::optional<ReportChoice>> reportAnswers;
    std::vector<SavePanel> savePanels;
    std::vector<FolderPanel> folderPanels;
    std::vector<ReportPanel> reportPanels;
    std::vector<WriteAlert> alerts;

    QCoro::Task<QList<QUrl>> chooseFiles(bool, QString, QWidget*) override { co_return {}; }

protected:
    QCoro::Task<std::optional<QString>> runSavePanel(SavePanel panel, QWidget*) override
    {
        savePanels.push_back(std::move(panel));
        co_return next(saveAnswers);
    }
    QCoro::Task<std::optional<QString>> runFolderPanel(FolderPanel panel, QWidget*) override
    {
        folderPanels.push_back(std::move(panel));
        co_return next(folderAnswers);
    }
    QCoro::Task<std::optional<ReportChoice>> runReportPanel(ReportPanel panel, QWidget*) override
    {
        reportPanels.push_back(std::move(panel));
        co_return next(reportAnswers);
    }
    void showWriteAlert(WriteAlert alert, QWidget*) override { alerts.push_back(std::move(alert)); }

private:
    template <class T> static std::optional<T> next(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class FilePanelRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("out"));
        folder = m_dir.filePath("out");
    }
    QStringList filesInFolder() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    QTemporaryDir m_dir;
    QString folder;
    AppSettings settings { m_dir.filePath("settings.ini") };
    ScriptedStandardPanels panels { settings };
};

TEST_F(FilePanelRules, NoFileShowsNoPanelAndOneFileTheSingleFilePanel)
{
    run(panels.saveFiles({}, nullptr));
    EXPECT_TRUE(panels.savePanels.empty());
    EXPECT_TRUE(panels.folderPanels.empty());

    panels.saveAnswers.push_back(folder + "/chosen.pem");
    run(panels.saveFiles({ { certificatePEM, "leaf.pem", "public.x509-certificate" } }, nullptr));
    EXPECT_TRUE(panels.folderPanels.empty());
    ASSERT_EQ(panels.savePanels.size(), 1u);
    EXPECT_EQ(panels.savePanels[0].suggestedName, "leaf.pem");
    ASSERT_TRUE(panels.savePanels[0].contentType);
    EXPECT_EQ(panels.savePanels[0].contentType->identifier, "public.x509-certificate");
    EXPECT_TRUE(panels.savePanels[0].notice.isEmpty());
    EXPECT_EQ(readAll(folder + "/chosen.pem"), certificatePEM);
}

TEST_F(FilePanelRules, SeveralFilesAreNumberedAndNeverOverwriteAnything)
{
    put(folder + "/a.pem", "old a");
    put(folder + "/bundle", "old bundle");
    panels.folderAnswers.push_back(folder);
    run(panels.saveFiles({ { "new a", "a.pem", "public.x509-certificate" },
                             { "new b", "b.pem", "public.data" }, { "new bundle", "bundle", "public.data" } },
        nullptr));
    ASSERT_EQ(panels.folderPanels.size(), 1u);
    EXPECT_EQ(panels.folderPanels[0].message, "Choose where to save 3 files: a.pem, b.pem, bundle");
    EXPECT_TRUE(panels.folderPanels[0].notice.isEmpty());
    EXPECT_TRUE(panels.alerts.empty());
    EXPECT_EQ(filesInFolder(), (QStringList { "a 2.pem", "a.pem", "b.pem", "bundle", "bundle 2" }));
    EXPECT_EQ(readAll(folder + "/a.pem"), "old a");
    EXPECT_EQ(readAll(folder + "/a 2.pem"), "new a");
    EXPECT_EQ(readAll(folder + "/b.pem"), "new b");
    EXPECT_EQ(readAll(folder + "/bundle"), "old bundle");
    EXPECT_EQ(readAll(folder + "/bundle 2"), "new bundle");

    // The same save again takes the next numbers.
    panels.folderAnswers.push_back(folder);
    run(panels.saveFiles(
        { { "newer a", "a.pem", "public.data" }, { "newer b", "b.pem", "public.data" } }, nullptr));
    EXPECT_EQ(readAll(folder + "/a 3.pem"), "newer a");
    EXPECT_EQ(readAll(folder + "/b 2.pem"), "newer b");
}

TEST_F(FilePanelRules, TheFolderMessageNamesTheFiles)
{
    panels.folderAnswers.push_back(std::nullopt);
    run(panels.saveFiles({ { "x", "x.pem", "public.data" }, { "y", "y.key", "public.data" } }, nullptr));
    ASSERT_EQ(panels.folderPanels.size(), 1u);
    EXPECT_EQ(panels.folderPanels[0].message, "Choose where to save 2 files: x.pem, y.key");
    // Cancelled: nothing is written.
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(FilePanelRules, NamesFromEngineRepliesStayInsideTheChosenFolder)
{
    panels.folderAnswers.push_back(folder);
    run(panels.saveFiles({ { "1", "../escape.pem", "public.data" }, { "2", "/etc/cron.d/x", "public.data" },
                             { "3", "..", "public.data" }, { "4", "sub/dir/name.pem", "public.data" } },
        nullptr));
    EXPECT_TRUE(panels.alerts.empty());
    EXPECT_EQ(
        filesInFolder(), (QStringList { "-escape.pem", "-etc-cron.d-x", "certificate", "sub-dir-name.pem" }));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("escape.pem")));
    EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList {});
    EXPECT_EQ(panels.folderPanels[0].message,
        "Choose where to save 4 files: -escape.pem, -etc-cron.d-x, certificate, sub-dir-name.pem");
}

TEST_F(FilePanelRules, PrivateKeysAreWrittenForTheOwnerOnlyAndThePanelSaysTheyAreUnencrypted)
{
    const Umask mask(022);
    // One file: the save panel's notice.
    panels.saveAnswers.push_back(folder + "/server-key.pem");
    run(panels.saveFile(keyPEM, "server-key.pem", "public.data", nullptr));
    ASSERT_EQ(panels.savePanels.size(), 1u);
    EXPECT_EQ(panels.savePanels[0].notice, StandardFilePanels::unencryptedKeyNotice());
    EXPECT_TRUE(panels.savePanels[0].notice.contains("unencrypted"));
    EXPECT_EQ(mode(folder + "/server-key.pem"), 0600u);

    // A certificate: no notice, the usual mode.
    panels.saveAnswers.push_back(folder + "/leaf.pem");
    run(panels.saveFile(certificatePEM, "leaf.pem", "public.x509-certificate", nullptr));
    EXPECT_TRUE(panels.savePanels[1].notice.isEmpty());
    EXPECT_EQ(mode(folder + "/leaf.pem"), 0644u);

    // Several files: the folder panel names the unencrypted keys; a PKCS#12 bundle is 0600 too
    // but under a passphrase, so it is not named.
    panels.folderAnswers.push_back(folder);
    run(panels.saveFiles({ { certificatePEM, "site-fullchain.pem", "public.x509-certificate" },
                             { keyPEM, "site-key.pem", "public.data" },
                             { QByteArray::fromHex("3008020103300306012a"), "site.p12", "com.rsa.pkcs-12" } },
        nullptr));
    ASSERT_EQ(panels.folderPanels.size(), 1u);
    EXPECT_EQ(panels.folderPanels[0].notice, StandardFilePanels::unencryptedKeyNotice({ "site-key.pem" }));
    EXPECT_TRUE(panels.folderPanels[0].notice.contains(QStringLiteral("\u201csite-key.pem\u201d")));
    EXPECT_EQ(mode(folder + "/site-fullchain.pem"), 0644u);
    EXPECT_EQ(mode(folder + "/site-key.pem"), 0600u);
    EXPECT_EQ(mode(folder + "/site.p12"), 0600u);

    // Overwriting a world-readable file with a key (the user confirmed the panel) ends 0600.
    put(folder + "/old.pem", "old");
    ASSERT_TRUE(
        QFile::setPermissions(folder + "/old.pem", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    panels.saveAnswers.push_back(folder + "/old.pem");
    run(panels.saveText(QString::fromLatin1(keyPEM), "key.txt", nullptr));
    EXPECT_EQ(readAll(folder + "/old.pem"), keyPEM);
    EXPECT_EQ(mode(folder + "/old.pem"), 0600u);
}

TEST_F(FilePanelRules, AFailedWriteShowsTheAlertAndKeepsTheOldFile)
{
    put(folder + "/report.txt", "the old report");
    panels.saveAnswers.push_back(folder + "/report.txt");
    const QByteArray big(64 * 1024, 'x');
    {
        const FileSizeLimit limit(1024);
        run(panels.saveFile(big, "report.txt", "public.plain-text", nullptr));
    }
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, QStringLiteral("\u201creport.txt\u201d could not be saved."));
    EXPECT_EQ(panels.alerts[0].path, folder + "/report.txt");
    EXPECT_FALSE(panels.alerts[0].explanation.isEmpty());
    EXPECT_EQ(readAll(folder + "/report.txt"), "the old report");
    EXPECT_EQ(filesInFolder(), QStringList { "report.txt" });
}

TEST_F(FilePanelRules, AFailedFileOfSeveralDoesNotStopTheOthers)
{
    panels.folderAnswers.push_back(folder);
    const QByteArray big(64 * 1024, 'x');
    {
        const FileSizeLimit limit(1024);
        run(panels.saveFiles({ { "small", "first.pem", "public.data" }, { big, "big.bin", "public.data" },
                                 { "small too", "last.pem", "public.data" } },
            nullptr));
    }
    ASSERT_EQ(panels.alerts.size(), 1u);
    EXPECT_EQ(panels.alerts[0].message, QStringLiteral("\u201cbig.bin\u201d could not be saved."));
    EXPECT_EQ(filesInFolder(), (QStringList { "first.pem", "last.pem" }));
    EXPECT_EQ(readAll(folder + "/last.pem"), "small too");
}

TEST_F(FilePanelRules, SeveralFailedFilesShowOneAlertWithALinePerFile)
{
    // A folder whose parent is a regular file: even root cannot write there.
    put(m_dir.filePath("plain"), "a regular file");
    const QString underAFile = m_dir.filePath("plain/out");
    const QByteArray big(64 * 1024, 'x');
    struct Case
    {
        const char* name;
        QString folder;
        QStringList failed;
        QStringList written;
    };
    const Case cases[] = {
        { "two files too large for the file system", folder, { "big.bin", "big 2.bin" }, { "small.pem" } },
        { "a folder under a regular file", underAFile, { "big.bin", "small.pem", "big 2.bin" }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        panels.alerts.clear();
        panels.folderAnswers.push_back(c.folder);
        {
            const FileSizeLimit limit(1024);
            run(panels.saveFiles({ { big, "big.bin", "public.data" }, { "small", "small.pem", "public.data" },
                                     { big, "big 2.bin", "public.data" } },
                nullptr));
        }
        ASSERT_EQ(panels.alerts.size(), 1u);
        const auto& alert = panels.alerts.front();
        EXPECT_EQ(alert.message, QString::number(c.failed.size()) + " files could not be saved.");
        EXPECT_EQ(alert.path, c.folder);
        const QStringList lines = alert.explanation.split(u'\n');
        ASSERT_EQ(lines.size(), c.failed.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString start = QStringLiteral("\u201c") + c.failed[i] + QStringLiteral("\u201d: ");
            EXPECT_TRUE(lines[i].startsWith(start)) << lines[i].toStdString();
            EXPECT_GT(lines[i].size(), start.size()) << "with the reason";
        }
        EXPECT_EQ(QDir(c.folder).entryList(QDir::Files), c.written);
        EXPECT_TRUE(QFileInfo(m_dir.filePath("plain")).isFile());
        for (const QString& name : c.written)
            QFile::remove(c.folder + "/" + name);
    }
}

TEST_F(FilePanelRules, ACancelledPanelWritesNothingAndSaysNothing)
{
    panels.saveAnswers.push_back(std::nullopt);
    run(panels.saveFile("x", "x.pem", "public.data", nullptr));
    panels.saveAnswers.push_back(QString());
    run(panels.saveFile("x", "x.pem", "public.data", nullptr));
    EXPECT_EQ(panels.savePanels.size(), 2u);
    EXPECT_TRUE(panels.alerts.empty());
    EXPECT_TRUE(filesInFolder().isEmpty());
}

TEST_F(FilePanelRules, SaveTextIsUTF8PlainText)
{
    panels.saveAnswers.push_back(folder + "/tool.sha256.txt");
    run(panels.saveText(QStringLiteral("SHA-256 – é\n"), "tool.sha256.txt", nullptr));
    ASSERT_EQ(panels.savePanels.size(), 1u);
    ASSERT_TRUE(panels.savePanels[0].contentType);
    EXPECT_EQ(panels.savePanels[0].contentType->identifier, "public.plain-text");
    EXPECT_EQ(readAll(folder + "/tool.sha256.txt"), QStringLiteral("SHA-256 – é\n").toUtf8());
}

TEST_F(FilePanelRules, UnknownAndGenericTypesImposeNoFilter)
{
    panels.saveAnswers = { std::nullopt, std::nullopt };
    run(panels.saveFile("x", "x.bin", "public.data", nullptr));
    run(panels.saveFile("x", "x.bin", "com.example.unknown", nullptr));
    ASSERT_EQ(panels.savePanels.size(), 2u);
    EXPECT_FALSE(panels.savePanels[0].contentType);
    EXPECT_FALSE(panels.savePanels[1].contentType);
}

reports::ReportDocument sampleReport()
{
    reports::ReportDocument report;
    report.title = "example.com";
    report.blocks.push_back(reports::HeadingBlock { "Connection", 2 });
    report.blocks.push_back(reports::RowsBlock { { { "Protocol", "TLS 1.3", reports::Tone::good } } });
    return report;
}

TEST_F(FilePanelRules, TheReportFormatIsRememberedOnlyWhenTheReportIsSaved)
{
    settings.remove(AppSettings::reportFormatKey);
    // Cancelled: the remembered format stays.
    panels.reportAnswers.push_back(std::nullopt);
    run(panels.saveReport(sampleReport(), "example.com:443 TLS report", nullptr));
    ASSERT_EQ(panels.reportPanels.size(), 1u);
    EXPECT_EQ(panels.reportPanels[0].format, reports::ReportFormat::text);
    EXPECT_EQ(panels.reportPanels[0].baseName, "example.com:443 TLS report");
    EXPECT_FALSE(settings.value(AppSettings::reportFormatKey).isValid());

    // Saved as CSV: the bytes start with the byte-order mark and CSV is remembered.
    const QString path = folder + "/example.com TLS report.csv";
    panels.reportAnswers.push_back(StandardFilePanels::ReportChoice { path, reports::ReportFormat::csv });
    run(panels.saveReport(sampleReport(), "example.com TLS report", nullptr));
    EXPECT_TRUE(readAll(path).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(settings.reportFormat(), reports::ReportFormat::csv);
    EXPECT_EQ(settings.value(AppSettings::reportFormatKey).toString(), "csv");

    // The next panel opens with CSV; cancelling it after any change keeps CSV.
    panels.reportAnswers.push_back(std::nullopt);
    run(panels.saveReport(sampleReport(), "example.com TLS report", nullptr));
    EXPECT_EQ(panels.reportPanels[2].format, reports::ReportFormat::csv);
    EXPECT_EQ(settings.reportFormat(), reports::ReportFormat::csv);

    // HTML is written as rendered, without a byte-order mark.
    const QString html = folder + "/r.html";
    panels.reportAnswers.push_back(StandardFilePanels::ReportChoice { html, reports::ReportFormat::html });
    run(panels.saveReport(sampleReport(), "r", nullptr));
    EXPECT_EQ(readAll(html), QByteArray::fromStdString(sampleReport().renderHTML()));
    EXPECT_EQ(settings.reportFormat(), reports::ReportFormat::html);
    settings.remove(AppSettings::reportFormatKey);
}

// A typed report extension wins over the format chosen in the panel; a name without one gets the
// chosen format's.
TEST_F(FilePanelRules, ATypedReportExtensionChoosesTheFormat)
{
    const QString html = folder + "/x.html";
    panels.reportAnswers.push_back(StandardFilePanels::ReportChoice { html, reports::ReportFormat::csv });
    run(panels.saveReport(sampleReport(), "r", nullptr));
    EXPECT_EQ(readAll(html), QByteArray::fromStdString(sampleReport().renderHTML()));
    EXPECT_EQ(settings.reportFormat(), reports::ReportFormat::html);

    panels.reportAnswers.push_back(StandardFilePanels::ReportChoice { folder + "/plain", reports::ReportFormat::csv });
    run(panels.saveReport(sampleReport(), "r", nullptr));
    EXPECT_TRUE(readAll(folder + "/plain.csv").startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/plain"));
    settings.remove(AppSettings::reportFormatKey);
}

TEST_F(FilePanelRules, AReportBaseNameGetsOnlyTheLinuxRule)
{
    panels.reportAnswers.push_back(std::nullopt);
    run(panels.saveReport(sampleReport(), "a/b:8443 TLS report", nullptr));
    EXPECT_EQ(panels.reportPanels[0].baseName, "a-b:8443 TLS report");
}

// --- Copy Report ---

TEST(CopyReport, PutsPlainTextRTFAndHTMLOnTheClipboard)
{
    const reports::ReportDocument report = sampleReport();
    QApplication::clipboard()->setText("something else");
    copyReport(report);
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->formats(), (QStringList { "text/plain", "text/rtf", "text/html" }));
    EXPECT_EQ(data->text(), QString::fromStdString(report.renderText()));
    EXPECT_EQ(data->data("text/rtf"), QByteArray::fromStdString(report.renderRTF()));
    EXPECT_EQ(data->html(), QString::fromStdString(report.renderHTML()));
}

// --- The real dialogs ---

template <class W> W* waitForTopLevel(const QString& objectName)
{
    W* found = nullptr;
    processEventsUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* match = qobject_cast<W*>(w);
                    match && w->objectName() == objectName && w->isVisible()) {
                    found = match;
                    return true;
                }
            }
            return false;
        },
        5000);
    return found;
}

class RealDialogs : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(w) || qobject_cast<QFileDialog*>(w))
                w->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir m_dir;
    AppSettings settings { m_dir.filePath("settings.ini") };
    DialogFilePanels panels { settings };
};

TEST_F(RealDialogs, TheSavePanelIsAWindowModalSheetAndWritesTheFileChosen)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    bool done = false;
    auto task = [](DialogFilePanels& p, QWidget* w, bool& finished) -> QCoro::Task<> {
        QByteArray data = certificatePEM;
        QString name = "*.example.com.pem";
        QString type = "public.x509-certificate";
        co_await p.saveFile(data, name, type, w);
        finished = true;
    }(panels, &window, done);

    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        dialog = window.findChild<QFileDialog*>("savePanel");
        return dialog && dialog->isVisible();
    }));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(),
        (QStringList { "X.509 certificate (*.pem *.crt *.cer *.der)", "All files (*)" }));
    auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text(), "wildcard.example.com.pem");

    const QString path = m_dir.filePath("chosen.pem");
    nameField->setText(path);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(readAll(path), certificatePEM);
}

TEST_F(RealDialogs, TheReportPanelOffersTheFormatsAndRenamesTheFile)
{
    settings.setReportFormat(reports::ReportFormat::markdown);
    bool done = false;
    auto task = [](DialogFilePanels& p, bool& finished) -> QCoro::Task<> {
        reports::ReportDocument report = sampleReport();
        QString base = "example.com:8443 TLS report";
        co_await p.saveReport(report, base, nullptr);
        finished = true;
    }(panels, done);

    auto* dialog = waitForTopLevel<QFileDialog>("reportPanel");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->labelText(QFileDialog::FileType), "Format:");
    EXPECT_EQ(dialog->nameFilters(), reportNameFilters());
    EXPECT_EQ(dialog->selectedNameFilter(), "Markdown (*.md)");
    auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* formats = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(nameField, nullptr);
    ASSERT_NE(formats, nullptr);
    EXPECT_EQ(nameField->text(), "example.com:8443 TLS report.md");

    // The user picks CSV: the name follows.
    const auto pick = [&](int index) {
        formats->setCurrentIndex(index);
        emit formats->activated(index);
        emit formats->textActivated(formats->itemText(index));
    };
    pick(5);
    EXPECT_EQ(nameField->text(), "example.com:8443 TLS report.csv");
    // An emptied name field shows the base name again with the new extension.
    nameField->clear();
    pick(6);
    EXPECT_EQ(nameField->text(), "example.com:8443 TLS report.tsv");
    pick(5);

    const QString path = m_dir.filePath("report.csv");
    nameField->setText(path);
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_TRUE(readAll(path).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(settings.reportFormat(), reports::ReportFormat::csv);
}

TEST_F(RealDialogs, ACancelledReportPanelKeepsTheRememberedFormat)
{
    settings.setReportFormat(reports::ReportFormat::json);
    bool done = false;
    auto task = [](DialogFilePanels& p, bool& finished) -> QCoro::Task<> {
        reports::ReportDocument report = sampleReport();
        QString base = "r";
        co_await p.saveReport(report, base, nullptr);
        finished = true;
    }(panels, done);
    auto* dialog = waitForTopLevel<QFileDialog>("reportPanel");
    ASSERT_NE(dialog, nullptr);
    auto* formats = dialog->findChild<QComboBox*>("fileTypeCombo");
    formats->setCurrentIndex(0);
    emit formats->textActivated(formats->itemText(0));
    dialog->reject();
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(settings.reportFormat(), reports::ReportFormat::json);
}

TEST_F(RealDialogs, TheFolderPanelSaysWhatItSavesAndSavesThere)
{
    const Umask mask(022);
    bool done = false;
    auto task = [](DialogFilePanels& p, bool& finished) -> QCoro::Task<> {
        std::vector<FileToSave> files { { certificatePEM, "site-fullchain.pem", "public.x509-certificate" },
            { keyPEM, "site-key.pem", "public.data" } };
        co_await p.saveFiles(files, nullptr);
        finished = true;
    }(panels, done);
    auto* dialog = waitForTopLevel<QFileDialog>("folderPanel");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Save Here");
    auto* message = dialog->findChild<QLabel*>("panelMessage");
    auto* notice = dialog->findChild<QLabel*>("panelNotice");
    ASSERT_NE(message, nullptr);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(message->text(), "Choose where to save 2 files: site-fullchain.pem, site-key.pem");
    EXPECT_TRUE(notice->text().contains("unencrypted"));

    dialog->setDirectory(m_dir.path());
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(m_dir.path());
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_EQ(readAll(m_dir.filePath("site-key.pem")), keyPEM);
    EXPECT_EQ(mode(m_dir.filePath("site-key.pem")), 0600u);
    EXPECT_EQ(mode(m_dir.filePath("site-fullchain.pem")), 0644u);
}

TEST_F(RealDialogs, AWriteErrorShowsTheAlertNamingTheFile)
{
    EXPECT_FALSE(panels.write("x", m_dir.filePath("missing/out.pem"), nullptr));
    auto* alert = waitForTopLevel<QMessageBox>("writeAlert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("\u201cout.pem\u201d could not be saved."));
    EXPECT_FALSE(alert->informativeText().isEmpty());
    alert->accept();
}

TEST_F(RealDialogs, FilesThatFailTogetherShowOneAlertThatTheKeyboardDismisses)
{
    QWidget window;
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_Return }) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        bool done = false;
        auto task = [](DialogFilePanels& p, QWidget* w, bool& finished) -> QCoro::Task<> {
            const QByteArray big(64 * 1024, 'x');
            std::vector<FileToSave> files { { big, "a.bin", "public.data" },
                { "small", "b.pem", "public.data" }, { big, "c.bin", "public.data" } };
            co_await p.saveFiles(files, w);
            finished = true;
        }(panels, &window, done);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(processEventsUntil([&] {
            dialog = window.findChild<QFileDialog*>("folderPanel");
            return dialog && dialog->isVisible();
        }));
        dialog->setDirectory(out.path());
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(out.path());
        {
            const FileSizeLimit limit(1024);
            static_cast<QDialog*>(dialog)->accept();
            ASSERT_TRUE(processEventsUntil([&] { return done; }));
        }
        EXPECT_EQ(readAll(out.filePath("b.pem")), "small");

        auto* alert = waitForTopLevel<QMessageBox>("writeAlert");
        ASSERT_NE(alert, nullptr);
        const auto alerts = window.findChildren<QMessageBox*>("writeAlert");
        EXPECT_EQ(alerts.size(), 1);
        EXPECT_EQ(alert->text(), "2 files could not be saved.");
        const QStringList lines = alert->informativeText().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\u201ca.bin\u201d: ")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("\u201cc.bin\u201d: ")));

        // The key goes where the keyboard is: the alert has it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(alert));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->window(), alert);
        const QPointer<QMessageBox> watched = alert;
        QTest::keyClick(focus, key);
        ASSERT_TRUE(processEventsUntil([&] { return watched.isNull() || !watched->isVisible(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(RealDialogs, UnwritableSettingsAndDataFoldersAreToldOnceEach)
{
    // Folders under a regular file: no one can make them, root included.
    put(m_dir.filePath("plain"), "a regular file");
    const QString settingsFolder = m_dir.filePath("plain/config");
    const QString dataFolder = m_dir.filePath("plain/data");
    const AppSettings store(settingsFolder + "/settings.ini");
    SessionManager sessions(dataFolder);
    announceUnwritableFolders(store, sessions);

    // The first settings write comes from a worker thread, as a tool's may.
    std::thread([&] { store.setValue(AppSettings::defaultPortKey, 8443); }).join();
    store.setReportFormat(reports::ReportFormat::json);
    EXPECT_FALSE(sessions.saveNow());
    EXPECT_FALSE(sessions.saveNow());
    const auto shown = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->objectName() == "folderAlert" && box->isVisible())
                boxes << box;
        }
        return boxes;
    };
    ASSERT_TRUE(processEventsUntil([&] { return shown().size() == 2; }));
    store.setValue(AppSettings::appearanceKey, QStringLiteral("dark"));
    sessions.saveNow();
    QCoreApplication::processEvents();
    QList<QMessageBox*> boxes = shown();
    ASSERT_EQ(boxes.size(), 2);
    std::sort(boxes.begin(), boxes.end(), [](auto* a, auto* b) { return a->text() < b->text(); });
    EXPECT_EQ(boxes[0]->text(), "Vantrel cannot keep its open windows for the next launch.");
    EXPECT_TRUE(boxes[0]->informativeText().startsWith(
        QStringLiteral("The folder \u201c") + dataFolder + QStringLiteral("\u201d cannot be written: ")));
    EXPECT_EQ(boxes[1]->text(), "Vantrel cannot save its settings.");
    EXPECT_EQ(boxes[1]->informativeText(),
        QStringLiteral("The folder \u201c") + settingsFolder + QStringLiteral("\u201d cannot be written: ")
            + unwritableReason(settingsFolder + "/settings.ini"));

    // Each goes with Escape, from wherever the keyboard is.
    for (int left = 2; left > 0; --left) {
        ASSERT_TRUE(processEventsUntil([] {
            const QWidget* active = QApplication::activeWindow();
            return active && active->objectName() == "folderAlert";
        }));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        ASSERT_EQ(focus->window()->objectName(), "folderAlert");
        QTest::keyClick(focus, Qt::Key_Escape);
        ASSERT_TRUE(processEventsUntil([&] { return shown().size() == left - 1; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (left > 1)
            shown().front()->activateWindow();
    }
}

TEST_F(RealDialogs, ClosingTheWindowUnderTheSheetEndsThePanelAsCancelled)
{
    auto* window = new QWidget;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    bool done = false;
    auto task = [](DialogFilePanels& p, QWidget* w, bool& finished) -> QCoro::Task<> {
        QByteArray data = "x";
        QString name = "x.bin";
        QString type = "public.data";
        co_await p.saveFile(data, name, type, w);
        finished = true;
    }(panels, window, done);
    ASSERT_TRUE(processEventsUntil([&] { return window->findChild<QFileDialog*>("savePanel") != nullptr; }));
    delete window;
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(RealDialogs, TheOpenPanelGivesTheChosenFiles)
{
    put(m_dir.filePath("a.pem"), certificatePEM);
    std::optional<QList<QUrl>> chosen;
    auto task = [](DialogFilePanels& p, std::optional<QList<QUrl>>& out) -> QCoro::Task<> {
        QString message;
        out = co_await p.chooseFiles(false, message, nullptr);
    }(panels, chosen);
    auto* dialog = waitForTopLevel<QFileDialog>("openPanel");
    ASSERT_NE(dialog, nullptr);
    auto* message = dialog->findChild<QLabel*>("panelMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Choose a certificate, key, request, PKCS#12 or JKS file");
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(m_dir.filePath("a.pem"));
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(processEventsUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, QList<QUrl> { QUrl::fromLocalFile(m_dir.filePath("a.pem")) });
}

} // namespace
} // namespace vantrel::app
