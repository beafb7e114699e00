#pragma once

#include "core/ResolverChoice.h"

#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace vantrel::app {

class ResolverCatalogue;

// One custom resolver in the editor: name, address, port, the remove button and, below, what
// keeps the resolver from being asked. A fresh row (one just added) says nothing of its empty
// address until the user has typed in that field or left it. A port being typed is judged as
// typed, so a corrected port clears its message at once.
class CustomResolverRow final : public QWidget
{
    Q_OBJECT

public:
    CustomResolverRow(CustomResolver resolver, bool fresh = false, QWidget* parent = nullptr);

    const CustomResolver& resolver() const { return m_resolver; }
    // Shows a resolver changed elsewhere; fields that already show its values keep their cursor.
    void showResolver(const CustomResolver& resolver);
    // Commits a port still being typed in.
    void commitPort();
    QString problemText() const;

signals:
    void edited(const CustomResolver& resolver);
    void removeRequested(const QUuid& id);
    // The user typed in the address field or left it: the row is no longer fresh.
    void addressTouched(const QUuid& id);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showProblems();
    void touchAddress();

    CustomResolver m_resolver;
    bool m_fresh = false;
    std::optional<std::string> m_portTextProblem;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_port = nullptr;
    QLabel* m_problem = nullptr;
};

// The custom resolvers of the catalogue, one row each, and the Add Resolver button. Every edit
// writes the whole list back through the catalogue, which stores it at once.
class CustomResolverEditor final : public QWidget
{
    Q_OBJECT

public:
    explicit CustomResolverEditor(ResolverCatalogue& catalogue, QWidget* parent = nullptr);

    std::vector<CustomResolverRow*> rows() const { return m_rows; }
    void addResolver();
    void commitPending();

private:
    void sync();

    ResolverCatalogue& m_catalogue;
    QVBoxLayout* m_list = nullptr;
    std::vector<CustomResolverRow*> m_rows;
    // Resolvers added here whose address field the user has not touched yet.
    std::set<QUuid> m_fresh;
};

} // namespace vantrel::app
