#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace brevant {

class EditorModel;
class InspectorSectionState;
class RasterSession;

// A two-way binding of an inspector control to one value.
template <typename T> struct InspectorBinding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// What the inspector shows for the current selection, in order. Entries of features that
// are built elsewhere are routed here all the same; the view shows those it has.
enum class InspectorEntry {
    vectorise, // the vectorise button (both tabs)
    combineShapes, // shape combining (Design tab)
    layerEffects, // layer effects (Effects tab)
    multiSelectionStyles, // properties shared by several layers
    pageSection, // "Page": name, size, resize, bleed guides
    pageResponsive, // the current page's breakpoints
    pageFill, // the page fill
    colourNote, // the working colour space note
    responsive, // responsive layout of the inspected node
    backgroundFill, // the page background layer's fill
    backgroundAppearance, // its "Appearance": opacity and the background note
    groupInspector,
    componentInstance,
    frame, // "Frame"
    transform, // "Transform"
    selectedPoints, // "Selected points"
    pathShapes,
    pathCorners,
    appearance, // "Appearance": opacity
    typography,
    textFrame,
    textWrap,
    fill,
    stroke,
    shapeStyle,
    alignment,
    imagePlacement, // "Image placement"
    arrange,
};

// The right-hand inspector of an editor window: a header, the Design/Effects tabs and the
// sections of whatever is inspected (the page, one layer, a group or several layers).
// Its widgets are built once per kind of section and then updated in place on every
// model publish: a row keeps its focus, draft text and a running scrub.
class InspectorView : public QWidget {
    Q_OBJECT
public:
    explicit InspectorView(EditorModel* model, QWidget* parent = nullptr);
    ~InspectorView() override;

    // What stands in place of the column while an image is painted, from the raster feature:
    // made for the open session with `layersVisible` (the left sidebar is shown and the
    // interface is not hidden), and made again when either changes. Until one is registered
    // the view shows nothing there.
    using RasterInspectorFactory = std::function<QWidget*(EditorModel& model, bool layersVisible, QWidget* parent)>;
    static void setRasterInspector(RasterInspectorFactory factory);
    QWidget* rasterInspector() const { return m_raster; }

    // The editor window's fold memory; the view keeps its own until one is given.
    void setSectionState(InspectorSectionState* state);
    InspectorSectionState* sectionState() const;
    EditorModel* model() const;

    // The routing table for the model's current selection, tab and tool.
    static QList<InspectorEntry> route(EditorModel& model);

    // Derived on every read: several design layers are selected; the node edited (the
    // single design layer, else the primary selection, else the current page); its
    // dictionary as displayed (previews applied), empty when absent.
    bool multiple() const;
    QString target() const;
    QJsonObject node() const;

    // Binders of one key of the inspected node; each write is one labelled command.
    InspectorBinding<double> number(const QString& key, double fallback);
    InspectorBinding<QString> text(const QString& key, const QString& fallback);
    InspectorBinding<bool> flag(const QString& key, bool fallback);

    // "Constrain proportions" of the Transform section; not stored in the document.
    bool keepAspect() const { return m_keepAspect; }
    void setKeepAspect(bool keep) { m_keepAspect = keep; }

    // Updates everything shown now (model publishes arrive here on the next turn of the
    // event loop, several publishes of one edit coalesced).
    void refresh();

    // What the header shows.
    QString headerTitle() const;
    QString headerSymbol() const;
    bool showsTabs() const;
    // The entries shown after the last refresh.
    const QList<InspectorEntry>& shownEntries() const { return m_shown; }
    QWidget* entryWidget(InspectorEntry entry) const { return m_widgets.value(entry); }
    // The form's content, the parent of every section (it carries the compact layout).
    QWidget* content() const { return m_content; }

private:
    void scheduleRefresh();
    QWidget* widgetFor(InspectorEntry entry);
    void followRasterSession();

    QPointer<EditorModel> m_model;
    QPointer<InspectorSectionState> m_sections;
    bool m_keepAspect = false;
    bool m_refreshPending = false;

    QWidget* m_column = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_tabs = nullptr;
    QAbstractButton* m_designTab = nullptr;
    QAbstractButton* m_effectsTab = nullptr;
    QScrollArea* m_form = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QHash<InspectorEntry, QWidget*> m_widgets;
    QHash<InspectorEntry, std::function<void()>> m_updaters;
    QList<InspectorEntry> m_shown;
    QPointer<QWidget> m_raster;
    std::weak_ptr<RasterSession> m_rasterSession;
    bool m_rasterLayersVisible = false;
};

// The sections the view builds itself; each returns its widget and sets `update` to the
// function that brings it up to date.
namespace InspectorParts {
QWidget* pageSection(InspectorView& view, std::function<void()>& update);
QWidget* colourNote(InspectorView& view, std::function<void()>& update);
QWidget* backgroundAppearance(InspectorView& view, std::function<void()>& update);
QWidget* frameSection(InspectorView& view, std::function<void()>& update);
QWidget* transformSection(InspectorView& view, std::function<void()>& update);
QWidget* appearanceSection(InspectorView& view, std::function<void()>& update);
QWidget* imagePlacementSection(InspectorView& view, std::function<void()>& update);
// A section built by a feature elsewhere, in the form of the ones above.
using SectionFactory = std::function<QWidget*(InspectorView& view, std::function<void()>& update)>;
// The section of a linked image, shown in place of the image section for a layer whose
// "linkedImageID" is a non-empty text; without one the image section shows.
void setLinkedImageSection(SectionFactory factory);
// `page` edits the current page's background instead of the selected layers.
QWidget* fillSection(InspectorView& view, bool page, std::function<void()>& update);
QWidget* strokeSection(InspectorView& view, std::function<void()>& update);
QWidget* alignmentSection(InspectorView& view, std::function<void()>& update);
QWidget* arrangeSection(InspectorView& view, std::function<void()>& update);
QWidget* shapeStyleSection(InspectorView& view, std::function<void()>& update);
QWidget* pathShapesSection(InspectorView& view, std::function<void()>& update);
QWidget* multiSelectionStyles(InspectorView& view, std::function<void()>& update);
QWidget* typographySection(InspectorView& view, std::function<void()>& update);
QWidget* textFrameSection(InspectorView& view, std::function<void()>& update);
QWidget* textWrapSection(InspectorView& view, std::function<void()>& update);
} // namespace InspectorParts

// What the text frame section derives from the document.
namespace TextFrameSection {
// The frames whose story can continue the selected frame's: live, unlocked text frames
// outside components and outside its story, by name (stable).
QStringList candidates(const QJsonObject& document, const QString& selection);
// Whether text of the story of `frames` (chain order) is left over after its last frame.
bool overset(const QJsonObject& document, const QStringList& frames);
} // namespace TextFrameSection

} // namespace brevant
