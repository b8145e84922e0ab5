/*
 * Builds a column of controls for the current painting tool and binds them to the session, keeping
 * no brush values of its own. A tool change replaces all the scrolled rows through rebuild(),
 * while a brush change only refreshes the fields already there. Reads go through a weak session
 * pointer, and the writes made here also stop while the session saves. The header and the embedded
 * layer settings follow revision and active layer changes without a rebuild. install() hands
 * hosted() to the inspector view, and hosted() ties the enabled state of the whole column to the
 * model and session.
 */
#include "raster/RastrelInspector.h"

#include "canvas/SymbolIcon.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorView.h"
#include "inspector/NumericField.h"
#include "raster/BrushWidgets.h"
#include "raster/FilmEffectMenu.h"
#include "raster/ImageLayerSettings.h"
#include "raster/PaintSelection.h"
#include "raster/PaintToolOptions.h"
#include "raster/RastrelSession.h"
#include "render/Colour.h"

#include <QBoxLayout>
#include <QColorDialog>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace brevant {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Works on a copy of the label's font, so family and size stay and only the weight changes.
QFont headline(QFont font)
{
    font.setWeight(QFont::DemiBold);
    return font;
}

// The brush colour's swatch: the colour dialog without opacity, the choice stored as "#RRGGBB".
class BrushColourSwatch : public QToolButton {
public:
    // The session may be null: the swatch then paints black and a click does nothing.
    BrushColourSwatch(RastrelSession* session, const QString& title, QWidget* parent)
        : QToolButton(parent), m_session(session)
    {
        setAccessibleName(title);
        setToolTip(title);
        setFixedSize(44, 22);
        connect(this, &QToolButton::clicked, this, [this, title] {
            if (!m_session)
                return;
            // The dialog runs its own event loop, so the session may have ended or begun to save
            // by the time it returns. Both are tested again before the write, and a cancelled
            // dialog gives an invalid colour, which writes nothing.
            const QColor picked = QColorDialog::getColor(colorFromHex(m_session->brush().color), this, title);
            if (picked.isValid() && m_session && !m_session->saving())
                m_session->setBrushColor(hexString(picked));
        });
        if (session)
            connect(session, &RastrelSession::brushChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(m_session ? colorFromHex(m_session->brush().color) : QColor(Qt::black));
        // The inset of 1.5 centres the one-pixel pen on a half pixel, so the outline covers whole
        // pixels and stays inside the widget. A 44 by 22 swatch gets a 41 by 19 rectangle whose
        // left edge is stroked from 1 to 2.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }

private:
    // Not owned. It turns null when the session is destroyed, which the tests above rely on.
    QPointer<RastrelSession> m_session;
};

} // namespace

RastrelInspector::RastrelInspector(RastrelSession* session, bool layersVisible, QWidget* parent)
    : QWidget(parent), m_session(session), m_layersVisible(layersVisible)
{
    // The header and the scroll area are made once here; only the scrolled column is ever
    // replaced. The call to rebuild() has to stay last, because it writes to the header labels and
    // the scroll area at once.
    setObjectName(QStringLiteral("paint-inspector"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(42);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(8);
    m_icon = new QLabel(header);
    m_icon->setFixedSize(16, 16);
    headerRow->addWidget(m_icon);
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(headline(m_title->font()));
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    headerRow->addSpacing(4);
    m_size = new QLabel(header);
    m_size->setTextFormat(Qt::PlainText);
    {
        QFont caption = m_size->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        m_size->setFont(caption);
        QPalette palette = m_size->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        m_size->setPalette(palette);
    }
    headerRow->addWidget(m_size);
    column->addWidget(header);
    column->addWidget(divider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always there, the rows keep one width whether or not a tool has enough of them
    // to scroll.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(m_scroll, 1);

    if (session) {
        // The set of rows depends on the tool, so this signal needs a full rebuild. Brush changes
        // are connected field by field in rebuild() instead.
        connect(session, &RastrelSession::toolChanged, this, &RastrelInspector::rebuild);
        connect(session, &RastrelSession::selectionChanged, this, &RastrelInspector::refreshSelection);
        // A new layer becomes active with the change that adds it.
        const auto followLayer = [this] {
            // Both signals refresh the header too, so the size text keeps up with the image. The
            // settings exist only while the layers panel is not on screen, hence the null test
            // after it.
            refreshHeader();
            if (m_settings && m_session)
                m_settings->setLayerID(std::as_const(m_session->gpu()).activeID());
        };
        connect(session, &RastrelSession::revisionChanged, this, followLayer);
        connect(session, &RastrelSession::activeLayerChanged, this, followLayer);
    }
    rebuild();
}

double RastrelInspector::opacity(const BrushSettings& brush) { return brush.opacity.value_or(1.0); }

// Without a session the last texts and icon stay as they are.
void RastrelInspector::refreshHeader()
{
    RastrelSession* session = m_session.data();
    if (!session)
        return;
    const PaintTool tool = session->tool();
    m_title->setText(PaintTools::rawValue(tool));
    // Passing the device pixel ratio keeps the icon sharp: at a ratio of 2, the 16 by 16 label
    // gets 32 by 32 pixels.
    m_icon->setPixmap(symbolIcon(PaintTools::symbol(tool), palette().color(QPalette::WindowText), 16)
                          .pixmap(QSize(16, 16), devicePixelRatio()));
    const RastrelGPU& gpu = std::as_const(session->gpu());
    const QLocale locale;
    // Numbers are grouped as the locale wants: 4096 by 2160 reads "4,096 × 2,160 px" in US
    // English.
    m_size->setText(locale.toString(gpu.width()) + QStringLiteral(" \u00D7 ") + locale.toString(gpu.height())
                    + QStringLiteral(" px"));
}

// The two buttons are null when the current tool has no selection commands. "Select All" is left
// out because it needs no selection to work on.
void RastrelInspector::refreshSelection()
{
    const bool selected = m_session && m_session->selection();
    if (m_invert)
        m_invert->setEnabled(selected);
    if (m_deselect)
        m_deselect->setEnabled(selected);
}

void RastrelInspector::rebuild()
{
    // Called here because toolChanged is connected to rebuild() alone, and the title and icon
    // depend on the tool as well.
    refreshHeader();
    // The old rows may be running the handler that brought us here.
    if (QWidget* old = m_scroll->takeWidget()) {
        // takeWidget() passes ownership to the caller, so the old column has to be deleted here.
        // Until the event loop does that, its fields still answer brushChanged.
        old->hide();
        old->deleteLater();
    }
    auto* content = new QWidget;
    m_content = content;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(14, 14, 14, 14);
    rows->setSpacing(14);
    rows->setAlignment(Qt::AlignTop);
    // The layout must already be on the widget at this point: QScrollArea does not show a column
    // whose layout is set afterwards. Rows can still be added later, and the scroll area now owns
    // the column.
    m_scroll->setWidget(content);

    RastrelSession* session = m_session.data();
    if (!session)
        return;
    QPointer<RastrelSession> weak = session;
    // May be null, in which case only the brush library button is left out.
    EditorModel* model = session->model().data();
    const PaintTool tool = session->tool();
    // Reads the brush at the moment of the write, changes one member and sets the whole brush
    // back. A field therefore cannot bring back old values of the members that other fields have
    // changed since the rows were made.
    const auto editBrush = [weak](const std::function<void(BrushSettings&)>& change) {
        if (!weak || weak->saving())
            return;
        BrushSettings brush = weak->brush();
        change(brush);
        weak->setBrush(brush);
    };
    const std::function<double()> readOpacity = [weak] { return weak ? opacity(weak->brush()) : 1.0; };
    const std::function<void(double)> writeOpacity = [editBrush](double value) {
        // Any edit gives the brush an explicit opacity, even where it had none. An entry of 1.3 is
        // written as 1.0.
        editBrush([value](BrushSettings& brush) { brush.opacity = std::clamp(value, 0.0, 1.0); });
    };
    // The field is the receiver, so the connection ends with it and rebuilds leave none behind.
    const auto follow = [session](NumericField* field) {
        connect(session, &RastrelSession::brushChanged, field, &NumericField::refresh);
    };

    if (PaintTools::usesBrush(tool)) {
        auto* nameRow = new QWidget(content);
        auto* nameLayout = new QHBoxLayout(nameRow);
        nameLayout->setContentsMargins(0, 0, 0, 0);
        nameRow->setObjectName(QStringLiteral("brush-name"));
        auto* name = new QLabel(session->brush().name, nameRow);
        // Imported brushes bring their own names, so markup in a name is shown as typed and not
        // rendered.
        name->setTextFormat(Qt::PlainText);
        nameLayout->addWidget(name);
        nameLayout->addStretch(1);
        connect(session, &RastrelSession::brushChanged, name, [name, weak] {
            if (weak)
                name->setText(weak->brush().name);
        });
        // The library needs both the registered brush widgets and a model. Its list is put
        // together once per rebuild, with the presets first and the imported brushes after them.
        if (BrushWidgets* brushes = RasterServices::brushWidgets(); brushes && model) {
            QList<BrushSettings> offered = BrushSettings::presets();
            offered.append(session->importedBrushes());
            nameLayout->addWidget(
                brushes->libraryButton([weak] { return weak ? weak->brush() : BrushSettings::studioInk(); },
                                       [weak](const BrushSettings& brush) {
                                           // A choice from the library replaces the whole brush,
                                           // so it does not go through editBrush and its change of
                                           // a single member.
                                           if (weak && !weak->saving())
                                               weak->setBrush(brush);
                                       },
                                       offered, model, nameRow));
        }
        rows->addWidget(nameRow);

        const std::function<void(double)> writeSize = [editBrush](double value) {
            editBrush([value](BrushSettings& brush) { brush.size = std::clamp(value, 0.1, 4096.0); });
        };
        // Field and slider share one reader and one writer but differ in range. The slider ends at
        // 200 px, which leaves its travel to the smaller sizes, while the field takes values up to
        // 4096.
        auto* size = new NumericField(
            {.title = QStringLiteral("Size"), .range = {0.1, 4096}, .suffix = QStringLiteral("px"), .suffixWidth = 16},
            [weak] { return weak ? weak->brush().size : 0.0; }, writeSize, content,
            NumericField::Slider{.read = [weak] { return weak ? weak->brush().size : 0.0; },
                                 .write = writeSize,
                                 .range = ValueRange{0.1, 200},
                                 .multiplier = 1});
        follow(size);
        rows->addWidget(size);
        auto* amount = new PaintAmount(QStringLiteral("Opacity"), readOpacity, writeOpacity, content);
        follow(amount);
        rows->addWidget(amount);
        // Smudging offers neither flow nor hardness, and it is missing from the colour tools below
        // too.
        if (tool != PaintTool::smudge) {
            auto* flow = new PaintAmount(
                QStringLiteral("Flow"), [weak] { return weak ? weak->brush().flow : 1.0; },
                [editBrush](double value) {
                    editBrush([value](BrushSettings& brush) { brush.flow = std::clamp(value, 0.0, 1.0); });
                },
                content);
            follow(flow);
            rows->addWidget(flow);
            auto* hardness = new PaintAmount(
                QStringLiteral("Hardness"), [weak] { return weak ? weak->brush().hardness : 1.0; },
                [editBrush](double value) {
                    editBrush([value](BrushSettings& brush) { brush.hardness = std::clamp(value, 0.0, 1.0); });
                },
                content);
            follow(hardness);
            rows->addWidget(hardness);
        }
    }

    static constexpr PaintTool colourTools[] = {PaintTool::paint, PaintTool::line, PaintTool::sample, PaintTool::bucket,
                                                PaintTool::gradient};
    if (std::find(std::begin(colourTools), std::end(colourTools), tool) != std::end(colourTools)) {
        // A gradient changes only the title: the swatch edits the same brush colour for each of
        // these tools.
        const QString title = tool == PaintTool::gradient ? QStringLiteral("Start Colour") : QStringLiteral("Colour");
        rows->addWidget(new InspectorValueRow(title, true, new BrushColourSwatch(session, title, nullptr), content));
    }

    if (tool == PaintTool::bucket || tool == PaintTool::gradient) {
        // Uses the same reader and writer as the brush tools' row, so the fill's opacity is that
        // of the session's brush and not a separate value.
        auto* fill = new PaintAmount(QStringLiteral("Opacity"), readOpacity, writeOpacity, content);
        follow(fill);
        rows->addWidget(fill);
    }

    rows->addWidget(new PaintToolOptions(session, true, content));

    // The old buttons live until the event loop deletes them, so their pointers are not null yet.
    // Clearing them keeps refreshSelection() from working on the detached column when the new tool
    // has no commands.
    m_selectAll = nullptr;
    m_invert = nullptr;
    m_deselect = nullptr;
    if (PaintTools::selects(tool) || tool == PaintTool::move) {
        auto* commands = new QWidget(content);
        commands->setObjectName(QStringLiteral("selection-commands"));
        auto* commandRow = new QHBoxLayout(commands);
        commandRow->setContentsMargins(0, 0, 0, 0);
        commandRow->setSpacing(6);
        m_selectAll = new QPushButton(QStringLiteral("Select All"), commands);
        connect(m_selectAll, &QPushButton::clicked, this, [weak] {
            if (!weak || weak->saving())
                return;
            // The rectangle is in image pixels and replaces the selection there was: a 4000 by
            // 3000 image gives (0, 0, 4000, 3000).
            QPainterPath all;
            all.addRect(QRectF(0, 0, weak->gpu().width(), weak->gpu().height()));
            setSelection(*weak, all, PaintCombine::replace);
        });
        m_invert = new QPushButton(QStringLiteral("Invert"), commands);
        connect(m_invert, &QPushButton::clicked, this, [weak] {
            if (weak && !weak->saving())
                invertSelection(*weak);
        });
        m_deselect = new QPushButton(QStringLiteral("Deselect"), commands);
        connect(m_deselect, &QPushButton::clicked, this, [weak] {
            // A null selection is what refreshSelection() shows as nothing selected.
            if (weak && !weak->saving())
                weak->setSelectionValue(nullptr);
        });
        commandRow->addWidget(m_selectAll);
        commandRow->addWidget(m_invert);
        commandRow->addWidget(m_deselect);
        commandRow->addStretch(1);
        rows->addWidget(commands);
        // New buttons start enabled, and selectionChanged reports only later changes, so their
        // state is set once here.
        refreshSelection();
    }

    // Cleared for the same reason as the buttons: a layer change would otherwise still reach the
    // settings of the old column.
    m_effects = nullptr;
    m_settings = nullptr;
    if (!m_layersVisible) {
        rows->addWidget(divider(content));
        auto* title = new QLabel(QStringLiteral("Image Layer"), content);
        title->setFont(headline(title->font()));
        rows->addWidget(title);
        m_effects = new FilmEffectMenu(session, content);
        rows->addWidget(m_effects);
        m_settings = new ImageLayerSettings(session, std::as_const(session->gpu()).activeID(), content);
        rows->addWidget(m_settings);
    }
}

QWidget* RastrelInspector::hosted(EditorModel& model, bool layersVisible, QWidget* parent)
{
    // The model's pixel editor may be absent or of another kind; the cast gives null for both.
    auto* session = dynamic_cast<RastrelSession*>(model.pixelEditor().get());
    if (!session)
        return nullptr;
    auto* inspector = new RastrelInspector(session, layersVisible, parent);
    // The inspector can be captured as a plain pointer because it is the receiver of both
    // connections, which end when it is destroyed. Model and session may go first, so they are
    // held weakly, and losing either disables the column.
    const auto enable = [inspector, host = QPointer<EditorModel>(&model), weak = QPointer<RastrelSession>(session)] {
        inspector->setEnabled(host && weak && !host->readOnly() && !weak->saving());
    };
    connect(session, &RastrelSession::savingChanged, inspector, enable);
    // Queued, so that readOnly() is read on a later turn of the event loop and not in the middle
    // of the code that announces the change.
    connect(&model, &EditorModel::willChange, inspector, enable, Qt::QueuedConnection);
    // Neither signal has fired yet, so the first state is set by hand.
    enable();
    return inspector;
}

void RastrelInspector::install() { InspectorView::setRasterInspector(&RastrelInspector::hosted); }

} // namespace brevant
