/*
 * Lists the document's styles of one kind and runs actions on them for the current selection. The
 * rows of all kinds are fetched together into m_rows and filtered by m_kind for display, so
 * switching kind needs no new request. Each action goes through run(), which submits it, then
 * fetches the rows again and rebuilds the list. Row widgets are kept in m_shown under a key made
 * from the style's id and reused between rebuilds. The form below is written from the member state
 * by refreshForm(), which every rebuild ends with.
 */
#include "collaboration/PublicationStyles.h"

#include "collaboration/ListChange.h"
#include "collaboration/PlainLabel.h"
#include "collaboration/PublicationRequests.h"
#include "core/BrevantError.h"
#include "core/Icons.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"
#include "render/Colour.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevant::collaboration {

namespace {

// The integer part of a number the engine sent, 0 for anything that is no finite number.
qint64 wholeNumber(const QJsonValue& value)
{
    // A value that is not a number reads as 0. 3.9 becomes 3 and -2.5 becomes -2; the limits of
    // ±9.0e15 lie within the integers a double holds exactly and keep the cast to qint64 defined.
    const double number = value.toDouble(0);
    if (!std::isfinite(number))
        return 0;
    return static_cast<qint64>(std::clamp(std::trunc(number), -9.0e15, 9.0e15));
}

// The names of an "overrides" list, when it is a non-empty list of strings.
QStringList overrideNames(const QJsonValue& value)
{
    QStringList names;
    if (!value.isArray())
        return names;
    const QJsonArray list = value.toArray();
    for (const QJsonValue& item : list) {
        // One item that is not a string discards the names already collected, so a list is shown
        // whole or not at all.
        if (!item.isString())
            return {};
        names.append(item.toString());
    }
    return names;
}

QLabel* caption(const QString& text, QWidget* parent, bool secondary)
{
    QLabel* label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    // The captions lie on top of the row's apply button; letting the mouse through makes a click
    // on the text a click on the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QPixmap dot(const QColor& colour)
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 18, 18));
    return pixmap;
}

} // namespace

const std::array<QString, 4>& PublicationStyles::kinds()
{
    // The order is part of the contract: the segment buttons' ids are used as indices into this
    // list, both when one is clicked and when the current kind is ticked.
    static const std::array<QString, 4> list{QStringLiteral("paragraph"), QStringLiteral("character"),
                                             QStringLiteral("object"), QStringLiteral("swatch")};
    return list;
}

PublicationStyles::PublicationStyles(EditorModel* model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss))
{
    setMinimumSize(390, 380);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->setContentsMargins(20, 20, 20, 20);

    auto* header = new QHBoxLayout;
    header->addWidget(sheetTitle(QStringLiteral("Styles and Swatches"), this));
    header->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    header->addWidget(done);
    column->addLayout(header);

    QStringList kindTitles;
    // Iterates over copies, because the titles are capitalised in place and the shared list must
    // keep the lower-case kinds that are sent in requests.
    for (QString title : kinds()) {
        title[0] = title[0].toUpper();
        kindTitles.append(title);
    }
    m_segments = new QButtonGroup(this);
    column->addWidget(
        segmentedControl(kindTitles, QStringLiteral("kinds"), QStringLiteral("Style type"), m_segments, this));
    connect(m_segments, &QButtonGroup::idClicked, this, [this](int index) { setKind(kinds()[index]); });

    m_optionsIcon = Icons::icon(QStringLiteral("ellipsis.circle"));
    m_checkmark =
        QPixmap::fromImage(Icons::image(QStringLiteral("checkmark"), palette().color(QPalette::Highlight), 16));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("rows"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Made without a parent because setWidget() hands it to the scroll area, which then owns it.
    m_list = new QWidget;
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);

    m_nameField = new QLineEdit(this);
    m_nameField->setObjectName(QStringLiteral("name"));
    column->addWidget(m_nameField);
    // textEdited is sent for typing only, not for setText(), so refreshForm() can write the field
    // without coming back through setName().
    connect(m_nameField, &QLineEdit::textEdited, this, &PublicationStyles::setName);

    m_parentRow = new QWidget(this);
    auto* parentLayout = new QHBoxLayout(m_parentRow);
    parentLayout->setContentsMargins(0, 0, 0, 0);
    parentLayout->addWidget(plainLabel(QStringLiteral("Based on"), m_parentRow));
    m_parentChoice = new QComboBox(m_parentRow);
    m_parentChoice->setObjectName(QStringLiteral("basedOn"));
    m_parentChoice->setAccessibleName(QStringLiteral("Based on"));
    parentLayout->addWidget(m_parentChoice, 1);
    column->addWidget(m_parentRow);
    // activated is sent for the user's choice only. Refilling the box or setting its index in code
    // leaves m_parent as it is.
    connect(m_parentChoice, &QComboBox::activated, this,
            [this](int index) { m_parent = m_parentChoice->itemData(index).toString(); });

    m_messageLine = plainLabel(QString(), this);
    m_messageLine->setObjectName(QStringLiteral("message"));
    m_messageLine->setWordWrap(true);
    m_messageLine->setStyleSheet(QStringLiteral("color: red;"));
    column->addWidget(m_messageLine);

    m_create = new QPushButton(QStringLiteral("Create from Selection"), this);
    m_create->setObjectName(QStringLiteral("create"));
    // Keeps this button from becoming the dialog's default when it has the focus, so that role
    // stays with "Done".
    m_create->setAutoDefault(false);
    column->addWidget(m_create);
    // Every click makes a new id in upper case without braces, which becomes the id of the style
    // to create.
    connect(m_create, &QPushButton::clicked, this,
            [this] { run(QStringLiteral("create"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()); });

    // A text layer selected opens on its paragraph styles.
    if (m_model) {
        const std::optional<QJsonObject> selected = m_model->selected();
        if (selected && selected->value(QLatin1StringView("kind")).toString() == u"text")
            m_kind = QStringLiteral("paragraph");
    }
    // The rows have to be fetched before they are laid out. If fetching fails, the message it
    // leaves is shown by the refreshForm() at the end of rebuildRows().
    reload();
    rebuildRows();
}

QJsonArray PublicationStyles::ids() const
{
    if (!m_model)
        return {};
    QStringList selection(m_model->selectionIDs().begin(), m_model->selectionIDs().end());
    // With nothing selected the requests are about the page itself, so the list of ids is not
    // empty while there is a model.
    if (selection.isEmpty())
        return QJsonArray{m_model->pageID()};
    // Sorted so that the same selection gives the same request whatever order it was made in.
    std::sort(selection.begin(), selection.end());
    return QJsonArray::fromStringList(selection);
}

QList<QJsonObject> PublicationStyles::matching() const
{
    QList<QJsonObject> list;
    for (const QJsonValue& value : m_rows) {
        const QJsonObject row = value.toObject();
        const QJsonValue kind = row.value(QLatin1StringView("kind"));
        if (kind.isString() && kind.toString() == m_kind)
            list.append(row);
    }
    return list;
}

void PublicationStyles::setKind(const QString& kind)
{
    // Choosing the current kind again changes nothing, so a chosen parent and a message survive
    // it.
    if (kind == m_kind)
        return;
    m_kind = kind;
    // The parent is the id of a style of the kind being left and would not be in the new list. The
    // typed name is kept.
    m_parent.clear();
    m_message.clear();
    rebuildRows();
}

void PublicationStyles::setName(const QString& name)
{
    m_name = name;
    refreshForm();
}

void PublicationStyles::setParentStyle(const QString& id)
{
    m_parent = id;
    refreshForm();
}

void PublicationStyles::reload()
{
    if (!m_model)
        return;
    try {
        // Asks for the styles of every kind at once, in relation to the current ids. When the call
        // throws, the assignment does not happen and the previous rows stay listed beside the
        // message.
        m_rows = m_model->session().publication(QStringLiteral("styles"), m_model->document(), ids());
    } catch (const BrevantError& error) {
        m_message = error.message();
    }
}

// The one path for creating, applying, updating, resetting, detaching and removing. The id is that
// of an existing style, except for "create", which brings a new one.
void PublicationStyles::run(const QString& action, const QString& id)
{
    if (!m_model)
        return;
    QJsonObject options{{QStringLiteral("ids"), ids()},
                        {QStringLiteral("action"), action},
                        {QStringLiteral("id"), id},
                        {QStringLiteral("kind"), m_kind}};
    if (action == u"create") {
        options.insert(QStringLiteral("name"), m_name);
        options.insert(QStringLiteral("parent"), m_parent);
    }
    // The label becomes the title of the undo step: kind "paragraph" with action "create" gives
    // "Paragraph · create".
    const PublicationResult result =
        submit(*m_model, QStringLiteral("styleChanges"), options, styleLabel(m_kind, action));
    // Returns before anything is cleared, so the typed name and chosen parent are still there for
    // another try.
    if (result.outcome == PublicationResult::Outcome::failed) {
        setMessage(result.message);
        return;
    }
    // Whether or not anything changed, the form starts again over fresh rows.
    m_name.clear();
    m_parent.clear();
    // Cleared before reload(), not after, because reload() writes its own failure into m_message
    // and that has to stay visible.
    m_message.clear();
    reload();
    rebuildRows();
}

void PublicationStyles::setMessage(const QString& message)
{
    m_message = message;
    refreshForm();
}

// Makes only the parts common to all rows and connects them; the texts and the optional parts come
// from fillRow(). The handlers capture the id instead of the row's data, so they stay right when a
// kept row is filled again with newer values.
PublicationStyles::StyleRow PublicationStyles::buildRow(const QString& id)
{
    StyleRow shown;
    auto* widget = new QWidget(m_list);
    widget->setObjectName(QStringLiteral("style:") + id);
    shown.widget = widget;
    shown.line = new QHBoxLayout(widget);
    shown.line->setContentsMargins(0, 0, 0, 0);

    auto* apply = new QPushButton(widget);
    apply->setObjectName(QStringLiteral("apply"));
    apply->setFlat(true);
    apply->setAutoDefault(false);
    shown.apply = apply;
    shown.texts = new QVBoxLayout(apply);
    shown.texts->setContentsMargins(6, 4, 6, 4);
    shown.texts->setSpacing(1);
    shown.title = plainLabel(QString(), apply);
    shown.title->setObjectName(QStringLiteral("styleName"));
    QFont font = shown.title->font();
    font.setWeight(QFont::Medium);
    shown.title->setFont(font);
    shown.title->setAttribute(Qt::WA_TransparentForMouseEvents);
    shown.texts->addWidget(shown.title);
    shown.usage = caption(QString(), apply, true);
    shown.usage->setObjectName(QStringLiteral("usage"));
    shown.texts->addWidget(shown.usage);
    apply->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(apply, &QPushButton::clicked, this, [this, id] { run(QStringLiteral("apply"), id); });
    shown.line->addWidget(apply);
    shown.line->addStretch();

    auto* options = new QToolButton(widget);
    options->setObjectName(QStringLiteral("options"));
    options->setIcon(m_optionsIcon);
    options->setAccessibleName(QStringLiteral("Options"));
    options->setToolTip(QStringLiteral("Options"));
    options->setAutoRaise(true);
    // The menu is made when asked for: a list of hundreds of styles opens only one of them.
    connect(options, &QToolButton::clicked, this, [this, id, options] {
        QMenu* menu = optionsMenu(id);
        // The menu is a child of the sheet, so without this each opening would leave another menu
        // in memory until the sheet is destroyed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(options->mapToGlobal(QPoint(0, options->height())));
    });
    shown.options = options;
    shown.line->addWidget(options);
    return shown;
}

// Brings a new or a reused row in line with its data. The dot, the overrides line and the mark
// exist only while the data calls for them, so each is created, updated or deleted here, and its
// pointer is reset to null when it goes.
void PublicationStyles::fillRow(StyleRow& shown, const QJsonObject& row, QList<QWidget*>& appearing)
{
    // A part that comes into a row already shown is shown with the rows; the rest come with
    // their row.
    const auto appear = [&shown, &appearing](QWidget* part) {
        if (shown.widget->isVisible())
            appearing.append(part);
    };
    const QJsonValue values = row.value(QLatin1StringView("values"));
    if (m_kind == u"swatch" && values.isObject()) {
        const QString fill = values.toObject().value(QLatin1StringView("fill")).toString();
        if (!shown.dot) {
            shown.dot = new QLabel(shown.widget);
            shown.dot->setObjectName(QStringLiteral("dot"));
            shown.dot->setFixedSize(18, 18);
            shown.line->insertWidget(0, shown.dot);
            appear(shown.dot);
        }
        // The pixmap is drawn again only for another colour. The null test is for a new dot, whose
        // remembered fill can already equal the wanted one, for example when both are empty.
        if (shown.dotFill != fill || shown.dot->pixmap().isNull()) {
            shown.dot->setPixmap(dot(colorFromHex(fill)));
            shown.dotFill = fill;
        }
    } else if (shown.dot) {
        delete shown.dot;
        shown.dot = nullptr;
    }

    const QString name = row.value(QLatin1StringView("name")).toString();
    // Remembers whether any text or line changed, so that the button's size is worked out again
    // only when it has to be.
    bool resized = false;
    const auto setText = [&resized](QLabel* label, const QString& text) {
        if (label->text() != text) {
            label->setText(text);
            resized = true;
        }
    };
    if (shown.apply->accessibleName() != name)
        shown.apply->setAccessibleName(name);
    setText(shown.title, name);
    // With uses 3 and the parent name "Body" the line reads "3 linked · Based on Body"; without a
    // parent name it ends after "linked".
    QString usage = QString::number(wholeNumber(row.value(QLatin1StringView("uses")))) + QStringLiteral(" linked");
    const QString parentName = row.value(QLatin1StringView("parentName")).toString();
    if (!parentName.isEmpty())
        usage += QStringLiteral(" \u00B7 Based on ") + parentName;
    setText(shown.usage, usage);
    const QStringList overrides = overrideNames(row.value(QLatin1StringView("overrides")));
    if (!overrides.isEmpty()) {
        if (!shown.overrides) {
            shown.overrides = caption(QString(), shown.apply, false);
            shown.overrides->setObjectName(QStringLiteral("overrides"));
            shown.texts->addWidget(shown.overrides);
            appear(shown.overrides);
            resized = true;
        }
        setText(shown.overrides, QStringLiteral("Overrides \u00B7 ") + overrides.join(QStringLiteral(", ")));
    } else if (shown.overrides) {
        delete shown.overrides;
        shown.overrides = nullptr;
        resized = true;
    }
    // A push button takes its size hint from its own text and icon, not from a layout inside it.
    // Without this minimum the labels would not get the room they need; a new button starts with
    // an empty minimum and so always gets one.
    if (resized || shown.apply->minimumSize().isEmpty())
        shown.apply->setMinimumSize(shown.texts->sizeHint());

    if (wholeNumber(row.value(QLatin1StringView("linked"))) > 0) {
        if (!shown.mark) {
            shown.mark = new QLabel(shown.widget);
            shown.mark->setObjectName(QStringLiteral("checkmark"));
            shown.mark->setPixmap(m_checkmark);
            // Looked up because the dot shifts the positions: the options button is at index 2
            // without a dot and at 3 with one. The mark goes just before it, after the stretch,
            // and so sits at the right edge.
            shown.line->insertWidget(shown.line->indexOf(shown.options), shown.mark);
            appear(shown.mark);
        }
    } else if (shown.mark) {
        delete shown.mark;
        shown.mark = nullptr;
    }
}

// Builds the menu from the rows last fetched. Resetting and detaching are offered only when the
// style's "linked" count is above zero, the same condition that puts the checkmark in its row.
QMenu* PublicationStyles::optionsMenu(const QString& id)
{
    qint64 linked = 0;
    for (const QJsonObject& row : matching()) {
        if (row.value(QLatin1StringView("id")).toString() == id)
            linked = wholeNumber(row.value(QLatin1StringView("linked")));
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("optionsMenu"));
    const auto item = [this, menu, id](const QString& text, const QString& action) {
        menu->addAction(text, this, [this, id, action] { run(action, id); });
    };
    item(QStringLiteral("Update from Selection"), QStringLiteral("update"));
    if (linked > 0) {
        item(QStringLiteral("Reset Overrides"), QStringLiteral("reset"));
        item(QStringLiteral("Detach Selection"), QStringLiteral("detach"));
    }
    item(QStringLiteral("Remove Style"), QStringLiteral("remove"));
    return menu;
}

// Runs in this order: match the listed styles with existing rows, discard the rest, lay out again
// if the order changed, then refresh the kind buttons, the parent choices and the form. Unchanged
// rows keep their widgets and their place.
void PublicationStyles::rebuildRows()
{
    // The rows of styles still listed are kept and set again; only new styles get new
    // widgets, so a reload costs what changed in it.
    const QList<QJsonObject> rows = matching();
    QHash<QString, StyleRow> kept;
    kept.reserve(rows.size());
    QStringList order;
    order.reserve(rows.size());
    QHash<QString, int> repeats;
    QList<QWidget*> appearing;
    for (const QJsonObject& row : rows) {
        const QString id = row.value(QLatin1StringView("id")).toString();
        int& seen = repeats[id];
        // A repeated id still needs a row of its own: "A" listed twice gives the keys "A" and "A",
        // a null character, "1". The null character keeps the second from matching a style whose
        // id is "A1".
        const QString key = seen == 0 ? id : id + QChar(0) + QString::number(seen);
        ++seen;
        auto found = m_shown.find(key);
        StyleRow shown;
        if (found != m_shown.end()) {
            shown = *found;
            // Taken out of m_shown once reused, so that what remains after the loop is exactly the
            // rows whose styles are no longer listed.
            m_shown.erase(found);
        } else {
            shown = buildRow(id);
            appearing.append(shown.widget);
        }
        fillRow(shown, row, appearing);
        // Stored after fillRow(), since StyleRow is copied by value and fillRow() may change its
        // pointers. Storing it earlier would keep pointers to deleted labels.
        kept.insert(key, shown);
        order.append(key);
    }
    // What is left went from the list: out of the sheet at once, freed once the action
    // that got here has returned (one of its controls may have sent it).
    for (const StyleRow& gone : std::as_const(m_shown)) {
        gone.widget->hide();
        gone.widget->setParent(nullptr);
        gone.widget->deleteLater();
    }
    // Has to be compared before m_shownOrder is replaced below. The same order also means that no
    // row is new, so only parts added to kept rows can be appearing then.
    const bool sameRows = order == m_shownOrder;
    m_shown = std::move(kept);
    m_shownOrder = std::move(order);
    {
        // With the order unchanged, 8 appearing parts pass false and 9 pass true; a changed order
        // passes true whatever the number. The surrounding block ends this object before the form
        // is updated.
        ListChange change(m_list, !sameRows || appearing.size() > 8);
        change.show(appearing);
        if (!sameRows) {
            // One column of the rows in the listed order, filled before it is set so that
            // no row is looked for in it.
            delete m_list->layout();
            // The previous layout has to be gone by now, because a widget does not accept a second
            // one. Deleting a layout does not delete the widgets it arranged, so the kept rows
            // survive.
            auto* layout = new QVBoxLayout;
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(6);
            QList<QWidget*> widgets;
            widgets.reserve(m_shownOrder.size());
            for (const QString& key : std::as_const(m_shownOrder)) {
                // Each key in m_shownOrder was put into m_shown by the loop above, so the lookup
                // does not insert an empty row with a null widget.
                layout->addWidget(m_shown[key].widget);
                widgets.append(m_shown[key].widget);
            }
            // Takes up the spare height, so that a few rows stay together at the top.
            layout->addStretch();
            m_list->setLayout(layout);
            stackInOrder(m_list, widgets);
            // The keyboard reaches the rows after the form, in their order.
            QWidget* previous = m_create;
            for (const QString& key : std::as_const(m_shownOrder)) {
                const StyleRow& shown = m_shown[key];
                // Chains each row to the one before: create, first apply, first options, second
                // apply, and so on.
                QWidget::setTabOrder(previous, shown.apply);
                QWidget::setTabOrder(shown.apply, shown.options);
                previous = shown.options;
            }
        }
    }

    // Ticking a button in code does not send idClicked, so this does not lead back into setKind().
    for (int i = 0; i < int(kinds().size()); ++i) {
        if (kinds()[i] == m_kind)
            m_segments->button(i)->setChecked(true);
    }
    // Holds name and id in turn, so two styles make four entries. Comparing this flat list with
    // the last one tells whether the box must be filled again.
    QStringList parents;
    parents.reserve(rows.size() * 2);
    for (const QJsonObject& row : rows)
        parents << row.value(QLatin1StringView("name")).toString() << row.value(QLatin1StringView("id")).toString();
    // The count covers the first run without any styles, when both lists are empty and equal but
    // "No Parent" is still to be added.
    if (parents != m_parentItems || m_parentChoice->count() == 0) {
        m_parentChoice->clear();
        m_parentChoice->addItem(QStringLiteral("No Parent"), QString());
        for (qsizetype i = 0; i + 1 < parents.size(); i += 2)
            m_parentChoice->addItem(parents[i], parents[i + 1]);
        m_parentItems = std::move(parents);
    }
    refreshForm();
}

void PublicationStyles::refreshForm()
{
    m_nameField->setPlaceholderText(QStringLiteral("New ") + m_kind + QStringLiteral(" name"));
    // setText() moves the cursor to the end, so it is skipped while the field already holds the
    // name, as it does during typing.
    if (m_nameField->text() != m_name)
        m_nameField->setText(m_name);
    // Hidden when "No Parent" is the only entry, since there is nothing to choose.
    m_parentRow->setVisible(m_parentChoice->count() > 1);
    // An empty parent finds the first entry, whose data is empty; an id that is not listed gives
    // -1 and shows that entry too.
    const int chosen = m_parentChoice->findData(m_parent);
    m_parentChoice->setCurrentIndex(chosen < 0 ? 0 : chosen);
    m_messageLine->setText(m_message);
    m_messageLine->setVisible(!m_message.isEmpty());
    // A name of spaces alone keeps the button off. The trimming is for this test only; run() sends
    // the name as typed.
    m_create->setEnabled(!m_name.trimmed().isEmpty());
}

} // namespace brevant::collaboration
