// A resource folder holding a stand-in formats script, for the bridge tests of the formats
// script, and the sentence a call throws.
#pragma once

#include "core/BrevantError.h"
#include "core/Resource.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace raster_test {

// A resource folder whose formats script is `script`; the codecs it would build on are empty.
class StandIn {
public:
    explicit StandIn(const QString& script)
    {
        for (const auto& [name, text] : {std::pair{QStringLiteral("rastrel-formats.js"), script},
                                         std::pair{QStringLiteral("psd-codec.js"), QString()},
                                         std::pair{QStringLiteral("interchange-fflate.js"), QString()}}) {
            QFile file(m_dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        }
        brevant::Resource::overrideFolder(m_dir.path());
    }
    ~StandIn() { brevant::Resource::overrideFolder({}); }

private:
    QTemporaryDir m_dir;
};

// The message `call` throws, or none.
inline QString failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const brevant::BrevantError& error) {
        return error.message();
    }
    return {};
}

} // namespace raster_test
