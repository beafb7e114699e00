#pragma once

// File panels for tests: every call is written down with its arguments, nothing is shown and
// nothing is written. chooseFiles answers from a script (empty: the panel was cancelled).

#include "core/FilePanels.h"

#include <deque>
#include <string>
#include <vector>

namespace vantrel::app::testing {

class FakeFilePanels final : public FilePanels
{
public:
    struct Call
    {
        std::string operation; // "chooseFiles", "saveFile", "saveFiles", "saveText", "saveReport", "write"
        QWidget* window = nullptr;
        // chooseFiles
        bool allowsMultiple = false;
        QString message;
        // saveFile, saveText, write: the file; saveFiles: every file
        std::vector<FileToSave> files;
        QString text; // saveText
        // saveReport
        std::optional<reports::ReportDocument> report;
        QString baseName;
        QString path; // write
    };

    std::vector<Call> calls;
    // The answers of chooseFiles, one per call, in order; none left gives an empty list.
    std::deque<QList<QUrl>> chosenFiles;
    // What write() answers.
    bool writeSucceeds = true;

    QCoro::Task<QList<QUrl>> chooseFiles(bool allowsMultiple, QString message, QWidget* window) override
    {
        Call call;
        call.operation = "chooseFiles";
        call.window = window;
        call.allowsMultiple = allowsMultiple;
        call.message = std::move(message);
        calls.push_back(std::move(call));
        QList<QUrl> answer;
        if (!chosenFiles.empty()) {
            answer = chosenFiles.front();
            chosenFiles.pop_front();
        }
        co_return answer;
    }

    QCoro::Task<> saveFile(
        QByteArray data, QString suggestedName, QString contentType, QWidget* window) override
    {
        Call call;
        call.operation = "saveFile";
        call.window = window;
        call.files.push_back({ std::move(data), std::move(suggestedName), std::move(contentType) });
        calls.push_back(std::move(call));
        co_return;
    }

    QCoro::Task<> saveFiles(std::vector<FileToSave> files, QWidget* window) override
    {
        Call call;
        call.operation = "saveFiles";
        call.window = window;
        call.files = std::move(files);
        calls.push_back(std::move(call));
        co_return;
    }

    QCoro::Task<> saveText(QString text, QString suggestedName, QWidget* window) override
    {
        Call call;
        call.operation = "saveText";
        call.window = window;
        call.text = text;
        call.files.push_back(
            { text.toUtf8(), std::move(suggestedName), QStringLiteral("public.plain-text") });
        calls.push_back(std::move(call));
        co_return;
    }

    QCoro::Task<> saveReport(reports::ReportDocument report, QString baseName, QWidget* window) override
    {
        Call call;
        call.operation = "saveReport";
        call.window = window;
        call.report = std::move(report);
        call.baseName = std::move(baseName);
        calls.push_back(std::move(call));
        co_return;
    }

    bool write(
        const QByteArray& data, const QString& path, QWidget* window, const QString& contentType) override
    {
        Call call;
        call.operation = "write";
        call.window = window;
        call.files.push_back({ data, {}, contentType });
        call.path = path;
        calls.push_back(std::move(call));
        return writeSucceeds;
    }
};

} // namespace vantrel::app::testing
