#pragma once
// The pages and sections sheet: the current page's parent page, whether it starts a
// numbered section (with its running header and first number), and whether the selected
// story adds pages when it overflows. Read from the document once when shown; "Apply"
// asks the engine for the changes of what differs and submits them as one step.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace brevant {

class EditorModel;

namespace collaboration {

class PublicationPages : public QWidget {
    Q_OBJECT
public:
    PublicationPages(EditorModel* model, std::function<void()> dismiss, QWidget* parent = nullptr);

    // The story the selection belongs to: the root of a linked frame's flow, the selected
    // text node itself, or none for no selection or another kind.
    std::optional<QString> story() const;
    const QString& message() const { return m_message; }

    // Asks for the changes of each property that differs, all against the same document,
    // and submits them as one "Pages and sections" step; closes unless something failed,
    // which shows why and submits nothing.
    void apply();

private:
    void showMessage(const QString& message);

    QPointer<EditorModel> m_model;
    std::function<void()> m_dismiss;
    std::optional<QString> m_story;
    QString m_message;
    QComboBox* m_parent = nullptr;
    QCheckBox* m_section = nullptr;
    QWidget* m_sectionFields = nullptr;
    QLineEdit* m_heading = nullptr;
    QSpinBox* m_number = nullptr;
    QCheckBox* m_flow = nullptr;
    QLabel* m_messageLine = nullptr;
};

} // namespace collaboration
} // namespace brevant
