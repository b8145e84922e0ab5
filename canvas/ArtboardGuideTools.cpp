/*
 * Builds a strip of guide buttons and keeps their icons and the one open popover in step with the
 * model. Model changes lead to a queued refresh(), which redraws the icons only when the guide
 * text or the ink colour differs from what was last drawn. A click goes to setActive(), which
 * disposes of the previous popover before it creates, places and shows the next.
 */
#include "canvas/ArtboardGuideTools.h"

#include "canvas/GuideSettings.h"
#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>

namespace brevant {

namespace {

QString symbolOf(GuideKind kind)
{
    switch (kind) {
    case GuideKind::grid: return QStringLiteral("grid");
    case GuideKind::margins: return QStringLiteral("rectangle.inset.filled");
    case GuideKind::guides: return QStringLiteral("rectangle.split.3x1");
    }
    return {};
}

QString titleOf(GuideKind kind)
{
    const QString raw = GuideKinds::rawValue(kind);
    return raw.left(1).toUpper() + raw.mid(1);
}

} // namespace

ArtboardGuideTools::ArtboardGuideTools(EditorModel* model, CanvasToolbarEdge edge, QWidget* parent)
    : QWidget(parent), m_model(model), m_edge(edge)
{
    setObjectName(QStringLiteral("ArtboardGuideTools"));
    // The casts give both branches of the conditional the common type QBoxLayout*, without which
    // it would not compile.
    QBoxLayout* layout = ToolbarEdges::vertical(edge) ? static_cast<QBoxLayout*>(new QVBoxLayout(this))
                                                      : static_cast<QBoxLayout*>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const GuideKind kind : GuideKinds::all) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setMinimumSize(kMinimumSide, kMinimumSide);
        button->setIconSize(QSize(18, 18));
        button->setText(titleOf(kind));
        button->setAccessibleName(titleOf(kind));
        button->setToolTip(titleOf(kind));
        // Names beside the icons only where the palette runs across the screen.
        button->setToolButtonStyle(ToolbarEdges::vertical(edge) ? Qt::ToolButtonIconOnly
                                                                : Qt::ToolButtonTextBesideIcon);
        button->setStyleSheet(QStringLiteral("QToolButton { padding: 0 6px; }"));
        connect(button, &QToolButton::clicked, this, [this, kind] { setActive(kind); });
        // Buttons are stored by the enum's numeric value, so the array in the header must have a
        // slot for every kind.
        m_buttons[int(kind)] = button;
        layout->addWidget(button);
    }
    // The refresh waits for the event loop, so it reads the document after the code that emitted
    // the signal has moved on. With this as context, a queued call is dropped if the widget is
    // destroyed first.
    if (model)
        connect(model, &EditorModel::willChange, this, [this] {
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
    refresh();
}

// Runs while the members still exist; if the popover is already gone the pointer is null and the
// delete does nothing.
ArtboardGuideTools::~ArtboardGuideTools() { delete m_popover.data(); }

QJsonObject ArtboardGuideTools::parsedSettings(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

void ArtboardGuideTools::refresh()
{
    if (!m_model)
        return;
    const QJsonObject page = m_model->document().value(m_model->pageID()).toObject();
    const QString raw = text(page, QLatin1StringView("layoutGuides"));
    const QString ink = palette().color(QPalette::ButtonText).name();
    // The ink is part of the key because kinds that are off are drawn in it, so a palette change
    // also forces new icons. A colour name is never empty, so the first call always gets past this
    // test.
    if (raw + ink == m_shown)
        return;
    m_shown = raw + ink;
    const QJsonObject settings = parsedSettings(raw);
    const qreal ratio = devicePixelRatioF();
    for (const GuideKind kind : GuideKinds::all) {
        const QColor colour = flag(settings, GuideKinds::rawValue(kind)) ? GuideKinds::colour(kind)
                                                                         : palette().color(QPalette::ButtonText);
        // Drawn in device pixels and then tagged with the ratio: at ratio 2 the image is 36 pixels
        // wide but still takes up 18 logical ones.
        QImage image = Icons::image(symbolOf(kind), colour, int(18 * ratio));
        image.setDevicePixelRatio(ratio);
        m_buttons[int(kind)]->setIcon(QIcon(QPixmap::fromImage(image)));
    }
}

void ArtboardGuideTools::setActive(std::optional<GuideKind> kind)
{
    // The pointer is cleared before close(), so a closed signal sent from there no longer matches
    // in the handler below and leaves m_active alone.
    if (m_popover) {
        GuideSettings* open = m_popover;
        m_popover.clear();
        open->close();
        open->deleteLater();
    }
    m_active = kind;
    if (!kind || !m_model)
        return;
    auto* popover = new GuideSettings(*m_model, m_model->pageID(), *kind, this);
    m_popover = popover;
    // Only the current popover may reset the active kind; a late signal from a replaced one must
    // not clear its successor's.
    connect(popover, &GuideSettings::closed, this, [this, popover, kind] {
        // However it closed: reopening takes a click.
        if (m_active == kind && m_popover == popover)
            m_active.reset();
    });
    popover->adjustSize();
    // On the side of the button away from the palette's edge.
    QToolButton* anchor = button(*kind);
    // Global coordinates, to match the screen's available geometry used for clamping below.
    const QRect at(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const QSize size = popover->sizeHint();
    QPoint origin;
    switch (ToolbarEdges::placement(m_edge, layoutDirection())) {
    case CanvasToolbarEdge::bottom:
        origin = QPoint(at.center().x() - size.width() / 2, at.top() - size.height());
        break;
    case CanvasToolbarEdge::top: origin = QPoint(at.center().x() - size.width() / 2, at.bottom()); break;
    case CanvasToolbarEdge::left: origin = QPoint(at.right(), at.center().y() - size.height() / 2); break;
    case CanvasToolbarEdge::right:
        origin = QPoint(at.left() - size.width(), at.center().y() - size.height() / 2);
        break;
    }
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. With a room from 0 to 1919 and a width of 300, x stays within 0 to 1619;
        // a popover wider than the room starts at its left edge.
        origin.setX(std::clamp(origin.x(), room.left(), std::max(room.left(), room.right() - size.width())));
        origin.setY(std::clamp(origin.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    }
    popover->move(origin);
    popover->show();
}

} // namespace brevant
