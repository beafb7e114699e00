// What a lookup spends on the GUI thread to save its name in the recent list: the settings file's
// write done there (its lock, a temporary file, the flush to disk, the rename), as every lookup did,
// against the recording that leaves the write to the store's own thread. A second figure gives the
// writes the file then takes for a burst of recordings, coalesced.

#include "core/RecentNames.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QTemporaryDir>

#include <string>

namespace {

using vantrel::app::AppSettings;
using vantrel::app::RecentNames;

enum Saving : std::int64_t { onTheCallingThread = 0, offTheCallingThread = 1 };

void BM_RecordingSavesTheList(benchmark::State& state)
{
    QTemporaryDir folder;
    const AppSettings settings(folder.filePath(QStringLiteral("settings.ini")));
    RecentNames recent(settings);
    const bool later = state.range(0) == offTheCallingThread;
    state.SetLabel(later ? "off the calling thread" : "on the calling thread (before)");
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string name = "host" + std::to_string(i++ % 50) + ".example";
        if (later) {
            recent.record(name, "A");
        } else {
            // The save as it was: the same list written at once, on this thread.
            recent.setEntries({ { name, "A" } });
            settings.setValue(AppSettings::recentDNSNamesKey,
                QByteArray::fromStdString(vantrel::coding::encodeJson(recent.entries())));
        }
    }
    // Untimed: the loop is over.
    settings.flush();
}
BENCHMARK(BM_RecordingSavesTheList)->Arg(onTheCallingThread)->Arg(offTheCallingThread)->UseRealTime();

// Twenty recordings in a row, then the wait until the file holds the last: the writes coalesce.
void BM_BurstOfRecordingsUntilWritten(benchmark::State& state)
{
    QTemporaryDir folder;
    const AppSettings settings(folder.filePath(QStringLiteral("settings.ini")));
    RecentNames recent(settings);
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i)
            recent.record("burst" + std::to_string(i) + ".example", "A");
        settings.flush();
    }
}
BENCHMARK(BM_BurstOfRecordingsUntilWritten)->UseRealTime();

} // namespace
