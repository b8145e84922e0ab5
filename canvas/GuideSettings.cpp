/*
 * Shows and edits one kind of layout guide in a popup with a live preview. Data runs in a loop: a
 * control calls edit(), the model applies the change and announces it, a queued refresh() asks the
 * engine for settings and lines, and showValues() writes them into the controls. The controls
 * therefore hold no state of their own beyond text being typed. Each number field is a Row of
 * closures that read the current settings when called, so limits follow the other values. Lengths
 * are kept in page units and converted by the unit factor only when shown or typed.
 */
#include "canvas/GuideSettings.h"

#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"
#include "pages/PageSizing.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

using GuideEdits::Axis;
using GuideEdits::RulerAxis;
using GuideEdits::Side;

QString capitalised(const QString& text) { return text.left(1).toUpper() + text.mid(1); }

// 0 to 4 fraction digits in the user's locale.
QString formatted(double value)
{
    // Four digits are written first and trailing zeros cut: 12.5000 becomes 12.5, and 12.0000
    // loses its zeros and then the decimal point. The test for a point keeps the zeros of a whole
    // number such as 100 from being cut.
    const QLocale locale;
    QString text = locale.toString(value, 'f', 4);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

const char* axisKey(Axis axis) { return axis == Axis::columns ? "columns" : "rows"; }
const char* rulerKey(RulerAxis axis) { return axis == RulerAxis::vertical ? "vertical" : "horizontal"; }

// The page with all its guides, drawn at the scale that fits it into the area.
class GuidePreview : public QWidget {
public:
    explicit GuidePreview(const GuideSettings& settings, QWidget* parent) : QWidget(parent), m_settings(settings)
    {
        setFixedHeight(GuideSettings::kPreviewHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor back = palette().color(QPalette::PlaceholderText);
        back.setAlphaF(0.08f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(back);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);

        // Size and lines are read from the panel at each paint, so an update() is all that is
        // needed after a refresh.
        const double pw = m_settings.pageSize().width();
        const double ph = m_settings.pageSize().height();
        // The 8 leaves a border of at least 4 on every side, and the floor of 1 avoids dividing by
        // zero for a page without a size. The smaller ratio wins so that the whole page fits.
        const double s = std::min((width() - 8) / std::max(pw, 1.0), (height() - 8) / std::max(ph, 1.0));
        painter.translate((width() - pw * s) / 2, (height() - ph * s) / 2);
        QColor grey(Qt::gray);
        grey.setAlphaF(0.5f);
        painter.setPen(QPen(grey, 1));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(0, 0, pw * s, ph * s));
        painter.setBrush(Qt::NoBrush);
        // Hundreds of hairlines: drawn crisp, as smoothing them costs several times more.
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (const GuideKind kind : GuideKinds::all) {
            painter.setPen(QPen(GuideKinds::colour(kind), 1));
            painter.drawLines(GuideKinds::segments(kind, m_settings.lines(), s));
        }
    }

private:
    const GuideSettings& m_settings;
};

} // namespace

// The order matters. refresh() loads settings and page size first, the builders then create the
// controls, and showValues() fills them; it also updates the preview, which must exist by then.
GuideSettings::GuideSettings(EditorModel& model, QString pageID, GuideKind kind, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_model(&model), m_pageID(std::move(pageID)), m_kind(kind)
{
    setObjectName(QStringLiteral("GuideSettings"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth + 2 * kPadding);
    refresh();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* show = new QCheckBox(QStringLiteral("Show ") + capitalised(GuideKinds::rawValue(kind)), this);
    m_show = show;
    // Calls the model directly because edit() turns the guide kind on, which would defeat
    // switching it off here.
    connect(show, &QCheckBox::clicked, this, [this](bool on) {
        if (m_model)
            m_model->changeGuides(m_pageID,
                                  [this, on](QJsonObject& settings) { GuideEdits::setShown(settings, m_kind, on); });
    });
    header->addWidget(show);
    header->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    m_done = done;
    connect(done, &QPushButton::clicked, this, &QWidget::close);
    header->addWidget(done);
    layout->addLayout(header);

    m_preview = new GuidePreview(*this, this);
    layout->addWidget(m_preview);

    switch (kind) {
    case GuideKind::grid: buildGrid(layout); break;
    case GuideKind::margins: buildMargins(layout); break;
    case GuideKind::guides: buildGuides(layout); break;
    }
    showValues();
    // The signal comes before the change, so reading the document at once would give the old
    // values. Queuing on `this` also drops the call if the popup is destroyed first.
    connect(&model, &EditorModel::willChange, this, [this] {
        // After the change has landed.
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    });
}

QJsonObject GuideSettings::page() const
{
    return m_model ? m_model->document().value(m_model->pageID()).toObject() : QJsonObject();
}

double GuideSettings::factor() const { return PageSizing::factor(page()); }

double GuideSettings::previewZoom(const QSizeF& page)
{
    // Fits the page into 272 by 92: an 800 by 400 page gives the smaller of 92 / 400 = 0.23 and
    // 272 / 800 = 0.34, so 0.23. The floor of 1 keeps an empty page from dividing by zero.
    return std::min(92 / std::max(page.height(), 1.0), 272 / std::max(page.width(), 1.0));
}

std::optional<double> GuideSettings::saved(double typed, double factor, double limit, double minimum)
{
    if (!std::isfinite(typed))
        return std::nullopt;
    // With factor 10 and limit 15, a typed 2 becomes 20 and is cut to 15. The minimum is applied
    // last, so it wins when the limit falls below it: limit -3 with minimum 0 gives 0.
    return std::max(std::min(typed * factor, limit), minimum);
}

int GuideSettings::count(const QJsonValue& value)
{
    // A missing value or one that is not a number counts as 1. The negated test below also catches
    // NaN, and fractions are dropped, so 2.7 gives 2.
    const double number = value.isDouble() ? value.toDouble() : 1;
    // Checked before the conversion: a double outside int's range has no whole value.
    if (!(number >= 1))
        return 1;
    if (number > 100)
        return 100;
    return int(number);
}

// Every change made through here also turns this kind of guide on, so its effect can be seen.
// `change` is captured by reference, so it must be run before this method returns.
void GuideSettings::edit(const std::function<void(QJsonObject&)>& change)
{
    if (!m_model)
        return;
    m_model->changeGuides(m_pageID, [this, &change](QJsonObject& settings) {
        settings.insert(GuideKinds::rawValue(m_kind), true);
        change(settings);
    });
}

void GuideSettings::refresh()
{
    const QJsonObject node = page();
    const QSizeF size(number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0));
    const QString raw = text(node, QLatin1StringView("layoutGuides"));
    const double zoom = previewZoom(size);
    // Holds everything the engine call depends on. With 17 significant digits two different
    // doubles never give the same text, so even a tiny size change asks again.
    const QString memo =
        QStringLiteral("%1|%2|%3|").arg(size.width(), 0, 'g', 17).arg(size.height(), 0, 'g', 17).arg(zoom, 0, 'g', 17)
        + raw;
    m_unit = PageSizing::unit(node);
    // The call count makes the first refresh ask the engine whatever the memo holds.
    if (memo == m_memo && m_engineCalls > 0)
        return;
    m_memo = memo;
    m_size = size;
    ++m_engineCalls;
    const QJsonObject reply = m_model ? m_model->session().layoutGuides(size.width(), size.height(), raw, zoom)
                                      : QJsonObject();
    m_settings = reply.value(QLatin1StringView("settings")).toObject();
    m_lines = reply.value(QLatin1StringView("lines")).toObject();
    // The constructor calls this before any control exists, so there is nothing to fill the first
    // time.
    if (m_show)
        showValues();
}

double GuideSettings::side(const char* key) const { return number(m_settings, QLatin1StringView(key), 0); }

// Adds a labelled field with its unit and records how to read, limit and save it. The layout must
// already belong to a widget, as that widget becomes the parent and decides which list the row
// joins. The title doubles as the key for field().
QLineEdit* GuideSettings::addRow(QVBoxLayout* layout, const QString& title, std::function<double()> value,
                                 std::function<double()> limit, double minimum, std::function<void(double)> save)
{
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(title, layout->parentWidget());
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addStretch();
    auto* field = new QLineEdit(layout->parentWidget());
    field->setAccessibleName(title);
    field->setAlignment(Qt::AlignRight);
    field->setFixedWidth(98);
    row->addWidget(field);
    auto* unit = new QLabel(layout->parentWidget());
    unit->setObjectName(QStringLiteral("GuideUnit"));
    unit->setFixedWidth(24);
    unit->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(unit);
    layout->addLayout(row);
    // Ruler rows are thrown away and rebuilt when guides come and go, so they are kept apart from
    // the rows that last as long as the popup.
    std::vector<Row>& rows =
        layout->parentWidget() == m_rulers[0] || layout->parentWidget() == m_rulers[1] ? m_rulerRows : m_rows;
    rows.push_back({title, field, std::move(value), std::move(limit), minimum, std::move(save)});
    const qsizetype index = qsizetype(rows.size()) - 1;
    // The index is captured instead of a pointer because push_back() can move the rows in memory.
    // The bounds check ignores a signal from a field whose row has been cleared.
    connect(field, &QLineEdit::editingFinished, this, [this, &rows, index] {
        if (index < qsizetype(rows.size()))
            commit(rows[size_t(index)]);
    });
    return field;
}

void GuideSettings::commit(const Row& row)
{
    // Leaving a field that was not changed is no entry.
    if (!row.field->isModified())
        return;
    bool ok = false;
    // The text is read in the user's locale, as formatted() writes it. Text that is not a number
    // saves nothing.
    const double typed = QLocale().toDouble(row.field->text().trimmed(), &ok);
    const std::optional<double> value = ok ? saved(typed, factor(), row.limit(), row.minimum) : std::nullopt;
    // showValues() skips modified fields, so the mark must go first for the field to be written
    // again from the settings.
    row.field->setModified(false);
    if (value)
        row.save(*value);
    showValues();
}

void GuideSettings::buildGrid(QVBoxLayout* layout)
{
    // The minimum of 0.001 keeps the step above zero, and the longer side of the page is its upper
    // limit.
    addRow(
        layout, QStringLiteral("Spacing"), [this] { return side("gridStep"); },
        [this] { return std::max(m_size.width(), m_size.height()); }, 0.001,
        [this](double value) { edit([value](QJsonObject& s) { GuideEdits::setGridStep(s, value); }); });
}

void GuideSettings::buildMargins(QVBoxLayout* layout)
{
    m_linked = new QCheckBox(QStringLiteral("Link all sides"), this);
    connect(m_linked, &QCheckBox::clicked, this, [this](bool on) {
        const QSizeF size = m_size;
        edit([on, size](QJsonObject& s) { GuideEdits::setLinked(s, on, size.width(), size.height()); });
    });
    layout->addWidget(m_linked);
    const struct {
        Side side;
        const char* key;
        const char* opposite;
        bool vertical;
    } sides[] = {{Side::top, "top", "bottom", true},
                 {Side::right, "right", "left", false},
                 {Side::bottom, "bottom", "top", true},
                 {Side::left, "left", "right", false}};
    for (const auto& entry : sides) {
        // The limit leaves at least 0.001 between opposite margins. On a 600 by 800 page, linked
        // sides stop at 600 / 2 - 0.001 = 299.999, while an unlinked top margin facing a bottom of
        // 100 stops at 699.999. `entry` is captured by value because the closure outlives this
        // method.
        const auto limit = [this, entry] {
            if (flag(m_settings, QLatin1StringView("linked")))
                return std::min(m_size.width(), m_size.height()) * 0.5 - 0.001;
            return (entry.vertical ? m_size.height() : m_size.width()) - side(entry.opposite) - 0.001;
        };
        addRow(
            layout, capitalised(QString::fromLatin1(entry.key)), [this, key = entry.key] { return side(key); }, limit,
            0,
            [this, which = entry.side](double value) {
                edit([which, value](QJsonObject& s) { GuideEdits::setMargin(s, which, value); });
            });
    }
}

// Builds the scrolling panel of columns, rows and rulers. The two ruler boxes stay empty here;
// rebuildRulers() fills them from the settings. The pointers stored along the way also tell
// showValues() that these controls exist.
void GuideSettings::buildGuides(QVBoxLayout* outer)
{
    auto* scroll = new QScrollArea(this);
    scroll->setFixedHeight(300);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(10);
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto* fit = new QHBoxLayout;
    fit->addWidget(new QLabel(QStringLiteral("Fit to"), content));
    auto* group = new QButtonGroup(content);
    for (const bool margins : {true, false}) {
        auto* button = new QPushButton(margins ? QStringLiteral("Margins") : QStringLiteral("Page"), content);
        button->setCheckable(true);
        group->addButton(button);
        fit->addWidget(button);
        (margins ? m_fitMargins : m_fitPage) = button;
        connect(button, &QPushButton::clicked, this,
                [this, margins] { edit([margins](QJsonObject& s) { GuideEdits::setFitMargins(s, margins); }); });
    }
    layout->addLayout(fit);

    for (const Axis axis : {Axis::columns, Axis::rows}) {
        // The axis value is used directly as an array index here and elsewhere, so the two
        // enumerators must be 0 and 1.
        const int at = int(axis);
        const QString name = capitalised(QString::fromLatin1(axisKey(axis)));
        // The space the columns or rows share: a 600 wide page with side margins of 50 each has
        // 500 when fitted to the margins, and 600 when fitted to the page.
        const auto available = [this, axis] {
            const bool columns = axis == Axis::columns;
            const double extent = columns ? m_size.width() : m_size.height();
            const double margins = flag(m_settings, QLatin1StringView("fitMargins"))
                                       ? (columns ? side("left") + side("right") : side("top") + side("bottom"))
                                       : 0;
            return extent - margins;
        };
        auto* stepper = new QHBoxLayout;
        stepper->addWidget(new QLabel(name, content));
        stepper->addStretch();
        auto* counter = new QSpinBox(content);
        counter->setRange(1, 100);
        // Without this, typing 12 would submit an edit for 1 and another for 12.
        counter->setKeyboardTracking(false);
        counter->setAccessibleName(name);
        m_counters[at] = counter;
        connect(counter, &QSpinBox::valueChanged, this, [this, axis, available](int value) {
            edit([axis, value, space = available()](QJsonObject& s) { GuideEdits::setCount(s, axis, value, space); });
        });
        stepper->addWidget(counter);
        layout->addLayout(stepper);
        const QString gutter = axis == Axis::columns ? QStringLiteral("Column gutter") : QStringLiteral("Row gutter");
        const char* gapKey = axis == Axis::columns ? "columnGap" : "rowGap";
        addRow(
            layout, gutter, [this, gapKey] { return side(gapKey); },
            [this, axis, available] {
                // There is one gutter fewer than columns: six columns in 500 leave five gutters of
                // at most 499.999 / 5 = 99.9998. The floor of 1 avoids dividing by zero for a
                // single column.
                return (available() - 0.001)
                       / std::max(count(m_settings.value(QLatin1StringView(axisKey(axis)))) - 1, 1);
            },
            0,
            [this, axis](double value) {
                edit([axis, value](QJsonObject& s) { GuideEdits::setGutter(s, axis, value); });
            });
        auto* note = new QLabel(QStringLiteral("Reduce the margins or gutter to fit."), content);
        note->setStyleSheet(QStringLiteral("color: #FF9500;"));
        note->setWordWrap(true);
        m_notes[at] = note;
        layout->addWidget(note);
    }

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    for (const RulerAxis axis : {RulerAxis::vertical, RulerAxis::horizontal}) {
        const int at = int(axis);
        const QString name = capitalised(QString::fromLatin1(rulerKey(axis)));
        auto* head = new QHBoxLayout;
        head->addWidget(new QLabel(name, content));
        head->addStretch();
        auto* add = new QToolButton(content);
        add->setIcon(Icons::icon(QStringLiteral("plus")));
        add->setAccessibleName(QStringLiteral("Add ") + QString::fromLatin1(rulerKey(axis)) + QStringLiteral(" guide"));
        add->setToolTip(add->accessibleName());
        m_adds[at] = add;
        connect(add, &QToolButton::clicked, this, [this, axis] {
            const QSizeF size = m_size;
            edit([axis, size](QJsonObject& s) { GuideEdits::addRuler(s, axis, size.width(), size.height()); });
        });
        head->addWidget(add);
        layout->addLayout(head);
        // Stored before any row is added, because addRow() recognises ruler rows by comparing the
        // parent with these boxes.
        m_rulers[at] = new QWidget(content);
        auto* list = new QVBoxLayout(m_rulers[at]);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(10);
        layout->addWidget(m_rulers[at]);
    }
    layout->addStretch();
}

// Rebuilds the ruler fields only when the number of guides on an axis changes. Moving a guide
// keeps its field, and with it the focus, as the row reads its position by index. Without the
// ruler boxes there is nothing to do.
void GuideSettings::rebuildRulers()
{
    if (!m_rulers[0])
        return;
    qsizetype counts[2];
    for (const RulerAxis axis : {RulerAxis::vertical, RulerAxis::horizontal})
        counts[int(axis)] = m_settings.value(QLatin1StringView(rulerKey(axis))).toArray().size();
    if (counts[0] == m_rulerCounts[0] && counts[1] == m_rulerCounts[1])
        return;
    m_rulerCounts[0] = counts[0];
    m_rulerCounts[1] = counts[1];
    // The new rows have blank unit labels, so forgetting the shown unit makes showValues() write
    // it into them.
    m_shownUnit.clear();
    // Cleared before the fields are deleted, since a field that loses focus on its way out can
    // still report that editing finished, and commit() would then use its row.
    m_rulerRows.clear();
    for (const RulerAxis axis : {RulerAxis::vertical, RulerAxis::horizontal}) {
        const int at = int(axis);
        m_removes[at].clear();
        QWidget* box = m_rulers[at];
        // Deletes the widgets first; the loop after it removes the row layouts, which are layout
        // items and not child widgets. A click on a remove button gets here through the queued
        // refresh, so the button is not deleted inside its own signal.
        qDeleteAll(box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        auto* list = static_cast<QVBoxLayout*>(box->layout());
        while (QLayoutItem* item = list->takeAt(0))
            delete item;
        for (qsizetype i = 0; i < counts[at]; ++i) {
            const QString title = axis == RulerAxis::vertical ? QStringLiteral("X") : QStringLiteral("Y");
            addRow(
                list, title,
                [this, axis, i] {
                    return m_settings.value(QLatin1StringView(rulerKey(axis))).toArray().at(i).toDouble();
                },
                [this, axis] { return axis == RulerAxis::vertical ? m_size.width() : m_size.height(); }, 0,
                [this, axis, i](double value) {
                    edit([axis, i, value](QJsonObject& s) { GuideEdits::moveRuler(s, axis, i, value); });
                });
            auto* remove = new QToolButton(box);
            remove->setIcon(Icons::icon(QStringLiteral("minus.circle")));
            remove->setAccessibleName(QStringLiteral("Remove guide"));
            remove->setToolTip(remove->accessibleName());
            connect(remove, &QToolButton::clicked, this,
                    [this, axis, i] { edit([axis, i](QJsonObject& s) { GuideEdits::removeRuler(s, axis, i); }); });
            // addRow() has just appended its row as the last item, a QHBoxLayout, so the button
            // lands at the end of that row, after the unit label.
            static_cast<QHBoxLayout*>(list->itemAt(list->count() - 1)->layout())->addWidget(remove);
            m_removes[at].append(remove);
        }
    }
}

// Writes the settings into every control. The ruler rows are brought up to date first, so that new
// ones receive their values in the same pass.
void GuideSettings::showValues()
{
    rebuildRulers();
    const QSignalBlocker blockShow(m_show);
    m_show->setChecked(flag(m_settings, GuideKinds::rawValue(m_kind)));
    if (m_linked) {
        const QSignalBlocker block(m_linked);
        m_linked->setChecked(flag(m_settings, QLatin1StringView("linked")));
    }
    if (m_fitMargins) {
        const bool margins = flag(m_settings, QLatin1StringView("fitMargins"));
        m_fitMargins->setChecked(margins);
        m_fitPage->setChecked(!margins);
    }
    for (const Axis axis : {Axis::columns, Axis::rows}) {
        QSpinBox* counter = m_counters[int(axis)];
        if (!counter)
            continue;
        const int value = count(m_settings.value(QLatin1StringView(axisKey(axis))));
        {
            // setValue() emits valueChanged, which is connected to an edit; without the blocker,
            // merely showing a new count would change the document.
            const QSignalBlocker block(counter);
            counter->setValue(value);
        }
        const bool columns = axis == Axis::columns;
        const double extent = columns ? m_size.width() : m_size.height();
        const double margins = flag(m_settings, QLatin1StringView("fitMargins"))
                                   ? (columns ? side("left") + side("right") : side("top") + side("bottom"))
                                   : 0;
        const double gutter = side(columns ? "columnGap" : "rowGap");
        // The note appears when the gutters alone use up the space: six columns with gutters of
        // 100 need 5 * 100, which leaves nothing of 500. A gutter has no effect with a single
        // column, so its field is disabled then.
        m_notes[int(axis)]->setVisible((value - 1) * gutter >= extent - margins);
        if (QLineEdit* gap = field(columns ? QStringLiteral("Column gutter") : QStringLiteral("Row gutter")))
            gap->setEnabled(value != 1);
    }
    for (const RulerAxis axis : {RulerAxis::vertical, RulerAxis::horizontal})
        if (m_adds[int(axis)])
            m_adds[int(axis)]->setEnabled(m_settings.value(QLatin1StringView(rulerKey(axis))).toArray().size()
                                          <= kMaxRulers);
    // Dividing by the factor undoes the multiplication in saved(). Fields with unsaved typing are
    // left alone, so a refresh from elsewhere does not overwrite what the user is entering, and
    // equal text is not set again.
    const double unitFactor = factor();
    for (const std::vector<Row>* rows : {&m_rows, &m_rulerRows})
        for (const Row& row : *rows)
            if (!row.field->isModified()) {
                const QString shown = formatted(row.value() / unitFactor);
                if (row.field->text() != shown)
                    row.field->setText(shown);
            }
    if (m_unit != m_shownUnit) {
        m_shownUnit = m_unit;
        // Finds the labels by the object name that addRow() gives them, in both kinds of row.
        for (QLabel* unit : findChildren<QLabel*>(QStringLiteral("GuideUnit")))
            unit->setText(m_unit);
    }
    m_preview->update();
}

// Several rulers share the titles X and Y, so `index` picks among equal titles. It is lowered only
// when a title matches: "X" with index 1 skips the first X row and returns the second. The result
// is null when there are too few.
QLineEdit* GuideSettings::field(const QString& title, int index) const
{
    for (const std::vector<Row>* rows : {&m_rows, &m_rulerRows})
        for (const Row& row : *rows)
            if (row.title == title && index-- == 0)
                return row.field;
    return nullptr;
}

QSpinBox* GuideSettings::counter(GuideEdits::Axis axis) const { return m_counters[int(axis)]; }
QLabel* GuideSettings::fitNote(GuideEdits::Axis axis) const { return m_notes[int(axis)]; }
QAbstractButton* GuideSettings::addButton(GuideEdits::RulerAxis axis) const { return m_adds[int(axis)]; }
QList<QAbstractButton*> GuideSettings::removeButtons(GuideEdits::RulerAxis axis) const { return m_removes[int(axis)]; }

// Emitted on every hide, so the Done button and a click outside the popup both end in closed().
void GuideSettings::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace brevant
