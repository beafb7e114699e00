#pragma once

#include "certificates/DigestAlgorithm.h"
#include "certificates/Digests.h"
#include "certificates/HashFormat.h"

#include <QScrollArea>
#include <QString>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class CardRow;
class ChecksumState;
class DropZone;
class WindowModel;

// The Checksum tool's face: the input (text editor and drop zone, or the chosen file), the
// progress of a run, the pasted hash with its verdict, and the five digests in the chosen format.
// It computes nothing: every field it shows or edits belongs to the ChecksumState.
class ChecksumView final : public QScrollArea
{
    Q_OBJECT

public:
    ChecksumView(ChecksumState& state, WindowModel& model, QWidget* parent = nullptr);

    QToolButton* openButton() const { return m_open; }
    QToolButton* clearButton() const { return m_clear; }
    QPlainTextEdit* textEditor() const { return m_editor; }
    DropZone* dropZone() const { return m_dropZone; }
    CardRow* fileRow() const { return m_fileRow; }
    QToolButton* removeButton() const { return m_remove; }
    QWidget* progressRow() const { return m_progressRow; }
    QProgressBar* progressBar() const { return m_progress; }
    QToolButton* stopButton() const { return m_stop; }
    // Shown only while their content exists; null before the first time.
    Card* problemCard() const { return m_problemCard; }
    Card* compareCard() const { return m_compareCard; }
    Card* digestsCard() const { return m_digestsCard; }
    QLineEdit* expectedField() const { return m_expected; }
    QComboBox* formatPicker() const { return m_formatPicker; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // What the digests card shows; the card is made again only when this changes.
    struct DigestsShown
    {
        certificates::Digests digests;
        certificates::HashFormat format;
        std::optional<certificates::DigestAlgorithm> matched;
        QString inputName;
        friend bool operator==(const DigestsShown&, const DigestsShown&) = default;
    };
    // What the comparison row shows.
    struct VerdictShown
    {
        std::optional<certificates::DigestAlgorithm> matched;
        bool isHash = false;
        QString inputName;
        QString matchedLine;
        friend bool operator==(const VerdictShown&, const VerdictShown&) = default;
    };

    void render();
    void renderInput();
    void renderProblem();
    void renderProgress();
    void renderCompare();
    void renderDigests();
    void refreshColours();
    void takeFiles(const QList<QUrl>& files);
    void takeText(const QString& text);

    ChecksumState& m_state;
    WindowModel& m_model;
    QVBoxLayout* m_column = nullptr;

    QToolButton* m_open = nullptr;
    QToolButton* m_clear = nullptr;

    Card* m_inputCard = nullptr;
    CardRow* m_fileRow = nullptr;
    QLabel* m_fileName = nullptr;
    QToolButton* m_remove = nullptr;
    CardRow* m_editorRow = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    CardRow* m_dropRow = nullptr;
    DropZone* m_dropZone = nullptr;

    Card* m_problemCard = nullptr;
    std::optional<QString> m_problemShown;

    QWidget* m_progressRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_hashing = nullptr;
    QToolButton* m_stop = nullptr;

    Card* m_compareCard = nullptr;
    QLineEdit* m_expected = nullptr;
    // The field sits in the card's only row while nothing is pasted, above the verdict otherwise.
    QWidget* m_fieldAlone = nullptr;
    QWidget* m_fieldAbove = nullptr;
    CardRow* m_fieldAloneRow = nullptr;
    CardRow* m_fieldAboveRow = nullptr;
    CardRow* m_verdictRow = nullptr;
    std::optional<VerdictShown> m_verdictShown;

    Card* m_digestsCard = nullptr;
    QComboBox* m_formatPicker = nullptr;
    std::optional<DigestsShown> m_digestsShown;
};

} // namespace vantrel::app
