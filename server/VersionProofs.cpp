// The proof files, notes and decisions of a document's named versions.
#include "server/RequestLimits.h"
#include "server/WorkspaceServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

#include <array>

namespace brevant::server {

namespace {

constexpr int kMaxNoteClusters = 4000;
const QString kError = QStringLiteral("error");
const std::array<QString, 3> kKinds{QStringLiteral("print"), QStringLiteral("story"), QStringLiteral("proof")};

QJsonObject error(const QString& sentence) { return {{kError, sentence}}; }

HttpResponse jsonText(int status, const QByteArray& body)
{
    return {status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, body};
}

HttpResponse json(int status, const QJsonObject& body)
{
    return jsonText(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

HttpResponse unreachable()
{
    return json(503,
                error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a moment.")));
}

struct Answer {
    int status = 200;
    QJsonObject body;
};

// As a handler's reply, named by the handler, to which the type is visible.
template <typename R> R as(const Answer& answer) { return R{answer.status, answer.body}; }

Answer busyAnswer()
{
    return {503, error(QStringLiteral("The workspace's database cannot be reached right now. Try again in a moment."))};
}

bool isPdf(const QByteArray& bytes)
{
    if (!bytes.startsWith("%PDF-"))
        return false;
    // Writers end the last line as they like.
    qsizetype end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\n' || bytes[end - 1] == '\r' || bytes[end - 1] == ' '))
        --end;
    return end >= 10 && QByteArrayView(bytes).first(end).endsWith("%%EOF");
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at)
{
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
           | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// A PNG whose header chunk gives exactly 1080 × 1920 pixels.
bool isStoryPng(const QByteArray& bytes)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.size() >= 33 && bytes.startsWith(signature) && bytes.mid(12, 4) == "IHDR"
           && bigEndian(bytes, 16) == 1080 && bigEndian(bytes, 20) == 1920;
}

// The label with only letters, digits, spaces, "-" and "_", so that it names a file anywhere.
QString fileStem(const QString& label)
{
    QString stem;
    for (char32_t c : label.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U' ' || c == U'-' || c == U'_')
            stem.append(QString::fromUcs4(&c, 1));
    }
    return stem.trimmed();
}

QString fileName(const QString& stem, const QString& kind)
{
    const QString rest = kind + (kind == u"story" ? QStringLiteral(".png") : QStringLiteral(".pdf"));
    return stem.isEmpty() ? rest : stem + QLatin1Char(' ') + rest;
}

bool deletedNode(const QJsonObject& node)
{
    const QJsonValue value = node.value(QLatin1StringView("deleted"));
    return value.isBool() ? value.toBool() : value.isDouble() && value.toDouble() != 0;
}

// Whether the id names a live page of the version's node table.
bool isPage(const QJsonObject& table, const QJsonValue& id)
{
    if (!id.isString() || id.toString().isEmpty())
        return false;
    const QJsonObject node = table.value(id.toString()).toObject();
    return node.value(QLatin1StringView("kind")).toString() == u"page" && !deletedNode(node);
}

QJsonObject nodesOf(const VersionRecord& record)
{
    return QJsonDocument::fromJson("{\"document\":" + record.nodes + '}')
        .object()
        .value(QLatin1StringView("document"))
        .toObject();
}

qsizetype clusters(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

int rankOf(const QString& role)
{
    static const QStringList ranks{QStringLiteral("viewer"), QStringLiteral("commenter"), QStringLiteral("editor"),
                                   QStringLiteral("owner")};
    return static_cast<int>(ranks.indexOf(role));
}

bool mayReview(const QString& role) { return role == u"owner" || role == u"commenter"; }

const QString kStale = QStringLiteral("This version changed. Open it again.");
const QString kNoVersion = QStringLiteral("This version does not exist in this document.");
const QString kBadVersion = QStringLiteral("This version address is not valid.");

// The reply to a write that the storage refused or could not make.
Answer answerTo(Storage::ProofWrite result)
{
    switch (result) {
    case Storage::ProofWrite::done: return {200, {}};
    case Storage::ProofWrite::notFound: return {404, error(kNoVersion)};
    case Storage::ProofWrite::stale: return {409, error(kStale)};
    case Storage::ProofWrite::frozen:
        return {409, error(QStringLiteral("Proof files are already attached to this version."))};
    case Storage::ProofWrite::decided:
        return {409, error(QStringLiteral("Your decision on this version is already recorded."))};
    case Storage::ProofWrite::tooMany:
        return {413, error(QStringLiteral("This version has %1 notes, the most it can keep.").arg(kMaxVersionNotes))};
    case Storage::ProofWrite::failed: break;
    }
    return busyAnswer();
}

} // namespace

void WorkspaceServer::decodeProofs(ApiBody& body, const LiftedJson& read)
{
    const QJsonObject files = body.object.value(QLatin1StringView("files")).toObject();
    const auto refuse = [&body](int status, const QString& sentence) {
        body.proofs.clear();
        body.proofStatus = status;
        body.proofRefusal = sentence;
    };
    for (const QString& kind : kKinds) {
        const QJsonObject file = files.value(kind).toObject();
        const QJsonValue data = file.value(QLatin1StringView("data"));
        if (!data.isString())
            return refuse(400, QStringLiteral("The %1 file is missing.").arg(kind));
        // Read from the body's text where it lies there; toLatin1 makes characters beyond
        // Latin-1 "?", which is no Base64 character either.
        const std::optional<QByteArrayView> lifted = read.lifted(data);
        // Checked before decoding, so that no oversized file is ever decoded.
        if ((lifted ? lifted->size() : data.toString().size()) > (kMaxProofFileBytes + 2) / 3 * 4)
            return refuse(413, QStringLiteral("A proof file may be at most 48 MiB."));
        auto decoded = strictBase64(lifted ? *lifted : QByteArrayView(data.toString().toLatin1()));
        if (!decoded)
            return refuse(400, QStringLiteral("The %1 file is not valid Base64.").arg(kind));
        if (decoded->size() > kMaxProofFileBytes)
            return refuse(413, QStringLiteral("A proof file may be at most 48 MiB."));
        if (kind == u"story" ? !isStoryPng(*decoded) : !isPdf(*decoded)) {
            return refuse(400, kind == u"story" ? QStringLiteral("The story file is not a PNG of 1080 × 1920 pixels.")
                                                : QStringLiteral("The %1 file is not a PDF.").arg(kind));
        }
        ProofFile proof;
        proof.kind = kind;
        proof.page = file.value(QLatin1StringView("page")).toString();
        proof.hash = sha256Hex(*decoded);
        proof.bytes = std::move(*decoded);
        body.proofs.append(std::move(proof));
    }
    // Only the digest is kept beside the decoded bytes.
    body.object = {{QStringLiteral("digest"), body.object.value(QLatin1StringView("digest"))}};
}

HttpResponse WorkspaceServer::readVersion(const Call& call)
{
    const QString versionId = call.values.value(1);
    if (!isUuid(versionId))
        return json(400, error(kBadVersion));
    VersionRecord record;
    switch (m_storage.version(call.documentId, versionId.toLower(), &record)) {
    case Storage::VersionRead::failed: return unreachable();
    case Storage::VersionRead::notFound: return json(404, error(kNoVersion));
    case Storage::VersionRead::found: break;
    }
    const auto review = m_storage.versionReview(call.documentId, versionId.toLower());
    if (!review)
        return unreachable();
    QJsonArray manifest;
    for (const VersionReview::Entry& entry : review->manifest) {
        manifest.append(QJsonObject{{QStringLiteral("name"), entry.name},
                                    {QStringLiteral("kind"), entry.kind},
                                    {QStringLiteral("hash"), entry.hash}});
    }
    QJsonArray notes;
    for (const VersionReview::Note& note : review->notes) {
        notes.append(QJsonObject{{QStringLiteral("page"), note.page},
                                 {QStringLiteral("name"), note.name},
                                 {QStringLiteral("note"), note.note}});
    }
    QJsonArray decisions;
    bool decided = false;
    for (const VersionReview::Decision& decision : review->decisions) {
        decided = decided || decision.userId == call.caller->user.id;
        decisions.append(QJsonObject{{QStringLiteral("name"), decision.name},
                                     {QStringLiteral("decision"), decision.decision},
                                     {QStringLiteral("created"), decision.created}});
    }
    const QJsonObject extra{
        {QStringLiteral("digest"), record.digest},
        {QStringLiteral("manifest"), manifest},
        {QStringLiteral("decisions"), decisions},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("draftChanged"), !manifest.isEmpty() && review->documentRevision > record.revision},
        {QStringLiteral("canNote"), rankOf(call.role) >= rankOf(QStringLiteral("commenter"))},
        {QStringLiteral("canReview"), mayReview(call.role) && !decided},
    };
    // The node table goes out as stored; only the keys beside it are written here.
    QByteArray text = snapshotBody(record.nodes, record.revision);
    text.chop(1);
    text += ',';
    text += QJsonDocument(extra).toJson(QJsonDocument::Compact).mid(1);
    return jsonText(200, text);
}

WorkspaceServer::Reply WorkspaceServer::freezeFiles(const Call& call)
{
    const QString versionId = call.values.value(1).toLower();
    if (!isUuid(versionId))
        return {400, error(kBadVersion)};
    if (call.parsed && !call.parsed->proofRefusal.isEmpty())
        return {call.parsed->proofStatus, error(call.parsed->proofRefusal)};
    // An empty body is never decoded: it holds no files.
    if (!call.parsed || call.parsed->proofs.size() != qsizetype(kKinds.size()))
        return {400, error(QStringLiteral("The proof files are missing."))};
    const QJsonValue digest = call.body.value(QLatin1StringView("digest"));
    if (!digest.isString())
        return {409, error(kStale)};
    VersionRecord record;
    switch (m_storage.version(call.documentId, versionId, &record)) {
    case Storage::VersionRead::failed: return as<Reply>(busyAnswer());
    case Storage::VersionRead::notFound: return {404, error(kNoVersion)};
    case Storage::VersionRead::found: break;
    }
    if (record.digest != digest.toString())
        return {409, error(kStale)};
    const QJsonObject table = nodesOf(record);
    QList<ProofFile> files = call.parsed->proofs;
    const QString stem = fileStem(record.label);
    for (ProofFile& file : files) {
        if (file.kind == u"proof")
            file.page.clear();
        else if (!isPage(table, file.page))
            return {400, error(QStringLiteral("The %1 file's page is not a page of this version.").arg(file.kind))};
        file.name = fileName(stem, file.kind);
    }
    const Storage::ProofWrite result = m_storage.freezeFiles(call.documentId, versionId, record.digest, files);
    return as<Reply>(answerTo(result));
}

HttpResponse WorkspaceServer::versionFile(const Call& call)
{
    const QString versionId = call.values.value(1).toLower();
    if (!isUuid(versionId))
        return json(400, error(kBadVersion));
    const QString kind = call.values.value(2);
    if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end())
        return json(400, error(QStringLiteral("A proof file is \"print\", \"story\" or \"proof\".")));
    QByteArray bytes;
    switch (m_storage.versionFile(call.documentId, versionId, kind, &bytes)) {
    case Storage::VersionRead::failed: return unreachable();
    case Storage::VersionRead::notFound:
        return json(404, error(QStringLiteral("This version has no such proof file.")));
    case Storage::VersionRead::found: break;
    }
    return jsonText(200, encodeBase64(bytes, "{\"data\":\"", "\"}"));
}

WorkspaceServer::Reply WorkspaceServer::postVersionNote(const Call& call)
{
    const QString versionId = call.values.value(1).toLower();
    if (!isUuid(versionId))
        return {400, error(kBadVersion)};
    const QJsonValue digest = call.body.value(QLatin1StringView("digest"));
    const QJsonValue note = call.body.value(QLatin1StringView("note"));
    if (!note.isString() || note.toString().isEmpty() || clusters(note.toString()) > kMaxNoteClusters)
        return {400, error(QStringLiteral("Enter a note of 1 to %1 characters.").arg(kMaxNoteClusters))};
    VersionRecord record;
    switch (m_storage.version(call.documentId, versionId, &record)) {
    case Storage::VersionRead::failed: return as<Reply>(busyAnswer());
    case Storage::VersionRead::notFound: return {404, error(kNoVersion)};
    case Storage::VersionRead::found: break;
    }
    if (!digest.isString() || record.digest != digest.toString())
        return {409, error(kStale)};
    const QJsonValue page = call.body.value(QLatin1StringView("page"));
    if (!isPage(nodesOf(record), page))
        return {400, error(QStringLiteral("This note's page is not a page of this version."))};
    return as<Reply>(answerTo(m_storage.addVersionNote(call.documentId, versionId, record.digest, page.toString(),
                                                       call.caller->user.id, note.toString())));
}

WorkspaceServer::Reply WorkspaceServer::recordDecision(const Call& call)
{
    const QString versionId = call.values.value(1).toLower();
    if (!isUuid(versionId))
        return {400, error(kBadVersion)};
    if (!mayReview(call.role))
        return {403, error(QStringLiteral("Only the owner and reviewers record a decision on a version."))};
    const QString decision = call.body.value(QLatin1StringView("decision")).toString();
    if (decision != u"approved" && decision != u"changes requested")
        return {400, error(QStringLiteral("A decision is \"approved\" or \"changes requested\"."))};
    const QJsonValue digest = call.body.value(QLatin1StringView("digest"));
    return as<Reply>(answerTo(
        m_storage.addVersionDecision(call.documentId, versionId, digest.toString(), call.caller->user.id, decision)));
}

} // namespace brevant::server
