/*
 * Takes a saved version through delivery: checks its pages, freezes them into a print PDF, a story
 * PNG and a proof PDF of every page, then offers the attached files for download and records
 * comments and a decision. The functions in `proofs` build and verify data and texts without
 * touching the widget. The widget keeps little state of its own: sync() redraws it from the
 * browser's record, the preflight result and the note being typed. Server actions go to the
 * browser's load() as static coroutines, and freezing, posting and recording end by selecting the
 * version again. One button serves preflight and then freeze, with m_checked deciding which.
 */
#include "collaboration/ProofDelivery.h"

#include "collaboration/PlainLabel.h"
#include "collaboration/VersionBrowser.h"
#include "core/BrevantError.h"
#include "core/DialogFolder.h"
#include "hosted/CollaborationAPI.h"
#include "output/Preflight.h"
#include "output/PrintExport.h"
#include "render/PageRenderer.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

namespace brevant::collaboration {

namespace {

// Texts the coroutines use; gcc cannot build QStringLiteral inside a coroutine.
const QString kDigest = QStringLiteral("digest");
const QString kFiles = QStringLiteral("files");
const QString kFilesPath = QStringLiteral("/files");
const QString kFilePath = QStringLiteral("/files/");
const QString kNotesPath = QStringLiteral("/notes");
const QString kDecisionPath = QStringLiteral("/decision");
const QString kPage = QStringLiteral("page");
const QString kNote = QStringLiteral("note");
const QString kDecision = QStringLiteral("decision");
const QString kKind = QStringLiteral("kind");
const QString kCannotOpen = QStringLiteral("This version cannot be opened.");
const QString kVerification = QStringLiteral("File verification failed.");
const QString kChoosePages = QStringLiteral("Select a print page with bleed and a 9:16 story.");
const QString kNoStory = QStringLiteral("Could not render the story.");

// A missing key, a value that is not a number and a non-finite number all read as 0, so callers
// need only test for "> 0". A width stored as the string "300" therefore counts as no width.
double numberOf(const QJsonObject& node, QLatin1StringView key)
{
    const double value = node.value(key).toDouble(0);
    return std::isfinite(value) ? value : 0;
}

QLabel* caption(const QString& text, QWidget* parent)
{
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// The placeholder palette role gives the dimmer colour, so the label follows the palette instead
// of a fixed colour.
QLabel* secondary(const QString& text, QWidget* parent)
{
    QLabel* label = caption(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The kind as one path segment.
QString segment(const QString& kind) { return QString::fromLatin1(QUrl::toPercentEncoding(kind)); }

// A record without a "document" object gives an empty table, in which every page lookup then
// yields an empty object.
QJsonObject savedTable(const QJsonObject& record) { return record.value(QLatin1StringView("document")).toObject(); }

} // namespace

namespace proofs {

// Compares the shape, not the size: 1080 by 1920 and 450 by 800 both give exactly 0.5625, while
// 1081 by 1920 gives about 0.56302 and fails. Zero and negative sides are refused before the
// division.
bool isStory(double width, double height)
{
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return false;
    return std::abs(width / height - 0.5625) < 0.00001;
}

// Renders the page at whatever scale makes it 1080 pixels wide and returns exactly 1080 by 1920
// pixels, or throws. The shape is not checked through isStory() here; a page of another shape
// fails on the height of its rendered extent.
QImage storyImage(const QJsonObject& table, const QString& page)
{
    const QJsonObject node = table.value(page).toObject();
    const double width = numberOf(node, QLatin1StringView("width"));
    if (!(width > 0))
        throw BrevantError(kNoStory);
    PageRenderer renderer(false);
    // A page 540 units wide is scaled by 2, which brings a 960 unit height to 1920. The width was
    // checked above, so this never divides by zero.
    const std::optional<RenderImage> composed = renderer.composition(table, page, 1080 / width, false);
    if (!composed || composed->isEmpty())
        throw BrevantError(kNoStory);
    const QRect extent = composed->extent();
    // The page's pixel size is rounded up: a side a hair over its 9:16 size comes out one over.
    if (extent.width() < 1080 || extent.width() > 1081 || extent.height() < 1920 || extent.height() > 1921)
        throw BrevantError(kNoStory);
    // Starts at the extent's own corner, which need not be at 0,0, and drops the extra column or
    // row that the check above lets through.
    QImage image =
        composed->toImage(QRect(extent.topLeft(), QSize(1080, 1920))).convertToFormat(QImage::Format_RGBA8888);
    if (image.size() != QSize(1080, 1920))
        throw BrevantError(kNoStory);
    return image;
}

// Exports to a temporary file and returns its bytes. With `all` unset it writes the one page with
// its bleed, with `all` set every page without bleed. `written`, if given, is called with the path
// while the finished file still exists, before it is read back.
QByteArray pdfFile(const QJsonObject& table, const QString& page, bool all,
                   const std::function<void(const QString& path)>& written)
{
    // Unique and readable by the user alone; removed with the object on every path.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/brevant-proof-XXXXXX.pdf"));
    if (!file.open())
        throw BrevantError(QStringLiteral("Could not create a temporary file: %1").arg(file.errorString()));
    // The file was opened only to claim a unique name; the exporter writes to that name itself.
    file.close();
    ExportOptions options;
    options.paper = QStringLiteral("Original");
    options.landscape = false;
    options.kind = ExportKind::pdf;
    options.dpi = 150;
    options.allPages = all;
    options.press = false;
    // Only the single print page carries bleed; the proof of every page shows the pages without
    // it.
    options.includeBleed = !all;
    options.cropMarks = false;
    options.profile.reset();
    options.profileName.clear();
    options.allowComposite = false;
    PrintExporter::write(table, page, options, file.fileName());
    if (written)
        written(file.fileName());
    // Opened afresh by name, because after the rename the name belongs to a different file from
    // the one `file` created.
    QFile back(file.fileName());
    if (!back.open(QIODevice::ReadOnly))
        throw BrevantError(back.errorString());
    QByteArray bytes = back.readAll();
    // readAll() returns what it got so far when reading fails, so only the error state tells a
    // cut-off PDF from a whole one.
    if (back.error() != QFileDevice::NoError)
        throw BrevantError(back.errorString());
    // The export replaced the file by renaming over it: remove it by name.
    back.close();
    // Removed after closing, since some platforms refuse to delete a file that is still open.
    QFile::remove(file.fileName());
    return bytes;
}

// Builds the three files as one JSON object, with the bytes in Base64 because JSON has no binary
// type. Everything is made before anything is returned, so one failed render or export throws and
// no partial set results.
QJsonObject freezePayload(const QJsonObject& table, const QString& printPage, const QString& storyPage)
{
    const QJsonObject print = table.value(printPage).toObject();
    const QJsonObject story = table.value(storyPage).toObject();
    // Checked before any rendering, as the cheap way to refuse a bad choice. Both ids must name
    // pages of the table, the print page needs a bleed above 0 and the story page a 9:16 shape.
    // One page that meets both conditions may serve as both.
    if (printPage.isEmpty() || storyPage.isEmpty() || print.isEmpty() || story.isEmpty()
        || !(numberOf(print, QLatin1StringView("bleed")) > 0)
        || !isStory(numberOf(story, QLatin1StringView("width")), numberOf(story, QLatin1StringView("height"))))
        throw BrevantError(kChoosePages);
    const std::optional<QByteArray> png = PrintExporter::pngData(storyImage(table, storyPage));
    if (!png)
        throw BrevantError(kNoStory);
    const QByteArray printPdf = pdfFile(table, printPage, false);
    const QByteArray proofPdf = pdfFile(table, printPage, true);
    const auto encoded = [](const QByteArray& bytes) { return QString::fromLatin1(bytes.toBase64()); };
    // The proof entry names no page because it covers all of them.
    return {{QStringLiteral("print"), QJsonObject{{kPage, printPage}, {QStringLiteral("data"), encoded(printPdf)}}},
            {QStringLiteral("story"), QJsonObject{{kPage, storyPage}, {QStringLiteral("data"), encoded(*png)}}},
            {QStringLiteral("proof"), QJsonObject{{QStringLiteral("data"), encoded(proofPdf)}}}};
}

// Keeps two cases apart: a reply with no "data" at all is passed on as nullopt, while "data" of
// any other type than a string, null included, fails verification at once.
ProofDownload verifiedDownload(const QJsonObject& reply, const QJsonObject& entry)
{
    const QJsonValue data = reply.value(QLatin1StringView("data"));
    if (data.isUndefined())
        return ProofDownload::verified(std::nullopt, entry);
    if (!data.isString())
        throw BrevantError(kVerification);
    // toLatin1 makes characters beyond Latin-1 "?", which is no Base64 character either.
    return ProofDownload::verified(QByteArrayView(data.toString().toLatin1()), entry);
}

// The same check for a reply whose "data" text was taken out separately. If the text is absent but
// the object still holds "data", the value was not delivered as text, so it is refused rather than
// treated as missing.
ProofDownload verifiedDownload(const CollaborationAPI::TextReply& reply, const QJsonObject& entry)
{
    if (reply.text)
        return ProofDownload::verified(QByteArrayView(*reply.text), entry);
    if (reply.object.contains(QLatin1StringView("data")))
        throw BrevantError(kVerification);
    return ProofDownload::verified(std::nullopt, entry);
}

// Names the outputs a finding affects. Proof is always named because the proof PDF holds every
// page; a page chosen for both other outputs reads "Print · Story · Proof · " followed by the
// location and the detail.
QString findingText(const PreflightIssue& issue, const QString& printPage, const QString& storyPage)
{
    QString text;
    if (issue.page == printPage)
        text += QStringLiteral("Print \u00B7 ");
    if (issue.page == storyPage)
        text += QStringLiteral("Story \u00B7 ");
    return text + QStringLiteral("Proof \u00B7 ") + issue.location + QStringLiteral(" \u00B7 ") + issue.detail;
}

// The note stores a page id, which is looked up in the saved table for its name. An id the table
// lacks leaves the name empty and the line starts with the separator.
QString noteText(const QJsonObject& table, const QJsonObject& note)
{
    const QString page = note.value(QLatin1StringView("page")).toString();
    const QString pageName = table.value(page).toObject().value(QLatin1StringView("name")).toString();
    return pageName + QStringLiteral(" \u00B7 ") + note.value(QLatin1StringView("name")).toString()
           + QStringLiteral(" \u2014 ") + note.value(QLatin1StringView("note")).toString();
}

QString decisionText(const QJsonObject& decision)
{
    // The range test must come before the cast below, since converting a double that does not fit
    // into qint64 is undefined. The limit equals 100,000,000 days of 86,400,000 ms. The moment is
    // then shown in the user's local time and locale.
    double created = decision.value(QLatin1StringView("created")).toDouble(0);
    // Beyond what a date holds reads as the start of the epoch.
    if (!std::isfinite(created) || std::abs(created) > 8.64e15)
        created = 0;
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(created));
    return decision.value(QLatin1StringView("name")).toString() + QStringLiteral(" \u00B7 ")
           + decision.value(QLatin1StringView("decision")).toString() + QStringLiteral(" \u00B7 ")
           + QLocale().toString(moment, QLocale::ShortFormat);
}

// Gives, for a table of three pages, Record “approved” for all 3 pages? The count reminds the user
// that the decision covers the whole version, not just the page on view.
QString confirmationTitle(const QString& decision, const QJsonObject& table)
{
    return QStringLiteral("Record \u201C") + decision + QStringLiteral("\u201D for all ")
           + QString::number(versions::pages(table).size()) + QStringLiteral(" pages?");
}

} // namespace proofs

// Builds the fixed frame once. The lists of files, findings, notes and decisions start without
// rows and the preflight button without text; sync() supplies both, so it has to run before the
// widget shows a version.
ProofDelivery::ProofDelivery(VersionBrowser* browser, QWidget* parent) : QWidget(parent), m_browser(browser)
{
    // Kept in a member so that the way of choosing a path can be replaced. An empty path means the
    // user cancelled, and offer() then stops.
    m_savePath = [](QWidget* owner, const ProofDownload& download) {
        const QString path = QFileDialog::getSaveFileName(
            owner, QStringLiteral("Save Proof File"), DialogFolder::start() + QLatin1Char('/') + download.defaultName(),
            download.filter());
        DialogFolder::remember(path);
        return path;
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_draftChanged = secondary(QStringLiteral("Draft changed since this proof was frozen."), this);
    m_draftChanged->setObjectName(QStringLiteral("draftChanged"));
    column->addWidget(m_draftChanged);

    m_files = new QWidget(this);
    m_files->setObjectName(QStringLiteral("proofFiles"));
    auto* files = new QVBoxLayout(m_files);
    files->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_files);

    m_prepare = new QWidget(this);
    auto* prepare = new QVBoxLayout(m_prepare);
    prepare->setContentsMargins(0, 0, 0, 0);
    m_prepareToggle = new QToolButton(m_prepare);
    m_prepareToggle->setObjectName(QStringLiteral("prepareDelivery"));
    m_prepareToggle->setText(QStringLiteral("Prepare delivery"));
    m_prepareToggle->setCheckable(true);
    m_prepareToggle->setChecked(false);
    m_prepareToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_prepareToggle->setArrowType(Qt::RightArrow);
    m_prepareToggle->setAutoRaise(true);
    prepare->addWidget(m_prepareToggle);
    m_prepareBody = new QWidget(m_prepare);
    auto* body = new QVBoxLayout(m_prepareBody);
    body->setContentsMargins(12, 0, 0, 0);
    // Makes one labelled page picker. The label text is also set as the box's accessible name, so
    // a screen reader announces the box by its purpose.
    const auto picker = [this, body](const QString& label, const QString& name) {
        auto* row = new QHBoxLayout;
        row->addWidget(plainLabel(label, m_prepareBody));
        auto* box = new QComboBox(m_prepareBody);
        box->setObjectName(name);
        box->setAccessibleName(label);
        row->addWidget(box, 1);
        body->addLayout(row);
        return box;
    };
    m_printPage = picker(QStringLiteral("Print PDF with bleed"), QStringLiteral("printPage"));
    m_storyPage = picker(QStringLiteral("Story PNG \u00B7 1080 \u00D7 1920"), QStringLiteral("storyPage"));
    body->addWidget(
        secondary(QStringLiteral("Includes a PDF of every page for the client. Attached files cannot be replaced."),
                  m_prepareBody));
    m_findings = new QWidget(m_prepareBody);
    auto* findings = new QVBoxLayout(m_findings);
    findings->setContentsMargins(0, 0, 0, 0);
    body->addWidget(m_findings);
    m_preflight = new QPushButton(m_prepareBody);
    m_preflight->setObjectName(QStringLiteral("preflightOutputs"));
    m_preflight->setAutoDefault(false);
    body->addWidget(m_preflight, 0, Qt::AlignLeft);
    m_clean = secondary(QStringLiteral("No preflight issues found."), m_prepareBody);
    body->addWidget(m_clean);
    m_prepareBody->setVisible(false);
    prepare->addWidget(m_prepareBody);
    column->addWidget(m_prepare);
    connect(m_prepareToggle, &QToolButton::toggled, this, [this](bool open) {
        m_prepareToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_prepareBody->setVisible(open);
    });
    // activated fires only when the user picks an entry, so refilling the boxes in sync() never
    // writes a page choice back to the browser. The entry's data holds the page id; its text is
    // only the name.
    connect(m_printPage, &QComboBox::activated, this, [this](int index) {
        if (m_browser)
            m_browser->setPrintPage(m_printPage->itemData(index).toString());
    });
    connect(m_storyPage, &QComboBox::activated, this, [this](int index) {
        if (m_browser)
            m_browser->setStoryPage(m_storyPage->itemData(index).toString());
    });
    // m_checked is read at the click, so the same connection runs the check first and the freeze
    // once a check has succeeded.
    connect(m_preflight, &QPushButton::clicked, this, [this] { m_checked ? freeze() : preflight(); });

    m_notes = new QWidget(this);
    m_notes->setObjectName(QStringLiteral("proofNotes"));
    auto* notes = new QVBoxLayout(m_notes);
    notes->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_notes);

    m_noteRow = new QWidget(this);
    auto* noteRow = new QHBoxLayout(m_noteRow);
    noteRow->setContentsMargins(0, 0, 0, 0);
    m_noteField = new QLineEdit(m_noteRow);
    m_noteField->setObjectName(QStringLiteral("proofNote"));
    m_noteField->setPlaceholderText(QStringLiteral("Comment on this proof page"));
    m_noteField->setAccessibleName(QStringLiteral("Comment on this proof page"));
    m_post = new QPushButton(QStringLiteral("Post"), m_noteRow);
    m_post->setObjectName(QStringLiteral("postNote"));
    // Push buttons in a dialog are auto-default, and Return in the note field could otherwise
    // press one of them.
    m_post->setAutoDefault(false);
    noteRow->addWidget(m_noteField, 1);
    noteRow->addWidget(m_post);
    column->addWidget(m_noteRow);
    // textEdited, unlike textChanged, stays silent when sync() sets the text, which keeps
    // setNote() and sync() from calling each other in a loop.
    connect(m_noteField, &QLineEdit::textEdited, this, &ProofDelivery::setNote);
    connect(m_post, &QPushButton::clicked, this, &ProofDelivery::postNote);

    // A child of the outer parent, not of this widget, and not added to the column, so it can be
    // placed apart from the rest. Hiding this widget does not hide it; sync() sets its visibility
    // separately.
    m_review = new QWidget(parent);
    m_review->setObjectName(QStringLiteral("proofReview"));
    auto* review = new QVBoxLayout(m_review);
    review->setContentsMargins(0, 0, 0, 0);
    m_decisions = new QWidget(m_review);
    m_decisions->setObjectName(QStringLiteral("decisions"));
    auto* decisions = new QVBoxLayout(m_decisions);
    decisions->setContentsMargins(0, 0, 0, 0);
    review->addWidget(m_decisions);
    m_decide = new QWidget(m_review);
    auto* buttons = new QHBoxLayout(m_decide);
    buttons->setContentsMargins(0, 0, 0, 0);
    auto* approve = new QPushButton(QStringLiteral("Approve Entire Version"), m_decide);
    approve->setObjectName(QStringLiteral("approve"));
    approve->setAutoDefault(false);
    auto* changes = new QPushButton(QStringLiteral("Request Changes"), m_decide);
    changes->setObjectName(QStringLiteral("requestChanges"));
    changes->setAutoDefault(false);
    buttons->addWidget(approve);
    buttons->addWidget(changes);
    buttons->addStretch();
    review->addWidget(m_decide);
    connect(approve, &QPushButton::clicked, this, [this] { decide(QStringLiteral("approved")); });
    connect(changes, &QPushButton::clicked, this, [this] { decide(QStringLiteral("changes requested")); });
}

QMessageBox* ProofDelivery::confirmation() const { return m_confirm.data(); }

// Drops what belongs to the version shown so far: the preflight result, the typed note and any
// open confirmation. It changes only the state, so the widgets show the old values until the next
// sync().
void ProofDelivery::reset()
{
    m_checked = false;
    m_warnings.clear();
    m_note.clear();
    if (m_confirm)
        m_confirm->close();
}

// Swaps the rows of one list. `shown` must hold exactly the rows now in `layout`, because it is
// the only record of what to remove; it takes over `rows` for the next call.
void ProofDelivery::fill(QBoxLayout* layout, QList<QWidget*>& shown, const QList<QWidget*>& rows)
{
    // Later: a row's own button may be what runs this.
    for (QWidget* row : std::as_const(shown)) {
        // Hidden and detached at once, so the old row is neither seen nor laid out beside the new
        // ones while its deletion waits for the event loop.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    shown = rows;
    for (QWidget* row : rows)
        layout->addWidget(row);
}

// Brings each widget in line with the current state and may be called at any time, also when
// nothing changed. Rows are rebuilt only when their data differs; visibility, texts and page
// choices are set on each call.
void ProofDelivery::sync()
{
    if (!m_browser)
        return;
    const VersionState& state = m_browser->state();
    const QJsonObject& record = state.record;
    const QJsonObject old = savedTable(record);
    const QJsonArray manifest = record.value(QLatin1StringView("manifest")).toArray();
    const QJsonValue decisionsValue = record.value(QLatin1StringView("decisions"));
    const QJsonArray decisions = decisionsValue.toArray();

    m_draftChanged->setVisible(record.value(QLatin1StringView("draftChanged")).toBool());

    // Typing a note calls sync() for every keystroke. Comparing with the record last shown keeps
    // the rows in place then, along with any hash text the user has selected.
    const bool listsChanged = !m_built || m_shownRecord != record;
    if (listsChanged) {
        QList<QWidget*> rows;
        for (const QJsonValue& value : manifest) {
            const QJsonObject entry = value.toObject();
            auto* row = new QWidget(m_files);
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(0);
            QString name = entry.value(QLatin1StringView("name")).toString();
            // A button's "&" would be a mnemonic.
            auto* button = new QPushButton(
                QStringLiteral("Download ") + name.replace(QLatin1Char('&'), QStringLiteral("&&")), row);
            button->setObjectName(QStringLiteral("download"));
            button->setAutoDefault(false);
            column->addWidget(button, 0, Qt::AlignLeft);
            QLabel* hash =
                plainLabel(QStringLiteral("SHA-256 ") + entry.value(QLatin1StringView("hash")).toString(), row);
            hash->setObjectName(QStringLiteral("hash"));
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPointSizeF(font().pointSizeF() * 0.7);
            hash->setFont(mono);
            hash->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            hash->setWordWrap(true);
            column->addWidget(hash);
            // The entry is captured by value, so the button keeps the hash and kind it was built
            // with, even after the record has been replaced.
            connect(button, &QPushButton::clicked, this, [this, entry] { download(entry); });
            rows.append(row);
        }
        fill(static_cast<QBoxLayout*>(m_files->layout()), m_fileRows, rows);
        rows.clear();
        for (const QJsonValue& value : record.value(QLatin1StringView("notes")).toArray()) {
            QLabel* row = plainLabel(proofs::noteText(old, value.toObject()), m_notes);
            row->setWordWrap(true);
            rows.append(row);
        }
        fill(static_cast<QBoxLayout*>(m_notes->layout()), m_noteRows, rows);
        rows.clear();
        for (const QJsonValue& value : decisions)
            rows.append(caption(proofs::decisionText(value.toObject()), m_decisions));
        fill(static_cast<QBoxLayout*>(m_decisions->layout()), m_decisionRows, rows);
    }
    if (listsChanged || m_shownWarnings != m_warnings) {
        QList<QWidget*> rows;
        for (const PreflightIssue& issue : std::as_const(m_warnings))
            rows.append(caption(proofs::findingText(issue, state.printPage, state.storyPage), m_findings));
        fill(static_cast<QBoxLayout*>(m_findings->layout()), m_findingRows, rows);
        m_shownWarnings = m_warnings;
    }
    m_shownRecord = record;
    m_built = true;

    m_files->setVisible(!manifest.isEmpty());
    // Preparing is offered only while nothing is attached and nobody has decided. isArray() is
    // needed as well: a record with no "decisions" at all would also give an empty array and look
    // like one without decisions.
    const bool preparing = manifest.isEmpty() && !m_browser->isReadOnly() && decisionsValue.isArray()
                           && decisions.isEmpty();
    m_prepare->setVisible(preparing);
    if (preparing) {
        QList<std::pair<QString, QString>> pages;
        for (const QString& id : versions::pages(old))
            pages.append({old.value(id).toObject().value(QLatin1StringView("name")).toString(), id});
        for (auto [box, chosen] : {std::pair{m_printPage, state.printPage}, std::pair{m_storyPage, state.storyPage}}) {
            // Clearing and refilling moves the current index several times; the blocker keeps
            // those steps from being signalled as changes.
            const QSignalBlocker blocker(box);
            box->clear();
            // The id travels as item data, so two pages with the same name remain separate
            // choices.
            for (const auto& [text, id] : pages)
                box->addItem(text, id);
            box->setCurrentIndex(std::max(box->findData(chosen), 0));
        }
        m_preflight->setText(m_checked ? QStringLiteral("Freeze These Files") : QStringLiteral("Preflight Outputs"));
        m_clean->setVisible(m_checked && m_warnings.isEmpty());
    }
    const bool canNote = record.value(QLatin1StringView("canNote")).toBool();
    m_noteRow->setVisible(canNote);
    // setText() moves the cursor to the end, so it is called only when the note changed from
    // elsewhere, as after posting or reset(). While the user types in the middle of a text, the
    // two are already equal.
    if (m_noteField->text() != m_note)
        m_noteField->setText(m_note);
    m_post->setEnabled(!m_note.isEmpty());
    m_decide->setVisible(record.value(QLatin1StringView("canReview")).toBool());
    m_review->setVisible(!record.isEmpty());
}

// Run on a worker: a worker's exception would reach the future as an unnamed one, so it
// comes back as its text.
ProofDelivery::Checked ProofDelivery::checkedIssues(const QJsonObject& old)
{
    Checked result;
    try {
        result.issues = PrintChecks::issues(old, {});
    } catch (...) {
        result.error = describeFailure(std::current_exception());
    }
    return result;
}

// Takes a copy of the saved table for the worker, so the check runs on the version as it was at
// the click, whatever the browser loads meanwhile.
void ProofDelivery::preflight()
{
    if (!m_browser)
        return;
    QPointer<ProofDelivery> self(this);
    const QJsonObject old = savedTable(m_browser->state().record);
    // The lambda is not a coroutine itself; it only passes its captures on. The static coroutine
    // takes them by value and keeps them in its own frame, so they outlive the lambda. The other
    // actions follow the same pattern.
    m_browser->load([self, old](QPointer<VersionBrowser> browser) { return preflighting(browser, self, old); });
}

QCoro::Task<void> ProofDelivery::preflighting(QPointer<VersionBrowser> browser, QPointer<ProofDelivery> self,
                                              QJsonObject old)
{
    const Checked checked = co_await QtConcurrent::run(&ProofDelivery::checkedIssues, old);
    // Turns the worker's text back into an exception on this side of the await. m_checked then
    // stays as it was, and a failed first check does not unlock freezing.
    if (!checked.error.isEmpty())
        throw BrevantError(checked.error);
    // Either object may have been destroyed while the worker ran, so both guarded pointers are
    // tested after the wait.
    if (!self || !browser)
        co_return;
    self->m_warnings = checked.issues;
    self->m_checked = true;
}

void ProofDelivery::freeze()
{
    if (!m_browser || m_browser->isReadOnly())
        return;
    m_browser->load(&ProofDelivery::freezing);
}

// Creates the files, attaches them to the version and loads it again, so the new manifest reaches
// sync() through the record.
QCoro::Task<void> ProofDelivery::freezing(QPointer<VersionBrowser> browser)
{
    if (!browser)
        co_return;
    const std::optional<QString> path = versions::versionPath(browser->state().selection);
    if (!path)
        throw BrevantError(kCannotOpen);
    // Path and digest are both read before the first wait, so they describe the same version even
    // if the selection moves while the files are made.
    const QString digest = browser->state().record.value(kDigest).toString();
    const QJsonObject payload = co_await browser->freezeFiles();
    if (!browser)
        co_return;
    QJsonObject body;
    body.insert(kDigest, digest);
    body.insert(kFiles, payload);
    co_await browser->api(*path + kFilesPath, body);
    co_await VersionBrowser::selectVersion(browser);
}

void ProofDelivery::download(const QJsonObject& entry)
{
    if (!m_browser)
        return;
    QPointer<ProofDelivery> self(this);
    m_browser->load([self, entry](QPointer<VersionBrowser> browser) { return downloading(browser, self, entry); });
}

// Fetches one attached file and checks it against its manifest entry. A mismatch throws before
// anything is offered, so the user is never asked where to save a file that failed.
QCoro::Task<void> ProofDelivery::downloading(QPointer<VersionBrowser> browser, QPointer<ProofDelivery> self,
                                             QJsonObject entry)
{
    if (!browser)
        co_return;
    const std::optional<QString> path = versions::versionPath(browser->state().selection);
    if (!path)
        throw BrevantError(kCannotOpen);
    // The kind is percent-encoded into one path segment: "a/b" becomes "a%2Fb" and cannot add a
    // level to the path.
    const CollaborationAPI::TextReply reply =
        co_await browser->apiText(*path + kFilePath + segment(entry.value(kKind).toString()), QStringLiteral("data"));
    const ProofDownload verified = proofs::verifiedDownload(reply, entry);
    if (self)
        self->offerLater(verified);
}

void ProofDelivery::offerLater(const ProofDownload& download)
{
    // Once the load has ended, outside the request's task.
    QTimer::singleShot(0, this, [this, download] { offer(download); });
}

void ProofDelivery::offer(const ProofDownload& download)
{
    if (!m_browser || !m_savePath)
        return;
    const QString path = m_savePath(window(), download);
    if (path.isEmpty())
        return;
    // Writing gets a load of its own because the one that fetched the file has ended by now.
    m_browser->load([download, path](QPointer<VersionBrowser>) { return saving(download, path); });
}

// Nothing is awaited. The co_return makes this a coroutine, so an exception from write() is stored
// in the task, where load() can meet it as with the other actions, instead of leaving the call
// directly.
QCoro::Task<void> ProofDelivery::saving(ProofDownload download, QString path)
{
    download.write(path);
    co_return;
}

// Keeps the typed text as the source for posting; the sync() turns the Post button on or off with
// it.
void ProofDelivery::setNote(const QString& note)
{
    m_note = note;
    sync();
}

void ProofDelivery::postNote()
{
    if (!m_browser || m_note.isEmpty())
        return;
    QPointer<ProofDelivery> self(this);
    m_browser->load([self](QPointer<VersionBrowser> browser) { return posting(browser, self); });
}

// Sends the note with the page on view and the version's digest, all read before the wait.
QCoro::Task<void> ProofDelivery::posting(QPointer<VersionBrowser> browser, QPointer<ProofDelivery> self)
{
    if (!browser || !self)
        co_return;
    const std::optional<QString> path = versions::versionPath(browser->state().selection);
    if (!path)
        throw BrevantError(kCannotOpen);
    QJsonObject body;
    body.insert(kPage, browser->state().page);
    body.insert(kDigest, browser->state().record.value(kDigest).toString());
    body.insert(kNote, self->m_note);
    co_await browser->api(*path + kNotesPath, body);
    if (!self || !browser)
        co_return;
    // Reached only when the request succeeded. If it throws, the text stays in the field and can
    // be posted again. It is cleared before the version is selected again, so a sync() from that
    // finds the empty note.
    self->m_note.clear();
    co_await VersionBrowser::selectVersion(browser);
}

// Asks before recording. A confirmation still open is closed first, so there is one box at a time
// and it matches m_decision.
void ProofDelivery::decide(const QString& decision)
{
    if (!m_browser)
        return;
    m_decision = decision;
    if (m_confirm)
        m_confirm->close();
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("decisionConfirmation"));
    box->setIcon(QMessageBox::Question);
    box->setTextFormat(Qt::PlainText);
    const QString title = proofs::confirmationTitle(decision, savedTable(m_browser->state().record));
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(
        QStringLiteral("This permanently records your decision for this version and all attached files."));
    // A permanent record is never made by the Return key alone.
    box->setDefaultButton(box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    // Cancel is the only button with the reject role, so Escape and the window's close button
    // count as Cancel too.
    QPushButton* record = box->addButton(QStringLiteral("Record Decision"), QMessageBox::AcceptRole);
    record->setObjectName(QStringLiteral("recordDecision"));
    // Comparing with the record button means that no other way out of the box can record a
    // decision.
    connect(box, &QMessageBox::buttonClicked, this, [this, record](QAbstractButton* button) {
        if (button == record)
            recordDecision();
    });
    m_confirm = box;
    // open() returns at once, unlike exec(); the answer arrives through buttonClicked, and the box
    // deletes itself when closed.
    box->open();
}

void ProofDelivery::recordDecision()
{
    if (!m_browser || m_decision.isEmpty())
        return;
    // Copied for the lambda, so a later decide() that overwrites m_decision cannot change what
    // this request sends.
    const QString decision = m_decision;
    m_browser->load([decision](QPointer<VersionBrowser> browser) { return recording(browser, decision); });
}

// Sends the decision together with the digest of the version on view, then loads the version again
// so the new entry appears in the list of decisions.
QCoro::Task<void> ProofDelivery::recording(QPointer<VersionBrowser> browser, QString decision)
{
    if (!browser)
        co_return;
    const std::optional<QString> path = versions::versionPath(browser->state().selection);
    if (!path)
        throw BrevantError(kCannotOpen);
    QJsonObject body;
    body.insert(kDigest, browser->state().record.value(kDigest).toString());
    body.insert(kDecision, decision);
    co_await browser->api(*path + kDecisionPath, body);
    co_await VersionBrowser::selectVersion(browser);
}

} // namespace brevant::collaboration
