#pragma once

#include "pages/CustomDocumentDraft.h"
#include "pages/TemplateCatalogue.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QScrollArea>

#include <optional>

class QLabel;
class QProgressBar;

namespace brevant {

class HomeView;
class InlineDocumentSetup;

// One category tile of the strip: the cover drawn as a sheet (a stack of three for
// presentations) above its label.
class StarterTile : public QAbstractButton {
    Q_OBJECT
public:
    StarterTile(WorkspaceSection section, const QImage& cover, QWidget* parent = nullptr);

    WorkspaceSection section() const { return m_section; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WorkspaceSection m_section;
    QImage m_cover;
    bool m_selected = false;
    bool m_hovered = false;
};

// The "New Document" strip at the top of Home: category tiles and the quick custom-size
// form, which creates a document through the home's creation path. The selected
// category belongs to the home, which clears it on every change of section.
class WorkspaceStarters : public QScrollArea {
    Q_OBJECT
public:
    explicit WorkspaceStarters(HomeView& home, QWidget* parent = nullptr);

    // The covers of the seven categories, read once per process; a file that does not
    // decode leaves its tile with the label only.
    static const QHash<WorkspaceSection, QImage>& covers();
    // The categories the strip offers: every one with templates, and the custom size.
    static QList<WorkspaceSection> offered();

    void selectCategory(WorkspaceSection section);
    void submit();

    CustomDocumentDraft& draft() { return m_draft; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    InlineDocumentSetup* form() const { return m_form; }

    // As tall as what it shows (the form opens and closes below the tiles); as wide as
    // there is room, scrolling sideways when narrower.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void categoryChanged();
    void setError(std::optional<QString> error);
    void setBusy(bool busy);

    QPointer<HomeView> m_home;
    CustomDocumentDraft m_draft;
    bool m_busy = false;
    std::optional<QString> m_error;

    QList<StarterTile*> m_tiles;
    QProgressBar* m_progress = nullptr;
    InlineDocumentSetup* m_form = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace brevant
