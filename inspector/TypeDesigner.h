#pragma once

#include "inspector/FontPreviewSession.h"

#include <QFrame>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class InspectorDisclosure;

// The panel in which a typeface is designed from a brief: three designs, a specimen of
// each in its own font, eight fine-tune sliders, a live preview on the selected text, and
// "Apply" or "Export TTF…". A tool window that closes on a click outside it (a popup would
// close when the export's save dialog opens).
class TypeDesigner : public QFrame {
    Q_OBJECT
public:
    TypeDesigner(EditorModel* model, const QString& family, QWidget* parent = nullptr);
    ~TypeDesigner() override;

    // Shows the panel below `anchor` (global coordinates) and runs the opening steps.
    void open(const QRect& anchor);

    // The chosen design, or an empty one.
    QJsonObject recipe() const;
    void generate();
    void select(int index);
    // A slider moved to `value`.
    void control(const QString& key, double value);
    void exportFont();
    void apply();

    const QList<QJsonObject>& options() const { return m_options; }
    int index() const { return m_index; }
    const QJsonObject& controls() const { return m_controls; }
    const QString& sample() const { return m_sample; }
    const QString& message() const { return m_message; }
    QLineEdit* briefField() const { return m_brief; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* exportButton() const { return m_export; }
    QSlider* slider(const QString& key) const;
    // The file the export writes to, asked after the font is made; empty cancels. Tests
    // replace it; by default the save dialog.
    static std::function<QString(QWidget* parent, const QString& suggested)>& chooseFile();
    // The TrueType file of a design, checked to load as a font; none for a recipe whose
    // "font" is no designed name or whose bytes are no font.
    static std::optional<QByteArray> fontFile(const QJsonObject& recipe);
    // The name the save dialog suggests: the family, "-" and the weight's whole number.
    static QString suggestedName(const QJsonObject& recipe);
    // The specimen's first line as drawn: the sample, or the default specimen.
    QString specimenText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();
    void refresh();
    void setMessage(const QString& message);
    void finish();

    QPointer<EditorModel> m_model;
    QString m_family;
    QRect m_anchor;
    FontPreviewSession m_preview;
    QString m_sample;
    QList<QJsonObject> m_options;
    int m_index = 0;
    QJsonObject m_controls;
    QString m_message;
    bool m_exporting = false;
    bool m_finished = false;

    QLineEdit* m_brief = nullptr;
    QPushButton* m_generate = nullptr;
    QWidget* m_suggestions = nullptr;
    QWidget* m_designs = nullptr;
    QLineEdit* m_sampleField = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_rows = nullptr;
    InspectorDisclosure* m_fineTune = nullptr;
    // One per fine-tune row, in the rows' order.
    struct Slider {
        QString key;
        QSlider* slider;
        QLabel* value;
    };
    QList<Slider> m_sliders;
    QList<QWidget*> m_specimens;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_apply = nullptr;
};

// "Design a font…" under the font row: opens the type designer for the row's family.
class DesignFontButton : public QPushButton {
    Q_OBJECT
public:
    DesignFontButton(EditorModel* model, QWidget* parent = nullptr);
    void setFamily(const QString& family) { m_family = family; }
    TypeDesigner* designer() const { return m_designer; }
    void openDesigner();

private:
    QPointer<EditorModel> m_model;
    QString m_family;
    QPointer<TypeDesigner> m_designer;
};

} // namespace brevant
