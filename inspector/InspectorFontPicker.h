#pragma once

#include "inspector/FontPreviewSession.h"

#include <QFrame>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

namespace brevant {

class EditorModel;
class DesignFontButton;
class NativeSearchField;

namespace FontPicker {
// The families offered: the installed ones without the system's private "." names, and
// the designed typefaces the document's nodes name, deleted nodes included; sorted,
// without duplicates.
QStringList families(const QJsonObject& document, const QStringList& installed);
// The families whose name contains the search text, ignoring case, in order.
QStringList filtered(const QStringList& families, const QString& search);
} // namespace FontPicker

// The searchable list of font families, each drawn in its own face. Hovering or stepping
// to a row previews it on the canvas; a click or Return applies it; closing the list in
// any way (Escape, a click outside, a selection or document change, going away) takes
// the preview back.
class FontPickerPopup : public QFrame {
    Q_OBJECT
public:
    explicit FontPickerPopup(EditorModel* model, QWidget* parent = nullptr);
    ~FontPickerPopup() override;

    // Makes the on-canvas text editor's "show fonts" open this list under the edited frame.
    static void install();

    // Lists the families, prepares the preview and shows the list below `anchor` (global
    // coordinates), scrolled to `family`.
    void open(const QString& family, const QRect& anchor);
    void close();
    bool presented() const { return m_presented; }

    const QStringList& families() const { return m_families; }
    const QStringList& filtered() const { return m_filtered; }
    const QString& family() const { return m_family; }
    const std::optional<QString>& highlight() const { return m_highlight; }
    void setSearch(const QString& search);
    void step(int delta);
    // The pointer entered or left the row of a family.
    void enter(const QString& family);
    void leave(const QString& family);
    // Return: applies the highlighted family; nothing without one.
    void choose();
    // A click on a row.
    void apply(const QString& family);

    FontPreviewSession& preview() { return m_preview; }
    NativeSearchField* searchField() const { return m_search; }
    QListView* list() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setHighlight(const std::optional<QString>& family);
    void ended();

    QPointer<EditorModel> m_model;
    FontPreviewSession m_preview;
    bool m_presented = false;
    QString m_family;
    QString m_searchText;
    std::optional<QString> m_highlight;
    QStringList m_families;
    QStringList m_filtered;
    std::optional<QString> m_hovered; // the row under the pointer, as last reported
    NativeSearchField* m_search = nullptr;
    QListView* m_list = nullptr;
    QStringListModel* m_rows = nullptr;
};

// The "Font" row of the inspectors: a button showing the family that opens the list.
class InspectorFontPicker : public QWidget {
    Q_OBJECT
public:
    explicit InspectorFontPicker(EditorModel* model, QWidget* parent = nullptr);
    void setFamily(const QString& family);
    const QString& family() const { return m_family; }
    QPushButton* button() const { return m_button; }
    FontPickerPopup* popup() const { return m_popup; }
    DesignFontButton* designButton() const { return m_design; }
    // What pressing the button does.
    void open();

private:
    QPointer<EditorModel> m_model;
    QString m_family;
    QLabel* m_label = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_name = nullptr;
    FontPickerPopup* m_popup = nullptr;
    DesignFontButton* m_design = nullptr;
};

} // namespace brevant
