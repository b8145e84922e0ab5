/*
 * Builds the inspector for one group and keeps it in step with the document. The constructor
 * creates the controls for all kinds of group once, and refresh() then takes an id, stores it in
 * m_id and shows the rows that suit that group. The callbacks look up m_id when they run, so the
 * same widgets serve whichever group was refreshed last. Values are read from the model's visible
 * document and edits go back through the model's methods. The action that repositions an image
 * comes from outside, through a hook shared by all instances.
 */
#include "inspector/GroupInspector.h"

#include "core/NodeAccess.h"
#include "inspector/AlignmentControls.h"
#include "inspector/AngleField.h"
#include "inspector/ComponentControls.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "inspector/NumericField.h"
#include "inspector/SelectionArrangeControls.h"
#include "model/EditorModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace brevant {

namespace {

// Holds the one hook for the whole program, created on first use. While it is empty, refresh()
// hides both reposition controls.
GroupInspector::Reposition& reposition()
{
    static GroupInspector::Reposition hook;
    return hook;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    InspectorEnvironment::makeSecondary(label, true);
    return label;
}

} // namespace

// Clicks use the new hook at once, because they look it up when they run. Whether the controls are
// visible changes only at an inspector's next refresh().
void GroupInspector::setReposition(Reposition hook) { reposition() = std::move(hook); }

GroupInspector::GroupInspector(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_role = new InspectorSection(QStringLiteral("Group"), false, true, this);
    m_name = new QLineEdit(m_role->rows());
    m_name->setPlaceholderText(QStringLiteral("Component name"));
    m_name->setAccessibleName(QStringLiteral("Component name"));
    // textEdited is emitted for the user's typing and not for setText(), so filling the field in
    // refresh() does not write a patch. Each edit patches the name straight away.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (m_model)
            m_model->patch(QJsonObject{{QStringLiteral("name"), name}}, m_id, QStringLiteral("Rename component"));
    });
    m_role->addRow(m_name);
    m_nameNote =
        caption(QStringLiteral("Changes here update every instance in this document. Their overrides are preserved."),
                m_role->rows());
    m_role->addRow(m_nameNote);
    // Adds a row button whose action runs only while there is a model. The action is copied into
    // the connection, so it outlives this helper and the constructor.
    const auto button = [this](const QString& title, std::function<void(EditorModel&)> act) {
        auto* b = new QPushButton(title, m_role->rows());
        connect(b, &QPushButton::clicked, this, [this, act] {
            if (m_model)
                act(*m_model);
        });
        m_role->addRow(b);
        return b;
    };
    m_insert = button(QStringLiteral("Insert another instance"), [this](EditorModel& m) { m.insertComponent(m_id); });
    // This and Ungroup pass no id, so they depend on the model's own state and not on m_id, unlike
    // the instance button above.
    m_create = button(QStringLiteral("Create component"), [](EditorModel& m) { m.makeComponent(); });
    m_ungroup = button(QStringLiteral("Ungroup"), [](EditorModel& m) { m.ungroupSelection(); });
    // Not kept in a member, since refresh() does not change its visibility by role.
    button(QStringLiteral("Select contents"), [this](EditorModel& m) { m.select(m.descendants(m_id)); });
    layout->addWidget(m_role);

    m_mask = new InspectorSection(QStringLiteral("Shape mask"), false, true, this);
    auto* edit = new QPushButton(QStringLiteral("Edit Mask"), m_mask->rows());
    connect(edit, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->editMask(m_id);
    });
    m_mask->addRow(edit);
    // The button serves a mask with one image and the menu below a mask with several. The button
    // gets no handler here because its target image is known only in refresh().
    m_reposition = new QPushButton(QStringLiteral("Reposition Image"), m_mask->rows());
    m_mask->addRow(m_reposition);
    m_repositionMenu = new QToolButton(m_mask->rows());
    m_repositionMenu->setText(QStringLiteral("Reposition Image"));
    m_repositionMenu->setPopupMode(QToolButton::InstantPopup);
    m_repositionMenu->setMenu(new QMenu(m_repositionMenu));
    m_mask->addRow(m_repositionMenu);
    auto* remove = new QPushButton(QStringLiteral("Remove Mask"), m_mask->rows());
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->releaseMask();
    });
    m_mask->addRow(remove);
    layout->addWidget(m_mask);

    m_instance = new ComponentInstanceControls(model, this);
    layout->addWidget(m_instance);

    m_transform = new InspectorSection(QStringLiteral("Transform"), false, true, this);
    // Builds two fields side by side for two keys of the node. Each field copies its key and the
    // write function, reads the node afresh when it refreshes, and shows 0 when the value is
    // missing.
    const auto pair = [this](const char* first, const char* second, ValueRange range,
                             std::function<void(const QString&, double)> write) {
        auto* box = new NumericFieldPair(m_transform->rows());
        for (const char* key : {first, second}) {
            const QString name = QString::fromLatin1(key);
            auto* field = new NumericField(
                NumericField::Options{name == u"x"       ? QStringLiteral("X")
                                      : name == u"y"     ? QStringLiteral("Y")
                                      : name == u"width" ? QStringLiteral("W")
                                                         : QStringLiteral("H"),
                                      range,
                                      {},
                                      {},
                                      {}},
                [this, name] {
                    return m_model ? number(m_model->visibleDocument().value(m_id).toObject(), name, 0) : 0.0;
                },
                [write, name](double value) { write(name, value); }, box);
            box->add(field);
            // refresh() runs this list to make the fields read again. A field added without an
            // entry here would keep showing the previous group's value.
            m_transformUpdaters.append([field] { field->refresh(); });
        }
        m_transform->addRow(box);
    };
    // Only the edited coordinate is passed: changing X to 40 calls position(m_id, 40, nullopt).
    pair("x", "y", ValueRange{-20000, 20000}, [this](const QString& key, double value) {
        if (m_model)
            m_model->position(m_id, key == u"x" ? std::optional(value) : std::nullopt,
                              key == u"y" ? std::optional(value) : std::nullopt);
    });
    // The lower bound of 1 keeps the fields from asking for a zero or negative size. Only the
    // edited side is sent, so a width of 200 goes out as resize(m_id, 200, nullopt, true).
    pair("width", "height", ValueRange{1, 20000}, [this](const QString& key, double value) {
        // A group's size always keeps its proportions.
        if (m_model)
            m_model->resize(m_id, key == u"width" ? std::optional(value) : std::nullopt,
                            key == u"height" ? std::optional(value) : std::nullopt, true);
    });
    m_transform->addRow(caption(QStringLiteral("Scales contents proportionally."), m_transform->rows()));
    auto* rotation = new AngleField(
        QStringLiteral("Rotation"),
        [this] {
            return m_model ? number(m_model->visibleDocument().value(m_id).toObject(), QLatin1StringView("rotation"), 0)
                           : 0.0;
        },
        [this](double degrees) {
            if (m_model)
                setInspectorRotation(*m_model, degrees, m_id);
        },
        m_transform->rows());
    m_transform->addRow(rotation);
    m_transformUpdaters.append([rotation] { rotation->refresh(); });
    layout->addWidget(m_transform);

    m_alignment = new AlignmentControlsView(model, this);
    layout->addWidget(m_alignment);
    m_arrange = new SelectionArrangeControls(model, this);
    layout->addWidget(m_arrange);
}

void GroupInspector::refresh(const QString& id)
{
    if (!m_model)
        return;
    // Stored before anything is updated, because the field getters further down read m_id and
    // would otherwise show the previous group.
    m_id = id;
    // An id that is not in the document gives an empty object, which then reads as a plain group
    // without a mask.
    const QJsonObject node = m_model->visibleDocument().value(id).toObject();
    const QString role = text(node, QLatin1StringView("componentRole"));
    const bool main = role == u"main";
    const bool instance = role == u"instance";
    const bool editable = !m_model->readOnly();
    m_role->heading()->setText(main       ? QStringLiteral("Main component")
                               : instance ? QStringLiteral("Instance")
                                          : QStringLiteral("Group"));
    m_role->setRowsEnabled(editable);
    m_name->setVisible(main);
    m_nameNote->setVisible(main);
    m_insert->setVisible(main);
    // A field with focus is left alone, since setText() would move the cursor to the end while the
    // user is typing.
    if (main && !m_name->hasFocus()) {
        const QSignalBlocker blocker(m_name);
        m_name->setText(text(node, QLatin1StringView("name")));
    }
    // A main component and an instance offer neither action; they are for plain groups.
    m_create->setVisible(!main && !instance);
    m_ungroup->setVisible(!main && !instance);

    const bool masked = !text(node, QLatin1StringView("maskID")).isEmpty();
    m_mask->setVisible(masked);
    m_mask->setRowsEnabled(editable);
    const QList<LayerItem> images = masked ? m_model->maskedImages(id) : QList<LayerItem>{};
    const bool canReposition = bool(reposition());
    m_reposition->setVisible(canReposition && images.size() == 1);
    m_repositionMenu->setVisible(canReposition && images.size() > 1);
    // Drops the handler of the previous refresh. Without this, handlers would pile up, and after
    // three refreshes one click would run the hook three times, perhaps for images of other
    // groups. It removes all connections from the button's signals, so a lasting handler for this
    // button cannot be connected in the constructor.
    m_reposition->disconnect();
    if (canReposition && images.size() == 1) {
        const QString image = images.first().id;
        connect(m_reposition, &QPushButton::clicked, this, [this, image] {
            if (m_model && reposition())
                reposition()(*m_model, image);
        });
    }
    QMenu* menu = m_repositionMenu->menu();
    // Clearing deletes the actions the menu owns together with their connections, so the entries
    // need no disconnect of their own.
    menu->clear();
    if (canReposition && images.size() > 1)
        for (const LayerItem& image : images) {
            // The id is copied for the callback, because the list is local and gone by the time an
            // entry is chosen.
            const QString imageID = image.id;
            menu->addAction(menuText(text(image.values, QLatin1StringView("name"), QStringLiteral("Image"))), this,
                            [this, imageID] {
                                if (m_model && reposition())
                                    reposition()(*m_model, imageID);
                            });
        }

    m_instance->refresh();
    m_transform->setRowsEnabled(editable);
    // as_const keeps the loop from detaching the list, which could copy each function in it.
    for (const auto& update : std::as_const(m_transformUpdaters))
        update();
    m_alignment->refresh();
    m_arrange->refresh();
}

} // namespace brevant
