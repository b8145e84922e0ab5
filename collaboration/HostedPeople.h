#pragma once
// Who else is in an open hosted document: the toolbar button with the count of people
// present (or whom this user follows), and its menu to follow someone live or go to
// what they have selected. Drawn again from the editor model whenever it changes.
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QLabel;
class QMenu;

namespace brevant {

class EditorModel;

namespace collaboration {

class HostedPeople : public QToolButton {
    Q_OBJECT
public:
    explicit HostedPeople(EditorModel* model, QWidget* parent = nullptr);

    // Text built from what other participants chose, for a menu item or a button:
    // "&" doubled so that it shows instead of marking a mnemonic.
    static QString menuText(const QString& text);
    // A record's text value; empty when missing or not text.
    static QString field(const QJsonObject& record, QLatin1StringView key);
    // This user's own record as the live connection knows it; empty without one.
    static QJsonObject ownRecord(const EditorModel& model);
    // Whether following this participant may start: not while they follow someone,
    // nor during a raster painting session.
    static bool canFollow(const EditorModel& model, const QJsonObject& peer);
    // Stops following, then shows the participant's page (fitted) and selects their
    // selection's unit when it lies on that page. Deleted pages and nodes count as gone.
    static void goToSelection(EditorModel& model, const QJsonObject& peer);
    // Fills the people menu from the model's state.
    static void fillMenu(QMenu* menu, EditorModel& model);

    // The label as shown: "Following <name>" while following, else the count present.
    QString labelText() const;
    // The follower mark shows.
    bool followedMarkShown() const;
    QMenu* peopleMenu() const { return m_menu; }
    // Reads the model again now (otherwise once per turn of the event loop).
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void schedule();

    QPointer<EditorModel> m_model;
    QMenu* m_menu = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_eye = nullptr;
    bool m_scheduled = false;
};

} // namespace collaboration
} // namespace brevant
