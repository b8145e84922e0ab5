#pragma once

#include "CanvasTestSupport.h"
#include "canvas/CanvasView.h"
#include "model/ModelFixtures.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace brevant::test {

// Layers with orders 1, 4 and 2 in the page's lower right.
inline const char* const kVectorCanvasDocument = R"({
  "p1": {"kind": "page", "width": 800, "height": 600, "order": 0},
  "a": {"kind": "rect", "page": "p1", "x": 600, "y": 500, "width": 50, "height": 40, "order": 1},
  "b": {"kind": "rect", "page": "p1", "x": 700, "y": 500, "width": 50, "height": 40, "order": 4},
  "c": {"kind": "ellipse", "page": "p1", "x": 700, "y": 400, "width": 50, "height": 40, "order": 2}
})";

// A canvas at a zoom with a vector tool, driven by synthetic pointer and key events at page
// points.
struct VectorCanvas {
    EditorModel model;
    CanvasView view{whitePictures()};

    explicit VectorCanvas(EditorTool tool, double zoom = 1, const char* document = kVectorCanvasDocument)
        : model(documentFile(document))
    {
        model.setSnapToObjects(false);
        view.resize(1000, 800);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(zoom, QPointF(0, 0));
        model.setTool(tool);
        QCoreApplication::processEvents();
    }
    QPointF at(QPointF page) const { return view.pageOrigin() + page * view.zoom(); }
    void press(QPointF page, Qt::KeyboardModifiers held = {})
    {
        QMouseEvent event(QEvent::MouseButtonPress, at(page), view.mapToGlobal(at(page)), Qt::LeftButton,
                          Qt::LeftButton, held);
        QApplication::sendEvent(&view, &event);
    }
    void move(QPointF page, Qt::KeyboardModifiers held = {})
    {
        QMouseEvent event(QEvent::MouseMove, at(page), view.mapToGlobal(at(page)), Qt::NoButton, Qt::LeftButton, held);
        QApplication::sendEvent(&view, &event);
    }
    void hover(QPointF page, Qt::KeyboardModifiers held = {})
    {
        QMouseEvent event(QEvent::MouseMove, at(page), view.mapToGlobal(at(page)), Qt::NoButton, Qt::NoButton, held);
        QApplication::sendEvent(&view, &event);
    }
    void release(QPointF page, Qt::KeyboardModifiers held = {})
    {
        QMouseEvent event(QEvent::MouseButtonRelease, at(page), view.mapToGlobal(at(page)), Qt::LeftButton,
                          Qt::NoButton, held);
        QApplication::sendEvent(&view, &event);
    }
    void click(QPointF page) { drag(page, page); }
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers held = {})
    {
        press(from, held);
        if (to != from)
            move(to, held);
        release(to, held);
    }
    void key(Qt::Key key) { QTest::keyClick(&view, key); }
    VectorToolSession& session() { return view.vectorSession(); }
    QList<VectorAnchor> draftAnchors()
    {
        return session().draft && !session().draft->isEmpty() ? session().draft->front().nodes : QList<VectorAnchor>();
    }
    // The node the last drawing added (none when it added nothing).
    std::optional<QJsonObject> added()
    {
        for (const QString& id : model.selectionIDs())
            if (id != u"a" && id != u"b" && id != u"c")
                return model.document().value(id).toObject();
        return std::nullopt;
    }
    QJsonObject node(const char* id) { return model.document().value(QLatin1StringView(id)).toObject(); }
    QList<VectorSubpath> inspected(const QJsonObject& node)
    {
        return VectorSubpath::read(model.session().vector(VectorRequest::inspect(node)));
    }
};

} // namespace brevant::test
