#pragma once

#include "tools/zone/DNSZoneState.h"
#include "views/DNSFormParts.h"

#include <QString>
#include <memory>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class DNSProblemLabel;
class ResolverCatalogue;

// The face of the Zone tool: the form (domain, DKIM selector, resolver), the input problem, and,
// once a check has run in the window, its summary and one card per area with its findings. It holds
// no state of its own: every control writes a field of the DNSZoneState and every card shows one of
// its outputs. A finding's "Check with Server" hands its mail host to the window's Server tool.
class ZoneView final : public DNSToolView
{
    Q_OBJECT

public:
    ZoneView(DNSZoneState& state, WindowModel& model, QWidget* parent = nullptr);

    DNSZoneState& state() const { return m_state; }

    QLineEdit* domainField() const { return m_domain; }
    QLineEdit* selectorField() const { return m_selector; }
    const ResolverRows& resolverRows() const { return m_resolvers; }

    // Null while the state has no input problem.
    DNSProblemLabel* problemLabel() const { return m_problem; }
    // Null before the first check of the window.
    Card* summaryCard() const { return m_results.summary; }
    // The area cards as shown, in order; empty before the first check and after a failed one.
    std::vector<Card*> areaCards() const;

    // Cancels the Server tool, fills it with the host on port 25 with SMTP STARTTLS and an empty
    // server name, shows it and starts its check. The zone's own results stay.
    void checkWithServer(const QString& host);

private:
    // What one area card shows, so an unchanged area keeps its card.
    struct ShownArea
    {
        DNSZoneState::Area area;
        bool cancelled = false;
        Card* card = nullptr;
    };

    void buildForm();
    void renderForm();
    void renderProblem();
    void renderResults();
    void nameChanged();

    DNSZoneState& m_state;
    std::shared_ptr<ResolverCatalogue> m_catalogue;

    QLineEdit* m_domain = nullptr;
    QLineEdit* m_selector = nullptr;
    ResolverRows m_resolvers;

    QWidget* m_problemHolder = nullptr;
    DNSProblemLabel* m_problem = nullptr;

    // What the window's last check shows: the summary card over one card per area.
    struct Results
    {
        QWidget* holder = nullptr;
        QVBoxLayout* cards = nullptr;
        Card* summary = nullptr;
        std::vector<ShownArea> areas;
    };
    Results m_results;

    // The Domain field's text when last seen, for the paste rule.
    QString m_shownName;
};

} // namespace vantrel::app
