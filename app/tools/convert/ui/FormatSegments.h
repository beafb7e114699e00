#pragma once

#include "tools/convert/ConvertState.h"

#include <QWidget>
#include <array>
#include <optional>

class QButtonGroup;
class QToolButton;

namespace vantrel::app {

// The output format chooser: four segments "PEM", "DER", "PKCS#12" and "JKS", one selected. The
// segment of the input's own format is disabled and says why in its tool tip.
class FormatSegments final : public QWidget
{
    Q_OBJECT

public:
    explicit FormatSegments(QWidget* parent = nullptr);

    // Selects the segment of `selection` and disables the one of `disabled`.
    void update(ConvertState::Format selection, std::optional<ConvertState::Format> disabled);
    QToolButton* segment(ConvertState::Format format) const;

signals:
    // A click on an enabled segment.
    void chosen(vantrel::app::ConvertState::Format format);

private:
    QButtonGroup* m_group = nullptr;
    std::array<QToolButton*, ConvertState::allFormats.size()> m_segments {};
};

} // namespace vantrel::app
