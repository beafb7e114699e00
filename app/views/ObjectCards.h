#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "basics/Bytes.h"
#include "core/TrustEvaluator.h"
#include "protocol/EngineKind.h"
#include "protocol/Inspect.h"

#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace vantrel::app {

// How a private key was found: "PKCS#8 PEM", "From a PKCS#12 bundle", ...
QString encodingText(certificates::KeyInfo::Encoding encoding);

// A column of cards built by a subclass, placed one under another with the caller's spacing.
class CardColumn : public QWidget
{
    Q_OBJECT

public:
    const std::vector<QWidget*>& cards() const { return m_cards; }

protected:
    CardColumn(int spacing, QWidget* parent);
    void clearCards();
    void addCard(QWidget* card);

private:
    QVBoxLayout* m_column = nullptr;
    std::vector<QWidget*> m_cards;
};

// A private key: header, the private and public key cards and, when asked, the library's dump.
class KeyCards final : public CardColumn
{
    Q_OBJECT

public:
    KeyCards(const certificates::KeyInfo& key, bool showRaw, protocol::EngineKind engine, int spacing = 16,
             QWidget* parent = nullptr);
};

// A certificate signing request: header with the signature verdict, subject, request facts, public
// key, requested extensions and, when asked, the library's dump. Rebuilding keeps the expansion of
// each requested extension by its OID.
class CSRCards final : public CardColumn
{
    Q_OBJECT

public:
    CSRCards(const certificates::CSRInfo& csr, bool showRaw, protocol::EngineKind engine, int spacing = 16,
             QWidget* parent = nullptr);

    void setRequest(const certificates::CSRInfo& csr, bool showRaw, protocol::EngineKind engine);

private:
    void build(const certificates::CSRInfo& csr, bool showRaw, protocol::EngineKind engine);

    std::map<std::string, bool> m_expansion;
};

// A bare public key: header, its key card and, when asked, the library's dump.
class PublicKeyCards final : public CardColumn
{
    Q_OBJECT

public:
    PublicKeyCards(const certificates::PublicKeyInfo& key, bool showRaw, protocol::EngineKind engine,
                   int spacing = 16, QWidget* parent = nullptr);
};

// The cards of any inspected object. A certificate's validity is judged at `now`; the root
// relation is used for certificates only.
class ObjectCards final : public QWidget
{
    Q_OBJECT

public:
    ObjectCards(const protocol::InspectedObject& object, bool showRaw, protocol::EngineKind engine,
                std::optional<RootRelation> rootRelation, Date now = Date::now(), int spacing = 16,
                QWidget* parent = nullptr);

    void setObject(const protocol::InspectedObject& object, bool showRaw, protocol::EngineKind engine,
                   std::optional<RootRelation> rootRelation, Date now = Date::now());
    // The CertificateCards, KeyCards, CSRCards or PublicKeyCards shown.
    QWidget* content() const { return m_content; }

private:
    int m_spacing;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace vantrel::app
