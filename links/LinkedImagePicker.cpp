/*
 * Builds the sheet that lists the workspace's images and links the chosen one into the open
 * document. load() starts Row::listing(), which fetches the document list, filters it with
 * candidates() and reads the documents one after another, adding a row through append() for those
 * that qualify. choose() starts Row::linking(), whose result returns through finishLink().
 * refresh() derives what is visible from the fields, so state is changed first and refresh()
 * called after. m_rowWidgets and m_images grow together: index i means the same document in both.
 */
#include "links/LinkedImagePicker.h"

#include "canvas/SymbolIcon.h"
#include "core/BrevantError.h"
#include "core/NodeAccess.h"
#include "hosted/CollaborationAPI.h"
#include "hosted/CollaborationKeys.h"
#include "hosted/SessionServices.h"
#include "links/LinkImage.h"
#include "model/EditorModel.h"
#include "raster/PixelAssets.h"
#include "render/ImageSources.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace brevant {

namespace {

// Copies of what a request needs, so a waiting task does not depend on the session staying alive.
struct Launch {
    QString server;
    QString documentID;
    QString token;
};

std::optional<Launch> launchOf(EditorModel* model)
{
    if (!model)
        return std::nullopt;
    // Holding the shared pointer keeps the session alive while its launch is read below.
    const std::shared_ptr<LiveLink> live = model->live();
    const auto* session = dynamic_cast<const SessionConnection*>(live.get());
    if (!session || !session->launch())
        return std::nullopt;
    const SharedLaunch& launch = *session->launch();
    // The token is looked up by server, so sessions on different servers do not share one.
    return Launch{launch.server, launch.documentID, CollaborationKeys::get(launch.server + QStringLiteral("session"))};
}

QColor secondary(const QWidget* widget)
{
    // Derived from the widget's own text colour, so it follows light and dark palettes.
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

// A natural size as whole pixels: fractions dropped, 0 for what is no size, clamped to
// the 64-bit range before it is converted.
qint64 wholePixels(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    // 640.9 becomes 640. Strings, missing values and negative numbers become 0.
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0)
        return 0;
    // 2^63 is the first double past the range.
    constexpr double beyond = 9223372036854775808.0;
    // Converting a double at or past 2^63 to qint64 is undefined behaviour, so the comparison has
    // to come before the cast.
    if (number >= beyond)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(number);
}

// The row's preview: the source's flat picture fitted inside a rounded tile, a symbol
// until it has arrived.
class LinkedImageThumbnail : public QWidget {
public:
    LinkedImageThumbnail(const LinkedImage& item, const std::optional<Launch>& launch, QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(64, 60);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a launch there is nothing to ask, and the tile keeps its symbol.
        if (launch)
            fetch(QPointer<LinkedImageThumbnail>(this), item, launch->server, launch->token);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        painter.setClipPath(shape);
        QColor tint = secondary(this);
        tint.setAlphaF(0.08f);
        painter.fillPath(shape, tint);
        if (!m_image.isNull()) {
            // A 400 by 200 picture in the 64 by 60 tile becomes 64 by 32 and is drawn 14 below the
            // top. m_image.size() counts device pixels, but only its proportions matter here, so
            // the screen's ratio has no effect.
            const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
            const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(target, m_image);
            return;
        }
        const QIcon photo = symbolIcon(QStringLiteral("photo"), secondary(this), 20);
        const QRect box((width() - 22) / 2, (height() - 22) / 2, 22, 22);
        photo.paint(&painter, box);
    }

private:
    // Static, with everything passed by value: the row may be destroyed during the download, and
    // the coroutine must not reach into it unless `self` is still set.
    static QCoro::Task<void> fetch(QPointer<LinkedImageThumbnail> self, LinkedImage item, QString server, QString token)
    {
        const QString src = text(item.node, u"src");
        try {
            const QCoro::Task<QByteArray> reading = item.data(src, server, token);
            // The returned bytes are not used; the wait serves to bring them into the cache.
            co_await reading;
        } catch (const std::exception&) {
            // A preview that fails is not reported. The symbol stays and the row can still be
            // chosen.
            co_return;
        }
        if (!self)
            co_return;
        // The bytes are in the local cache now; the renderer's reader decodes them from there.
        ImageSources sources;
        sources.setAssetLookup([](const QString& reference) { return PixelAssets::cached(reference); });
        const QImage image = sources.source(src);
        if (image.isNull())
            co_return;
        // Kept at a preview's size: a full-size picture is not held for a 64-point tile.
        const qreal ratio = self->devicePixelRatioF();
        // At a ratio of 2 the picture is fitted into 128 by 120 device pixels, which keeps it
        // sharp at the tile's size.
        self->m_image = image.scaled(QSize(64, 60) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        self->m_image.setDevicePixelRatio(ratio);
        self->update();
    }

    QImage m_image;
};

// A title on one line: cut with an ellipsis where the row is too narrow for it.
class OneLineLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Cuts the title while painting, so text() keeps the full title and the cut follows the row's
    // current width.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

QLabel* plainLabel(const QString& content, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Titles and error messages come from elsewhere; as plain text, markup in them is shown
    // literally. The format also holds for texts set later, as on m_errorLabel.
    label->setTextFormat(Qt::PlainText);
    label->setText(content);
    return label;
}

void useCallout(QLabel* label)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
}

} // namespace

// The picker's tasks: each holds the picker weakly, as the sheet may close while it waits.
struct LinkedImagePicker::Row {
    // The launch and the shared cancellation live in the coroutine's frame, so both outlast the
    // picker if it closes first.
    static QCoro::Task<void> listing(QPointer<LinkedImagePicker> self, Launch launch,
                                     std::shared_ptr<Cancellation> cancellation)
    {
        QJsonObject reply;
        try {
            const QCoro::Task<QJsonObject> request =
                CollaborationAPI::request(launch.server, QStringLiteral("documents"), QStringLiteral("GET"),
                                          launch.token, std::nullopt, cancellation);
            reply = co_await request;
        } catch (const std::exception& failure) {
            if (self) {
                // Without the list there is nothing to go through, so this failure is shown and
                // ends the task. Failures of single documents, further down, are skipped instead.
                self->m_error = describeFailure(failure);
                self->m_loading = false;
                self->refresh();
            }
            co_return;
        }
        if (!self)
            co_return;
        const QStringList ids = candidates(reply, launch.documentID);
        // One document at a time: rows appear in the server's order, each as soon as its document
        // has been read.
        for (const QString& id : ids) {
            // The picker may have closed during the wait of the previous round.
            if (!self)
                co_return;
            // A load that throws because of the cancellation ends in the catch below, where it
            // looks like an unreadable document. This test is what stops the loop on the next
            // round.
            if (cancellation->isCancelled()) {
                self->m_error = QStringLiteral("Operation canceled");
                break;
            }
            try {
                const QCoro::Task<LinkedImage> loading =
                    LinkedImage::load(id, launch.server, launch.token, std::nullopt, cancellation);
                LinkedImage image = co_await loading;
                if (self)
                    self->append(std::move(image));
            } catch (const std::exception&) {
                // A document that cannot be read or is no image is left out.
            }
        }
        if (!self)
            co_return;
        // Cleared after the last document, so "No Images" cannot appear while some are still being
        // read.
        self->m_loading = false;
        self->refresh();
    }

    static QCoro::Task<void> linking(QPointer<LinkedImagePicker> self, QPointer<EditorModel> model, QString id,
                                     std::shared_ptr<Cancellation> cancellation)
    {
        std::optional<QString> failure;
        try {
            if (!model)
                throw BrevantError(LinkImage::notHostedMessage);
            // No layer id is passed here, whereas the inspector's update names the layer it brings
            // up to date.
            const QCoro::Task<void> task = linkImage(*model, id, std::nullopt, cancellation);
            co_await task;
        } catch (const std::exception& error) {
            failure = describeFailure(error);
        }
        // Comparing the cancellation objects tells whether this is still the current link. If link
        // A was cancelled and link B started, A's object is no longer m_operation, so A's late
        // result is dropped and B stays in progress.
        if (self && self->m_operation == cancellation)
            self->finishLink(failure);
    }
};

LinkedImagePicker::LinkedImagePicker(EditorModel* model, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), m_model(model), m_dismiss(std::move(dismiss)), m_listing(std::make_shared<Cancellation>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    QLabel* title = plainLabel(QStringLiteral("Link Image"), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    layout->addWidget(title);

    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search images"));
    m_search->setClearButtonEnabled(true);
    // Searching filters the rows already loaded; it sends no request.
    connect(m_search, &QLineEdit::textChanged, this, &LinkedImagePicker::refresh);
    layout->addWidget(m_search);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* stack = new QWidget(scroll);
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    m_rows = new QWidget(stack);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(4);
    stackLayout->addWidget(m_rows);
    m_empty = new QWidget(stack);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setAlignment(Qt::AlignCenter);
    auto* symbol = new QLabel(m_empty);
    symbol->setPixmap(symbolIcon(QStringLiteral("paintbrush"), secondary(this), 28).pixmap(32, 32));
    symbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(symbol);
    QLabel* emptyTitle = plainLabel(QStringLiteral("No Images"), m_empty);
    QFont emptyFont = emptyTitle->font();
    emptyFont.setBold(true);
    emptyTitle->setFont(emptyFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    QLabel* emptyText = plainLabel(QStringLiteral("Choose Image in New Document to create one."), m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText);
    stackLayout->addWidget(m_empty);
    // Takes up the spare height, so a short list stays at the top.
    stackLayout->addStretch(1);
    scroll->setWidget(stack);
    layout->addWidget(scroll, 1);

    m_errorLabel = plainLabel(QString(), this);
    m_errorLabel->setWordWrap(true);
    useCallout(m_errorLabel);
    QPalette red = m_errorLabel->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    m_errorLabel->setPalette(red);
    layout->addWidget(m_errorLabel);

    QLabel* note = plainLabel(
        QStringLiteral("Places a copy of the visible layers. Use Update Link to bring in later changes."), this);
    note->setWordWrap(true);
    useCallout(note);
    QPalette muted = note->palette();
    muted.setColor(QPalette::WindowText, secondary(this));
    note->setPalette(muted);
    layout->addWidget(note);

    auto* bottom = new QHBoxLayout;
    m_busy = new QWidget(this);
    auto* busyLayout = new QHBoxLayout(m_busy);
    busyLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_busy);
    // An empty range makes the bar show endless activity instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    busyLayout->addWidget(spinner);
    m_status = plainLabel(findingText, m_busy);
    busyLayout->addWidget(m_status);
    bottom->addWidget(m_busy);
    bottom->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // In a dialog, an auto-default button could be pressed by Return in the search field, which
    // would close the sheet.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &LinkedImagePicker::cancel);
    bottom->addWidget(m_cancel);
    layout->addLayout(bottom);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works while the focus is on the picker or on a widget inside it, such as the search
    // field.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &LinkedImagePicker::cancel);

    // Both calls need all the widgets above. refresh() shows the starting state first; load() may
    // fail at once and then refreshes again with its error.
    refresh();
    load();
}

LinkedImagePicker::~LinkedImagePicker()
{
    // The tasks run in frames of their own and are not ended by deleting the picker, so both are
    // told to stop here.
    m_listing->cancel();
    if (m_operation)
        m_operation->cancel();
}

QSize LinkedImagePicker::sizeHint() const { return {480, 480}; }

QStringList LinkedImagePicker::candidates(const QJsonObject& reply, const QString& openDocumentID)
{
    QStringList out;
    const QJsonValue documents = reply.value(QLatin1StringView("documents"));
    // A reply without a list counts as an empty one and leads to "No Images", not to an error.
    if (!documents.isArray())
        return out;
    const QString open = openDocumentID.toLower();
    for (const QJsonValue& entry : documents.toArray()) {
        if (!entry.isObject())
            continue;
        const QJsonObject document = entry.toObject();
        const QString id = text(document, u"id");
        // The open document is left out, so it cannot be linked into itself. Both ids are
        // lower-cased because their case may differ.
        if (id.toLower() == open)
            continue;
        // A missing type, or one that is no string, lets the entry through: LinkedImage::load()
        // judges the document itself later. A string other than "image" is dropped here and saves
        // a request.
        const QJsonValue type = document.value(QLatin1StringView("documentType"));
        if (type.isString() && type.toString() != u"image")
            continue;
        out.append(id);
    }
    return out;
}

QString LinkedImagePicker::pixelSize(const QJsonObject& node)
{
    // A width of 1920.7 and no height reads "1920 × 0 px".
    return QStringLiteral("%1 \u00d7 %2 px")
        .arg(wholePixels(node.value(QLatin1StringView("naturalWidth"))))
        .arg(wholePixels(node.value(QLatin1StringView("naturalHeight"))));
}

void LinkedImagePicker::load()
{
    const std::optional<Launch> launch = launchOf(m_model);
    if (!launch) {
        m_error = LinkImage::notHostedMessage;
        m_loading = false;
        refresh();
        return;
    }
    // The returned task is dropped on purpose; the coroutine goes on by itself and reports back
    // through its weak pointer.
    Row::listing(QPointer<LinkedImagePicker>(this), *launch, m_listing);
}

void LinkedImagePicker::append(LinkedImage image)
{
    const std::optional<Launch> launch = launchOf(m_model);
    auto* row = new QPushButton(m_rows);
    row->setFlat(true);
    // shownIDs() and row() find the document through this property. The id is in lower case, so
    // row() has to be asked in lower case.
    row->setProperty("documentID", image.id);
    row->setMinimumHeight(68);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 2px; }"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 2, 8, 2);
    line->setSpacing(12);
    line->addWidget(new LinkedImageThumbnail(image, launch, row));
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* name = new OneLineLabel(row);
    name->setTextFormat(Qt::PlainText);
    name->setText(image.title);
    // The title's length does not count towards the row's width, so a long title is cut instead of
    // widening the list.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    words->addWidget(name);
    QLabel* size = plainLabel(pixelSize(image.node), row);
    useCallout(size);
    QPalette muted = size->palette();
    muted.setColor(QPalette::WindowText, secondary(this));
    size->setPalette(muted);
    words->addWidget(size);
    line->addLayout(words, 1);
    auto* link = new QLabel(row);
    link->setPixmap(symbolIcon(QStringLiteral("link"), secondary(this), 14).pixmap(16, 16));
    line->addWidget(link);
    // Clicks on the labels and the preview pass through to the button. This has to follow the last
    // child added, or that child would swallow clicks.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Captures a copy of the id, because `image` is moved away below.
    connect(row, &QPushButton::clicked, this, [this, id = image.id] { choose(id); });
    m_rowLayout->addWidget(row);
    m_rowWidgets.append(row);
    // Both lists must have grown before refresh(), which reads m_images at the row's index.
    // refresh() then applies the current search to the new row.
    m_images.append(std::move(image));
    refresh();
}

QStringList LinkedImagePicker::shownIDs() const
{
    QStringList out;
    for (QWidget* row : m_rowWidgets) {
        // isHidden() tells whether the row itself was hidden, so the answer is right even while
        // the sheet is not on screen.
        if (!row->isHidden())
            out.append(row->property("documentID").toString());
    }
    return out;
}

QWidget* LinkedImagePicker::row(const QString& documentID) const
{
    for (QWidget* row : m_rowWidgets) {
        // A row filtered out by the search counts as absent.
        if (row->property("documentID").toString() == documentID && !row->isHidden())
            return row;
    }
    return nullptr;
}

void LinkedImagePicker::refresh()
{
    const QString search = m_search->text();
    for (qsizetype i = 0; i < m_rowWidgets.size(); ++i) {
        // Case is ignored: "port" finds "Portrait". An empty search shows all rows.
        const bool shown = search.isEmpty() || m_images[i].title.contains(search, Qt::CaseInsensitive);
        m_rowWidgets[i]->setHidden(!shown);
    }
    m_rows->setEnabled(!m_placing);
    // Depends on the images loaded, not on the rows shown, so a search without a match leaves the
    // list blank and does not claim there are no images.
    m_empty->setVisible(!m_loading && m_images.isEmpty() && m_error.isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_status->setText(m_placing ? linkingText : findingText);
    m_busy->setVisible(m_loading || m_placing);
    Q_EMIT changed();
}

void LinkedImagePicker::choose(const QString& documentID)
{
    // One link at a time; refresh() also disables the rows while m_placing is set.
    if (m_placing)
        return;
    m_placing = true;
    m_error.clear();
    // Must be stored before linking() starts, as that may finish without waiting and compares its
    // cancellation with m_operation at the end.
    m_operation = std::make_shared<Cancellation>();
    refresh();
    Row::linking(QPointer<LinkedImagePicker>(this), m_model, documentID, m_operation);
}

void LinkedImagePicker::finishLink(const std::optional<QString>& failure)
{
    m_operation.reset();
    m_placing = false;
    if (!failure) {
        refresh();
        // Called last on this path, because closing the sheet may delete the picker.
        if (m_dismiss)
            m_dismiss();
        return;
    }
    // After a failure the sheet stays open with the message, and the rows can be chosen again.
    m_error = *failure;
    refresh();
}

void LinkedImagePicker::cancel()
{
    if (m_operation) {
        m_operation->cancel();
        // With m_operation empty, the cancelled link no longer matches it, so its later end
        // changes nothing here. The listing is not stopped by this method; the destructor does
        // that.
        m_operation.reset();
        m_placing = false;
    }
    refresh();
    if (m_dismiss)
        m_dismiss();
}

} // namespace brevant
