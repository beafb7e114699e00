#pragma once

#include "app/core/AppEnvironment.h" // processEventsUntil

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QString>
#include <functional>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace vantrel::app::testing {

// The folders this test program uses as its settings and data homes (fresh for each run).
QString configHome();
QString dataHome();

// Clears every stored setting.
void clearSettings();

// The environment of the application started as a program of its own: offscreen, its settings,
// data and cache homes in `homes`.
inline QProcessEnvironment applicationEnvironment(const QString& homes)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", homes + "/config");
    env.insert("XDG_DATA_HOME", homes + "/data");
    env.insert("XDG_CACHE_HOME", homes + "/cache");
    return env;
}

} // namespace vantrel::app::testing
