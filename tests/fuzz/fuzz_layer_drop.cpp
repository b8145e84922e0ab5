// A drop on the image layers panel's list of a painting of four layers: the first byte places
// the drop from above the first row to below the last, the rest is the drag's data as any
// application may hand it over. The drop moves the named rows before the row it lands on
// exactly as the rows were shown, as one undo step, or moves nothing and takes no step; the
// layers stay the same four; the list is rebuilt to show the session's layers.
#include "model/EditorModel.h"
#include "raster/ImageLayerRow.h"
#include "raster/RastrelLayers.h"
#include "raster/RastrelSession.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QJsonDocument>
#include <QMimeData>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

QByteArray documentFile()
{
    const QJsonObject table{{QStringLiteral("p1"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                               {QStringLiteral("width"), 400},
                                                               {QStringLiteral("height"), 300}}},
                            {QStringLiteral("img"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("image")},
                                                                {QStringLiteral("page"), QStringLiteral("p1")},
                                                                {QStringLiteral("width"), 100},
                                                                {QStringLiteral("height"), 100}}}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

// The shown rows after moving the distinct `dragged` rows before row `destination`.
QStringList moved(const QStringList& shown, const QStringList& dragged, int destination)
{
    QStringList moving, staying;
    int before = 0;
    for (int row = 0; row < shown.size(); ++row) {
        if (dragged.contains(shown.at(row))) {
            moving.append(shown.at(row));
            before += row < destination ? 1 : 0;
        } else {
            staying.append(shown.at(row));
        }
    }
    const int at = destination - before;
    return staying.mid(0, at) + moving + staying.mid(at);
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process, as libFuzzer leaves through exit().
    new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    EditorModel model(documentFile());
    RastrelGPU gpu(64, 64);
    for (const char* id : {"a", "b", "c", "d"}) {
        gpu.addLayer(QString::fromLatin1(id));
        gpu.layers().last().id = QString::fromLatin1(id);
    }
    gpu.setActiveID(QStringLiteral("d"));
    auto session = std::make_shared<RastrelSession>(&model, QStringLiteral("img"), QJsonObject{}, std::move(gpu));
    model.setPixelEditor(session);
    {
        RastrelLayers panel(session.get(), 24);
        panel.resize(260, 640);
        panel.show();
        settle();
        ImageLayerList* list = panel.list();
        const QStringList shown = session->displayedLayerIDs();
        require(list->ids() == shown);
        const QRect first = list->visualItemRect(list->item(0));
        const QRect last = list->visualItemRect(list->item(int(shown.size()) - 1));
        const int top = first.top() - 8, bottom = std::min(last.bottom() + 24, list->viewport()->height() - 1);
        const QPoint at(40, top + (bottom - top) * int(data[0]) / 255);
        const int destination = list->destination(at);
        require(destination >= 0 && destination <= shown.size());

        QMimeData mime;
        const QByteArray payload(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
        mime.setData(ImageLayerList::mimeType, payload);
        const qsizetype steps = std::as_const(session->gpu()).history().size();
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &drop);

        // Only a drag naming shown rows alone moves them.
        const QStringList named = QString::fromUtf8(payload).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const bool known = !named.isEmpty() && std::all_of(named.begin(), named.end(), [&](const QString& id) {
            return shown.contains(id);
        });
        const QStringList expected = known ? moved(shown, named, destination) : shown;
        const QStringList after = session->displayedLayerIDs();
        require(after == expected);
        require(std::as_const(session->gpu()).history().size() == steps + (after == shown ? 0 : 1));
        settle();
        require(list->ids() == after && list->count() == after.size());
        for (const QString& id : after)
            require(panel.row(id) && panel.row(id)->layerID() == id);
    }
    model.setPixelEditorValue(nullptr);
    settle();
    return 0;
}
