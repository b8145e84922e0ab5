/*
 * Draws one raster layer as a list row and edits it, finding the layer by id in the session's
 * compositor on each read, so no pointer into a changing list is kept. Drawing goes through
 * refresh(), which compares the layer with what was shown last and redoes only the parts that
 * differ. Edits run the other way: they stop if the session is gone or saving, alter the
 * compositor's list and then call changed() on the session. The row connects to no session signal,
 * so after an edit its owner has to call refresh().
 */
#include "raster/ImageLayerRow.h"

#include "canvas/SymbolIcon.h"
#include "raster/RastrelSession.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace brevant {

namespace {

// The accent background of the active row is inset this far from the list's sides.
constexpr int backgroundInset = 10;

QColor secondary(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// A list of 256 rows draws the same few tinted symbols over and over: each is drawn once.
QIcon icon(const QString& symbol, const QColor& tint, int size)
{
    // Shared by all rows and never emptied, so it grows by one icon for each new mix of symbol,
    // tint and size. A white 14-pixel eye has the key "eye #ffffffff 14". Alpha is part of the
    // key, because tints may differ in it alone.
    static QHash<QString, QIcon> drawn;
    const QString key =
        symbol + QLatin1Char(' ') + tint.name(QColor::HexArgb) + QLatin1Char(' ') + QString::number(size);
    auto it = drawn.constFind(key);
    if (it == drawn.constEnd())
        it = drawn.insert(key, symbolIcon(symbol, tint, size, symbol));
    return *it;
}

} // namespace

ImageLayerRow::ImageLayerRow(RastrelSession* session, QString id, QWidget* parent)
    : QWidget(parent), m_session(session), m_id(std::move(id))
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(backgroundInset, 0, backgroundInset, 0);
    outer->setSpacing(0);
    m_body = new QWidget(this);
    outer->addWidget(m_body);
    auto* row = new QHBoxLayout(m_body);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    m_handle = new QLabel(m_body);
    m_handle->setFixedSize(16, 26);
    m_handle->setAlignment(Qt::AlignCenter);
    m_handle->setToolTip(QStringLiteral("Drag to reorder image layers"));
    m_handle->setPixmap(
        icon(QStringLiteral("line.3.horizontal"), secondary(this), 13).pixmap(QSize(13, 13), devicePixelRatio()));
    row->addWidget(m_handle);

    m_icon = new QLabel(m_body);
    m_icon->setFixedSize(20, 20);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);

    m_name = new QLabel(m_body);
    m_name->setTextFormat(Qt::PlainText);
    // Over the list's base colour a label would draw in the text colour, not the one set here.
    m_name->setForegroundRole(QPalette::WindowText);
    // Ignored keeps a long name from widening the row; the label takes whatever width the stretch
    // factor leaves it.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_name, 1);

    // The outer lambda runs only inside the constructor and may capture by reference. The click
    // handler outlives it, so it copies the field.
    const auto flag = [&](Field field) {
        auto* button = new QToolButton(m_body);
        button->setAutoRaise(true);
        button->setFixedSize(20, 20);
        button->setIconSize(QSize(14, 14));
        connect(button, &QToolButton::clicked, this, [this, field] { toggle(field); });
        row->addWidget(button);
        return button;
    };
    m_eye = flag(Field::visible);
    m_lock = flag(Field::locked);
    refresh();
}

// Returns null when the session or the id is gone. The pointer leads into the compositor's list,
// so use it at once and do not keep it across a change to that list.
const PixelLayer* ImageLayerRow::layer() const
{
    if (!m_session)
        return nullptr;
    // Reading must not detach the layer list from the history's copies.
    for (const PixelLayer& each : std::as_const(m_session->gpu()).layers())
        if (each.id == m_id)
            return &each;
    return nullptr;
}

QString ImageLayerRow::roleSymbol(const PixelLayer& layer, bool active)
{
    if (layer.film)
        return QStringLiteral("camera.filters");
    return active ? QStringLiteral("paintbrush.pointed.fill") : QStringLiteral("square.3.layers.3d");
}

void ImageLayerRow::refresh()
{
    const PixelLayer* shown = layer();
    // Only the body is hidden, not the row itself. The early return leaves m_active as it was,
    // which is why paintEvent also checks that the body is visible.
    m_body->setVisible(shown);
    if (!shown)
        return;
    const RastrelGPU& gpu = std::as_const(m_session->gpu());
    const bool active = gpu.activeID() == m_id;
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // The ink depends on the active state and the light or dark palette, so a change in either
    // redraws every tinted part. An empty m_role marks a row not yet drawn, or one just given
    // another layer.
    const bool restyle = active != m_active || dark != m_dark || m_role.isEmpty();
    m_active = active;
    m_dark = dark;
    const QColor ink = active ? QColor(Qt::white) : palette().color(QPalette::WindowText);

    m_handle->setVisible(gpu.layers().size() >= 2);
    const QString role = roleSymbol(*shown, active);
    if (restyle || role != m_role) {
        m_role = role;
        m_icon->setPixmap(icon(role, ink, 14).pixmap(QSize(14, 14), devicePixelRatio()));
    }
    if (restyle) {
        QPalette palette = m_name->palette();
        palette.setColor(QPalette::WindowText, ink);
        m_name->setPalette(palette);
        QFont font = m_name->font();
        font.setWeight(active ? QFont::DemiBold : QFont::Normal);
        m_name->setFont(font);
    }
    if (m_name->text() != shown->name)
        m_name->setText(shown->name);

    // The symbol shows the present state, while the tool tip and accessible name give the action a
    // click performs: a visible layer has the open eye and "Hide layer".
    const QString eye = shown->visible ? QStringLiteral("eye") : QStringLiteral("eye.slash");
    if (restyle || eye != m_eyeSymbol) {
        m_eyeSymbol = eye;
        m_eye->setIcon(icon(eye, ink, 14));
        m_eye->setAccessibleName(shown->visible ? QStringLiteral("Hide layer") : QStringLiteral("Show layer"));
        m_eye->setToolTip(m_eye->accessibleName());
    }
    const QString lock = shown->locked ? QStringLiteral("lock") : QStringLiteral("lock.open");
    if (restyle || lock != m_lockSymbol) {
        m_lockSymbol = lock;
        m_lock->setIcon(icon(lock, ink, 14));
        m_lock->setAccessibleName(shown->locked ? QStringLiteral("Unlock layer") : QStringLiteral("Lock layer"));
        m_lock->setToolTip(m_lock->accessibleName());
    }
    // The child widgets repaint themselves, but the accent background belongs to the row and needs
    // its own update.
    if (restyle)
        update();
}

void ImageLayerRow::setLayerID(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    // Everything is drawn again for the other layer.
    m_role.clear();
    // Clearing m_role alone would force a full restyle; with these two cleared, no remembered
    // symbol of the former layer is left either.
    m_eyeSymbol.clear();
    m_lockSymbol.clear();
    refresh();
}

void ImageLayerRow::toggle(Field field)
{
    RastrelSession* session = m_session.data();
    if (!session || session->saving())
        return;
    QList<PixelLayer>& layers = session->gpu().layers();
    qsizetype index = -1;
    // The layer is looked up before the checkpoint, so a missing one leaves no empty undo step. An
    // index is kept instead of a reference, since the list's storage may be replaced once the
    // checkpoint shares it.
    for (qsizetype i = 0; i < layers.size(); ++i)
        if (layers.at(i).id == m_id) {
            index = i;
            break;
        }
    if (index < 0)
        return;
    session->gpu().checkpoint();
    // The checkpoint keeps a copy of the list; this write detaches ours from it.
    PixelLayer& layer = session->gpu().layers()[index];
    bool& value = field == Field::visible ? layer.visible : layer.locked;
    value = !value;
    session->changed();
}

void ImageLayerRow::deleteLayer()
{
    RastrelSession* session = m_session.data();
    if (!session || session->saving())
        return;
    session->gpu().removeLayer(m_id);
    session->changed();
}

void ImageLayerRow::fillContextMenu(QMenu* menu)
{
    QAction* remove = menu->addAction(QStringLiteral("Delete Image Layer"));
    // Matches the rule that the last layer stays. The state is read once, when the menu is filled.
    remove->setEnabled(m_session && std::as_const(m_session->gpu()).layers().size() >= 2);
    connect(remove, &QAction::triggered, this, &ImageLayerRow::deleteLayer);
}

void ImageLayerRow::paintEvent(QPaintEvent*)
{
    if (!m_active || !m_body->isVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    // Uses the same inset as the layout margin, so the background lies exactly behind the body.
    // Child widgets are painted after their parent and so appear on top of it.
    painter.drawRoundedRect(QRectF(rect().adjusted(backgroundInset, 0, -backgroundInset, 0)), 8, 8);
}

void ImageLayerRow::contextMenuEvent(QContextMenuEvent* event)
{
    // A row whose layer is gone offers no menu.
    if (!layer())
        return;
    // Not modal: the row may be rebuilt away while the menu is open, and its action then
    // goes with it.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillContextMenu(menu);
    menu->popup(event->globalPos());
}

} // namespace brevant
