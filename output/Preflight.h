#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>

namespace brevant {

// One finding of the preflight checks: what is wrong, where, for the panel and the
// editor model's list of current issues.
struct PreflightIssue {
    QString page; // the page's id
    QString target; // the node's id; the page's own for a finding about the page
    QString code;
    QString detail; // the message shown
    QString location; // the page's name, then " › " and the node's name for a node

    QString id() const { return page + u'/' + target + u'/' + code; }
    friend bool operator==(const PreflightIssue&, const PreflightIssue&) = default;

    // One issue from a finding of the rules script ("page", "id", "code", "message",
    // "pageName", "name"; anything missing or not text reads as empty).
    static PreflightIssue fromFinding(const QJsonObject& finding);
};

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
// node; when it answers true the check throws PreflightCancelled.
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
