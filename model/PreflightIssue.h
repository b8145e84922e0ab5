#pragma once

#include "core/NodeAccess.h"

#include <QJsonObject>
#include <QString>

namespace brevant {

// One finding of the preflight checks: what is wrong, where, for the preflight panel and
// the editor model's list of current issues.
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
    static PreflightIssue fromFinding(const QJsonObject& finding)
    {
        PreflightIssue issue;
        issue.page = text(finding, u"page");
        issue.target = text(finding, u"id");
        issue.code = text(finding, u"code");
        issue.detail = text(finding, u"message");
        issue.location = text(finding, u"pageName");
        if (issue.page != issue.target)
            issue.location += QStringLiteral(" \u203A ") + text(finding, u"name");
        return issue;
    }
};

} // namespace brevant
