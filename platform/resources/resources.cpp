#include "platform/resources/resources.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QString>

#include "platform/graphics/strings.h"

namespace qz {

HINSTANCE HInstance() {
    // The program stays loaded, so the handle never needs closing.
    static HINSTANCE const program = dlopen(nullptr, RTLD_LAZY);
    return program;
}

namespace {

std::string TypeFolder(int type) {
    return type == RT_RCDATA ? "rcdata" : "#" + std::to_string(type);
}

// Resource names are Latin-1 like every text inside the program.
QString Latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The path of the resource called `name` in any letter case, as the
// platform's own lookup finds names: the exact name first, then the first
// in name order that differs only in case. Empty when there is none.
std::string NamedPath(const std::string& name, int type) {
    std::string exact = ResourcePath(name, type);
    if (QFile::exists(Latin1(exact)))
        return exact;
    const QString wanted = Latin1(name);
    const QDir folder(Latin1(":/" + TypeFolder(type)));
    for (const QString& entry : folder.entryList(QDir::Files, QDir::Name)) {
        if (entry.compare(wanted, Qt::CaseInsensitive) == 0)
            return folder.filePath(entry).toLatin1().toStdString();
    }
    return {};
}

}  // namespace

std::string ResourcePath(const std::string& name, int type) {
    return ":/" + TypeFolder(type) + "/" + name;
}

std::string ResourcePath(int id, int type) {
    return ResourcePath("#" + std::to_string(id), type);
}

TResourceStream::TResourceStream(HINSTANCE, const std::string& name, int type) {
    Open(name.empty() ? std::string() : NamedPath(name, type), name);
}

TResourceStream::TResourceStream(HINSTANCE, int id, int type) {
    Open(ResourcePath(id, type), "#" + std::to_string(id));
}

void TResourceStream::Open(const std::string& path, const std::string& shownName) {
    QFile file(Latin1(path));
    if (path.empty() || !file.open(QIODevice::ReadOnly))
        throw EResNotFound(Format(msg::ResNotFound, {shownName}));
    const QByteArray bytes = file.readAll();
    data_.WriteBuffer(bytes.constData(), bytes.size());
    data_.SetPosition(0);
}

std::int64_t TResourceStream::Read(void* buffer, std::int64_t count) {
    return data_.Read(buffer, count);
}

std::int64_t TResourceStream::Write(const void*, std::int64_t) {
    throw EStreamError(msg::CantWriteResourceStream);
}

std::int64_t TResourceStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return data_.Seek(offset, origin);
}

void TResourceStream::SetSize(std::int64_t) {
    throw EStreamError(msg::CantWriteResourceStream);
}

}  // namespace qz
