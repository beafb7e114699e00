/*
 * Saves the form of a server tool as a favourite and plays a favourite back into the form and on
 * to a check. The two directions mirror each other per tool kind, so a field saved here has to be
 * put back there as well. A replay cancels the current run, fills the form through the ordinary
 * setters and then connects, either at once or after the favourite's anchor has loaded. A
 * generation counter shared with cancel() keeps a slow load from starting a check that has since
 * been replaced.
 */
#include "tools/server/ServerState.h"

#include "basics/TextRules.h"

namespace vantrel::app {

namespace {

QString trimmedSpacesAndTabs(const QString& text)
{
    return QString::fromStdString(text::trimmingSpacesAndTabs(text.toStdString()));
}

FavouriteKind favouriteKind(ServerState::Kind kind)
{
    switch (kind) {
    case ServerState::Kind::advanced:
        return FavouriteKind::advanced;
    case ServerState::Kind::clientAuth:
        return FavouriteKind::clientAuth;
    case ServerState::Kind::standard:
        break;
    }
    return FavouriteKind::standard;
}

} // namespace

// None when the host holds nothing but spaces and tabs, since a favourite without a host could not
// be connected.
std::optional<Favourite> ServerState::favourite() const
{
    const QString host = trimmedSpacesAndTabs(this->host());
    if (host.isEmpty())
        return std::nullopt;
    Favourite f;
    f.kind = favouriteKind(m_kind);
    f.host = host;
    f.port = port();
    f.serverName = serverName();
    f.starttls = starttls();
    f.checkRevocation = checkRevocation();
    if (m_kind == Kind::clientAuth)
        f.path = trimmedSpacesAndTabs(path());
    if (m_kind == Kind::advanced) {
        f.connectAddress = trimmedSpacesAndTabs(connectAddress());
        f.compareWithoutSNI = compareWithoutSNI();
    }
    if (m_kind != Kind::standard && m_anchor) {
        if (m_anchorInfo)
            f.anchorPEM = QString::fromStdString(m_anchorInfo->pem);
        f.anchorName = m_anchor->name;
    }
    const RecentHosts::Entry entry { host.toStdString(), f.port.toStdString(), f.starttls,
        f.serverName.toStdString() };
    f.name = QString::fromStdString(entry.title());
    f.added = favouriteDate(m_services.clock.get());
    return f;
}

void ServerState::replayFavourite(const Favourite& favourite)
{
    cancel();
    // The STARTTLS change does not move the port while the favourite's fields go in.
    assign(m_isApplyingRecent, true, &ServerState::isApplyingRecentChanged, &ServerState::changed);
    setHost(favourite.host);
    setPort(favourite.port);
    setServerName(favourite.serverName);
    setStarttls(favourite.starttls);
    setCheckRevocation(favourite.checkRevocation);
    if (m_kind == Kind::advanced) {
        setConnectAddress(favourite.connectAddress);
        setCompareWithoutSNI(favourite.compareWithoutSNI);
    }
    if (m_kind == Kind::clientAuth)
        setPath(favourite.path);
    // Keeps the applying flag up for a while longer, so a STARTTLS change handled late still
    // leaves the favourite's port alone.
    startApplying();

    if (m_kind == Kind::standard) {
        connect();
        return;
    }
    if (!favourite.anchorPEM) {
        // An anchor left from earlier work is not used.
        clearAnchor();
        connect();
        return;
    }
    // cancel() advances the same counter. From 4, the cancel above makes 5 and this replay holds
    // 6; a later cancel makes 7, and the load started here no longer connects.
    const std::uint64_t replay = ++m_replayGeneration;
    replayWithAnchor(favourite.anchorPEM->toUtf8(), favourite.anchorName.value_or(QStringLiteral("favourite anchor")),
        replay);
}

QCoro::Task<> ServerState::replayWithAnchor(QByteArray pem, QString name, std::uint64_t replay)
{
    const auto alive = m_lifetime.watch();
    const bool loaded = co_await loadAnchorIf(
        std::move(pem), std::move(name), [this, replay] { return m_replayGeneration == replay; });
    // The watch is tested first because the counter is a member and must not be read once the
    // state is gone.
    if (!alive || !loaded || m_replayGeneration != replay)
        co_return;
    connect();
}

} // namespace vantrel::app
