#pragma once
// A canvas with comment pins over a comment store whose requests go to a fake server,
// and threads anchored where a test wants them.
#include "canvas/CanvasTestSupport.h"
#include "canvas/CanvasView.h"
#include "collaboration/CommentPin.h"
#include "collaboration/CommentThreadView.h"
#include "collaboration/CommentPinsView.h"
#include "collaboration/CommentStore.h"
#include "hosted/CommentViewFakes.h"
#include "model/ModelFixtures.h"

#include <QCoreApplication>
#include <memory>

namespace comment_test {

// A thread of `count` messages by `by`, at an anchor of the test's choosing.
inline QJsonObject anchoredThread(const QString& id, const QString& by, const QJsonObject& anchor, int count = 1,
                                  bool resolved = false, double updated = 1)
{
    QJsonObject made = plainThread(id, by, count, 1, resolved);
    made.insert(QStringLiteral("anchor"), anchor);
    made.insert(QStringLiteral("updated"), updated);
    return made;
}

inline QJsonObject at(const char* page, double x, double y)
{
    return {{QStringLiteral("page"), QString::fromUtf8(page)}, {QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
}

struct PinCanvas {
    explicit PinCanvas(const char* document, const QJsonArray& threads = {},
                       const QString& role = QStringLiteral("owner"))
        : model(brevant::test::documentFile(document))
    {
        brevant::collaboration::CommentPinsView::install();
        view = std::make_unique<brevant::CanvasView>(brevant::test::whitePictures());
        store->setRequest(server.request());
        model.setCommentStore(store);
        store->snapshot(snapshot(role, threads));
        view->resize(900, 700);
        model.choosePage(QStringLiteral("p1"), false);
        view->setModel(&model);
        view->synchronise();
        view->setZoom(1, QPointF(0, 0));
        view->show();
        present();
    }
    ~PinCanvas() { view.reset(); }

    void present()
    {
        QCoreApplication::processEvents();
        view->scheduleFrame();
        view->presentViewport();
    }
    QList<brevant::collaboration::CommentPin*> pins() const
    {
        return view->findChildren<brevant::collaboration::CommentPin*>(Qt::FindDirectChildrenOnly);
    }
    brevant::collaboration::CommentPin* pin(const QString& id) const
    {
        for (auto* each : pins())
            if (each->id() == id)
                return each;
        return nullptr;
    }
    // Where the pinned point of a pin lies in the canvas.
    static QPoint tip(const brevant::collaboration::CommentPin& pin)
    {
        return pin.pos() + brevant::collaboration::CommentPin::kTip;
    }
    // The view point of a point of the current page.
    QPointF viewPoint(double x, double y) const { return view->pageOrigin() + QPointF(x, y) * view->zoom(); }

    FakeServer server;
    std::shared_ptr<brevant::collaboration::CommentStore> store =
        std::make_shared<brevant::collaboration::CommentStore>();
    brevant::EditorModel model;
    std::unique_ptr<brevant::CanvasView> view;
};

} // namespace comment_test
