#pragma once

#include "certificates/ContainerFormat.h"
#include "core/Services.h"
#include "core/ToolState.h"
#include "core/ToolTable.h"
#include "core/TrustEvaluator.h"
#include "protocol/EngineKind.h"
#include "protocol/Inspect.h"

#include <QByteArray>
#include <QPointer>
#include <qcoro/qcorotask.h>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantrel::app {

// The Inspect tool of one window: reads one input at a time (a file's bytes or pasted text) through
// the engine into a list of objects, works out how the CA certificates among them relate to the
// system's trusted roots, and turns the engine's passphrase questions into a prompt answered by
// reading the same input again. Loads are never cancelled: a newer load or Clear raises the load
// generation and the older load's results are dropped when they arrive. Nothing is kept in the
// session file.
class InspectState final : public ToolState
{
    Q_OBJECT

public:
    // The input last handed to a load, kept for a passphrase answer.
    struct Pending
    {
        QString name;
        QByteArray data;
        friend bool operator==(const Pending&, const Pending&) = default;
    };

    explicit InspectState(const AppServices& services, QObject* parent = nullptr);
    ~InspectState() override;

    const std::vector<protocol::InspectedObject>& objects() const { return m_objects; }
    std::int64_t selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(std::int64_t index);
    const std::optional<QString>& sourceName() const { return m_sourceName; }
    const std::optional<certificates::ContainerFormat>& sourceFormat() const { return m_sourceFormat; }
    const std::optional<protocol::EngineFailure>& failure() const { return m_failure; }
    void setFailure(std::optional<protocol::EngineFailure> failure);
    bool isLoading() const { return m_isLoading; }
    const RootRelations& rootRelations() const { return m_rootRelations; }
    const std::optional<PassphrasePrompt>& passphrasePrompt() const { return m_passphrasePrompt; }
    // Notifies on every set; the sheet clears it when it goes away.
    void setPassphrasePrompt(std::optional<PassphrasePrompt> prompt);
    const std::optional<Pending>& pending() const { return m_pending; }
    std::int64_t loadGeneration() const { return m_loadGeneration; }
    protocol::EngineKind engine() const { return m_engine; }

    // The object at selectedIndex when in range, else the first; none without objects.
    std::optional<protocol::InspectedObject> selectedObject() const;
    // The root relation of a certificate object; none for other kinds and for certificates without one.
    std::optional<RootRelation> rootRelation(const protocol::InspectedObject& object) const;

    // Reads the input; returns at once, the engine's answer lands later.
    void load(const QByteArray& data, const QString& name, const std::optional<QString>& passphrase = std::nullopt);
    // The text's UTF-8 bytes as "Pasted text", without passphrase.
    void loadText(const QString& text);
    // The prompt's answer: reads the kept input again with the passphrase; nothing without one.
    void answerPassphrase(const QString& passphrase);
    // Closes the prompt and forgets the kept input.
    void cancelPassphrase();
    // Forgets everything read so far; a load under way no longer lands.
    void clear();

    // Whether the report carries a private key's library text. Off unless the window's raw output
    // is on (the view follows the window's switch); a key's PEM is never in the report.
    bool includesPrivateKeyText() const { return m_includesPrivateKeyText; }
    void setIncludesPrivateKeyText(bool include);

    // --- The tool seam ---
    QString statusText() const override;
    TerminalCommand terminalCommand() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool canSave() const override;
    std::optional<SaveSet> saveSet() const override;
    QString reportBaseName() const override;
    FileInput fileInput() const override { return FileInput::firstFile; }
    void receiveInputs(QList<SlotInput> inputs) override;
    void receiveUnreadableFile(const QString& name, const QString& reason) override;
    // Reads the certificate's PEM under its display name.
    bool receiveCertificate(const certificates::CertificateInfo& certificate,
        const std::optional<certificates::CertificateInfo>& issuer) override;

signals:
    void objectsChanged();
    void selectedIndexChanged();
    void sourceChanged();
    void failureChanged();
    void loadingChanged();
    void rootRelationsChanged();
    void passphrasePromptChanged();
    void pendingChanged();
    void loadGenerationChanged();
    void engineChanged();

private:
    static QCoro::Task<> read(QPointer<InspectState> self, std::int64_t generation, protocol::EngineKind kind,
        QByteArray data, QString name, std::optional<QString> passphrase);

    void setObjects(std::vector<protocol::InspectedObject> objects);
    void setSourceName(std::optional<QString> name);
    void setSourceFormat(std::optional<certificates::ContainerFormat> format);
    void setLoading(bool loading);
    void setRootRelations(RootRelations relations);
    void setPending(std::optional<Pending> pending);
    void setEngine(protocol::EngineKind engine);
    void raiseGeneration();

    AppServices m_services;
    std::vector<protocol::InspectedObject> m_objects;
    std::int64_t m_selectedIndex = 0;
    std::optional<QString> m_sourceName;
    std::optional<certificates::ContainerFormat> m_sourceFormat;
    std::optional<protocol::EngineFailure> m_failure;
    bool m_isLoading = false;
    RootRelations m_rootRelations;
    std::optional<PassphrasePrompt> m_passphrasePrompt;
    std::optional<Pending> m_pending;
    std::int64_t m_loadGeneration = 0;
    protocol::EngineKind m_engine;
    bool m_includesPrivateKeyText = false;
};

ToolRow inspectToolRow();

} // namespace vantrel::app
