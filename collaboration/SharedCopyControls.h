#pragma once
// Shared text values linked into existing text frames: the engine stores the values and
// links in the document and computes every change; these controls list the links it
// reports and send each edit as one request, submitted as one undo step.
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace brevant {

class EditorModel;

namespace collaboration {

class SharedCopyControls : public QWidget {
    Q_OBJECT
public:
    // Chooses the selected frame when it is one that can be linked, then lists the links.
    explicit SharedCopyControls(EditorModel* model, QWidget* parent = nullptr);

    // The display formats: tag sent and label shown, in picker order.
    struct Format {
        const char* tag;
        const char* label;
    };
    static const Format kFormats[6];

    // The first frames of live stories on live pages, by id.
    static QStringList eligibleFrames(const QJsonObject& document);

    // The engine's link rows in place of the ones shown; a failure keeps them.
    void refresh();
    // One edit: "bind", "update", "local", "reconnect" or "unlink", for `row` (empty when
    // the edit belongs to no row).
    void edit(const QString& mode, const QJsonObject& row);

    const QJsonArray& rows() const { return m_rows; }
    const QString& frame() const { return m_frame; }
    const QString& fragment() const { return m_fragment; }
    const QString& name() const { return m_name; }
    const QString& value() const { return m_value; }
    const QString& format() const { return m_format; }
    const QString& error() const { return m_error; }

private:
    void buildFrames();
    void chooseFrame(const QString& id);
    void setFragment(const QString& text);
    void setError(const QString& text);
    void showState();
    void buildGroups();
    QWidget* group(const QString& name, const QList<QJsonObject>& members);
    void fitFragment();

    QPointer<EditorModel> m_model;
    QJsonArray m_rows;
    QString m_frame;
    QString m_fragment;
    QString m_name;
    QString m_value;
    QString m_format = QStringLiteral("text");
    QString m_error;

    QComboBox* m_frames = nullptr;
    QPlainTextEdit* m_fragmentEdit = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_valueEdit = nullptr;
    QComboBox* m_formats = nullptr;
    QLabel* m_dateHint = nullptr;
    QPushButton* m_link = nullptr;
    QPushButton* m_update = nullptr;
    QLabel* m_errorLabel = nullptr;
    QLabel* m_artwork = nullptr;
    QWidget* m_groups = nullptr;
    QVBoxLayout* m_groupLayout = nullptr;
    bool m_loading = false;
};

} // namespace collaboration
} // namespace brevant
