/*
 * Keeps inspector settings as dynamic Qt properties on container widgets and finds them by
 * climbing the parent chain from the control that asks. Pointers are stored guarded, so a model or
 * section state that has been destroyed reads back as null. Colours and caption fonts are instead
 * derived from the widget at the time of the call.
 */
#include "inspector/InspectorEnvironment.h"

#include "inspector/InspectorSection.h"
#include "model/EditorModel.h"

#include <QPointer>
#include <QVariant>

namespace brevant {
namespace {

constexpr const char* kScrubModel = "brevantScrubModel";
constexpr const char* kSectionState = "brevantSectionState";
constexpr const char* kCompact = "brevantCompactInspector";
constexpr const char* kPaired = "brevantPairedFields";
constexpr const char* kReduceMotion = "brevantReduceMotion";

// The search begins at the widget itself and stops at the first property that is set, whatever its
// value. A false on an inner container therefore switches off a true set further out.
QVariant lookup(const QWidget* widget, const char* name)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant value = w->property(name);
        if (value.isValid())
            return value;
    }
    return {};
}

template <typename T> T* object(const QWidget* widget, const char* name)
{
    // A stored null pointer is still a valid property, so setting null on a container shields its
    // controls from an outer model.
    const QVariant value = lookup(widget, name);
    return value.isValid() ? qobject_cast<T*>(value.value<QPointer<QObject>>().data()) : nullptr;
}

} // namespace

void InspectorEnvironment::setScrubModel(QWidget* widget, EditorModel* model)
{
    widget->setProperty(kScrubModel, QVariant::fromValue(QPointer<QObject>(model)));
}

EditorModel* InspectorEnvironment::scrubModel(const QWidget* widget)
{
    return object<EditorModel>(widget, kScrubModel);
}

void InspectorEnvironment::setSectionState(QWidget* widget, InspectorSectionState* state)
{
    widget->setProperty(kSectionState, QVariant::fromValue(QPointer<QObject>(state)));
}

InspectorSectionState* InspectorEnvironment::sectionState(const QWidget* widget)
{
    return object<InspectorSectionState>(widget, kSectionState);
}

void InspectorEnvironment::setCompact(QWidget* widget, bool compact) { widget->setProperty(kCompact, compact); }

// With nothing set on the chain the empty variant converts to false.
bool InspectorEnvironment::compact(const QWidget* widget) { return lookup(widget, kCompact).toBool(); }

void InspectorEnvironment::setPaired(QWidget* widget, bool paired) { widget->setProperty(kPaired, paired); }

bool InspectorEnvironment::paired(const QWidget* widget) { return lookup(widget, kPaired).toBool(); }

void InspectorEnvironment::setReduceMotion(QWidget* widget, bool reduce) { widget->setProperty(kReduceMotion, reduce); }

bool InspectorEnvironment::reduceMotion(const QWidget* widget) { return lookup(widget, kReduceMotion).toBool(); }

QColor InspectorEnvironment::secondary(const QWidget* widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

// The alpha is replaced, not multiplied, so recolouring twice is harmless. The caption step takes
// one point off the current font on each call, so it belongs once per label.
void InspectorEnvironment::makeSecondary(QWidget* label, bool caption)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondary(label));
    label->setPalette(palette);
    if (caption) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() - 1);
        label->setFont(font);
    }
}

// Read from the control itself, not its ancestors: each control edits its own key.
void InspectorEnvironment::setComponentProperty(QWidget* control, const QString& key)
{
    control->setProperty("componentProperty", key);
}

QString InspectorEnvironment::componentProperty(const QWidget* control)
{
    return control->property("componentProperty").toString();
}

} // namespace brevant
