#pragma once

#include "certificates/CertificateInfo.h"
#include "basics/Bytes.h"
#include "core/TrustEvaluator.h"
#include "protocol/EngineKind.h"
#include "views/Cards.h"

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace vantrel::app {

class WindowModel;

// A certificate's PEM read into the window's Inspect tool, which the window then shows.
void openInInspect(WindowModel& window, const certificates::CertificateInfo& certificate);

// The certificate and its issuer from the chain (another certificate whose subject is the
// certificate's issuer name) loaded into the window's Revocation tool, which the window then
// shows; no check starts.
void checkRevocation(WindowModel& window, const certificates::CertificateInfo& certificate,
    const std::vector<certificates::CertificateInfo>& chain);

// The rows of a public key card: algorithm, size, curve, exponent and the SPKI digest.
std::vector<KeyValue> publicKeyRows(const certificates::PublicKeyInfo& key);

// Date and time in the user's locale and time zone, then the same moment in UTC in parentheses.
QString localAndUTC(Date date);

// What the certificate cards show besides the certificate itself.
struct CertificateCardsFields
{
    certificates::CertificateInfo cert;
    bool showRaw = false;
    protocol::EngineKind engine = protocol::EngineKind::openssl;
    std::optional<RootRelation> rootRelation;
    std::optional<std::string> headerSymbol; // absent: chosen by the certificate's kind
    PaletteColor headerTint;                 // absent: the accent colour
    std::optional<QString> headerNote;       // shown in the good tone
    std::optional<QString> revokedNote;      // shown in the bad tone
};

// Everything known about one certificate as a column of cards: header, subject and issuer,
// validity and certificate facts, public key and fingerprints, extensions and, when asked, the
// library's text dump. Validity is judged at the moment given at each build.
class CertificateCards final : public QWidget
{
    Q_OBJECT

public:
    explicit CertificateCards(CertificateCardsFields fields, Date now = Date::now(), int spacing = 16,
                              QWidget* parent = nullptr);

    // Builds the cards anew. An extension row keeps its expansion while it keeps its place.
    void setFields(CertificateCardsFields fields, Date now = Date::now());
    const CertificateCardsFields& fields() const { return m_fields; }
    const std::vector<QWidget*>& cards() const { return m_cards; }

    static QString kindText(const certificates::CertificateInfo& cert, const std::optional<RootRelation>& relation);

private:
    void build(Date now);

    CertificateCardsFields m_fields;
    QVBoxLayout* m_column = nullptr;
    std::vector<QWidget*> m_cards;
    // (column, position) of an extension row -> expanded
    std::map<std::pair<int, int>, bool> m_expansion;
};

} // namespace vantrel::app
