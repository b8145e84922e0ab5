// "Mask Background" through the editor model: the selected image gets its subject mask
// as one undoable step, and the refusals reach the model's message.
#include "model/EditorModel.h"
#include "render/Foreground.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace brevant;

namespace {

// Builds a picture with one clear subject, a red disc of radius 18 in the middle of a blue 64 by
// 64 field, and packs it as a PNG data URI. The tests thus need no image file.
QString discDataUri()
{
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(40, 90, 200));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 60, 40));
    painter.drawEllipse(QPointF(32, 32), 18, 18);
    // Painting has to end before the picture is encoded, since the painter is still active on it
    // until then.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Wraps the given image node and a 200 by 200 page in the file envelope that the model is
// constructed from. The node is stored under the id photo, which the tests select.
QByteArray documentWith(const QJsonObject& image)
{
    QJsonObject table{{QStringLiteral("page"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("page")},
                                                           {QStringLiteral("width"), 200},
                                                           {QStringLiteral("height"), 200}}},
                      {QStringLiteral("photo"), image}};
    return QJsonDocument(QJsonObject{{QStringLiteral("format"), QStringLiteral("brevant-prototype")},
                                     {QStringLiteral("version"), 1},
                                     {QStringLiteral("document"), table}})
        .toJson(QJsonDocument::Compact);
}

void settle()
{
    // The order matters: first the pool's workers finish, then the events they queued for this
    // thread are delivered. Processing events first could miss a result that is still being
    // computed.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

TEST(SubjectCommand, RefusesWhatIsNotAnUnlockedImage)
{
    // The source is a valid picture and only the lock is wrong, so the refusal can come from
    // nothing else in the node.
    QJsonObject locked{{QStringLiteral("kind"), QStringLiteral("image")},
                       {QStringLiteral("page"), QStringLiteral("page")},
                       {QStringLiteral("width"), 64},
                       {QStringLiteral("height"), 64},
                       {QStringLiteral("src"), discDataUri()},
                       {QStringLiteral("locked"), true}};
    EditorModel model(documentWith(locked));
    model.setPageID(QStringLiteral("page"));
    model.select(std::optional<QString>(QStringLiteral("photo")));
    model.isolateSubject();
    settle();
    EXPECT_EQ(model.errorMessage(), QString::fromLatin1(SubjectIsolation::kSelectImage));
    EXPECT_FALSE(model.document().value(u"photo").toObject().contains(u"maskSrc"));
}

TEST(SubjectCommand, MasksTheSelectedImageAsOneStep)
{
    // The mask starts out inverted so that the check below can show the command resetting this as
    // well.
    const QJsonObject image{{QStringLiteral("kind"), QStringLiteral("image")},
                            {QStringLiteral("page"), QStringLiteral("page")},
                            {QStringLiteral("x"), 10},
                            {QStringLiteral("y"), 10},
                            {QStringLiteral("width"), 64},
                            {QStringLiteral("height"), 64},
                            {QStringLiteral("src"), discDataUri()},
                            {QStringLiteral("maskInverted"), true}};
    EditorModel model(documentWith(image));
    model.setPageID(QStringLiteral("page"));
    model.select(std::optional<QString>(QStringLiteral("photo")));
    model.isolateSubject();
    settle();

    // The text after the assertion is evaluated only on failure, which is exactly when the
    // optional holds a message to read.
    ASSERT_FALSE(model.errorMessage().has_value()) << model.errorMessage()->toStdString();
    const QJsonObject masked = model.document().value(u"photo").toObject();
    EXPECT_TRUE(masked.value(u"maskSrc").toString().startsWith(u"data:image/png;base64,"));
    EXPECT_EQ(masked.value(u"maskType").toString(), QStringLiteral("image"));
    EXPECT_TRUE(masked.value(u"maskEnabled").toBool());
    EXPECT_FALSE(masked.value(u"maskInverted").toBool());

    model.undo();
    // Comparing the whole node shows that one undo takes back every key the command wrote,
    // including the inverted flag.
    EXPECT_EQ(model.document().value(u"photo").toObject(), image);
}
