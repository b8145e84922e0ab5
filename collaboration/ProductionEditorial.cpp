// The Editorial section's portable typography and table tools: each control only builds
// the options of one production request; the engine computes what changes.
#include "collaboration/PlainLabel.h"
#include "collaboration/ProductionPanel.h"
#include "core/NodeAccess.h"
#include "model/EditorModel.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <iterator>

namespace brevant::collaboration {

namespace {

// The typeface choices: title and the family sent ("" keeps the current fonts).
struct Typeface {
    const char* title;
    // buildPortable stores it as the item's data, and usePortableType sends it as "family" when
    // turning the feature on.
    const char* family;
};
constexpr Typeface kTypefaces[] = {
    {"Keep Current Fonts", ""}, {"DM Sans", "DM Sans"}, {"Source Serif 4", "Source Serif 4"}, {"Manrope", "Manrope"}};

// The cell buttons, each bound to its operation once.
struct CellButton {
    const char* title;
    // The object name by which the button can be found; it is not shown to the user.
    const char* name;
    // Goes into the request unchanged. cellEdit also looks at its ending: a name ending in "Row"
    // sends the row height, any other the column width.
    const char* operation;
    // Becomes a dynamic property of the button in buildCell, set for the deleting operations
    // alone.
    bool destructive;
};
// buildCell places the buttons by index: 0 and 1 share the first row, 2 and 3 stand beside the
// height and width fields, 4 and 5 form the last row. Reordering the entries moves buttons next to
// the wrong field.
constexpr CellButton kCellButtons[] = {
    {"Insert Row Below", "insertRowBelow", "addRow", false},
    {"Insert Column After", "insertColumnAfter", "addColumn", false},
    {"Set Height", "setHeight", "resizeRow", false},
    {"Set Width", "setWidth", "resizeColumn", false},
    {"Delete Row", "deleteRow", "removeRow", true},
    {"Delete Column", "deleteColumn", "removeColumn", true},
};

// A fresh random UUID in upper case, with hyphens but no braces.
QString newToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A "portableType" that is the Boolean true; any other value counts as off.
bool portable(const QJsonObject& node) { return node.value(u"portableType").toBool(false); }

// A locale decimal field that writes the value it parses into `target`.
QLineEdit* decimalField(const char* name, double* target, QWidget* parent)
{
    // The target receives what the user types, keystroke by keystroke: typing 120 stores 1, 12 and
    // then 120. Text set by code, as in loadCell, does not emit textEdited. The pointer is kept by
    // the connection, so the target must outlive the field's use.
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setValidator(new QDoubleValidator(field));
    QObject::connect(field, &QLineEdit::textEdited, field, [target](const QString& text) {
        bool ok = false;
        const double value = QLocale().toDouble(text, &ok);
        // Text that is no number, such as an emptied field, leaves the last parsed value in the
        // target.
        if (ok)
            *target = value;
    });
    return field;
}

} // namespace

// Builds the widgets and their connections; the text of m_portableOn, the visibility of
// m_portableOff and that of the scope row are left to refreshEditorial, because they depend on the
// document and the selected story.
QGroupBox* ProductionPanel::buildPortable(QWidget* parent)
{
    m_portableGroup = new QGroupBox(QStringLiteral("Portable Typography"), parent);
    m_portableGroup->setObjectName(QStringLiteral("portableTypography"));
    auto* form = new QFormLayout(m_portableGroup);
    m_applyTo = new QComboBox(m_portableGroup);
    m_applyTo->setObjectName(QStringLiteral("applyTo"));
    // The item data is the value for m_state.allStories, so the handler does not depend on the
    // order of the items.
    m_applyTo->addItem(QStringLiteral("Selected Story"), false);
    m_applyTo->addItem(QStringLiteral("All Stories"), true);
    m_typeface = new QComboBox(m_portableGroup);
    m_typeface->setObjectName(QStringLiteral("typeface"));
    for (const Typeface& item : kTypefaces)
        m_typeface->addItem(QString::fromLatin1(item.title), QString::fromLatin1(item.family));
    QLabel* explanation = plainLabel(QStringLiteral("Use shared outlines across devices. Text stays editable in Vesk "
                                                    "and loses search in PDFs. Choosing a family replaces all fonts "
                                                    "in scope. Check for reflow after applying."),
                                     m_portableGroup);
    explanation->setObjectName(QStringLiteral("portableExplanation"));
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = explanation->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    explanation->setFont(caption);
    m_portableOn = new QPushButton(m_portableGroup);
    m_portableOn->setObjectName(QStringLiteral("usePortableType"));
    m_portableOn->setAutoDefault(false);
    m_portableOff = new QPushButton(QStringLiteral("Turn Off Portable Typography"), m_portableGroup);
    m_portableOff->setObjectName(QStringLiteral("turnOffPortableType"));
    m_portableOff->setAutoDefault(false);
    form->addRow(QStringLiteral("Apply to"), m_applyTo);
    form->addRow(QStringLiteral("Typeface"), m_typeface);
    form->addRow(explanation);
    form->addRow(m_portableOn);
    form->addRow(m_portableOff);

    // Connected after the items are added, because the first one added becomes current and emits
    // this signal. refreshEditorial also uses m_cellGroup and m_insertTable, which the other two
    // builders create.
    connect(m_applyTo, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_state.allStories = m_applyTo->itemData(index).toBool();
        refreshEditorial();
    });
    connect(m_typeface, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_state.portableFamily = m_typeface->itemData(index).toString(); });
    connect(m_portableOn, &QPushButton::clicked, this, [this] { usePortableType(true); });
    connect(m_portableOff, &QPushButton::clicked, this, [this] { usePortableType(false); });
    return m_portableGroup;
}

QGroupBox* ProductionPanel::buildCell(QWidget* parent)
{
    m_cellGroup = new QGroupBox(QStringLiteral("Selected Cell"), parent);
    m_cellGroup->setObjectName(QStringLiteral("selectedCell"));
    auto* form = new QFormLayout(m_cellGroup);
    // The buttons are created and connected first and placed afterwards, since the form mixes them
    // with the two number fields.
    QPushButton* buttons[std::size(kCellButtons)];
    for (std::size_t i = 0; i < std::size(kCellButtons); ++i) {
        const CellButton& item = kCellButtons[i];
        auto* button = new QPushButton(QString::fromLatin1(item.title), m_cellGroup);
        button->setObjectName(QString::fromLatin1(item.name));
        button->setAutoDefault(false);
        if (item.destructive)
            button->setProperty("destructive", true);
        // Captured by value, so the slot keeps its own copy after the loop has ended.
        const QString operation = QString::fromLatin1(item.operation);
        connect(button, &QPushButton::clicked, this, [this, operation] { cellEdit(operation); });
        buttons[i] = button;
    }
    // Puts two widgets side by side, with the stretch keeping them to the left. The layout has no
    // parent until addRow takes it into the form.
    const auto pair = [this](QWidget* first, QWidget* second) {
        auto* row = new QHBoxLayout;
        row->addWidget(first);
        row->addWidget(second);
        row->addStretch();
        return row;
    };
    m_rowHeight = decimalField("rowHeight", &m_state.rowHeight, m_cellGroup);
    m_columnWidth = decimalField("columnWidth", &m_state.columnWidth, m_cellGroup);
    form->addRow(pair(buttons[0], buttons[1]));
    form->addRow(QStringLiteral("Row height"), pair(m_rowHeight, buttons[2]));
    form->addRow(QStringLiteral("Column width"), pair(m_columnWidth, buttons[3]));
    form->addRow(pair(buttons[4], buttons[5]));
    // Starting explicitly hidden matters: refreshEditorial takes the hidden state as the sign that
    // the fields must be loaded when a cell is selected.
    m_cellGroup->hide();
    return m_cellGroup;
}

QGroupBox* ProductionPanel::buildTable(QWidget* parent)
{
    m_tableGroup = new QGroupBox(QStringLiteral("Table from Tab-Separated Text"), parent);
    m_tableGroup->setObjectName(QStringLiteral("tableFromText"));
    auto* column = new QVBoxLayout(m_tableGroup);
    m_tableText = new QPlainTextEdit(m_tableGroup);
    m_tableText->setObjectName(QStringLiteral("tableCells"));
    m_tableText->setAccessibleName(QStringLiteral("Table cells"));
    // Tabs are the cell separators, so the key types one instead of moving focus.
    m_tableText->setTabChangesFocus(false);
    m_tableText->setMinimumHeight(68);
    m_insertTable = new QPushButton(QStringLiteral("Insert Editable Cells"), m_tableGroup);
    m_insertTable->setObjectName(QStringLiteral("insertTable"));
    m_insertTable->setAutoDefault(false);
    column->addWidget(m_tableText);
    column->addWidget(m_insertTable, 0, Qt::AlignLeft);
    // The text is stored before the refresh, which reads m_state.tableData to decide whether the
    // insert button is enabled.
    connect(m_tableText, &QPlainTextEdit::textChanged, this, [this] {
        m_state.tableData = m_tableText->toPlainText();
        refreshEditorial();
    });
    connect(m_insertTable, &QPushButton::clicked, this, &ProductionPanel::insertTable);
    return m_tableGroup;
}

// Without a selected story the scope is the whole document, whatever the box says. A false result
// therefore guarantees that story() has a value, which portableInScope relies on.
bool ProductionPanel::allStoriesScope() const { return m_state.allStories || !story(); }

// Decides whether there is anything to turn off. For a single story its own node is looked up, and
// an id missing from the document reads as an empty object; for all stories the search stops at
// the first match.
bool ProductionPanel::portableInScope() const
{
    if (!m_model)
        return false;
    const QJsonObject& document = m_model->document();
    if (!allStoriesScope())
        return flag(document.value(*story()).toObject(), QLatin1StringView("portableType"));
    for (auto it = document.begin(); it != document.end(); ++it) {
        // An entry that is no object becomes an empty one and counts as off. A "portableType" of 1
        // is off too, as toBool does not convert numbers.
        const QJsonObject node = it->toObject();
        // Only a Boolean true marks a node deleted here.
        if (portable(node) && !node.value(u"deleted").toBool(false))
            return true;
    }
    return false;
}

// Copies the selected cell's size into both the state and the fields; without a selection both
// stay as they are.
void ProductionPanel::loadCell()
{
    const std::optional<QJsonObject> selected = m_model ? m_model->selected() : std::nullopt;
    if (!selected)
        return;
    m_state.rowHeight = number(*selected, QLatin1StringView("height"), 0);
    m_state.columnWidth = number(*selected, QLatin1StringView("width"), 0);
    // The text has six significant digits by default, but the state keeps the exact size: 123.4567
    // shows as 123.457, and cellEdit sends 123.4567 until the user edits the field.
    m_rowHeight->setText(QLocale().toString(m_state.rowHeight));
    m_columnWidth->setText(QLocale().toString(m_state.columnWidth));
}

// Derives what is shown and enabled from the model and m_state. It also runs on each change of the
// table text, so it must not overwrite what the user has typed elsewhere.
void ProductionPanel::refreshEditorial()
{
    if (!m_model)
        return;
    const bool hasStory = story().has_value();
    // Hiding the row takes its label along; with no story selected there is no scope to choose.
    if (auto* form = static_cast<QFormLayout*>(m_portableGroup->layout()))
        form->setRowVisible(m_applyTo, hasStory);
    m_portableOn->setText(allStoriesScope() ? QStringLiteral("Use Portable Typography for All Stories")
                                            : QStringLiteral("Use Portable Typography"));
    m_portableOff->setVisible(portableInScope());

    const std::optional<QJsonObject> selected = m_model->selected();
    const bool cell = selected && !text(*selected, QLatin1StringView("tableID")).isEmpty();
    // The fields take the cell's size each time the section appears.
    if (cell && m_cellGroup->isHidden())
        loadCell();
    // Has to come after the isHidden test, because showing the group ends the state that triggers
    // loading. Later refreshes with the group shown then leave typed sizes alone. isHidden reports
    // the group's own state, even while its parent is not on screen.
    m_cellGroup->setVisible(cell);

    // Text of nothing but spaces, tabs and line breaks counts as empty.
    m_insertTable->setEnabled(!m_state.tableData.trimmed().isEmpty());
}

void ProductionPanel::usePortableType(bool enabled)
{
    // Without a story the id is sent as an empty string, and "all" is then true through
    // allStoriesScope.
    const std::optional<QString> id = story();
    QJsonObject options{{QStringLiteral("action"), QStringLiteral("portableType")},
                        {QStringLiteral("id"), id.value_or(QString())},
                        {QStringLiteral("all"), allStoriesScope()},
                        {QStringLiteral("enabled"), enabled}};
    // The family is left out when turning off. When turning on, an empty family is sent as it is
    // and means that the current fonts stay.
    if (enabled)
        options.insert(QStringLiteral("family"), m_state.portableFamily);
    run(options);
}

void ProductionPanel::cellEdit(const QString& operation)
{
    if (!m_model)
        return;
    const std::optional<QString> id = m_model->selection();
    if (!id)
        return;
    // The amount goes along with every operation, including the deleting ones. With a row height
    // of 24 and a column width of 80, "resizeRow" and "addRow" send 24, while "resizeColumn" sends
    // 80. The token is new for each request.
    run(QJsonObject{{QStringLiteral("action"), QStringLiteral("tableEdit")},
                    {QStringLiteral("id"), *id},
                    {QStringLiteral("operation"), operation},
                    {QStringLiteral("token"), newToken()},
                    {QStringLiteral("amount"), operation.endsWith(u"Row") ? m_state.rowHeight : m_state.columnWidth}});
}

void ProductionPanel::insertTable()
{
    // The same test as for the button's enabled state. Trimming serves the test alone: the text is
    // sent untouched, so leading and trailing tabs, which separate cells, are kept.
    if (!m_model || m_state.tableData.trimmed().isEmpty())
        return;
    run(QJsonObject{{QStringLiteral("action"), QStringLiteral("table")},
                    {QStringLiteral("id"), newToken()},
                    {QStringLiteral("page"), m_model->pageID()},
                    {QStringLiteral("data"), m_state.tableData}});
}

} // namespace brevant::collaboration
