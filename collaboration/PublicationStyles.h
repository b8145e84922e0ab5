#pragma once
// The styles and swatches sheet of an open document: the document's styles of one kind
// with how many layers use each, and the actions that apply, update, reset, detach, remove
// and create them. The engine's publication tools answer every list and change; the sheet
// only shows their rows and submits their change lists, one undo step per action.
#include <QHash>
#include <QIcon>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace brevant {

class EditorModel;

namespace collaboration {

class PublicationStyles : public QWidget {
    Q_OBJECT
public:
    // The kinds in the order of their segments.
    static const std::array<QString, 4>& kinds();

    // dismiss closes the sheet. Opens on paragraph styles when the primary selection is
    // text, else on object styles, with the rows loaded.
    PublicationStyles(EditorModel* model, std::function<void()> dismiss, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    const QString& parentStyle() const { return m_parent; }
    const QString& kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const QJsonArray& rows() const { return m_rows; }

    // The ids a request works on: the selection sorted, or the current page alone.
    QJsonArray ids() const;
    // The loaded rows of the kind shown, in their order.
    QList<QJsonObject> matching() const;

    void setKind(const QString& kind);
    void setName(const QString& name);
    void setParentStyle(const QString& id);
    // Asks the engine for the rows; an error keeps the rows and shows why.
    void reload();
    // One style action on the style `id` (a new one for "create").
    void run(const QString& action, const QString& id);
    // The options of the row of style `id`, as its options button opens them; the caller
    // owns the menu.
    QMenu* optionsMenu(const QString& id);

    QSize sizeHint() const override { return {460, 520}; }

private:
    // The widgets of one style's row, kept while the style stays listed.
    struct StyleRow {
        QWidget* widget = nullptr;
        QHBoxLayout* line = nullptr;
        QLabel* dot = nullptr; // a swatch with values
        QString dotFill;
        QPushButton* apply = nullptr;
        QVBoxLayout* texts = nullptr;
        QLabel* title = nullptr;
        QLabel* usage = nullptr;
        QLabel* overrides = nullptr; // only with overrides
        QLabel* mark = nullptr; // only while linked
        QToolButton* options = nullptr;
    };

    void rebuildRows();
    void refreshForm();
    void setMessage(const QString& message);
    StyleRow buildRow(const QString& id);
    // Parts that come into a row already shown are added to appearing.
    void fillRow(StyleRow& shown, const QJsonObject& row, QList<QWidget*>& appearing);

    QPointer<EditorModel> m_model;
    std::function<void()> m_dismiss;
    QString m_name;
    QString m_parent;
    QString m_kind = QStringLiteral("object");
    QString m_message;
    QJsonArray m_rows;

    // Drawn once for all rows: a symbol is an SVG rendered at several sizes.
    QIcon m_optionsIcon;
    QPixmap m_checkmark;

    QButtonGroup* m_segments = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    // By style id (and, for an id listed again, its place among its repeats), in the
    // order shown.
    QHash<QString, StyleRow> m_shown;
    QStringList m_shownOrder;
    // The "Based on" choices as last filled: names and ids in turn.
    QStringList m_parentItems;
    QLineEdit* m_nameField = nullptr;
    QWidget* m_parentRow = nullptr;
    QComboBox* m_parentChoice = nullptr;
    QLabel* m_messageLine = nullptr;
    QPushButton* m_create = nullptr;
};

} // namespace collaboration
} // namespace brevant
