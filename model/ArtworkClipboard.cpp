// Copy, cut and paste of artwork. The engine turns layers into clipboard text and text
// back into changes; the text travels as the general clipboard's plain text, so it
// reaches other documents, windows and runs of the application.
#include "core/BrevantError.h"
#include "core/ChangeList.h"
#include "model/EditorModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUuid>

namespace brevant {

namespace {

// Both directions test for this text: copying refuses to put artwork without it on the clipboard,
// and pasting ignores text without it.
const QLatin1StringView kArtworkMarker("com.brevant.artwork");
// UTF-16 units; the engine's limit counts UTF-8 bytes, never fewer.
constexpr qsizetype kArtworkTextLimit = 16 * 1024 * 1024;

} // namespace

// Read-only state is not tested here, so a read-only document can still be copied from;
// canCutArtwork adds that test.
bool EditorModel::canCopyArtwork() { return !designSelectionIDs().isEmpty() && !m_editingTextID && !m_pixelEditor; }

// Asks the engine to work out the cut and throws the reply away: a BrevantError means no. Nothing
// changes, but each call that gets past the first test sends the whole document in a request.
bool EditorModel::canCutArtwork()
{
    if (!canCopyArtwork() || readOnly())
        return false;
    try {
        m_session->artworkClipboard(QJsonObject{{QStringLiteral("action"), QStringLiteral("cut")},
                                                {QStringLiteral("document"), m_document},
                                                {QStringLiteral("ids"), ChangeList::idArray(designSelectionIDs())}});
    } catch (const BrevantError&) {
        return false;
    }
    return true;
}

bool EditorModel::canPasteArtwork() const { return !readOnly() && !m_editingTextID && !m_pixelEditor; }

// Lets a BrevantError from the engine through; copyArtworkSelection catches it and shows its
// message.
QString EditorModel::artworkClipboardText()
{
    const QJsonObject reply =
        m_session->artworkClipboard(QJsonObject{{QStringLiteral("action"), QStringLiteral("copy")},
                                                {QStringLiteral("document"), m_document},
                                                {QStringLiteral("ids"), ChangeList::idArray(designSelectionIDs())}});
    return text(reply, QLatin1StringView("text"));
}

// The order matters: fetch the text and the removal from the engine, fill the clipboard, and
// change the document last. A failure on the way leaves the layers in place.
void EditorModel::copyArtworkSelection(bool cut)
{
    if (!canCopyArtwork())
        return;
    // A refused cut ends without a message and does not fall back to a plain copy.
    if (cut && !canCutArtwork())
        return;
    QString artwork;
    std::optional<QJsonArray> changes;
    try {
        artwork = artworkClipboardText();
        if (cut)
            changes = ChangeList::objects(
                m_session
                    ->artworkClipboard(QJsonObject{{QStringLiteral("action"), QStringLiteral("cut")},
                                                   {QStringLiteral("document"), m_document},
                                                   {QStringLiteral("ids"), ChangeList::idArray(designSelectionIDs())}})
                    .value(QLatin1StringView("changes")));
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return;
    }
    // Text that no paste would take must not replace what the clipboard holds, and a cut
    // without it would lose the layers.
    if (!artwork.contains(kArtworkMarker)) {
        setErrorMessage(QStringLiteral("Couldn’t copy the selection."));
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(artwork);
    // The layers go only once the clipboard gives back the very text that was set. If it does not,
    // or the reply held no usable changes, the cut ends as a copy.
    if (cut && changes && clipboard->text() == artwork)
        command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                            {QStringLiteral("label"), QStringLiteral("Cut selection")},
                            {QStringLiteral("changes"), *changes}});
}

// Text passed in `given` is used instead of the clipboard's, even when it is empty. `inPlace`
// sends an offset of 0, otherwise 16.
void EditorModel::pasteArtworkSelection(const std::optional<QString>& given, bool inPlace)
{
    if (readOnly() || m_editingTextID || m_pixelEditor)
        return;
    QString artwork;
    if (given) {
        artwork = *given;
    } else if (const QClipboard* clipboard = QGuiApplication::clipboard()) {
        artwork = clipboard->text();
    }
    // Ordinary text on the clipboard is no error, so this ends without a message.
    if (!artwork.contains(kArtworkMarker))
        return;
    // The engine takes at most this much; larger text from another application is refused
    // before it is copied into a request.
    if (artwork.size() > kArtworkTextLimit) {
        setErrorMessage(QStringLiteral("The copied artwork is too large to paste."));
        return;
    }

    QJsonObject reply;
    try {
        // The prefix is a new ID for each call, so pasting the same text twice sends two different
        // prefixes.
        reply = m_session->artworkClipboard(QJsonObject{{QStringLiteral("action"), QStringLiteral("paste")},
                                                        {QStringLiteral("document"), m_document},
                                                        {QStringLiteral("text"), artwork},
                                                        {QStringLiteral("page"), m_pageID},
                                                        {QStringLiteral("prefix"), ChangeList::newID()},
                                                        {QStringLiteral("offset"), inPlace ? 0 : 16}});
    } catch (const BrevantError& error) {
        setErrorMessage(error.message());
        return;
    }
    const std::optional<QJsonArray> changes = ChangeList::objects(reply.value(QLatin1StringView("changes")));
    const std::optional<QStringList> pasted = ChangeList::strings(reply.value(QLatin1StringView("selected")));
    // Both lists are needed before anything is applied; a reply lacking either leaves the document
    // as it was.
    if (!changes || !pasted)
        return;
    command(QJsonObject{{QStringLiteral("type"), QStringLiteral("transaction")},
                        {QStringLiteral("label"), QStringLiteral("Paste selection")},
                        {QStringLiteral("changes"), *changes}});
    IdSet selection;
    // The pasted ids are looked up after the command, in the document it should have changed. If
    // one is missing or deleted, the function returns before select, so the earlier selection and
    // tool stay.
    for (const QString& id : *pasted) {
        const auto it = m_document.constFind(id);
        if (it == m_document.constEnd() || flag(it->toObject(), QLatin1StringView("deleted")))
            return;
        selection.unite(selectionUnit(id, false));
    }
    select(selection);
    setTool(EditorTool::select);
}

} // namespace brevant
