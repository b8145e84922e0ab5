#pragma once

#include "pages/CustomDocumentDraft.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brevant {

class PageColourPicker;

// The compact form for a new document of a custom size. It keeps no state of its own:
// every control writes straight into the host's draft, and Create or Return in any field
// calls the host's submit action. Wide (two rows, 572–880 wide) when there is room,
// else narrow (four rows).
class InlineDocumentSetup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideMinimum = 572;

    InlineDocumentSetup(CustomDocumentDraft& draft, std::function<void()> submit, QWidget* parent = nullptr);

    // Shows the draft's values (after the host changed it).
    void refresh();
    bool isWide() const { return m_wide; }

Q_SIGNALS:
    // The user changed the draft.
    void draftEdited();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* column(const QString& title, QWidget* control, int width = 0);
    void arrange(bool wide);
    void edited();

    CustomDocumentDraft& m_draft;
    std::function<void()> m_submit;
    bool m_wide = true;
    bool m_refreshing = false;

    QLineEdit* m_name = nullptr;
    PageColourPicker* m_background = nullptr;
    QComboBox* m_layout = nullptr;
    QComboBox* m_pages = nullptr;
    QComboBox* m_units = nullptr;
    QLineEdit* m_width = nullptr;
    QToolButton* m_swap = nullptr;
    QLineEdit* m_height = nullptr;
    QLineEdit* m_dpi = nullptr;
    QLineEdit* m_bleed = nullptr;
    QPushButton* m_create = nullptr;
    QList<QWidget*> m_columns;
};

} // namespace brevant
