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

    // Reads the list again and changes the cards only when it changed: a card whose
    // record is still listed (an edit decided before it, say) is kept at its new position.
    void refresh();
    const QJsonArray& shown() const { return m_shown; }
    // How many times the list changed, and the cards made in all.
    int builds() const { return m_builds; }
    int cardsMade() const { return m_made; }

private:
    struct Card {
        QJsonObject record;
        QWidget* widget = nullptr; // none for a record without an operation
    };
    void rebuild();
    QWidget* makeCard(const QJsonObject& operation, const QJsonObject& record);
    void place(QWidget* card, qsizetype position);
    // "Apply my changes now" only for a user who may edit.
    void updateRights();
    void decide(QWidget* card, bool retry);

    QPointer<EditorModel> m_model;
    QJsonArray m_shown;
    bool m_read = false;
    int m_builds = 0;
    int m_made = 0;
    QList<Card> m_shownCards;
    QWidget* m_cards = nullptr;
};

} // namespace collaboration
} // namespace brevant
