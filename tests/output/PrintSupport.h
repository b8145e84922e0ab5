#pragma once

#include "pdf/PdfSupport.h"
#include "render/PageRenderer.h"
#include "text/RendererServices.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace brevant::testing {

// The page renderer's services with node painting and text, as the application installs
// them, for the life of this value.
class WithRendererServices {
public:
    WithRendererServices() : m_before(PageRenderer::defaultServices())
    {
        PageRenderer::setDefaultServices(rendererServices());
    }
    ~WithRendererServices() { PageRenderer::setDefaultServices(m_before); }
    WithRendererServices(const WithRendererServices&) = delete;
    WithRendererServices& operator=(const WithRendererServices&) = delete;

private:
    PageRenderer::Services m_before;
};

// The PDF written to `path`, a file that qpdf must accept.
inline QString checkedPdf(const QString& path, const QByteArray& pdf)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();
    const ToolRun check = tool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    EXPECT_EQ(check.code, 0) << check.output.constData();
    return path;
}

} // namespace brevant::testing
