#pragma once
// The "New Image" sheet: a name, a size from three presets or typed, and "Create & Paint",
// which adds the blank image on top of the current page and opens it for painting.
#include "canvas/OncePerTurn.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brevant {

class EditorModel;

class NewImagePanel : public QWidget {
    Q_OBJECT

public:
    static inline const QString invalidSizeText = QStringLiteral("Enter whole pixel dimensions from 1 to 131,072.");
    static inline const QString failedText = QStringLiteral("Could not create the image.");

    // `dismiss` closes the sheet.
    NewImagePanel(EditorModel* model, std::function<void()> dismiss, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // The preset tag ("square", "landscape", "print", "custom").
    QString preset() const;
    void choosePreset(const QString& tag);
    // The typed sides; none while a field holds no whole number.
    std::optional<qint64> width() const;
    std::optional<qint64> height() const;
    const QString& message() const { return m_message; }

    // "Create & Paint": creates the image, then closes the sheet and opens it for painting.
    void create();

    QLineEdit* nameField() const { return m_name; }
    QComboBox* sizePicker() const { return m_preset; }
    QLineEdit* widthField() const { return m_width; }
    QLineEdit* heightField() const { return m_height; }
    QLabel* hintLabel() const { return m_hint; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }

    // Reads canCreateImageCanvas again (the model changed).
    void refresh();

private:
    void presetChosen(int index);
    void sideEdited();

    QPointer<EditorModel> m_model;
    std::function<void()> m_dismiss;
    QString m_message;
    bool m_settingSize = false;
    QLineEdit* m_name = nullptr;
    QComboBox* m_preset = nullptr;
    QLineEdit* m_width = nullptr;
    QLineEdit* m_height = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
    OncePerTurn m_refreshSoon{this, [this] { refresh(); }};
};

} // namespace brevant
