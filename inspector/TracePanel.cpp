/*
 * Turns a placed or imported image into vector shapes, previews them and inserts them into the
 * document. Each change of options or destination goes through trace(), which drops the running
 * trace and starts a new Run, after a pause for fine adjustments. startRun() fetches the asset if
 * needed, readImage() gets the pixels on the main thread and hands them to a pool worker, and
 * finishRun() publishes the outcome back on the main thread. At each of these steps current()
 * decides whether the Run still owns the panel. refresh() is the single place that copies the
 * panel's state into its widgets.
 */
#include "inspector/TracePanel.h"

#include "canvas/SymbolIcon.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"
#include "render/Foreground.h"
#include "render/PageRenderer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorSpace>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace brevant {

namespace {

using L1 = QLatin1StringView;

const QString kSelectImage = QStringLiteral("Select a placed image first.");
const QString kUnreadable = QStringLiteral("Could not read the image.");
const QString kNoContours = QStringLiteral("No contours found. Increase the threshold or include white areas.");

// A row of exclusive segments, each a checkable button carrying its value as its id.
QButtonGroup* segments(QWidget* owner, QBoxLayout* into, const QString& title,
                       std::initializer_list<std::pair<const char*, int>> choices)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* label = new QLabel(title, owner);
    row->addWidget(label);
    row->addStretch(1);
    auto* strip = new QHBoxLayout;
    strip->setSpacing(0);
    // The group reports a click with the id of its button, so the id carries the choice itself: 0
    // to 2 for the style, but the actual detail value, such as 256, for the detail.
    auto* group = new QButtonGroup(owner);
    group->setExclusive(true);
    for (const auto& [text, value] : choices) {
        auto* button = new QToolButton(owner);
        button->setText(QString::fromUtf8(text));
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAccessibleName(title + QLatin1Char(' ') + button->text());
        group->addButton(button, value);
        strip->addWidget(button);
    }
    row->addLayout(strip);
    into->addLayout(row);
    return group;
}

// A number of the options with its inline slider, both clamped to `range`; the field
// shows the value times `multiplier` (a typed 30 is a threshold of 0.3).
NumericField* optionField(TracePanel* panel, QWidget* parent, const QString& title, double TraceOptions::*member,
                          ValueRange range, double multiplier, const QString& suffix)
{
    // The member pointer lets one function serve both threshold and smoothing. Reading goes to the
    // panel each time, so field and slider show the same number.
    const auto read = [panel, member] { return panel->options().*member; };
    // Copies the current options, changes one member and hands the whole set to setOptions(),
    // which ignores a set equal to the present one. Dragging on past the end of the range
    // therefore starts no further traces.
    const auto write = [panel, member, range](double value) {
        TraceOptions next = panel->options();
        next.*member = range.clamp(value);
        panel->setOptions(next);
    };
    // The slider works in option units and is given the multiplier separately, while the field
    // below is given a range already multiplied: 0.05 to 0.95 becomes 5 to 95 for the threshold.
    NumericField::Slider slider;
    slider.read = read;
    slider.write = write;
    slider.range = range;
    slider.multiplier = multiplier;
    return new NumericField(
        NumericField::Options{title, ValueRange{range.lower * multiplier, range.upper * multiplier}, suffix,
                              std::nullopt, std::nullopt},
        [read, multiplier] { return read() * multiplier; },
        [write, multiplier](double shown) { write(shown / multiplier); }, parent, std::move(slider));
}

void check(QButtonGroup* group, int id)
{
    // Keeps the group silent while the panel shows its own state. An id without a button leaves
    // the present choice as it is.
    const QSignalBlocker blocker(group);
    if (QAbstractButton* button = group->button(id))
        button->setChecked(true);
}

} // namespace

// The preview column: a white rounded page showing the traced artwork, an empty state
// until there is one, and a progress indicator while a trace runs.
class TracePreviewArea : public QWidget {
public:
    explicit TracePreviewArea(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(350, 410);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addStretch(1);
        m_empty = new QWidget(this);
        auto* stack = new QVBoxLayout(m_empty);
        stack->setSpacing(12);
        auto* symbol = new QLabel(m_empty);
        const QColor secondary = InspectorEnvironment::secondary(this);
        symbol->setPixmap(symbolIcon(QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), secondary, 36)
                              .pixmap(48, 48));
        symbol->setAlignment(Qt::AlignCenter);
        stack->addWidget(symbol);
        m_emptyText = new QLabel(QStringLiteral("Preview your vector artwork"), m_empty);
        m_emptyText->setAlignment(Qt::AlignCenter);
        InspectorEnvironment::makeSecondary(m_emptyText, false);
        stack->addWidget(m_emptyText);
        layout->addWidget(m_empty, 0, Qt::AlignCenter);
        m_busy = new QWidget(this);
        m_busy->setObjectName(QStringLiteral("traceBusy"));
        m_busy->setAttribute(Qt::WA_StyledBackground);
        // The selector limits the background to this widget; a bare style would also reach the
        // progress bar inside it.
        m_busy->setStyleSheet(
            QStringLiteral("#traceBusy { background: rgba(245, 245, 245, 230); border-radius: 12px; }"));
        auto* busyLayout = new QVBoxLayout(m_busy);
        busyLayout->setContentsMargins(20, 20, 20, 20);
        auto* spinner = new QProgressBar(m_busy);
        // Equal minimum and maximum make the bar show activity without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedWidth(96);
        spinner->setAccessibleName(QStringLiteral("Tracing"));
        busyLayout->addWidget(spinner);
        layout->addWidget(m_busy, 0, Qt::AlignCenter);
        layout->addStretch(1);
        m_busy->hide();
    }

    // Sets one of three states: the running trace, the finished picture, or the empty hint when
    // there is neither. A null image while busy shows the indicator alone.
    void display(const QImage& preview, bool busy)
    {
        m_image = preview;
        m_empty->setVisible(preview.isNull() && !busy);
        m_busy->setVisible(busy);
        update();
    }
    QLabel* emptyText() const { return m_emptyText; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath outline;
        // The half pixel inset puts the one-pixel border, drawn along this path at the end, on
        // whole pixels and inside the widget.
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(outline, Qt::white);
        if (!m_image.isNull()) {
            painter.save();
            painter.setClipPath(outline);
            const QRectF room = QRectF(rect()).adjusted(16, 16, -16, -16);
            // Fits the picture into the margins without distorting it. The room is 318 by 378, so
            // a 512 by 256 image becomes 318 by 159 and is drawn from (16, 125.5), centred in the
            // room.
            QSizeF size = QSizeF(m_image.size()).scaled(room.size(), Qt::KeepAspectRatio);
            painter.drawImage(QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size), m_image);
            painter.restore();
        }
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.1);
        // The border is drawn after the picture, so the artwork cannot cover it.
        painter.setPen(QPen(line, 1));
        painter.drawPath(outline);
    }

private:
    QImage m_image;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_busy = nullptr;
};

// One trace: what it was started with, its pause, and whether it was cancelled. The
// flag is shared with the worker so that a trace cancelled before its turn never runs.
class TracePanel::Run final : public CancellableTask {
public:
    // Matches m_generation for as long as no newer trace has been started.
    int generation = 0;
    // The options, the destination and the source are copied at the start, so a trace works from
    // one consistent set even if the panel changes meanwhile.
    TraceOptions options;
    bool newPage = false;
    QString source;
    // The delay before a debounced trace. The timer belongs to the main thread, so workers hold
    // the Run only weakly and can never be the ones to destroy it.
    QTimer pause;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    void cancel() override
    {
        // Setting the flag keeps a waiting worker from starting, and stopping the timer does the
        // same for a trace still in its pause. A tracer already running is not interrupted; its
        // result is dropped in finishRun().
        cancelled->store(true);
        pause.stop();
    }
};

// Builds a small document that the ordinary page renderer can draw: a white page the size of the
// trace and one path node for each shape.
QJsonObject TracePreview::document(const TraceResult& result)
{
    QJsonObject table{{QStringLiteral("preview"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                              {QStringLiteral("width"), result.width},
                                                              {QStringLiteral("height"), result.height},
                                                              {QStringLiteral("fill"), QStringLiteral("#FFFFFF")}}}};
    for (qsizetype i = 0; i < result.shapes.size(); ++i) {
        const TracedShape& shape = result.shapes.at(i);
        // Each path covers the whole page, and pathWidth and pathHeight equal its size, so the
        // coordinates are used unscaled. QJsonObject sorts its keys as text, "v-10" ahead of
        // "v-2", so the sequence of the shapes is recorded in `order`. A centreline shape has its
        // fill switched off and gets a stroke of 1 in the shape's colour; other shapes are filled
        // and get a stroke of 0.
        table.insert(QStringLiteral("v-") + QString::number(i),
                     QJsonObject{{QStringLiteral("kind"), QStringLiteral("path")},
                                 {QStringLiteral("page"), QStringLiteral("preview")},
                                 {QStringLiteral("x"), 0},
                                 {QStringLiteral("y"), 0},
                                 {QStringLiteral("width"), result.width},
                                 {QStringLiteral("height"), result.height},
                                 {QStringLiteral("pathWidth"), result.width},
                                 {QStringLiteral("pathHeight"), result.height},
                                 {QStringLiteral("path"), shape.path},
                                 {QStringLiteral("fill"), shape.fill},
                                 {QStringLiteral("order"), int(i)},
                                 {QStringLiteral("fillEnabled"), !shape.centerline},
                                 {QStringLiteral("stroke"), shape.fill},
                                 {QStringLiteral("strokeWidth"), shape.centerline ? 1 : 0},
                                 {QStringLiteral("strokeCap"), QStringLiteral("round")}});
    }
    return table;
}

// Returns a null image when there is nothing to draw, which display() shows as the empty state.
QImage TracePreview::render(const TraceResult& result)
{
    PageRenderer renderer(false);
    const std::optional<RenderImage> composed =
        renderer.composition(document(result), QStringLiteral("preview"), 1, false);
    if (!composed || composed->isEmpty())
        return {};
    QImage image = composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // This only labels the pixels as sRGB; it does not convert them.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

TracePanel::TracePanel(EditorModel* model, QWidget* parent, Tracer tracer)
    : QWidget(parent), m_model(model), m_tracer(std::move(tracer))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* columns = new BrevantPanelColumns(this);
    m_previewArea = new TracePreviewArea(columns);
    columns->addColumn(m_previewArea);
    auto* controls = new QWidget(columns);
    controls->setFixedWidth(335);
    buildControls(controls);
    columns->addColumn(controls);
    outer->addWidget(columns);

    if (m_model) {
        // An imported drawing takes precedence over the selection. In that case no target is set,
        // so refresh() hides the choice of destination and setNewPage() ignores any change to it.
        const std::optional<QJsonObject>& imported = m_model->traceImport();
        if (!imported)
            m_targetID = m_model->selection();
        m_source = imported ? imported : m_model->selected();
    }
    // A drawing from a file has no place in the document to trace over.
    m_newPage = !m_targetID;
    refresh();
    // The first preview starts at once, without a click. It comes last because trace() updates
    // widgets and needs the source and destination chosen above.
    trace(false);
}

// Stops a pending pause and keeps a queued worker from starting. A result that is already on its
// way finds its pointer to the panel null and is dropped.
TracePanel::~TracePanel() { cancelRun(); }

void TracePanel::buildControls(QWidget* column)
{
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Vectorise image"), column);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);

    m_newPageToggle = new QCheckBox(QStringLiteral("Create on a new page"), column);
    connect(m_newPageToggle, &QCheckBox::toggled, this, [this](bool on) { setNewPage(on); });
    stack->addWidget(m_newPageToggle);

    m_hint = new QLabel(column);
    m_hint->setWordWrap(true);
    InspectorEnvironment::makeSecondary(m_hint, false);
    stack->addWidget(m_hint);

    m_style = segments(column, stack, QStringLiteral("Style"), {{"Mono", 0}, {"Colour", 1}, {"Centreline", 2}});
    // The three segments stand for two flags: Mono clears both, and the other two set one each, so
    // colour and centreline are never on together from here.
    connect(m_style, &QButtonGroup::idClicked, this, [this](int segment) {
        TraceOptions next = m_options;
        next.colour = segment == 1;
        next.centerline = segment == 2;
        setOptions(next);
    });

    auto* coloursRow = new QHBoxLayout;
    auto* coloursLabel = new QLabel(QStringLiteral("Colours"), column);
    m_colours = new QComboBox(column);
    m_colours->setAccessibleName(QStringLiteral("Colours"));
    for (int count : {2, 3, 4, 6, 8})
        m_colours->addItem(QString::number(count) + QStringLiteral(" colours"), count);
    // activated fires only for a choice made by the user. The count comes from the item's data,
    // since its text also holds a word.
    connect(m_colours, &QComboBox::activated, this, [this](int index) {
        TraceOptions next = m_options;
        next.colours = m_colours->itemData(index).toInt();
        setOptions(next);
    });
    coloursRow->addWidget(coloursLabel);
    coloursRow->addStretch(1);
    coloursRow->addWidget(m_colours);
    stack->addLayout(coloursRow);
    // The label goes and comes with the picker.
    connect(this, &TracePanel::changed, coloursLabel,
            [this, coloursLabel] { coloursLabel->setVisible(m_options.colour); });

    m_threshold = optionField(this, column, QStringLiteral("Threshold"), &TraceOptions::threshold,
                              ValueRange{0.05, 0.95}, 100, QStringLiteral("%"));
    stack->addWidget(m_threshold);

    m_detail =
        segments(column, stack, QStringLiteral("Detail"), {{"Simple", 128}, {"Balanced", 256}, {"Detailed", 512}});
    connect(m_detail, &QButtonGroup::idClicked, this, [this](int detail) {
        TraceOptions next = m_options;
        next.detail = detail;
        setOptions(next);
    });

    m_smoothing =
        optionField(this, column, QStringLiteral("Smoothing"), &TraceOptions::smoothing, ValueRange{0, 0.5}, 1, {});
    stack->addWidget(m_smoothing);

    m_removeWhite = new QCheckBox(QStringLiteral("Remove white"), column);
    connect(m_removeWhite, &QCheckBox::toggled, this, [this](bool on) {
        TraceOptions next = m_options;
        next.omitWhite = on;
        setOptions(next);
    });
    stack->addWidget(m_removeWhite);

    auto* advice = new QLabel(
        QStringLiteral("Best for logos, drawings and flat artwork. Photos become a stylised vector illustration."),
        column);
    advice->setWordWrap(true);
    InspectorEnvironment::makeSecondary(advice, true);
    stack->addWidget(advice);

    m_counts = new QLabel(column);
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(std::max(1.0, m_counts->font().pointSizeF() - 1));
    m_counts->setFont(digits);
    InspectorEnvironment::makeSecondary(m_counts, false);
    stack->addWidget(m_counts);

    m_errorLabel = new QLabel(column);
    m_errorLabel->setWordWrap(true);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    m_errorLabel->setPalette(red);
    QFont caption = m_errorLabel->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    m_errorLabel->setFont(caption);
    stack->addWidget(m_errorLabel);

    stack->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), column);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_cancelButton, &QPushButton::clicked, this, &TracePanel::cancel);
    m_previewButton = new QPushButton(QStringLiteral("Preview"), column);
    m_previewButton->setAutoDefault(false);
    connect(m_previewButton, &QPushButton::clicked, this, [this] { trace(false); });
    m_insertButton = new QPushButton(column);
    m_insertButton->setDefault(true);
    connect(m_insertButton, &QPushButton::clicked, this, &TracePanel::insert);
    buttons->addWidget(m_cancelButton);
    buttons->addStretch(1);
    buttons->addWidget(m_previewButton);
    buttons->addWidget(m_insertButton);
    stack->addLayout(buttons);
}

// Brings all the widgets in line with the panel's members. It is called after each change of state
// and starts no trace itself.
void TracePanel::refresh()
{
    // While this is set, setOptions() and setNewPage() return at once, so a control that reports
    // its new value during the update cannot start a trace.
    m_refreshing = true;
    m_newPageToggle->setVisible(m_targetID.has_value());
    {
        const QSignalBlocker blocker(m_newPageToggle);
        m_newPageToggle->setChecked(m_newPage);
    }
    m_hint->setText(m_newPage ? QStringLiteral("Trace the full image on a new page.")
                              : QStringLiteral("Trace the visible crop here. The original stays hidden in Layers."));
    // Centreline is tested first, so it wins if the options should carry both flags.
    check(m_style, m_options.centerline ? 2 : m_options.colour ? 1 : 0);
    m_colours->setVisible(m_options.colour);
    {
        const QSignalBlocker blocker(m_colours);
        // A count that the list does not offer gives index -1, which leaves the picker blank
        // instead of showing a wrong number.
        m_colours->setCurrentIndex(m_colours->findData(m_options.colours));
    }
    m_threshold->setVisible(!m_options.colour);
    m_threshold->refresh();
    check(m_detail, m_options.detail);
    m_smoothing->refresh();
    {
        const QSignalBlocker blocker(m_removeWhite);
        m_removeWhite->setChecked(m_options.omitWhite);
    }
    m_counts->setVisible(m_result.has_value());
    if (m_result)
        m_counts->setText(
            QStringLiteral("%1 vector layers · %2 points").arg(m_result->shapes.size()).arg(m_result->pointCount()));
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_previewButton->setEnabled(!m_busy);
    m_insertButton->setText(m_newPage ? QStringLiteral("Create Vector Page") : QStringLiteral("Vectorise"));
    // Inserting needs a finished result. trace() clears the old one, so shapes made with earlier
    // options cannot be inserted while a new trace runs.
    m_insertButton->setEnabled(m_result.has_value() && !m_busy);
    m_previewArea->display(m_preview, m_busy);
    // Cleared before the signal goes out, so that a listener may change options in reply without
    // being ignored.
    m_refreshing = false;
    Q_EMIT changed();
}

void TracePanel::setOptions(const TraceOptions& options)
{
    if (options == m_options || m_refreshing)
        return;
    // A change of style is a single click and is traced at once. Threshold, detail and the rest go
    // through the pause, so dragging a slider from 30 to 50 ends in one trace rather than one for
    // each step.
    const bool style = options.colour != m_options.colour || options.centerline != m_options.centerline;
    m_options = options;
    refresh();
    trace(!style);
}

void TracePanel::setNewPage(bool newPage)
{
    // Without a target the new page is the only destination, so the choice cannot be changed.
    if (newPage == m_newPage || m_refreshing || !m_targetID)
        return;
    m_newPage = newPage;
    refresh();
    // The destination changes the input too, the full image or the visible crop, so the old result
    // cannot be kept.
    trace(false);
}

// True only for the Run that owns the panel. A null pointer, which is what a weak reference to a
// dropped Run yields, is simply not current.
bool TracePanel::current(const std::shared_ptr<Run>& run) const
{
    return run && run == m_task && run->generation == m_generation && !run->cancelled->load();
}

// Can be called with no trace under way. It leaves m_busy and the shown result alone; those are
// for the caller to settle.
void TracePanel::cancelRun()
{
    if (m_task)
        m_task->cancel();
    m_task.reset();
}

// Starts a new trace in place of the present one. Result, preview and error are cleared right
// away, and without a source the panel shows an error and starts nothing.
void TracePanel::trace(bool debounce)
{
    cancelRun();
    if (!m_source) {
        m_result.reset();
        m_preview = QImage();
        m_busy = false;
        m_error = kSelectImage;
        refresh();
        return;
    }
    auto run = std::make_shared<Run>();
    run->generation = ++m_generation;
    run->options = m_options;
    run->newPage = m_newPage;
    run->source = text(*m_source, L1("src"));
    // The panel owns the Run from here on; callbacks and workers refer to it weakly, so
    // cancelRun() can let go of it.
    m_task = run;
    m_busy = true;
    m_error.reset();
    m_result.reset();
    m_preview = QImage();
    refresh();
    if (!debounce) {
        startRun(run);
        return;
    }
    run->pause.setSingleShot(true);
    // The timer is part of the Run and keeps this callback, so a strong pointer here would make
    // the Run own itself and never be freed.
    const std::weak_ptr<Run> weak = run;
    connect(&run->pause, &QTimer::timeout, this, [this, weak] {
        if (const std::shared_ptr<Run> due = weak.lock())
            startRun(due);
    });
    run->pause.start(kDebounceMilliseconds);
}

void TracePanel::startRun(const std::shared_ptr<Run>& run)
{
    // The pause may have ended for a trace that has since been replaced.
    if (!current(run))
        return;
    // The renderer reads assets from the local cache only: bring one in first.
    AssetStore* assets = EditorServices::assetStore();
    if (run->source.startsWith(L1("brevant-asset:")) && assets && !assets->isCached(run->source)) {
        // Loading may finish long after this call. By then the panel can be gone or a newer trace
        // can have taken over, so both are held weakly and checked again before anything is
        // touched.
        const QPointer<TracePanel> self(this);
        const std::weak_ptr<Run> weak = run;
        assets->load(run->source, m_model ? m_model->live().get() : nullptr,
                     [self, weak](std::optional<QString> failure) {
                         const std::shared_ptr<Run> loaded = weak.lock();
                         if (!self || !self->current(loaded))
                             return;
                         if (failure)
                             self->finishRun(loaded, std::nullopt, *failure);
                         else
                             self->readImage(loaded);
                     });
        return;
    }
    readImage(run);
}

void TracePanel::readImage(const std::shared_ptr<Run>& run)
{
    // Created on first use and kept for later traces by this panel.
    if (!m_renderer)
        m_renderer = std::make_unique<PageRenderer>(false);
    QImage image;
    // A new page takes the full image. Tracing in place takes the visible crop, prepared at the
    // chosen detail, and no crop leaves the image null, which is reported as unreadable.
    if (run->newPage) {
        image = m_renderer->source(run->source);
    } else if (const std::optional<QImage> crop =
                   subjectInput(*m_source, run->options.detail, subjectRendering(*m_renderer))) {
        image = *crop;
    }
    if (image.isNull()) {
        finishRun(run, std::nullopt, kUnreadable);
        return;
    }
    // Delivered through the application object, which outlives every worker; the panel
    // itself is looked at only on the main thread.
    QObject* const app = QCoreApplication::instance();
    const QPointer<TracePanel> self(this);
    const std::weak_ptr<Run> weak = run;
    // The worker gets copies of all it needs and does not touch the panel or the Run. The shared
    // flag stays valid even after the Run has been freed.
    QThreadPool::globalInstance()->start(
        [app, self, weak, image, options = run->options, cancelled = run->cancelled, tracer = m_tracer] {
            // Looked at once, when the pool gets round to the job, so traces dropped while still
            // queued cost nothing.
            if (cancelled->load())
                return;
            std::optional<TraceResult> result;
            QString failure;
            // A BrevantError is turned into a message here, because an exception must not leave a
            // pool job. The panel then shows it in place of a preview.
            try {
                result = tracer(image, options);
            } catch (const BrevantError& error) {
                failure = error.message();
            }
            // Queued onto the thread of the application object. Only there are the weak pointers
            // resolved, so the panel cannot be deleted between the check and the call.
            QMetaObject::invokeMethod(
                app,
                [self, weak, result = std::move(result), failure] {
                    if (self)
                        self->finishRun(weak.lock(), result, failure);
                },
                Qt::QueuedConnection);
        });
}

void TracePanel::finishRun(const std::shared_ptr<Run>& run, std::optional<TraceResult> result, const QString& failure)
{
    // A cancelled trace sets nothing: a newer one, or the closing sheet, owns the panel.
    if (!current(run))
        return;
    // The trace is over, so the panel lets go of the Run; the caller's pointer keeps it alive
    // until this function returns.
    m_task.reset();
    m_busy = false;
    // Traced with options the panel no longer shows: its successor publishes.
    if (run->options != m_options || run->newPage != m_newPage) {
        refresh();
        return;
    }
    if (!failure.isEmpty()) {
        m_error = failure;
    } else if (!result || result->shapes.isEmpty()) {
        // Nothing to insert: inserting would close the sheet as if artwork were added.
        m_error = kNoContours;
    } else {
        // The preview is rendered before the result is moved into the member, as the move leaves
        // the local one without its shapes.
        m_preview = TracePreview::render(*result);
        m_result = std::move(result);
    }
    refresh();
}

void TracePanel::insert()
{
    // The button is disabled in most of these cases, but the model can also disappear while the
    // panel is open.
    if (!m_result || !m_source || m_busy || !m_model)
        return;
    if (m_targetID && !m_newPage) {
        try {
            // Tracing in place can be refused. The error is then shown and the sheet stays open
            // with its result, so the user can change something or try again.
            m_model->insertPlacedTrace(*m_result, *m_targetID, *m_source);
        } catch (const BrevantError& error) {
            m_error = error.message();
            refresh();
            return;
        }
    } else {
        // insertTrace() is handed only the shapes, so the source is put into the model beforehand;
        // dismiss() clears it again.
        m_model->setTraceImport(m_source);
        m_model->insertTrace(*m_result);
    }
    dismiss();
}

void TracePanel::cancel() { dismiss(); }

// The common way out, after an insertion as well as on Cancel. The import is cleared so that the
// next panel starts from the selection and not from an old drawing.
void TracePanel::dismiss()
{
    cancelRun();
    if (m_model) {
        m_model->setTraceImport(std::nullopt);
        m_model->setShowTrace(false);
    }
    // Closes the dialog around the panel, if there is one. Placed in any other window, the panel
    // leaves closing to whoever follows the model's flag.
    if (auto* sheet = qobject_cast<QDialog*>(window()))
        sheet->reject();
}

void TracePanel::hideEvent(QHideEvent* event)
{
    // The sheet can also be closed without dismiss(), for example from its title bar; a trace must
    // not go on for a panel that is no longer seen.
    cancelRun();
    QWidget::hideEvent(event);
}

} // namespace brevant
