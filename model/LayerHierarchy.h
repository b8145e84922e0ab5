#pragma once

#include "core/NodeAccess.h"

#include <QList>
#include <QString>
#include <optional>

namespace brevant {

// One row of the layer tree: a layer, or a group of layers ("group:" + its group id).
struct LayerTreeItem {
    QString id;
    QString name;
    std::optional<LayerItem> layer; // none for a group row
    std::optional<QList<LayerTreeItem>> children; // none when there are none

    LayerTreeItem() = default;
    LayerTreeItem(QString id, QString name, std::optional<LayerItem> layer,
                  std::optional<QList<LayerTreeItem>> children);
    LayerTreeItem(const LayerTreeItem&) = default;
    LayerTreeItem(LayerTreeItem&&) noexcept = default;
    LayerTreeItem& operator=(const LayerTreeItem&) = default;
    LayerTreeItem& operator=(LayerTreeItem&&) noexcept = default;
    // Takes the rows below apart level by level, so a deep tree costs no call stack.
    ~LayerTreeItem();

    // The row is a source shape of a constructed shape.
    bool isOperand() const;

    // The tree of a page's layers, given top-most first as the model lists them: layers
    // under their frame, group members under one group row, the operands of a constructed
    // shape under the shape. Rows whose frame chain never reaches the page are left out.
    static QList<LayerTreeItem> roots(const QList<LayerItem>& layers);

    friend bool operator==(const LayerTreeItem&, const LayerTreeItem&) = default;
};

} // namespace brevant
