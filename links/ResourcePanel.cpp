/*
 * Shows the linked layers of the open document as rows and runs the operations on them: pin, pin
 * to a saved version, relink, update, and package to a file. Edits reach the panel through the
 * model's signals, which collect the changed nodes; a queued refresh() then brings the rows, the
 * buttons and the error text in line with that state. Longer work goes through perform(), which
 * lets one operation run at a time, and ends in finish(). The coroutines hold the panel by
 * QPointer, because it may be destroyed while they wait. A package is first written to a private
 * folder and then copied to where the user wants it.
 */
#include "links/ResourcePanel.h"

#include "canvas/SymbolIcon.h"
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SessionServices.h"
#include "hosted/SharedLaunch.h"
#include "links/RefreshResources.h"
#include "model/EditorModel.h"
#include "output/AdobeInterchange.h"
#include "raster/RastrelExport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace brevant {

namespace {

// Read and write for the owner alone; the folder adds the execute bit, without which the files
// inside could not be reached.
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

// A label guesses its format by default, so a title or message containing markup would be
// rendered. Plain text shows it as written.
QLabel* plain(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    QLabel* label = plain(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Menu texts built from data: "&" would otherwise mark a mnemonic.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// Deleted nodes count as linked here; listed() adds that test. packageBytes() uses this wider
// form, so deleted linked layers are pinned in a package too.
bool isLinked(const QJsonObject& node)
{
    const auto linked = node.constFind(QLatin1StringView("linkedImageID"));
    return linked != node.constEnd() && linked->isString() && !linked->toString().isEmpty();
}

bool listed(const QJsonObject& node) { return isLinked(node) && !flag(node, u"deleted"); }

// The static empty document gives callers a reference that stays valid when there is no model.
const QJsonObject& documentOf(const EditorModel* model)
{
    static const QJsonObject none;
    return model ? model->document() : none;
}

// The private folder of this panel's packages: a fresh 0700 folder under the runtime
// folder, else under the cache folder, never the shared temporary folder.
std::shared_ptr<QTemporaryDir> makeFolder()
{
    QStringList bases;
    for (const auto location : {QStandardPaths::RuntimeLocation, QStandardPaths::CacheLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (!base.isEmpty())
            bases.append(base);
    }
    // Holds the reason of the latest failed attempt; this first text remains when no base folder
    // could be used at all.
    QString failure = QStringLiteral("no private folder is available");
    for (const QString& base : bases) {
        if (!QDir().mkpath(base))
            continue;
        auto folder = std::make_shared<QTemporaryDir>(base + QStringLiteral("/brevant-package-XXXXXX"));
        if (!folder->isValid()) {
            failure = folder->errorString();
            continue;
        }
        // On failure the shared pointer drops the folder at the end of this pass, which removes it
        // from disk before the next base is tried.
        if (QFile::setPermissions(folder->path(), kOwnerFolder))
            return folder;
        failure = QStringLiteral("its permissions could not be set");
    }
    throw BrevantError(QStringLiteral("The package could not be saved: %1.").arg(failure));
}

// Writes the bytes to `path` atomically as a file only its owner reads.
void writePrivate(const QString& path, const QByteArray& bytes)
{
    // The permissions are set before the first byte is written. QSaveFile works on a temporary
    // file that replaces `path` at commit, so a failure at any step leaves no half-written package
    // there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerFile) || file.write(bytes) != bytes.size()
        || !file.commit())
        throw BrevantError(QStringLiteral("The package could not be saved: %1.").arg(file.errorString()));
}

// The outcome of the worker: a path on success, or the caught exception for packaging() to rethrow
// on its own side.
struct Written {
    QString path;
    std::exception_ptr failure;
};

} // namespace

// The panel owns these records and deletes them itself, while the widgets they point to also have
// a Qt parent. The id is the layer's key in the document.
struct ResourcePanel::Row {
    QString id;
    QString page; // the node's "page" as last read
    bool locked = false;
    QWidget* widget = nullptr;
    QLabel* title = nullptr;
    QLabel* caption = nullptr;
    QCheckBox* pin = nullptr;
    QToolButton* options = nullptr;
    QAction* pinVersion = nullptr;
    QAction* relink = nullptr;
};

// Builds the fixed widgets once; what is shown, enabled or filled in is left to refresh(), called
// at the end. Rows are made later, by syncRows().
ResourcePanel::ResourcePanel(EditorModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_cancellation(std::make_shared<Cancellation>())
{
    setObjectName(QStringLiteral("resourcePanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Everything sits in this one child, so that refresh() can disable it in a single call while
    // an operation runs.
    m_content = new QWidget(this);
    outer->addWidget(m_content);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_empty = secondary(emptyMessage, m_content);
    m_empty->setObjectName(QStringLiteral("empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    column->addWidget(m_empty);

    auto* rows = new QWidget(m_content);
    m_rowsLayout = new QVBoxLayout(rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    column->addWidget(rows);

    m_relinkRow = new QWidget(m_content);
    m_relinkRow->setObjectName(QStringLiteral("relinkRow"));
    auto* relink = new QHBoxLayout(m_relinkRow);
    relink->setContentsMargins(0, 0, 0, 0);
    m_relinkField = new QLineEdit(m_relinkRow);
    m_relinkField->setObjectName(QStringLiteral("relinkSource"));
    m_relinkField->setPlaceholderText(QStringLiteral("Source URL or image document ID"));
    m_apply = new QPushButton(QStringLiteral("Apply"), m_relinkRow);
    m_apply->setObjectName(QStringLiteral("apply"));
    // An auto-default button in a dialog reacts to Return as well, which the relink field already
    // handles through returnPressed.
    m_apply->setAutoDefault(false);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_relinkRow);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    relink->addWidget(m_relinkField, 1);
    relink->addWidget(m_apply);
    relink->addWidget(m_cancel);
    column->addWidget(m_relinkRow);
    // textEdited reports typing but not setText(), so the text refresh() puts into the field does
    // not come back as an edit.
    connect(m_relinkField, &QLineEdit::textEdited, this, &ResourcePanel::setReplacement);
    connect(m_relinkField, &QLineEdit::returnPressed, this, &ResourcePanel::applyRelink);
    connect(m_apply, &QPushButton::clicked, this, &ResourcePanel::applyRelink);
    connect(m_cancel, &QPushButton::clicked, this, &ResourcePanel::cancelRelink);

    auto* actions = new QHBoxLayout;
    m_update = new QPushButton(QStringLiteral("Update Unpinned"), m_content);
    m_update->setObjectName(QStringLiteral("updateUnpinned"));
    m_update->setAutoDefault(false);
    m_packageButton = new QPushButton(QStringLiteral("Package Document"), m_content);
    m_packageButton->setObjectName(QStringLiteral("packageDocument"));
    m_packageButton->setAutoDefault(false);
    // Linux has no system sharing sheet: the package is offered as a copy to save.
    m_save = new QPushButton(QStringLiteral("Save Package As\u2026"), m_content);
    m_save->setObjectName(QStringLiteral("savePackage"));
    m_save->setAutoDefault(false);
    m_indicator = new QProgressBar(m_content);
    m_indicator->setObjectName(QStringLiteral("busy"));
    // An empty range turns the bar into a moving busy indicator, as the operations report no
    // progress.
    m_indicator->setRange(0, 0);
    m_indicator->setTextVisible(false);
    m_indicator->setMaximumSize(60, 10);
    actions->addWidget(m_update);
    actions->addWidget(m_packageButton);
    actions->addWidget(m_save);
    actions->addWidget(m_indicator);
    actions->addStretch();
    column->addLayout(actions);
    connect(m_update, &QPushButton::clicked, this, &ResourcePanel::updateUnpinned);
    connect(m_packageButton, &QPushButton::clicked, this, &ResourcePanel::packageDocument);
    connect(m_save, &QPushButton::clicked, this, &ResourcePanel::savePackageAs);

    m_errorLabel = secondary(QString(), m_content);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    column->addWidget(m_errorLabel);

    if (m_model) {
        connect(m_model, &EditorModel::willChange, this, &ResourcePanel::scheduleRefresh);
        connect(m_model, &EditorModel::documentChanged, this, &ResourcePanel::documentMoved);
        connect(m_model, &EditorModel::revisionChanged, this, &ResourcePanel::revisionMoved);
    }
    // The packages hold the whole document: they go with the panel, and at exit with
    // the application even when the panel outlives the event loop.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { m_folder.reset(); });
    refresh();
}

// Cancelling reaches a version list still being fetched, which shares this token. qDeleteAll frees
// the Row records; their widgets go with the parent widget.
ResourcePanel::~ResourcePanel()
{
    m_cancellation->cancel();
    qDeleteAll(m_rows);
}

// The order matters beyond display: syncKeys() searches the list by bisection, and syncRows()
// relies on rows that stay keeping their order.
QStringList ResourcePanel::keys(const QJsonObject& document)
{
    QStringList out;
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        if (it->isObject() && listed(it->toObject()))
            out.append(it.key());
    }
    // The table iterates in key order already; sorting keeps the rule explicit and cheap.
    std::sort(out.begin(), out.end());
    return out;
}

// Brings the cached list up to date first, so the answer holds even before the queued refresh has
// run.
QStringList ResourcePanel::keys() const
{
    if (!m_model)
        return {};
    syncKeys();
    return m_keys;
}

// Counts the documents seen since the last revision. revisionMoved() trusts the model's list of
// changed nodes only when this count is exactly one.
void ResourcePanel::documentMoved() { ++m_unnamedChanges; }

void ResourcePanel::revisionMoved()
{
    // An engine state's document comes first, then its revision, with the nodes it
    // changed against the state before in changedNodes(). Those are all that changed
    // only when the panel last saw that state's document; any other document change
    // (one set directly, or two before one revision) names no nodes.
    if (!m_model)
        return;
    // One document change on top of a known state takes the ids from changedNodes(). Two before
    // the same revision, or one after a document that had no revision, fall back to the default
    // NodeChanges, since the list would cover just part of the difference.
    if (m_unnamedChanges > 0) {
        const NodeChanges named = m_unnamedChanges == 1 && m_stateBased ? m_model->changedNodes() : NodeChanges{};
        // Kept twice because they are used up at different times: a call to keys() empties the
        // first, while the second waits for refresh() to read the rows.
        m_keyChanges.unite(named);
        m_rowChanges.unite(named);
    }
    // Changed or not, the document is now this state's.
    m_unnamedChanges = 0;
    m_stateBased = true;
}

void ResourcePanel::syncKeys() const
{
    if (m_unnamedChanges > 0) {
        // A document change no revision followed: it is known by no list of nodes.
        m_unnamedChanges = 0;
        // The next revision's list would be relative to the state before it, not to the document
        // read here, so revisionMoved() must not use it.
        m_stateBased = false;
        m_keyChanges = NodeChanges{};
        m_rowChanges = NodeChanges{};
    }
    if (m_keyChanges.empty())
        return;
    const QJsonObject& document = m_model->document();
    if (m_keyChanges.everything) {
        m_keys = keys(document);
    } else {
        for (const QString& id : std::as_const(m_keyChanges.ids)) {
            const auto node = document.constFind(id);
            const bool linked = node != document.constEnd() && node->isObject() && listed(node->toObject());
            // Read-only lookups: the list stays shared with the rows' until it changes.
            const auto at = std::lower_bound(m_keys.cbegin(), m_keys.cend(), id);
            // With keys [a, c] and the changed id b, the search stops at c: the index is 1 and
            // `was` is false, so a linked b goes in at 1 and gives [a, b, c]. For c itself, `was`
            // is true, and it is removed at 1 if it is no longer listed.
            const qsizetype index = at - m_keys.cbegin();
            const bool was = at != m_keys.cend() && *at == id;
            if (linked && !was)
                m_keys.insert(index, id);
            else if (!linked && was)
                m_keys.removeAt(index);
        }
    }
    // Cleared only after the list has been brought up to date, so that further calls return early
    // until the next change.
    m_keyChanges = NodeChanges::none();
}

// Cuts toward zero and clamps to the 64-bit range: 2.9 gives 2, -2.9 gives -2, true gives 1, and
// 1e30 gives the largest value. Text, null and a missing value give 0. Casting a double outside
// the range would be undefined behaviour, hence the two tests before the cast.
qint64 ResourcePanel::wholeRevision(const QJsonValue& value)
{
    const double number = value.isDouble() ? value.toDouble() : value.isBool() ? (value.toBool() ? 1.0 : 0.0) : 0.0;
    if (!std::isfinite(number))
        return 0;
    const double whole = std::trunc(number);
    // 2^63 is the first double past the range; the lowest value is exactly -2^63.
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (whole <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(whole);
}

// Accepts a pasted link or a bare id. A URL whose query is "team=x&doc=abc" yields "abc", with
// percent escapes decoded. Text without a query, with no `doc` item or with an empty first one
// comes back unchanged.
QString ResourcePanel::relinkSource(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.hasQuery()) {
        const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        const auto doc =
            std::find_if(items.begin(), items.end(), [](const auto& item) { return item.first == u"doc"; });
        if (doc != items.end() && !doc->second.isEmpty())
            return doc->second;
    }
    return text;
}

// One entry that is not an object rejects the whole reply. Skipping it would shift the later
// titles against the raw array, which chooseVersion() reads by the same index. A label "Draft"
// with revision 12 becomes "Draft · r12".
QList<ResourcePanel::Version> ResourcePanel::versionEntries(const QJsonObject& reply)
{
    const QJsonValue list = reply.value(QLatin1StringView("versions"));
    if (!list.isArray() || list.toArray().isEmpty())
        throw BrevantError(noVersionMessage);
    QList<Version> out;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            throw BrevantError(noVersionMessage);
        const QJsonObject entry = item.toObject();
        out.append(
            {text(entry, u"id"), text(entry, u"label") + QStringLiteral(" \u00b7 r")
                                     + QString::number(wholeRevision(entry.value(QLatin1StringView("revision"))))});
    }
    return out;
}

// Works on its own copy of the document, so the pins set here do not reach the open layout.
QByteArray ResourcePanel::packageBytes(QJsonObject portable)
{
    // No linked layer of a package updates itself from its source later.
    for (auto it = portable.begin(); it != portable.end(); ++it) {
        if (!it->isObject())
            continue;
        QJsonObject node = it->toObject();
        if (!isLinked(node))
            continue;
        // `node` is a copy of the stored value, so the change counts only once it is written back
        // through the iterator.
        node.insert(QStringLiteral("linkPinned"), true);
        *it = node;
    }
    const QJsonObject document = AdobeInterchange::embeddedImages(portable);
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), document}})
        .toJson(QJsonDocument::Compact);
}

// Null for a layer that is not listed. The widget lives until syncRows() drops its row, so callers
// look it up when needed instead of keeping it.
QWidget* ResourcePanel::row(const QString& id) const
{
    for (const Row* row : m_rows) {
        if (row->id == id)
            return row->widget;
    }
    return nullptr;
}

void ResourcePanel::scheduleRefresh()
{
    // willChange comes before every published change, often many times in one step.
    if (m_refreshQueued)
        return;
    // The signal arrives before the change is made, so refreshing at once would read the old
    // document. The queued call runs from the event loop, after the change, and one call serves
    // the whole burst. With the panel as its context, it is dropped if the panel is destroyed
    // first.
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before refreshing, so that a change arriving during the refresh can queue
            // another one.
            m_refreshQueued = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Returns a row with empty texts that is not yet in the layout; syncRows() places and fills it.
// The handlers capture the id instead of the Row, so they hold no pointer to a record that may be
// deleted.
ResourcePanel::Row* ResourcePanel::makeRow(const QString& id)
{
    const QColor ink = palette().color(QPalette::WindowText);
    auto* row = new Row;
    row->id = id;
    row->widget = new QWidget(m_rowsLayout->parentWidget());
    row->widget->setObjectName(QStringLiteral("row:") + id);
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    row->title = plain(QString(), row->widget);
    row->title->setObjectName(QStringLiteral("title"));
    row->caption = plain(QString(), row->widget);
    row->caption->setObjectName(QStringLiteral("caption"));
    QFont small = row->caption->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    row->caption->setFont(small);
    row->caption->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(row->title);
    texts->addWidget(row->caption);
    line->addLayout(texts);
    line->addStretch(1);
    row->pin = new QCheckBox(QStringLiteral("Pin"), row->widget);
    row->pin->setObjectName(QStringLiteral("pin"));
    line->addWidget(row->pin);
    row->options = new QToolButton(row->widget);
    row->options->setObjectName(QStringLiteral("linkOptions"));
    row->options->setIcon(symbolIcon(QStringLiteral("ellipsis.circle"), ink, 14, QStringLiteral("\u2026")));
    row->options->setToolTip(QStringLiteral("Link Options"));
    row->options->setAccessibleName(QStringLiteral("Link Options"));
    row->options->setPopupMode(QToolButton::InstantPopup);
    row->options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(row->options);
    row->pinVersion = menu->addAction(QStringLiteral("Pin Saved Version\u2026"));
    row->relink = menu->addAction(QStringLiteral("Relink\u2026"));
    row->options->setMenu(menu);
    line->addWidget(row->options);
    // The pin follows the user's click only; refresh() sets it from the document.
    connect(row->pin, &QCheckBox::clicked, this, [this, id](bool on) { setPinned(id, on); });
    connect(row->pinVersion, &QAction::triggered, this, [this, id] { pinSavedVersion(id); });
    connect(row->relink, &QAction::triggered, this, [this, id] { beginRelink(id); });
    return row;
}

// Going from rows [a, c, d] to ids [a, b, d], the rows a and d are reused, c is left over in
// `kept` and deleted, and b is made and inserted at index 1. Reused rows are not read again here;
// refresh() does that when their nodes changed.
void ResourcePanel::syncRows(const QStringList& ids)
{
    // Rows that stay keep their widgets (and focus); few rows come or go per change.
    QHash<QString, Row*> kept;
    for (Row* row : std::as_const(m_rows))
        kept.insert(row->id, row);
    QList<Row*> rows;
    std::vector<bool> made;
    rows.reserve(ids.size());
    made.reserve(size_t(ids.size()));
    for (const QString& id : ids) {
        // take() removes what it finds, so whatever is still in `kept` after the loop has no place
        // in the new list.
        Row* row = kept.take(id);
        made.push_back(!row);
        rows.append(row ? row : makeRow(id));
    }
    // Must come before the insertions below: deleting a widget takes it out of the layout, and
    // only then do the layout's positions match the indexes of the new list.
    for (Row* gone : std::as_const(kept)) {
        delete gone->widget;
        delete gone;
    }
    // The layout now holds the kept rows in order; each new one goes to its place.
    const QJsonObject& document = documentOf(m_model);
    // Ascending order matters: when row i is inserted, the i rows before it are already in place.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!made[size_t(i)])
            continue;
        m_rowsLayout->insertWidget(int(i), rows[i]->widget);
        readRow(*rows[i], document);
    }
    m_rows = rows;
    m_rowIDs = ids;
}

// Fills a row from its layer's node and from the page that node names. A page "Cover" with link
// revision 7 gives the caption "Cover · r7".
void ResourcePanel::readRow(Row& row, const QJsonObject& document)
{
    const QJsonObject node = document.value(row.id).toObject();
    row.title->setText(text(node, u"linkedImageTitle", row.id));
    // Remembered so that refresh() can also match a change to the page node, such as a new name,
    // which leaves the layer's own node untouched.
    row.page = text(node, u"page");
    const QJsonObject page = document.value(row.page).toObject();
    row.caption->setText(text(page, u"name") + QStringLiteral(" \u00b7 r")
                         + QString::number(wholeRevision(node.value(QLatin1StringView("linkRevision")))));
    const bool pinned = flag(node, u"linkPinned");
    // setChecked() does not emit clicked, so showing the document's state does not write it back
    // as an edit.
    row.pin->setChecked(pinned);
    // refreshResources passes over a pinned layer when no version is given, so relinking one would
    // end in an error. The user has to unpin it first.
    row.relink->setEnabled(!pinned);
    row.locked = flag(node, u"locked");
}

// Brings the widgets in line with the model and the panel's own fields. It may be called as often
// as needed, since rows are rebuilt or read again only where something changed.
void ResourcePanel::refresh()
{
    const bool readOnly = !m_model || m_model->readOnly();
    // Must run before m_rowChanges is looked at: for a document change without a revision,
    // syncKeys() resets that set too.
    const QStringList ids = keys();
    if (ids != m_rowIDs)
        syncRows(ids);
    // Only the rows whose node or page changed read the document again.
    if (!m_rowChanges.empty()) {
        const QJsonObject& document = documentOf(m_model);
        for (Row* row : std::as_const(m_rows)) {
            if (m_rowChanges.contains(row->id) || m_rowChanges.contains(row->page))
                readRow(*row, document);
        }
    }
    m_rowChanges = NodeChanges::none();
    // Set for all rows each time, because read-only mode belongs to the whole model and can change
    // without any node changing.
    for (Row* row : std::as_const(m_rows))
        row->widget->setEnabled(!readOnly && !row->locked);
    m_empty->setVisible(ids.isEmpty());
    m_relinkRow->setVisible(!m_target.isEmpty());
    // Setting the same text again would move the cursor to the end while the user is typing in the
    // middle.
    if (m_relinkField->text() != m_replacement)
        m_relinkField->setText(m_replacement);
    m_update->setEnabled(!readOnly && !ids.isEmpty());
    m_save->setVisible(m_package.has_value());
    m_indicator->setVisible(m_busy);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_content->setEnabled(!m_busy);
}

// Starts an operation, or does nothing when one is already running or the model is gone. `start`
// is called before this returns, so a reference to it is enough; `succeeded` is needed after the
// wait and is moved into the coroutine.
void ResourcePanel::perform(const std::function<QCoro::Task<void>()>& start, std::function<void()> succeeded)
{
    if (m_busy || !m_model)
        return;
    // Set before start(), because a QCoro task runs at once up to its first wait and may call back
    // into the panel.
    m_busy = true;
    m_error.clear();
    refresh();
    running(this, start(), std::move(succeeded));
}

// Waits for the task and turns an exception into the text shown by finish(). It has no `this`:
// once the panel is gone, the result is dropped and neither callback nor finish() is called.
QCoro::Task<void> ResourcePanel::running(QPointer<ResourcePanel> panel, QCoro::Task<void> task,
                                         std::function<void()> succeeded)
{
    std::optional<QString> failure;
    try {
        co_await task;
    } catch (const std::exception& error) {
        failure = describeFailure(error);
    }
    if (!panel)
        co_return;
    // Runs ahead of finish(), whose refresh then shows its effect. After a failure it is skipped,
    // so a relink row stays open with its text for another try.
    if (!failure && succeeded)
        succeeded();
    panel->finish(failure);
}

// The busy flag is cleared before the refresh, which enables the content by it. The signal comes
// last, so a listener finds the panel settled and may start the next operation.
void ResourcePanel::finish(const std::optional<QString>& failure)
{
    m_error = failure.value_or(QString());
    m_busy = false;
    refresh();
    Q_EMIT finished();
}

// Changes just the flag on the layer, without fetching anything, so the image stays as it is. An
// update skips the layer until it is unpinned.
void ResourcePanel::setPinned(const QString& id, bool pinned)
{
    if (!m_model || m_busy || m_model->readOnly())
        return;
    m_model->patch({{QStringLiteral("linkPinned"), pinned}}, id, pinLabel);
    refresh();
}

// The source is read now and kept with the list of versions. If the layer is relinked before a
// version is chosen, refreshResources sees the difference and refuses the pin.
void ResourcePanel::pinSavedVersion(const QString& id)
{
    if (!m_model)
        return;
    const QString source = text(m_model->document().value(id).toObject(), u"linkedImageID");
    perform([this, source, id] { return browsing(this, m_model, source, id, m_cancellation); });
}

QCoro::Task<void> ResourcePanel::browsing(QPointer<ResourcePanel> panel, QPointer<EditorModel> model, QString source,
                                          QString layer, std::shared_ptr<Cancellation> cancellation)
{
    // A missing model, a connection without a session and an id of the wrong form all end in the
    // same message, before any request is sent.
    const std::shared_ptr<SessionConnection> session = model ? sessionConnection(*model) : nullptr;
    // The id goes into the request's path: only a UUID does.
    if (!session || !session->launch() || source.size() != 36 || !isUuidText(source))
        throw BrevantError(notHostedMessage);
    const QString server = session->launch()->server;
    const QString token = CollaborationKeys::get(server + QStringLiteral("session"));
    const QCoro::Task<QJsonObject> asking =
        CollaborationAPI::request(server, QStringLiteral("documents/") + source.toLower() + QStringLiteral("/versions"),
                                  QStringLiteral("GET"), token, std::nullopt, std::move(cancellation));
    const QJsonObject reply = co_await asking;
    // Parsed before the panel is checked, so a malformed reply fails the task and the chooser does
    // not open.
    const QList<Version> entries = versionEntries(reply);
    if (panel)
        panel->showVersions(source, layer, reply.value(QLatin1StringView("versions")).toArray(), entries);
}

// `versions` and `entries` have the same length and order: a menu action stores just its index,
// and chooseVersion() looks that up in the saved array.
void ResourcePanel::showVersions(const QString& source, const QString& layer, const QJsonArray& versions,
                                 const QList<Version>& entries)
{
    m_pinSource = source;
    m_pinTarget = layer;
    m_versions = versions;
    // Deleted later and not at once, so that an old menu still delivering a signal can finish.
    if (m_chooser)
        m_chooser->deleteLater();
    m_chooser = new QMenu(this);
    m_chooser->setObjectName(QStringLiteral("versionChooser"));
    m_chooser->setTitle(chooserTitle);
    m_chooser->addSection(chooserTitle);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QAction* action = m_chooser->addAction(menuText(entries[i].title));
        connect(action, &QAction::triggered, this, [this, i] { chooseVersion(int(i)); });
    }
    // The layer may have been deleted or unlinked while the list was fetched; the menu then opens
    // at the panel itself.
    QWidget* anchor = row(layer);
    if (!anchor || !anchor->isVisible())
        anchor = this;
    // popup() returns immediately, which lets browsing() end and finish() clear the busy flag.
    // Were it to block, the choice would arrive while busy and perform() would ignore it.
    if (isVisible())
        m_chooser->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

// An index outside the current list is ignored. The map holds exactly one layer, as
// refreshResources demands when a version is given.
void ResourcePanel::chooseVersion(int index)
{
    if (m_chooser)
        m_chooser->close();
    if (!m_model || index < 0 || index >= m_versions.size())
        return;
    const QString version = text(m_versions.at(index).toObject(), u"id");
    const QHash<QString, QString> links{{m_pinTarget, m_pinSource}};
    perform([this, links, version] { return refreshResources(*m_model, links, version); });
}

// A non-empty m_target is what keeps the relink row open, so one row is relinked at a time and
// starting on another replaces it. The field starts with the present source.
void ResourcePanel::beginRelink(const QString& id)
{
    if (!m_model || m_busy)
        return;
    m_target = id;
    m_replacement = text(m_model->document().value(id).toObject(), u"linkedImageID");
    // Shows the relink row first, so that the field is visible when it receives the focus.
    refresh();
    m_relinkField->setFocus();
}

// The stored text now equals the field's, so refresh() leaves the field and its cursor alone.
void ResourcePanel::setReplacement(const QString& text)
{
    m_replacement = text;
    refresh();
}

// Reached from the button and from Return in the field. The typed text is reduced to an id here,
// and the original stays in the field in case the update fails.
void ResourcePanel::applyRelink()
{
    if (m_target.isEmpty())
        return;
    const QHash<QString, QString> links{{m_target, relinkSource(m_replacement)}};
    const QString target = m_target;
    perform([this, links] { return refreshResources(*m_model, links); },
            [this, target] {
                // Another row may have been opened meanwhile: only this one closes.
                if (m_target == target)
                    m_target.clear();
            });
}

// Leaves m_replacement as it is, since beginRelink() overwrites it before the row is shown again.
void ResourcePanel::cancelRelink()
{
    m_target.clear();
    refresh();
}

// The empty map stands for all unpinned links. If every listed layer is pinned, the call finishes
// without changing the document.
void ResourcePanel::updateUnpinned()
{
    if (!m_model || m_model->readOnly() || keys().isEmpty())
        return;
    perform([this] { return refreshResources(*m_model, {}); });
}

// The folder is made on first use and kept for later packages. If that fails, m_folder stays empty
// and the next click tries again; the error is shown directly, as no operation has started.
void ResourcePanel::packageDocument()
{
    if (!m_model || m_busy)
        return;
    if (!m_folder) {
        try {
            m_folder = makeFolder();
        } catch (const std::exception& error) {
            m_error = describeFailure(error);
            refresh();
            return;
        }
    }
    // The document is passed by value, so edits made while the package is being built do not get
    // into it.
    perform([this] { return packaging(this, m_model->document(), m_model->live(), m_folder); });
}

// Holds its own references to the connection and the folder, so both last through the waits even
// if the panel is destroyed. The folder is removed when its last holder lets go.
QCoro::Task<void> ResourcePanel::packaging(QPointer<ResourcePanel> panel, QJsonObject document,
                                           std::shared_ptr<LiveLink> live, std::shared_ptr<QTemporaryDir> folder)
{
    const QCoro::Task<QJsonObject> inlining =
        RastrelExport::portable(std::move(document), dynamic_cast<LiveConnection*>(live.get()));
    QJsonObject portable = co_await inlining;
    // Pinning, embedding, serialising and writing a whole document with its images are
    // long steps: they run on a worker, which holds the folder until it is done.
    const QString path =
        folder->filePath(QStringLiteral("Artwork-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                         + QStringLiteral(".brevant"));
    // Held by name: the awaited result lives in the future.
    QFuture<Written> working = QtConcurrent::run([portable = std::move(portable), path, folder]() mutable {
        Written out;
        try {
            writePrivate(path, packageBytes(std::move(portable)));
            out.path = path;
        } catch (...) {
            // Kept as an exception pointer and rethrown after the wait, so that running() reports
            // it like any other failure.
            out.failure = std::current_exception();
        }
        return out;
    });
    const Written written = co_await working;
    if (written.failure)
        std::rethrow_exception(written.failure);
    // Set before finish() refreshes, which makes the save button appear. A failed run does not get
    // here, so an earlier package can still be saved.
    if (panel)
        panel->m_package = written.path;
}

// Copies the latest package to `path` and returns true only after the commit. Without a package it
// returns false and leaves the error text alone; other failures are shown in the panel.
bool ResourcePanel::savePackageTo(const QString& path)
{
    if (!m_package)
        return false;
    QFile source(*m_package);
    QSaveFile file(path);
    // The source is opened first, so an unreadable package leaves the destination untouched. A
    // byte count that differs from the source's size counts as a failed save, and since commit()
    // is then skipped, a file already at `path` survives.
    if (!source.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("The package could not be read: %1.").arg(source.errorString());
    } else if (!file.open(QIODevice::WriteOnly) || file.write(source.readAll()) != source.size() || !file.commit()) {
        m_error = QStringLiteral("The package could not be saved: %1.").arg(file.errorString());
    } else {
        m_error.clear();
        refresh();
        return true;
    }
    refresh();
    return false;
}

// The dialog opens without blocking and deletes itself on closing. The package path is read again
// when a file is chosen, so the latest package is the one copied.
void ResourcePanel::savePackageAs()
{
    if (!m_package || m_busy)
        return;
    auto* dialog = new QFileDialog(window(), QStringLiteral("Save Package As"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({QStringLiteral("Documents (*.brevant)")});
    dialog->setDefaultSuffix(QStringLiteral("brevant"));
    dialog->setDirectory(DialogFolder::start());
    dialog->selectFile(QFileInfo(*m_package).fileName());
    // The panel is the context of this connection, so a choice made after it is destroyed does not
    // call into it.
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& path) {
        DialogFolder::remember(path);
        savePackageTo(path);
    });
    dialog->open();
}

} // namespace brevant
