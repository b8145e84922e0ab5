#pragma once

#include "inspector/InspectorView.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace brevant::test {

inline QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// A document of one page "p1" (1000 by 800) holding the given layers.
inline QByteArray pageDocument(const char* layers)
{
    QJsonObject table{
        {QStringLiteral("p1"), json(R"({"kind": "page", "name": "Cover", "width": 1000, "height": 800, "order": 0})")}};
    const QJsonObject given = json(layers);
    for (auto it = given.constBegin(); it != given.constEnd(); ++it) {
        QJsonObject node = it->toObject();
        if (!node.contains(QLatin1StringView("page")))
            node.insert(QLatin1StringView("page"), QStringLiteral("p1"));
        table.insert(it.key(), node);
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// A hosted document's connection with a given role ("viewer" makes it read-only).
class RoleConnection : public LiveLink {
public:
    explicit RoleConnection(QString role) : m_role(std::move(role)) { }
    QString role() const override { return m_role; }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return QStringLiteral("me"); }

private:
    QString m_role;
};

// One mouse event with the left button, as the window system would deliver it.
inline void mouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::KeyboardModifiers modifiers = {})
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// A drag from `from` through each step (offsets from `from`), released at the last one.
inline void drag(QWidget* widget, QPointF from, std::initializer_list<QPointF> steps,
                 Qt::KeyboardModifiers modifiers = {})
{
    mouse(widget, QEvent::MouseButtonPress, from, modifiers);
    QPointF last = from;
    for (const QPointF step : steps) {
        last = from + step;
        mouse(widget, QEvent::MouseMove, last, modifiers);
    }
    mouse(widget, QEvent::MouseButtonRelease, last, modifiers);
}

// Lets queued refreshes run.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Types the text over a field's contents, commits it with Return and lets the
// refresh run.
inline void type(QLineEdit* editor, const QString& text)
{
    editor->setFocus();
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
}

} // namespace brevant::test
