/*
 * Maps what the user is editing to a help topic and shows the matching page of the installed HTML
 * book. A topic becomes a raw value, then an anchor such as "brevant-masks", which is looked up in
 * an index of the book's pages. That index is built from the help folder on first use and kept for
 * the life of the process. Opening help reuses the one viewer window while it exists and creates a
 * new one after it has been closed. An anchor or book identifier that does not match leads to a
 * "Topic not found" page.
 */
#include "app/BrevantHelp.h"

#include "app/CommandTable.h"
#include "core/NodeAccess.h"
#include "core/Resource.h"
#include "model/EditorModel.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevant {

namespace BrevantHelp {

namespace {

// Indexed by the integer value of Topic, so the entries must stand in the enumerators' order. A
// new topic needs its string at the same position.
const char* const kRawValues[] = {"first-design", "workspace", "pages",     "images",    "text",    "fonts",
                                  "multilingual", "vectors",   "shapes",    "gradients", "effects", "groups",
                                  "masks",        "comments",  "sharing",   "branches",  "preview", "export",
                                  "grids",        "ai",        "vectorise", "shortcuts", "rastrel"};
// Catches a missing or extra string, but not two swapped ones: the sizes would still agree.
static_assert(std::size(kRawValues) == allTopics.size());

// The book's pages and the anchors they hold, read once from the help folder.
struct Book {
    // Compared with the caller's book ID in open(); comes from the help-book meta tag.
    QString identifier;
    QString first; // the page shown without an anchor
    QHash<QString, QString> pages; // anchor to page file
};

const Book& book()
{
    // Built by the first caller and then constant, so pages added to the folder later are not seen
    // until the next start.
    static const Book loaded = [] {
        Book result;
        const QDir folder(Resource::path(QStringLiteral("help")));
        static const QRegularExpression anchorPattern(QStringLiteral("\\b(?:id|name)=\"(brevant-[a-z0-9-]+)\""));
        static const QRegularExpression bookPattern(QStringLiteral("<meta name=\"help-book\" content=\"([^\"]+)\""));
        // Sorted by name, which settles duplicates: if two pages hold the same anchor or both
        // carry the help-book tag, the later file name wins.
        for (const QString& name : folder.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
            QFile file(folder.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString html = QString::fromUtf8(file.readAll());
            if (const QRegularExpressionMatch match = bookPattern.match(html); match.hasMatch()) {
                result.identifier = match.captured(1);
                // QFile::fileName() gives back the full path it was constructed with, not the bare
                // name, so this value and the anchor index can go straight into
                // QUrl::fromLocalFile().
                result.first = file.fileName();
            }
            for (QRegularExpressionMatchIterator it = anchorPattern.globalMatch(html); it.hasNext();)
                result.pages.insert(it.next().captured(1), file.fileName());
        }
        return result;
    }();
    return loaded;
}

// The page of the keyboard shortcuts lists the key equivalents of the menus as they
// are, so it never disagrees with them.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    // Runs as the browser loads a page and fills the marker with a table built from CommandTable
    // at that moment. Other resources, and pages without the marker, pass through as the base
    // class loaded them.
    QVariant loadResource(int type, const QUrl& name) override
    {
        QVariant resource = QTextBrowser::loadResource(type, name);
        if (type != QTextDocument::HtmlResource)
            return resource;
        QString html = resource.typeId() == QMetaType::QByteArray ? QString::fromUtf8(resource.toByteArray())
                                                                  : resource.toString();
        const QString marker = QStringLiteral("<!-- key equivalents -->");
        if (!html.contains(marker))
            return resource;
        QString rows;
        // The three-argument arg() substitutes in a single pass, so a "%2" inside a menu title
        // stays as text. Escaping keeps a key such as "<" from being read as markup.
        for (const CommandTable::Shortcut& shortcut : CommandTable::shortcuts())
            rows += QStringLiteral("<tr><td>%1</td><td>%2</td><td><b>%3</b></td></tr>")
                        .arg(shortcut.menu.toHtmlEscaped(), shortcut.title.toHtmlEscaped(),
                             shortcut.keys.toString(QKeySequence::NativeText).toHtmlEscaped());
        html.replace(marker, QStringLiteral("<table cellpadding=\"3\">") + rows + QStringLiteral("</table>"));
        return html;
    }
};

class HelpViewer : public QWidget {
public:
    HelpViewer()
    {
        // Closing destroys the window, which clears the QPointer in viewer(); the next open() then
        // builds a new one.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Vesk Help"));
        resize(720, 640);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(6, 6, 6, 6);
        auto* back = new QToolButton(this);
        back->setText(QStringLiteral("Back"));
        auto* forward = new QToolButton(this);
        forward->setText(QStringLiteral("Forward"));
        auto* home = new QToolButton(this);
        home->setText(QStringLiteral("Contents"));
        bar->addWidget(back);
        bar->addWidget(forward);
        bar->addWidget(home);
        bar->addStretch();
        layout->addLayout(bar);
        m_browser = new HelpBrowser(this);
        m_browser->setOpenExternalLinks(true);
        m_browser->setSearchPaths({Resource::path(QStringLiteral("help"))});
        layout->addWidget(m_browser);
        // Nothing has been visited yet, and the browser's signals take over from here.
        back->setEnabled(false);
        forward->setEnabled(false);
        connect(m_browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
        connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QWidget::setEnabled);
        connect(back, &QToolButton::clicked, m_browser, &QTextBrowser::backward);
        connect(forward, &QToolButton::clicked, m_browser, &QTextBrowser::forward);
        connect(home, &QToolButton::clicked, this, [this] { show(QUrl::fromLocalFile(book().first)); });
    }

    // Shows a page of the book, or the viewer's own page for one that is not there.
    void show(const std::optional<QUrl>& page)
    {
        if (page)
            m_browser->setSource(*page);
        else
            m_browser->setHtml(QStringLiteral("<h2>Topic not found</h2><p>This help topic is not in the "
                                              "installed help book.</p>"));
        // Qualified because this class's own show() hides the base one. Raising and activating
        // matter when the viewer is already open behind another window.
        QWidget::show();
        raise();
        activateWindow();
    }

private:
    HelpBrowser* m_browser = nullptr;
};

QPointer<HelpViewer>& viewer()
{
    static QPointer<HelpViewer> shown;
    return shown;
}

} // namespace

QString rawValue(Topic topic) { return QString::fromLatin1(kRawValues[static_cast<int>(topic)]); }

std::optional<Topic> fromRawValue(const QString& raw)
{
    for (const Topic topic : allTopics)
        if (raw == QLatin1StringView(kRawValues[static_cast<int>(topic)]))
            return topic;
    return std::nullopt;
}

QString anchor(Topic topic) { return QStringLiteral("brevant-") + rawValue(topic); }

// The order of the tests is the priority: a mode or tool in use beats the selection. With a text
// element selected while a mask is being edited, the result is masks, not text.
Topic topic(EditorModel* model)
{
    if (!model)
        return Topic::workspace;
    if (model->pixelEditor())
        return Topic::rastrel;
    const EditorTool tool = model->tool();
    if (tool == EditorTool::comment)
        return Topic::comments;
    if (model->editingGradientID())
        return Topic::gradients;
    if (model->editingMaskID())
        return Topic::masks;
    if (tool == EditorTool::direct || tool == EditorTool::pen || tool == EditorTool::pencil)
        return Topic::vectors;
    if (model->selectedPageID())
        return Topic::pages;
    const std::optional<QJsonObject> selected = model->selected();
    if (!selected)
        return Topic::workspace;
    // Tested before the kind, so a group gets its own topic whatever its kind says.
    if (flag(*selected, QLatin1StringView("isGroup")))
        return Topic::groups;
    const QString kind = text(*selected, QLatin1StringView("kind"));
    if (kind == u"text")
        return Topic::text;
    if (kind == u"image")
        return Topic::images;
    if (kind == u"path")
        return Topic::vectors;
    // Any remaining kind counts as a shape.
    return Topic::shapes;
}

// Expects the full anchor with its "brevant-" prefix, not the raw value.
std::optional<QString> pageOf(const QString& anchor)
{
    const auto page = book().pages.constFind(anchor);
    if (page == book().pages.constEnd())
        return std::nullopt;
    return *page;
}

void open(const std::optional<QString>& anchor, const QString& bookID)
{
    const Book& contents = book();
    // Stays empty for a foreign book ID or an unknown anchor, which the viewer turns into its "not
    // found" page. A missing anchor is different: it opens the book's first page.
    std::optional<QUrl> page;
    if (bookID == contents.identifier) {
        if (!anchor) {
            page = QUrl::fromLocalFile(contents.first);
        } else if (const auto found = contents.pages.constFind(*anchor); found != contents.pages.constEnd()) {
            page = QUrl::fromLocalFile(*found);
            // Makes the browser scroll to the anchor, since one page can hold several topics.
            page->setFragment(*anchor);
        }
    }
    QPointer<HelpViewer>& shown = viewer();
    if (!shown)
        shown = new HelpViewer;
    shown->show(page);
}

} // namespace BrevantHelp

BrevantHelpButton::BrevantHelpButton(BrevantHelp::Topic topic, const QString& label, QWidget* parent)
    : QPushButton(QStringLiteral("?"), parent), m_topic(topic)
{
    setFixedSize(22, 22);
    // A radius of 11 is half the fixed side of 22, which makes the button a circle.
    setStyleSheet(QStringLiteral("QPushButton { border-radius: 11px; font-weight: bold; }"));
    setLabel(label);
    connect(this, &QPushButton::clicked, this, [this] { BrevantHelp::open(m_topic); });
}

// The button's face only reads "?", so the label reaches the user as the tooltip and assistive
// technology as the accessible name.
void BrevantHelpButton::setLabel(const QString& label)
{
    setToolTip(label);
    setAccessibleName(label);
}

} // namespace brevant
