// The "Text frame" section of a text node (columns, insets, the story it belongs to and
// the overset warning) and the "Text wrap" section of any node.
#include "core/NodeAccess.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/InspectorView.h"
#include "inspector/NumericField.h"
#include "model/EditorModel.h"
#include "model/StoryPagination.h"
#include "text/StoryLines.h"
#include "text/TextFlow.h"
#include "text/TextLayout.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevant {

namespace {

const QString kFrameLabel = QStringLiteral("Change text frame");
const QLatin1StringView kName("name");

// A write of the text frame section: the key, and the paragraph layout the frame keys need.
void patchFrame(EditorModel* model, const QString& key, const QJsonValue& value, const QString& label = kFrameLabel)
{
    // Both keys go into one patch, so a frame setting is never written without the paragraph
    // layout it depends on. This holds for every control of the section, whichever layout the text
    // had before.
    model->patch(QJsonObject{{key, value}, {QStringLiteral("textLayout"), QStringLiteral("paragraph")}}, std::nullopt,
                 label);
    // A smaller frame, more columns or wider insets can push the story past its last frame.
    if (const std::optional<QString> story = model->selection())
        paginateStory(*model, *story);
}

// Typing in progress on the canvas is written before a story changes shape.
void finishTyping(EditorModel* model)
{
    // There is an input only while text is being edited; without one this does nothing.
    if (const auto input = model->activeTextInput())
        input->finish();
}

} // namespace

// Returns the ids of the text nodes that the story of `selection` can continue into, sorted by
// name. Nodes that are deleted, locked or owned by a component are left out, as are the frames
// already in this story.
QStringList TextFrameSection::candidates(const QJsonObject& document, const QString& selection)
{
    const QString root = TextFlow::root(document, selection);
    QList<std::pair<QString, QString>> found; // name, id
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        const QJsonObject node = it->toObject();
        if (text(node, QLatin1StringView("kind")) != u"text" || flag(node, QLatin1StringView("deleted"))
            || flag(node, QLatin1StringView("locked")) || !text(node, QLatin1StringView("componentOwner")).isEmpty())
            continue;
        // Two frames with the same root belong to the same story. The selected node has its own
        // root, so this test drops it as well and a frame is never offered to itself.
        if (TextFlow::root(document, it.key()) == root)
            continue;
        found.append({text(node, kName), it.key()});
    }
    // The comparison is by character code, so "Zebra" comes before "apple". Nodes with equal names
    // keep the key order in which QJsonObject lists them, and the menu does not reshuffle between
    // refreshes.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ids;
    for (const auto& entry : found)
        ids.append(entry.second);
    return ids;
}

// Tells whether text is left over after the last frame of a story. Only that frame is looked at,
// since text that does not fit an earlier one runs on into the next.
bool TextFrameSection::overset(const QJsonObject& document, const QStringList& frames)
{
    if (frames.isEmpty())
        return false;
    // The frame is looked up in the prepared document, not in the one passed in, so the node
    // tested below is the one TextFlow made ready for layout. An id that is absent there counts as
    // not overset.
    const QJsonObject prepared = TextFlow::prepared(document);
    const auto it = prepared.constFind(frames.last());
    if (it == prepared.constEnd())
        return false;
    const QJsonObject node = it->toObject();
    // A frame with a line plan already carries its answer under "overflow", and a plan without
    // that key reads as false. Only a node without a plan has to be laid out to find out.
    if (const auto plan = StoryLines::frame(node))
        return plan->value(u"overflow").toBool();
    return Typography::layout(node, false).overset();
}

// Builds the rows once; afterwards the updater at the end refills them from the current node. The
// callbacks hold `view` by reference and ask it for the node each time, so the same widgets serve
// whichever text node is selected, and the view must outlive the section.
QWidget* InspectorParts::textFrameSection(InspectorView& view, std::function<void()>& update)
{
    using InspectorEnvironment::setComponentProperty;
    EditorModel* model = view.model();
    auto* section = new InspectorSection(QStringLiteral("Text frame"), false, true, view.content());
    QWidget* rows = section->rows();
    // The two helpers below collect what they create here, so the updater can refresh all menus
    // and fields in a loop. A row made without the helpers has to be refreshed by hand, as the
    // balance checkbox is.
    QList<InspectorMenu*> menus;
    QList<NumericField*> fields;

    // Makes a menu bound to one text key of the node. The key is also its component property.
    auto menu = [&](const QString& key, const QString& title, const QString& fallback,
                    const QList<InspectorMenu::Choice>& choices) {
        // A stored value that is not among the choices shows as the fallback: a vertical alignment
        // of "middle" would show as "Top". This changes only what is displayed; the node keeps its
        // value until the user picks an entry.
        auto* row = new InspectorMenu(
            title, choices,
            [&view, key, fallback, choices] {
                const QString value = text(view.node(), key, fallback);
                const bool known =
                    std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.id == value; });
                return known ? value : fallback;
            },
            [model, key](const QString& value) { patchFrame(model, key, value); }, rows);
        setComponentProperty(row, key);
        menus.append(row);
        return row;
    };
    auto field = [&](const QString& key, const QString& title, double fallback, ValueRange range, QWidget* parent) {
        // The column count is the one whole number among these fields, so a typed 2.6 is written
        // as 3. The other values go through unrounded.
        auto* row = new NumericField(
            NumericField::Options{title, range, {}, std::nullopt, std::nullopt},
            [&view, key, fallback] { return number(view.node(), key, fallback); },
            [model, key](double value) { patchFrame(model, key, key == u"textColumns" ? std::round(value) : value); },
            parent);
        setComponentProperty(row, key);
        fields.append(row);
        return row;
    };

    section->addRow(menu(QStringLiteral("textColumnMode"), QStringLiteral("Columns"), QStringLiteral("count"),
                         {{QStringLiteral("count"), QStringLiteral("Fixed count")},
                          {QStringLiteral("width"), QStringLiteral("Flexible count")}}));
    // Both fields are always created and added, and the updater shows the one that fits the column
    // mode. Hiding keeps the other field's stored value, so switching the mode back brings it up
    // again.
    NumericField* width =
        field(QStringLiteral("textColumnWidth"), QStringLiteral("Minimum width"), 160, ValueRange{1, 20000}, rows);
    NumericField* count =
        field(QStringLiteral("textColumns"), QStringLiteral("Column count"), 1, ValueRange{1, 12}, rows);
    section->addRow(width);
    section->addRow(count);

    auto* balance = new QCheckBox(QStringLiteral("Balance columns"), rows);
    setComponentProperty(balance, QStringLiteral("textBalanceColumns"));
    // toggled also fires when code changes the box, which is why the updater blocks signals around
    // setChecked. Without that, merely selecting another node could write to the document.
    QObject::connect(balance, &QCheckBox::toggled, balance, [model](bool on) {
        patchFrame(model, QStringLiteral("textBalanceColumns"), on, QStringLiteral("Balance columns"));
    });
    section->addRow(balance);

    section->addRow(
        field(QStringLiteral("textColumnGap"), QStringLiteral("Column gap"), 12, ValueRange{0, 20000}, rows));
    section->addRow(menu(QStringLiteral("textColumnDirection"), QStringLiteral("Column order"), QStringLiteral("auto"),
                         {{QStringLiteral("auto"), QStringLiteral("Automatic")},
                          {QStringLiteral("ltr"), QStringLiteral("Left to right")},
                          {QStringLiteral("rtl"), QStringLiteral("Right to left")}}));
    section->addRow(menu(QStringLiteral("textVerticalAlign"), QStringLiteral("Vertical alignment"),
                         QStringLiteral("top"),
                         {{QStringLiteral("top"), QStringLiteral("Top")},
                          {QStringLiteral("center"), QStringLiteral("Centre")},
                          {QStringLiteral("bottom"), QStringLiteral("Bottom")}}));

    InspectorSectionState* state = InspectorEnvironment::sectionState(view.content());
    auto* insets = new InspectorDisclosure(QStringLiteral("Frame insets"), false, false, state, rows);
    const QStringList insetKeys{QStringLiteral("textInsetTop"), QStringLiteral("textInsetRight"),
                                QStringLiteral("textInsetBottom"), QStringLiteral("textInsetLeft")};
    const QStringList insetTitles{QStringLiteral("Top"), QStringLiteral("Right"), QStringLiteral("Bottom"),
                                  QStringLiteral("Left")};
    // Keys and titles are matched by index, so both lists must keep the same order and length.
    for (qsizetype i = 0; i < insetKeys.size(); ++i)
        insets->addRow(field(insetKeys.at(i), insetTitles.at(i), 0, ValueRange{0, 20000}, insets->rows()));
    section->addRow(insets);

    auto* flow = new InspectorDisclosure(QStringLiteral("Text flow"), false, false, state, rows);
    // Holds one label for each frame of the story. The updater empties and refills it, while the
    // widget itself keeps its place above the buttons.
    auto* list = new QWidget(flow->rows());
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    flow->addRow(list);
    auto* continueInto = new QPushButton(QStringLiteral("Continue into…"), flow->rows());
    auto* candidateMenu = new QMenu(continueInto);
    continueInto->setMenu(candidateMenu);
    flow->addRow(continueInto);
    auto* split = new QPushButton(QStringLiteral("Split story before this frame"), flow->rows());
    // Pending typing is finished first, so the text being split includes it. The target is read at
    // the click, so the button acts on the node shown at that moment.
    QObject::connect(split, &QPushButton::clicked, split, [model, &view] {
        finishTyping(model);
        model->unlinkTextFrame(view.target());
    });
    flow->addRow(split);
    section->addRow(flow);

    // Always laid out at its height, so the section does not jump when it comes and goes.
    auto* warningSpace = new QWidget(rows);
    warningSpace->setFixedHeight(28);
    auto* warningRow = new QHBoxLayout(warningSpace);
    warningRow->setContentsMargins(0, 0, 0, 0);
    // Only this inner widget is shown and hidden. Hiding the outer one would give up the 28 pixels
    // it reserves.
    auto* warning = new QWidget(warningSpace);
    auto* warningLayout = new QHBoxLayout(warning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    warningLayout->setSpacing(4);
    auto* warningIcon = new QLabel(warning);
    warningIcon->setPixmap(warning->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(12, 12));
    auto* warningText = new QLabel(QStringLiteral("Overset text — enlarge or link a frame"), warning);
    warningText->setWordWrap(true);
    QFont caption = warningText->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    warningText->setFont(caption);
    QPalette orange = warningText->palette();
    orange.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
    warningText->setPalette(orange);
    warningLayout->addWidget(warningIcon, 0, Qt::AlignTop);
    warningLayout->addWidget(warningText, 1);
    warning->setObjectName(QStringLiteral("oversetWarning"));
    warningRow->addWidget(warning);
    section->addRow(warningSpace);

    // Id of the node shown by the last refresh. The updater is a lambda that holds its captures by
    // value and cannot alter them, so the id sits behind a shared pointer to survive from one run
    // to the next.
    auto shownFrame = std::make_shared<QString>();
    section->setUpdater([=, &view] {
        const QJsonObject node = view.node();
        const QJsonObject document = model->document();
        const QString id = view.target();
        // A missing mode counts as a fixed count, in step with the fallback of the "Columns" menu.
        const bool widthMode = text(node, QLatin1StringView("textColumnMode")) == u"width";
        width->setVisible(widthMode);
        count->setVisible(!widthMode);
        for (InspectorMenu* m : menus)
            m->refresh();
        for (NumericField* f : fields)
            f->refresh();
        {
            const QSignalBlocker blocker(balance);
            balance->setChecked(node.value(u"textBalanceColumns").toBool());
        }
        // The frames of the story in reading order; more than one means that the text is linked.
        const QStringList frames = TextFlow::frames(document, id);
        // One inset above zero is enough: 0, 8, 0, 0 counts as set. A missing or non-numeric value
        // counts as zero, like the fallback of the fields.
        const bool insetsSet = std::any_of(insetKeys.begin(), insetKeys.end(), [&](const QString& key) {
            return node.value(key).isDouble() && node.value(key).toDouble() > 0;
        });
        // The disclosures are reset only when another node comes up. Doing it on each refresh
        // would undo the user's own folding while the same frame is being edited.
        if (*shownFrame != id) {
            *shownFrame = id;
            insets->reset(insetsSet, insetsSet);
            flow->reset(frames.size() > 1, frames.size() > 1);
        }
        insets->setActive(insetsSet);
        flow->setActive(frames.size() > 1);

        // takeAt hands over the layout item, and deleting the item does not delete its widget.
        // Both have to go, or old labels would stay visible in the list.
        while (QLayoutItem* item = listLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QString name = text(document.value(frames.at(i)).toObject(), kName, QStringLiteral("Text frame"));
            // Name and marker go in through one arg call, so a layer name containing "%3" is not
            // taken for a placeholder. The second frame, named "Body" and selected, reads "2. Body
            // · Selected".
            auto* line = new QLabel(QStringLiteral("%1. %2%3")
                                        .arg(i + 1)
                                        .arg(name, frames.at(i) == id ? QStringLiteral(" · Selected") : QString()),
                                    list);
            // Layer names are user text; with automatic detection a name that looks like HTML
            // would be rendered as such.
            line->setTextFormat(Qt::PlainText);
            InspectorEnvironment::makeSecondary(line, true);
            listLayout->addWidget(line);
        }

        // Clearing deletes the old actions along with their connections, which hold the id of the
        // node they were made for.
        candidateMenu->clear();
        const QStringList candidates = TextFrameSection::candidates(document, id);
        for (const QString& candidate : candidates) {
            const QJsonObject other = document.value(candidate).toObject();
            const QJsonObject page = document.value(text(other, QLatin1StringView("page"))).toObject();
            const QString label = text(page, kName, QStringLiteral("Page")) + QStringLiteral(" · ")
                                  + text(other, kName, QStringLiteral("Text frame"));
            QAction* action = candidateMenu->addAction(menuText(label));
            action->setData(candidate);
            // Both ids are captured by value, so the link joins the frame and the candidate this
            // menu was built for. The order matters: the selected frame comes first and the
            // candidate continues it.
            QObject::connect(action, &QAction::triggered, candidateMenu, [model, id, candidate] {
                finishTyping(model);
                model->linkTextFrames({id, candidate});
            });
        }
        continueInto->setVisible(!candidates.isEmpty());
        // The first frame of a story is its own root and has nothing before it to split from. With
        // frames A, B and C the button shows for B and C.
        split->setVisible(!frames.isEmpty() && TextFlow::root(document, id) != id);

        warning->setVisible(TextFrameSection::overset(document, frames));
    });
    update = [section] { section->refresh(); };
    return section;
}

QWidget* InspectorParts::textWrapSection(InspectorView& view, std::function<void()>& update)
{
    using InspectorEnvironment::setComponentProperty;
    EditorModel* model = view.model();
    // Decides only how the section starts out: active and unfolded if the node already wraps text.
    // Later changes reach the heading through `update`.
    const bool bounds = text(view.node(), QLatin1StringView("textWrap")) == u"bounds";
    auto* section = new InspectorSection(QStringLiteral("Text wrap"), bounds, bounds, view.content());
    QWidget* rows = section->rows();
    const QString wrapLabel = QStringLiteral("Change text wrap");

    // Any stored value other than "bounds", including none at all, shows as "None", the same test
    // that the updater and the heading use.
    auto* wrap = new InspectorMenu(
        QStringLiteral("Wrap around object"),
        {{QStringLiteral("none"), QStringLiteral("None")}, {QStringLiteral("bounds"), QStringLiteral("Object bounds")}},
        [&view] {
            return text(view.node(), QLatin1StringView("textWrap")) == u"bounds" ? QStringLiteral("bounds")
                                                                                 : QStringLiteral("none");
        },
        [model, wrapLabel](const QString& value) {
            model->patch(QJsonObject{{QStringLiteral("textWrap"), value}}, std::nullopt, wrapLabel);
        },
        rows);
    setComponentProperty(wrap, QStringLiteral("textWrap"));
    section->addRow(wrap);

    auto* contour = new QCheckBox(QStringLiteral("Follow contour"), rows);
    QObject::connect(contour, &QCheckBox::toggled, contour, [model](bool on) {
        model->patch(QJsonObject{{QStringLiteral("wrapContour"), on}}, std::nullopt,
                     QStringLiteral("Wrap around contour"));
    });
    section->addRow(contour);

    // A node without a stored margin shows 12; the number is written only once the user changes
    // it.
    auto* clearance = new NumericField(
        NumericField::Options{QStringLiteral("Clearance"), ValueRange{0, 20000}, {}, std::nullopt, std::nullopt},
        [&view] { return number(view.node(), QLatin1StringView("textWrapMargin"), 12); },
        [model](double value) {
            model->patch(QJsonObject{{QStringLiteral("textWrapMargin"), value}}, std::nullopt,
                         QStringLiteral("Change wrap clearance"));
        },
        rows);
    setComponentProperty(clearance, QStringLiteral("textWrapMargin"));
    section->addRow(clearance);

    const QList<InspectorMenu::Choice> sides{{QStringLiteral("largest"), QStringLiteral("Largest side")},
                                             {QStringLiteral("left"), QStringLiteral("Left side")},
                                             {QStringLiteral("right"), QStringLiteral("Right side")},
                                             {QStringLiteral("jump"), QStringLiteral("Below object")}};
    // An absent or unknown side shows as "Largest side" and stays as stored until another entry is
    // chosen.
    auto* side = new InspectorMenu(
        QStringLiteral("Text flows on"), sides,
        [&view, sides] {
            const QString value = text(view.node(), QLatin1StringView("textWrapSide"), QStringLiteral("largest"));
            const bool known = std::any_of(sides.begin(), sides.end(), [&](const auto& c) { return c.id == value; });
            return known ? value : QStringLiteral("largest");
        },
        [model, wrapLabel](const QString& value) {
            model->patch(QJsonObject{{QStringLiteral("textWrapSide"), value}}, std::nullopt, wrapLabel);
        },
        rows);
    setComponentProperty(side, QStringLiteral("textWrapSide"));
    section->addRow(side);

    section->setUpdater([=, &view] {
        const QJsonObject node = view.node();
        const bool on = text(node, QLatin1StringView("textWrap")) == u"bounds";
        const QString kind = text(node, QLatin1StringView("kind"));
        // Contours are offered for these three kinds only, and not for one that serves as a frame.
        // An image that wraps text shows clearance and side but no contour box.
        const bool shape = kind == u"ellipse" || kind == u"path" || kind == u"rect";
        wrap->refresh();
        contour->setVisible(on && shape && !flag(node, QLatin1StringView("isFrame")));
        {
            // Setting the box would otherwise fire toggled and patch the node with the value just
            // read from it.
            const QSignalBlocker blocker(contour);
            contour->setChecked(node.value(u"wrapContour").toBool());
        }
        // Clearance and side mean nothing without wrapping, so they are hidden while it is off.
        // Their values stay in the node and return with it.
        clearance->setVisible(on);
        clearance->refresh();
        side->setVisible(on);
        side->refresh();
    });
    // Unlike the other sections, this one can be switched from outside its rows' updater: the
    // heading state is brought in line with the node first, then the rows are refreshed.
    update = [section, &view] {
        section->setActive(text(view.node(), QLatin1StringView("textWrap")) == u"bounds");
        section->refresh();
    };
    return section;
}

} // namespace brevant
