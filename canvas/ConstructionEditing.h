#pragma once

#include "canvas/SelectionResize.h"
#include "model/Published.h"
#include "vector/Construction.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevant {

class EditorModel;

// The path operations panel's state of one document (model/FeatureState.h): whether the
// panel shows, and whether it opens in its Shape Builder mode (set by whoever opens it).
class ConstructionPanelState : public QObject {
    Q_OBJECT

public:
    explicit ConstructionPanelState(QObject* model) : QObject(model) { }

    bool startShapeBuilder() const { return m_startShapeBuilder; }
    void setStartShapeBuilder(bool start) { m_startShapeBuilder = start; }

Q_SIGNALS:
    void willChange();

public: // moc reads no property among the signals
    BREVANT_PUBLISHED(bool, showConstruction, setShowConstruction)

private:
    bool m_showConstruction = false;
    bool m_startShapeBuilder = false;
};

// Constructed shapes in the open document: shapes combined, outlined, offset or made of
// text, whose sources stay in the document hidden and named by the result, so that the
// result can be rebuilt with another operation or taken apart again. Main thread only.

// The source ids of the one selected constructed shape, or none: its "constructionSources"
// must list existing, undeleted nodes that name it as their "constructionOwner".
std::optional<QStringList> constructionSources(const EditorModel& model);
// The ids an operation takes, back shape first: the selected shape's sources, else the
// selection by "order" and then by id.
QStringList constructionIDs(const EditorModel& model);
// "Combine Shapes", "Text to Curves" or "Path Operations", after what is selected.
QString constructionTitle(const EditorModel& model);
// Whether the combine operations may be offered for the selection.
bool canCombineShapes(EditorModel& model);

// Applies the operation to the selection as one transaction labelled with its title:
// a new constructed shape, the selected constructed shape rebuilt in place, text turned
// into curves, or the sources restored. `regions` keeps Shape Builder pieces (with
// `Construction::unite`). A failure goes to the model's error message and changes nothing.
void construct(EditorModel& model, Construction construction, double distance, bool reversed,
               std::optional<qint64> regions);

// The mask of every Shape Builder piece of that many sources (capped at five).
qint64 allConstructionPieces(qsizetype sources);
// A stored "constructionRegions" as a whole number within 0 … the mask of every piece of
// that many sources: a negative value keeps nothing, one beyond the pieces keeps them
// all. A value that is no finite number gives the fallback, clamped the same way.
qint64 storedRegions(const QJsonValue& value, qsizetype sources, qint64 fallback);

// Operand editing: moving and resizing one source of the selected constructed shape
// (its owner) while the shape is rebuilt live. Sources stay in the page space they had
// when the shape was made; the owner's placement carries them to where it is now.

// A running drag of an operand.
struct OperandDrag {
    QString owner;
    QString source;
    QStringList ids; // the owner's sources
    QJsonObject baseline; // the document when the drag began
    QPointF start; // page point
    std::optional<FrameHandle> handle; // none for a move
    ConstructionPlacement placement;

    // Whether the drag still fits: a writable document, the same owner selected, the same
    // operand edited, and the owner and every source unchanged since the drag began.
    bool matches(EditorModel& model) const;
};

// Called by the layer outline for an operand row: selects the owner and edits the source.
bool selectOperand(EditorModel& model, const QString& owner, const QString& source);
// Enters operand editing on the selected constructed shape: the given source, else the
// one under the page point, else the front-most one.
bool editOperands(EditorModel& model, std::optional<QPointF> point, std::optional<QString> source);
// The source of the selected constructed shape whose filled area holds the page point,
// the edited one first, then from the front.
std::optional<QString> operandAt(EditorModel& model, QPointF point);
// The edited operand's box corners in page coordinates (top-left first, clockwise), or
// none.
QList<QPointF> operandCorners(EditorModel& model);
// The box handle under the page point: a corner within tolerance, else a side.
std::optional<FrameHandle> operandHandle(EditorModel& model, QPointF point, double tolerance);
// A press while editing operands: grabs a handle or an operand, or ends the editing.
void beginOperandDrag(EditorModel& model, QPointF point, double tolerance);
// Previews the drag at the page point. Moves arriving within one turn of the event loop
// are rebuilt once, for the last of them.
void updateOperand(EditorModel& model, QPointF point, bool constrain, bool center);
// Commits the previewed drag as one transaction, or drops it.
void commitOperand(EditorModel& model);
// Moves the edited operand by a page offset as one committed edit.
void nudgeOperand(EditorModel& model, double dx, double dy);
// A node of the document as the live preview shows it, or none.
std::optional<QJsonObject> previewedNode(const EditorModel& model, const QString& id);
// The running drag, if any.
const OperandDrag* operandDrag(const EditorModel& model);

} // namespace brevant
