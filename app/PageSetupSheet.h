#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace brevant {

class EditorModel;
class NumericField;
class PageColourPicker;
struct ValueRange;

// The page setup sheet: a new artboard of any size (creating) or the current page
// resized. It keeps the page as it was when the sheet opened, so that a resize never
// overwrites a size someone changed meanwhile.
class PageSetupPanel : public QWidget {
    Q_OBJECT

public:
    PageSetupPanel(EditorModel* model, bool creating, QWidget* parent = nullptr);

    // Registers the sheet as the editor windows' page setup panel.
    static void install();

    // The catalogue preset the fields match, or "custom".
    QString matchedPreset() const;
    // Takes a catalogue preset's unit, size and bleed; an id the catalogue lacks ("custom")
    // changes nothing. Creating also takes its resolution.
    void choosePreset(const QString& id);
    // Converts the fields into another display unit.
    void changeUnit(const QString& unit);
    void swapSize();
    // Submits the page command; closes the sheet when it was applied, else shows why.
    void apply();

    bool creating() const { return m_creating; }
    const QString& unit() const { return m_unit; }
    // The fields' values, in unit().
    double pageWidth() const { return m_width; }
    double pageHeight() const { return m_height; }
    double pageBleed() const { return m_bleed; }
    const QJsonObject& reference() const { return m_reference; }
    const std::optional<QString>& error() const { return m_error; }

    QLineEdit* nameField() const { return m_nameField; }
    PageColourPicker* backgroundPicker() const { return m_backgroundPicker; }
    QComboBox* presetPicker() const { return m_presetPicker; }
    QComboBox* unitPicker() const { return m_unitPicker; }
    NumericField* widthField() const { return m_widthField; }
    NumericField* heightField() const { return m_heightField; }
    NumericField* bleedField() const { return m_bleedField; }
    QToolButton* swapButton() const { return m_swap; }
    QComboBox* anchorPicker() const { return m_anchorPicker; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QPushButton* applyButton() const { return m_apply; }

private:
    // A number field bound to one of the fields' values.
    NumericField* valueField(const QString& title, ValueRange range, const QString& suffix, double& value,
                             QWidget* parent);
    void buildBleedField();
    // Shows the state in the controls.
    void refresh();
    void dismiss();

    QPointer<EditorModel> m_model;
    bool m_creating = false;
    QString m_target;
    QJsonObject m_original;
    QJsonObject m_reference;
    QString m_unit;
    double m_width = 0;
    double m_height = 0;
    double m_bleed = 0;
    QString m_background;
    QString m_name = QStringLiteral("Untitled page");
    QString m_anchor = QStringLiteral("top-left");
    std::optional<QString> m_error;
    bool m_refreshing = false;

    QLineEdit* m_nameField = nullptr;
    PageColourPicker* m_backgroundPicker = nullptr;
    QComboBox* m_presetPicker = nullptr;
    QComboBox* m_unitPicker = nullptr;
    NumericField* m_widthField = nullptr;
    NumericField* m_heightField = nullptr;
    NumericField* m_bleedField = nullptr;
    QWidget* m_bleedRow = nullptr;
    QToolButton* m_swap = nullptr;
    QComboBox* m_anchorPicker = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_apply = nullptr;
};

// The add-page items at the top of the sidebar's Pages menu: a page like the current
// one, artboards of the catalogue's print, social and screen presets, and a custom
// artboard from the page setup sheet.
void addPageMenuItems(QMenu& menu, EditorModel* model);

} // namespace brevant
