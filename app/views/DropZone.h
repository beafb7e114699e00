#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

class QLabel;
class QMimeData;

namespace vantrel::app {

class ToolState;

// A widget that takes drops by the drop zone's rule (DropZone::accept) and is marked while a drag it
// would take is over it.
class DropTargetWidget : public QWidget
{
    Q_OBJECT

public:
    using FilesHandler = std::function<void(QList<QUrl>)>;
    using TextHandler = std::function<void(QString)>;

    bool isTargeted() const { return m_targeted; }

protected:
    explicit DropTargetWidget(QWidget* parent = nullptr);

    // Without onText the widget refuses text.
    void setDropHandlers(FilesHandler onFiles, TextHandler onText);

    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The mark came or went; repaints.
    virtual void targetedChanged();

private:
    void setTargeted(bool targeted);

    FilesHandler m_onFiles;
    TextHandler m_onText;
    bool m_targeted = false;
};

// The dashed area a tool shows for dropping its files or text. It reads nothing itself: it hands
// the files' addresses, or the text, to the tool that owns it. Its drop rule (accept) is shared by
// every drop target of the application.
class DropZone final : public DropTargetWidget
{
    Q_OBJECT

public:
    // Without onText the zone refuses text. minHeight, when given, is the least height of the
    // symbol, title and subtitle together.
    DropZone(QString title, QString subtitle, std::string_view symbol, bool compact, std::optional<int> minHeight,
        FilesHandler onFiles, TextHandler onText = {}, QWidget* parent = nullptr);

    // A zone that hands its drops to the tool state the one way every input takes
    // (core/InputDelivery.h): files by the state's file input, text (when takesText) as the state's
    // text.
    DropZone(QString title, QString subtitle, std::string_view symbol, bool compact, std::optional<int> minHeight,
        ToolState& state, bool takesText, QWidget* parent = nullptr);

    // The handlers of such a zone, for other drop targets of a tool (accept); they do nothing once
    // the state is gone.
    static std::pair<FilesHandler, TextHandler> deliveringTo(ToolState& state, bool takesText);

    // What a drop delivers: files win over text, and one batch of files goes in one call. Files
    // are the drop's file addresses in order (possibly none usable, which calls nothing); text is
    // the UTF-8 plain text when offered, else the plain text, valid UTF-8 and not empty.
    struct Files
    {
        QList<QUrl> urls;
    };
    struct Text
    {
        std::optional<QString> text;
    };
    using Taken = std::variant<Files, Text>;
    // Which part of the drop a target takes; none when it refuses the drop.
    static std::optional<Taken> take(const QMimeData* data, bool takesText);

    // The shared drop handler: true when the drop is taken. The handlers are called afterwards on
    // the GUI thread, at most one of them once, and not at all once `context` is gone (the
    // application when none is given).
    static bool accept(const QMimeData* data, FilesHandler onFiles, TextHandler onText, QObject* context = nullptr);

    // Makes a whole widget (a view, a scroll area's viewport) a drop target that takes what take()
    // allows and hands it on through accept(); a text handler is only called when takesText.
    static void acceptDropsOn(QWidget& target, FilesHandler onFiles, TextHandler onText, bool takesText);
    // Makes a whole widget a drop target that hands its drops to the tool state as a zone of the
    // state does.
    static void acceptDropsOn(QWidget& target, ToolState& state, bool takesText);

    bool isCompact() const { return m_compact; }

protected:
    void targetedChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshColours();

    std::string m_symbol;
    bool m_compact = false;
    QLabel* m_symbolLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
};

} // namespace vantrel::app
