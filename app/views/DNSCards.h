#pragma once

#include "core/AppSettings.h"
#include "core/ResolverChoice.h"
#include "dns/DNSMessage.h"
#include "dns/Resolver.h"
#include "views/Cards.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QMenu;

namespace vantrel::app {

class RecentNames;
class ResolverCatalogue;

// What a record row's look-up items hand to the view that embeds it: a name (or an address, for
// the reverse look-up) and the record type to ask.
using RecordLookup = std::function<void(const QString& name, dns::DNSRecordType type)>;

// The title of the host resolver wherever the DNS views name it.
QString hostResolverTitle();

// The texts of the response cards, apart from the widgets that show them.
std::pair<QString, Tone> responseStatus(const dns::DNSQueryResult& result);
std::pair<QString, Tone> dnssecStatus(dns::DNSSECVerdict verdict);
// "none" when no flag is set.
QString flagsText(dns::DNSHeaderFlags flags);
QString ednsText(const std::optional<dns::EDNSInfo>& edns);
// The flag legend shown as the Flags row's tooltip.
QString flagsLegend();

// One record as four columns: owner, TTL, type and data. Its context menu copies the record or its
// data and, given a look-up callback, offers to look up the address's reverse name or the host the
// data names.
class RecordRow final : public QWidget
{
    Q_OBJECT

public:
    explicit RecordRow(dns::DNSResourceRecord record, RecordLookup onLookup = {}, QWidget* parent = nullptr);

    const dns::DNSResourceRecord& record() const { return m_record; }
    QLabel* ownerLabel() const { return m_owner; }
    QLabel* ttlLabel() const { return m_ttl; }
    QLabel* typeLabel() const { return m_type; }
    SelectableText* dataText() const { return m_data; }

private:
    dns::DNSResourceRecord m_record;
    QLabel* m_owner = nullptr;
    QLabel* m_ttl = nullptr;
    QLabel* m_type = nullptr;
    SelectableText* m_data = nullptr;
};

// A titled card of record rows: "Answer (3)".
class RecordsCard final : public Card
{
    Q_OBJECT

public:
    RecordsCard(const QString& title, const std::vector<dns::DNSResourceRecord>& records,
        RecordLookup onLookup = {}, QWidget* parent = nullptr);

    QList<RecordRow*> recordRows() const;
};

// The two cards that describe one response: the server, status, flags and question on the left;
// DNSSEC, EDNS, time, size and the server's NSID on the right.
class ResponseCards final : public QWidget
{
    Q_OBJECT

public:
    explicit ResponseCards(const dns::DNSQueryResult& result,
        std::optional<QString> resolverTitle = std::nullopt, QWidget* parent = nullptr);

    Card* responseCard() const { return m_left; }
    Card* detailsCard() const { return m_right; }
    TwoColumns* columns() const { return m_columns; }

private:
    TwoColumns* m_columns = nullptr;
    Card* m_left = nullptr;
    Card* m_right = nullptr;
};

// A problem in one line of red, after the exclamation mark.
class DNSProblemLabel final : public QWidget
{
    Q_OBJECT

public:
    explicit DNSProblemLabel(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    SelectableText* problemText() const { return m_text; }

private:
    SelectableText* m_text = nullptr;
};

// The "Recent" menu of recently asked names: the first recentServersLimit entries, then
// "Clear Recent Names". The menu follows the store and reads the limit each time it opens.
class RecentNamesMenu final : public QToolButton
{
    Q_OBJECT

public:
    using Action = std::function<void(const std::string& name, const std::string& type)>;

    RecentNamesMenu(Action action, RecentNames& recents, AppSettings settings, QWidget* parent = nullptr);

    QMenu* namesMenu() const { return m_menu; }
    // Builds the menu's items from the store and the setting now.
    void rebuild();

protected:
    void changeEvent(QEvent* event) override;

private:
    Action m_action;
    RecentNames& m_recents;
    AppSettings m_settings;
    QMenu* m_menu = nullptr;
};

// The resolver picker: the system servers, the host resolver, the featured public resolvers, the
// user's custom resolvers and "Other…". Choosing an item announces its choice; a choice that matches
// no item (a built-in resolver that is not featured) leaves the picker without a selection.
class ResolverPicker final : public QComboBox
{
    Q_OBJECT

public:
    ResolverPicker(
        ResolverChoice choice, QString systemTitle, ResolverCatalogue& catalogue, QWidget* parent = nullptr);

    ResolverChoice choice() const { return m_choice; }
    void setChoice(const ResolverChoice& choice);
    QString systemTitle() const { return m_systemTitle; }
    void setSystemTitle(const QString& title);
    // The item's choice; none for a separator.
    std::optional<ResolverChoice> choiceAt(int index) const;
    int separatorCount() const;

    // Wide enough for its longest title, it gives way down to a short one (the title elided) so a
    // narrow form's columns stay of equal width.
    QSize minimumSizeHint() const override;

signals:
    void choiceChosen(const ResolverChoice& choice);

private:
    void rebuild();
    void selectChoice();

    ResolverChoice m_choice;
    QString m_systemTitle;
    ResolverCatalogue& m_catalogue;
    bool m_building = false;
};

// The coloured symbol of a verdict tone, with a spoken label.
class VerdictMark final : public QWidget
{
    Q_OBJECT

public:
    explicit VerdictMark(Tone tone, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    SymbolView* symbolView() const { return m_symbol; }
    // "agrees", "problem", "differs" or "no comparison".
    static QString spokenLabel(Tone tone);

private:
    Tone m_tone;
    SymbolView* m_symbol = nullptr;
};

} // namespace vantrel::app
