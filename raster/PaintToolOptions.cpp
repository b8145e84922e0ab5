/*
 * Builds a column of controls for the session's current tool and keeps it in step with the
 * session. A change of tool, smudge mode or clone source runs `rebuild`, which replaces the whole
 * column, while a change of value runs `refreshValues`, which reads the session again into the
 * controls that exist. Controls write straight to the session's setters, and its signals bring the
 * result back. The session is held by weak pointers: once it is gone, reads give 0 or an empty
 * string and writes do nothing.
 */
#include "raster/PaintToolOptions.h"

#include "inspector/InspectorRows.h"
#include "raster/RastrelSession.h"
#include "render/Colour.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace brevant {

namespace {

// The "End Colour" picker: a swatch that opens the colour dialog without alpha.
class EndColourWell : public QToolButton {
public:
    // The well never writes the session itself: a pick goes through `chooseEndColour`, and the
    // swatch is repainted when gradientEndChanged reaches `refreshValues`.
    EndColourWell(RastrelSession* session, PaintToolOptions* options, QWidget* parent)
        : QToolButton(parent), m_session(session)
    {
        setAccessibleName(QStringLiteral("End Colour"));
        setToolTip(QStringLiteral("End Colour"));
        setFixedSize(44, 22);
        connect(this, &QToolButton::clicked, this, [this, options] {
            if (!m_session)
                return;
            // A cancelled dialog returns an invalid colour, so cancelling keeps the end colour as
            // it was.
            const QColor picked =
                QColorDialog::getColor(colorFromHex(m_session->gradientEnd()), this, QStringLiteral("End Colour"));
            if (picked.isValid())
                options->chooseEndColour(picked);
        });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(m_session ? colorFromHex(m_session->gradientEnd()) : QColor(Qt::white));
        // The inset puts the one-pixel outline on pixel centres and inside the widget: at 44 by 22
        // the outline's left edge runs at x = 1.5 and covers 1 to 2, so it stays sharp and
        // unclipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }

private:
    QPointer<RastrelSession> m_session;
};

// Both fields of a choice get the same title, so the titles must be the strings that the enum's
// `fromRawValue` accepts. `N` is deduced from the array; `Enum` cannot be and has to be named by
// the caller.
template <typename Enum, std::size_t N> QList<InspectorMenu::Choice> choices(const std::array<const char*, N>& titles)
{
    QList<InspectorMenu::Choice> out;
    for (const char* title : titles)
        out.append({QString::fromLatin1(title), QString::fromLatin1(title)});
    return out;
}

// `on` is only the starting state; later changes arrive through `refreshValues`. It is set before
// the connection is made, so creating the box does not write to the session.
QCheckBox* toggle(const QString& title, bool on, std::function<void(bool)> write, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setChecked(on);
    QObject::connect(box, &QCheckBox::toggled, box, std::move(write));
    return box;
}

} // namespace

// The typed field works in percent and the slider in the fraction, both over the same pair of
// functions: a stored 0.35 is shown as 35, and typing 40 writes 0.4.
PaintAmount::PaintAmount(const QString& title, std::function<double()> read, std::function<void(double)> write,
                         QWidget* parent)
    : NumericField(
        Options{.title = title, .range = {0, 100}, .suffix = QStringLiteral("%"), .suffixWidth = 16},
        [read] { return read() * 100; }, [write](double percent) { write(percent / 100); }, parent,
        Slider{.read = read, .write = write, .range = ValueRange{0, 1}, .multiplier = 100})
{
}

// `session` may be null: nothing is connected then, and `rebuild` leaves an empty content widget.
PaintToolOptions::PaintToolOptions(RastrelSession* session, bool showMode, QWidget* parent)
    : QWidget(parent), m_session(session), m_showMode(showMode), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (session) {
        // The groups follow the tool, the smudge mode and the clone source; values refresh in place.
        for (auto signal :
             {&RastrelSession::toolChanged, &RastrelSession::smudgeModeChanged, &RastrelSession::stampSourceChanged})
            connect(session, signal, this, &PaintToolOptions::rebuild);
        for (auto signal :
             {&RastrelSession::strengthChanged, &RastrelSession::toleranceChanged, &RastrelSession::sampleMergedChanged,
              &RastrelSession::gradientEndChanged, &RastrelSession::combineChanged, &RastrelSession::symmetryChanged,
              &RastrelSession::alphaLockChanged})
            connect(session, signal, this, &PaintToolOptions::refreshValues);
    }
    rebuild();
}

void PaintToolOptions::chooseEndColour(const QColor& colour)
{
    if (m_session && colour.isValid())
        m_session->setGradientEnd(hexString(colour));
}

void PaintToolOptions::rebuild()
{
    // Counted ahead of the return for a missing session, so an empty build counts too; after
    // construction the value is 1.
    ++m_rebuilds;
    // The old groups may be running the handler that brought us here.
    if (m_content) {
        // Deletion waits for the event loop, so until then the old groups still sit in the layout.
        // Hidden, they take no space beside the new ones.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_layout->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    RastrelSession* session = m_session.data();
    if (!session)
        return;
    // The controls' callbacks capture this pointer, not `session`, because they can be called
    // after the session is destroyed. The raw pointer serves only while the groups are being
    // built.
    QPointer<RastrelSession> weak = session;
    const PaintTool tool = session->tool();

    if (tool == PaintTool::smudge) {
        column->addWidget(new InspectorMenu(
            QStringLiteral("Smudge mode"), choices<SmudgeMode>(SmudgeModes::titles),
            [weak] { return weak ? SmudgeModes::rawValue(weak->smudgeMode()) : QString(); },
            [weak](const QString& raw) {
                // A title that is no mode writes nothing. When smudgeModeChanged follows,
                // `rebuild` replaces this very menu, possibly while its handler is still running.
                if (const auto mode = SmudgeModes::fromRawValue(raw); mode && weak)
                    weak->setSmudgeMode(*mode);
            },
            m_content));
        // Clone mode shows either the hint or the button. Clearing the source with the button
        // leads back to the hint through stampSourceChanged.
        if (session->smudgeMode() == SmudgeMode::clone) {
            if (!session->stampSource()) {
                auto* hint = new QLabel(QStringLiteral("Tap the image to set a source."), m_content);
                QFont caption = hint->font();
                caption.setPointSizeF(caption.pointSizeF() * 0.85);
                hint->setFont(caption);
                hint->setObjectName(QStringLiteral("clone-source-hint"));
                column->addWidget(hint);
            } else {
                auto* choose = new QPushButton(QStringLiteral("Choose New Source"), m_content);
                connect(choose, &QPushButton::clicked, this, [weak] {
                    if (weak)
                        weak->setStampSource(std::nullopt);
                });
                column->addWidget(choose);
            }
        }
        column->addWidget(new PaintAmount(
            QStringLiteral("Strength"), [weak] { return weak ? weak->strength() : 0.0; },
            [weak](double v) {
                // The limit is applied here as well as in the field's range, so 1.2 would be
                // stored as 1.
                if (weak)
                    weak->setStrength(std::clamp(v, 0.0, 1.0));
            },
            m_content));
    }
    if (tool == PaintTool::bucket || tool == PaintTool::wand) {
        column->addWidget(new PaintAmount(
            QStringLiteral("Tolerance"), [weak] { return weak ? weak->tolerance() : 0.0; },
            [weak](double v) {
                if (weak)
                    weak->setTolerance(std::clamp(v, 0.0, 1.0));
            },
            m_content));
        column->addWidget(toggle(
            QStringLiteral("Sample All Visible Layers"), session->sampleMerged(),
            [weak](bool on) {
                if (weak)
                    weak->setSampleMerged(on);
            },
            m_content));
    }
    if (tool == PaintTool::gradient)
        column->addWidget(new InspectorValueRow(QStringLiteral("End Colour"), true,
                                                new EndColourWell(session, this, nullptr), m_content));
    // From here on the groups depend on traits of the tool, each tested separately, so one tool
    // can get several of them, also in addition to a group above.
    if (m_showMode && PaintTools::selects(tool))
        column->addWidget(new InspectorMenu(
            QStringLiteral("Selection Mode"), choices<PaintCombine>(PaintCombines::titles),
            [weak] { return weak ? PaintCombines::rawValue(weak->combine()) : QString(); },
            [weak](const QString& raw) {
                if (const auto mode = PaintCombines::fromRawValue(raw); mode && weak)
                    weak->setCombine(*mode);
            },
            m_content));
    if (PaintTools::usesBrush(tool))
        column->addWidget(new InspectorMenu(
            QStringLiteral("Symmetry"), choices<PaintSymmetry>(PaintSymmetries::titles),
            [weak] { return weak ? PaintSymmetries::rawValue(weak->symmetry()) : QString(); },
            [weak](const QString& raw) {
                if (const auto symmetry = PaintSymmetries::fromRawValue(raw); symmetry && weak)
                    weak->setSymmetry(*symmetry);
            },
            m_content));
    if (PaintTools::usesOpacity(tool))
        column->addWidget(toggle(
            QStringLiteral("Preserve Alpha"), session->alphaLock(),
            [weak](bool on) {
                if (weak)
                    weak->setAlphaLock(on);
            },
            m_content));
    // The new groups can need another height than the old ones, so the parent layout is told to
    // ask for the size again.
    m_content->adjustSize();
    updateGeometry();
}

// Any value signal refreshes all controls, not just the one concerned. Since nothing is recreated,
// a slider being dragged survives its own change.
void PaintToolOptions::refreshValues()
{
    if (!m_session || !m_content)
        return;
    for (NumericField* field : m_content->findChildren<NumericField*>())
        field->refresh();
    for (InspectorMenu* menu : m_content->findChildren<InspectorMenu*>())
        menu->refresh();
    // Boxes are told apart by their title: "Preserve Alpha" shows the alpha lock, any other box
    // the merged sampling. A new or renamed toggle has to be matched here too.
    for (QCheckBox* box : m_content->findChildren<QCheckBox*>()) {
        // Without the blocker, `setChecked` would emit toggled and write the value just read back
        // into the session.
        const QSignalBlocker blocker(box);
        box->setChecked(box->text() == QLatin1String("Preserve Alpha") ? m_session->alphaLock()
                                                                       : m_session->sampleMerged());
    }
    // Handled as plain widgets: EndColourWell has no meta object of its own, so the search matches
    // by QToolButton and can return other tool buttons, for which a repaint does no harm.
    for (QWidget* well : m_content->findChildren<EndColourWell*>())
        well->update();
}

} // namespace brevant
