/*
 * Offers the recent servers as a drop-down whose actions are thrown away and made anew on each
 * rebuild. The constructor fills it once, then fills it again whenever the list reports a change
 * and just before the menu opens, so a changed limit shows at the next opening. Choosing an entry
 * hands a copy of it to the server state.
 */
#include "tools/server/ui/RecentHostsMenu.h"

#include "look/Icons.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "views/ViewSupport.h"

#include <QMenu>
#include <QPointer>

namespace vantrel::app {

RecentHostsMenu::RecentHostsMenu(ServerState& state, std::shared_ptr<RecentHosts> recents, AppSettings settings,
    QWidget* parent)
    : QToolButton(parent)
    , m_state(state)
    , m_recents(std::move(recents))
    , m_settings(std::move(settings))
{
    setObjectName(QStringLiteral("recentMenu"));
    setText(QStringLiteral("Recent"));
    setIcon(symbolIcon("clock", palette().color(QPalette::ButtonText)));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setPopupMode(QToolButton::InstantPopup);
    setMenu(new QMenu(this));
    connect(menu(), &QMenu::aboutToShow, this, &RecentHostsMenu::rebuild);
    if (m_recents)
        connect(m_recents.get(), &RecentHosts::entriesChanged, this, &RecentHostsMenu::rebuild);
    rebuild();
}

void RecentHostsMenu::rebuild()
{
    QMenu* list = menu();
    list->clear();
    // A null list is treated like an empty one: a single disabled line, with no separator and no
    // clear action.
    const std::vector<RecentHosts::Entry> entries = m_recents ? m_recents->entries() : std::vector<RecentHosts::Entry>();
    if (entries.empty()) {
        QAction* none = list->addAction(QStringLiteral("No recent servers"));
        none->setEnabled(false);
        return;
    }
    // With 12 entries and a limit of 10, the first 10 are shown.
    const std::size_t shown = std::min<std::size_t>(entries.size(), std::size_t(m_settings.recentServersLimit()));
    QPointer<ServerState> state = &m_state;
    for (std::size_t i = 0; i < shown; ++i) {
        // Copied into the action, because the list can change while the menu is open.
        const RecentHosts::Entry entry = entries[i];
        QAction* item = list->addAction(shownText(qtText(entry.title())));
        item->setData(qtText(entry.id()));
        connect(item, &QAction::triggered, this, [state, entry] {
            if (state)
                state->apply(entry);
        });
    }
    list->addSeparator();
    QAction* clear = list->addAction(QStringLiteral("Clear Recent Hosts"));
    clear->setObjectName(QStringLiteral("clearRecentHosts"));
    // Held weakly, so the action does not keep the list alive.
    const std::weak_ptr<RecentHosts> recents = m_recents;
    connect(clear, &QAction::triggered, this, [recents] {
        if (const auto list = recents.lock())
            list->clear();
    });
}

} // namespace vantrel::app
