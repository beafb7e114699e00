/*
 * Packs the build's name, version and number under the update library's keys for it to read.
 */
#include "menus/AppInfo.h"

#include "core/BuildInfo.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace vantrel::app {

freshet::AppInfo currentAppInfo()
{
    const QVariantMap info { { QLatin1String(freshet::nameKey), QString::fromLatin1(build::applicationName) },
        { QLatin1String(freshet::versionKey), QString::fromLatin1(build::version) },
        { QLatin1String(freshet::buildKey), QString::fromLatin1(build::number) } };
    // The application object must exist by now, or Qt has no path.
    return freshet::AppInfo::fromInfo(info, QCoreApplication::applicationFilePath());
}

} // namespace vantrel::app
