/*
 * Lets the user pick a font family from a searchable popup that previews families on the canvas
 * before one is applied. Opening gathers the families and begins a preview; mouse, arrow keys and
 * search then move highlight and preview together, and a click or Return commits. Closing, whether
 * asked for here or done by Qt, passes through ended() once per opening, with m_presented as the
 * guard. The same popup class serves the inspector's button and, after install(), the in-place
 * text editor.
 */
#include "inspector/InspectorFontPicker.h"

#include "canvas/CanvasView.h"
#include "canvas/InPlaceTextEditor.h"
#include "canvas/SymbolIcon.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/NativeSearchField.h"
#include "inspector/TypeDesigner.h"
#include "inspector/TypographyControls.h"
#include "model/EditorModel.h"
#include "render/PainterDrawing.h"
#include "text/TextLayout.h"
#include "text/Typography.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace brevant {

namespace {

const QString kSample = QStringLiteral("Aa Bb Cc 0123");
// At least 48 points: room for both lines of faces with tall ascenders and descenders.
constexpr int kRowHeight = 58;
constexpr int kInset = 6;

// Needs one of the three words and exactly five digits or capitals: "Vesk Tolm 4K7QZ" passes,
// "Vesk Tolm 4k7qz" does not. The cheap prefix test spares most names the regular expression.
bool designedName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Vesk (Tolm|Pelo|Osab) [0-9A-Z]{5}$"));
    return name.startsWith(u"Vesk ") && pattern.match(name).hasMatch();
}

// Draws each row's name and sample in the row's own family with our text drawing. The
// faces are resolved and the lines shaped only for rows that are painted, once per family.
class FamilyDelegate : public QStyledItemDelegate {
public:
    FamilyDelegate(FontPickerPopup* popup) : QStyledItemDelegate(popup), m_popup(popup) { }

    // A fixed height, along with the list's uniform item sizes, lets rows be laid out without
    // loading a single face.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {0, kRowHeight}; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString family = index.data(Qt::DisplayRole).toString();
        const QRect row = option.rect;
        const QColor accent = option.palette.color(QPalette::Highlight);
        if (m_popup->highlight() == family) {
            QColor wash = accent;
            wash.setAlphaF(0.13f);
            painter->fillRect(row, wash);
        }
        const double dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = 14;
        // The name and sample stop short of the checkmark's place.
        const QImage& picture = rendered(family, option.palette, row.width() - 2 * kInset - side - 4, dpr);
        painter->drawImage(QPointF(row.left() + kInset, row.top()), picture);
        // The checkmark marks the family passed to open(), so it stays put while the highlight
        // moves.
        if (family == m_popup->family()) {
            const QRect mark(row.right() - kInset - side, row.center().y() - side / 2, side, side);
            symbolIcon(QStringLiteral("checkmark"), accent, side).paint(painter, mark);
        }
    }

private:
    // Returns the cached picture if its pixel width still fits, otherwise draws a new one that
    // replaces it. The reference points into the hash and holds until the next insertion, so it
    // must be used at once.
    const QImage& rendered(const QString& family, const QPalette& palette, int width, double dpr) const
    {
        const auto found = m_cache.constFind(family);
        if (found != m_cache.constEnd() && found->width() == int(width * dpr))
            return *found;
        // Sized in device pixels: 310 by 58 at a ratio of 2 gives 620 by 116. The minimum width of
        // 1 avoids a null image when a row is narrower than its margins.
        QImage image(QSize(std::max(1, width), kRowHeight) * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        const QJsonObject style{{QStringLiteral("font"), family}, {QStringLiteral("weight"), 400}};
        QJsonObject nameStyle = style, sampleStyle = style;
        nameStyle.insert(QStringLiteral("size"), 17);
        sampleStyle.insert(QStringLiteral("size"), 20);
        const Font nameFont = Typography::font(nameStyle);
        const Font sampleFont = Typography::font(sampleStyle);
        const Typography::TextLine name = Typography::line(family, nameFont, palette.color(QPalette::Text));
        const Typography::TextLine sample =
            Typography::line(kSample, sampleFont, palette.color(QPalette::PlaceholderText));
        // Name and sample stacked 3 points apart, the pair centred in the row.
        const double nameHeight = nameFont.ascent() + nameFont.descent();
        const double sampleHeight = sampleFont.ascent() + sampleFont.descent();
        // With line heights of 20 and 24 the top is (58 - 20 - 3 - 24) / 2 = 5.5. For taller faces
        // the clamp to 0 keeps the name's top in view and lets the sample run off below.
        const double top = std::max(0.0, (kRowHeight - nameHeight - 3 - sampleHeight) / 2);
        {
            // The inner scope finishes and destroys the drawing before the image is copied into
            // the cache.
            PainterDrawing drawing(&image);
            drawing.setTransform(QTransform::fromScale(dpr, dpr));
            Typography::drawLine(drawing, name, QPointF(0, top + nameFont.ascent()));
            Typography::drawLine(drawing, sample, QPointF(0, top + nameHeight + 3 + sampleFont.ascent()));
            drawing.finish();
        }
        return *m_cache.insert(family, image);
    }

    FontPickerPopup* m_popup;
    // Mutable because painting is const. It lives as long as the popup, so opening again reuses
    // the pictures.
    mutable QHash<QString, QImage> m_cache;
};

} // namespace

// Installed names that begin with a dot are left out. Designed families named by the document's
// nodes are added even if they are not installed; entries that are not objects simply yield no
// font.
QStringList FontPicker::families(const QJsonObject& document, const QStringList& installed)
{
    QStringList result;
    result.reserve(installed.size());
    for (const QString& name : installed)
        if (!name.startsWith(u'.'))
            result.append(name);
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonValue font = it->toObject().value(u"font");
        if (font.isString() && designedName(font.toString()))
            result.append(font.toString());
    }
    // Sorting must come first, since unique() drops neighbouring duplicates alone. A designed
    // family used by three nodes, or also installed, is then listed once.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Matches the search anywhere in the name regardless of case, so "rial" finds "Arial", and keeps
// the order of the input.
QStringList FontPicker::filtered(const QStringList& families, const QString& search)
{
    if (search.isEmpty())
        return families;
    QStringList result;
    for (const QString& name : families)
        if (name.contains(search, Qt::CaseInsensitive))
            result.append(name);
    return result;
}

FontPickerPopup::FontPickerPopup(EditorModel* model, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_model(model), m_preview(model)
{
    setFixedSize(340, 440);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The field holds no text of its own to rely on: it reads m_searchText and reports edits to
    // setSearch(). Its commands drive the list, so arrows and Return work while focus stays in the
    // field.
    m_search = new NativeSearchField(
        QStringLiteral("Search fonts"), [this] { return m_searchText; },
        [this](const QString& text) { setSearch(text); },
        [this](SearchFieldCommand command) {
            switch (command) {
            case SearchFieldCommand::previous: step(-1); break;
            case SearchFieldCommand::next: step(1); break;
            case SearchFieldCommand::choose: choose(); break;
            case SearchFieldCommand::cancel: close(); break;
            }
        },
        this);
    auto* searchBox = new QWidget(this);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 12, 12, 12);
    searchRow->addWidget(m_search);
    column->addWidget(searchBox);

    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        return line;
    };
    column->addWidget(divider());

    m_rows = new QStringListModel(this);
    m_list = new QListView(this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new FamilyDelegate(this));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Highlight and checkmark are drawn by the delegate from the popup's state, so the view's own
    // selection is switched off.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, mouse moves arrive only while a button is held, and hovering would preview
    // nothing.
    m_list->setMouseTracking(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two filters are needed: mouse events go to the viewport, key presses to the list itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { apply(index.data(Qt::DisplayRole).toString()); });
    column->addWidget(m_list, 1);

    column->addWidget(divider());
    auto* footer = new QLabel(QStringLiteral("Hover to preview · Click to apply"), this);
    InspectorEnvironment::makeSecondary(footer, true);
    footer->setContentsMargins(10, 10, 10, 10);
    footer->setAlignment(Qt::AlignCenter);
    column->addWidget(footer);

    if (m_model) {
        // The explicit end() also covers a popup that is not presented, for which close() does not
        // reach ended().
        connect(m_model, &EditorModel::selectionIDsChanged, this, [this] {
            close();
            m_preview.end();
        });
        // The list was gathered for the document as it stood at opening, so a new revision closes
        // it. A preview must therefore not raise this signal, or the first hover would close the
        // popup.
        connect(m_model, &EditorModel::revisionChanged, this, [this] {
            if (m_presented)
                close();
        });
    }
}

// Child widgets are deleted after this body, by the base class, so the filter comes off the
// viewport first. A preview still running when the popup is deleted is ended here.
FontPickerPopup::~FontPickerPopup()
{
    if (m_list)
        m_list->viewport()->removeEventFilter(this);
    m_preview.end();
}

void FontPickerPopup::install()
{
    InPlaceTextEditor::setFontPicker([](InPlaceTextEditor&, QWidget* canvas, const QRectF& anchor) {
        auto* view = qobject_cast<CanvasView*>(canvas);
        EditorModel* model = view ? view->model() : nullptr;
        if (!model)
            return;
        const QString name = QStringLiteral("editorFontPicker");
        FontPickerPopup* popup = canvas->findChild<FontPickerPopup*>(name, Qt::FindDirectChildrenOnly);
        // An existing popup is bound to its model through its connections and its preview, so it
        // cannot be reused for another. It is deleted at once rather than later, so its name is
        // free for the new one.
        if (popup && popup->m_model != model) {
            delete popup;
            popup = nullptr;
        }
        if (!popup) {
            popup = new FontPickerPopup(model, canvas);
            popup->setObjectName(name);
        }
        // The anchor is in canvas coordinates and is rounded outwards to whole pixels before being
        // mapped to the screen.
        const QRect frame = anchor.toAlignedRect();
        popup->open(TypographyControls::selectedFamily(*model, TypographyControls::node(*model)),
                    QRect(canvas->mapToGlobal(frame.topLeft()), frame.size()));
    });
}

// Starts each opening from a clean state: empty search, freshly read families, no highlight. The
// preview begins before the popup is shown, so hovering has one to work with.
void FontPickerPopup::open(const QString& family, const QRect& anchor)
{
    m_family = family;
    m_searchText.clear();
    m_search->refresh();
    m_families = FontPicker::families(m_model ? m_model->document() : QJsonObject{}, BrevantPlatform::fontFamilies());
    m_filtered = m_families;
    m_rows->setStringList(m_filtered);
    m_highlight.reset();
    m_hovered.reset();
    m_preview.begin();
    m_presented = true;

    // Placed 4 pixels below the anchor, or above it if the bottom would not fit. With an anchor at
    // 900, 24 high, on a screen ending at 1039, 927 + 440 is too far, so y becomes 900 - 440 - 4 =
    // 456.
    QPoint at = anchor.bottomLeft() + QPoint(0, 4);
    if (const QScreen* screen = QGuiApplication::screenAt(anchor.center())) {
        const QRect space = screen->availableGeometry();
        if (at.y() + height() > space.bottom())
            at.setY(std::max(space.top(), anchor.top() - height() - 4));
        // The inner max() keeps the upper bound from falling below the lower one, which std::clamp
        // requires; a screen narrower than the popup gets it at its left edge.
        at.setX(std::clamp(at.x(), space.left(), std::max(space.left(), space.right() - width())));
    }
    move(at);
    show();
    m_search->setFocus(Qt::PopupFocusReason);
    if (const qsizetype row = m_filtered.indexOf(family); row >= 0)
        m_list->scrollTo(m_rows->index(int(row)), QAbstractItemView::PositionAtCenter);
}

void FontPickerPopup::close()
{
    // The flag is cleared before hide(), because hide() triggers hideEvent(), which would
    // otherwise call ended() a second time.
    const bool was = m_presented;
    m_presented = false;
    if (isVisible())
        hide();
    if (was)
        ended();
}

void FontPickerPopup::ended()
{
    m_preview.end();
    m_highlight.reset();
    m_hovered.reset();
    m_list->viewport()->update();
}

void FontPickerPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    // Reached with the flag still set when Qt hides the popup itself, for instance on a click
    // outside, without passing through close() above.
    if (m_presented) {
        m_presented = false;
        ended();
    }
}

void FontPickerPopup::setSearch(const QString& search)
{
    // Also ends the loop should refreshing the field report the same text back.
    if (search == m_searchText)
        return;
    m_searchText = search;
    m_search->refresh();
    // Filters the full list, not the previous result, so deleting a letter brings families back.
    // The preview is dropped below because its family may no longer be listed.
    m_filtered = FontPicker::filtered(m_families, search);
    m_rows->setStringList(m_filtered);
    m_hovered.reset();
    setHighlight(std::nullopt);
    m_preview.preview(std::nullopt);
}

void FontPickerPopup::setHighlight(const std::optional<QString>& family)
{
    m_highlight = family;
    if (family)
        if (const qsizetype row = m_filtered.indexOf(*family); row >= 0)
            m_list->scrollTo(m_rows->index(int(row)), QAbstractItemView::EnsureVisible);
    // Repaints the whole viewport, so the row that lost the highlight is cleared too.
    m_list->viewport()->update();
}

void FontPickerPopup::step(int delta)
{
    if (m_filtered.isEmpty())
        return;
    const qsizetype count = m_filtered.size();
    qsizetype i = m_highlight ? m_filtered.indexOf(*m_highlight) : -1;
    // With no highlight in the list, stepping starts just outside it: among 5 rows, down gives -1
    // + 1 = 0 and up gives 5 - 1 = 4. The ends do not wrap, and the empty check above keeps the
    // clamp's bounds in order.
    if (i < 0)
        i = delta > 0 ? -1 : count;
    const qsizetype next = std::clamp<qsizetype>(i + delta, 0, count - 1);
    setHighlight(m_filtered.at(next));
    m_preview.preview(m_filtered.at(next));
}

void FontPickerPopup::enter(const QString& family)
{
    setHighlight(family);
    m_preview.preview(family);
}

void FontPickerPopup::leave(const QString& family)
{
    // If the arrow keys have moved the highlight since the mouse entered, leaving the old row must
    // not discard the newer choice.
    if (m_highlight != family)
        return;
    setHighlight(std::nullopt);
    m_preview.preview(std::nullopt);
}

void FontPickerPopup::choose()
{
    // Without a highlight, Return does nothing and the popup stays open.
    if (m_highlight)
        apply(*m_highlight);
}

void FontPickerPopup::apply(const QString& family)
{
    // Must precede close(), which ends the preview.
    m_preview.commit(family);
    close();
}

bool FontPickerPopup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        std::optional<QString> under;
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (index.isValid())
                under = index.data(Qt::DisplayRole).toString();
        } else if (event->type() != QEvent::Leave) {
            return QFrame::eventFilter(watched, event);
        }
        // Acts when the row under the mouse changes, not on each move. Leaving the list, or
        // pointing below the last row, counts as no row.
        if (under != m_hovered) {
            // The old row is left before the new one is entered; the other way round, the new
            // highlight would already be in place when leave() ran.
            const std::optional<QString> left = std::exchange(m_hovered, under);
            if (left)
                leave(*left);
            if (under)
                enter(*under);
        }
    } else if (watched == m_list && event->type() == QEvent::KeyPress) {
        // Handled keys are accepted and so kept from the list's own navigation; others are ignored
        // by the handler and go on to the list.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return event->isAccepted();
    }
    return QFrame::eventFilter(watched, event);
}

void FontPickerPopup::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Down: step(1); break;
    case Qt::Key_Up: step(-1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: choose(); break;
    case Qt::Key_Escape: close(); break;
    default: event->ignore(); return;
    }
    event->accept();
}

InspectorFontPicker::InspectorFontPicker(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    auto* row = new QHBoxLayout;
    rows->addLayout(row);
    m_label = new QLabel(QStringLiteral("Font"), this);
    row->addWidget(m_label);
    m_button = new QPushButton(this);
    m_button->setAccessibleName(QStringLiteral("Font family"));
    m_button->setToolTip(QStringLiteral("Choose a font and preview it on the canvas"));
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* content = new QHBoxLayout(m_button);
    content->setContentsMargins(8, 0, 6, 0);
    content->setSpacing(0);
    m_name = new QLabel(m_button);
    m_name->setTextFormat(Qt::PlainText);
    // The labels lie on top of the button, so they must let mouse events through for it to be
    // clicked.
    m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(m_name, 1);
    content->addSpacing(8);
    auto* chevron = new QLabel(m_button);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setPixmap(symbolIcon(QStringLiteral("chevron.up.chevron.down"), palette().color(QPalette::ButtonText), 10)
                           .pixmap(10, 10));
    content->addWidget(chevron);
    m_button->setMinimumHeight(24);
    row->addWidget(m_button, 1);
    connect(m_button, &QPushButton::clicked, this, &InspectorFontPicker::open);
    m_popup = new FontPickerPopup(model, this);
    m_design = new DesignFontButton(model, this);
    rows->addWidget(m_design, 0, Qt::AlignRight);
}

void InspectorFontPicker::setFamily(const QString& family)
{
    m_family = family;
    m_name->setText(family);
    // Read-only state is taken from the model on each call, so this has to run again when that
    // state changes.
    m_button->setEnabled(!m_model || !m_model->readOnly());
    m_design->setFamily(family);
    m_design->setEnabled(!m_model || !m_model->readOnly());
}

void InspectorFontPicker::open()
{
    // Checked again here because the button's enabled state is as old as the last setFamily().
    if (!m_model || m_model->readOnly())
        return;
    m_popup->open(m_family, QRect(m_button->mapToGlobal(QPoint(0, 0)), m_button->size()));
}

} // namespace brevant
