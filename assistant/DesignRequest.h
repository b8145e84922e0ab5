#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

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
    // Reads a property list of any format; all four keys are required, others are
    // ignored. Throws AssistantToolError with the reader's description.
    static DesignRequest decode(const QByteArray& data);

    bool operator==(const DesignRequest&) const = default;
};

} // namespace brevant
