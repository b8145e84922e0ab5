/*
 * Turns grid settings into a layout from the model's session and paints a scaled picture of it
 * beside the form. Setters store a value and call relayout(), which replaces the held layout or
 * error and then calls refresh(); setFit() goes straight to refresh(). That method writes the
 * state back into the widgets and hands the layout to the preview, which computes cell rectangles
 * once and paints from them. apply() uses the very layout being previewed instead of asking for
 * another. A successful apply() and cancel() both end in finish().
 */
#include "inspector/GridPlacementPanel.h"

#include "canvas/GridPlacement.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "model/FeatureState.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

constexpr double kInset = 12;
constexpr double kCorner = 8;
constexpr int kFormWidth = 290;

// The sheet bounds nothing but the column count: the engine refuses what cannot be laid out.
constexpr ValueRange kUnbounded{-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

// Starts with a grid close to square by rounding the root up: 10 items give ceil(3.16) = 4
// columns. No items still give 1, because refresh() divides by the column count.
int initialColumns(qsizetype items) { return std::max(1, int(std::ceil(std::sqrt(double(items))))); }

// Scales the image evenly and centres it on the frame. A 200 by 100 image in a 100 by 100 frame
// has ratios 0.5 and 1: cover takes 1 and hangs 50 over on the left and right, while the other
// mode takes 0.5 and gives 100 by 50. An empty image or frame gives an empty rectangle, which
// paintEvent() reads as having no thumbnail.
QRectF fitted(QSizeF image, const QRectF& frame, bool cover)
{
    if (image.isEmpty() || frame.isEmpty())
        return {};
    const double sx = frame.width() / image.width();
    const double sy = frame.height() / image.height();
    const double scale = cover ? std::max(sx, sy) : std::min(sx, sy);
    const QSizeF size = image * scale;
    return {frame.center() - QPointF(size.width(), size.height()) / 2, size};
}

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(float(alpha));
    return colour;
}

// The secondary colour at full strength, so the opacities below are the only fading.
QColor secondaryColour(const QWidget* widget) { return withAlpha(InspectorEnvironment::secondary(widget), 1); }

QFont captionFont(const QWidget* widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    return font;
}

} // namespace

QList<GridPreviewGeometry::Cell> GridPreviewGeometry::cells(const QJsonObject& layout, QSizeF area,
                                                            const QHash<QString, QImage>& thumbnails,
                                                            const QString& fit)
{
    const QJsonValue list = layout.value(L1("cells"));
    if (!list.isArray())
        return {};
    const QJsonArray array = list.toArray();
    // One entry that is not an object discards the whole list, so a grid with holes is not shown.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& cell) { return cell.isObject(); }))
        return {};
    const double lw = number(layout, L1("width"), 0);
    const double lh = number(layout, L1("height"), 0);
    const double lx = number(layout, L1("x"), 0);
    const double ly = number(layout, L1("y"), 0);
    // The tighter direction decides: a 400 by 200 layout in a 224 by 324 area gives min(200 / 400,
    // 300 / 200) = 0.5. The floor of 1 on the layout's sides keeps a missing or zero size from
    // dividing by zero.
    const double scale =
        std::min((area.width() - 2 * kInset) / std::max(lw, 1.0), (area.height() - 2 * kInset) / std::max(lh, 1.0));
    // Centres the scaled grid. In the same example it is 200 by 100, so it starts at (12, 112).
    const QPointF origin((area.width() - lw * scale) / 2, (area.height() - lh * scale) / 2);
    const bool cover = fit == u"cover";
    QList<Cell> cells;
    cells.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject cell = array.at(i).toObject();
        Cell out;
        // The layout's own x and y are subtracted before scaling, so its place on the page does
        // not shift the preview. With a layout x of 50 and the scale of 0.5, a cell at x 70 starts
        // 10 to the right of the origin.
        out.frame = QRectF(origin + QPointF(number(cell, L1("x"), 0) - lx, number(cell, L1("y"), 0) - ly) * scale,
                           QSizeF(number(cell, L1("width"), 0), number(cell, L1("height"), 0)) * scale);
        out.id = text(cell, L1("id"));
        out.number = int(i) + 1;
        // An id without a thumbnail leaves the image rectangle empty, and the cell then shows its
        // number.
        const auto thumbnail = thumbnails.constFind(out.id);
        if (thumbnail != thumbnails.constEnd())
            out.image = fitted(thumbnail->size(), out.frame, cover);
        cells.append(out);
    }
    return cells;
}

// The thumbnail map is borrowed, not copied, so it has to outlive the use of this widget. The
// panel passes the map inside the request that it shares ownership of.
GridPreview::GridPreview(const QHash<QString, QImage>* thumbnails, QWidget* parent)
    : QWidget(parent), m_thumbnails(thumbnails)
{
    // The minimum leaves 196 by 296 inside the insets, so place() works with a positive scale.
    setMinimumSize(220, 320);
    setAccessibleName(QStringLiteral("Grid preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Keeps its own copy of the layout and fitting, so a later resize can place the cells again
// without the panel's help.
void GridPreview::present(const std::optional<QJsonObject>& layout, const QString& fit)
{
    m_layout = layout;
    m_fit = fit;
    place();
}

void GridPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cells are stored in widget coordinates and would keep the old scale and centre without
    // this.
    place();
}

// Placed once per layout, fitting and size, so repaints only draw.
void GridPreview::place()
{
    m_cells = m_layout ? GridPreviewGeometry::cells(*m_layout, size(), *m_thumbnails, m_fit)
                       : QList<GridPreviewGeometry::Cell>();
    update();
}

// Draws the background, then for each cell its fill, its thumbnail or number, and its border last
// so that the image does not cover it.
void GridPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = secondaryColour(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(secondary, 0.08));
    painter.drawRoundedRect(QRectF(rect()), kCorner, kCorner);
    painter.setFont(captionFont(this));
    // Cells are axis-aligned: without antialiasing hundreds of them stay cheap to paint.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QColor fill = withAlpha(secondary, 0.12);
    const QPen border(withAlpha(secondary, 0.3), 1);
    for (const GridPreviewGeometry::Cell& cell : m_cells) {
        painter.fillRect(cell.frame, fill);
        if (!cell.image.isEmpty()) {
            // The part of the thumbnail inside its cell, drawn without a clip per cell.
            const QImage thumbnail = m_thumbnails->value(cell.id);
            // In the cover mode the image rectangle can reach beyond its cell, so only the overlap
            // is drawn and mapped back to thumbnail pixels. A 400 by 200 thumbnail covering a 100
            // by 100 cell at the origin has an image rectangle of 200 by 100 at x -50. The factors
            // are then 2, and the source starts at x 100 and is 200 by 200. The image is known not
            // to be empty here, so the divisions have no zero divisor.
            const QRectF shown = cell.image.intersected(cell.frame);
            const double sx = thumbnail.width() / cell.image.width();
            const double sy = thumbnail.height() / cell.image.height();
            const QRectF source((shown.x() - cell.image.x()) * sx, (shown.y() - cell.image.y()) * sy,
                                shown.width() * sx, shown.height() * sy);
            painter.drawImage(shown, thumbnail, source);
        } else {
            // The pen is set for each number because the border of the cell before it left its own
            // pen in the painter.
            painter.setPen(secondary);
            painter.drawText(cell.frame, Qt::AlignCenter, QString::number(cell.number));
        }
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        // Moving in by half a unit keeps the one-unit outline within the cell, so neighbours that
        // touch do not draw over each other's edge.
        painter.drawRect(cell.frame.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

// A 1000 by 800 page gives 40. A page without sizes gives 0.
double GridPlacementPanel::margin(const QJsonObject& page)
{
    return 0.05 * std::min(number(page, L1("width"), 0), number(page, L1("height"), 0));
}

GridPlacementPanel::GridPlacementPanel(EditorModel* model, std::shared_ptr<const GridPlacementRequest> request,
                                       QWidget* help, QWidget* parent)
    : QWidget(parent), m_model(model), m_request(std::move(request)), m_fit(QStringLiteral("cover"))
{
    // From here on the request is not null, which request(), options() and refresh() rely on when
    // they dereference it.
    if (!m_request)
        m_request = std::make_shared<GridPlacementRequest>();
    const bool images = m_request->images;
    const qsizetype count = m_request->items.size();
    m_columns = initialColumns(count);
    const QJsonObject page = m_model ? m_model->page() : QJsonObject();
    // The margin is taken off both sides, so a 1000 by 800 page starts with a grid of 920 by 720.
    // This happens once: a later page change moves the x and y that options() reports but leaves
    // the width and height as they were set.
    const double inset = 2 * margin(page);
    m_width = number(page, L1("width"), 0) - inset;
    m_height = number(page, L1("height"), 0) - inset;
    // A drag on a field's label is a plain edit here, never an undo step of the document.
    InspectorEnvironment::setScrubModel(this, nullptr);

    setMinimumSize(600, 450);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);

    m_title = new QLabel(images ? QStringLiteral("Place Image Grid") : QStringLiteral("Arrange in Grid"), this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    stack->addWidget(m_title);

    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    m_preview = new GridPreview(&m_request->thumbnails, this);
    row->addWidget(m_preview, 1);

    auto* formBox = new QWidget(this);
    formBox->setFixedWidth(kFormWidth);
    auto* form = new QFormLayout(formBox);
    form->setContentsMargins(0, 0, 0, 0);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_columnsBox = new QSpinBox(formBox);
    m_columnsBox->setPrefix(QStringLiteral("Columns: "));
    // The limit is cut to the int range while it is still a qsizetype, before the narrowing cast.
    // The range must precede setValue(), which clamps to the range in force, by default 0 to 99.
    m_columnsBox->setRange(1, std::max<int>(1, int(std::min<qsizetype>(count, std::numeric_limits<int>::max()))));
    m_columnsBox->setSingleStep(1);
    m_columnsBox->setValue(m_columns);
    m_columnsBox->setAccessibleName(QStringLiteral("Columns"));
    connect(m_columnsBox, &QSpinBox::valueChanged, this, &GridPlacementPanel::setColumns);
    form->addRow(m_columnsBox);
    m_counts = new QLabel(formBox);
    InspectorEnvironment::makeSecondary(m_counts, true);
    form->addRow(m_counts);

    // Builds one row from a pointer to the member it shows and a pointer to the setter it calls.
    // The field's callbacks copy both pointers, so they stay valid after the constructor returns,
    // and the panel's member remains the single source of the value.
    const auto field = [&](const QString& title, double GridPlacementPanel::*value,
                           void (GridPlacementPanel::*setter)(double)) {
        auto* made = new NumericField(
            NumericField::Options{title, kUnbounded, {}, std::nullopt, std::nullopt},
            [this, value] { return this->*value; }, [this, setter](double next) { (this->*setter)(next); }, formBox);
        form->addRow(made);
        return made;
    };
    m_gapXField =
        field(QStringLiteral("Horizontal gap (px)"), &GridPlacementPanel::m_gapX, &GridPlacementPanel::setGapX);
    m_gapYField = field(QStringLiteral("Vertical gap (px)"), &GridPlacementPanel::m_gapY, &GridPlacementPanel::setGapY);
    // Only an image grid has a size and a fitting. Otherwise these three pointers stay null, as
    // m_note does for images, so code that uses them has to check first.
    if (images) {
        m_widthField =
            field(QStringLiteral("Grid width (px)"), &GridPlacementPanel::m_width, &GridPlacementPanel::setGridWidth);
        m_heightField = field(QStringLiteral("Grid height (px)"), &GridPlacementPanel::m_height,
                              &GridPlacementPanel::setGridHeight);
        m_fitting = new QComboBox(formBox);
        // The item data, not the label, is what setFit() stores. The first entry matches the
        // "cover" that the panel starts with.
        m_fitting->addItem(QStringLiteral("Fill frames · crop"), QStringLiteral("cover"));
        m_fitting->addItem(QStringLiteral("Fit entire images"), QStringLiteral("contain"));
        m_fitting->setAccessibleName(QStringLiteral("Image fitting"));
        connect(m_fitting, &QComboBox::currentIndexChanged, this,
                [this] { setFit(m_fitting->currentData().toString()); });
        form->addRow(QStringLiteral("Image fitting"), m_fitting);
    } else {
        m_note = new QLabel(QStringLiteral("Keeps object sizes, text formatting and groups intact."), formBox);
        m_note->setWordWrap(true);
        InspectorEnvironment::makeSecondary(m_note, true);
        form->addRow(m_note);
    }
    row->addWidget(formBox, 0, Qt::AlignTop);
    stack->addLayout(row, 1);

    m_errorLabel = new QLabel(this);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(captionFont(m_errorLabel));
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(Qt::red));
    m_errorLabel->setPalette(red);
    stack->addWidget(m_errorLabel);

    auto* buttons = new QHBoxLayout;
    if (help) {
        // Setting the parent hands the help widget's ownership to the panel, which deletes it with
        // its other children.
        help->setParent(this);
        help->setFixedSize(22, 22);
        buttons->addWidget(help);
    }
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // An auto-default button becomes the dialog's default while it has focus. Turning that off
    // keeps Return on the apply button.
    m_cancelButton->setAutoDefault(false);
    // As this button's shortcut, Escape goes through cancel() and so clears the request too. The
    // reject() that a plain QDialog runs on Escape would not do that.
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancelButton, &QPushButton::clicked, this, &GridPlacementPanel::cancel);
    buttons->addWidget(m_cancelButton);
    m_applyButton = new QPushButton(images ? QStringLiteral("Place Images") : QStringLiteral("Arrange"), this);
    m_applyButton->setDefault(true);
    connect(m_applyButton, &QPushButton::clicked, this, &GridPlacementPanel::apply);
    buttons->addWidget(m_applyButton);
    stack->addLayout(buttons);

    if (m_model) {
        // A new document or page moves the margin; a new role may make the document read-only.
        for (auto signal : {&EditorModel::documentChanged, &EditorModel::pageIDChanged})
            connect(m_model, signal, this, &GridPlacementPanel::relayout);
        connect(m_model, &EditorModel::liveChanged, this, &GridPlacementPanel::refresh);
    }
    // This comes last because it ends in refresh(), which uses the labels, the preview and the
    // apply button without null checks.
    relayout();
}

GridPlacementPanel::~GridPlacementPanel() = default;

void GridPlacementPanel::setColumns(int columns)
{
    // The clamp also covers direct callers, so m_columns stays at 1 or more. An unchanged value
    // returns before a layout is asked for.
    const int held = std::clamp(columns, m_columnsBox->minimum(), m_columnsBox->maximum());
    if (held == m_columns)
        return;
    m_columns = held;
    relayout();
}

// Takes the value as it comes; if the engine refuses it, the refusal appears in the error line. An
// equal value still asks for a new layout, as it does in the three setters that follow.
void GridPlacementPanel::setGapX(double gap)
{
    m_gapX = gap;
    relayout();
}

void GridPlacementPanel::setGapY(double gap)
{
    m_gapY = gap;
    relayout();
}

void GridPlacementPanel::setGridWidth(double width)
{
    m_width = width;
    relayout();
}

void GridPlacementPanel::setGridHeight(double height)
{
    m_height = height;
    relayout();
}

void GridPlacementPanel::setFit(const QString& fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    // The cells stay; only the thumbnails sit differently in them.
    refresh();
}

// The position is read from the current page on each call. The fitting is left out because it does
// not shape the cells; it goes to the preview and to applyGrid() separately.
QJsonObject GridPlacementPanel::options() const
{
    QJsonObject options{{L1("columns"), m_columns}, {L1("gapX"), m_gapX}, {L1("gapY"), m_gapY}};
    if (m_request->images) {
        const double inset = margin(m_model ? m_model->page() : QJsonObject());
        options.insert(L1("mode"), QStringLiteral("place"));
        options.insert(L1("x"), inset);
        options.insert(L1("y"), inset);
        options.insert(L1("width"), m_width);
        options.insert(L1("height"), m_height);
    }
    return options;
}

void GridPlacementPanel::relayout()
{
    // The old answer is dropped before asking, so after a refusal the preview is blank and the
    // apply button disabled, not showing a layout for earlier settings.
    m_layout.reset();
    m_layoutError.clear();
    if (m_model) {
        // Counted before the call, so a refused layout counts too.
        ++m_layoutsAsked;
        try {
            m_layout = m_model->session().grid(m_request->items, options());
        } catch (const BrevantError& error) {
            m_layoutError = error.message();
        } catch (const std::exception& error) {
            m_layoutError = QString::fromUtf8(error.what());
        }
    }
    refresh();
}

void GridPlacementPanel::refresh()
{
    const qsizetype count = m_request->items.size();
    // Rounds up in whole numbers: 10 items in 4 columns give 13 / 4 = 3 rows, and no items give 0.
    const qsizetype rows = (count + m_columns - 1) / m_columns;
    m_counts->setText(QStringLiteral("%1 items · %2 rows").arg(count).arg(rows));
    {
        // Blocked so that writing the state into the control does not come back as an edit through
        // setColumns().
        const QSignalBlocker block(m_columnsBox);
        m_columnsBox->setValue(m_columns);
    }
    if (m_fitting) {
        const QSignalBlocker block(m_fitting);
        // findData() returns -1 for a fitting that is not in the list, and the first entry is
        // shown then.
        m_fitting->setCurrentIndex(std::max(0, m_fitting->findData(m_fit)));
    }
    for (NumericField* field : {m_gapXField, m_gapYField, m_widthField, m_heightField})
        if (field)
            field->refresh();
    // The sentence of a failed apply takes precedence over a layout refusal.
    const QString shown = !m_applyError.isEmpty() ? m_applyError : m_layoutError;
    m_errorLabel->setText(shown);
    m_errorLabel->setVisible(!shown.isEmpty());
    m_preview->present(m_layout, m_fit);
    m_applyButton->setEnabled(m_layout && m_model && !m_model->readOnly());
    Q_EMIT changed();
}

void GridPlacementPanel::apply()
{
    // Repeats the conditions that enable the button, since this method is public and can be called
    // without it.
    if (!m_layout || !m_model || m_model->readOnly())
        return;
    try {
        applyGrid(*m_model, *m_request, *m_layout, m_fit);
    } catch (const BrevantError& error) {
        m_applyError = error.message();
        refresh();
        return;
    } catch (const std::exception& error) {
        m_applyError = QString::fromUtf8(error.what());
        refresh();
        return;
    }
    finish(false);
}

void GridPlacementPanel::cancel() { finish(true); }

// Cancelling clears the model's request only while its id matches this one, so a newer request
// survives an old sheet closing. The panel's own share keeps m_request valid after the model lets
// go. A window that is not a QDialog is left open.
void GridPlacementPanel::finish(bool clearRequest)
{
    if (clearRequest && m_model) {
        GridPlacementState& state = featureState<GridPlacementState>(*m_model);
        if (state.gridRequest() && state.gridRequest()->id == m_request->id)
            state.setGridRequest(nullptr);
    }
    if (auto* sheet = qobject_cast<QDialog*>(window()))
        sheet->done(clearRequest ? QDialog::Rejected : QDialog::Accepted);
}

} // namespace brevant
