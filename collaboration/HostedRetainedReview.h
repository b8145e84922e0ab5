#pragma once
// The review of retained edits in the share panel: one card per edit the shared
// editing engine kept aside because someone changed the same property first, each with
// the choice between the shared version and this user's changes.
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace brevant {

class EditorModel;

namespace collaboration {

class HostedRetainedReview : public QWidget {
    Q_OBJECT
public:
    explicit HostedRetainedReview(EditorModel* model, QWidget* parent = nullptr);

    // The "conflicts" array of a queue answer; empty unless it is an array of objects.
    static QJsonArray conflictsIn(const QJsonObject& answer);
    // The model's retained edits; empty when the engine cannot say.
    static QJsonArray conflicts(EditorModel& model);
    // One line per change of an operation: "<id> · <key>: <value>".
    static QString changeLines(const QJsonObject& operation);
    // A change's value as text: a string as it is, a number in plain decimal, "Reset"
    // without one, anything else as compact JSON; cut to 160 grapheme clusters.
    static QString valueText(const QJsonObject& change);
    // The decision request for the record at `position`.
    static QJsonObject decision(qsizetype position, bool retry);

    // Reads the list again and rebuilds the cards only when it changed.
    void refresh();
    const QJsonArray& shown() const { return m_shown; }
    // How many times the cards were built (the list changed).
    int builds() const { return m_builds; }

private:
    void rebuild();
    void decide(qsizetype position, bool retry);

    QPointer<EditorModel> m_model;
    QJsonArray m_shown;
    bool m_read = false;
    int m_builds = 0;
    QWidget* m_cards = nullptr;
};

} // namespace collaboration
} // namespace brevant
