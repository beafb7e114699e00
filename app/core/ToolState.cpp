#include "core/ToolState.h"

namespace vantrel::app {

namespace {

// The favourite's inputs in the records the session file keeps; a DNS favourite without its
// sub-state gives its host as the name, with the rest left to the record's defaults.
ToolInputs favouriteInputs(const Favourite& favourite)
{
    switch (favourite.kind) {
    case FavouriteKind::standard:
    case FavouriteKind::advanced:
    case FavouriteKind::clientAuth: {
        WindowState::AdvancedServerState inputs;
        inputs.host = favourite.host.toStdString();
        inputs.port = favourite.port.toStdString();
        inputs.serverName = favourite.serverName.toStdString();
        inputs.starttls = favourite.starttls;
        inputs.checkRevocation = favourite.checkRevocation;
        if (favourite.kind == FavouriteKind::advanced) {
            inputs.connectAddress = favourite.connectAddress.toStdString();
            inputs.compareWithoutSNI = favourite.compareWithoutSNI;
        }
        if (favourite.kind == FavouriteKind::clientAuth)
            inputs.path = favourite.path.toStdString();
        return inputs;
    }
    case FavouriteKind::dnsLookup:
    case FavouriteKind::dnsLookupAdvanced:
        if (favourite.dnsLookup)
            return *favourite.dnsLookup;
        return DNSWindowState::Lookup { favourite.host.toStdString(), "A", "system" };
    case FavouriteKind::dnsPropagation:
        if (favourite.dnsPropagation)
            return *favourite.dnsPropagation;
        return DNSWindowState::Propagation { favourite.host.toStdString(), "A", "" };
    case FavouriteKind::dnsZone:
        if (favourite.dnsZone)
            return *favourite.dnsZone;
        return DNSWindowState::Zone { favourite.host.toStdString(), "system", std::nullopt, std::nullopt };
    }
    return std::monostate {};
}

} // namespace

ToolState::ToolState(QObject* parent)
    : QObject(parent)
{
}

ToolState::~ToolState() = default;

QString ToolState::statusText() const
{
    return {};
}

std::optional<reports::ReportDocument> ToolState::report() const
{
    return std::nullopt;
}

bool ToolState::hasReport() const
{
    return report().has_value();
}

bool ToolState::canSave() const
{
    return false;
}

void ToolState::cancel() { }

ToolInputs ToolState::snapshot() const
{
    return std::monostate {};
}

void ToolState::restore(const ToolInputs&) { }

bool ToolState::canRun() const
{
    return false;
}

void ToolState::run() { }

bool ToolState::isRunning() const
{
    return false;
}

TerminalCommand ToolState::terminalCommand() const
{
    return {};
}

void ToolState::replay(const ToolInputs& inputs)
{
    cancel();
    restore(inputs);
    if (canRun())
        run();
}

std::optional<Favourite> ToolState::favourite() const
{
    return std::nullopt;
}

bool ToolState::canAddFavourite() const
{
    return favourite().has_value();
}

void ToolState::replayFavourite(const Favourite& favourite)
{
    replay(favouriteInputs(favourite));
}

ToolState::FileInput ToolState::fileInput() const
{
    return FileInput::none;
}

bool ToolState::opensSeveralFiles() const
{
    return fileInput() == FileInput::eachFile;
}

std::optional<ToolKind> ToolState::inputTool() const
{
    return std::nullopt;
}

bool ToolState::receiveServerAddress(const protocol::ServerAddress&)
{
    return false;
}

void ToolState::receiveInputs(QList<SlotInput>) { }

void ToolState::receiveUnreadableFile(const QString&, const QString&) { }

void ToolState::receiveFileAddress(const QUrl&) { }

void ToolState::receiveText(const QString& text)
{
    receiveInputs({ pastedTextInput(text) });
}

bool ToolState::receiveCertificate(
    const certificates::CertificateInfo&, const std::optional<certificates::CertificateInfo>&)
{
    return false;
}

void ToolState::refreshStatus()
{
    QString line = statusText();
    if (line == m_announcedStatus)
        return;
    m_announcedStatus = std::move(line);
    emit statusTextChanged();
}

} // namespace vantrel::app
