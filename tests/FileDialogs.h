#pragma once

// Answers to the file dialogs that the code under test runs modally: a timer waits for
// the next one, notes the folder it opened in and the name it proposes, then picks a
// file or cancels.
#include "core/Settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

namespace brevant::dialogs {

// What a test saw of the dialog it answered.
struct Seen {
    bool answered = false;
    // Standard strings, which failures print readably.
    std::string folder; // canonical
    std::string proposed; // the name in the name field
};

// Accepts the dialog with the file. The path goes into the name field whole: an
// absolute name there is what the dialog takes, whatever folder its view is still
// loading (selectFile leaves the folder change to the view, and under load the dialog
// could be accepted with its first folder and the typed name).
inline void choose(QFileDialog& dialog, const QString& file)
{
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(file);
    else
        dialog.selectFile(file);
    static_cast<QDialog&>(dialog).accept();
}

// Answers the next file dialog with the file, or cancels it without one.
inline std::shared_ptr<Seen> answerNext(std::optional<QString> file)
{
    auto seen = std::make_shared<Seen>();
    // A dialog answered before may still be the active one for a moment after it closed.
    static QList<QPointer<QFileDialog>> answered;
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, file, seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || answered.contains(dialog))
            return;
        answered.append(dialog);
        poll->stop();
        poll->deleteLater();
        seen->answered = true;
        seen->folder = QFileInfo(dialog->directory().absolutePath()).canonicalFilePath().toStdString();
        seen->proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName().toStdString();
        if (file)
            choose(*dialog, *file);
        else
            dialog->reject();
    });
    poll->start(10);
    return seen;
}

// A home folder of the test's own with its documents folder, and no folder remembered
// by the dialogs; the old home comes back at the end, the memory stays empty.
class OwnHome {
public:
    OwnHome() : m_old(qgetenv("HOME"))
    {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        Settings::remove(kLastFolder);
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QDir().mkpath(documents);
    }
    ~OwnHome()
    {
        qputenv("HOME", m_old);
        Settings::remove(kLastFolder);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

    // A folder made below the home.
    QString folder(const QString& relative) const
    {
        const QString path = m_home.filePath(relative);
        QDir().mkpath(path);
        return path;
    }
    QString path() const { return m_home.path(); }

    static inline const QString kLastFolder = QStringLiteral("BrevantLastFolder");
    QString documents;

private:
    QTemporaryDir m_home;
    QByteArray m_old;
};

inline std::string canonical(const QString& path) { return QFileInfo(path).canonicalFilePath().toStdString(); }

} // namespace brevant::dialogs
