#include "platform/resources/resources.h"

#include <dlfcn.h>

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

}  // namespace

std::string ResourcePath(const std::string& name, int type) {
    return ":/" + TypeFolder(type) + "/" + name;
}

std::string ResourcePath(int id, int type) {
    return ResourcePath("#" + std::to_string(id), type);
}

TResourceStream::TResourceStream(HINSTANCE, const std::string& name, int type) {
    Open(ResourcePath(name, type), name);
}

TResourceStream::TResourceStream(HINSTANCE, int id, int type) {
    Open(ResourcePath(id, type), "#" + std::to_string(id));
}

void TResourceStream::Open(const std::string& path, const std::string& shownName) {
    // Resource names are Latin-1 like every text inside the program.
    QFile file(QString::fromLatin1(path.data(), static_cast<qsizetype>(path.size())));
    if (shownName.empty() || !file.open(QIODevice::ReadOnly))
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
