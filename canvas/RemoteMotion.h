#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace brevant {

// Smooths collaborators' presence for drawing: once per display frame it turns the
// latest records into what the canvas draws, so that a pointer and the objects a
// collaborator drags or scrubs ease toward each new record (time constant 0.04 s,
// rotations the short way round) instead of jumping, and a released preview eases to
// the committed values (holding the last previewed ones up to 0.12 s while the
// document catches up) before it is dropped. Pure: no clock, no I/O. Main thread.
class RemoteMotion {
public:
    // The smoothing of one drawn record: a collaborator, or one extra object of a
    // collaborator's preview of several objects.
    struct State {
        QString selection;
        std::optional<QJsonObject> cursor;
        std::optional<QJsonObject> values;
        QSet<QString> keys;
        std::optional<QJsonObject> target;
        std::optional<double> released;
    };

    // The records to draw, in the order of `records`: each with its drawn "cursor"
    // (null without one) and "preview" (null, or {"id", "values", "items"?}). Records of
    // other pages are left out. `now` is in seconds.
    QList<QJsonObject> sample(const QList<QJsonObject>& records, const QJsonObject& document, const QString& page,
                              double now);
    // The record's "preview" object followed by the objects of its "items".
    static QList<QJsonObject> previews(const QJsonObject& record);
    void reset();
    // Something was still moving or held at the last sample: draw another frame.
    bool active() const { return m_active; }

    const QHash<QString, State>& states() const { return m_states; }

private:
    struct Member {
        QString selection;
        QSet<QString> ids;
    };

    QJsonObject blend(const std::optional<QJsonObject>& current, const QJsonObject& target);
    QList<QJsonObject> smooth(const QList<QJsonObject>& records, const QJsonObject& document, const QString& page,
                              double now);

    QHash<QString, Member> m_members;
    QHash<QString, State> m_states;
    std::optional<QString> m_page;
    std::optional<double> m_time;
    bool m_active = false;
    double m_alpha = 0;
};

} // namespace brevant
