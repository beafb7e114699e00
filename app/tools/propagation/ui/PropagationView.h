#pragma once

#include "tools/propagation/DNSPropagationState.h"
#include "views/DNSFormParts.h"
#include "views/ValueRow.h"

#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class CardRow;
class DNSProblemLabel;
class PropagationRow;

// The face of the Propagation tool: the form (name, type, expected value, automatic refresh), the
// input problem, the zone's servers and the reference ("Authoritative"), and one line per resolver
// asked with the summary under them. It holds no state of its own: every control writes a field of
// the DNSPropagationState and every part shows one of its outputs. A line's "Look Up Here" hands
// the resolver and the name to the window's Lookup tool and shows it.
class PropagationView final : public DNSToolView
{
    Q_OBJECT

public:
    PropagationView(DNSPropagationState& state, WindowModel& model, QWidget* parent = nullptr);
    ~PropagationView() override;

    DNSPropagationState& state() const { return m_state; }

    QLineEdit* nameField() const { return m_name; }
    QComboBox* typePicker() const { return m_type; }
    QLineEdit* expectedField() const { return m_expected; }
    QCheckBox* autoRefreshSwitch() const { return m_autoRefresh; }
    QLabel* lastRunLabel() const { return m_lastRun; }

    // Null while absent.
    DNSProblemLabel* inputProblemLabel() const;
    Card* authoritativeCard() const { return m_authoritative; }
    Card* resolversCard() const { return m_resolvers.card; }
    QComboBox* sortPicker() const { return m_resolvers.sortPicker; }
    VerdictRow* summaryRow() const { return m_resolvers.summary; }
    // The resolver lines in the order shown.
    std::vector<PropagationRow*> rowWidgets() const;

    // The texts of the sort choices, in the picker's order.
    static QString sortTitle(DNSPropagationState::Sort sort);

protected:
    bool event(QEvent* event) override;

private:
    void buildForm();
    void renderForm();
    void renderRefreshLabel();
    void renderLastRun();
    void renderProblem();
    void renderAuthoritative();
    void renderResolvers();
    void buildResolversCard(std::size_t count);
    void dropResolversCard();
    PropagationRow* makeRow(const DNSPropagationState::Row& row);

    // The row actions, on the state's current row of that id.
    const DNSPropagationState::Row* currentRow(const QString& id) const;
    void copyAnswer(const QString& id);
    void copyRow(const QString& id);
    void lookUpHere(const QString& id);

    DNSPropagationState& m_state;
    QLineEdit* m_name = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_expected = nullptr;
    QCheckBox* m_autoRefresh = nullptr;
    QLabel* m_lastRun = nullptr;

    DNSProblemLabel* m_problem = nullptr;
    // One row of the "Authoritative" card: a value row, or a verdict row in its tone.
    struct AuthoritativeLine
    {
        QString label;
        QString text;
        std::optional<Tone> tone;
        friend bool operator==(const AuthoritativeLine&, const AuthoritativeLine&) = default;
    };
    QWidget* m_authoritativeHolder = nullptr;
    Card* m_authoritative = nullptr;
    std::vector<AuthoritativeLine> m_authoritativeShown;

    // The "Resolvers" card, made again when its count changes; none while there are no rows.
    struct ResolversCard
    {
        Card* card = nullptr;
        QComboBox* sortPicker = nullptr; // in the card's title
        QVBoxLayout* lines = nullptr;
        std::map<QString, PropagationRow*> rows; // by id
        std::vector<QString> order; // the ids in the order shown
        CardRow* summaryRow = nullptr; // always the last row
        VerdictRow* summary = nullptr;
    };
    QWidget* m_resolversHolder = nullptr;
    ResolversCard m_resolvers;
};

} // namespace vantrel::app
