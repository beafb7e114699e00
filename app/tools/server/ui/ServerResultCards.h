#pragma once

#include "basics/Bytes.h"
#include "protocol/EngineKind.h"
#include "protocol/HTTPExchange.h"
#include "protocol/TLSSessionReport.h"
#include "reports/ReportDocument.h"
#include "views/ValueRow.h"

#include <QWidget>

namespace vantrel::app {

class Card;
class ServerState;
class WindowModel;

namespace serverview {

// The purple of the system root, which the server did not send.
QColor systemRootTint(const QPalette& palette);

// The two Client Authentication cards; the outcome depends on whether the state holds a report.
QWidget* clientAuthPair(const protocol::ClientAuthReport& auth, const ServerState& state, QWidget* parent);
// The HTTP Response cards and, with a body, the Response Body card under them.
QWidget* httpSection(const protocol::HTTPExchange& exchange, QWidget* parent);
// The Connection card beside its further rows, or beside the STARTTLS dialogue.
QWidget* connectionSection(const protocol::TLSSessionReport& report, QWidget* parent);
// The Trust card of the state's report.
Card* trustCard(const ServerState& state, QWidget* parent);
// The "Certificate Chain (n)" card: the missing issuer, the chain the server sent and, when
// shown, the system root. Rows select on click and carry their certificate's actions.
Card* chainCard(ServerState& state, WindowModel& model, bool showSystemRoot, Date now, QWidget* parent);
// The "Without SNI" card of Server (advanced).
Card* withoutSNICard(const ServerState& state, QWidget* parent);

} // namespace serverview
} // namespace vantrel::app
