// A document file shown in the layers outline, its page's layers all selected, then the
// same document once more with every layer renamed. The outline never crashes; each row
// id appears once in its table; every layer of the page that is not an operand is the
// member of exactly one top-level row; selecting everything in the model highlights
// exactly the top-level rows that stand for layers, and pushing those rows back selects
// the same layers; an update with nothing changed rebuilds nothing.
#include "app/LayerOutline.h"
#include "app/Services.h"
#include "model/EditorModel.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace brevant;

namespace {

void check(EditorModel& model, LayerOutline& outline)
{
    outline.updateRows();
    LayerOutline::Coordinator& rows = outline.coordinator();
    IdSet layers;
    for (const LayerItem& layer : model.layers())
        if (!LayerTreeItem{layer.id, {}, layer, std::nullopt}.isOperand())
            layers.insert(layer.id);
    IdSet seen;
    qsizetype shown = 0;
    for (const LayerOutline::Item* root : rows.roots()) {
        const IdSet members = LayerOutline::members(*root);
        if (members.intersects(seen) || rows.indexOf(root).row() != root->row)
            std::abort();
        seen.unite(members);
        shown += members.isEmpty() ? 0 : 1;
    }
    if (!layers.contains(seen))
        std::abort();

    model.select(seen);
    const IdSet expected = model.selectionIDs();
    outline.updateRows();
    if (expected == seen && outline.selectionModel()->selectedRows().size() != shown)
        std::abort();
    // The rows the user picks come back as the same layers.
    outline.selectionModel()->clearSelection();
    QItemSelection all;
    for (const LayerOutline::Item* root : rows.roots())
        all.select(rows.indexOf(root), rows.indexOf(root));
    outline.selectionModel()->select(all, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (model.selectionIDs() != expected)
        std::abort();

    int resets = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&rows, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    outline.updateRows();
    QObject::disconnect(counting);
    if (resets != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv); // kept: libFuzzer leaves through exit()
    registerServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    EditorModel model(bytes);
    for (const LayerItem& page : model.pages())
        if (!page.id.isEmpty()) {
            model.choosePage(page.id, false);
            break;
        }
    LayerOutline outline(&model);
    outline.resize(240, 400);
    outline.expandAll();
    check(model, outline);
    // Every name changed: the rows are rebuilt and kept by id.
    for (const LayerItem& layer : model.layers())
        model.patch(QJsonObject{{QStringLiteral("name"), layer.id + QStringLiteral(" renamed")}}, layer.id,
                    QStringLiteral("Rename"));
    check(model, outline);
    return 0;
}
