/*
 * Finds the foreground subject of a picture and turns it into the mask values to patch into an
 * image node. subjectInput renders the node's picture, prepare bundles it with a snapshot of the
 * node, and run sends that request to a pool thread. There analyse has foreground call the mask
 * service, grabCutForeground by default, and encode the result as a PNG URI. The result is then
 * queued to the application object's thread, where finish compares the node with the snapshot
 * before giving out values. Failures travel as exceptions up to analyse and as message text from
 * there on.
 */
#include "render/Foreground.h"

#include "core/NodeAccess.h"
#include "render/PageRenderer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageWriter>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace brevant {

namespace {

// GrabCut's cost grows with the pixel count; the subject's outline needs far fewer
// pixels than the picture has, so the analysis runs on a reduced copy and its mask is
// scaled back.
constexpr int kAnalysisSide = 512;
constexpr int kIterations = 5;

// Whether enough interior pixels have colours the border does not have: a picture
// without them has nothing to tell a subject by. Colours are compared in bins of 8
// levels per channel, each border colour also claiming its neighbouring bins.
bool interiorDiffers(const cv::Mat& bgr, const cv::Mat& seed)
{
    // 256 levels in bins of 8 make 32 per channel, so the table has 32768 entries.
    constexpr int levels = 32;
    std::vector<uint8_t> border(size_t(levels * levels * levels), 0);
    const auto bin = [](int b, int g, int r) { return (size_t(b) * levels + size_t(g)) * levels + size_t(r); };
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* p = bgr.ptr<cv::Vec3b>(y);
        const auto* s = seed.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            if (s[x] != cv::GC_BGD)
                continue;
            const int b = p[x][0] / 8, g = p[x][1] / 8, r = p[x][2] / 8;
            // Claiming the neighbours stops a bin boundary from making near-equal colours look
            // different: 127 falls in bin 15 and 128 in bin 16.
            for (int db = -1; db <= 1; ++db)
                for (int dg = -1; dg <= 1; ++dg)
                    for (int dr = -1; dr <= 1; ++dr) {
                        const int nb = b + db, ng = g + dg, nr = r + dr;
                        if (nb >= 0 && ng >= 0 && nr >= 0 && nb < levels && ng < levels && nr < levels)
                            border[bin(nb, ng, nr)] = 1;
                    }
        }
    }
    int interior = 0, novel = 0;
    for (int y = 0; y < bgr.rows; ++y) {
        const auto* p = bgr.ptr<cv::Vec3b>(y);
        const auto* s = seed.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            if (s[x] == cv::GC_BGD)
                continue;
            ++interior;
            novel += !border[bin(p[x][0] / 8, p[x][1] / 8, p[x][2] / 8)];
        }
    }
    // At least 16 pixels, or 0.2% of the interior when that is more: an interior of 200000 pixels
    // needs 400. This keeps a few noisy pixels from passing as a subject.
    return novel >= std::max(16, interior / 500);
}

} // namespace

// Returns a null image when there is nothing to separate, which foreground reports as no subject;
// errors from OpenCV are thrown instead. The mask has the size of the picture and holds just 0 and
// 255.
QImage grabCutForeground(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    const int w = rgba.width(), h = rgba.height();
    // The factor is capped at 1, so small pictures are not enlarged. A 2000 x 1000 picture is
    // analysed at 512 x 256 with a border band of 5 pixels.
    const double reduce = std::min(1.0, double(kAnalysisSide) / std::max(w, h));
    const int aw = std::max(1, int(std::lround(w * reduce))), ah = std::max(1, int(std::lround(h * reduce)));
    const int band = std::max(1, int(std::lround(0.02 * std::min(aw, ah))));
    // The band covers both sides, so something must remain between them or no pixel could be
    // subject.
    if (aw <= 2 * band || ah <= 2 * band)
        return {};

    cv::Mat scaled;
    try {
        // RGBA8888 holds R, G, B, A bytes in that order on every machine.
        const cv::Mat full(h, w, CV_8UC4, const_cast<uchar*>(rgba.constBits()), size_t(rgba.bytesPerLine()));
        // The matrix above borrows the bytes of rgba, with Qt's row stride, so rgba must stay
        // alive while it is in use. It is const and just read, which is what allows the
        // const_cast.
        cv::Mat small;
        cv::resize(full, small, cv::Size(aw, ah), 0, 0, cv::INTER_AREA);
        cv::Mat bgr;
        cv::cvtColor(small, bgr, cv::COLOR_RGBA2BGR);

        // Seeds: a band along the border and every clear pixel are background, the rest
        // probably subject.
        cv::Mat seed(ah, aw, CV_8UC1, cv::Scalar(cv::GC_PR_FGD));
        for (int y = 0; y < ah; ++y) {
            auto* s = seed.ptr<uchar>(y);
            const auto* p = small.ptr<cv::Vec4b>(y);
            for (int x = 0; x < aw; ++x) {
                if (x < band || y < band || x >= aw - band || y >= ah - band || p[x][3] < 128)
                    s[x] = cv::GC_BGD;
            }
        }
        // grabCut builds a colour model for both classes and needs pixels of each. The band, at
        // least one pixel wide, supplies the background; this test makes sure the other class is
        // not empty.
        if (cv::countNonZero(seed == cv::GC_PR_FGD) == 0 || !interiorDiffers(bgr, seed))
            return {};

        cv::Mat background, foregroundModel;
        // The labels are written back into seed. Pixels seeded GC_BGD keep that label, so the
        // border and clear areas cannot become subject. The empty rectangle is unused in mask
        // mode.
        cv::grabCut(bgr, seed, cv::Rect(), background, foregroundModel, kIterations, cv::GC_INIT_WITH_MASK);
        const cv::Mat subject = (seed == cv::GC_FGD) | (seed == cv::GC_PR_FGD);
        // The comparisons gave 0 or 255; linear scaling puts grey values along the outline, and
        // the threshold of 128 below cuts them halfway.
        cv::resize(subject, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    } catch (const cv::Exception& e) {
        throw BrevantError(QString::fromStdString(e.msg));
    }

    QImage mask(w, h, QImage::Format_Grayscale8);
    if (mask.isNull())
        return {};
    for (int y = 0; y < h; ++y) {
        const auto* s = scaled.ptr<uchar>(y);
        uchar* d = mask.scanLine(y);
        for (int x = 0; x < w; ++x)
            d[x] = s[x] >= 128 ? 255 : 0;
    }
    return mask;
}

QString foreground(const QImage& picture, const ForegroundService& service)
{
    // An empty service counts as one that found nothing: the null mask has no rows, the scan below
    // does not run, and the function throws.
    const QImage found = service ? service(picture) : QImage();
    QImage mask = found.isNull() ? QImage() : found.convertToFormat(QImage::Format_Grayscale8);
    bool any = false;
    for (int y = 0; y < mask.height() && !any; ++y) {
        const uchar* row = mask.constScanLine(y);
        any = std::any_of(row, row + mask.width(), [](uchar v) { return v != 0; });
    }
    if (!any)
        throw BrevantError(QStringLiteral("No foreground subject was detected."));
    if (mask.size() != picture.size())
        mask = mask.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // White where any subject is, black elsewhere.
    for (int y = 0; y < mask.height(); ++y) {
        uchar* row = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x)
            row[x] = row[x] >= 128 ? 255 : 0;
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (mask.isNull() || !buffer.open(QIODevice::WriteOnly) || !QImageWriter(&buffer, "png").write(mask)
        || png.isEmpty())
        throw BrevantError(QStringLiteral("Cannot create the subject mask."));
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

double subjectScale(const QJsonObject& node, std::optional<int> traceDetail)
{
    // The floor of 1 avoids dividing by zero for a frame without a size. A 1000 x 500 frame gives
    // 2.048; 400 x 300 would give 5.12 and is held at 3. A trace detail is not held: 512 on the
    // first frame gives 0.512.
    const double longest =
        std::max({number(node, QLatin1StringView("width"), 0), number(node, QLatin1StringView("height"), 0), 1.0});
    if (traceDetail)
        return double(*traceDetail) / longest;
    return std::min(2048.0 / longest, 3.0);
}

SubjectRendering subjectRendering(PageRenderer& renderer, const NodeInputServices& services)
{
    // The callbacks keep a reference to the renderer, so it must outlive the returned value;
    // services is copied into the callback.
    SubjectRendering rendering;
    rendering.resolves = [&renderer](const QString& source) { return !renderer.source(source).isNull(); };
    rendering.renderInput = [&renderer, services](const QJsonObject& node, double scale) {
        return inputImage(renderer, QStringLiteral("subject"), node, scale, services);
    };
    return rendering;
}

std::optional<QImage> subjectInput(const QJsonObject& node, std::optional<int> traceDetail,
                                   const SubjectRendering& rendering)
{
    const double f = subjectScale(node, traceDetail);
    // Written as a negated comparison so that NaN is refused too, along with the zero or negative
    // scale that such a trace detail would give.
    if (!(f > 0) || !std::isfinite(f))
        return std::nullopt;
    if (!rendering.resolves || !rendering.resolves(text(node, QLatin1StringView("src"))) || !rendering.renderInput)
        return std::nullopt;
    const std::optional<RenderImage> input = rendering.renderInput(node, f);
    if (!input || input->isEmpty())
        return std::nullopt;
    // The frame in pixels; a side that is a whole number but for rounding stays whole.
    const auto side = [f](double units) { return std::ceil(units * f - 1e-6); };
    const double w = side(number(node, QLatin1StringView("width"), 0));
    const double h = side(number(node, QLatin1StringView("height"), 0));
    // Checked before the conversion to int and before the image is allocated. Both limits matter:
    // 12000 x 9000 passes on its sides but is refused for its 108 million pixels. The negated form
    // also refuses NaN.
    if (!(w >= 1 && h >= 1 && w <= 16000 && h <= 16000 && w * h < 1e8))
        return std::nullopt;
    QImage picture = input->toImage(QRect(0, 0, int(w), int(h)));
    if (picture.isNull())
        return std::nullopt;
    return picture;
}

namespace SubjectIsolation {

QByteArray snapshot(const QJsonObject& node) { return QJsonDocument(node).toJson(QJsonDocument::Compact); }

std::variant<Request, QString> prepare(const std::optional<QString>& selection, const std::optional<QJsonObject>& node,
                                       const std::function<std::optional<QImage>(const QJsonObject&)>& input)
{
    const QString refusal = QString::fromLatin1(kSelectImage);
    if (!selection || selection->isEmpty() || !node)
        return refusal;
    if (text(*node, QLatin1StringView("kind")) != QLatin1StringView("image")
        || flag(*node, QLatin1StringView("locked")))
        return refusal;
    // Rendering comes after the cheap checks. The snapshot is taken from the same node that was
    // rendered, so finish can tell whether the picture still belongs to it.
    const std::optional<QImage> picture = input ? input(*node) : std::nullopt;
    if (!picture || picture->isNull())
        return refusal;
    return Request{*selection, *picture, snapshot(*node)};
}

// Runs on a pool thread, where an escaping exception would end the program, so errors become text
// for finish to pass on.
Analysis analyse(const Request& request, const ForegroundService& service)
{
    try {
        return {foreground(request.picture, service), {}};
    } catch (const BrevantError& e) {
        return {{}, e.message()};
    } catch (const std::exception& e) {
        return {{}, QString::fromUtf8(e.what())};
    }
}

Outcome finish(const Request& request, const Analysis& analysis, const std::optional<QJsonObject>& current)
{
    if (analysis.uri.isEmpty())
        return {{}, analysis.error};
    // The whole node is compared, so a change to an unrelated key also discards the mask, as does
    // a node that is gone.
    if (!current || snapshot(*current) != request.snapshot)
        return {{}, QString::fromLatin1(kImageChanged)};
    QJsonObject values;
    values.insert(QStringLiteral("maskSrc"), analysis.uri);
    values.insert(QStringLiteral("maskType"), QStringLiteral("image"));
    values.insert(QStringLiteral("maskEnabled"), true);
    // Reset explicitly, so that an inversion left by an earlier mask does not flip the new one.
    values.insert(QStringLiteral("maskInverted"), false);
    return {values, {}};
}

void run(QObject* owner, Request request, ForegroundService service,
         std::function<std::optional<QJsonObject>(const QString& id)> current,
         std::function<void(const QString& id, const Outcome& outcome)> deliver)
{
    // The owner is only looked at on its own thread; the worker posts to the
    // application object, which outlives every run.
    QPointer<QObject> guard(owner);
    QObject* const app = QCoreApplication::instance();
    if (!app)
        return;
    // The lambda is mutable because its captures are moved on into the queued call; as const they
    // would be copied.
    QThreadPool::globalInstance()->start([app, guard, request = std::move(request), service = std::move(service),
                                          current = std::move(current), deliver = std::move(deliver)]() mutable {
        Analysis analysis = analyse(request, service);
        QMetaObject::invokeMethod(
            app,
            [guard, request = std::move(request), analysis = std::move(analysis), current = std::move(current),
             deliver = std::move(deliver)] {
                if (!guard)
                    return;
                // The node is fetched now, after the analysis, so edits made in the meantime are
                // seen. With no current callback, a successful analysis ends in the changed-image
                // message.
                const Outcome outcome = finish(request, analysis, current ? current(request.id) : std::nullopt);
                if (deliver)
                    deliver(request.id, outcome);
            },
            Qt::QueuedConnection);
    });
}

} // namespace SubjectIsolation

} // namespace brevant
