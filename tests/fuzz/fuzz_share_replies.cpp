// A role links list reply, as the server's bytes, taken in by the owner's share panel:
// one row per "invites" element that is an object with a text id, in order, none when
// "invites" is no array; each row reads its role's label and " link"; every label of
// the panel shows its text as plain text.
#include "collaboration/HostedSharePanel.h"
#include "model/EditorModel.h"
#include "model/EditorServices.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <cstdlib>

using namespace brevant;
using brevant::collaboration::HostedSharePanel;

namespace {

// The owner's connection as the model sees it; no request reaches a server.
class OwnerLink final : public LiveLink {
public:
    QString role() const override { return QStringLiteral("owner"); }
    bool hosted() const override { return true; }
    void presence(const QJsonObject&) override { }
    QString peerID() const override { return {}; }
};

HostedSharePanel* g_panel = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(*argc, *argv);
    auto* model = new EditorModel(DocumentSession::defaultData());
    model->setLive(std::make_shared<OwnerLink>());
    g_panel = new HostedSharePanel(model, [] {});
    if (!g_panel->isOwner())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonObject reply =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))).object();
    g_panel->takeInvites(reply);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QStringList expected; // the labels of the rows, in order
    QStringList ids;
    for (const QJsonValue& item : reply.value(QLatin1StringView("invites")).toArray()) {
        const QJsonObject invite = item.toObject();
        if (!item.isObject() || !invite.value(QLatin1StringView("id")).isString())
            continue;
        ids.append(invite.value(QLatin1StringView("id")).toString());
        expected.append(HostedSharePanel::accessLabel(invite.value(QLatin1StringView("role")).toString())
                        + QStringLiteral(" link"));
    }
    if (g_panel->invites().size() != ids.size())
        std::abort();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (g_panel->invites()[i].value(QLatin1StringView("id")).toString() != ids[i])
            std::abort();
    }
    auto* rows = g_panel->findChild<QWidget*>(QStringLiteral("roleLinks"));
    if (!rows)
        std::abort();
    QStringList shown;
    for (const QLabel* label : rows->findChildren<QLabel*>()) {
        if (label->objectName().startsWith(QLatin1StringView("invite:")))
            shown.append(label->text());
    }
    if (rows->findChildren<QPushButton*>().size() != ids.size())
        std::abort();
    if (shown != expected)
        std::abort();
    for (const QLabel* label : g_panel->findChildren<QLabel*>()) {
        if (label->textFormat() != Qt::PlainText)
            std::abort();
    }
    return 0;
}
