// One device in a comment test: a document model, its live connection and the comment
// store on it, wired as the application wires them (the store before the connection starts).
#pragma once

#include "collaboration/CommentStore.h"
#include "hosted/LiveConnection.h"
#include "hosted/SharedLaunch.h"
#include "model/DocumentSession.h"
#include "model/EditorModel.h"

#include <memory>

namespace hosted_test {

struct CommentDevice {
    CommentDevice(const QString& base, const QString& document, const QString& cacheAccount)
        : model(std::make_unique<brevant::EditorModel>(brevant::DocumentSession::defaultData())),
          comments(std::make_shared<brevant::collaboration::CommentStore>())
    {
        live = brevant::LiveConnection::forDocument(model.get(), brevant::SharedLaunch::make(base, document, document),
                                                    std::nullopt, cacheAccount);
        model->setCommentStore(comments);
        brevant::collaboration::attachCommentRequests(*comments, *live);
        model->setLive(live);
        live->start();
    }
    bool joined() const { return live->ready() && !comments->userID().isEmpty(); }
    const brevant::CommentThread* thread(const QString& id) const
    {
        for (const brevant::CommentThread& each : comments->threads()) {
            if (each.id == id)
                return &each;
        }
        return nullptr;
    }

    std::unique_ptr<brevant::EditorModel> model;
    std::shared_ptr<brevant::collaboration::CommentStore> comments;
    std::shared_ptr<brevant::LiveConnection> live;
};

} // namespace hosted_test
