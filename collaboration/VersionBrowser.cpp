/*
 * Shows the named versions of a document, loads the chosen one with its images, previews its pages
 * beside the current document or another version, and submits a restore. In library mode the same
 * widget reads another document's versions and imports from them. Setters change m_state and call
 * sync(), which rewrites the widgets from it. Requests go through load() and running(), which hold
 * the busy flag around a coroutine and turn its exception into the error text. Those coroutines
 * take a QPointer and test it after a wait, before they touch the widget again, since it may be
 * destroyed meanwhile.
 */
#include "collaboration/VersionBrowser.h"

#include "collaboration/BrandLibrary.h"
#include "collaboration/PlainLabel.h"
#include "collaboration/ProofDelivery.h"
#include "collaboration/PublicationRequests.h"
#include "core/BrevantError.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"
#include "render/PageRenderer.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevant::collaboration {

namespace {

// Texts the coroutines use; gcc cannot build QStringLiteral inside a coroutine.
const QString kVersions = QStringLiteral("versions");
const QString kGet = QStringLiteral("GET");
const QString kPost = QStringLiteral("POST");
const QString kLabel = QStringLiteral("label");
const QString kDocument = QStringLiteral("document");
const QString kSession = QStringLiteral("session");
const QString kDocuments = QStringLiteral("documents/");
const QString kAssets = QStringLiteral("/assets/");
const QString kWorkspaceChanged = QStringLiteral("Workspace changed.");
const QString kUnavailable = QStringLiteral("Saved artwork unavailable.");
const QString kCannotOpen = QStringLiteral("This version cannot be opened.");
const QString kAssetPrefix = QStringLiteral("brevant-asset:");
const QString kDocumentList = QStringLiteral("documents");
const QString kProduction = QStringLiteral("production");
const QString kImportLabel = QStringLiteral("Import brand library");

// First part of a preview key. The record, document and comparison generations count separately,
// so without it document generation 3 and comparison generation 3 of one page would look like the
// same picture to a preview that switches between the two.
enum PreviewTable { savedTable = 1, currentTable, comparisonTable };

// Accepts a boolean or a number: true and 1 mean deleted, 0 does not. A missing value, null or a
// string such as "true" leaves the node live.
bool deleted(const QJsonObject& node)
{
    const QJsonValue value = node.value(QLatin1StringView("deleted"));
    return value.isBool() ? value.toBool() : value.isDouble() && value.toDouble() != 0;
}

// Gives an empty string when the key is missing or holds something other than a string, so callers
// test for emptiness only.
QString textOf(const QJsonObject& node, QLatin1StringView key) { return node.value(key).toString(); }

// A number of the node, 0 when missing or not finite.
double numberOf(const QJsonObject& node, QLatin1StringView key)
{
    const double value = node.value(key).toDouble(0);
    return std::isfinite(value) ? value : 0;
}

// Escapes the slash too, so an id always stays one path segment: "a/b" becomes "a%2Fb".
QString encoded(const QString& segment) { return QString::fromLatin1(QUrl::toPercentEncoding(segment)); }

// Downloads of the document's saved images from the launch's server, with its session token.
PixelAssets::Fetch assetFetch(const SharedLaunch& launch, const QString& document)
{
    const QString server = launch.server;
    const QString prefix = kDocuments + encoded(document) + kAssets;
    // The token is read once, here, and captured by value with the server and prefix. The returned
    // function therefore needs neither the launch nor the browser to stay alive.
    const QString token = CollaborationKeys::get(server + kSession);
    return [server, prefix, token](QString digest) {
        return CollaborationAPI::request(server, prefix + encoded(digest), kGet, token, std::nullopt);
    };
}

QLabel* secondary(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Fills a picker with (text, value) rows, keeping the chosen value when it is still offered.
void fill(QComboBox* box, const QList<std::pair<QString, QString>>& rows, const QString& chosen)
{
    const QSignalBlocker blocker(box);
    // sync() calls this after every small change, so the items are compared first and the box is
    // rebuilt only when a text, a value or the count differs.
    bool same = box->count() == rows.size();
    for (qsizetype i = 0; same && i < rows.size(); ++i)
        same = box->itemText(int(i)) == rows[i].first && box->itemData(int(i)).toString() == rows[i].second;
    if (!same) {
        box->clear();
        for (const auto& [text, value] : rows)
            box->addItem(text, value);
    }
    // findData gives -1 for a value that is no longer offered, which the next line turns into row
    // 0. Where row 0 is a placeholder with an empty value, an empty choice lands there too. Only
    // the picker moves; the state that supplied the value is not changed.
    const int index = box->findData(chosen);
    box->setCurrentIndex(std::max(index, 0));
}

} // namespace

namespace versions {

// Empty when the record is empty or its document is not an object; the functions below then simply
// find no pages.
QJsonObject savedTable(const QJsonObject& record) { return record.value(kDocument).toObject(); }

// Live pages by their "order" number, a missing one counting as 0. With a at 2, b at 1 and c at 1
// the result is b, c, a.
QStringList pages(const QJsonObject& table)
{
    QList<std::pair<double, QString>> found;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        if (textOf(node, QLatin1StringView("kind")) == u"page" && !deleted(node))
            found.append({numberOf(node, QLatin1StringView("order")), it.key()});
    }
    // The sort is stable so that pages of equal order keep the ascending key order in which
    // QJsonObject yields them. numberOf never returns NaN, which would break the ordering the
    // comparison must provide.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ids;
    ids.reserve(found.size());
    for (const auto& entry : std::as_const(found))
        ids.append(entry.second);
    return ids;
}

// Ids of the live nodes whose "page" names the given page, in key order rather than stacking
// order.
QStringList layers(const QJsonObject& table, const QString& page)
{
    QStringList ids;
    // The table's keys come in ascending order already.
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        // A page whose id is empty would otherwise list itself.
        if (it.key() != page && textOf(node, QLatin1StringView("page")) == page && !deleted(node))
            ids.append(it.key());
    }
    return ids;
}

QString title(const QJsonObject& table, const QString& id)
{
    const QString name = textOf(table.value(id).toObject(), QLatin1StringView("name"));
    return name.isEmpty() ? id : name;
}

// Picks the page to show, the page to print and the story page independently. For pages a, b and c
// where only b has a bleed above 0 and only c passes isStory, and a current page the version
// lacks, it gives a, b and c.
PageChoice preselect(const QJsonObject& table, const QString& currentPage)
{
    const QStringList ids = pages(table);
    PageChoice choice;
    if (ids.isEmpty())
        return choice;
    // The open page may have been added after this version was saved, so it is used only when the
    // saved table still lists it as live.
    choice.page = ids.contains(currentPage) ? currentPage : ids.first();
    choice.printPage = ids.first();
    // The first page stays the print choice when no page has a bleed; the story choice below falls
    // back in the same way.
    for (const QString& id : ids) {
        if (numberOf(table.value(id).toObject(), QLatin1StringView("bleed")) > 0) {
            choice.printPage = id;
            break;
        }
    }
    choice.storyPage = ids.first();
    for (const QString& id : ids) {
        const QJsonObject node = table.value(id).toObject();
        const double width = numberOf(node, QLatin1StringView("width"));
        const double height = numberOf(node, QLatin1StringView("height"));
        if (proofs::isStory(width, height)) {
            choice.storyPage = id;
            break;
        }
    }
    return choice;
}

// A reference used by two nodes appears twice; hydrated() asks the cache before each load. Values
// without the asset prefix are left out, as are those of deleted nodes.
QStringList assetReferences(const QJsonObject& table)
{
    QStringList references;
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonObject node = it.value().toObject();
        if (deleted(node))
            continue;
        for (QLatin1StringView key : {QLatin1StringView("src"), QLatin1StringView("maskSrc")}) {
            const QJsonValue value = node.value(key);
            if (value.isString() && value.toString().startsWith(kAssetPrefix))
                references.append(value.toString());
        }
    }
    return references;
}

// A label "Draft" with revision 12 gives "Draft · r12", and 12.7 gives the same because the
// fraction is cut off. Without a numeric revision the label stands alone; the text "12" does not
// count as a number.
QString rowText(const QJsonObject& entry)
{
    const QString label = textOf(entry, QLatin1StringView("label"));
    const QJsonValue revision = entry.value(QLatin1StringView("revision"));
    if (!revision.isDouble())
        return label;
    const double whole = std::trunc(revision.toDouble());
    // 2^63 itself is out of range; every double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    // Converting a double outside the qint64 range is undefined in C++, so such values never reach
    // the cast. NaN would pass both comparisons and needs the separate test, while -2^63 fits and
    // is let through.
    if (!std::isfinite(whole) || whole >= kLimit || whole < -kLimit)
        return label;
    return label + QStringLiteral(" \u00B7 r") + QString::number(static_cast<qint64>(whole));
}

// Gives nothing for an id that is not a UUID, so callers fail before a request is made. The
// leading slash is part of the result because api() appends it directly to "versions".
std::optional<QString> versionPath(const QString& id)
{
    if (!isUuidText(id))
        return std::nullopt;
    return QLatin1Char('/') + encoded(id);
}

// Brings the longer side to 500: a page of 1000 by 2000 gets 0.25 and comes out 250 by 500. The
// floor of 1 keeps a page without usable sizes from dividing by zero.
double previewScale(const QJsonObject& page)
{
    const double side =
        std::max({numberOf(page, QLatin1StringView("width")), numberOf(page, QLatin1StringView("height")), 1.0});
    return 500 / side;
}

} // namespace versions

VersionPreview::VersionPreview(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    // The top margin keeps kMaxHeight free for the picture that paintEvent draws directly on this
    // widget; the caption label sits below it, 4 units lower. sizeHint() adds up the same parts,
    // so the two must change together.
    column->setContentsMargins(0, kMaxHeight + 4, 0, 0);
    m_caption = plainLabel(QString(), this);
    m_caption->setAlignment(Qt::AlignHCenter);
    QFont font = m_caption->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    m_caption->setFont(font);
    column->addWidget(m_caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize VersionPreview::sizeHint() const { return {200, kMaxHeight + 4 + m_caption->sizeHint().height()}; }

QString VersionPreview::caption() const { return m_caption->text(); }

// The key stands for the table's content. With an unchanged key only the caption is updated and
// the table is not looked at, so callers must raise the generation whenever the content changes,
// or the old picture stays.
void VersionPreview::show(const QJsonObject& table, const Key& key, const QString& caption)
{
    m_caption->setText(caption);
    if (m_key && *m_key == key)
        return;
    m_key = key;
    m_image = QImage();
    // The fitted copy is recognised by its size alone, so it has to be dropped with the image; a
    // new page of equal size would otherwise be painted with the old pixels.
    m_fitted = QImage();
    const QJsonObject page = table.value(key.page).toObject();
    // A page that is absent from the table or deleted there leaves the image null, and paintEvent
    // draws nothing. The key is already stored, so the page is not tried again until the key
    // changes.
    if (!key.page.isEmpty() && !page.isEmpty() && !deleted(page)) {
        ++m_compositions;
        PageRenderer renderer(false);
        const std::optional<RenderImage> composed =
            renderer.composition(table, key.page, versions::previewScale(page), false);
        if (composed && !composed->isEmpty())
            m_image = composed->toImage(composed->extent()).convertToFormat(QImage::Format_RGBA8888);
    }
    update();
}

void VersionPreview::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    // Fits the image into the widget's width and kMaxHeight with its proportions kept. An image of
    // 500 by 250 in a widget 200 wide is shown at 200 by 100 if the height allows, and on a screen
    // of ratio 2 it is scaled to 400 by 200 pixels.
    const QSizeF room(width(), kMaxHeight);
    const QSizeF shown = QSizeF(m_image.size()).scaled(room, Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (shown * ratio).toSize();
    if (pixels.isEmpty())
        return;
    // Scaled once a size: drawing again copies pixels only.
    if (m_fitted.size() != pixels) {
        m_fitted = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Tells the painter that these are device pixels, so the image is drawn at its logical
        // size rather than enlarged by the ratio.
        m_fitted.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawImage(QPointF((room.width() - shown.width()) / 2, (room.height() - shown.height()) / 2), m_fitted);
}

VersionBrowser::VersionBrowser(EditorModel* model, std::function<void()> dismiss, QWidget* parent, bool library)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss)), m_library(library)
{
    // Remembers the link the model has at this moment. connection() compares against it later, so
    // a browser never carries on with another workspace's link.
    if (m_model) {
        m_link = m_model->live();
        m_linkIdentity = m_model->live().get();
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    m_inner = inner;
    scroll->setWidget(inner);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // Holds all the controls that sync() disables while a request runs. The progress bar and the
    // error text are its siblings, so they stay active during that time.
    m_content = new QWidget(inner);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(10);
    column->addWidget(m_content);

    m_nameRow = new QWidget(m_content);
    auto* nameRow = new QHBoxLayout(m_nameRow);
    nameRow->setContentsMargins(0, 0, 0, 0);
    m_name = new QLineEdit(m_nameRow);
    m_name->setObjectName(QStringLiteral("versionName"));
    m_name->setPlaceholderText(QStringLiteral("Version name"));
    m_name->setAccessibleName(QStringLiteral("Version name"));
    m_nameButton = new QPushButton(QStringLiteral("Name Version"), m_nameRow);
    m_nameButton->setObjectName(QStringLiteral("nameVersion"));
    // In a QDialog push buttons are auto-default, and Return in the name field could press one of
    // them.
    m_nameButton->setAutoDefault(false);
    m_nameButton->setToolTip(QStringLiteral("Give the latest synced revision a name"));
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_nameButton);
    content->addWidget(m_nameRow);
    // textEdited fires only for the user's typing. The setText call in sync() does not raise it,
    // so the field and the state cannot call each other in a loop.
    connect(m_name, &QLineEdit::textEdited, this, &VersionBrowser::setName);
    connect(m_nameButton, &QPushButton::clicked, this, &VersionBrowser::nameVersion);

    auto* form = new QFormLayout;
    if (m_library) {
        m_sources = new QComboBox(m_content);
        m_sources->setObjectName(QStringLiteral("source"));
        m_sources->setAccessibleName(QStringLiteral("Source"));
        form->addRow(QStringLiteral("Source"), m_sources);
        connect(m_sources, &QComboBox::activated, this,
                [this](int index) { setSource(m_sources->itemData(index).toString()); });
    }
    m_versions = new QComboBox(m_content);
    m_versions->setObjectName(QStringLiteral("namedVersion"));
    m_versions->setAccessibleName(QStringLiteral("Named version"));
    form->addRow(QStringLiteral("Named version"), m_versions);
    content->addLayout(form);
    // activated comes only from a user's choice, unlike currentIndexChanged, so filling the picker
    // in sync() starts no request. Picking the row already shown raises it again and reloads that
    // version.
    connect(m_versions, &QComboBox::activated, this,
            [this](int index) { setSelection(m_versions->itemData(index).toString()); });

    m_recordBox = new QWidget(m_content);
    auto* record = new QVBoxLayout(m_recordBox);
    record->setContentsMargins(0, 0, 0, 0);
    record->setSpacing(10);
    auto* recordForm = new QFormLayout;
    m_pages = new QComboBox(m_recordBox);
    m_pages->setObjectName(QStringLiteral("page"));
    m_pages->setAccessibleName(QStringLiteral("Page"));
    m_compare = new QComboBox(m_recordBox);
    m_compare->setObjectName(QStringLiteral("compareAgainst"));
    m_compare->setAccessibleName(QStringLiteral("Compare against"));
    recordForm->addRow(QStringLiteral("Page"), m_pages);
    recordForm->addRow(QStringLiteral("Compare against"), m_compare);
    record->addLayout(recordForm);
    connect(m_pages, &QComboBox::activated, this, [this](int index) { setPage(m_pages->itemData(index).toString()); });
    connect(m_compare, &QComboBox::activated, this,
            [this](int index) { setCompare(m_compare->itemData(index).toString()); });

    auto* previews = new QHBoxLayout;
    m_saved = new VersionPreview(m_recordBox);
    m_saved->setObjectName(QStringLiteral("savedPreview"));
    m_other = new VersionPreview(m_recordBox);
    m_other->setObjectName(QStringLiteral("otherPreview"));
    previews->addWidget(m_saved, 1);
    previews->addWidget(m_other, 1);
    record->addLayout(previews);

    m_digest = secondary(QString(), m_recordBox);
    m_digest->setObjectName(QStringLiteral("digest"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_digest->font().pointSizeF() * 0.85);
    m_digest->setFont(mono);
    record->addWidget(m_digest);
    m_delivery = new ProofDelivery(this, m_recordBox);
    m_delivery->setObjectName(QStringLiteral("proofDelivery"));
    record->addWidget(m_delivery);

    m_restoreBox = new QWidget(m_recordBox);
    auto* restore = new QVBoxLayout(m_restoreBox);
    restore->setContentsMargins(0, 0, 0, 0);
    auto* restoreRow = new QHBoxLayout;
    auto* restoreForm = new QFormLayout;
    m_target = new QComboBox(m_restoreBox);
    m_target->setObjectName(QStringLiteral("restoreTarget"));
    m_target->setAccessibleName(QStringLiteral("Restore"));
    restoreForm->addRow(QStringLiteral("Restore"), m_target);
    restoreRow->addLayout(restoreForm, 1);
    m_restore = new QPushButton(QStringLiteral("Restore"), m_restoreBox);
    m_restore->setObjectName(QStringLiteral("restore"));
    m_restore->setAutoDefault(false);
    restoreRow->addWidget(m_restore);
    restore->addLayout(restoreRow);
    restore->addWidget(secondary(QStringLiteral("Newer layers and additional properties are retained."), m_restoreBox));
    record->addWidget(m_restoreBox);
    if (m_library) {
        // A library version has nothing to compare with here. syncPreviews() returns before it
        // reaches the second preview in this mode, so that preview stays hidden and empty.
        recordForm->setRowVisible(m_compare, false);
        m_other->setVisible(false);
        m_brandBox = new QWidget(m_recordBox);
        auto* brandRow = new QHBoxLayout(m_brandBox);
        brandRow->setContentsMargins(0, 0, 0, 0);
        m_updateBrand = new QPushButton(QStringLiteral("Update Styles and Components"), m_brandBox);
        m_updateBrand->setObjectName(QStringLiteral("updateStyles"));
        m_addTemplate = new QPushButton(QStringLiteral("Add Template and Styles"), m_brandBox);
        m_addTemplate->setObjectName(QStringLiteral("addTemplate"));
        for (QPushButton* button : {m_updateBrand, m_addTemplate}) {
            button->setAutoDefault(false);
            brandRow->addWidget(button);
        }
        brandRow->addStretch();
        record->addWidget(m_brandBox);
        // Both buttons lead to commit(), which in library mode imports; the flag decides whether
        // the chosen page is also added as a template.
        connect(m_updateBrand, &QPushButton::clicked, this, [this] { commit(false); });
        connect(m_addTemplate, &QPushButton::clicked, this, [this] { commit(true); });
    }
    record->addWidget(m_delivery->review());
    // A library is browsed for its styles and pages, never delivered or reviewed.
    if (m_library) {
        m_delivery->hide();
        m_delivery->review()->hide();
    }
    connect(m_target, &QComboBox::activated, this,
            [this](int index) { setTarget(m_target->itemData(index).toString()); });
    connect(m_restore, &QPushButton::clicked, this, [this] { commit(false); });
    content->addWidget(m_recordBox);

    m_progress = new QProgressBar(inner);
    m_progress->setObjectName(QStringLiteral("progress"));
    // An empty range makes QProgressBar show a busy indicator, as the requests report no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_error = secondary(QString(), inner);
    m_error->setObjectName(QStringLiteral("error"));
    column->addWidget(m_error);
    column->addStretch();

    // The document's generation rises before the previews are synced, so a preview of the current
    // document sees a new key. The second connection is queued: sync() runs from the event loop
    // once the emitting call is done and reads the state the change left behind.
    if (m_model) {
        connect(m_model, &EditorModel::documentChanged, this, [this] {
            ++m_documentGeneration;
            syncPreviews();
        });
        // The role (and with it read-only) arrives with the model's other changes.
        connect(m_model, &EditorModel::willChange, this, &VersionBrowser::sync, Qt::QueuedConnection);
    }
    sync();
    // A library browser first needs the list of documents to choose from. Without a connection it
    // takes the other branch, where api() throws and the failure appears as the error text.
    if (m_library && connection())
        load(&VersionBrowser::offering);
    else
        refresh();
}

VersionBrowser::~VersionBrowser() = default;

QSize VersionBrowser::sizeHint() const { return m_inner->sizeHint(); }

// Gives the live connection only while the link remembered at construction is alive, is still the
// model's link and has a launch. Null means the workspace changed or went away. The result owns
// nothing, so it is asked for again before each use instead of being stored.
LiveConnection* VersionBrowser::connection() const
{
    if (!m_model)
        return nullptr;
    const std::shared_ptr<LiveLink> held = m_link.lock();
    const std::shared_ptr<LiveLink> now = m_model->live();
    if (!held || now.get() != held.get() || now.get() != m_linkIdentity)
        return nullptr;
    auto* live = dynamic_cast<LiveConnection*>(now.get());
    return live && live->launch() ? live : nullptr;
}

// A browser without a model counts as read-only, which also hides the naming and restore controls.
bool VersionBrowser::readOnly() const { return !m_model || m_model->readOnly(); }

// Returns plain copies of server, route and token, so the request that follows no longer depends
// on the connection. Throws when no route can be made from the chosen source and the path.
VersionBrowser::LibraryRequest VersionBrowser::libraryRequest(const LiveConnection& live, const QString& path) const
{
    // Every request here reads the library document; nothing is ever sent to it.
    const std::optional<QString> route = brand::versionsPath(m_state.source, path);
    if (!route)
        throw BrevantError(brand::cannotOpenMessage);
    const SharedLaunch& launch = *live.launch();
    return {launch.server, *route, CollaborationKeys::get(launch.server + kSession)};
}

// Sends a POST when there is a body and a GET otherwise; an empty path addresses "versions" itself
// and "/id" one version. The parameters are taken by value because a coroutine keeps only its own
// copies across a wait, and a reference could dangle.
QCoro::Task<QJsonObject> VersionBrowser::api(QString path, std::optional<QJsonObject> body)
{
    LiveConnection* live = connection();
    if (!live)
        throw BrevantError(kWorkspaceChanged);
    // In library mode the body is ignored and the request is always a GET on the source document's
    // route.
    if (m_library) {
        const LibraryRequest library = libraryRequest(*live, path);
        co_return co_await CollaborationAPI::request(library.server, library.route, kGet, library.token, std::nullopt);
    }
    const QString method = body ? kPost : kGet;
    co_return co_await live->api(kVersions + path, method, std::move(body));
}

// Checks the connection and picks the route as api() does, but gives back the text reply and
// passes the key on with the request.
QCoro::Task<CollaborationAPI::TextReply> VersionBrowser::apiText(QString path, QString key)
{
    LiveConnection* live = connection();
    if (!live)
        throw BrevantError(kWorkspaceChanged);
    if (m_library) {
        const LibraryRequest library = libraryRequest(*live, path);
        co_return co_await CollaborationAPI::requestText(library.server, library.route, kGet, library.token,
                                                         std::nullopt, std::move(key));
    }
    co_return co_await live->apiText(kVersions + path, std::move(key));
}

QCoro::Task<QJsonObject> VersionBrowser::hydrated(QJsonObject record)
{
    // Everything of the browser is read before the first wait; after it only values are used.
    const std::shared_ptr<LiveLink> held = m_link.lock();
    // `held` lives in the coroutine's frame, so the link and the launch read from it stay alive
    // through the waits below, even if the model lets go of them.
    const auto* live = dynamic_cast<const LiveConnection*>(held.get());
    const QJsonValue document = record.value(kDocument);
    if (!document.isObject() || !live || !live->launch())
        throw BrevantError(kUnavailable);
    // Saved images belong to the document that owns the version: the chosen source in library
    // mode, the open document otherwise.
    const PixelAssets::Fetch fetch =
        assetFetch(*live->launch(), m_library ? m_state.source : live->launch()->documentID);
    // Loads the missing images one after another. An exception from a load leaves this coroutine,
    // so the caller never receives a record whose images are incomplete.
    for (const QString& reference : versions::assetReferences(document.toObject())) {
        if (PixelAssets::isCached(reference))
            continue;
        co_await PixelAssets::load(reference, fetch);
    }
    co_return record;
}

// Sets the busy state and syncs before the work starts, so the controls are already disabled when
// it first waits and cannot start a second task. The task returned by running() is dropped; a
// QCoro task runs on without its handle.
void VersionBrowser::load(Work work)
{
    m_state.busy = true;
    m_state.error.clear();
    sync();
    running(QPointer<VersionBrowser>(this), std::move(work));
}

// `work` is a parameter so that the function and its captures live in this frame until the awaited
// coroutine ends. The failure is kept aside because the browser may be gone by then, and only
// after that test is its state written.
QCoro::Task<void> VersionBrowser::running(QPointer<VersionBrowser> self, Work work)
{
    std::optional<QString> failure;
    try {
        co_await work(self);
    } catch (...) {
        failure = describeFailure(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_state.busy = false;
    if (failure)
        self->m_state.error = *failure;
    // The coroutines change m_state and mostly leave the final redraw to this call, so a result
    // appears together with the end of the busy state.
    self->sync();
}

void VersionBrowser::refresh() { load(&VersionBrowser::refreshing); }

// Empties the selection, record and list and shows that before asking, so no old version can be
// used during the wait. If the request fails, the list stays empty and the error is shown.
QCoro::Task<void> VersionBrowser::refreshing(QPointer<VersionBrowser> self)
{
    if (!self)
        co_return;
    self->setRecord(QJsonObject());
    self->m_state.selection.clear();
    self->m_state.target.clear();
    self->m_state.versions = QJsonArray();
    self->sync();
    const QJsonObject reply = co_await self->api(QString(), std::nullopt);
    if (!self)
        co_return;
    self->m_state.versions = reply.value(kVersions).toArray();
}

void VersionBrowser::setName(const QString& name)
{
    m_state.name = name;
    sync();
}

void VersionBrowser::nameVersion()
{
    // Trimming is only a test for a blank name; naming() sends the text as typed, so " Draft "
    // keeps its spaces.
    if (m_state.name.trimmed().isEmpty() || readOnly())
        return;
    load(&VersionBrowser::naming);
}

QCoro::Task<void> VersionBrowser::naming(QPointer<VersionBrowser> self)
{
    if (!self)
        co_return;
    QJsonObject body;
    body.insert(kLabel, self->m_state.name);
    co_await self->api(QString(), body);
    if (!self)
        co_return;
    // Cleared only after the server took the name; a failed request throws before this and leaves
    // the text in the field for another try.
    self->m_state.name.clear();
    // Awaited directly instead of calling refresh(), so one busy period and one error report cover
    // both requests.
    co_await refreshing(self);
}

void VersionBrowser::setSelection(const QString& id)
{
    m_state.selection = id;
    // The empty id is the placeholder row: it closes the record and sends nothing.
    if (id.isEmpty()) {
        setRecord({});
        sync();
        return;
    }
    load(&VersionBrowser::selecting);
}

QCoro::Task<void> VersionBrowser::selecting(QPointer<VersionBrowser> self)
{
    if (!self)
        co_return;
    // The former record goes first, so its pages cannot be restored or compared under the new
    // selection while the new one loads. The comparison and the restore target belonged to it and
    // go too.
    self->setRecord(QJsonObject());
    self->m_state.target.clear();
    self->m_state.compare.clear();
    self->setComparison(QJsonObject());
    self->sync();
    if (self->m_state.selection.isEmpty())
        co_return;
    const std::optional<QString> path = versions::versionPath(self->m_state.selection);
    if (!path)
        throw BrevantError(self->m_library ? brand::cannotOpenMessage : kCannotOpen);
    const QJsonObject reply = co_await self->api(*path, std::nullopt);
    if (!self)
        co_return;
    const QJsonObject record = co_await self->hydrated(reply);
    if (!self)
        co_return;
    // Set only once the images are loaded. A preview is composed once per key, and an image
    // arriving later would not change the key, so the picture would stay without it.
    self->setRecord(record);
    const versions::PageChoice choice =
        versions::preselect(versions::savedTable(record), self->m_model ? self->m_model->pageID() : QString());
    self->m_state.page = choice.page;
    self->m_state.printPage = choice.printPage;
    self->m_state.storyPage = choice.storyPage;
}

void VersionBrowser::setPage(const QString& id)
{
    m_state.page = id;
    // A chosen layer belongs to the former page; keeping it would restore something other than
    // what the picker then offers.
    m_state.target.clear();
    sync();
}

void VersionBrowser::setTarget(const QString& id)
{
    m_state.target = id;
    sync();
}

void VersionBrowser::setCompare(const QString& id)
{
    m_state.compare = id;
    // Dropped at once, so the earlier version's page is not shown under the new choice during the
    // wait. The empty id means the current document, which needs no request.
    setComparison({});
    sync();
    if (!id.isEmpty())
        load([id](QPointer<VersionBrowser> self) { return comparing(std::move(self), id); });
}

// Takes its own copy of the id because m_state.compare can change during either wait; the copy is
// what the late reply is checked against.
QCoro::Task<void> VersionBrowser::comparing(QPointer<VersionBrowser> self, QString id)
{
    if (!self)
        co_return;
    const std::optional<QString> path = versions::versionPath(id);
    if (!path)
        throw BrevantError(kCannotOpen);
    const QJsonObject reply = co_await self->api(*path, std::nullopt);
    if (!self)
        co_return;
    const QJsonObject record = co_await self->hydrated(reply);
    if (!self)
        co_return;
    // A later choice replaced this one meanwhile.
    if (self->m_state.compare != id)
        co_return;
    self->setComparison(versions::savedTable(record));
}

// In library mode this starts the import; otherwise it submits a restore, for which asTemplate has
// no meaning and ends the call. Each branch checks access and connection again, since the buttons
// may show an older state.
void VersionBrowser::commit(bool asTemplate)
{
    if (m_library) {
        if (m_model && !readOnly() && connection() && !m_state.record.isEmpty())
            load([asTemplate](QPointer<VersionBrowser> self) { return importing(std::move(self), asTemplate); });
        return;
    }
    if (asTemplate || !m_model || readOnly() || !connection())
        return;
    // The whole saved table travels with the request, and "id" says what to bring back: the chosen
    // layer, or the page when the target is the empty "Page and saved layers" row.
    const QJsonObject options{
        {QStringLiteral("action"), QStringLiteral("restore")},
        {QStringLiteral("source"), versions::savedTable(m_state.record)},
        {QStringLiteral("libraryID"), QString()},
        {QStringLiteral("revision"), m_state.selection},
        {QStringLiteral("id"), m_state.target.isEmpty() ? m_state.page : m_state.target},
    };
    const PublicationResult result =
        submit(*m_model, QStringLiteral("production"), options, QStringLiteral("Restore saved artwork"));
    // A refusal keeps the browser open with its message, so the user can choose differently and
    // try again.
    if (result.outcome != PublicationResult::Outcome::submitted) {
        m_state.error = result.message;
        sync();
        return;
    }
    m_state.error.clear();
    sync();
    // Comes last because the callback may close and destroy this widget; no member is used after
    // it.
    if (m_dismiss)
        m_dismiss();
}

void VersionBrowser::setSource(const QString& id)
{
    m_state.source = id;
    // refresh() also clears the selection and record of the former source. The empty choice does
    // this directly below, as there is no document to ask.
    if (!id.isEmpty()) {
        refresh();
        return;
    }
    m_state.versions = QJsonArray();
    m_state.selection.clear();
    setRecord({});
    sync();
}

QCoro::Task<void> VersionBrowser::offering(QPointer<VersionBrowser> self)
{
    if (!self)
        co_return;
    LiveConnection* live = self->connection();
    if (!live)
        throw BrevantError(kWorkspaceChanged);
    // The launch is copied because the connection may be gone after the wait, while its document
    // id is still needed for the reply.
    const SharedLaunch launch = *live->launch();
    const QJsonObject reply = co_await CollaborationAPI::request(
        launch.server, kDocumentList, kGet, CollaborationKeys::get(launch.server + kSession), std::nullopt);
    if (!self)
        co_return;
    self->m_state.sources = brand::sources(reply, launch.documentID);
}

QCoro::Task<void> VersionBrowser::importing(QPointer<VersionBrowser> self, bool asTemplate)
{
    if (!self)
        co_return;
    LiveConnection* live = self->connection();
    if (!live)
        throw BrevantError(kWorkspaceChanged);
    // Source, version and page are copied before the first wait, so the import names what was
    // chosen at the click even if the state changes while images are copied.
    const QString library = self->m_state.source;
    const QString revision = self->m_state.selection;
    const QString page = self->m_state.page;
    if (!isUuidText(library) || !isUuidText(revision))
        throw BrevantError(brand::cannotOpenMessage);
    // The images go under the open document first, so every member of it can load them.
    const PixelAssets::Fetch fetch = assetFetch(*live->launch(), library);
    const std::optional<PixelAssets::Remote> remote = PixelAssets::remote(live);
    const brand::Read read = [fetch](QString reference) { return PixelAssets::load(std::move(reference), fetch); };
    const brand::Write write = [remote](QList<QByteArray> items) {
        return PixelAssets::storeBatch(std::move(items), remote);
    };
    const QJsonObject old = versions::savedTable(self->m_state.record);
    const QJsonObject table =
        co_await brand::withImagesCopied(old, brand::importedNodes(old, page, asTemplate), read, write);
    if (!self)
        co_return;
    // Copying the images can take long enough for the model to switch workspace. The images went
    // to the document open at the start, so the nodes must not be submitted to another one.
    if (!self->m_model || !self->connection())
        throw BrevantError(kWorkspaceChanged);
    // Without a template id the import options describe an update of styles and components only; a
    // new id is made for each added template.
    const std::optional<QString> templateId = asTemplate ? std::optional(brand::newTemplateId()) : std::nullopt;
    const PublicationResult result = submit(
        *self->m_model, kProduction, brand::importOptions(table, library, revision, page, templateId), kImportLabel);
    // Thrown rather than stored, since running() clears the busy state and shows the text.
    if (result.outcome != PublicationResult::Outcome::submitted)
        throw BrevantError(result.message);
    // May destroy the browser while running() still waits for this coroutine; its QPointer test
    // afterwards covers that case.
    if (self->m_dismiss)
        self->m_dismiss();
}

// Every change of the record goes through here, so the saved preview gets a new key even when the
// page id stays the same, and the delivery controls never keep results of the former record.
void VersionBrowser::setRecord(const QJsonObject& record)
{
    m_state.record = record;
    ++m_recordGeneration;
    if (m_delivery)
        m_delivery->reset();
}

void VersionBrowser::setPrintPage(const QString& id)
{
    m_state.printPage = id;
    sync();
}

void VersionBrowser::setStoryPage(const QString& id)
{
    m_state.storyPage = id;
    sync();
}

namespace {

// Run on a worker: a worker's exception would reach the future as an unnamed one, so it
// comes back as its text.
std::pair<QJsonObject, QString> builtPayload(const QJsonObject& old, const QString& printPage, const QString& storyPage)
{
    std::pair<QJsonObject, QString> result;
    try {
        result.first = proofs::freezePayload(old, printPage, storyPage);
    } catch (...) {
        result.second = describeFailure(std::current_exception());
    }
    return result;
}

} // namespace

// Builds the payload away from the GUI thread. QtConcurrent::run copies its arguments before the
// wait, so a page chosen later does not affect a build already running.
QCoro::Task<QJsonObject> VersionBrowser::freezeFiles()
{
    // Values only: the work reads nothing of the browser.
    const std::pair<QJsonObject, QString> built = co_await QtConcurrent::run(
        &builtPayload, versions::savedTable(m_state.record), m_state.printPage, m_state.storyPage);
    // An exception on the worker comes back as text in the second part and is thrown again here,
    // on the awaiting side.
    if (!built.second.isEmpty())
        throw BrevantError(built.second);
    co_return built.first;
}

// The counter rises even when an empty table replaces an empty one; that costs at most a blank
// preview being set again.
void VersionBrowser::setComparison(const QJsonObject& comparison)
{
    m_state.comparison = comparison;
    ++m_comparisonGeneration;
}

// The one place that writes m_state into the widgets. It can be called at any time and repeatedly,
// since the calls here do not raise the signals the browser listens to.
void VersionBrowser::sync()
{
    const bool editable = !readOnly();
    m_content->setEnabled(!m_state.busy);
    m_progress->setVisible(m_state.busy);
    m_nameRow->setVisible(editable && !m_library);
    if (m_sources) {
        QList<std::pair<QString, QString>> rows{{QStringLiteral("Choose Document"), QString()}};
        for (const QJsonValue& entry : std::as_const(m_state.sources)) {
            const QJsonObject document = entry.toObject();
            rows.append({textOf(document, QLatin1StringView("title")), textOf(document, QLatin1StringView("id"))});
        }
        fill(m_sources, rows, m_state.source);
    }
    // setText moves the cursor to the end, so writing back the same text would disturb someone
    // typing in the middle of the name.
    if (m_name->text() != m_state.name)
        m_name->setText(m_state.name);
    m_nameButton->setEnabled(!m_state.name.trimmed().isEmpty());
    syncVersions();
    syncRecord();
    m_error->setText(m_state.error);
    m_error->setVisible(!m_state.error.isEmpty());
    // The size hint follows the inner widget, whose height changes as rows, record and error
    // appear or hide, so the parent layout must ask again.
    updateGeometry();
}

void VersionBrowser::syncVersions()
{
    QList<std::pair<QString, QString>> rows;
    // The first row carries the empty id that setSelection() treats as no choice; its wording also
    // tells an empty list from one not yet chosen from.
    rows.append({m_state.versions.isEmpty() ? QStringLiteral("No named versions") : QStringLiteral("Choose Version"),
                 QString()});
    for (const QJsonValue& entry : std::as_const(m_state.versions)) {
        const QJsonObject version = entry.toObject();
        rows.append({versions::rowText(version), textOf(version, QLatin1StringView("id"))});
    }
    fill(m_versions, rows, m_state.selection);
}

void VersionBrowser::syncRecord()
{
    const bool shown = !m_state.record.isEmpty();
    m_recordBox->setVisible(shown);
    // Without a record the box is only hidden. Its pickers keep their old rows until the next
    // record fills them again.
    if (!shown)
        return;
    const QJsonObject old = versions::savedTable(m_state.record);
    QList<std::pair<QString, QString>> rows;
    for (const QString& id : versions::pages(old))
        rows.append({versions::title(old, id), id});
    fill(m_pages, rows, m_state.page);

    rows = {{QStringLiteral("Current document"), QString()}};
    for (const QJsonValue& entry : std::as_const(m_state.versions)) {
        const QJsonObject version = entry.toObject();
        const QString id = textOf(version, QLatin1StringView("id"));
        // The selected version is left out, as comparing it with itself would show the same page
        // twice.
        if (id != m_state.selection)
            rows.append({textOf(version, QLatin1StringView("label")), id});
    }
    fill(m_compare, rows, m_state.compare);

    m_digest->setText(textOf(m_state.record, QLatin1StringView("digest")).left(16));
    m_restoreBox->setVisible(!readOnly() && !m_library);
    if (m_brandBox) {
        m_updateBrand->setEnabled(!readOnly());
        m_addTemplate->setEnabled(!readOnly());
    }
    // Only layers of the shown page are offered, so this list is rebuilt after setPage(). The
    // empty first row stands for the page itself.
    rows = {{QStringLiteral("Page and saved layers"), QString()}};
    for (const QString& id : versions::layers(old, m_state.page))
        rows.append({versions::title(old, id), id});
    fill(m_target, rows, m_state.target);
    if (!m_library)
        m_delivery->sync();
    syncPreviews();
}

// Runs on every sync, such as each letter typed into the name field. The keys are then unchanged
// and the previews return without composing anything.
void VersionBrowser::syncPreviews()
{
    if (m_state.record.isEmpty())
        return;
    const QJsonObject old = versions::savedTable(m_state.record);
    m_saved->show(old, {savedTable, m_recordGeneration, m_state.page}, QStringLiteral("Saved"));
    if (m_library)
        return;
    if (m_state.compare.isEmpty()) {
        const QJsonObject current = m_model ? m_model->document() : QJsonObject();
        m_other->show(current, {currentTable, m_documentGeneration, m_state.page}, QStringLiteral("Current"));
    } else {
        // While a comparison is loading, its table is empty, so the preview is blank under its
        // caption; the later setComparison() raises the generation and the page is composed then.
        m_other->show(m_state.comparison, {comparisonTable, m_comparisonGeneration, m_state.page},
                      QStringLiteral("Comparison"));
    }
}

} // namespace brevant::collaboration
