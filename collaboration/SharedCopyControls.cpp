/*
 * Links words in text frames to named shared values and lists the places that use each name. The
 * form's fields are mirrored in members, which edit() combines with an optional row into one
 * request to the document session; the changes it returns go to the model as a transaction, and
 * refresh() then reloads the rows and rebuilds the frame list and the groups. The m_loading flag
 * marks changes the code itself makes to the frame list and the words field, so that their
 * handlers do not take them for the user's input. Errors from the session are kept in m_error and
 * shown under the buttons.
 */
#include "collaboration/SharedCopyControls.h"

#include "collaboration/PlainLabel.h"
#include "collaboration/ProductionPanel.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevant::collaboration {

namespace {

constexpr int kLabelGraphemes = 32;

QString production() { return QStringLiteral("production"); }

// A button title made from document text: "&" is no mnemonic.
QString buttonTitle(const QString& text)
{
    // Qt takes a single "&" in a button title as the mark of a shortcut key, so "Salt & Pepper"
    // has to be passed as "Salt && Pepper" to show as written.
    QString title = text;
    return title.replace(u'&', QStringLiteral("&&"));
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QPushButton* smallButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // In a dialog, an auto-default button could be pressed by the Enter key while the user is
    // typing in one of the line edits.
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Looking up an id that is not in the document gives an empty object, so a missing node counts as
// not live, just like a deleted one.
bool liveNode(const QJsonObject& node) { return !node.isEmpty() && !flag(node, QLatin1StringView("deleted")); }

} // namespace

// The tag is the value kept in m_format and sent with a request; the label is only for display and
// is read as UTF-8 because of its dashes. showState() compares against the tags "month" and "day",
// so renaming either of them must be done there too.
const SharedCopyControls::Format SharedCopyControls::kFormats[6] = {
    {"text", "Text"}, {"upper", "Uppercase"}, {"month", "February 1\u20135, 2027"}, {"day", "1 \u2013 5 FEBRUARY 2027"},
    {"dkk", "DKK"},   {"usd", "USD"},
};

QStringList SharedCopyControls::eligibleFrames(const QJsonObject& document)
{
    QStringList frames;
    for (auto it = document.begin(); it != document.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        // A frame that names a textFlowRoot is left out, and so is one whose page is deleted or
        // cannot be found.
        if (text(node, QLatin1StringView("kind")) != u"text" || !liveNode(node)
            || !text(node, QLatin1StringView("textFlowRoot")).isEmpty())
            continue;
        const QJsonObject page = document.value(text(node, QLatin1StringView("page"))).toObject();
        if (liveNode(page))
            frames.append(it.key());
    }
    // The table's keys come sorted already; sorting keeps the order a promise.
    std::sort(frames.begin(), frames.end());
    return frames;
}

SharedCopyControls::SharedCopyControls(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* form = new QFormLayout;
    column->addLayout(form);

    m_frames = new QComboBox(this);
    m_frames->setObjectName(QStringLiteral("frame"));
    form->addRow(QStringLiteral("Text frame"), m_frames);

    m_fragmentEdit = new QPlainTextEdit(this);
    m_fragmentEdit->setObjectName(QStringLiteral("fragment"));
    // Tab moves on to the next field; otherwise it would put a tab character into the words to
    // link.
    m_fragmentEdit->setTabChangesFocus(true);
    form->addRow(QStringLiteral("Words to link"), m_fragmentEdit);
    form->addRow(caption(
        QStringLiteral("Keep just the words to share. Leave line breaks and surrounding text outside this range."),
        this));

    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setObjectName(QStringLiteral("sharedName"));
    form->addRow(QStringLiteral("Shared name"), m_nameEdit);
    m_valueEdit = new QLineEdit(this);
    m_valueEdit->setObjectName(QStringLiteral("sharedValue"));
    form->addRow(QStringLiteral("Value"), m_valueEdit);
    m_formats = new QComboBox(this);
    m_formats->setObjectName(QStringLiteral("display"));
    for (const Format& format : kFormats)
        m_formats->addItem(QString::fromUtf8(format.label), QString::fromLatin1(format.tag));
    form->addRow(QStringLiteral("Display"), m_formats);
    m_dateHint = caption(QStringLiteral("Use 2027-02-01 or 2027-02-01/2027-02-05"), this);
    m_dateHint->setObjectName(QStringLiteral("dateHint"));
    form->addRow(m_dateHint);

    auto* buttons = new QHBoxLayout;
    m_link = smallButton(QStringLiteral("Link Range"), this);
    m_link->setObjectName(QStringLiteral("linkRange"));
    m_update = smallButton(QStringLiteral("Update Shared Value"), this);
    m_update->setObjectName(QStringLiteral("updateShared"));
    buttons->addWidget(m_link);
    buttons->addWidget(m_update);
    buttons->addStretch();
    column->addLayout(buttons);

    m_errorLabel = plainLabel(QString(), this);
    m_errorLabel->setObjectName(QStringLiteral("sharedError"));
    m_errorLabel->setWordWrap(true);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_errorLabel->setPalette(red);
    column->addWidget(m_errorLabel);
    m_artwork = caption(QStringLiteral("Check dates embedded in artwork separately."), this);
    m_artwork->setObjectName(QStringLiteral("artworkCaption"));
    column->addWidget(m_artwork);

    m_groups = new QWidget(this);
    m_groups->setObjectName(QStringLiteral("sharedGroups"));
    m_groupLayout = new QVBoxLayout(m_groups);
    m_groupLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_groups);

    // On first display the chosen frame is the selection when it can be linked; its text
    // is not loaded, so nothing is typed for the user.
    buildFrames();
    if (m_model) {
        const std::optional<QString> selected = m_model->selection();
        if (selected && eligibleFrames(m_model->document()).contains(*selected))
            m_frame = *selected;
    }
    // The frame list was filled before m_frame was chosen, so the index is set again here.
    // findData gives -1 for a frame that is not listed, which becomes entry 0, "Choose…".
    m_loading = true;
    m_frames->setCurrentIndex(std::max(0, m_frames->findData(m_frame)));
    m_loading = false;

    // The signals are connected only after the fields are filled, so building the form triggers no
    // handler. Later refills of the frame list do reach this one, and m_loading keeps them from
    // replacing the words the user has typed.
    connect(m_frames, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_loading)
            chooseFrame(m_frames->itemData(index).toString());
    });
    // The height must follow the text whoever set it, so it is fitted before the loading check.
    // Only typed text is stored here; setFragment() stores its own.
    connect(m_fragmentEdit, &QPlainTextEdit::textChanged, this, [this] {
        fitFragment();
        if (m_loading)
            return;
        m_fragment = m_fragmentEdit->toPlainText();
    });
    // textEdited is sent for typing but not for setText(), so code that fills the name or value
    // field must set m_name or m_value itself, as the group titles do.
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_name = text;
        showState();
    });
    connect(m_valueEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_value = text; });
    connect(m_formats, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_format = m_formats->itemData(index).toString();
        showState();
    });
    connect(m_link, &QPushButton::clicked, this, [this] { edit(QStringLiteral("bind"), {}); });
    connect(m_update, &QPushButton::clicked, this, [this] { edit(QStringLiteral("update"), {}); });
    fitFragment();
    showState();
    refresh();
}

// Clearing and refilling the list moves its current index several times, so m_loading stays on
// until the frame in m_frame is selected again. Each entry carries the frame's id as its data,
// which keeps frames with equal labels apart.
void SharedCopyControls::buildFrames()
{
    m_loading = true;
    m_frames->clear();
    m_frames->addItem(QStringLiteral("Choose\u2026"), QString());
    if (m_model) {
        const QJsonObject document = m_model->document();
        for (const QString& id : eligibleFrames(document)) {
            const QJsonObject node = document.value(id).toObject();
            const QJsonObject page = document.value(text(node, QLatin1StringView("page"))).toObject();
            const QString label =
                text(page, QLatin1StringView("name")) + QStringLiteral(" \u00B7 ")
                + text(node, QLatin1StringView("name")) + QStringLiteral(" \u00B7 ")
                + ProductionPanel::firstGraphemes(text(node, QLatin1StringView("text")), kLabelGraphemes);
            m_frames->addItem(label, id);
        }
    }
    m_frames->setCurrentIndex(std::max(0, m_frames->findData(m_frame)));
    m_loading = false;
}

// Puts the whole text of the frame into the words field, for the user to cut down to the part that
// is to be shared.
void SharedCopyControls::chooseFrame(const QString& id)
{
    m_frame = id;
    const QJsonObject node = m_model ? m_model->document().value(id).toObject() : QJsonObject();
    setFragment(text(node, QLatin1StringView("text")));
    showState();
}

void SharedCopyControls::setFragment(const QString& text)
{
    m_fragment = text;
    m_loading = true;
    m_fragmentEdit->setPlainText(text);
    m_loading = false;
}

// The plain text layout gives the document's height in lines, not pixels. With 7 wrapped lines, a
// line spacing of 16, a document margin of 4 and a frame width of 1, the field is 4 * 16 + 8 + 2 =
// 74 pixels high and may scroll. An empty text still gets one line.
void SharedCopyControls::fitFragment()
{
    // One to four lines of the text as wrapped; beyond that it scrolls.
    const int wrapped = int(m_fragmentEdit->document()->size().height());
    const int lines = std::clamp(wrapped, 1, 4);
    m_fragmentEdit->setVerticalScrollBarPolicy(wrapped > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int margin = int(std::ceil(2 * m_fragmentEdit->document()->documentMargin()));
    m_fragmentEdit->setFixedHeight(lines * m_fragmentEdit->fontMetrics().lineSpacing() + margin
                                   + 2 * m_fragmentEdit->frameWidth());
}

void SharedCopyControls::setError(const QString& text)
{
    m_error = text;
    showState();
}

// Brings the hints, buttons and error line in step with the members. It does not watch them, so
// whatever changes m_name, m_frame, m_format or m_error has to call it afterwards.
void SharedCopyControls::showState()
{
    m_dateHint->setVisible(m_format == u"month" || m_format == u"day");
    m_link->setEnabled(!m_frame.isEmpty());
    m_update->setEnabled(!m_name.isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    bool artwork = false;
    if (m_model) {
        const QJsonObject document = m_model->document();
        // One live image anywhere in the document is enough to show the reminder, so the loop ends
        // at the first.
        for (auto it = document.begin(); it != document.end() && !artwork; ++it) {
            const QJsonObject node = it.value().toObject();
            artwork = text(node, QLatin1StringView("kind")) == u"image" && liveNode(node);
        }
    }
    m_artwork->setVisible(artwork);
}

void SharedCopyControls::refresh()
{
    if (!m_model)
        return;
    try {
        m_rows = m_model->session().publication(production(), m_model->document(),
                                                QJsonObject{{QStringLiteral("action"), QStringLiteral("sharedRows")}});
    } catch (const BrevantError& error) {
        // On failure the rows, frame list and groups from the last successful load stay in place
        // under the error.
        setError(error.message());
        return;
    }
    buildFrames();
    buildGroups();
    showState();
}

// Serves both the form's buttons, which pass an empty row, and the buttons of a listed member. A
// row's own id and name win over the chosen frame and the typed name; value and format always come
// from the form.
void SharedCopyControls::edit(const QString& mode, const QJsonObject& row)
{
    if (!m_model)
        return;
    const QString rowID = text(row, QLatin1StringView("id"));
    const QString id = rowID.isEmpty() ? m_frame : rowID;
    const QString rowName = text(row, QLatin1StringView("name"));
    // A lost place of the chosen frame is found again by the words typed for it.
    const bool lost = row.contains(QLatin1StringView("start")) && number(row, QLatin1StringView("start"), 0) < 0;
    // The words field belongs to the chosen frame, so its text is of no use for a row in another
    // frame. With a row of frame "a" whose start is -1, the words are sent if "a" is the chosen
    // frame; if "b" is chosen, an empty fragment goes out.
    const bool sendFragment = mode == u"bind" || (lost && rowID == m_frame);
    const QJsonObject options{{QStringLiteral("action"), QStringLiteral("sharedCopy")},
                              {QStringLiteral("id"), id},
                              {QStringLiteral("mode"), mode},
                              {QStringLiteral("name"), rowName.isEmpty() ? m_name : rowName},
                              {QStringLiteral("fragment"), sendFragment ? m_fragment : QString()},
                              {QStringLiteral("value"), m_value},
                              {QStringLiteral("format"), m_format}};
    // The model drops a command on a view-only document without a word: say so here.
    if (m_model->readOnly()) {
        setError(QStringLiteral("This document is view-only."));
        return;
    }
    QJsonArray changes;
    try {
        changes = m_model->session().publication(production(), m_model->document(), options);
    } catch (const BrevantError& error) {
        setError(error.message());
        return;
    }
    // An empty list means there is nothing to change, so no command is sent, but the form is still
    // refreshed below.
    if (!changes.isEmpty())
        m_model->command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                                     {QStringLiteral("changes"), changes},
                                     {QStringLiteral("label"), QStringLiteral("Edit shared text")}});
    // The old error is cleared before the refresh, not after it, so that an error from the refresh
    // itself stays visible.
    m_error.clear();
    refresh();
    // The command may have changed the frame's text, so the field is loaded again from the
    // document. This also replaces the words the user had narrowed it to.
    setFragment(text(m_model->document().value(m_frame).toObject(), QLatin1StringView("text")));
    showState();
}

void SharedCopyControls::buildGroups()
{
    // A row's button may be what asked for this: the old lines go once it has returned.
    while (QLayoutItem* item = m_groupLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old lines are hidden at once to keep them
            // from showing beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are freed
        // separately.
        delete item;
    }
    // The map lists the groups in ascending order of name, while the rows inside a group keep the
    // order of m_rows.
    QMap<QString, QList<QJsonObject>> groups;
    for (const QJsonValue& value : std::as_const(m_rows)) {
        const QJsonObject row = value.toObject();
        groups[text(row, QLatin1StringView("name"))].append(row);
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        m_groupLayout->addWidget(group(it.key(), it.value()));
}

// Builds the title and member lines of one shared name. The members must not be empty, since
// front() is used when none of them is linked; buildGroups() makes a group only when it has a row
// to put in it.
QWidget* SharedCopyControls::group(const QString& name, const QList<QJsonObject>& members)
{
    auto* box = new QWidget(m_groups);
    box->setObjectName(QStringLiteral("sharedGroup"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 6);
    const auto linked = [](const QJsonObject& row) {
        return !flag(row, QLatin1StringView("local")) && !flag(row, QLatin1StringView("locked"));
    };
    // The title counts pages, not rows: three linked rows on two pages, with a local one on a
    // third, read "2 linked layouts". Local and locked rows are not counted, so the number can be
    // 0.
    QSet<QString> pages;
    const QJsonObject* first = nullptr;
    for (const QJsonObject& row : members) {
        if (!linked(row))
            continue;
        pages.insert(text(row, QLatin1StringView("page")));
        if (!first)
            first = &row;
    }
    // The value offered by the title comes from a linked row where there is one, since a local row
    // may show something else.
    if (!first)
        first = &members.front();
    auto* title = smallButton(buttonTitle(name + QStringLiteral(" \u00B7 ") + QString::number(pages.size())
                                          + QStringLiteral(" linked layouts")),
                              box);
    title->setObjectName(QStringLiteral("groupTitle"));
    const QString value = text(*first, QLatin1StringView("value"));
    // Clicking the title only copies the name and value into the form; nothing changes in the
    // document until a button there is pressed. The strings are captured by value because the
    // members are gone by then.
    connect(title, &QPushButton::clicked, this, [this, name, value] {
        m_name = name;
        m_value = value;
        m_nameEdit->setText(name);
        m_valueEdit->setText(value);
        showState();
    });
    column->addWidget(title);

    const QJsonObject document = m_model ? m_model->document() : QJsonObject();
    for (const QJsonObject& row : members) {
        auto* line = new QWidget(box);
        line->setObjectName(QStringLiteral("sharedMember"));
        auto* items = new QHBoxLayout(line);
        items->setContentsMargins(12, 0, 0, 0);
        const QJsonObject page = document.value(text(row, QLatin1StringView("page"))).toObject();
        QLabel* pageName = plainLabel(text(page, QLatin1StringView("name")), line);
        pageName->setObjectName(QStringLiteral("memberPage"));
        QLabel* shown = plainLabel(text(row, QLatin1StringView("shown")), line);
        shown->setObjectName(QStringLiteral("memberShown"));
        // Ignoring the label's own width keeps a long text from widening the panel; it takes the
        // space that the page name and the buttons leave.
        shown->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        items->addWidget(pageName);
        items->addWidget(shown, 1);
        // A locked member gets no buttons, so it cannot be changed from this list.
        if (flag(row, QLatin1StringView("locked"))) {
            QLabel* locked = plainLabel(QStringLiteral("Locked"), line);
            locked->setObjectName(QStringLiteral("memberLocked"));
            items->addWidget(locked);
        } else {
            const bool local = flag(row, QLatin1StringView("local"));
            auto* connectButton =
                smallButton(local ? QStringLiteral("Reconnect") : QStringLiteral("Edit Here Only"), line);
            connectButton->setObjectName(local ? QStringLiteral("reconnect") : QStringLiteral("editHereOnly"));
            const QString mode = local ? QStringLiteral("reconnect") : QStringLiteral("local");
            // The row is captured by value because edit() replaces m_rows while it runs.
            connect(connectButton, &QPushButton::clicked, this, [this, mode, row] { edit(mode, row); });
            auto* unlink = smallButton(QStringLiteral("Unlink"), line);
            unlink->setObjectName(QStringLiteral("unlink"));
            connect(unlink, &QPushButton::clicked, this, [this, row] { edit(QStringLiteral("unlink"), row); });
            items->addWidget(connectButton);
            items->addWidget(unlink);
        }
        column->addWidget(line);
    }
    return box;
}

} // namespace brevant::collaboration
