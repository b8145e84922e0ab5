#include "inspector/ShapeStyleControls.h"

#include "core/NodeAccess.h"
#include "canvas/PathPointControls.h"
#include "model/EditingOperations.h"
#include "vector/CornerGeometry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {
namespace ShapeStyleControls {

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
        if (!flag(node, QLatin1StringView("isGroup")) && (kind == u"rect" || kind == u"image")
            && CornerGeometry::supported(node))
            out.corners = true;
        if (!firstID || it.key() < *firstID) {
            firstID = it.key();
            first = node;
        }
    }
    const QString kind = text(first, QLatin1StringView("kind"));
    if (kind == u"path")
        out.section = Section::pathEditing;
    else if (model.selectionIDs().size() == 1 && (kind == u"rect" || kind == u"ellipse")
             && !flag(first, QLatin1StringView("isFrame")))
        out.section = Section::vector;
    return out;
}

} // namespace ShapeStyleControls

namespace {
void vectorEdit(EditorModel* model, const QString& operation)
{
    if (ContextMenuFeatures* features = EditingServices::contextMenuFeatures(); features && model)
        features->vectorEdit(*model, operation);
}
} // namespace

PathEditingControls::PathEditingControls(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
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
    auto* caption =
        new QLabel(QStringLiteral("Drag a box to select points. Shift-click or use Select Multiple to add or "
                                  "remove points. Alt-drag handles independently."),
                   this);
    caption->setWordWrap(true);
    caption->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(caption);
    if (model)
        for (auto signal : {&EditorModel::revisionChanged, &EditorModel::selectionChanged, &EditorModel::toolChanged,
                            &EditorModel::vectorAnchorsChanged})
            connect(model, signal, this, &PathEditingControls::refresh);
    refresh();
}

QPushButton* PathEditingControls::button(const QString& title) const { return m_buttons.value(title); }

void PathEditingControls::refresh()
{
    ContextMenuFeatures* features = EditingServices::contextMenuFeatures();
    setEnabled(m_model && !m_model->readOnly());
    if (!m_model)
        return;
    m_buttons.value(QStringLiteral("Close Path"))->setEnabled(features && features->canSetPathClosed(*m_model, true));
    m_buttons.value(QStringLiteral("Open Path"))->setEnabled(features && features->canSetPathClosed(*m_model, false));
    const bool direct = m_model->tool() == EditorTool::direct;
    for (const QString& title : {QStringLiteral("Smooth"), QStringLiteral("Corner")}) {
        QPushButton* b = m_buttons.value(title);
        b->setVisible(direct);
        b->setEnabled(!m_model->vectorAnchors().isEmpty());
    }
    m_points->setVisible(direct);
}

VectorConversionControls::VectorConversionControls(EditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_convert = new QPushButton(QStringLiteral("Convert to editable path"), this);
    layout->addWidget(m_convert);
    setEnabled(model && !model->readOnly());
    connect(m_convert, &QPushButton::clicked, this, [this] {
        vectorEdit(m_model, QStringLiteral("convert"));
        // Also when the conversion was refused: the tool is what the user asked for.
        if (m_model)
            m_model->setTool(EditorTool::direct);
    });
}

} // namespace brevant
