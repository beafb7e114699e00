#pragma once

#include "certificates/ContainerFormat.h"
#include "tools/convert/ConvertOutputRows.h"
#include "tools/convert/ConvertState.h"

#include <QLabel>
#include <QList>
#include <QUuid>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class CardRow;
class DropZone;
class FormatSegments;
class PassphraseSheet;
class PassphraseSheetBinding;
class WindowModel;

// The name of a container format on a small green capsule: "PEM", "DER", "PKCS#12", "JKS",
// "PKCS#7" or "Unknown".
class FormatBadge final : public QLabel
{
    Q_OBJECT

public:
    explicit FormatBadge(certificates::ContainerFormat format, QWidget* parent = nullptr);

    certificates::ContainerFormat format() const { return m_format; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    certificates::ContainerFormat m_format;
};

// "Zero bytes", "1 byte", "2.4 kB": a file size in decimal units.
QString fileSizeText(qint64 bytes);

// The Convert tool: the inputs and the objects found in them on the left; the output format with
// its options, the converted files and the engine's failure on the right. Every control writes
// into the state, which converts again by itself.
class ConvertView final : public QWidget
{
    Q_OBJECT

public:
    ConvertView(ConvertState& state, WindowModel& model, QWidget* parent = nullptr);
    ~ConvertView() override;

    // The toolbar's Clear: no inputs (with their change handling), no result, no failure, nothing
    // detected.
    void clearAll();

    QToolButton* addFilesButton() const { return m_addFiles; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* clearButton() const { return m_clear; }
    Card* inputCard() const { return m_inputCard; }
    DropZone* dropZone() const { return m_dropZone; }
    // Null while nothing is detected, no result or no failure.
    Card* detectedCard() const { return m_detectedCard; }
    Card* outputCard() const { return m_outputCard; }
    Card* resultCard() const { return m_resultCard; }
    Card* problemCard() const { return m_problemCard; }
    FormatSegments* formatSegments() const { return m_segments; }
    CardRow* outputRow(ConvertOutputRow row) const;
    // The rows of the "Output" card shown now, in order.
    std::vector<ConvertOutputRow> shownOutputRows() const;
    QPushButton* resultSaveButton() const { return m_resultSave; }
    QPushButton* copyPEMButton() const { return m_copyPEM; }
    PassphraseSheet* passphraseSheet() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildOutputCard();
    void render();
    void renderInputs();
    void renderDetected();
    void renderOutput();
    void renderResult();
    void renderProblem();
    void save();
    // The icons of the tool's buttons, in the palette's colours.
    void paintIcons();

    ConvertState& m_state;
    WindowModel& m_model;

    QToolButton* m_addFiles = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_left = nullptr;
    QVBoxLayout* m_right = nullptr;

    Card* m_inputCard = nullptr;
    DropZone* m_dropZone = nullptr;
    Card* m_detectedCard = nullptr;
    Card* m_outputCard = nullptr;
    Card* m_resultCard = nullptr;
    Card* m_problemCard = nullptr;
    QPushButton* m_resultSave = nullptr;
    QPushButton* m_copyPEM = nullptr;

    FormatSegments* m_segments = nullptr;
    QLabel* m_ownFormatNote = nullptr;
    QLabel* m_pemCaption = nullptr;
    QLabel* m_outputProblem = nullptr;
    QLabel* m_keyProblem = nullptr;
    QLineEdit* m_passphrase = nullptr;
    QLineEdit* m_passphraseConfirm = nullptr;
    QLineEdit* m_friendlyName = nullptr;
    QLineEdit* m_alias = nullptr;
    QLineEdit* m_keyPassphrase = nullptr;
    QLineEdit* m_keyPassphraseConfirm = nullptr;
    QCheckBox* m_includeChain = nullptr;
    QCheckBox* m_legacy = nullptr;
    QCheckBox* m_combineChain = nullptr;
    QCheckBox* m_appendKey = nullptr;
    QCheckBox* m_encryptKey = nullptr;
    std::map<ConvertOutputRow, CardRow*> m_outputRows;

    // What the rebuilt cards show, so a change elsewhere does not rebuild them.
    std::optional<QList<SlotInput>> m_shownInputs;
    std::optional<std::vector<protocol::InspectedObject>> m_shownDetected;
    std::optional<std::optional<protocol::ConversionResult>> m_shownResult;
    std::optional<ConvertState::Format> m_shownResultFormat;
    std::optional<std::optional<protocol::EngineFailure>> m_shownFailure;

    std::unique_ptr<PassphraseSheetBinding> m_sheet;
};

} // namespace vantrel::app
