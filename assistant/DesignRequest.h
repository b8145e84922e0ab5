#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <limits>

namespace brevant {

// One design job: the brief, the system instructions, the JSON schema the answer
// must follow (UTF-8 JSON text) and the reference images (JPEG, in attachment order).
struct DesignRequest {
    QString prompt;
    QString instructions;
    QByteArray schema;
    QList<QByteArray> references;

    // The wire form: a binary property list with exactly the four keys.
    QByteArray encoded() const;
    // Reads a binary or XML property list; all four keys are required, others are
    // ignored. Throws AssistantToolError with the reader's description, or with
    // tooLarge() when there are more than `referenceLimit` references: the count is
    // read before any reference is.
    static DesignRequest decode(const QByteArray& data,
                                qsizetype referenceLimit = std::numeric_limits<qsizetype>::max());

    // The sentences of a design that cannot be read and of one over the limits.
    static QString unreadable();
    static QString tooLarge();

    bool operator==(const DesignRequest&) const = default;
};

} // namespace brevant
