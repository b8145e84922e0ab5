#pragma once

#include "model/EditorModel.h"
#include "model/Published.h"

#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace brevant {

// One pending grid: images to place as new layers, one per cell, or an arrangement of
// existing layout units. A snapshot of one page and one state of the document.
struct GridPlacementRequest {
    QUuid id; // fresh for every request; keys the sheet that shows it
    QString pageID; // the page current when the request was made
    // One item per cell, in the order the cells are filled: {"id", "x", "y", "width",
    // "height"}, with an image's placement values for images.
    QJsonArray items;
    // Arrangement: item id (its unit's smallest layer id) to every layer moving with it.
    QHash<QString, IdSet> units;
    bool images = false;
    NodeTable baseline; // the whole document when the request was made
    QHash<QString, QImage> thumbnails; // image item id to its preview
};

// The grid sheet's request of one document (model/FeatureState.h); the editor window
// shows the sheet while it holds one.
class GridPlacementState : public QObject {
    Q_OBJECT

public:
    explicit GridPlacementState(QObject* model) : QObject(model) { }

Q_SIGNALS:
    void willChange();

public: // moc reads no property among the signals
    BREVANT_PUBLISHED_VALUE(std::shared_ptr<const GridPlacementRequest>, gridRequest, setGridRequest)

private:
    std::shared_ptr<const GridPlacementRequest> m_gridRequest;
};

namespace GridPlacement {
// What one placement may submit: changes in every document, and for a document with a
// live connection the compact JSON of the change list and of the document after it.
inline constexpr qsizetype changeLimit = 10'000;
inline constexpr qsizetype changeListBytes = 9'437'184;
inline constexpr qsizetype documentBytes = 16'777'216;
// The compact JSON size of the document after the changes, as commitPlacement measures it.
qsizetype changedDocumentBytes(const NodeTable& document, const QJsonArray& changes);
// Whether a window can show the grid sheet: its panel sets this when it is installed, and
// "Arrange in Grid…" is offered only then.
bool sheetAvailable();
void setSheetAvailable(bool available);
} // namespace GridPlacement

// Opens the grid sheet for the layout units of the selection (two at least), items in the
// engine's reading order; a failure of that order ends in errorMessage. Nothing for a
// read-only document.
void openGridArrangement(EditorModel& model);

// Applies a layout {"cells": one per item, in item order} to the request as one undo
// step: new image layers filling ("cover") or fitting ("contain") their cells, or every
// layer of each unit moved by its cell's shift. Selects the result and clears the
// sheet's request. Throws BrevantError, changing nothing, when the page or the document
// changed since the request, the cells do not answer the items, or the commit is refused.
void applyGrid(EditorModel& model, const GridPlacementRequest& request, const QJsonObject& layout, const QString& fit);

// Submits a change list [{"id", "key", "value"?}] as one transaction titled `label`, after
// the limits above; throws BrevantError before anything reaches the engine when it is too
// large.
void commitPlacement(EditorModel& model, const QJsonArray& changes, const QString& label);

} // namespace brevant
