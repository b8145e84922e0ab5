/*
 * Shows where a component instance differs from its main component and lets each difference be
 * applied or removed. The differences arrive as a shared context attached to a widget; gutters
 * beside the fields and the instance section find it by walking up their parents. The context
 * therefore has to be set before refreshAll() or the section's refresh() runs. Menu and button
 * handlers change nothing in the widgets but call the model, and a later refresh shows the result.
 * The image mask row at the end works from the model alone and needs no context.
 */
#include "inspector/ComponentControls.h"

#include "core/Icons.h"
#include "core/NodeAccess.h"
#include "inspector/InspectorDisclosure.h"
#include "inspector/InspectorEnvironment.h"
#include "inspector/InspectorRows.h"
#include "inspector/InspectorSection.h"
#include "model/EditorModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevant {

namespace {

// setContext() and context() meet through this property name, so both must use it.
constexpr const char* kContext = "brevantComponentContext";
const QColor kDot = QColor::fromRgbF(0.44f, 0.32f, 0.81f, 1.0f);

using ContextPointer = std::shared_ptr<const ComponentInspectorContext>;

QString textOf(const QJsonObject& row, const char* key) { return text(row, QLatin1StringView(key)); }

// A null model or an unknown id gives an empty object, so callers can read keys without checking
// first.
QJsonObject nodeOf(EditorModel* model, const QString& id)
{
    return model ? model->document().value(id).toObject() : QJsonObject{};
}

bool locked(EditorModel* model, const QString& id) { return flag(nodeOf(model, id), QLatin1StringView("locked")); }

// A value of an override row: a colour swatch for a colour text, else the text itself.
QWidget* overrideValue(const QString& value, QWidget* parent)
{
    auto* label = new QLabel(parent);
    if (const std::optional<QColor> colour = ComponentInspector::swatchColour(value)) {
        // The pixmap is sized in device pixels and then given the ratio, so the drawing below
        // keeps to 18 by 14 units: at a ratio of 2 it holds 36 by 28 pixels.
        QPixmap swatch(18 * label->devicePixelRatioF(), 14 * label->devicePixelRatioF());
        swatch.setDevicePixelRatio(label->devicePixelRatioF());
        swatch.fill(Qt::transparent);
        QPainter p(&swatch);
        p.setRenderHint(QPainter::Antialiasing);
        QColor outline = InspectorEnvironment::secondary(label);
        outline.setAlphaF(0.3f);
        p.setPen(QPen(outline, 1));
        p.setBrush(*colour);
        // Half a unit of inset keeps the 1 unit outline wholly inside the pixmap.
        p.drawRoundedRect(QRectF(0.5, 0.5, 17, 13), 3, 3);
        // Painting must end before the pixmap is handed to the label.
        p.end();
        label->setPixmap(swatch);
        // A picture has no text of its own for assistive technology to read.
        label->setAccessibleName(QStringLiteral("Colour"));
    } else {
        // Plain text shows markup in a value literally. The tooltip has no such switch and guesses
        // the format, so its text is escaped instead.
        label->setTextFormat(Qt::PlainText);
        label->setText(value);
        label->setToolTip(value.toHtmlEscaped());
    }
    InspectorEnvironment::makeSecondary(label, true);
    return label;
}

} // namespace

void ComponentInspector::setContext(QWidget* widget, ContextPointer context)
{
    // The property holds a shared pointer, so the context lives at least as long as the widget
    // keeps it.
    widget->setProperty(kContext, QVariant::fromValue(context));
}

ContextPointer ComponentInspector::context(const QWidget* widget)
{
    // The nearest widget carrying the property wins. A null context set on a widget still counts
    // as found, so it hides the one of an outer widget.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(kContext);
        if (value.isValid())
            return value.value<ContextPointer>();
    }
    return nullptr;
}

std::optional<QColor> ComponentInspector::swatchColour(const QString& text)
{
    // The lengths count the hash sign: three, six or eight digits follow it.
    if (!text.startsWith(u'#') || (text.size() != 4 && text.size() != 7 && text.size() != 9))
        return std::nullopt;
    QString digits = text.mid(1);
    // Checked by hand because toUInt() would also take forms such as a "0x" prefix. After this
    // loop the conversions below cannot fail, which is why ok is not read.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
    }
    if (digits.size() == 3) // #RGB is #RRGGBB with each digit doubled
        digits = QString(digits[0]) + digits[0] + digits[1] + digits[1] + digits[2] + digits[2];
    bool ok = false;
    const uint value = digits.left(6).toUInt(&ok, 16);
    QColor colour(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    // The last two of eight digits are the opacity: "#FF800080" is 255, 128, 0 with alpha 128.
    if (digits.size() == 8)
        colour.setAlpha(int(digits.mid(6).toUInt(&ok, 16)));
    return colour;
}

// Override dot ----------------------------------------------------------------------------

ComponentOverrideMenu::ComponentOverrideMenu(EditorModel* model, QWidget* parent) : QToolButton(parent), m_model(model)
{
    setFixedSize(16, 20);
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setMenu(new QMenu(this));
    // The menu is filled each time it opens, so its entries follow the document as it is at that
    // moment.
    connect(menu(), &QMenu::aboutToShow, this, &ComponentOverrideMenu::rebuildMenu);
}

void ComponentOverrideMenu::setRow(const QJsonObject& row)
{
    m_row = row;
    const QString label = textOf(row, "label");
    const QString id = textOf(row, "id");
    // The owner is the node named by the layer's "componentOwner"; a lock on either one disables
    // the button.
    const QString owner = brevant::text(nodeOf(m_model, id), QLatin1StringView("componentOwner"));
    setAccessibleName(label + QStringLiteral(" override options on ") + textOf(row, "layer"));
    setToolTip((label + QStringLiteral(" override · Main: ") + textOf(row, "inherited")).toHtmlEscaped());
    // Worked out from the model here, so the model must be set before the row, and a later change
    // of a lock shows after the next setRow().
    setEnabled(m_model && !m_model->readOnly() && !locked(m_model, id) && !locked(m_model, owner));
}

void ComponentOverrideMenu::rebuildMenu()
{
    QMenu* items = menu();
    // Clearing also deletes the old actions, and their connections go with them.
    items->clear();
    const QString label = textOf(m_row, "label");
    const QString id = textOf(m_row, "id");
    const QString owner = brevant::text(nodeOf(m_model, id), QLatin1StringView("componentOwner"));
    // The main component is two steps away: from the layer to its owner, then to the owner's
    // "componentID".
    const QString main = brevant::text(nodeOf(m_model, owner), QLatin1StringView("componentID"));
    QAction* heading = items->addAction(menuText(label + QStringLiteral(" · ") + textOf(m_row, "layer")));
    // The first entry is a caption, so it cannot be chosen.
    heading->setEnabled(false);
    // The handlers keep a copy of the row and a guarded model pointer, so a choice acts on the row
    // the menu was built for even if setRow() runs in between.
    const QJsonObject row = m_row;
    QPointer<EditorModel> model = m_model;
    QAction* apply =
        items->addAction(Icons::icon(QStringLiteral("arrow.up.to.line")), QStringLiteral("Apply to Component"));
    apply->setObjectName(QStringLiteral("Apply to Component"));
    // Applying reaches into the main component, so a lock there or on the source layer blocks it.
    // Removing the override has no such extra condition; the button's own enabled state covers it.
    apply->setEnabled(!locked(m_model, main) && !locked(m_model, textOf(m_row, "source")));
    connect(apply, &QAction::triggered, this, [model, row, label] {
        if (model)
            model->changeComponentOverride(row, QStringLiteral("apply"),
                                           QStringLiteral("Apply ") + label + QStringLiteral(" to component"));
    });
    QAction* reset =
        items->addAction(Icons::icon(QStringLiteral("arrow.uturn.backward")), QStringLiteral("Remove Override"));
    reset->setObjectName(QStringLiteral("Remove Override"));
    connect(reset, &QAction::triggered, this, [model, row, label] {
        if (model)
            model->changeComponentOverride(row, QStringLiteral("reset"),
                                           QStringLiteral("Remove ") + label + QStringLiteral(" override"));
    });
}

void ComponentOverrideMenu::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A copy, as the shared colour must stay opaque for enabled dots.
    QColor dot = kDot;
    if (!isEnabled())
        dot.setAlphaF(0.4f);
    p.setBrush(dot);
    // The base class does not paint, so no button frame appears. The dot is 6 wide in the middle
    // of a larger click area.
    p.drawEllipse(QRectF(width() / 2.0 - 3, height() / 2.0 - 3, 6, 6));
}

// Gutter ------------------------------------------------------------------------------------

ComponentPropertyGutter::ComponentPropertyGutter(QWidget* field, QString key, QWidget* parent)
    : QWidget(parent), m_key(std::move(key))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_gutter = new QWidget(this);
    m_gutter->setFixedWidth(16);
    auto* gutterLayout = new QVBoxLayout(m_gutter);
    gutterLayout->setContentsMargins(0, 0, 0, 0);
    // Made without a model; refresh() supplies one from the context before the dot is first shown.
    m_dot = new ComponentOverrideMenu(nullptr, m_gutter);
    gutterLayout->addWidget(m_dot, 0, Qt::AlignCenter);
    layout->addWidget(m_gutter);
    // The wrapper takes the field over as its child, so the field is now destroyed with it.
    field->setParent(this);
    layout->addWidget(field, 1);
    InspectorEnvironment::setComponentProperty(field, m_key);
    // Both stay hidden until a refresh finds a context.
    m_gutter->hide();
    m_dot->hide();
}

// Asks for the gutter's own hidden flag, so the answer holds even while the window is not on
// screen.
bool ComponentPropertyGutter::showsGutter() const { return !m_gutter->isHidden(); }

void ComponentPropertyGutter::refresh()
{
    const ContextPointer context = ComponentInspector::context(this);
    // The column appears for every wrapped field under a context, marked or not, so the fields
    // stay aligned; the dot alone tells which are overridden.
    m_gutter->setVisible(bool(context));
    // Without a context the iterator is a placeholder, and the test of context in the next line
    // keeps it from being compared.
    const auto row = context ? context->fields.constFind(m_key) : QHash<QString, QJsonObject>::const_iterator{};
    const bool marked = context && row != context->fields.constEnd();
    if (marked) {
        // The model goes in first, because setRow() looks up locks and the owner through it.
        m_dot->setModel(context->model);
        m_dot->setRow(*row);
    }
    m_dot->setVisible(marked);
}

QWidget* ComponentProperty::wrap(QWidget* field, const QString& key)
{
    // The wrapper is created under the field's present parent but is not put into a layout here;
    // the caller has to place it.
    QWidget* parent = field->parentWidget();
    return new ComponentPropertyGutter(field, key, parent);
}

void ComponentProperty::refreshAll(QWidget* root)
{
    // The search covers all depths below root but not root itself.
    for (ComponentPropertyGutter* gutter : root->findChildren<ComponentPropertyGutter*>())
        gutter->refresh();
}

// Instance section --------------------------------------------------------------------------

ComponentInstanceControls::ComponentInstanceControls(EditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_section = new InspectorSection(QStringLiteral("Component instance"), false, true, this);
    outer->addWidget(m_section);

    m_main = new QPushButton(Icons::icon(QStringLiteral("diamond")), QString(), m_section->rows());
    m_main->setToolTip(QStringLiteral("Go to main component"));
    connect(m_main, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->goToMainComponent();
    });
    m_section->addRow(m_main);

    // The title is a starting value; refresh() writes the real count.
    m_overrides = new InspectorDisclosure(QStringLiteral("Overrides (0)"), false, false, nullptr, m_section->rows());
    m_empty = new QLabel(QStringLiteral("No overrides on this selection. It follows the main component."),
                         m_overrides->rows());
    m_empty->setWordWrap(true);
    InspectorEnvironment::makeSecondary(m_empty, true);
    m_overrides->addRow(m_empty);
    // The rows have a container of their own, so they can be rebuilt without disturbing the empty
    // message beside them.
    m_rows = new QWidget(m_overrides->rows());
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    m_overrides->addRow(m_rows);
    m_section->addRow(m_overrides);

    auto* bottom = new QWidget(m_section->rows());
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    m_resetAll = new QPushButton(QStringLiteral("Reset All"), bottom);
    connect(m_resetAll, &QPushButton::clicked, this, [this] {
        if (!m_model)
            return;
        // The instance is asked for at the click, so the reset goes to what is selected then.
        if (const std::optional<QString> instance = m_model->selectedInstance())
            m_model->componentAction(QStringLiteral("reset"), QJsonObject{{QStringLiteral("id"), *instance}},
                                     QStringLiteral("Reset component overrides"));
    });
    bottomLayout->addWidget(m_resetAll);
    bottomLayout->addStretch(1);
    m_actions = new QToolButton(bottom);
    m_actions->setIcon(Icons::icon(QStringLiteral("ellipsis")));
    m_actions->setAccessibleName(QStringLiteral("Component actions"));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setAutoRaise(true);
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* actions = new QMenu(m_actions);
    connect(actions->addAction(QStringLiteral("Go to Main Component")), &QAction::triggered, this, [this] {
        if (m_model)
            m_model->goToMainComponent();
    });
    // Kept as a member because refresh() disables it for read-only documents; going to the main
    // component changes nothing and stays available.
    m_detach = actions->addAction(QStringLiteral("Detach Instance"));
    connect(m_detach, &QAction::triggered, this, [this] {
        if (m_model)
            m_model->detachComponent();
    });
    m_actions->setMenu(actions);
    bottomLayout->addWidget(m_actions);
    m_section->addRow(bottom);
}

void ComponentInstanceControls::refresh()
{
    const std::optional<QString> instance = m_model ? m_model->selectedInstance() : std::nullopt;
    const QJsonObject instanceNode = instance ? nodeOf(m_model, *instance) : QJsonObject{};
    // Also covers an instance id that is selected but not in the document. Forgetting the shown
    // instance makes the next one count as new, so its fold and rows start afresh.
    if (!instance || !m_model->document().contains(*instance)) {
        setVisible(false);
        m_shownInstance.reset();
        return;
    }
    setVisible(true);
    const bool readOnly = m_model->readOnly();
    const QJsonObject main = nodeOf(m_model, text(instanceNode, QLatin1StringView("componentID")));
    const QString mainName = text(main, QLatin1StringView("name"));
    m_main->setText(menuText(mainName.isEmpty() ? QStringLiteral("Component") : mainName));

    // Without a context there are no rows, and the section then shows a count of 0 and the empty
    // message.
    const ContextPointer context = ComponentInspector::context(this);
    const QJsonArray rows = context ? context->rows : QJsonArray{};
    // True when the instance itself is selected, false when the selection is something else, such
    // as a layer inside it.
    const bool instanceSelected = m_model->selection() == instance;
    // The fold starts open exactly when the instance itself is selected; it starts over
    // whenever what is inspected changes.
    if (m_shownInstance != instance || m_instanceSelected != instanceSelected)
        m_overrides->reset(false, instanceSelected);
    m_overrides->heading()->setText(QStringLiteral("Overrides (%1)").arg(rows.size()));
    m_empty->setVisible(rows.isEmpty());

    // Rebuilt when something shown has changed and otherwise left alone, so a refresh does not
    // replace widgets in use. The selection counts too, since it decides whether layer names
    // appear.
    if (rows != m_shownRows || m_shownInstance != instance || m_instanceSelected != instanceSelected) {
        // takeAt() hands over the layout item but not the widget it manages, so both are deleted,
        // the widget first because it is reached through the item. The widget takes its labels,
        // buttons and inner layouts along.
        while (QLayoutItem* item = m_rowsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            const QString label = textOf(row, "label");
            const QString layer = textOf(row, "layer");
            auto* view = new QWidget(m_rows);
            auto* stack = new QVBoxLayout(view);
            stack->setContentsMargins(0, 3, 0, 3);
            stack->setSpacing(4);
            // Has no parent yet; addLayout() below hands it to the row's layout.
            auto* top = new QHBoxLayout;
            auto* dot = new ComponentOverrideMenu(m_model, view);
            dot->setRow(row);
            top->addWidget(dot);
            auto* names = new QVBoxLayout;
            names->setSpacing(2);
            auto* title = new QLabel(label, view);
            title->setTextFormat(Qt::PlainText);
            names->addWidget(title);
            // With the instance selected, the rows can come from different layers, so each one
            // names its layer.
            if (instanceSelected) {
                auto* layerName = new QLabel(layer, view);
                layerName->setTextFormat(Qt::PlainText);
                InspectorEnvironment::makeSecondary(layerName, true);
                names->addWidget(layerName);
            }
            top->addLayout(names);
            top->addStretch(1);
            auto* reset = new QToolButton(view);
            reset->setAutoRaise(true);
            reset->setIcon(Icons::icon(QStringLiteral("arrow.uturn.backward")));
            reset->setToolTip(
                (QStringLiteral("Reset ") + label + QStringLiteral(" to main component")).toHtmlEscaped());
            reset->setAccessibleName(QStringLiteral("Reset ") + label + QStringLiteral(" on ") + layer);
            reset->setEnabled(!readOnly && !locked(m_model, textOf(row, "id")));
            // Guarded, as the button may outlive the model.
            QPointer<EditorModel> model = m_model;
            connect(reset, &QToolButton::clicked, reset, [model, row, label] {
                if (model)
                    model->changeComponentOverride(row, QStringLiteral("reset"),
                                                   QStringLiteral("Remove ") + label + QStringLiteral(" override"));
            });
            top->addWidget(reset);
            stack->addLayout(top);
            auto* values = new QHBoxLayout;
            // The current value comes first and the main component's second, with the arrow
            // pointing from the inherited value to the one that replaces it.
            values->addWidget(overrideValue(textOf(row, "current"), view));
            auto* arrow = new QLabel(view);
            arrow->setPixmap(Icons::icon(QStringLiteral("arrow.left")).pixmap(10, 10));
            values->addWidget(arrow);
            values->addWidget(overrideValue(textOf(row, "inherited"), view));
            values->addStretch(1);
            stack->addLayout(values);
            m_rowsLayout->addWidget(view);
        }
        m_shownRows = rows;
    }
    // Recorded after the comparisons above, which need the values of the previous refresh.
    m_shownInstance = instance;
    m_instanceSelected = instanceSelected;
    // Needs an override to reset as well as a document that can be edited.
    m_resetAll->setEnabled(!readOnly && m_model->hasComponentOverrides(*instance));
    m_detach->setEnabled(!readOnly);
}

// Image mask ---------------------------------------------------------------------------------

ImageShapeMaskMenu::ImageShapeMaskMenu(EditorModel* model, QWidget* parent) : QWidget(parent), m_model(model)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QPushButton(QStringLiteral("Edit Mask"), this);
    m_remove = new QPushButton(QStringLiteral("Remove Mask"), this);
    m_shapes = new QToolButton(this);
    m_shapes->setText(QStringLiteral("Mask with Shape"));
    m_shapes->setPopupMode(QToolButton::InstantPopup);
    // The menu stays empty until refresh() fills it.
    m_shapes->setMenu(new QMenu(m_shapes));
    m_shapes->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The casts give the list a single element type, which the loop needs as the buttons are of
    // different classes.
    for (QWidget* w : {static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_remove), static_cast<QWidget*>(m_shapes)})
        layout->addWidget(w);
    layout->addStretch(1);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->editMask(std::nullopt);
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->releaseMask();
    });
}

void ImageShapeMaskMenu::refresh(const QString& imageID)
{
    if (!m_model)
        return;
    // Decides between two faces of the row: an existing mask offers editing and removal, otherwise
    // shapes to mask with are listed.
    const bool grouped = m_model->maskGroup().has_value();
    m_edit->setVisible(grouped);
    m_remove->setVisible(grouped);
    // With a mask in place the list stays empty, which also hides the shape button.
    const QList<LayerItem> shapes = grouped ? QList<LayerItem>{} : m_model->maskShapes(imageID);
    m_shapes->setVisible(!shapes.isEmpty());
    m_shapes->setEnabled(!m_model->readOnly());
    QMenu* menu = m_shapes->menu();
    // Removes the previous image's entries, and their handlers with them, before the new ones are
    // added.
    menu->clear();
    for (const LayerItem& shape : shapes) {
        // The kind stands in when the shape has no name.
        const QString name =
            text(shape.values, QLatin1StringView("name"), text(shape.values, QLatin1StringView("kind")));
        QAction* item = menu->addAction(Icons::icon(shape.symbol()), menuText(name));
        QPointer<EditorModel> model = m_model;
        // The handler keeps the id by value, since the list of shapes is gone once this method
        // returns.
        const QString id = shape.id;
        connect(item, &QAction::triggered, menu, [model, id] {
            if (model)
                model->makeShapeMask(id);
        });
    }
    // With neither a mask nor a usable shape, the whole row disappears.
    setVisible(grouped || !shapes.isEmpty());
}

} // namespace brevant
