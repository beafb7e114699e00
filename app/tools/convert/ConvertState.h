#pragma once

#include "certificates/ContainerFormat.h"
#include "core/Services.h"
#include "core/ToolInputs.h"
#include "core/ToolState.h"
#include "protocol/Conversion.h"
#include "protocol/EngineKind.h"
#include "protocol/Inspect.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vantrel::app {

// The Convert tool: a list of inputs, an output format with its options, and a conversion kept up
// to date. Every change of the inputs or of an option starts a refresh: the inputs are read
// through the engine (again only when the list of input ids changed), the options are checked,
// then the engine converts. A refresh is a task on the GUI thread that nothing cancels; the
// generation counter makes a superseded one land nothing but, under one rule, its detection.
//
// Setters notify (changed()) only when the value differs; passphrasePrompt notifies on every
// assignment. The step that follows an assignment (refresh, the inputs' change handling) runs
// whether the value changed or not.
class ConvertState final : public ToolState
{
    Q_OBJECT

public:
    enum class Format { pem, der, pkcs12, jks };
    static constexpr std::array<Format, 4> allFormats { Format::pem, Format::der, Format::pkcs12, Format::jks };

    // The kind of an inspected object: the variant's case, in the same order.
    enum class ObjectKind { certificate, privateKey, certificateRequest, publicKey };

    using ObjectsByInput = std::map<QUuid, std::vector<protocol::InspectedObject>>;

    // The options start from the settings `pkcs12Legacy` (legacy) and `encryptPEMKeys`
    // (encryptKey), read now.
    explicit ConvertState(const AppServices& services, QObject* parent = nullptr);
    ~ConvertState() override;

    // --- Fields ---
    const QList<SlotInput>& inputs() const { return m_inputs; }
    void setInputs(QList<SlotInput> inputs);
    Format format() const { return m_format; }
    void setFormat(Format format);
    std::int64_t refreshGeneration() const { return m_refreshGeneration; }

    const QString& pkcs12Passphrase() const { return m_pkcs12Passphrase; }
    void setPkcs12Passphrase(const QString& text);
    const QString& pkcs12Confirm() const { return m_pkcs12Confirm; }
    void setPkcs12Confirm(const QString& text);
    const QString& friendlyName() const { return m_friendlyName; }
    void setFriendlyName(const QString& text);
    bool legacy() const { return m_legacy; }
    void setLegacy(bool on);
    bool includeChain() const { return m_includeChain; }
    void setIncludeChain(bool on);
    bool encryptKey() const { return m_encryptKey; }
    void setEncryptKey(bool on);
    const QString& keyPassphrase() const { return m_keyPassphrase; }
    void setKeyPassphrase(const QString& text);
    const QString& keyPassphraseConfirm() const { return m_keyPassphraseConfirm; }
    void setKeyPassphraseConfirm(const QString& text);
    bool combineChain() const { return m_combineChain; }
    void setCombineChain(bool on);
    bool appendKey() const { return m_appendKey; }
    void setAppendKey(bool on);

    const std::optional<QString>& inputPassphrase() const { return m_inputPassphrase; }
    void setInputPassphrase(std::optional<QString> passphrase);
    const std::optional<protocol::ConversionResult>& result() const { return m_result; }
    void setResult(std::optional<protocol::ConversionResult> result);
    const std::optional<protocol::EngineFailure>& failure() const { return m_failure; }
    void setFailure(std::optional<protocol::EngineFailure> failure);
    const std::vector<protocol::InspectedObject>& detected() const { return m_detected; }
    void setDetected(std::vector<protocol::InspectedObject> objects);
    const ObjectsByInput& detectedByInput() const { return m_detectedByInput; }
    void setDetectedByInput(ObjectsByInput objects);
    const std::optional<PassphrasePrompt>& passphrasePrompt() const { return m_passphrasePrompt; }
    void setPassphrasePrompt(std::optional<PassphrasePrompt> prompt);
    const QList<QUuid>& detectedInputIDs() const { return m_detectedInputIDs; }

    // --- Derived values ---
    // The container format every input detects to; none without inputs or when they differ.
    std::optional<certificates::ContainerFormat> inputFormat() const;
    // PEM blocks over all inputs.
    int pemBlockCount() const;
    // Whether a PEM block of the inputs is a private key, which PEM output writes anew (PKCS#8, and
    // encrypted when asked).
    bool pemHoldsPrivateKey() const { return m_pemHoldsPrivateKey; }
    std::vector<protocol::InspectedObject> detectedCertificates() const;
    bool hasSeveralCertificates() const;
    bool detectedPrivateKey() const;
    // The kinds of the objects read from one input; empty when it was not read.
    std::set<ObjectKind> kinds(const QUuid& input) const;
    // Why a PKCS#12 or JKS output cannot be made with these options.
    std::optional<QString> outputProblem() const;
    // Why the PEM output's private key cannot be encrypted with these options.
    std::optional<QString> keyPassphraseProblem() const;
    // The request's output format, built from the fields as they are now.
    protocol::ConversionOutputFormat outputFormat() const;

    // --- Operations ---
    // The after-assignment step of inputs: no input left clears the input passphrase; then the
    // format moves away from the inputs' own one, or the inputs are refreshed.
    void inputsDidChange();
    // Moves the output format away from a single-object input's own format (DER, or PEM with at
    // most one block); true when it did (the format change refreshed).
    bool adjustFormat();
    void refresh();
    // Removes every input with this id, in one change of inputs, then its change handling.
    void removeInput(const QUuid& id);
    void removeInputs(const SlotInput& input) { removeInput(input.id); }
    // Closes the prompt and empties the inputs.
    void clear();

    // --- ToolState ---
    QString statusText() const override;
    TerminalCommand terminalCommand() const override;
    bool canSave() const override;
    std::optional<SaveSet> saveSet() const override;
    // Open… and drops append every readable file, one at a time (each a change of inputs).
    FileInput fileInput() const override;
    void receiveInputs(QList<SlotInput> inputs) override;

signals:
    // A field changed.
    void changed();
    // passphrasePrompt was assigned (changed or not).
    void passphrasePromptSet();

private:
    struct Refresh
    {
        QList<SlotInput> inputs;
        std::optional<QString> passphrase;
        std::int64_t generation = 0;
    };
    QCoro::Task<> runRefresh(Refresh job);
    void landError(std::int64_t generation, const protocol::EngineFailure& failure);

    void readInputBytes();
    void announce();
    void setText(QString& field, const QString& text);
    void setFlag(bool& field, bool on);

    std::shared_ptr<EngineService> m_engine;

    QList<SlotInput> m_inputs;
    Format m_format = Format::pem;
    std::int64_t m_refreshGeneration = 0;
    QString m_pkcs12Passphrase;
    QString m_pkcs12Confirm;
    QString m_friendlyName;
    bool m_legacy = false;
    bool m_includeChain = true;
    bool m_encryptKey = false;
    QString m_keyPassphrase;
    QString m_keyPassphraseConfirm;
    bool m_combineChain = false;
    bool m_appendKey = false;
    std::optional<QString> m_inputPassphrase;
    std::optional<protocol::ConversionResult> m_result;
    std::optional<protocol::EngineFailure> m_failure;
    std::vector<protocol::InspectedObject> m_detected;
    ObjectsByInput m_detectedByInput;
    std::optional<PassphrasePrompt> m_passphrasePrompt;
    QList<QUuid> m_detectedInputIDs;

    // What the inputs' bytes say, worked out once per change of inputs: views ask on every render.
    std::optional<certificates::ContainerFormat> m_inputFormat;
    int m_pemBlockCount = 0;
    bool m_pemHoldsPrivateKey = false;

};

// "pem", "der", "pkcs12", "jks".
QString rawValue(ConvertState::Format format);
// "PEM", "DER", "PKCS#12", "JKS".
QString title(ConvertState::Format format);
ConvertState::ObjectKind objectKind(const protocol::InspectedObject& object);
// The number of user-perceived characters of a text.
int perceivedLength(const QString& text);

} // namespace vantrel::app
