/*
 * Lists a page together with its breakpoint pages and lets the user add, reset or detach
 * breakpoints. The constructor builds the fixed controls once; refresh() rebuilds the rows and
 * sets which parts are visible, so it has to run before the widget reflects the model. Clicks that
 * add, change or choose a page go to the model first and call refresh() afterwards, because the
 * rows are drawn from the model's pages. Two ids take part: the model's current page decides which
 * family is listed, while m_pageID decides the marked row and the page that reset and detach act
 * on.
 */
#include "inspector/ResponsiveBreakpoints.h"

#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brevant {

namespace {

constexpr double kPresetWidth = 393;
constexpr double kPresetHeight = 852;
constexpr int kSymbolSize = 14;

// The fixed size holds even if the icon yields no pixmap, so the names start at the same x in all
// rows.
QLabel* symbolLabel(const QString& symbol, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::icon(symbol).pixmap(kSymbolSize, kSymbolSize));
    label->setFixedSize(kSymbolSize, kSymbolSize);
    return label;
}

} // namespace

// A push button whose content is a layout of labels instead of its own text, so that the name sits
// left and the width right. The checkmark exists only in the row built as current; changing the
// current page means building new rows.
BreakpointRow::BreakpointRow(QString pageID, const QString& symbol, const QString& name, const QString& width,
                             bool current, QWidget* parent)
    : QPushButton(parent), m_pageID(std::move(pageID)), m_symbol(symbol), m_checked(current)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, this));
    m_name = new QLabel(this);
    // A page name is never markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setText(name);
    m_name->setWordWrap(false);
    layout->addWidget(m_name);
    layout->addStretch(1);
    m_width = new QLabel(width, this);
    m_width->setTextFormat(Qt::PlainText);
    InspectorEnvironment::makeSecondary(m_width, false);
    layout->addWidget(m_width);
    if (current)
        layout->addWidget(symbolLabel(QStringLiteral("checkmark"), this));
    // The labels cover the button and would otherwise be the target of the mouse. The loop has to
    // come after the last label is added, or a later one would be missed.
    for (QLabel* label : findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // QPushButton takes its size hint from its own text and icon, both empty here, and ignores the
    // layout, so the row needs its height set from the layout's hint.
    setMinimumHeight(layout->sizeHint().height());
}

// A title's position is the preset number sent to the model, so reordering or inserting entries
// changes which device a menu item adds.
const QStringList& ResponsiveBreakpoints::deviceTitles()
{
    static const QStringList titles{
        QStringLiteral("iPhone · 393 × 852"),  QStringLiteral("iPhone Large · 430 × 932"),
        QStringLiteral("iPad · 834 × 1194"),   QStringLiteral("iPad Landscape · 1194 × 834"),
        QStringLiteral("Laptop · 1280 × 800"), QStringLiteral("Desktop · 1440 × 1024"),
    };
    return titles;
}

// Drops the fraction instead of rounding: 393.9 gives "393 px". A missing or non-numeric width, an
// infinity and 1e19 all give "0 px".
QString ResponsiveBreakpoints::widthText(const QJsonValue& width)
{
    const double value = width.isDouble() ? width.toDouble() : 0;
    // Only a finite width within a 64-bit whole number is converted.
    constexpr double limit = 9.2e18;
    // Casting a NaN or an out-of-range double to an integer is undefined behaviour, so the test
    // comes before the cast. The limit lies just under the largest qint64, about 9.22e18.
    const qint64 whole = std::isfinite(value) && std::abs(value) < limit ? static_cast<qint64>(std::trunc(value)) : 0;
    return QString::number(whole) + QStringLiteral(" px");
}

// Leaves the rows empty and hides only the custom form; the other parts get their visibility from
// the first refresh(). The click handlers that use the model test m_model at click time.
ResponsiveBreakpoints::ResponsiveBreakpoints(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_rows = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    layout->addWidget(m_rows);
    m_showAll = new QPushButton(QStringLiteral("Show All Artboards"), this);
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        // Switching to the canvas asks for the fit already; one request either way.
        const int fit = m_model->fitAllRequest();
        m_model->setDocumentView(DocumentViewMode::canvas);
        // With the counter at 4, a switch that raises it to 5 needs nothing more; if the canvas
        // was already shown and it is still 4, it is set to 5 here.
        if (m_model->fitAllRequest() == fit)
            m_model->setFitAllRequest(fit + 1);
    });
    layout->addWidget(m_showAll);

    m_add = new QToolButton(this);
    m_add->setText(QStringLiteral("Add Breakpoint"));
    m_add->setIcon(Icons::icon(QStringLiteral("plus")));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu does not take ownership, so the button is made the menu's parent to
    // have the menu deleted with it.
    m_menu = new QMenu(m_add);
    const QStringList& titles = deviceTitles();
    for (int preset = 0; preset < titles.size(); ++preset) {
        // Every device sends the same size: the engine sizes a device by its index.
        m_menu->addAction(titles[preset], this, [this, preset] {
            if (!m_model)
                return;
            m_model->addBreakpoint(preset, kPresetWidth, kPresetHeight);
            refresh();
        });
    }
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Custom…"), this, [this] { openCustom(true); });
    m_add->setMenu(m_menu);
    layout->addWidget(m_add, 0, Qt::AlignLeft);

    m_custom = new QWidget(this);
    auto* custom = new QVBoxLayout(m_custom);
    custom->setContentsMargins(0, 0, 0, 0);
    auto* pair = new NumericFieldPair(m_custom);
    const ValueRange range{1, 20000};
    // Both fields write to members of this widget, so typing or scrubbing a size does not touch
    // the model until Add is clicked.
    m_widthField = new NumericField(
        NumericField::Options{QStringLiteral("W"), range, {}, std::nullopt, std::nullopt},
        [this] { return m_customWidth; }, [this](double value) { m_customWidth = value; }, pair);
    m_heightField = new NumericField(
        NumericField::Options{QStringLiteral("H"), range, {}, std::nullopt, std::nullopt},
        [this] { return m_customHeight; }, [this](double value) { m_customHeight = value; }, pair);
    pair->add(m_widthField);
    pair->add(m_heightField);
    custom->addWidget(pair);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_custom);
    m_confirm = new QPushButton(QStringLiteral("Add"), m_custom);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    custom->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { openCustom(false); });
    // -1 matches no device title, and the size comes from the form. The form closes even when the
    // model is gone. The entered size is kept, so reopening the form starts from the same numbers.
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->addBreakpoint(-1, m_customWidth, m_customHeight);
        openCustom(false);
        refresh();
    });
    layout->addWidget(m_custom);

    m_tail = new QWidget(this);
    auto* tail = new QHBoxLayout(m_tail);
    tail->setContentsMargins(0, 0, 0, 0);
    m_reset = new QPushButton(QStringLiteral("Reset All Overrides"), m_tail);
    m_detach = new QPushButton(QStringLiteral("Detach Breakpoint"), m_tail);
    tail->addWidget(m_reset);
    tail->addWidget(m_detach);
    tail->addStretch(1);
    // The lambda reads m_pageID at click time, so reset follows the page last given to refresh()
    // and not the one present at construction. Detach below does the same.
    connect(m_reset, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        m_model->responsiveEdit(QJsonObject{{QStringLiteral("action"), QStringLiteral("reset")},
                                            {QStringLiteral("id"), m_pageID},
                                            {QStringLiteral("all"), true}},
                                QStringLiteral("Reset breakpoint"));
        refresh();
    });
    connect(m_detach, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        m_model->responsiveEdit(
            QJsonObject{{QStringLiteral("action"), QStringLiteral("detach")}, {QStringLiteral("id"), m_pageID}},
            QStringLiteral("Detach breakpoint"));
        // Once the page has lost its "rdSource", this refresh hides the reset and detach buttons.
        refresh();
    });
    layout->addWidget(m_tail);

    m_caption = new QLabel(
        QStringLiteral("Edit this page to update all its breakpoints. Changes on a breakpoint stay local."), this);
    m_caption->setWordWrap(true);
    InspectorEnvironment::makeSecondary(m_caption, true);
    layout->addWidget(m_caption);

    m_custom->setVisible(false);
}

// Reads the layout and not the child widgets: rows replaced by refresh() remain children until
// their deferred deletion, but they have already left the layout.
QList<BreakpointRow*> ResponsiveBreakpoints::rows() const
{
    QList<BreakpointRow*> shown;
    for (int i = 0; i < m_rowLayout->count(); ++i)
        if (auto* row = qobject_cast<BreakpointRow*>(m_rowLayout->itemAt(i)->widget()))
            shown.append(row);
    return shown;
}

void ResponsiveBreakpoints::refresh(const QString& pageID)
{
    m_pageID = pageID;
    refresh();
}

void ResponsiveBreakpoints::refresh()
{
    // Rows go later: the row being clicked may be what asked for the refresh.
    while (QLayoutItem* item = m_rowLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deferred deletion leaves the old row a child of m_rows for a while, so it is hidden
            // at once to keep it from showing among the new rows.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the two are released
        // separately.
        delete item;
    }
    if (!m_model)
        return;
    // A breakpoint names its source page in "rdSource"; a page without one is taken as the source
    // itself. With source A and breakpoints B and C, the result is A whichever of the three is
    // current, and so is the family A, B, C.
    const QString current = text(m_model->page(), QLatin1StringView("rdSource"));
    const QString source = current.isEmpty() ? m_model->pageID() : current;
    QList<LayerItem> family;
    for (const LayerItem& page : m_model->pages())
        if (page.id == source || text(page.values, QLatin1StringView("rdSource")) == source)
            family.append(page);
    // A family of one is just the page itself, so a list starts to make sense at two.
    const bool rowsShown = family.size() >= 2;
    if (rowsShown) {
        for (const LayerItem& page : std::as_const(family)) {
            const bool breakpoint = page.id != source;
            auto* row = new BreakpointRow(
                page.id, breakpoint ? QStringLiteral("rectangle.portrait") : QStringLiteral("square.stack"),
                text(page.values, QLatin1StringView("name")), widthText(page.values.value(QLatin1StringView("width"))),
                page.id == m_pageID, m_rows);
            // The id is copied because `page` refers to a list that is gone by the time of a
            // click. The refresh at the end discards the clicked row, and its deferred deletion
            // keeps this lambda and its id alive until the handler returns.
            connect(row, &QPushButton::clicked, this, [this, id = page.id] {
                if (!m_model)
                    return;
                m_model->setDocumentView(DocumentViewMode::canvas);
                m_model->choosePage(id, false);
                // The page made current is the one inspected now.
                refresh(id);
            });
            m_rowLayout->addWidget(row);
        }
    }
    m_rows->setVisible(rowsShown);
    m_showAll->setVisible(rowsShown);
    // Looks up the inspected page, which need not be the model's current one. An id the document
    // lacks gives an empty object, so the reset and detach buttons are hidden.
    const QJsonObject inspected = m_model->document().value(m_pageID).toObject();
    const bool breakpoint = !text(inspected, QLatin1StringView("rdSource")).isEmpty();
    m_tail->setVisible(breakpoint);
    // The hint is for a page with no breakpoints yet; once the rows appear or the inspected page
    // is itself a breakpoint, it goes away.
    m_caption->setVisible(!breakpoint && family.size() == 1);
    // The open state lives in m_customOpen, so a refresh caused by something else does not close a
    // form being filled in.
    m_custom->setVisible(m_customOpen);
    m_widthField->refresh();
    m_heightField->refresh();
}

// Reloads both fields on opening so they show the stored size. Closing changes visibility alone
// and discards no numbers, which also holds for Cancel.
void ResponsiveBreakpoints::openCustom(bool open)
{
    m_customOpen = open;
    m_custom->setVisible(open);
    if (open) {
        m_widthField->refresh();
        m_heightField->refresh();
    }
}

} // namespace brevant
