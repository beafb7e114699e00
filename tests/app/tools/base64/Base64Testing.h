#pragma once

// Helpers of the Base64 tool's tests: running the system's programs, and a certificate made by
// openssl for the decoding cases.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app::testing {

// What a program writes to its standard output for the input given; fails the test when it cannot
// run or ends badly.
inline QByteArray base64Run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// A self-signed P-256 certificate in DER, made by openssl.
inline QByteArray base64DERCertificate()
{
    QTemporaryDir dir;
    const QString der = dir.filePath(QStringLiteral("leaf.der"));
    base64Run(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
            QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-subj"),
            QStringLiteral("/CN=base64.test"), QStringLiteral("-days"), QStringLiteral("2"),
            QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"), der });
    QFile file(der);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "openssl made no certificate";
    return file.readAll();
}

} // namespace vantrel::app::testing
