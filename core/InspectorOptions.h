#pragma once

#include <QList>
#include <QString>

namespace brevant {

// The choices that inspector pickers offer (fill types, fit modes, font weights, number
// styles, blend modes, stroke styles, caps and ends), read once from the resource
// "inspector-options.js". A broken resource is a broken installation and stops the
// program. Safe on any thread.
namespace InspectorOptions {

struct Choice {
    QString id; // the text form of the option's value (400 reads "400")
    QString title;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// The choices of one option key in file order; empty for a key the file does not have.
QList<Choice> choices(const QString& key);

} // namespace InspectorOptions
} // namespace brevant
