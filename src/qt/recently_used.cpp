/*
 * Enters a file in the desktop's shared list of recently used files, an XBEL document in the
 * user's data folder. addToRecentlyUsed loads the list or starts an empty one, finds or adds the
 * file's bookmark, and updates its times, its type and this program's own application entry.
 * Elements are looked up before they are created, so what other programs wrote stays in place. A
 * list that cannot be read or parsed makes it return false without writing.
 */
#include "qt/recently_used.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace zt {

namespace {

constexpr char kAppName[] = "ztpconverter";
// %u is the placeholder that a launcher replaces with the file's address.
constexpr char kExec[] = "'ztpconverter %u'";
constexpr char kMetadataOwner[] = "http://freedesktop.org";
// A list larger than this is not this program's to rewrite.
constexpr qint64 kLargestList = 32 << 20;

// A QDomElement is a handle to a shared node, so appending to the parent passed by value still
// changes the document.
QDomElement child(QDomDocument& doc, QDomElement parent, const QString& tag, bool& made) {
    QDomElement e = parent.firstChildElement(tag);
    made = e.isNull();
    if (made) e = parent.appendChild(doc.createElement(tag)).toElement();
    return e;
}

QDomElement child(QDomDocument& doc, QDomElement parent, const QString& tag) {
    bool made = false;
    return child(doc, parent, tag, made);
}

}  // namespace

bool addToRecentlyUsed(const QString& path) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
    const QString listPath = folder + "/recently-used.xbel";

    QDomDocument doc;
    QFile file(listPath);
    if (file.exists()) {
        if (file.size() > kLargestList || !file.open(QIODevice::ReadOnly)) return false;
        if (!doc.setContent(&file) || doc.documentElement().tagName() != "xbel") return false;
        file.close();
    } else {
        doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
        QDomElement root = doc.createElement("xbel");
        root.setAttribute("version", "1.0");
        root.setAttribute("xmlns:bookmark", "http://www.freedesktop.org/standards/desktop-bookmarks");
        root.setAttribute("xmlns:mime", "http://www.freedesktop.org/standards/shared-mime-info");
        doc.appendChild(root);
    }

    // The clock gives milliseconds and the literal 000 pads them to microseconds: 05.678 is
    // written as 05.678000Z.
    const QString now = QDateTime::currentDateTimeUtc().toString("yyyy-MM-ddTHH:mm:ss.zzz000Z");
    // Percent-encoded, a space becoming %20, because bookmarks are matched by comparing this text
    // exactly.
    const QString href = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
    QDomElement root = doc.documentElement();
    QDomElement bookmark;
    for (QDomElement b = root.firstChildElement("bookmark"); !b.isNull();
         b = b.nextSiblingElement("bookmark"))
        if (b.attribute("href") == href) bookmark = b;
    // "added" is set only here, so a file used again keeps its first time.
    if (bookmark.isNull()) {
        bookmark = root.appendChild(doc.createElement("bookmark")).toElement();
        bookmark.setAttribute("href", href);
        bookmark.setAttribute("added", now);
    }
    bookmark.setAttribute("modified", now);
    bookmark.setAttribute("visited", now);

    QDomElement info = child(doc, bookmark, "info");
    QDomElement metadata;
    // Metadata of other owners is passed over and left unchanged.
    for (QDomElement m = info.firstChildElement("metadata"); !m.isNull();
         m = m.nextSiblingElement("metadata"))
        if (m.attribute("owner") == kMetadataOwner) metadata = m;
    if (metadata.isNull()) {
        metadata = info.appendChild(doc.createElement("metadata")).toElement();
        metadata.setAttribute("owner", kMetadataOwner);
    }
    child(doc, metadata, "mime:mime-type")
        .setAttribute("type", QMimeDatabase().mimeTypeForFile(QFileInfo(path)).name());
    QDomElement apps = child(doc, metadata, "bookmark:applications");
    QDomElement app;
    for (QDomElement a = apps.firstChildElement("bookmark:application"); !a.isNull();
         a = a.nextSiblingElement("bookmark:application"))
        if (a.attribute("name") == kAppName) app = a;
    if (app.isNull()) {
        app = apps.appendChild(doc.createElement("bookmark:application")).toElement();
        app.setAttribute("name", kAppName);
    }
    app.setAttribute("exec", kExec);
    app.setAttribute("modified", now);
    // A missing or unreadable count is taken as 0, so the first use writes 1 and a stored 4
    // becomes 5.
    app.setAttribute("count", app.attribute("count", "0").toInt() + 1);

    // Writes to a temporary file that commit puts in place of the list, so readers see the old
    // list or the new one, never half of it. commit also fails if a write before it failed.
    QSaveFile out(listPath);
    if (!out.open(QIODevice::WriteOnly)) return false;
    out.write(doc.toByteArray(2));
    return out.commit();
}

}  // namespace zt
