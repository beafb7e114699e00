// Feeds an arbitrary settings file (INI, as the tests' stores are) to every settings reader and to
// the recent servers list, which loads itself from the store.
#include "core/AppSettings.h"
#include "core/RecentHosts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace vantrel::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir folder;
    static int count = 0;
    // A new name each time: QSettings keeps what it has read of a file by its path.
    const QString path = QDir(folder.path()).filePath(QString::number(++count) + QStringLiteral(".ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            __builtin_trap();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }

    const AppSettings settings(path);
    (void)settings.connectionTimeout();
    (void)settings.defaultPort();
    (void)settings.classicalGroupsOnly();
    (void)settings.showSystemRoot();
    (void)settings.recentServersLimit();
    (void)settings.pkcs12Legacy();
    (void)settings.encryptPEMKeys();
    (void)settings.dnsDefaultResolver();
    (void)settings.dnsTimeout();
    (void)settings.dnsDNSSEC();
    (void)settings.dnsPropagationInterval();
    (void)settings.dnsInServer();
    (void)settings.appearance();
    (void)settings.preferredEngine();
    (void)settings.reportFormat();
    (void)settings.customResolvers();
    (void)settings.lastWindowWidth();
    (void)settings.lastWindowHeight();
    {
        const RecentHosts recent(settings);
        for (const auto& entry : recent.entries())
            (void)entry.title();
    }
    QFile::remove(path);
    return 0;
}
