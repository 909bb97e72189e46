// Program resources over Qt's resource system.
//
// A module's raw-data resource (type 10) with the name NAME is the Qt
// resource ":/rcdata/NAME", the one with the number N is ":/rcdata/#N";
// resources of another numeric type T lie under ":/#T/" the same way. A
// program or library compiles them in with a .qrc file.
//
// A module handle is what the dynamic loader gives for a loaded module
// (dlopen); HInstance() is the program's, and a null handle means the
// program too. Qt keeps the resources of every module in the process in one
// tree, so the handle names the module but does not narrow the search.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/streams.h"

namespace qz {

using HINSTANCE = void*;

// The program's module handle.
HINSTANCE HInstance();

constexpr int RT_RCDATA = 10;

// A resource that is not there; the message names it ("#N" for a number).
class EResNotFound : public Exception {
    using Exception::Exception;
};

namespace msg {
inline constexpr const char* ResNotFound = "Resource %s not found";
inline constexpr const char* CantWriteResourceStream =
    "Cannot write to a read-only resource stream";
}  // namespace msg

// The Qt resource path of a resource (see above).
std::string ResourcePath(const std::string& name, int type);
std::string ResourcePath(int id, int type);

// A resource's bytes as a read-only stream, positioned at the start. Names
// match in any letter case (an exact match first); numbers as they are. A
// missing resource raises EResNotFound; writing raises EStreamError.
class TResourceStream : public TStream {
public:
    TResourceStream(HINSTANCE instance, const std::string& name, int type);
    TResourceStream(HINSTANCE instance, int id, int type);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return data_.Size(); }
    void SetSize(std::int64_t size) override;

private:
    void Open(const std::string& path, const std::string& shownName);

    TMemoryStream data_;
};

}  // namespace qz
