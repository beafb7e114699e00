/*
 * Reads and writes typed preferences in a QSettings store, either the user's native one or a given
 * INI file. A read looks first at changes queued but not yet written, then at the store, and the
 * typed readers turn the resulting QVariant into a value or nothing. A write goes to the file at
 * once or is queued for the store's background thread, which writes the queue in batches. Objects
 * over the same store share that queue, while copies of one object share its failure handler.
 * Where both mutexes of a store are needed, `writing` is taken before `lock`; the reverse order
 * could deadlock.
 */
#include "core/AppSettings.h"

#include "core/FileWriting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>

namespace vantrel::app {

namespace {

bool isNumberType(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

bool isIntegerType(const QVariant& v)
{
    return isNumberType(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

// The settings objects the GUI thread reads through until control returns to its event loop, one per
// store: opening one looks at each of the store's files, and a window's start reads dozens of keys.
// What this process writes reaches them at once (every settings object over a file shares its
// contents); a change made to the file by another program is seen from the next turn on.
class TurnReaders final : public QObject
{
public:
    using QObject::QObject;

    // None off the GUI thread, or without an application.
    static TurnReaders* ofThisThread()
    {
        static QPointer<TurnReaders> readers;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return nullptr;
        // The application owns the instance and the QPointer turns null when it is deleted, so a
        // later application in the same process gets a new one.
        if (!readers)
            readers = new TurnReaders(app);
        return readers;
    }

    // The reference holds until the timer below fires, which a nested event loop can also cause,
    // so take the value out before control can reach one.
    QSettings& reader(const QString& store, const std::function<std::unique_ptr<QSettings>()>& open)
    {
        std::unique_ptr<QSettings>& reader = m_readers[store];
        if (!reader) {
            reader = open();
            // The first reader opened in a turn schedules the drop and later ones join it, so one
            // timer clears the whole map.
            if (!std::exchange(m_dropScheduled, true))
                QTimer::singleShot(0, this, [this] {
                    m_readers.clear();
                    m_dropScheduled = false;
                });
        }
        return *reader;
    }

private:
    std::map<QString, std::unique_ptr<QSettings>> m_readers;
    bool m_dropScheduled = false;
};

} // namespace

// `lock` guards the other two fields, since writes can fail on the writer thread and on a caller's
// thread at the same time.
struct AppSettings::WriteFailures
{
    std::mutex lock;
    WriteFailureHandler handler;
    bool told = false;
};

// The writer thread of one store. Every write to the store holds `writing`, and the writer takes its
// batch while holding it, so an immediate write of a key is never overtaken by an older value of it.
struct AppSettings::LaterWrites
{
    using Batch = std::map<std::string, std::optional<QVariant>>;

    std::mutex writing;
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    // One entry per key; an empty optional asks for the key's removal.
    Batch waiting;
    // Stays visible to waitingValue until the sync is over, so a read in between does not fall
    // back to the old stored value.
    Batch inFlight;
    bool stopping = false;
    std::thread writer;

    // Changes still waiting are written before join returns, because run leaves its loop only once
    // `waiting` is empty.
    ~LaterWrites()
    {
        {
            const std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_all();
        if (writer.joinable())
            writer.join();
    }

    // `store` writes without coming back here.
    void run(const AppSettings& store)
    {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return !waiting.empty() || stopping; });
            if (waiting.empty())
                return;
            // `lock` is released before `writing` is taken, because writeNow holds `writing` while
            // it asks for `lock`. In that gap writeNow may erase keys, so the batch is taken only
            // once `writing` is held, and may turn out empty.
            guard.unlock();
            {
                const std::lock_guard write(writing);
                guard.lock();
                inFlight = std::exchange(waiting, {});
                guard.unlock();
                auto settings = store.openForWriting();
                // Runs without `lock`: this thread alone changes inFlight, and others only read
                // it. Keys are decoded as UTF-8 here and as Latin-1 in writeNow and value, which
                // agree for ASCII keys.
                for (const auto& [key, value] : inFlight) {
                    if (value)
                        settings->setValue(QString::fromStdString(key), *value);
                    else
                        settings->remove(QString::fromStdString(key));
                }
                settings->sync();
                store.checkWritten(*settings);
                // Cleared after the sync, when the store can answer for these keys. A batch that
                // failed is dropped here too, not queued again.
                guard.lock();
                inFlight.clear();
            }
            done.notify_all();
        }
    }
};

// One writer for each store, shared by every object over it, so each reads what any of them set later.
std::shared_ptr<AppSettings::LaterWrites> AppSettings::laterWritesOf(const std::optional<QString>& iniFile)
{
    static std::mutex lock;
    // Weak pointers let a writer end with the last object over its store. The key is the absolute
    // path, so a relative and a full path to one file meet in the same writer.
    static std::map<QString, std::weak_ptr<AppSettings::LaterWrites>> stores;
    const std::lock_guard guard(lock);
    std::weak_ptr<AppSettings::LaterWrites>& known = stores[iniFile ? QFileInfo(*iniFile).absoluteFilePath() : QString()];
    auto later = known.lock();
    if (!later) {
        later = std::make_shared<AppSettings::LaterWrites>();
        known = later;
    }
    return later;
}

AppSettings::AppSettings() : m_failures(std::make_shared<WriteFailures>()), m_later(laterWritesOf(std::nullopt)) {}

// laterWritesOf reads m_iniFile, not the moved-from parameter, so m_iniFile must stay declared
// before m_later in the class.
AppSettings::AppSettings(QString iniFile)
    : m_iniFile(std::move(iniFile))
    , m_failures(std::make_shared<WriteFailures>())
    , m_later(laterWritesOf(m_iniFile))
{
}

void AppSettings::setValueLater(const char* key, const QVariant& value) const
{
    writeLater(key, value);
}

void AppSettings::removeLater(const char* key) const
{
    writeLater(key, std::nullopt);
}

void AppSettings::writeLater(const char* key, std::optional<QVariant> value) const
{
    {
        const std::lock_guard guard(m_later->lock);
        // Replaces an older waiting value: setting 1, 2 and 3 before the writer wakes leaves one
        // write of 3.
        m_later->waiting[key] = std::move(value);
        if (!m_later->writer.joinable()) {
            // The writer's copy must not hold m_later: it would keep LaterWrites alive, and the
            // destructor that stops the thread would never run. The raw pointer stays valid
            // because that destructor joins the thread before the fields go.
            AppSettings store = *this;
            store.m_later.reset();
            m_later->writer = std::thread([later = m_later.get(), store = std::move(store)] { later->run(store); });
        }
    }
    m_later->wake.notify_one();
}

void AppSettings::flush() const
{
    if (!m_later)
        return;
    std::unique_lock guard(m_later->lock);
    // Both maps are tested because a batch moves from one to the other under `lock`; an empty
    // `waiting` alone does not mean that the write has ended.
    m_later->done.wait(guard, [&] { return m_later->waiting.empty() && m_later->inFlight.empty(); });
}

std::optional<std::optional<QVariant>> AppSettings::waitingValue(const char* key) const
{
    if (!m_later)
        return std::nullopt;
    const std::lock_guard guard(m_later->lock);
    // `waiting` comes first because its entry is newer: with 1 in flight and 2 set since, the
    // answer is 2.
    for (const auto* batch : { &m_later->waiting, &m_later->inFlight }) {
        if (const auto found = batch->find(key); found != batch->end())
            return found->second;
    }
    return std::nullopt;
}

void AppSettings::writeNow(const char* key, const std::optional<QVariant>& value) const
{
    // Declared outside the block so that the mutex is held until the function returns. While it is
    // held no batch is in flight: an older queued value is either already written, and overwritten
    // below, or still waiting, and erased here. After setValueLater with 1 and then setValue with
    // 2, the store ends with 2 either way.
    std::unique_lock<std::mutex> write;
    if (m_later) {
        write = std::unique_lock(m_later->writing);
        const std::lock_guard guard(m_later->lock);
        m_later->waiting.erase(key);
    }
    auto settings = openForWriting();
    if (value)
        settings->setValue(QString::fromLatin1(key), *value);
    else
        settings->remove(QString::fromLatin1(key));
    settings->sync();
    checkWritten(*settings);
}

// Copies of this object get the new handler too. `told` is not reset, so a handler set after a
// failure was reported is not called.
void AppSettings::setWriteFailureHandler(WriteFailureHandler handler) const
{
    const std::lock_guard guard(m_failures->lock);
    m_failures->handler = std::move(handler);
}

void AppSettings::checkWritten(const QSettings& settings) const
{
    if (settings.status() != QSettings::AccessError)
        return;
    WriteFailureHandler handler;
    {
        const std::lock_guard guard(m_failures->lock);
        // Without a handler `told` stays false, so a later failure can still be reported once one
        // is set.
        if (m_failures->told || !m_failures->handler)
            return;
        m_failures->told = true;
        handler = m_failures->handler;
    }
    const QString file = settings.fileName();
    // Called without the failure lock, so the handler may set another handler. run and writeNow
    // still hold `writing` here, so it must not call setValue, remove or flush on the same store.
    handler(QFileInfo(file).absolutePath(), unwritableReason(file));
}

// Tries the steps of a write in order and returns the text for the first that fails. A missing
// folder is created on the way; the temporary file removes itself.
QString unwritableReason(const QString& file)
{
    const QFileInfo info(file);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        // The file's own open fails for the folder's reason: a regular file in the path, no
        // permission to make the folder.
        QFile probe(file);
        if (!probe.open(QIODevice::WriteOnly))
            return writeErrorText(probe);
    }
    QTemporaryFile beside(QDir(folder).filePath(QStringLiteral(".write-check-XXXXXX")));
    if (!beside.open())
        return writeErrorText(beside);
    if (info.exists()) {
        // ReadWrite opens the file without truncating it, so the check leaves the contents alone.
        QFile existing(file);
        if (!existing.open(QIODevice::ReadWrite))
            return writeErrorText(existing);
    }
    // Everything opens: what fails is the bytes, as many as the file holds and a block more (a
    // full disk, a used-up quota; some file systems tell only when they reach the disk).
    const QByteArray bytes(qsizetype(std::max<qint64>(info.size(), 0)) + 4096, '\n');
    // A file of 10000 bytes is tried with 14096. flush hands Qt's buffer to the system first, as
    // fsync covers only what has arrived there.
    if (beside.write(bytes) != bytes.size() || !beside.flush())
        return writeErrorText(beside);
    if (::fsync(beside.handle()) != 0)
        return writeErrorText(errno);
    return writeErrorText(0);
}

std::unique_ptr<QSettings> AppSettings::open() const
{
    if (m_iniFile)
        return std::make_unique<QSettings>(*m_iniFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vantrel"),
                                       QStringLiteral("Vantrel"));
}

std::unique_ptr<QSettings> AppSettings::openForWriting() const
{
    auto settings = open();
    const QString file = settings->fileName();
    if (!QFileInfo(file).isSymLink())
        return settings;
    QFile target(file);
    const QByteArray contents = target.open(QIODevice::ReadOnly) ? target.readAll() : QByteArray();
    if (auto failure = writeAtomically(file, contents, false))
        return settings; // the write then fails as it would have, and says why
    // Opened again so that the caller works on the new file, not on an object set up while the
    // link was there.
    return open();
}

// Pending changes are looked up before the store. The writer drops them only after its sync, so a
// change cannot slip between the two steps, as it could in the opposite order. A pending removal
// reads as an invalid QVariant, like an absent key.
QVariant AppSettings::value(const char* key) const
{
    if (const auto waiting = waitingValue(key))
        return waiting->value_or(QVariant());
    if (TurnReaders* readers = TurnReaders::ofThisThread())
        return readers->reader(m_iniFile.value_or(QString()), [this] { return open(); }).value(QString::fromLatin1(key));
    return open()->value(QString::fromLatin1(key));
}

void AppSettings::setValue(const char* key, const QVariant& value) const
{
    writeNow(key, value);
}

void AppSettings::remove(const char* key) const
{
    writeNow(key, std::nullopt);
}

std::optional<double> AppSettings::doubleValue(const char* key) const
{
    const QVariant v = value(key);
    if (isNumberType(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // The text "nan" parses as a number too, so callers have to cope with NaN.
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

std::optional<std::int64_t> AppSettings::integerValue(const char* key) const
{
    const QVariant v = value(key);
    if (isIntegerType(v)) {
        if (v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong) {
            const auto u = v.toULongLong();
            // A larger unsigned value would turn negative in the cast.
            if (u > static_cast<unsigned long long>(INT64_MAX))
                return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return v.toLongLong();
    }
    if (isNumberType(v)) {
        // A floating-point number counts only when it is a whole number that fits.
        const double d = v.toDouble();
        // The limit lies just under 2^53, below which a double holds whole numbers exactly. 443.0
        // gives 443, while 443.5, NaN and infinity give nothing.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return static_cast<std::int64_t>(d);
        return std::nullopt;
    }
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // Spaces around the digits are accepted, a fraction is not: " 443 " gives 443, "443.0"
        // nothing.
        const qlonglong n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// The text forms serve INI files, which keep a bool as text. The match is exact, so "True", "1"
// and the number 1 read as absent.
std::optional<bool> AppSettings::boolValue(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QString> AppSettings::textValue(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

std::optional<QByteArray> AppSettings::dataValue(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

std::optional<QStringList> AppSettings::textListValue(const char* key) const
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    // An INI file gives a one-element list back as plain text.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant& element : v.toList()) {
            // One element that is not text rejects the whole list, so a caller does not get a
            // shortened one.
            if (element.typeId() != QMetaType::QString)
                return std::nullopt;
            out.push_back(element.toString());
        }
        return out;
    }
    return std::nullopt;
}

// An absent value counts as 0 and takes the fallback, like negative numbers and NaN. With an upper
// limit of 120, 0.5 gives 1, 45 stays, and 500 or infinity gives 120.
double clampedSeconds(std::optional<double> stored, double upper, double fallback)
{
    const double v = stored.value_or(0);
    if (v > 0) // false for NaN
        return std::min(std::max(v, 1.0), upper);
    return fallback;
}

// Unlike in clampedSeconds, a value outside the range gives the fallback, not the nearest limit:
// port 70000 reads as 443. An absent value counts as 0, so `lower` must be above 0 for it to take
// the fallback. Comparing in 64 bits before the cast keeps 4294967739 from wrapping round to 443.
int integerInRange(std::optional<std::int64_t> stored, int lower, int upper, int fallback)
{
    const std::int64_t v = stored.value_or(0);
    if (v >= lower && v <= upper)
        return static_cast<int>(v);
    return fallback;
}

double AppSettings::connectionTimeout() const
{
    return clampedSeconds(doubleValue(connectionTimeoutKey), 120, 10);
}

int AppSettings::defaultPort() const
{
    return integerInRange(integerValue(defaultPortKey), 1, 65535, 443);
}

bool AppSettings::classicalGroupsOnly() const
{
    return boolValue(classicalGroupsOnlyKey).value_or(false);
}

bool AppSettings::showSystemRoot() const
{
    return boolValue(showSystemRootKey).value_or(false);
}

int AppSettings::recentServersLimit() const
{
    return integerInRange(integerValue(recentServersLimitKey), 1, 100, 10);
}

bool AppSettings::pkcs12Legacy() const
{
    return boolValue(pkcs12LegacyKey).value_or(false);
}

bool AppSettings::encryptPEMKeys() const
{
    return boolValue(encryptPEMKeysKey).value_or(false);
}

ResolverChoice AppSettings::dnsDefaultResolver() const
{
    return ResolverChoice::fromStorage(textValue(dnsDefaultResolverKey).value_or(QStringLiteral("system")).toStdString());
}

double AppSettings::dnsTimeout() const
{
    return clampedSeconds(doubleValue(dnsTimeoutKey), 30, 5);
}

bool AppSettings::dnsDNSSEC() const
{
    return boolValue(dnsDNSSECKey).value_or(false);
}

int AppSettings::dnsPropagationInterval() const
{
    return integerInRange(integerValue(dnsPropagationIntervalKey), 10, 3600, 30);
}

bool AppSettings::dnsInServer() const
{
    return boolValue(dnsInServerKey).value_or(false);
}

Appearance AppSettings::appearance() const
{
    const auto text = textValue(appearanceKey);
    if (text == QLatin1String("light"))
        return Appearance::light;
    if (text == QLatin1String("dark"))
        return Appearance::dark;
    return Appearance::system;
}

protocol::EngineKind AppSettings::preferredEngine() const
{
    return textValue(engineKey) == QLatin1String("libressl") ? protocol::EngineKind::libressl
                                                              : protocol::EngineKind::openssl;
}

reports::ReportFormat AppSettings::reportFormat() const
{
    const auto text = textValue(reportFormatKey);
    if (!text)
        return reports::ReportFormat::text;
    // Text that names no format is treated like an absent value.
    return reports::reportFormatFromRawValue(text->toStdString()).value_or(reports::ReportFormat::text);
}

void AppSettings::setReportFormat(reports::ReportFormat format) const
{
    setValue(reportFormatKey, QString::fromUtf8(std::string(reports::rawValue(format)).c_str()));
}

std::vector<CustomResolver> AppSettings::customResolvers() const
{
    return jsonValue<std::vector<CustomResolver>>(dnsCustomResolversKey)
        .value_or(std::vector<CustomResolver> {});
}

void AppSettings::setCustomResolvers(const std::vector<CustomResolver>& resolvers) const
{
    const std::string json = coding::encodeJson(resolvers);
    // Stored as a QByteArray because customResolvers reads through dataValue, which gives nothing
    // for text.
    setValue(dnsCustomResolversKey, QByteArray::fromStdString(json));
}

double AppSettings::lastWindowWidth() const
{
    const double v = doubleValue(lastWindowWidthKey).value_or(0);
    // NaN can come from stored text; infinity and negative numbers pass through unchanged.
    return std::isnan(v) ? 0 : v;
}

double AppSettings::lastWindowHeight() const
{
    const double v = doubleValue(lastWindowHeightKey).value_or(0);
    return std::isnan(v) ? 0 : v;
}

void AppSettings::setLastWindowSize(double width, double height) const
{
    auto settings = openForWriting();
    settings->setValue(QString::fromLatin1(lastWindowWidthKey), width);
    settings->setValue(QString::fromLatin1(lastWindowHeightKey), height);
    settings->sync();
    checkWritten(*settings);
}

} // namespace vantrel::app
