#include "assistant/Sorvane.h"

#include "assistant/AssistantStatus.h"
#include "assistant/JobFolder.h"
#include "assistant/ServiceConnection.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace brevant {

// Whatever a job returns, the application reads.
static_assert(ServiceConnection::replyLimit >= LocalAssistant::largestAnswer + 1024);

namespace {

QString invalidRequest() { return QStringLiteral("Invalid assistant request."); }

QString smallerImages() { return QStringLiteral("Use smaller reference images."); }

} // namespace

DesignSession::~DesignSession()
{
    close();
    // Joins the job; its stop was requested by close().
    m_work.reset();
}

void DesignSession::perform(const QString& assistant, const std::optional<QByteArray>& design, Reply reply)
{
    const std::lock_guard lock(m_lock);
    const std::optional<LocalAssistant> known = LocalAssistant::fromRawValue(assistant);
    if (m_closed || m_work || !known) {
        reply(std::nullopt, invalidRequest());
        return;
    }
    m_work.emplace([known = *known, design, reply = std::move(reply), options = m_options](std::stop_token stop) {
        run(known, design, reply, options, stop);
    });
}

void DesignSession::close()
{
    const std::lock_guard lock(m_lock);
    m_closed = true;
    if (m_work)
        m_work->request_stop();
}

void DesignSession::run(LocalAssistant assistant, const std::optional<QByteArray>& design, const Reply& reply,
                        const Options& options, std::stop_token stop)
{
    const std::optional<QString> tool = assistant.executable();
    if (!design) {
        const AssistantStatus status = !tool                                       ? AssistantStatus::missing
                                       : assistant.checkLogin(stop, options.login) ? AssistantStatus::ready
                                                                                   : AssistantStatus::signedOut;
        reply(status.rawValue().toUtf8(), std::nullopt);
        return;
    }
    if (!tool) {
        reply(std::nullopt, QStringLiteral("Install and sign in to ") + assistant.name()
                                + QStringLiteral(" on this computer, then try again."));
        return;
    }
    if (design->size() > designLimit) {
        reply(std::nullopt, smallerImages());
        return;
    }
    try {
        // The reference count is checked as the design is read, before any reference is.
        const DesignRequest request = DesignRequest::decode(*design, referenceLimit);
        if (request.schema.size() > schemaLimit || request.prompt.toUtf8().size() > promptLimit
            || request.instructions.toUtf8().size() > instructionsLimit) {
            reply(std::nullopt, DesignRequest::tooLarge());
            return;
        }
        reply(assistant.runTool(*tool, request, options.timeout, stop), std::nullopt);
    } catch (const AssistantToolError& error) {
        reply(std::nullopt, error.message());
    } catch (const AssistantCancelled& error) {
        reply(std::nullopt, QString::fromUtf8(error.what()));
    } catch (const std::exception&) {
        reply(std::nullopt, QStringLiteral("The design couldn’t be made. Please try again."));
    }
}

namespace DesignService {

int serve(int socket, const QString& expectedClient, DesignSession::Options options)
{
    UniqueFd owned(socket);
    if (!PeerCheck::acceptsClient(owned.get(), expectedClient))
        return 1;
    ServiceConnection connection(std::move(owned));
    // Declared after the connection so that its job has ended before the socket closes.
    DesignSession session(options);
    const DesignSession::Reply reply = [&connection](std::optional<QByteArray> bytes, std::optional<QString> message) {
        connection.send(ServiceConnection::encode(ServiceReply{std::move(bytes), std::move(message)}));
    };
    for (;;) {
        QByteArray payload;
        const ServiceConnection::Received received = connection.receive(payload, ServiceConnection::callLimit);
        if (received == ServiceConnection::Received::closed)
            break;
        if (received == ServiceConnection::Received::tooLarge) {
            reply(std::nullopt, smallerImages());
            continue;
        }
        const std::optional<ServiceCall> call = ServiceConnection::decodeCall(payload);
        if (!call) {
            reply(std::nullopt, ServiceConnection::readable(payload) ? invalidRequest() : DesignRequest::unreadable());
            continue;
        }
        session.perform(call->assistant, call->design, reply);
    }
    // The application invalidated the connection or went away: stop any job.
    session.close();
    return 0;
}

QString installedClient()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath()
           + QStringLiteral("/brevant");
}

int main(int argc, char** argv)
{
    Q_UNUSED(argv);
    // Nothing the launcher left open may reach the tools.
    ::close_range(3, ~0U, 0);
    std::signal(SIGPIPE, SIG_IGN);
    // Executed through a descriptor, the process would be listed as "3".
    ::prctl(PR_SET_NAME, "sorvane", 0, 0, 0);
    if (argc > 1)
        return 2;
    // Folders of a service that was killed during its job.
    JobFolder::removeStale();

    // The connection arrives as standard input; it moves to a descriptor that is
    // closed on exec, and standard input becomes the null device.
    const int socket = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (socket < 0)
        return 1;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    return serve(socket, installedClient());
}

} // namespace DesignService
} // namespace brevant
