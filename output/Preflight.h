#pragma once

#include "model/PreflightIssue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>

namespace brevant {

// A check stopped because its caller no longer wants the result.
class PreflightCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "preflight cancelled"; }
};

// The preflight checks: every visible node becomes a record of plain values (its print
// keys and what only the application can tell: installed fonts, text overflow after
// layout, readable image sources, linked image states, page units), and the rules of
// "preflight.js", run in a script context of its own, turn the records into findings.
namespace PrintChecks {

// The node keys every record copies.
const QSet<QString>& fields();

// `links`: a linked image id to the current source of its image ("" when it could not be
// learned); ids without an entry are not judged. `cancelled` is asked once per visible
// node and, inside a text node, between the pieces of its layout; when it answers true
// the check throws PreflightCancelled.
using Cancelled = std::function<bool()>;
QJsonArray records(const QJsonObject& document, const QHash<QString, QString>& links, const Cancelled& cancelled = {});

// The findings of the rules, in their order. Throws BrevantError "Preflight unavailable"
// without a script context and "Preflight could not finish" when the rules fail or answer
// with anything but a list of objects; PreflightCancelled when cancelled.
QList<PreflightIssue> issues(const QJsonObject& document, const QHash<QString, QString>& links,
                             const Cancelled& cancelled = {});

// Lower-cased names of every installed family and PostScript name and the interface fonts.
QSet<QString> availableFonts();

} // namespace PrintChecks
} // namespace brevant
