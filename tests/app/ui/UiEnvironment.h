#pragma once

#include "app/core/AppEnvironment.h" // processEventsUntil

#include <QCoreApplication>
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

} // namespace vantrel::app::testing
