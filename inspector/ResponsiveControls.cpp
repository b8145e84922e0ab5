/*
 * Builds and feeds the inspector's responsive rows for one node: its placement in its parent and,
 * for a container, how its children are arranged. ResponsiveNode::of derives from the stored JSON
 * the facts by which updateRows decides which rows show. The constructor makes the rows once;
 * refresh then hides, shows and refills them from the model, and only the overrides menu is
 * rebuilt. Edits go back as action objects to the model's responsiveEdit, mostly through send, and
 * the rows look the node up by m_id at each use. Pickers and check boxes wired here report only
 * what the user does, so a refresh causes no edit.
 */
#include "inspector/ResponsiveControls.h"

#include "core/NodeAccess.h"
#include "core/NodeKeys.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/ResponsiveGraphics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brevant {

namespace {

// Given to both the springs and the alignment pad, so the two graphics are built on one unit.
constexpr double kUnit = 34;
constexpr int kDiagramSpacing = 12; // graphic to menus, side by side
constexpr int kMenusMinimum = 110;
// One range for all that numberField makes: percentages and the layout order get the same bounds
// as pixel lengths.
const ValueRange kLengths{0, 20000};

const QString kChangeLayout = QStringLiteral("Change responsive layout");
const QString kChangeConstraints = QStringLiteral("Change constraints");

// Decodes Latin-1, so a literal passed here must keep to that character set.
QString str(const char* text) { return QString::fromLatin1(text); }

using Choices = QList<InspectorMenu::Choice>;

// The ids are the same on both axes and are what goes into rdX or rdY; only the titles follow the
// axis.
Choices constraintChoices(bool horizontal)
{
    return {{str("auto"), str("Auto")},
            {str("start"), str(horizontal ? "Left" : "Top")},
            {str("center"), str("Centre")},
            {str("end"), str(horizontal ? "Right" : "Bottom")},
            {str("stretch"), str(horizontal ? "Left & right" : "Top & bottom")},
            {str("scale"), str("Scale")}};
}

// The last choice depends on the role of the axis: "between" on the main one, "stretch" on the
// cross one. For a column the horizontal menu is the cross axis, so it offers Left, Centre, Right
// and Stretch.
Choices stackChoices(bool horizontal, bool main)
{
    return {{str("start"), str(horizontal ? "Left" : "Top")},
            {str("center"), str("Centre")},
            {str("end"), str(horizontal ? "Right" : "Bottom")},
            main ? InspectorMenu::Choice{str("between"), str("Space between")}
                 : InspectorMenu::Choice{str("stretch"), str("Stretch")}};
}

// `hug` is the title of the extra choice and may differ by node; an empty one leaves the choice
// out, as the width picker always does.
Choices sizingChoices(const QString& hug)
{
    Choices choices{{str("auto"), str("Auto")},
                    {str("fixed"), str("Fixed")},
                    {str("fill"), str("Fill")},
                    {str("percent"), str("Percentage")}};
    if (!hug.isEmpty())
        choices.append({str("hug"), hug});
    return choices;
}

const Choices& gridAlignChoices()
{
    static const Choices choices{{str("start"), str("Start")},
                                 {str("center"), str("Centre")},
                                 {str("end"), str("End")},
                                 {str("stretch"), str("Stretch")}};
    return choices;
}

const Choices& columnChoices()
{
    // Ids are decimal strings since a choice's id is text; the columns menu turns them back with
    // toInt. "0" stands for Auto-fit and is also what a node without rdColumns reads as.
    static const Choices choices = [] {
        Choices list{{QStringLiteral("0"), QStringLiteral("Auto-fit")}};
        for (int i = 1; i <= 12; ++i)
            list.append({QString::number(i), QString::number(i)});
        return list;
    }();
    return choices;
}

// Titles count as well as ids: "Hug text" and "Hug contents" share the id "hug", so comparing ids
// alone would leave the wrong title after a change of node.
bool sameChoices(const QComboBox* box, const Choices& choices)
{
    if (box->count() != choices.size())
        return false;
    for (int i = 0; i < choices.size(); ++i)
        if (box->itemData(i).toString() != choices[i].id || box->itemText(i) != choices[i].title)
            return false;
    return true;
}

// Puts the choices into a picker when they differ from what it holds, then shows `value`.
void showChoices(QComboBox* box, const Choices& choices, const QString& value)
{
    // Clearing, filling and selecting all move the current index; unblocked, those signals would
    // reach listeners as if something had been chosen.
    const QSignalBlocker blocker(box);
    if (!sameChoices(box, choices)) {
        box->clear();
        for (const InspectorMenu::Choice& c : choices)
            box->addItem(c.title, c.id);
    }
    // An id that is not among the choices gives -1 and leaves the picker blank, as for a stored
    // width of "hug", instead of showing a choice the node does not hold.
    const int index = box->findData(value);
    if (index != box->currentIndex())
        box->setCurrentIndex(index);
}

void showChecked(QCheckBox* box, bool checked)
{
    if (box->isChecked() == checked)
        return;
    // The boxes here send their edit on clicked, which setChecked does not raise; the blocker
    // holds back toggled too.
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
}

// The parent owns the widget. Its layout is a QVBoxLayout, which `add` relies on.
QWidget* column(QWidget* parent, int spacing)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The cast is unchecked: pass only a widget made by `column` above, or one that has a QVBoxLayout.
void add(QWidget* column, QWidget* row) { static_cast<QVBoxLayout*>(column->layout())->addWidget(row); }

} // namespace

// Derived values ----------------------------------------------------------------------------

ResponsiveNode ResponsiveNode::of(const NodeTable& document, const QString& id)
{
    using namespace NodeKeys;
    // An id that the table lacks leaves the node empty. The facts then come from the fallbacks:
    // neither page nor container, layout "free", no flowing parent, no overrides.
    ResponsiveNode r;
    const auto found = document.constFind(id);
    if (found != document.constEnd())
        r.node = found->toObject();
    const QJsonObject& node = r.node;
    r.page = text(node, kKind) == u"page";
    r.container = r.page || flag(node, kIsFrame) || flag(node, kIsGroup);
    r.layout = text(node, QLatin1StringView("rdLayout"), QStringLiteral("free"));

    // The parent is the node's frame, else its page; only those two are looked up.
    QJsonObject parent;
    bool hasParent = false;
    for (const QLatin1StringView key : {QLatin1StringView("parentFrame"), QLatin1StringView("page")}) {
        const QString parentID = text(node, key);
        // A frame id that the table does not hold counts as no frame, and the loop goes on to the
        // page.
        const auto it = parentID.isEmpty() ? document.constEnd() : document.constFind(parentID);
        if (it != document.constEnd()) {
            parent = it->toObject();
            hasParent = true;
            break;
        }
    }
    // True when the parent arranges this node among its children. A mask or a hidden node takes no
    // part in that, so it gets the constraint rows even inside a stack.
    r.parentFlows = hasParent && text(parent, QLatin1StringView("rdLayout"), QStringLiteral("free")) != u"free"
                    && !flag(node, QLatin1StringView("isMask")) && !flag(node, QLatin1StringView("hidden"));
    // An adaptive layout is a column up to and including its switch width. With no rdSwitch
    // stored, a width of 600 gives a column and 601 a row; a missing width reads as 0 and so gives
    // a column.
    r.column = r.layout == u"column"
               || (r.layout == u"adaptive"
                   && number(node, QLatin1StringView("width"), 0) <= number(node, QLatin1StringView("rdSwitch"), 600));
    // Without SkipEmptyParts an empty text would split into one empty key and count as an
    // override. "rdX,,rdGap" gives two keys.
    r.overrides = text(node, QLatin1StringView("rdOverrides")).split(u',', Qt::SkipEmptyParts);
    return r;
}

bool ResponsiveKeys::isConstraint(const QString& key)
{
    // The keys that `send` passes on with the "constraint" action. The percentages and size limits
    // are not among them, although they too concern size, and go out with "set".
    return key == u"rdX" || key == u"rdY" || key == u"rdWidth" || key == u"rdHeight";
}

QString ResponsiveKeys::overrideTitle(const QString& key)
{
    // Only the prefix goes; the rest keeps its capitals, so "rdMinCell" becomes "MinCell".
    if (key.startsWith(u"rd"))
        return key.mid(2);
    // Every word capitalised: its first letter in upper case, the others in lower case.
    QString title = key.toLower();
    // True until a word's first letter or digit has passed. Other characters stay in place and
    // begin a new word: "corner-radius" becomes "Corner-Radius", while "fillColor" has no break
    // and becomes "Fillcolor".
    bool start = true;
    for (QChar& c : title) {
        if (c.isLetterOrNumber()) {
            if (start)
                c = c.toUpper();
            start = false;
        } else {
            start = true;
        }
    }
    return title;
}

// Axis menu ---------------------------------------------------------------------------------

ResponsiveAxisMenu::ResponsiveAxisMenu(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    auto* caption = new QLabel(title, this);
    InspectorEnvironment::makeSecondary(caption, true);
    layout->addWidget(caption);
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(title);
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // With the adjust policy below, the size hint comes from four characters and not from the
    // longest title, so two menus can share a narrow row even with "Left & right" among the
    // choices.
    m_picker->setMinimumContentsLength(4);
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    layout->addWidget(m_picker);
    // `activated` is raised by the user's choice only, so setChoices never gets here. m_key is
    // read at that moment, since one menu can serve different keys over time.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (chosen)
            chosen(m_key, m_picker->itemData(index).toString());
    });
}

void ResponsiveAxisMenu::setChoices(const QString& key, const QList<InspectorMenu::Choice>& choices,
                                    const QString& value)
{
    // Key and choices have to change together: the stack's menus swap rdJustify and rdAlign when
    // the direction turns, and an old key would send the choice to the wrong axis.
    m_key = key;
    showChoices(m_picker, choices, value);
}

// Diagram -----------------------------------------------------------------------------------

ResponsiveDiagram::ResponsiveDiagram(QWidget* graphic, QWidget* parent) : QWidget(parent), m_graphic(graphic)
{
    // The graphic is made without a parent and is owned by the diagram from here on. No layout
    // holds the three children; resizeEvent places them.
    graphic->setParent(this);
    m_horizontal = new ResponsiveAxisMenu(QStringLiteral("Horizontal"), this);
    m_vertical = new ResponsiveAxisMenu(QStringLiteral("Vertical"), this);
    // Height-for-width makes the enclosing layout ask heightForWidth, as the two arrangements
    // differ in height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

bool ResponsiveDiagram::wideAt(int width) const
{
    // Decides between menus beside the graphic and menus below it, for measuring and placing
    // alike. A graphic 102 wide needs 102 + 12 + 110 = 224 for the side-by-side form; at 223 the
    // menus go below.
    return width >= m_graphic->sizeHint().width() + kDiagramSpacing + kMenusMinimum;
}

// Must agree with the geometry in resizeEvent. With a graphic 102 high and menus of 40, side by
// side takes max(102, 2 * 40 + 8) = 102 and the narrow form 102 + 8 + 40 = 150.
int ResponsiveDiagram::heightForWidth(int width) const
{
    const int graphic = m_graphic->sizeHint().height();
    const int menu = std::max(m_horizontal->sizeHint().height(), m_vertical->sizeHint().height());
    if (wideAt(width))
        return std::max(graphic, 2 * menu + 8);
    return graphic + 8 + menu;
}

QSize ResponsiveDiagram::sizeHint() const
{
    // The least width at which wideAt holds, so the preferred form is the one side by side.
    const int width = m_graphic->sizeHint().width() + kDiagramSpacing + kMenusMinimum;
    return {width, heightForWidth(width)};
}

QSize ResponsiveDiagram::minimumSizeHint() const
{
    // Measured for the narrow form, where the two menus share one row with a gap of 6 under the
    // graphic.
    const int menus = m_horizontal->minimumSizeHint().width() + 6 + m_vertical->minimumSizeHint().width();
    const int width = std::max(m_graphic->sizeHint().width(), menus);
    return {width, heightForWidth(width)};
}

void ResponsiveDiagram::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const QSize graphic = m_graphic->sizeHint();
    const int menu = std::max(m_horizontal->sizeHint().height(), m_vertical->sizeHint().height());
    if (wideAt(w)) {
        // The same height as heightForWidth gives; the shorter of graphic and menu pair is centred
        // in it. With a graphic of 102 and menus of 40 the pair needs 88, so the menus start at 7
        // and at 55.
        const int h = std::max(graphic.height(), 2 * menu + 8);
        m_graphic->setGeometry(0, (h - graphic.height()) / 2, graphic.width(), graphic.height());
        const int x = graphic.width() + kDiagramSpacing;
        const int top = (h - (2 * menu + 8)) / 2;
        m_horizontal->setGeometry(x, top, w - x, menu);
        m_vertical->setGeometry(x, top + menu + 8, w - x, menu);
    } else {
        m_graphic->setGeometry((w - graphic.width()) / 2, 0, graphic.width(), graphic.height());
        // Halves what the gap leaves, and stays at zero for widths under 6. At a width of 201 each
        // menu gets 97; the second is placed from the right edge, at 104, so the odd pixel widens
        // the gap.
        const int each = std::max(0, (w - 6) / 2);
        const int y = graphic.height() + 8;
        m_horizontal->setGeometry(0, y, each, menu);
        m_vertical->setGeometry(w - each, y, each, menu);
    }
    // Passing the threshold changes the height needed, so the enclosing layout is asked again.
    // Asking only on a mismatch keeps a settled layout from being invalidated at each resize.
    if (heightForWidth(w) != height())
        updateGeometry();
}

// Section -----------------------------------------------------------------------------------

ResponsiveControls::ResponsiveControls(EditorModel* model, const QString& id, QWidget* parent, bool pageSection)
    : QWidget(parent), m_model(model), m_id(id)
{
    // Decides only how the section starts; setID does not revisit it. A page section, a page, or a
    // null model starts open, any other node only if the project's responsiveEnabled flag is set.
    bool expanded = true;
    if (model && !pageSection) {
        const NodeTable& document = model->document();
        const bool page = text(document.value(id).toObject(), NodeKeys::kKind) == u"page";
        expanded =
            page
            || flag(document.value(QLatin1StringView("project")).toObject(), QLatin1StringView("responsiveEnabled"));
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_section = new InspectorSection(QStringLiteral("Responsive"), false, expanded, this);
    outer->addWidget(m_section);
    QWidget* rows = m_section->rows();

    // The page's breakpoint list goes on top once it is given.
    m_breakpoints = new QWidget(rows);
    m_breakpointLayout = new QVBoxLayout(m_breakpoints);
    m_breakpointLayout->setContentsMargins(0, 0, 0, 0);
    m_breakpoints->hide();
    m_section->addRow(m_breakpoints);

    // Placement --------------------------------------------------------------------------
    m_placement = column(rows, 10);
    m_position = new QWidget(m_placement);
    m_position->setAccessibleName(QStringLiteral("Position"));
    auto* positionRow = new QHBoxLayout(m_position);
    positionRow->setContentsMargins(0, 0, 0, 0);
    positionRow->setSpacing(0);
    // The order matters: updateRows takes segment 0 as "In layout" and segment 1 as "Absolute".
    for (const bool absolute : {false, true}) {
        auto* segment = new QToolButton(m_position);
        segment->setText(absolute ? QStringLiteral("Absolute") : QStringLiteral("In layout"));
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setFixedHeight(24);
        connect(segment, &QToolButton::clicked, this, [this, absolute] {
            const InspectorBinding<bool> bound = binding(QStringLiteral("rdAbsolute"), false);
            // A click on the active segment sends nothing, yet the button has already unchecked
            // itself. The refresh sets both segments back to what the model holds.
            if (bound.get() != absolute)
                bound.set(absolute);
            refresh();
        });
        positionRow->addWidget(segment);
        m_positionSegments.append(segment);
    }
    add(m_placement, m_position);

    // The callback knows an edge, not a key with its value, so it sends a "constraint" action with
    // "pin" itself instead of going through `send`.
    m_springs = new ResponsiveSprings(kUnit, [this](const QString& edge) {
        if (m_model)
            m_model->responsiveEdit(QJsonObject{{QStringLiteral("action"), QStringLiteral("constraint")},
                                                {QStringLiteral("id"), m_id},
                                                {QStringLiteral("pin"), edge}},
                                    kChangeConstraints);
    });
    m_constraints = new ResponsiveDiagram(m_springs, m_placement);
    add(m_placement, m_constraints);
    m_order = numberField(m_placement, QStringLiteral("Layout order"), QStringLiteral("rdPosition"), 0, QString());
    add(m_placement, m_order);

    m_width = choiceMenu(m_placement, QStringLiteral("Width"), QStringLiteral("rdWidth"), sizingChoices({}));
    add(m_placement, m_width);
    // Both percentage fields bear the same title; each is told apart by standing right under its
    // menu, so the order of these rows has to stay.
    m_percentW =
        numberField(m_placement, QStringLiteral("Percentage"), QStringLiteral("rdPercentW"), 100, QStringLiteral("%"));
    add(m_placement, m_percentW);
    // Starts without the hug choice; updateRows refills the picker once it knows whether the node
    // can have it.
    m_height = choiceMenu(m_placement, QStringLiteral("Height"), QStringLiteral("rdHeight"), sizingChoices({}));
    add(m_placement, m_height);
    m_percentH =
        numberField(m_placement, QStringLiteral("Percentage"), QStringLiteral("rdPercentH"), 100, QStringLiteral("%"));
    add(m_placement, m_percentH);

    m_limits = new InspectorDisclosure(QStringLiteral("Size limits"), false, false, nullptr, m_placement);
    const struct {
        const char* title;
        const char* key;
    } limits[] = {
        {"Min. width", "rdMinW"}, {"Max. width", "rdMaxW"}, {"Min. height", "rdMinH"}, {"Max. height", "rdMaxH"}};
    for (const auto& limit : limits) {
        // The fallback of 0 makes a limit that was never stored look the same as one removed by
        // entering zero.
        NumericField* field = numberField(m_limits->rows(), str(limit.title), str(limit.key), 0, QStringLiteral("px"));
        m_limits->addRow(field);
        m_limitFields.append(field);
    }
    auto* note = new QLabel(QStringLiteral("Zero removes the limit."), m_limits->rows());
    note->setWordWrap(true);
    InspectorEnvironment::makeSecondary(note, true);
    m_limits->addRow(note);
    add(m_placement, m_limits);
    m_section->addRow(m_placement);

    // Container layout -------------------------------------------------------------------
    m_divider = new QFrame(rows);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);
    m_section->addRow(m_divider);

    m_layout = column(rows, 10);
    m_mode = new ResponsiveLayoutMode(binding(QStringLiteral("rdLayout"), QStringLiteral("free")), m_layout);
    add(m_layout, m_mode);
    m_arranged = column(m_layout, 10);
    m_switch =
        numberField(m_arranged, QStringLiteral("Stack below"), QStringLiteral("rdSwitch"), 600, QStringLiteral("px"));
    add(m_arranged, m_switch);

    // Bridges the stored whole number and the menu's text ids: 3 is shown through "3", and
    // choosing "Auto-fit" sends 0.
    const InspectorBinding<int> columns = binding(QStringLiteral("rdColumns"), 0);
    m_columns = new InspectorMenu(
        QStringLiteral("Columns"), columnChoices(), [columns] { return QString::number(columns.get()); },
        [columns](const QString& value) { columns.set(value.toInt()); }, m_arranged);
    add(m_arranged, m_columns);
    m_minCell =
        numberField(m_arranged, QStringLiteral("Min. cell"), QStringLiteral("rdMinCell"), 240, QStringLiteral("px"));
    add(m_arranged, m_minCell);
    m_gridAlign = choiceMenu(m_arranged, QStringLiteral("Align"), QStringLiteral("rdAlign"), gridAlignChoices());
    add(m_arranged, m_gridAlign);

    m_pad = new StackAlignmentPad(
        {QStringLiteral("start"), QStringLiteral("center"), QStringLiteral("end")}, kUnit,
        [this](const QString& h, const QString& v) {
            if (!m_model)
                return;
            // The direction is worked out at the click, since an adaptive node may have turned
            // since the last refresh. With h "end" and v "center", a row gets rdJustify "end" and
            // rdAlign "center", a column the reverse. Both go in one edit, which `send`, with its
            // single key, could not do.
            const bool vertical = ResponsiveNode::of(m_model->document(), m_id).column;
            m_model->responsiveEdit(
                QJsonObject{{QStringLiteral("action"), QStringLiteral("set")},
                            {QStringLiteral("id"), m_id},
                            {QStringLiteral("values"), QJsonObject{{QStringLiteral("rdJustify"), vertical ? v : h},
                                                                   {QStringLiteral("rdAlign"), vertical ? h : v}}}},
                QStringLiteral("Align stack"));
        });
    m_stack = new ResponsiveDiagram(m_pad, m_arranged);
    add(m_arranged, m_stack);
    // Wires all four axis menus to `send`; each reports the key it was last given by updateRows.
    for (ResponsiveDiagram* diagram : {m_constraints, m_stack})
        for (const bool horizontal : {true, false})
            diagram->axis(horizontal)->chosen = [this](const QString& key, const QString& value) { send(key, value); };

    const auto toggle = [this](const QString& title, const QString& key) {
        auto* box = new QCheckBox(title, m_arranged);
        // The box has changed by the time this runs. The refresh puts it back to the stored value,
        // should the model not have taken the edit.
        connect(box, &QCheckBox::clicked, this, [this, key](bool on) {
            binding(key, false).set(on);
            refresh();
        });
        return box;
    };
    m_wrap = toggle(QStringLiteral("Wrap"), QStringLiteral("rdWrap"));
    add(m_arranged, m_wrap);
    m_gap = numberField(m_arranged, QStringLiteral("Gap"), QStringLiteral("rdGap"), 16, QStringLiteral("px"));
    add(m_arranged, m_gap);
    m_padding =
        numberField(m_arranged, QStringLiteral("Padding"), QStringLiteral("rdPadding"), 16, QStringLiteral("px"));
    add(m_arranged, m_padding);
    m_reverse = toggle(QStringLiteral("Reverse order"), QStringLiteral("rdReverse"));
    add(m_arranged, m_reverse);
    add(m_layout, m_arranged);
    m_section->addRow(m_layout);

    // Overrides --------------------------------------------------------------------------
    m_overrides = new QPushButton(rows);
    // Empty for now: showOverrides fills it when a list of overrides first arrives.
    m_overrides->setMenu(new QMenu(m_overrides));
    m_overrides->hide();
    m_section->addRow(m_overrides);

    // Comes last because updateRows uses the rows above without checking that they exist.
    m_section->setUpdater([this] { updateRows(); });
}

// Nothing is rebuilt for the new node: the bindings and callbacks read m_id when they run, so the
// next read or edit already concerns it.
void ResponsiveControls::setID(const QString& id)
{
    m_id = id;
    refresh();
}

// Takes over `list`, which becomes a child of the breakpoint area. A null one leaves the area
// empty and therefore hidden. Do not pass the list already shown, as it is about to be deleted.
// `update` runs at each updateRows for a page, so what it captures must live as long as it is set.
void ResponsiveControls::setBreakpoints(QWidget* list, std::function<void()> update)
{
    // A taken item belongs to the caller, and deleting it leaves its widget alive, so both are
    // dealt with. deleteLater lets the old list finish if this call comes from one of its own
    // signals.
    while (QLayoutItem* item = m_breakpointLayout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    m_breakpointUpdate = std::move(update);
    if (list)
        m_breakpointLayout->addWidget(list);
    refresh();
}

void ResponsiveControls::refresh()
{
    if (!m_model)
        return;
    const QJsonObject n = node();
    // A read-only document or a locked node disables the rows, but they are still refilled and
    // show current values.
    m_section->setRowsEnabled(!m_model->readOnly() && !flag(n, NodeKeys::kLocked));
    m_section->refresh();
}

// Gives an empty object for a missing model or id, which makes every binding built on it return
// its fallback.
QJsonObject ResponsiveControls::node() const
{
    if (!m_model)
        return {};
    const NodeTable& document = m_model->document();
    const auto it = document.constFind(m_id);
    return it == document.constEnd() ? QJsonObject{} : it->toObject();
}

// The one way out for single-key edits. The key picks the action: rdWidth goes as "constraint"
// with key and value, rdGap as "set" with a "values" object.
void ResponsiveControls::send(const QString& key, const QJsonValue& value)
{
    if (!m_model)
        return;
    if (ResponsiveKeys::isConstraint(key))
        m_model->responsiveEdit(QJsonObject{{QStringLiteral("action"), QStringLiteral("constraint")},
                                            {QStringLiteral("id"), m_id},
                                            {QStringLiteral("key"), key},
                                            {QStringLiteral("value"), value}},
                                kChangeConstraints);
    else
        m_model->responsiveEdit(QJsonObject{{QStringLiteral("action"), QStringLiteral("set")},
                                            {QStringLiteral("id"), m_id},
                                            {QStringLiteral("values"), QJsonObject{{key, value}}}},
                                kChangeLayout);
}

// The getter reads the model afresh on each call, and a value of another type gives the fallback.
// Both lambdas hold `this`, so a binding must not outlive these controls; the same goes for the
// overloads below.
InspectorBinding<double> ResponsiveControls::binding(const QString& key, double fallback)
{
    return {[this, key, fallback] {
                const QJsonValue value = node().value(key);
                return value.isDouble() ? value.toDouble() : fallback;
            },
            [this, key](const double& value) { send(key, value); }};
}

InspectorBinding<QString> ResponsiveControls::binding(const QString& key, const QString& fallback)
{
    return {[this, key, fallback] { return text(node(), key, fallback); },
            [this, key](const QString& value) { send(key, value); }};
}

InspectorBinding<int> ResponsiveControls::binding(const QString& key, int fallback)
{
    return {[this, key, fallback] {
                const QJsonValue value = node().value(key);
                if (!value.isDouble())
                    return fallback;
                const double number = value.toDouble();
                // Only whole numbers within 1e9 either way are taken, which keeps the cast inside
                // the range of a 32-bit int. 3.0 reads as 3; 2.5 and 1e10 give the fallback.
                return std::floor(number) == number && std::abs(number) <= 1e9 ? int(number) : fallback;
            },
            [this, key](const int& value) { send(key, value); }};
}

InspectorBinding<bool> ResponsiveControls::binding(const QString& key, bool fallback)
{
    // A number reads as a flag, as the engine reads it.
    return {[this, key, fallback] {
                const QJsonValue value = node().value(key);
                // A missing value or one of another type, such as a string, gives the fallback.
                return value.isBool() || value.isDouble() ? flag(node(), key) : fallback;
            },
            [this, key](const bool& value) { send(key, value); }};
}

NumericField* ResponsiveControls::numberField(QWidget* parent, const QString& title, const QString& key,
                                              double fallback, const QString& suffix)
{
    const InspectorBinding<double> bound = binding(key, fallback);
    return new NumericField(
        NumericField::Options{title, kLengths, suffix, std::nullopt, std::nullopt}, bound.get,
        [set = bound.set](double value) { set(value); }, parent);
}

InspectorMenu* ResponsiveControls::choiceMenu(QWidget* parent, const QString& title, const QString& key,
                                              const QList<InspectorMenu::Choice>& choices)
{
    // The first choice doubles as the fallback, so the order of a choice list carries meaning:
    // "auto" for the sizes, "start" for the grid's alignment.
    const InspectorBinding<QString> bound = binding(key, choices.value(0).id);
    return new InspectorMenu(
        title, choices, bound.get, [set = bound.set](const QString& value) { set(value); }, parent);
}

// Runs as the section's updater. It works from one snapshot of the node, sets the visibility of
// each group first, and refills mainly the rows that apply.
void ResponsiveControls::updateRows()
{
    if (!m_model)
        return;
    const ResponsiveNode r = ResponsiveNode::of(m_model->document(), m_id);
    const QJsonObject& n = r.node;
    const auto read = [&n](const char* key, const char* fallback) {
        return text(n, QLatin1StringView(key), QString::fromLatin1(fallback));
    };

    // Needs both a page and a list, so the empty area takes no room before setBreakpoints has been
    // called.
    m_breakpoints->setVisible(r.page && m_breakpointLayout->count() > 0);
    if (r.page && m_breakpointUpdate)
        m_breakpointUpdate();

    m_placement->setVisible(!r.page);
    if (!r.page) {
        const bool absolute = binding(QStringLiteral("rdAbsolute"), false).get();
        m_position->setVisible(r.parentFlows);
        m_positionSegments[0]->setChecked(!absolute);
        m_positionSegments[1]->setChecked(absolute);
        // Constraints and layout order exclude each other. In a flowing parent rdAbsolute decides
        // between them; anywhere else the constraints show, whatever rdAbsolute holds.
        const bool constraints = !r.parentFlows || absolute;
        m_constraints->setVisible(constraints);
        m_order->setVisible(!constraints);
        if (constraints) {
            const QString x = read("rdX", "auto");
            const QString y = read("rdY", "auto");
            // The springs and the two menus show the same pair of values and have to be set
            // together.
            m_springs->setValues(x, y);
            m_constraints->axis(true)->setChoices(QStringLiteral("rdX"), constraintChoices(true), x);
            m_constraints->axis(false)->setChoices(QStringLiteral("rdY"), constraintChoices(false), y);
        } else {
            m_order->refresh();
        }
        showChoices(m_width->picker(), sizingChoices({}), read("rdWidth", "auto"));
        // Only a text node, or a container that arranges its children, has contents to fit its
        // height to. For others the title stays empty and the choice is dropped.
        QString hug;
        if (text(n, NodeKeys::kKind) == u"text")
            hug = QStringLiteral("Hug text");
        else if (r.container && r.layout != u"free")
            hug = QStringLiteral("Hug contents");
        showChoices(m_height->picker(), sizingChoices(hug), read("rdHeight", "auto"));
        m_percentW->setVisible(read("rdWidth", "") == u"percent");
        m_percentH->setVisible(read("rdHeight", "") == u"percent");
        for (NumericField* field : {m_percentW, m_percentH})
            if (field->isVisibleTo(this))
                field->refresh();
        // The fields of a closed disclosure are not refilled here.
        if (m_limits->expanded())
            for (NumericField* field : std::as_const(m_limitFields))
                field->refresh();
    }

    // Separates placement from container layout, so it shows only for a node that has both; a page
    // has no placement.
    m_divider->setVisible(r.container && !r.page);
    m_layout->setVisible(r.container);
    if (r.container) {
        m_mode->refresh();
        const bool free = r.layout == u"free";
        m_arranged->setVisible(!free);
        if (!free) {
            const bool grid = r.layout == u"grid";
            m_switch->setVisible(r.layout == u"adaptive");
            if (r.layout == u"adaptive")
                m_switch->refresh();
            m_columns->setVisible(grid);
            // A minimum cell width is offered only for Auto-fit, that is rdColumns 0 or missing; a
            // fixed count hides it.
            m_minCell->setVisible(grid && brevant::number(n, QLatin1StringView("rdColumns"), 0) == 0);
            m_gridAlign->setVisible(grid);
            m_stack->setVisible(!grid);
            m_wrap->setVisible(!grid);
            if (grid) {
                m_columns->refresh();
                m_minCell->refresh();
                m_gridAlign->refresh();
            } else {
                const QString justify = read("rdJustify", "start");
                const QString align = read("rdAlign", "start");
                // The pad takes horizontal, vertical and direction, while the model stores main
                // and cross axis. A column with rdJustify "end" and rdAlign "center" is passed as
                // "center", "end". The menus below swap their keys in the same way.
                m_pad->setValues(r.column ? align : justify, r.column ? justify : align, r.column);
                // The main axis runs along the stack: horizontal for a row.
                m_stack->axis(true)->setChoices(r.column ? QStringLiteral("rdAlign") : QStringLiteral("rdJustify"),
                                                stackChoices(true, !r.column), r.column ? align : justify);
                m_stack->axis(false)->setChoices(r.column ? QStringLiteral("rdJustify") : QStringLiteral("rdAlign"),
                                                 stackChoices(false, r.column), r.column ? justify : align);
                showChecked(m_wrap, binding(QStringLiteral("rdWrap"), false).get());
            }
            // Gap, padding and reverse order serve grids and stacks alike, hence outside the
            // branch above.
            m_gap->refresh();
            m_padding->refresh();
            showChecked(m_reverse, binding(QStringLiteral("rdReverse"), false).get());
        }
    }
    showOverrides(r.overrides);
}

void ResponsiveControls::showOverrides(const QStringList& overrides)
{
    m_overrides->setVisible(!overrides.isEmpty());
    // Keeps the menu while the keys are unchanged, even for another node: its actions read m_id
    // when triggered, so they still reset the node shown.
    if (overrides == m_shownOverrides)
        return;
    m_shownOverrides = overrides;
    m_overrides->setText(QStringLiteral("Reset overrides (%1)").arg(overrides.size()));
    QMenu* menu = m_overrides->menu();
    // Deletes the old actions, which the menu owns, and their connections with them.
    menu->clear();
    // An empty key asks for the whole layer: the action then carries no "key" and gets the plural
    // title.
    const auto reset = [this](const QString& key) {
        if (!m_model)
            return;
        QJsonObject action{{QStringLiteral("action"), QStringLiteral("reset")}, {QStringLiteral("id"), m_id}};
        if (!key.isEmpty())
            action.insert(QStringLiteral("key"), key);
        m_model->responsiveEdit(action,
                                key.isEmpty() ? QStringLiteral("Reset overrides") : QStringLiteral("Reset override"));
    };
    connect(menu->addAction(QStringLiteral("Reset layer")), &QAction::triggered, this, [reset] { reset({}); });
    menu->addSeparator();
    // The keys come from collaborators: shown as written, never as mnemonics.
    for (const QString& key : overrides)
        connect(menu->addAction(menuText(ResponsiveKeys::overrideTitle(key))), &QAction::triggered, this,
                [reset, key] { reset(key); });
}

} // namespace brevant
