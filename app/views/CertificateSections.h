#pragma once

#include "certificates/CertificateInfo.h"
#include "basics/Bytes.h"
#include "protocol/Inspect.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

// "Certificate · RSA 2048-bit · Valid, expires in 400 days", "Private Key · EC prime256v1", ...
// A certificate's validity is judged at `now` with 30 days as expiring soon.
QString summaryLine(const protocol::InspectedObject& object, Date now);

// The symbol of a certificate: "building.columns" for an authority, "lock.shield" otherwise.
std::string_view certificateSymbol(const certificates::CertificateInfo& cert);

// One line of a list of objects: symbol, title, subtitle and, when selected, a checkmark on a
// tinted background. A click anywhere on it emits clicked().
class ObjectRow final : public QWidget
{
    Q_OBJECT

public:
    ObjectRow(std::string_view symbol, const QString& title, const QString& subtitle, bool selected,
              PaletteColor tint, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    QColor tint() const { return m_tint(palette()); }
    QString title() const;
    QString subtitle() const;
    SymbolView* symbolView() const { return m_symbol; }
    // The checkmark of a selected row; null otherwise.
    SymbolView* selectionMark() const { return m_mark; }
    // Clear when the row is not selected.
    QColor backgroundColor() const;

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_selected;
    PaletteColor m_tint;
    SymbolView* m_symbol = nullptr;
    SymbolView* m_mark = nullptr;
    QLabel* m_title = nullptr;
    WrappedLabel* m_subtitle = nullptr;
};

// A certificate's validity as a coloured symbol and sentence; writes the status's tone.
class ValidityBadge final : public QWidget
{
    Q_OBJECT

public:
    explicit ValidityBadge(const certificates::ValidityStatus& status, QWidget* parent = nullptr);

    static std::string_view symbolOf(const certificates::ValidityStatus& status);

    certificates::ValidityStatus status() const { return m_status; }
    QString text() const;
    SymbolView* symbolView() const { return m_symbol; }

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void colourText();

    certificates::ValidityStatus m_status;
    SymbolView* m_symbol = nullptr;
    QLabel* m_text = nullptr;
};

// The head of a certificate's cards: symbol, name, issuer, validity, key summary and name count.
// Without a symbol it draws the one of the certificate's kind; without a tint, the accent colour.
class CertificateHeader final : public QWidget
{
    Q_OBJECT

public:
    CertificateHeader(const certificates::CertificateInfo& cert, std::optional<std::string> symbol,
                      PaletteColor tint, Date now, QWidget* parent = nullptr);

    SymbolView* symbolView() const { return m_symbol; }
    SelectableText* nameText() const { return m_name; }
    SelectableText* issuerText() const { return m_issuer; }
    ValidityBadge* validityBadge() const { return m_badge; }
    QLabel* keySummary() const { return m_keySummary; }
    // Null when the certificate has no alternative names.
    QLabel* nameCount() const { return m_nameCount; }

private:
    SymbolView* m_symbol = nullptr;
    SelectableText* m_name = nullptr;
    SelectableText* m_issuer = nullptr;
    ValidityBadge* m_badge = nullptr;
    QLabel* m_keySummary = nullptr;
    QLabel* m_nameCount = nullptr;
};

// One extension: its name, a "critical" badge and its OID, opening onto the lines that describe
// its value. Copies the lines or the library's own printout.
class ExtensionRow final : public QWidget
{
    Q_OBJECT

public:
    explicit ExtensionRow(const certificates::CertificateExtension& ext, bool expanded = true,
                          QWidget* parent = nullptr);

    // Whether a line reads as a hex dump and is set monospaced: colons, more than six of them,
    // and no lower-case letters.
    static bool isHexLine(const QString& line);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QStringList lines() const { return m_lines; }
    DisclosureGroup* group() const { return m_group; }
    // Null unless the extension is critical.
    QWidget* criticalBadge() const { return m_badge; }

signals:
    void expandedChanged(bool expanded);

private:
    QStringList m_lines;
    QString m_libraryText;
    DisclosureGroup* m_group = nullptr;
    QWidget* m_badge = nullptr;
};

} // namespace vantrel::app
