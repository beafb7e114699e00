#pragma once

#include "core/ResolverChoice.h"
#include "protocol/EngineKind.h"
#include "reports/ReportDocument.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app {

enum class Appearance { system, light, dark };

// The preferences, read from the settings store at the moment of use; nothing is cached. Every
// reader applies its key's fallback and range. A value of the wrong type reads as absent.
// Readers and writers may be called from any thread. Reads on the GUI thread share one QSettings
// per store until its event loop runs again; other calls open their own.
class AppSettings final
{
public:
    // The application's own store (QSettings with the application's organisation and name).
    AppSettings();
    // A store in the given INI file; tests use this.
    explicit AppSettings(QString iniFile);

    // Keys.
    static constexpr const char* connectionTimeoutKey = "connectionTimeout";
    static constexpr const char* defaultPortKey = "defaultPort";
    static constexpr const char* classicalGroupsOnlyKey = "classicalGroupsOnly";
    static constexpr const char* showSystemRootKey = "showSystemRoot";
    static constexpr const char* recentServersLimitKey = "recentServersLimit";
    static constexpr const char* pkcs12LegacyKey = "pkcs12Legacy";
    static constexpr const char* encryptPEMKeysKey = "encryptPEMKeys";
    static constexpr const char* dnsDefaultResolverKey = "dnsDefaultResolver";
    static constexpr const char* dnsTimeoutKey = "dnsTimeout";
    static constexpr const char* dnsDNSSECKey = "dnsDNSSEC";
    static constexpr const char* dnsPropagationIntervalKey = "dnsPropagationInterval";
    static constexpr const char* dnsInServerKey = "dnsInServer";
    static constexpr const char* dnsCustomResolversKey = "dnsCustomResolvers";
    static constexpr const char* appearanceKey = "appearance";
    static constexpr const char* engineKey = "engine";
    static constexpr const char* reportFormatKey = "reportFormat";
    static constexpr const char* recentServersKey = "recentServers";
    static constexpr const char* recentHostsKey = "recentHosts";
    static constexpr const char* recentDNSNamesKey = "recentDNSNames";
    static constexpr const char* lastWindowWidthKey = "lastWindowWidth";
    static constexpr const char* lastWindowHeightKey = "lastWindowHeight";

    // Seconds, 1...120 (a value above 0 is clamped), else 10.
    double connectionTimeout() const;
    // 1...65535 unchanged, else 443.
    int defaultPort() const;
    bool classicalGroupsOnly() const;
    bool showSystemRoot() const;
    // 1...100 unchanged, else 10.
    int recentServersLimit() const;
    bool pkcs12Legacy() const;
    bool encryptPEMKeys() const;
    ResolverChoice dnsDefaultResolver() const;
    // Seconds, 1...30 (a value above 0 is clamped), else 5.
    double dnsTimeout() const;
    bool dnsDNSSEC() const;
    // 10...3600 unchanged, else 30.
    int dnsPropagationInterval() const;
    bool dnsInServer() const;
    Appearance appearance() const;
    // Only exactly "libressl" selects the second engine.
    protocol::EngineKind preferredEngine() const;
    reports::ReportFormat reportFormat() const;
    void setReportFormat(reports::ReportFormat format) const;
    // Empty when the key is absent or any element fails to decode.
    std::vector<CustomResolver> customResolvers() const;
    void setCustomResolvers(const std::vector<CustomResolver>& resolvers) const;
    // The stored doubles; absent or not a number reads as 0.
    double lastWindowWidth() const;
    double lastWindowHeight() const;
    void setLastWindowSize(double width, double height) const;

    // Typed access to one key; nothing when the key is absent or holds another type. Numbers
    // written as text (as an INI file keeps them) are numbers.
    std::optional<double> doubleValue(const char* key) const;
    std::optional<std::int64_t> integerValue(const char* key) const;
    std::optional<bool> boolValue(const char* key) const;
    std::optional<QString> textValue(const char* key) const;
    std::optional<QByteArray> dataValue(const char* key) const;
    std::optional<QStringList> textListValue(const char* key) const;
    // Data holding the JSON form of a T; nothing when it is absent, empty or of another form.
    template <class T> std::optional<T> jsonValue(const char* key) const
    {
        const auto data = dataValue(key);
        if (!data || data->isEmpty())
            return std::nullopt;
        auto decoded = coding::decodeJson<T>(
            std::string_view(data->constData(), static_cast<std::size_t>(data->size())));
        if (!decoded.ok())
            return std::nullopt;
        return std::move(decoded).value();
    }

    // Reads see what setValueLater and removeLater asked for at once, written or not yet.
    QVariant value(const char* key) const;
    void setValue(const char* key, const QVariant& value) const;
    void remove(const char* key) const;

    // Writes on a thread of this store's own, so the caller never waits for the file (its lock, a
    // temporary file, the flush to disk, the rename): changes made while a write runs go to the store
    // together in the next one, the latest value of each key. Every object over the same store shares
    // that thread; the last one to go writes what is still waiting.
    void setValueLater(const char* key, const QVariant& value) const;
    void removeLater(const char* key) const;
    // Returns once everything set later is in the store, or failed to get there.
    void flush() const;

    // A settings object over the same store, for code that needs QSettings itself.
    std::unique_ptr<QSettings> open() const;

    // Told when a write through this object or a copy of it cannot reach the store, with the
    // store's folder and the system's reason; once for all of them, however many writes fail, on
    // the thread that wrote. Nothing is kept in place of the store.
    using WriteFailureHandler = std::function<void(const QString& folder, const QString& reason)>;
    void setWriteFailureHandler(WriteFailureHandler handler) const;

private:
    struct WriteFailures;
    struct LaterWrites;
    static std::shared_ptr<LaterWrites> laterWritesOf(const std::optional<QString>& iniFile);
    // A value set later and not yet written: none means the key is removed.
    std::optional<std::optional<QVariant>> waitingValue(const char* key) const;
    void writeLater(const char* key, std::optional<QVariant> value) const;
    // One write to the store, after the key's value waiting to be written later is dropped.
    void writeNow(const char* key, const std::optional<QVariant>& value) const;
    // Writes what the store said after a sync to the handler, the first time it is a failure.
    void checkWritten(const QSettings& settings) const;
    // The store to write: when its file is a symbolic link, the link is first replaced by a file
    // of its own with the same contents, so a write never reaches the link's target.
    std::unique_ptr<QSettings> openForWriting() const;

    std::optional<QString> m_iniFile;
    std::shared_ptr<WriteFailures> m_failures;
    std::shared_ptr<LaterWrites> m_later;
};

// Why the file cannot be written, in the system's words (writeErrorText): asks the system what a
// settings or session write asks (its folder made, a new file beside it, the file itself opened for
// writing, bytes written to the new file and flushed to the disk).
QString unwritableReason(const QString& file);

// Reader rules, as pure functions of the typed value.
double clampedSeconds(std::optional<double> stored, double upper, double fallback);
int integerInRange(std::optional<std::int64_t> stored, int lower, int upper, int fallback);

} // namespace vantrel::app
