/*
 * Keeps one secret per account and reads, replaces or clears it, in the desktop's Secret Service
 * or, for accounts that are loopback URLs, also in a JSON file of the user's. The functions at the
 * end pick between the two stores. Both stores answer with the same statuses, and the choice rests
 * on them: notFound leads from update to add, while unavailable and failure lead to the file or to
 * an error. Keyring calls block the calling thread until the service answers or their time runs
 * out. One mutex guards which stores are in use, another each load-and-save of the file.
 */
#include "hosted/CollaborationKeys.h"

#include "core/BrevantError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <libsecret/secret.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brevant {
namespace {

// Serves both as the schema's name and as the value of the "service" attribute. Items are looked
// up by both, so a changed string would no longer find secrets saved under the old one.
const char* const kService = "com.brevant.collaboration";

// The attribute names here must match those ServiceCall builds its table from, since libsecret
// checks the table against the schema. The entry with a null name ends the list.
const SecretSchema* schema()
{
    static const SecretSchema s = {kService,
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Cancels the call it guards when the time runs out, so that a Secret Service that
// never answers (or waits on a prompt nobody sees) cannot hold the caller.
class Deadline {
public:
    // The clock starts here, before the guarded call, and runs on a thread of its own because the
    // caller is blocked inside libsecret or GIO meanwhile.
    explicit Deadline(int timeoutMs) : m_cancellable(g_cancellable_new())
    {
        m_watch = std::thread([this, timeoutMs] {
            std::unique_lock lock(m_mutex);
            // With a predicate, wait_for returns false only when the time ran out with m_finished
            // still unset. It also covers a destructor that ran before this thread began to wait,
            // and spurious wake-ups.
            if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
                g_cancellable_cancel(m_cancellable);
        });
    }
    // Wakes the watcher at once, so a call that took 10 ms does not wait for the rest of its time.
    ~Deadline()
    {
        {
            // The flag changes under the lock, or the watcher could test it, miss the notification
            // and sleep until the time-out.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        // Joined before the unref and before the members go, since the watcher may still be using
        // the mutex or cancelling.
        m_watch.join();
        g_object_unref(m_cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    GCancellable* cancellable() const { return m_cancellable; }

private:
    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_watch;
};

// Owns the error a GLib call reports, so early returns need no cleanup. GLib wants the pointer
// null when a call starts, so one holder serves several calls only while none of them has failed.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
};

// Hands out the variable itself, so callers hold storeMutex() while they use the reference. The
// store is made on first use, unless useStore replaces it straight away.
std::shared_ptr<CredentialStore>& currentStore()
{
    static std::shared_ptr<CredentialStore> store = std::make_shared<SecretServiceStore>();
    return store;
}

// Guards both the current store and the current fallback.
std::mutex& storeMutex()
{
    static std::mutex m;
    return m;
}

// Returns a copy of the pointer, so the lock is released before a keyring call that may block, and
// the store lives on through that call even if it is replaced meanwhile.
std::shared_ptr<CredentialStore> store()
{
    std::lock_guard lock(storeMutex());
    return currentStore();
}

std::shared_ptr<CredentialStore>& currentFallback()
{
    static std::shared_ptr<CredentialStore> fallback =
        std::make_shared<FileCredentialStore>(FileCredentialStore::defaultPath());
    return fallback;
}

std::shared_ptr<CredentialStore> fallback()
{
    std::lock_guard lock(storeMutex());
    return currentFallback();
}

const QString kNoKeyring = QStringLiteral("No keyring is running, so Vesk can’t keep you signed in. Start a keyring "
                                          "such as GNOME Keyring or KWallet, then try again.");

// A Secret Service that no one provides, or a session without a bus, is a missing
// keyring; everything else is a failure of the keyring that runs.
CredentialStore::Status failureOf(const GError* error)
{
    // No bus address and no bus launcher to start one (an X display without a desktop
    // session): there is no bus, so no keyring.
    if (error->domain == G_SPAWN_ERROR)
        return CredentialStore::Status::unavailable;
    // Deadline's cancellation arrives as G_IO_ERROR_CANCELLED and counts as a failure: a service
    // that was too slow is not a missing one. Other I/O errors, such as a bus socket that cannot
    // be reached, mean no keyring.
    if (error->domain == G_IO_ERROR)
        return error->code == G_IO_ERROR_CANCELLED ? CredentialStore::Status::failure
                                                   : CredentialStore::Status::unavailable;
    if (error->domain == G_DBUS_ERROR) {
        // These codes say that nobody owns the service's name, that the bus is gone, or that the
        // bus could not start the service.
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY: return CredentialStore::Status::unavailable;
        default: break;
        }
    }
    // Whatever is left came from a keyring that answered, for example libsecret's own errors.
    return CredentialStore::Status::failure;
}

// One connection to the Secret Service for one call. A new proxy each time, so a
// keyring that started (or restarted) since the last call is the one reached.
class ServiceCall {
public:
    // One time limit covers connecting, opening the session and the operation that follows: with
    // 5000 ms, 2000 spent here leave 3000 for the lookup. On failure `service` stays null and
    // status() tells why, so callers test `service` first.
    ServiceCall(int timeoutMs, const QString& account)
        : deadline(timeoutMs),
          name(account.toUtf8()),
          attributes(secret_attributes_build(schema(), "service", kService, "account", name.constData(), nullptr))
    {
        // A session bus that goes away must not end the application with it.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &failure.error);
        if (!bus)
            return;
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        // Drops only this call's reference to the shared session connection; the setting above
        // stays with the connection.
        g_object_unref(bus);
        service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                           deadline.cancellable(), &failure.error);
    }
    ~ServiceCall()
    {
        if (service)
            g_object_unref(service);
        g_hash_table_unref(attributes);
    }
    ServiceCall(const ServiceCall&) = delete;
    ServiceCall& operator=(const ServiceCall&) = delete;
    CredentialStore::Status status() const
    {
        return failure.error ? failureOf(failure.error) : CredentialStore::Status::success;
    }

    // The order of the members matters: the deadline starts before any call that uses its
    // cancellable and is destroyed last, and `name` must exist before `attributes` is built from
    // its characters.
    Deadline deadline;
    QByteArray name;
    GHashTable* attributes;
    SecretService* service = nullptr;
    ErrorHolder failure;
};

} // namespace

CredentialStore::Read SecretServiceStore::read(const QString& account)
{
    ServiceCall call(m_timeoutMs, account);
    if (!call.service)
        return {call.status(), {}};
    SecretValue* value = secret_service_lookup_sync(call.service, schema(), call.attributes,
                                                    call.deadline.cancellable(), &call.failure.error);
    // Tested before the value, because a null value alone only means that no item matched.
    if (call.failure.error) {
        if (value)
            secret_value_unref(value);
        return {call.status(), {}};
    }
    if (!value)
        return {Status::notFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copies the bytes, with their length given so that zero bytes survive; the unref below may
    // free the originals.
    Read result{Status::success, QByteArray(bytes, static_cast<qsizetype>(length))};
    secret_value_unref(value);
    return result;
}

// Storing would create a missing item, so a read first finds out whether there is one to replace.
// The read and the store each have their own time limit, so the whole may take up to twice
// m_timeoutMs.
CredentialStore::Status SecretServiceStore::update(const QString& account, const QByteArray& value)
{
    const Read existing = read(account);
    if (existing.status != Status::success)
        return existing.status;
    return add(account, value);
}

CredentialStore::Status SecretServiceStore::add(const QString& account, const QByteArray& value)
{
    ServiceCall call(m_timeoutMs, account);
    if (!call.service)
        return call.status();
    const QByteArray label = "Vesk: " + call.name;
    SecretValue* secret = secret_value_new(value.constData(), value.size(), "application/octet-stream");
    // Storing with the same attributes replaces the item, so an account keeps one.
    const gboolean stored = secret_service_store_sync(call.service, schema(), call.attributes,
                                                      SECRET_COLLECTION_DEFAULT, label.constData(), secret,
                                                      call.deadline.cancellable(), &call.failure.error);
    secret_value_unref(secret);
    if (call.failure.error)
        return call.status();
    // A false result without an error still counts as a failure.
    return stored ? Status::success : Status::failure;
}

CredentialStore::Status SecretServiceStore::erase(const QString& account)
{
    ServiceCall call(m_timeoutMs, account);
    if (!call.service)
        return call.status();
    const gboolean removed = secret_service_clear_sync(call.service, schema(), call.attributes,
                                                       call.deadline.cancellable(), &call.failure.error);
    if (call.failure.error)
        return call.status();
    // Clearing reports false without an error when no item matched.
    return removed ? Status::success : Status::notFound;
}

// The file of loopback servers' secrets ----------------------------------------------------

namespace {

// 1,048,576 bytes. load() refuses a larger file before it reserves memory for it; one of exactly
// this size is still read.
constexpr qint64 kMaxFileBytes = 1 << 20;

// The defaults, success with no items, are also what load() gives for a file that does not exist,
// so the first add starts from an empty object.
struct FileContents {
    CredentialStore::Status status = CredentialStore::Status::success;
    QJsonObject items;
};

// The items of the file; none when it does not exist. Only a regular file of this
// user, reached without following a link, is read.
FileContents load(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, which the regular-file test
    // below then turns away. O_NOFOLLOW makes the open fail when the last part of the path is a
    // link.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {errno == ENOENT ? CredentialStore::Status::success : CredentialStore::Status::failure, {}};
    struct stat info { };
    QByteArray bytes;
    // Asked of the open descriptor rather than the path, so the file that was checked is the one
    // that is read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()
              && info.st_size <= kMaxFileBytes;
    if (ok) {
        bytes.resize(qsizetype(info.st_size));
        qsizetype done = 0;
        // A read may return fewer bytes than asked, so it repeats until the size from fstat is
        // reached: of 300 bytes, a first read of 100 leaves 200 to ask for at offset 100. An end
        // of file before that means the file shrank, and the load fails. An interrupted read is
        // tried again.
        while (ok && done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (got < 0 && errno == EINTR)
                continue;
            ok = got > 0;
            done += got > 0 ? got : 0;
        }
    }
    ::close(fd);
    if (!ok)
        return {CredentialStore::Status::failure, {}};
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // A file that is not ours to read holds nothing usable; the next write replaces it.
    return {CredentialStore::Status::success, document.isObject() ? document.object() : QJsonObject()};
}

// The folder 0700 and this user's, the file written whole under a temporary name
// created 0600 and renamed over the old one.
bool save(const QString& path, const QJsonObject& items)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    // Only the folders above the last one are made here, with the default permissions; the last is
    // made separately so that it is private from the start.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath()))
        return false;
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (::mkdir(nativeFolder.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    // lstat does not follow a link, so a link in the folder's place fails the directory test
    // instead of leading the secrets elsewhere.
    if (::lstat(nativeFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // A folder that already existed may be open to others: 0755 differs from 0700 and is narrowed.
    if ((info.st_mode & 0777) != 0700 && ::chmod(nativeFolder.constData(), 0700) != 0)
        return false;
    // Created in the target's own folder, because a rename replaces a file in one step only within
    // one file system. mkostemp writes the chosen name into this buffer, which the rename and the
    // unlink then use.
    QByteArray temporary = nativeFolder + "/.loopback-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray bytes = QJsonDocument(items).toJson(QJsonDocument::Compact);
    bool ok = ::fchmod(fd, 0600) == 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of zero bytes ends the loop as a failure, since it could otherwise repeat
        // without progress.
        ok = wrote > 0;
        done += wrote > 0 ? wrote : 0;
    }
    // Flushed before the rename, so that the final name does not come to stand for contents that a
    // crash could still lose.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even after an earlier failure; its
    // own error, which can report a late write failure, counts too.
    ok = ::close(fd) == 0 && ok;
    // Until this succeeds the old file is untouched, and after any failure only the temporary file
    // is removed.
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

// Held from load() to the end of save(). Otherwise two threads could load the same items and the
// later save would drop the other's change.
std::mutex& fileMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

// save() makes Credentials, the last folder of this path, private to the user; the folders above
// it keep ordinary permissions.
QString FileCredentialStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Brevant/Hosted/Credentials/loopback.json");
}

CredentialStore::Read FileCredentialStore::read(const QString& account)
{
    std::lock_guard lock(fileMutex());
    const FileContents contents = load(m_path);
    if (contents.status != Status::success)
        return {contents.status, {}};
    const QJsonValue item = contents.items.value(account);
    // A member that is missing and one that is not a string are both reported as not found.
    if (!item.isString())
        return {Status::notFound, {}};
    // Values are stored in Base64 because a JSON string holds text and a secret may be any bytes.
    return {Status::success, QByteArray::fromBase64(item.toString().toLatin1())};
}

CredentialStore::Status FileCredentialStore::update(const QString& account, const QByteArray& value)
{
    std::lock_guard lock(fileMutex());
    FileContents contents = load(m_path);
    if (contents.status != Status::success)
        return contents.status;
    // Uses the same test as read(), so a member that is no string gives notFound here and is then
    // overwritten by add().
    if (!contents.items.value(account).isString())
        return Status::notFound;
    contents.items.insert(account, QString::fromLatin1(value.toBase64()));
    return save(m_path, contents.items) ? Status::success : Status::failure;
}

// Inserts or replaces, so unlike update() it needs no existing item. A file that could not be
// loaded stops it, since saving then would discard the other accounts' items.
CredentialStore::Status FileCredentialStore::add(const QString& account, const QByteArray& value)
{
    std::lock_guard lock(fileMutex());
    FileContents contents = load(m_path);
    if (contents.status != Status::success)
        return contents.status;
    contents.items.insert(account, QString::fromLatin1(value.toBase64()));
    return save(m_path, contents.items) ? Status::success : Status::failure;
}

CredentialStore::Status FileCredentialStore::erase(const QString& account)
{
    std::lock_guard lock(fileMutex());
    FileContents contents = load(m_path);
    if (contents.status != Status::success)
        return contents.status;
    // An absent account returns before save(), so the file is neither created nor rewritten for
    // nothing.
    if (!contents.items.contains(account))
        return Status::notFound;
    contents.items.remove(account);
    return save(m_path, contents.items) ? Status::success : Status::failure;
}

namespace CollaborationKeys {

bool isLoopbackAccount(const QString& account)
{
    const QUrl url(account, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    const QString host = url.host();
    // A host that is no IP address gives a null QHostAddress, which is not loopback.
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QString get(const QString& account)
{
    // A loopback account is in the file only while the keyring has not taken its latest
    // value, so the file answers first (and a keyring that refused is not asked again).
    CredentialStore::Read read{CredentialStore::Status::notFound, {}};
    const bool loopback = isLoopbackAccount(account);
    if (loopback)
        read = fallback()->read(account);
    // Anything but success from the file, a failed load included, passes the question on to the
    // keyring.
    if (read.status != CredentialStore::Status::success)
        read = store()->read(account);
    // A missing secret and a keyring that failed both come back as an empty string; the caller
    // cannot tell them apart.
    if (read.status != CredentialStore::Status::success)
        return {};
    // Invalid sequences come back as replacement characters, never as a failure.
    return QString::fromUtf8(read.value);
}

void set(const QString& value, const QString& account)
{
    // Taken once, so update and add reach the same store even if useStore runs between them.
    const auto target = store();
    const QByteArray data = value.toUtf8();
    const bool loopback = isLoopbackAccount(account);
    CredentialStore::Status status = target->update(account, data);
    bool added = false;
    // Only a missing item leads to add. After unavailable or failure a second call would meet the
    // same keyring and could wait out another time limit.
    if (status == CredentialStore::Status::notFound) {
        status = target->add(account, data);
        added = true;
    }
    if (status == CredentialStore::Status::success) {
        // Kept in the keyring now, so no copy stays in the file.
        if (loopback)
            fallback()->erase(account);
        return;
    }
    // A loopback server's secret goes to the file both without a keyring and when the
    // keyring refuses it (its create or unlock prompt was cancelled).
    if (loopback) {
        // add() also replaces an older value in the file, so no update is tried first.
        if (fallback()->add(account, data) == CredentialStore::Status::success)
            return;
        throw BrevantError(QStringLiteral("Could not save access in the keyring."));
    }
    if (status == CredentialStore::Status::unavailable)
        throw BrevantError(kNoKeyring);
    // `added` tells which step failed, creating a new item or replacing an existing one, and picks
    // the message.
    throw BrevantError(added ? QStringLiteral("Could not save access in the keyring.")
                             : QStringLiteral("Could not update access in the keyring."));
}

// Having nothing to erase is no error, so notFound passes in both stores. A missing keyring is an
// error only for other accounts: a loopback account's secret may be in the file alone.
void remove(const QString& account)
{
    const CredentialStore::Status status = store()->erase(account);
    bool failed = status == CredentialStore::Status::failure;
    if (isLoopbackAccount(account))
        failed = failed || fallback()->erase(account) == CredentialStore::Status::failure;
    else
        failed = failed || status == CredentialStore::Status::unavailable;
    if (failed)
        throw BrevantError(QStringLiteral("Could not clear the saved sign-in."));
}

// Affects calls that fetch the store from now on; one already running keeps its own pointer to the
// old store. The replacement must not be null, as the functions above call through it without a
// test.
void useStore(std::shared_ptr<CredentialStore> replacement)
{
    std::lock_guard lock(storeMutex());
    currentStore() = std::move(replacement);
}

void useFallback(std::shared_ptr<CredentialStore> replacement)
{
    std::lock_guard lock(storeMutex());
    currentFallback() = std::move(replacement);
}

} // namespace CollaborationKeys
} // namespace brevant
