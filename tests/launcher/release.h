/*
 * Answers an updater's requests from plain fields, so a test sets up a release by assigning them.
 * The list and the archive downloads both go through archive(), which keeps the listed sizes and
 * checksums true to what is served unless an override replaces one of them. snapshot() turns a
 * folder into a map that can be compared before and after an update.
 */
#pragma once

// A release on the fake update server, and snapshots of a program directory, shared by the
// update tests.
#include "archive.h"
#include "fake_http_server.h"
#include "test_archives.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>

#include <map>
#include <string>

// One release on the fake server: its files (served as archives), the lists and the changelog.
struct Release {
    using Reply = FakeHttpServer::Reply;
    QByteArray version = "1.1.0";
    struct File {
        QString path;
        QByteArray content;
        bool endMarker = true;
    };
    QList<File> files;
    QByteArray deleted;
    QByteArray changelog = "Fixes\nMore fixes\n";
    QMap<QByteArray, Reply> overrides;  // by request path

    QByteArray archive(const File &f) const { return make_lzma_archive(f.content, f.endMarker); }

    QByteArray filesList() const
    {
        QByteArray list;
        for (const File &f : files) {
            const QByteArray a = archive(f);
            // The fields are path, size, CRC, archive size and archive CRC: "same data" in
            // data.txt gives "data.txt;9;", its CRC, then the archive's two figures. The path is
            // listed without the .gz under which it is requested.
            list += f.path.toUtf8() + ';' + QByteArray::number(f.content.size()) + ';'
                    + QByteArray::number(crc32_of(f.content.constData(), size_t(f.content.size())))
                    + ';' + QByteArray::number(a.size()) + ';'
                    + QByteArray::number(crc32_of(a.constData(), size_t(a.size()))) + '\n';
        }
        return list;
    }

    Reply reply(const QByteArray &path) const
    {
        // Looked up first, so a test can break one path, even a list, and leave the other answers
        // intact.
        if (overrides.contains(path))
            return overrides[path];
        if (path == "/version_checker")
            return FakeHttpServer::ok("Version: " + version + "\r\n");
        if (path == "/updates/files")
            return FakeHttpServer::ok(filesList());
        if (path == "/updates/deleted")
            return FakeHttpServer::ok(deleted);
        if (path == "/updates/changelog.txt")
            return FakeHttpServer::ok(changelog);
        if (path == "/write-error")
            return FakeHttpServer::ok("");
        for (const File &f : files) {
            if (path == "/updates/" + f.path.toUtf8() + ".gz")
                return FakeHttpServer::ok(archive(f));
        }
        return FakeHttpServer::status(404, "Not Found");
    }
};

// Every file below dir with its content and mode.
inline std::map<std::string, std::string> snapshot(const QString &dir)
{
    std::map<std::string, std::string> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The mode is QFile's permission flags in hexadecimal, not the octal Unix mode. Folders
        // get no entry, so an empty one left behind goes unseen.
        files[QDir(dir).relativeFilePath(path).toStdString()] =
            (read_file(path) + " mode " + QByteArray::number(int(QFile::permissions(path)), 16))
                .toStdString();
    }
    return files;
}

