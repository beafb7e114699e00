#pragma once

// Helpers for the shell commands the tools show: bash reads them (syntax only, or the words a
// quoted value becomes) and, for the tests that run them, executes them in a folder of files.

#include "core/TerminalCommand.h"

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable command texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace vantrel::app::testing {

struct BashRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// bash -c script, in the folder given, with the input given (the current one when empty).
inline BashRun runBash(const QString& script, const QString& folder = {}, const QStringList& options = {},
    const QByteArray& input = {})
{
    QProcess process;
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(QStringLiteral("bash"), options + QStringList { QStringLiteral("-c"), script });
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        ADD_FAILURE() << "bash did not finish: " << script.toStdString();
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

// Whether bash parses the whole text (comments included) without running it, each placeholder
// standing for the word the user puts in its place.
inline ::testing::AssertionResult bashParses(const TerminalCommand& commands)
{
    static const QRegularExpression placeholder(QStringLiteral("<[A-Za-z0-9][A-Za-z0-9._:/-]*>"));
    const BashRun run = runBash(QString(commands.text()).replace(placeholder, QStringLiteral("word")), {}, { QStringLiteral("-n") });
    if (run.exitCode == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << run.err.toStdString() << "\nin:\n" << commands.text().toStdString();
}

// The arguments bash makes of a text of quoted words.
inline QStringList bashWords(const QString& words)
{
    const BashRun run = runBash(QStringLiteral("printf '%s\\0' ") + words);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QStringList out;
    QByteArray all = run.out;
    while (!all.isEmpty()) {
        const qsizetype end = all.indexOf('\0');
        out.append(QString::fromUtf8(all.left(end)));
        all.remove(0, end + 1);
    }
    return out;
}

// A file made at test time: the script runs in an empty folder beside a self-signed P-256
// certificate c.pem and its key k.pem, and writes the file "o", whose bytes are returned.
inline QByteArray shellMadeFile(const QString& script)
{
    QTemporaryDir dir;
    const BashRun run = runBash(QStringLiteral("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                               "-keyout k.pem -out c.pem -subj /CN=t -days 2 2>/dev/null && ")
            + script + QStringLiteral(" && cat o"),
        dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return run.out;
}

} // namespace vantrel::app::testing
