/*
 * Works out which shape sections the inspector offers for the selection, and builds the widgets of
 * those sections. column() only reads the model and returns a description. The widgets keep the
 * model in a QPointer and check it before use; a click goes to the model directly or through
 * vectorEdit() to the vector feature. The path and radius controls listen to the model's change
 * signals and re-read their state in refresh(). The radius control also caches the local preview
 * of the selected node, so its numbers can follow a drag.
 */
#include "inspector/ShapeStyleControls.h"

#include "core/NodeAccess.h"
#include "canvas/PathPointControls.h"
#include "canvas/VectorEditing.h"
#include "inspector/NumericField.h"
#include "model/EditingOperations.h"
#include "vector/CornerGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

namespace brevant {
namespace ShapeStyleControls {

// Answers two questions in one pass. One qualifying target is enough for corners, while the
// section depends on a single target, the shape with the smallest ID, so iteration order has no
// influence on it. Targets of other kinds are skipped for both.
Column column(EditorModel& model)
{
    static const QSet<QString> shapeKinds{QStringLiteral("rect"), QStringLiteral("ellipse"), QStringLiteral("image"),
                                          QStringLiteral("path")};
    Column out;
    std::optional<QString> firstID;
    QJsonObject first;
    const NodeTable& targets = model.designTargets();
    for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        const QString kind = text(node, QLatin1StringView("kind"));
        if (!shapeKinds.contains(kind))
            continue;
        // Groups, ellipses and paths never switch the corner controls on, but they still compete
        // for first below.
        if (!flag(node, QLatin1StringView("isGroup")) && (kind == u"rect" || kind == u"image")
            && CornerGeometry::supported(node))
            out.corners = true;
        // With a rectangle "b" and a path "a" selected, first becomes the path: the section is
        // pathEditing, and corners still comes from the rectangle.
        if (!firstID || it.key() < *firstID) {
            firstID = it.key();
            first = node;
        }
    }
    const QString kind = text(first, QLatin1StringView("kind"));
    // A path gets its section however many nodes are selected. Conversion needs exactly one
    // selected ID, and an image or a frame gets no section.
    if (kind == u"path")
        out.section = Section::pathEditing;
    else if (model.selectionIDs().size() == 1 && (kind == u"rect" || kind == u"ellipse")
             && !flag(first, QLatin1StringView("isFrame")))
        out.section = Section::vector;
    return out;
}

} // namespace ShapeStyleControls

namespace {
// The feature lookup can yield null, and the model can be gone by the time of the click; in both
// cases the click does nothing.
void vectorEdit(EditorModel* model, const QString& operation)
{
    if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures(); features && model)
        features->vectorEdit(*model, operation);
}
} // namespace

PathEditingControls::PathEditingControls(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    // The title is also the key in m_buttons. refresh() looks buttons up by the same literals and
    // uses the result unchecked, so a title has to change in both places.
    const auto button = [this](const QString& title, std::function<void()> perform) {
        auto* b = new QPushButton(title, this);
        connect(b, &QPushButton::clicked, this, perform);
        m_buttons.insert(title, b);
        return b;
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* ends = new QHBoxLayout;
    ends->addWidget(button(QStringLiteral("Close Path"), [this] { vectorEdit(m_model, QStringLiteral("close")); }));
    m_buttons.value(QStringLiteral("Close Path"))->setToolTip(QStringLiteral("Join the path’s endpoints (Ctrl+J)"));
    ends->addWidget(button(QStringLiteral("Open Path"), [this] { vectorEdit(m_model, QStringLiteral("open")); }));
    layout->addLayout(ends);
    // The point mode is set before the tool, so whatever runs on the tool change already finds
    // "move".
    layout->addWidget(button(QStringLiteral("Edit path"), [this] {
        if (!m_model)
            return;
        m_model->setVectorPointMode(QStringLiteral("move"));
        m_model->setTool(EditorTool::direct);
    }));
    auto* points = new QHBoxLayout;
    points->addWidget(button(QStringLiteral("Smooth"), [this] { vectorEdit(m_model, QStringLiteral("smooth")); }));
    points->addWidget(button(QStringLiteral("Corner"), [this] { vectorEdit(m_model, QStringLiteral("corner")); }));
    layout->addLayout(points);
    // Laid out as along the canvas's bottom edge: in a row.
    m_points = new PathPointControls(model, CanvasToolbarEdge::bottom, this);
    layout->addWidget(m_points);
    m_radius = new PointRadiusControl(model, this);
    layout->addWidget(m_radius);
    auto* caption =
        new QLabel(QStringLiteral("Drag a box to select points. Shift-click or use Select Multiple to add or "
                                  "remove points. Alt-drag handles independently."),
                   this);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);
    // The connections and the first refresh() come last because refresh() uses m_points, m_radius
    // and all four buttons it looks up.
    if (model)
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::selectionChanged, &EditorModel::toolChanged,
                            &EditorModel::vectorAnchorsChanged})
            connect(model, signal, this, &PathEditingControls::refresh);
    refresh();
}

QPushButton* PathEditingControls::button(const QString& title) const { return m_buttons.value(title); }

// Disabling the whole widget overrides the buttons' own flags, so the rules below need not ask
// about read-only again. Without a model the rest keeps its last state.
void PathEditingControls::refresh()
{
    ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
    setEnabled(m_model && !m_model->readOnly());
    if (!m_model)
        return;
    // The same query is asked with true for closing and false for opening; without the feature
    // both buttons are disabled.
    m_buttons.value(QStringLiteral("Close Path"))->setEnabled(features && features->canSetPathClosed(*m_model, true));
    m_buttons.value(QStringLiteral("Open Path"))->setEnabled(features && features->canSetPathClosed(*m_model, false));
    const bool direct = m_model->tool() == EditorTool::direct;
    for (const QString& title : {QStringLiteral("Smooth"), QStringLiteral("Corner")}) {
        QPushButton* b = m_buttons.value(title);
        // Visibility follows the tool and clickability the anchors: with the direct tool and
        // nothing selected, both buttons show but are disabled.
        b->setVisible(direct);
        b->setEnabled(!m_model->vectorAnchors().isEmpty());
    }
    m_points->setVisible(direct);
    m_radius->refresh();
}

PointRadiusControl::PointRadiusControl(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Both callbacks work on m_radii or the model at the time of the call; with several anchors
    // the first radius stands for them all.
    const auto read = [this] { return m_radii.isEmpty() ? 0.0 : m_radii.first(); };
    const auto write = [this](double radius) {
        if (m_model)
            setPointRadius(*m_model, radius);
    };
    // The slider covers 0 to 100, while the field itself accepts any larger radius. A drag is
    // bracketed by beginNumericScrub() and endNumericScrub(), and the label is passed at its end.
    NumericField::Slider slider{read, write, ValueRange{0, 100}, 1, [this](bool started) {
                                    if (!m_model)
                                        return;
                                    if (started)
                                        m_model->beginNumericScrub();
                                    else
                                        m_model->endNumericScrub(QStringLiteral("Round path points"));
                                }};
    m_field = new NumericField(
        NumericField::Options{
            QStringLiteral("Point radius"), ValueRange{0, std::numeric_limits<double>::max()}, {}, {}, {}},
        read, write, this, slider);
    // Looks for the first pair of neighbours that differ: 4, 4, 8 is mixed because of 4 and 8,
    // while 4, 4 or a single radius is not. The comparison is exact.
    m_field->setMixed(
        [this] { return std::adjacent_find(m_radii.begin(), m_radii.end(), std::not_equal_to<>()) != m_radii.end(); });
    m_field->setToolTip(QStringLiteral(
        "Drag the circle beside a selected bend, or enter a radius. Set it to zero to restore the original point."));
    layout->addWidget(m_field);
    if (model) {
        // Preview changes take their own path, because the preview entry must be stored before the
        // radii are measured again.
        connect(model, &EditorModel::localPreviewChanged, this, &PointRadiusControl::followPreview);
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::selectionChanged, &EditorModel::toolChanged,
                            &EditorModel::vectorAnchorsChanged})
            connect(model, signal, this, &PointRadiusControl::refresh);
    }
    refresh();
}

// While anchors are selected with the direct tool, each preview change replaces the cached entry.
// Once that no longer holds, the next one clears the cache and refreshes; later ones return early,
// so previews made by other tools cost nothing here.
void PointRadiusControl::followPreview()
{
    if (!m_model)
        return;
    const QJsonObject entry = m_model->previewValues().value(m_model->selection().value_or(QString()));
    if (m_model->tool() == EditorTool::direct && !m_model->vectorAnchors().isEmpty())
        m_preview = entry;
    else if (!m_preview.isEmpty())
        m_preview = {};
    else
        return;
    refresh();
}

// m_radii is filled before the field refreshes, since the field's value and its mixed state are
// both read from that list. When it is empty the control hides and the field is left alone.
void PointRadiusControl::refresh()
{
    m_radii = m_model ? selectedPointRadii(*m_model, m_preview) : QList<double>{};
    setVisible(!m_radii.isEmpty());
    if (!m_radii.isEmpty())
        m_field->refresh();
}

VectorConversionControls::VectorConversionControls(EditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_convert = new QPushButton(QStringLiteral("Convert to editable path"), this);
    layout->addWidget(m_convert);
    setEnabled(model && !model->readOnly());
    // The conversion runs before the tool switch, so that when it succeeds the direct tool finds a
    // path.
    connect(m_convert, &QPushButton::clicked, this, [this] {
        vectorEdit(m_model, QStringLiteral("convert"));
        // Also when the conversion was refused: the tool is what the user asked for.
        if (m_model)
            m_model->setTool(EditorTool::direct);
    });
}

} // namespace brevant
