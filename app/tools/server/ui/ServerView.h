#pragma once

#include "tools/server/ServerState.h"
#include "tools/server/ui/AnchorRow.h"
#include "tools/server/ui/RecentHostsMenu.h"

#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class CardRow;
class PassphraseSheetBinding;
class SelectableText;
class WindowModel;

// The one view of Server, Server (advanced) and Client Auth: the form, then the last check's
// results as cards in one scrolling column. It keeps nothing of its own: the form writes into the
// state, and the results are built again from the state whenever one of them changes.
class ServerView final : public QWidget
{
    Q_OBJECT

public:
    ServerView(ServerState& state, WindowModel& model, QWidget* parent = nullptr);
    ~ServerView() override;

    ServerState& state() const { return m_state; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLineEdit* hostField() const { return m_host; }
    QLineEdit* portField() const { return m_port; }
    QLineEdit* serverNameField() const { return m_serverName; }
    QComboBox* starttlsPicker() const { return m_starttls; }
    QCheckBox* revocationBox() const { return m_revocation; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* cancelButton() const { return m_cancel; }
    QToolButton* toolbarConnectButton() const { return m_toolbarConnect; }
    QProgressBar* progress() const { return m_progress; }
    RecentHostsMenu* recentMenu() const { return m_recentMenu; }
    QLineEdit* connectAddressField() const { return m_connectAddress; }
    QCheckBox* compareBox() const { return m_compare; }
    QLineEdit* pathField() const { return m_path; }
    AnchorRow* anchorRow() const { return m_anchorRow; }
    // The box holding the results; built again after a change, a moment later (see settle()).
    QWidget* results() const { return m_results; }
    PassphraseSheetBinding& passphraseSheet() const { return *m_sheet; }

    // Builds pending results now.
    void settle();

protected:
    bool event(QEvent* event) override;

private:
    QWidget* buildServerCard(QWidget* parent);
    Card* buildAdvancedCard(QWidget* parent);
    Card* buildOptionsCard(QWidget* parent);
    void syncForm();
    void refreshIdentity();
    void refreshAnchorProblem();
    void scheduleResults();
    void rebuildResults();
    void takeHostEdit(const QString& text);

    ServerState& m_state;
    WindowModel& m_model;
    bool m_showSystemRoot = false;
    bool m_resultsPending = false;

    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QToolButton* m_toolbarConnect = nullptr;
    QLineEdit* m_host = nullptr;
    QString m_hostText;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_serverName = nullptr;
    QComboBox* m_starttls = nullptr;
    QCheckBox* m_revocation = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_connect = nullptr;
    RecentHostsMenu* m_recentMenu = nullptr;
    QLineEdit* m_connectAddress = nullptr;
    QCheckBox* m_compare = nullptr;
    QLineEdit* m_path = nullptr;
    AnchorRow* m_anchorRow = nullptr;
    CardRow* m_anchorCardRow = nullptr;
    CardRow* m_anchorProblemRow = nullptr;
    SelectableText* m_anchorProblem = nullptr;
    QWidget* m_identityBlock = nullptr;
    QVBoxLayout* m_identityLayout = nullptr;
    QWidget* m_results = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    std::unique_ptr<PassphraseSheetBinding> m_sheet;
};

} // namespace vantrel::app
