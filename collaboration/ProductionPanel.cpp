/*
 * Builds the tools sheet, switches its sections and turns the Editorial controls into requests on
 * the document. The constructor makes all six pages once, then shows the chosen section and
 * refreshes the enabled states. Controls write into the shared m_state as the user edits, and the
 * buttons pack that state into a JSON object for run(), which submits it and either dismisses the
 * sheet or shows a message. History, Libraries and Links differ: their content is thrown away and
 * rebuilt by showSection() at each switch, through factories that all panels share. Model changes
 * come back through a queued refresh().
 */
#include "collaboration/ProductionPanel.h"

#include "collaboration/PlainLabel.h"
#include "collaboration/PublicationRequests.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant::collaboration {

namespace {

// A function-local static is made on first use, so a factory can be registered during static
// initialisation in any order. It starts empty and tests false, which showSection() checks before
// calling it.
ProductionPanel::BrowserFactory& versionBrowser()
{
    static ProductionPanel::BrowserFactory factory;
    return factory;
}

ProductionPanel::ResourceFactory& resourcePanel()
{
    static ProductionPanel::ResourceFactory factory;
    return factory;
}

// The colour comes from a palette role and not a fixed value, so the text follows the current
// theme.
QLabel* secondary(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The list picker's items: title and the value sent.
struct ListItem {
    const char* title;
    const char* value;
};
// The unchanged item has to stay first: the picker starts on row 0 and m_state.listStyle starts
// empty, and they agree only in that order. "none" is a real request to remove the list, unlike
// the empty value.
constexpr ListItem kListItems[] = {
    {"Unchanged", ""}, {"Bullets", "bullet"}, {"Numbered", "number"}, {"Remove List", "none"}};

} // namespace

// A new factory takes effect the next time a section is shown; a view already on screen stays as
// it is.
void ProductionPanel::setVersionBrowser(BrowserFactory factory) { versionBrowser() = std::move(factory); }

void ProductionPanel::setResourcePanel(ResourceFactory factory) { resourcePanel() = std::move(factory); }

// Indexed by the Section enum, so the order must match it. The titles also end up in the object
// names, such as "section:Formats".
const std::array<QString, ProductionPanel::kSections>& ProductionPanel::sectionTitles()
{
    static const std::array<QString, kSections> titles{QStringLiteral("Colour"),    QStringLiteral("Editorial"),
                                                       QStringLiteral("Formats"),   QStringLiteral("History"),
                                                       QStringLiteral("Libraries"), QStringLiteral("Links")};
    return titles;
}

ProductionPanel::ProductionPanel(EditorModel* model, int section, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss))
{
    // An unknown number such as -1 or 6 falls back to 0, Colour. The state is set directly because
    // setSection() would touch pages that do not exist yet.
    m_state.section = section >= 0 && section < kSections ? section : 0;
    setMinimumSize(480, 480);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(18, 18, 18, 18);

    auto* header = new QHBoxLayout;
    header->addWidget(sheetTitle(QStringLiteral("Production Tools"), this));
    header->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("done"));
    done->setAutoDefault(false);
    // Escape acts as a click on Done. With auto-default off, Return in a text field of a dialog
    // does not press it as well.
    done->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_dismiss)
            m_dismiss();
    });
    header->addWidget(done);
    column->addLayout(header);

    m_segments = new QButtonGroup(this);
    column->addWidget(segmentedControl(QStringList(sectionTitles().begin(), sectionTitles().end()),
                                       QStringLiteral("sections"), QStringLiteral("Section"), m_segments, this));

    m_pages = new QStackedWidget(this);
    for (int i = 0; i < kSections; ++i) {
        // Pages are added in enum order, so a section's number is also its index in the stack;
        // showSection() relies on that.
        QWidget* page = i == editorial ? buildEditorial()
                        : i == colour  ? buildColour()
                        : i == formats ? buildFormats()
                                       : new QWidget(m_pages);
        // The Editorial and Formats forms themselves carry the name: they are what a
        // read-only document disables.
        (i == editorial ? m_editorial
         : i == formats ? m_formats
                        : page)
            ->setObjectName(QStringLiteral("section:") + sectionTitles()[i]);
        // These three start empty and get their content in showSection(), which expects a
        // QVBoxLayout on each of them.
        if (i != editorial && i != colour && i != formats) {
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        m_holders[i] = page;
        m_pages->addWidget(page);
    }
    column->addWidget(m_pages, 1);

    // setMessage() uses this label without a null check, so it must not be reached while the pages
    // above are being built.
    m_message = secondary(QString(), this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->hide();
    column->addWidget(m_message);

    connect(m_segments, &QButtonGroup::idClicked, this, &ProductionPanel::setSection);
    // Queued, so a refresh reads the document once the emitting code has finished. Having this
    // object as receiver also ends the connection when the sheet is destroyed.
    if (m_model)
        connect(m_model, &EditorModel::willChange, this, &ProductionPanel::refresh, Qt::QueuedConnection);
    showSection();
    refresh();
}

QWidget* ProductionPanel::buildEditorial()
{
    // Five sections outgrow the sheet, so the form scrolls.
    auto* scroll = new QScrollArea(m_pages);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_editorial = new QWidget(scroll);
    auto* column = new QVBoxLayout(m_editorial);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* document = new QGroupBox(QStringLiteral("Document"), m_editorial);
    auto* documentForm = new QFormLayout(document);
    m_find = new QLineEdit(document);
    m_find->setObjectName(QStringLiteral("find"));
    m_replacement = new QLineEdit(document);
    m_replacement->setObjectName(QStringLiteral("replacement"));
    m_replaceAll = new QPushButton(QStringLiteral("Replace All in Unlocked Stories"), document);
    m_replaceAll->setObjectName(QStringLiteral("replaceAll"));
    m_replaceAll->setAutoDefault(false);
    documentForm->addRow(QStringLiteral("Find"), m_find);
    documentForm->addRow(QStringLiteral("Replace with"), m_replacement);
    documentForm->addRow(m_replaceAll);
    column->addWidget(document);
    // textEdited reports typing only, not setText(). The refresh is needed because the replace
    // button is enabled only while there is something to find.
    connect(m_find, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.find = text;
        refresh();
    });
    // No refresh here: an empty replacement is allowed and does not affect the button.
    connect(m_replacement, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.replacement = text; });
    connect(m_replaceAll, &QPushButton::clicked, this, &ProductionPanel::replaceAll);

    m_storyGroup = new QGroupBox(QStringLiteral("Selected Story"), m_editorial);
    m_storyGroup->setObjectName(QStringLiteral("selectedStory"));
    auto* storyForm = new QFormLayout(m_storyGroup);
    m_grid = new QLineEdit(m_storyGroup);
    m_grid->setObjectName(QStringLiteral("baselineSpacing"));
    m_grid->setValidator(new QDoubleValidator(m_grid));
    m_keep = new QCheckBox(QStringLiteral("Keep paragraphs together"), m_storyGroup);
    m_keep->setObjectName(QStringLiteral("keepParagraphs"));
    m_widows = new QCheckBox(QStringLiteral("Avoid single lines at breaks"), m_storyGroup);
    m_widows->setObjectName(QStringLiteral("avoidWidows"));
    m_list = new QComboBox(m_storyGroup);
    m_list->setObjectName(QStringLiteral("list"));
    for (const ListItem& item : kListItems)
        m_list->addItem(QString::fromLatin1(item.title), QString::fromLatin1(item.value));
    m_applyStory = new QPushButton(QStringLiteral("Apply to Story"), m_storyGroup);
    m_applyStory->setObjectName(QStringLiteral("applyToStory"));
    m_applyStory->setAutoDefault(false);
    storyForm->addRow(QStringLiteral("Baseline spacing"), m_grid);
    storyForm->addRow(m_keep);
    storyForm->addRow(m_widows);
    storyForm->addRow(QStringLiteral("List"), m_list);
    storyForm->addRow(m_applyStory);
    column->addWidget(m_storyGroup);
    column->addWidget(buildPortable(m_editorial));
    column->addWidget(buildCell(m_editorial));
    column->addWidget(buildTable(m_editorial));
    column->addStretch();

    // The story's settings as the document holds them when the sheet shows; the list
    // change always starts as "Unchanged".
    if (const std::optional<QString> id = story(); id && m_model) {
        const QJsonObject node = m_model->document().value(*id).toObject();
        if (!node.isEmpty()) {
            m_state.grid = number(node, QLatin1StringView("gridStep"), 0);
            m_state.keep = flag(node, QLatin1StringView("keepParagraph"));
            m_state.widows = flag(node, QLatin1StringView("avoidWidows"));
        }
    }
    m_grid->setText(QLocale().toString(m_state.grid));
    m_keep->setChecked(m_state.keep);
    m_widows->setChecked(m_state.widows);
    // Text is read with the same locale that wrote it, so a decimal comma survives. Text that is
    // no number leaves the last good value: emptying the field in one go after 12 keeps 12.
    connect(m_grid, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const double value = QLocale().toDouble(text, &ok);
        if (ok)
            m_state.grid = value;
    });
    connect(m_keep, &QCheckBox::toggled, this, [this](bool on) { m_state.keep = on; });
    connect(m_widows, &QCheckBox::toggled, this, [this](bool on) { m_state.widows = on; });
    // The state takes the item's value and not its title, so "Numbered" is sent as "number".
    connect(m_list, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_state.listStyle = m_list->itemData(index).toString(); });
    connect(m_applyStory, &QPushButton::clicked, this, &ProductionPanel::applyToStory);
    scroll->setWidget(m_editorial);
    return scroll;
}

std::optional<QString> ProductionPanel::story() const
{
    if (!m_model)
        return std::nullopt;
    const std::optional<QJsonObject> selected = m_model->selected();
    if (!selected || text(*selected, QLatin1StringView("kind")) != u"text")
        return std::nullopt;
    const QString root = text(*selected, QLatin1StringView("textFlowRoot"));
    // A frame in a chain names the chain's first frame here, so the settings are read from and
    // sent to that one node. An empty value means the selected node stands for itself.
    if (!root.isEmpty())
        return root;
    return m_model->selection();
}

// Choosing the section already on show does nothing, so an embedded view is not rebuilt by a
// second click. That is also why the constructor calls showSection() directly.
void ProductionPanel::setSection(int section)
{
    if (section < 0 || section >= kSections || section == m_state.section)
        return;
    m_state.section = section;
    showSection();
}

void ProductionPanel::showSection()
{
    const int shown = m_state.section;
    // The embedded views keep their state only while their section shows: each choice of
    // one builds it anew.
    for (int i : {int(history), int(libraries), int(links)}) {
        QLayout* layout = m_holders[i]->layout();
        // takeAt() hands over the layout item but does not delete its widget, so both are deleted.
        // The stretch item has no widget, and deleting null is harmless.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // All three holders are emptied before this point, so a view left behind is destroyed and
        // not merely hidden.
        if (i != shown)
            continue;
        QWidget* content = nullptr;
        // Links needs only a model and a factory, while the other two need a live, hosted
        // document. A missing factory, or one that returns null, leaves the page blank.
        if (i == links) {
            if (resourcePanel() && m_model)
                content = resourcePanel()(m_model, m_holders[i]);
        } else if (m_model && m_model->live() && m_model->live()->hosted()) {
            // One factory serves both sections; the flag is true for Libraries and false for
            // History.
            if (versionBrowser())
                content = versionBrowser()(m_model, i == libraries, m_holders[i]);
        } else {
            content = secondary(QStringLiteral("Open a hosted document to browse saved versions."), m_holders[i]);
            content->setObjectName(QStringLiteral("hostedOnly"));
        }
        if (content)
            layout->addWidget(content);
        // Added even without content, to keep what there is at the top. The cast is needed because
        // QLayout itself has no addStretch().
        static_cast<QVBoxLayout*>(layout)->addStretch();
    }
    // Checking a button from code does not emit idClicked, so this does not lead back into
    // setSection(). It is needed when the section was chosen by code and not by a click.
    if (QAbstractButton* segment = m_segments->button(shown))
        segment->setChecked(true);
    // The switch comes after the content is in place, so a new view appears complete. Switching to
    // Formats on a visible sheet also fires its form's show callback, which updates the preview.
    m_pages->setCurrentIndex(shown);
    if (shown == colour)
        render();
}

// Brings what is enabled and visible in line with the document and the selection. It runs at
// construction, after model changes and on each edit of the find text.
void ProductionPanel::refresh()
{
    if (!m_model)
        return;
    const bool readOnly = m_model->readOnly();
    m_editorial->setEnabled(!readOnly);
    m_replaceAll->setEnabled(!m_state.find.isEmpty());
    const std::optional<QString> id = story();
    // The group is hidden, not just disabled, when no text story is selected. With one, the lock
    // is read from the node that story() names, which in a chain is the first frame and may not be
    // the selected one.
    m_storyGroup->setVisible(id.has_value());
    if (id)
        m_applyStory->setEnabled(!flag(m_model->document().value(*id).toObject(), QLatin1StringView("locked")));
    refreshEditorial();
    refreshColour();
}

// An empty message hides the label, so it takes no room at the bottom of the sheet.
void ProductionPanel::setMessage(const QString& message)
{
    m_state.message = message;
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

void ProductionPanel::run(const QJsonObject& options)
{
    if (!m_model)
        return;
    // Any outcome other than submitted keeps the sheet open with its settings, so the user can
    // change them and try again.
    const PublicationResult result = submit(*m_model, QStringLiteral("production"), options, productionLabel(options));
    if (result.outcome != PublicationResult::Outcome::submitted) {
        setMessage(result.message);
        return;
    }
    // An adapt request carries the id of the page it makes, so the new page can be chosen once the
    // changes are in. Other actions leave the current page alone.
    if (options.value(QLatin1StringView("action")).toString() == u"adapt")
        m_model->choosePage(options.value(QLatin1StringView("id")).toString(), true);
    // Stays last: the callback closes the sheet and may destroy this object, so no member should
    // be used after it.
    if (m_dismiss)
        m_dismiss();
}

// Repeats the test that disables the button, because this method is public and can be called
// without it.
void ProductionPanel::replaceAll()
{
    if (m_state.find.isEmpty())
        return;
    run(QJsonObject{{QStringLiteral("action"), QStringLiteral("replace")},
                    {QStringLiteral("find"), m_state.find},
                    {QStringLiteral("replacement"), m_state.replacement}});
}

// Sends the settings together, whether edited or not. Only the list has a value for no change, the
// empty string. Without a text story selected nothing is sent.
void ProductionPanel::applyToStory()
{
    const std::optional<QString> id = story();
    if (!id)
        return;
    run(QJsonObject{{QStringLiteral("action"), QStringLiteral("formatStory")},
                    {QStringLiteral("id"), *id},
                    {QStringLiteral("gridStep"), m_state.grid},
                    {QStringLiteral("keepParagraph"), m_state.keep},
                    {QStringLiteral("avoidWidows"), m_state.widows},
                    {QStringLiteral("list"), m_state.listStyle}});
}

} // namespace brevant::collaboration
