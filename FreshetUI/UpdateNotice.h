#pragma once

#include "FreshetUI/UpdateResultRow.h"

#include <QFrame>
#include <QPointer>

class QHBoxLayout;

namespace vantrel::freshet {

class UpdateChecker;

// A thin bar offering a newer release with its download button and "Skip"; hidden unless the
// checker has a release available (not one that was skipped).
class UpdateNotice final : public QFrame
{
    Q_OBJECT

public:
    explicit UpdateNotice(UpdateChecker& checker, UrlOpener open = desktopUrlOpener(), QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void tint();

    QPointer<UpdateChecker> m_checker;
    UrlOpener m_open;
    QWidget* m_content = nullptr;
};

} // namespace vantrel::freshet
