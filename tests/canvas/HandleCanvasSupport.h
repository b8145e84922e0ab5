#pragma once

#include "CanvasTestSupport.h"
#include "canvas/CanvasView.h"
#include "model/ModelFixtures.h"

#include <QCoreApplication>

namespace brevant::test {

// A canvas at zoom 1 over page "p1" of a document, for the gradient and corner handles.
struct HandleCanvas {
    EditorModel model;
    CanvasView view{whitePictures()};

    explicit HandleCanvas(const char* document) : model(documentFile(document))
    {
        view.resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view.setModel(&model);
        view.synchronise();
        view.setZoom(1, QPointF(0, 0));
        refresh();
    }
    // Lets the render pump present a frame, which lays out the overlays.
    void refresh()
    {
        framesSettled(view);
        QCoreApplication::processEvents();
        view.presentViewport();
    }
    // The view point of a page point.
    QPointF at(double x, double y) const { return view.origin() + QPointF(x, y) * view.zoom(); }
    QJsonObject node(const char* id) { return model.document().value(QLatin1StringView(id)).toObject(); }
    void select(const char* id)
    {
        model.select(IdSet{QString::fromLatin1(id)});
        refresh();
    }
};

} // namespace brevant::test
