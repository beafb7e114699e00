#pragma once

#include "core/AppSettings.h"
#include "core/RecentHosts.h"
#include "tools/server/ServerState.h"

#include <QToolButton>

#include <memory>

namespace vantrel::app {

// The "Recent" menu of the Server card: the recent servers up to the stored limit, and the way to
// forget them. Choosing one fills the form and connects.
class RecentHostsMenu final : public QToolButton
{
    Q_OBJECT

public:
    RecentHostsMenu(ServerState& state, std::shared_ptr<RecentHosts> recents, AppSettings settings,
        QWidget* parent = nullptr);

    // Fills the menu from the list and the limit as they are now (also before each opening).
    void rebuild();

private:
    ServerState& m_state;
    std::shared_ptr<RecentHosts> m_recents;
    AppSettings m_settings;
};

} // namespace vantrel::app
