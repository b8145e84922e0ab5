/*
 * Shows a panel that previews a path operation on the selected shapes and applies it on request.
 * Controls and model signals lead to refresh(), which reads the sources again and calls request();
 * that queues ConstructionPreview::compute() on a worker, and deliver() puts the result into the
 * view. A generation number ties a result to the request it answers, so outdated ones are dropped.
 * In builder mode the panel and the view share a bit mask in which bit k stands for piece k of the
 * cut-up outlines. Apply stays disabled from a request until a result with a preview arrives.
 */
#include "inspector/ConstructionPanel.h"

#include "canvas/ConstructionEditing.h"
#include "core/NodeAccess.h"
#include "core/SerialQueue.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"
#include "vector/StrokeGeometry.h"
#include "model/FeatureState.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

// Share of the view the drawing fills along its tighter axis; the remaining 12% is split into a
// margin on both sides.
constexpr double kFit = 0.88;
// Used by the view and by the stack around it, so swapping the drawing for the no-result text
// doesn't change the panel's height.
constexpr int kAreaHeight = 250;

bool offersBuilder(qsizetype sources) { return sources >= 2 && sources <= Constructions::maximumPieceSources; }

// Gives none both for an id that isn't in the table and for a value that isn't an object, so
// callers need one test.
std::optional<QJsonObject> nodeOf(const QJsonObject& table, const QString& id)
{
    const auto it = table.constFind(id);
    if (it == table.constEnd() || !it->isObject())
        return std::nullopt;
    return it->toObject();
}

} // namespace

namespace ConstructionPreview {

// The order counts: the first entry is the operation the panel starts with, and the picker's index
// is an index into this list. An empty selection falls through to the last list, so the result is
// never empty.
QList<Construction> actions(const QList<QJsonObject>& sources)
{
    if (sources.size() >= 2)
        return {Construction::unite, Construction::subtract, Construction::intersection, Construction::exclude};
    if (sources.size() == 1 && text(sources.first(), L1("kind")) == u"text")
        return {Construction::type};
    return {Construction::grow, Construction::shrink, Construction::outline};
}

// The position of a path in the returned list is the piece index used by the region mask, by hit
// testing and by the accessible names.
QList<QPainterPath> regionPaths(const QList<QJsonObject>& sources)
{
    QList<QPainterPath> outlines;
    outlines.reserve(sources.size());
    for (const QJsonObject& source : sources) {
        QPainterPath local = StrokeGeometry::path(source);
        // A new QPainterPath fills odd-even. The source's own rule has to be set before the
        // outlines are cut, or overlaps inside one path could be taken for holes.
        local.setFillRule(StrokeGeometry::qtFillRule(source));
        outlines.append(Constructions::pageOutline(local, source));
    }
    return Constructions::pieces(outlines);
}

// Called from the worker's job, so it uses only its arguments. With a region mask the piece paths
// are returned even when the geometry throws, which keeps the regions clickable; without one, a
// failure leaves the paths empty.
Result compute(const Request& request, Pieces* pieces)
{
    Result result;
    QJsonObject made;
    try {
        made = Constructions::geometry(request.operation, request.sources, request.distance, request.regions,
                                       [](const QJsonObject& node) { return Typography::outlineElements(node); });
        result.hasPreview = true;
    } catch (const std::exception&) {
        // The sheet shows its own no-result text in place of the message.
    }
    if (request.regions) {
        if (!pieces) {
            result.paths = regionPaths(request.sources);
        } else {
            // The cache is keyed by the sources alone because the pieces don't depend on the mask:
            // toggling a region reuses them, while a changed source cuts them again. An empty list
            // counts as not cached, which also covers the first call.
            if (pieces->paths.isEmpty() || pieces->sources != request.sources)
                *pieces = {request.sources, regionPaths(request.sources)};
            result.paths = pieces->paths;
        }
    } else if (result.hasPreview) {
        // The path is relative to the node, so the node's x and y are added to place it on the
        // page.
        QPainterPath outline = StrokeGeometry::path(made);
        outline.translate(number(made, L1("x"), 0), number(made, L1("y"), 0));
        result.paths.append(outline);
    }
    return result;
}

} // namespace ConstructionPreview

ConstructionRegionView::ConstructionRegionView(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(kAreaHeight);
    setMaximumHeight(kAreaHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps one child widget per path, which placeNames() relies on when it uses the same index for
// both lists. The children carry the names that assistive tools read for the painted pieces.
void ConstructionRegionView::setPaths(const QList<QPainterPath>& paths, std::optional<qint64> regions)
{
    m_paths = paths;
    m_regions = regions;
    while (m_names.size() > m_paths.size())
        delete m_names.takeLast();
    while (m_names.size() < m_paths.size()) {
        auto* name = new QWidget(this);
        // The children lie over the pieces; without this attribute they would take the clicks
        // meant for mousePressEvent().
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        name->setAccessibleName(QStringLiteral("Region %1").arg(m_names.size() + 1));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        name->show();
        m_names.append(name);
    }
    placeNames();
    update();
}

// Without a mask every piece counts as kept. With mask 5 (binary 101), pieces 0 and 2 are kept and
// piece 1 is greyed. The index test comes first because shifting a 64-bit value by 64 or more is
// undefined.
bool ConstructionRegionView::kept(qsizetype index) const
{
    return !m_regions || (index < 64 && (*m_regions >> index) & 1);
}

// Maps page coordinates to the widget, centred and with proportions kept. For a 400 by 250 view
// and bounds of 100 by 50, the scale is min(4, 5) * 0.88 = 3.52. Treating sizes below 1 as 1
// avoids dividing by zero for empty or flat paths.
QTransform ConstructionRegionView::fitted() const
{
    QRectF bounds;
    for (const QPainterPath& path : m_paths)
        bounds = bounds.united(path.boundingRect());
    const double scale =
        std::min(width() / std::max(bounds.width(), 1.0), height() / std::max(bounds.height(), 1.0)) * kFit;
    QTransform transform;
    // Qt applies the last call to a point first: the centre of the bounds moves to the origin, is
    // scaled there, then moves to the middle of the widget.
    transform.translate(width() / 2.0, height() / 2.0);
    transform.scale(scale, scale);
    transform.translate(-bounds.center().x(), -bounds.center().y());
    return transform;
}

std::optional<qsizetype> ConstructionRegionView::pieceAt(QPointF point) const
{
    const QTransform transform = fitted();
    // A view without width or height gives a scale of 0, which can't be inverted; no piece is hit
    // then.
    bool invertible = false;
    const QPointF page = transform.inverted(&invertible).map(point);
    if (!invertible)
        return std::nullopt;
    // Runs against the painting order, so where pieces overlap the one drawn on top is hit.
    for (qsizetype k = m_paths.size() - 1; k >= 0; --k)
        if (m_paths[k].contains(page))
            return k;
    return std::nullopt;
}

void ConstructionRegionView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 10, 10);
    QColor quaternary = palette().color(QPalette::WindowText);
    quaternary.setAlphaF(0.08f);
    painter.fillPath(background, quaternary);

    const QTransform transform = fitted();
    QColor greyed = palette().color(QPalette::PlaceholderText);
    greyed.setAlphaF(0.25f);
    const QColor accent = palette().color(QPalette::Highlight);
    // Outlined in the window colour so that neighbouring pieces stay apart.
    QPen outline(palette().color(QPalette::Window), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    for (qsizetype k = 0; k < m_paths.size(); ++k) {
        // The path is mapped rather than the painter transformed, so the outline stays 1.5 wide at
        // whatever scale the drawing is fitted.
        const QPainterPath shown = transform.map(m_paths[k]);
        painter.fillPath(shown, kept(k) ? accent : greyed);
        painter.strokePath(shown, outline);
    }
}

// Clicks count only while a mask is set; otherwise they go to the base class. Pieces from index 64
// on have no bit in the mask and aren't reported.
void ConstructionRegionView::mousePressEvent(QMouseEvent* event)
{
    if (!m_regions || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (const std::optional<qsizetype> piece = pieceAt(event->position()); piece && *piece < 64)
        Q_EMIT toggled(int(*piece));
}

void ConstructionRegionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNames();
}

void ConstructionRegionView::placeNames()
{
    const QTransform transform = fitted();
    for (qsizetype k = 0; k < m_names.size(); ++k)
        m_names[k]->setGeometry(transform.mapRect(m_paths[k].boundingRect()).toAlignedRect());
}

// The state is worked out before the widgets are built, since they take their first values from
// it. The toggle and the picker get those values before their signals are connected; otherwise
// refresh() would run while later widgets are still null.
ConstructionPanel::ConstructionPanel(EditorModel* model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_latest(std::make_shared<std::atomic<quint64>>(0)),
      m_pieces(std::make_shared<ConstructionPreview::Pieces>()),
      m_worker(std::make_unique<SerialQueue>(QStringLiteral("Path operations preview")))
{
    setMinimumWidth(420);
    setMaximumWidth(500);

    // The state each showing starts from.
    const QList<QJsonObject> shown = sources();
    m_actions = ConstructionPreview::actions(shown);
    m_operation = m_actions.isEmpty() ? Construction::unite : m_actions.first();
    m_regions = allConstructionPieces(shown.size());
    m_builder = m_model && featureState<ConstructionPanelState>(*m_model).startShapeBuilder()
                && offersBuilder(shown.size());
    if (m_model) {
        const std::optional<QJsonObject> selected = m_model->selected();
        // Only a shape that was itself constructed brings back stored settings; a plain selection
        // keeps the defaults set above.
        if (constructionSources(*m_model) && selected) {
            // The field takes values from 0 up, so a stored -6 is shown as 6.
            m_distance = std::abs(number(*selected, L1("constructionOffset"), 4));
            if (text(*selected, L1("constructionOperation")) == u"builder" && offersBuilder(shown.size())) {
                m_builder = true;
                m_regions = storedRegions(selected->value(L1("constructionRegions")), shown.size(), m_regions);
            }
            // A stored operation that the picker doesn't offer is passed over, as its index would
            // be -1 and leave the picker blank.
            if (const std::optional<Construction> stored = Constructions::stored(*selected);
                stored && m_actions.contains(*stored))
                m_operation = *stored;
        }
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    m_title = new QLabel(this);
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.15);
    m_title->setFont(headline);
    header->addWidget(m_title);
    header->addStretch(1);
    m_builderToggle = new QCheckBox(QStringLiteral("Shape Builder"), this);
    m_builderToggle->setChecked(m_builder);
    connect(m_builderToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_builder = on;
        refresh();
    });
    header->addWidget(m_builderToggle);
    column->addLayout(header);

    m_builderHint = new QLabel(QStringLiteral("Select the regions to keep."), this);
    m_builderHint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_builderHint);

    m_pickerRow = new QWidget(this);
    auto* pickerColumn = new QVBoxLayout(m_pickerRow);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(14);
    auto* pickerLine = new QHBoxLayout;
    auto* pickerLabel = new QLabel(QStringLiteral("Operation"), m_pickerRow);
    m_picker = new QComboBox(m_pickerRow);
    m_picker->setAccessibleName(QStringLiteral("Operation"));
    pickerLabel->setBuddy(m_picker);
    for (Construction action : m_actions)
        m_picker->addItem(Constructions::rawValue(action), int(action));
    m_picker->setCurrentIndex(int(m_actions.indexOf(m_operation)));
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < m_actions.size())
            m_operation = m_actions[index];
        refresh();
    });
    pickerLine->addWidget(pickerLabel);
    pickerLine->addWidget(m_picker, 1);
    pickerColumn->addLayout(pickerLine);
    m_offset = new NumericField(
        {QStringLiteral("Offset"), {0, 100000}, {}, std::nullopt, std::nullopt}, [this] { return m_distance; },
        [this](double typed) {
            // Typing has usually set this distance already, so the field's commit would only queue
            // the same preview again.
            if (typed == m_distance)
                return;
            m_distance = typed;
            refresh();
        },
        m_pickerRow);
    // Every key stroke previews; the field's own commit follows on Return or leaving it.
    connect(m_offset->editor(), &QLineEdit::textEdited, this, [this](const QString& typed) {
        // Text that doesn't parse, such as a half-typed number, leaves the last distance and its
        // preview in place.
        if (const std::optional<double> value = InspectorNumbers::parse(typed); value && *value != m_distance) {
            m_distance = *value;
            refresh();
        }
    });
    pickerColumn->addWidget(m_offset);
    column->addWidget(m_pickerRow);

    m_area = new QStackedWidget(this);
    m_area->setFixedHeight(kAreaHeight);
    m_view = new ConstructionRegionView(m_area);
    connect(m_view, &ConstructionRegionView::toggled, this, [this](int index) {
        // Flips one bit: mask 7 (binary 111) with a click on piece 1 becomes 5 (binary 101). The 1
        // is widened first because shifting a 32-bit int can't reach the upper bits.
        m_regions ^= qint64(1) << index;
        // The colours follow the click at once; the preview follows from the worker.
        m_view->setPaths(m_view->paths(), m_regions);
        refresh();
    });
    m_noResult = new QLabel(QStringLiteral("This operation has no visible result. Check the selected shapes."), m_area);
    m_noResult->setAlignment(Qt::AlignCenter);
    m_noResult->setWordWrap(true);
    m_area->addWidget(m_view);
    m_area->addWidget(m_noResult);
    column->addWidget(m_area);

    auto* buttons = new QHBoxLayout;
    m_restore = new QPushButton(QStringLiteral("Restore Sources"), this);
    // In a dialog, a focused auto-default button takes Return; turning that off here and on Cancel
    // leaves Return to Apply.
    m_restore->setAutoDefault(false);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        if (m_model)
            construct(*m_model, Construction::restore, 4, false, std::nullopt);
        dismiss();
    });
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancel, &QPushButton::clicked, this, &ConstructionPanel::dismiss);
    buttons->addWidget(m_cancel);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (!m_model || !current() || !m_hasPreview)
            return;
        // The same pairing request() previews: the builder is a unite limited by the mask, while a
        // plain operation passes no mask.
        const Construction operation = m_builder ? Construction::unite : m_operation;
        const std::optional<qint64> regions = m_builder ? std::optional<qint64>(m_regions) : std::nullopt;
        construct(*m_model, operation, m_distance, false, regions);
        dismiss();
    });
    buttons->addWidget(m_apply);
    column->addLayout(buttons);

    if (m_model)
        for (auto signal : {&EditorModel::liveChanged, &EditorModel::revisionChanged, &EditorModel::selectionChanged})
            connect(m_model, signal, this, &ConstructionPanel::refresh);
    refresh();
}

// A job already past its check can still finish, because it holds its own request and shares
// ownership of the counter and the piece cache.
ConstructionPanel::~ConstructionPanel()
{
    // Jobs not yet started see a newer generation and return at once.
    m_latest->store(~quint64(0));
}

// Returns the stored sources of a constructed shape, or else the selected shapes, in the order of
// their ids. Ids without a node in the document are left out, so the count can be smaller than the
// list of ids.
QList<QJsonObject> ConstructionPanel::sources() const
{
    if (!m_model)
        return {};
    const std::optional<QStringList> stored = constructionSources(*m_model);
    const QStringList ids = stored ? *stored : constructionIDs(*m_model);
    const QJsonObject& document = m_model->document();
    QList<QJsonObject> nodes;
    bool hasText = false;
    for (const QString& id : ids) {
        std::optional<QJsonObject> node = nodeOf(document, id);
        if (!node)
            continue;
        hasText = hasText || text(*node, L1("kind")) == u"text";
        nodes.append(*node);
    }
    // Text is laid out from its prepared story.
    if (hasText) {
        // Preparing covers the whole render document, so it is done only when a text node is among
        // the sources.
        const QJsonObject prepared = TextFlow::prepared(m_model->renderDocument());
        qsizetype k = 0;
        for (const QString& id : ids) {
            if (!document.contains(id))
                continue;
            if (text(nodes[k], L1("kind")) == u"text")
                if (std::optional<QJsonObject> ready = nodeOf(prepared, id))
                    nodes[k] = *ready;
            ++k;
        }
    }
    // A constructed shape's sources are stored hidden; they are previewed as shown.
    if (stored)
        for (QJsonObject& node : nodes)
            node.insert(QStringLiteral("hidden"), false);
    return nodes;
}

// Brings the controls in line with the model and the panel's state, then asks for a new preview;
// each control handler changes its member first and calls this afterwards.
void ConstructionPanel::refresh()
{
    if (!m_model)
        return;
    const QList<QJsonObject> shown = sources();
    m_title->setText(constructionTitle(*m_model));
    m_builderToggle->setVisible(offersBuilder(shown.size()));
    m_builderHint->setVisible(m_builder);
    m_pickerRow->setVisible(!m_builder);
    // Of the operations, only these two show the distance field.
    m_offset->setVisible(m_operation == Construction::grow || m_operation == Construction::shrink);
    m_offset->refresh();
    m_restore->setVisible(constructionSources(*m_model).has_value());
    request();
}

void ConstructionPanel::request()
{
    ConstructionPreview::Request asked;
    asked.operation = m_builder ? Construction::unite : m_operation;
    asked.sources = sources();
    asked.distance = m_distance;
    if (m_builder)
        asked.regions = m_regions;
    // The plain counter is compared in deliver(); the atomic copy is what queued jobs read from
    // the worker.
    const quint64 generation = ++m_generation;
    m_latest->store(generation);
    m_apply->setEnabled(false);
    std::shared_ptr<std::atomic<quint64>> latest = m_latest;
    m_worker->async(
        [asked = std::move(asked), generation, latest,
         pieces = m_pieces]() -> std::optional<ConstructionPreview::Result> {
            // A newer change is already queued: its result replaces this one.
            if (latest->load() != generation)
                return std::nullopt;
            // The piece cache has no lock of its own and depends on the queue running one job at a
            // time.
            return ConstructionPreview::compute(asked, pieces.get());
        },
        this,
        [this, generation](std::optional<ConstructionPreview::Result> result) {
            if (result)
                deliver(generation, std::move(*result));
        });
}

void ConstructionPanel::deliver(quint64 generation, ConstructionPreview::Result result)
{
    // A request can be made after the job passed its own check, so the generation is compared
    // again before anything is shown.
    if (generation != m_generation)
        return;
    m_shown = generation;
    m_hasPreview = result.hasPreview;
    // The builder keeps its regions on screen even without a result, so another choice can still
    // be clicked; a plain operation switches to the message.
    const bool visible = m_builder || result.hasPreview;
    if (visible)
        m_view->setPaths(result.paths, m_builder ? std::optional<qint64>(m_regions) : std::nullopt);
    m_area->setCurrentWidget(visible ? static_cast<QWidget*>(m_view) : m_noResult);
    m_apply->setEnabled(result.hasPreview);
}

// Clears the flag in the model's feature state and doesn't close the widget itself; without a
// model it does nothing.
void ConstructionPanel::dismiss()
{
    if (m_model)
        featureState<ConstructionPanelState>(*m_model).setShowConstruction(false);
}

} // namespace brevant
