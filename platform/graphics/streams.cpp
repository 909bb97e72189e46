/*
 * Builds the base stream operations on the virtual Read, Write and Seek, and adds a vector-backed
 * memory stream and a POSIX file-descriptor stream. ReadBuffer, WriteBuffer and CopyFrom loop over
 * Read and Write, and raise when a call moves no bytes. Both concrete streams check a seek target
 * for overflow and negativity before moving, so a failed seek raises EStreamError and leaves the
 * position where it was.
 */
#include "platform/graphics/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

#include "platform/graphics/exceptions.h"
#include "platform/graphics/strings.h"

namespace qz {

TStream::~TStream() = default;

std::int64_t TStream::Size() {
    // Restores the position afterwards, so Size leaves the stream as it found it; the Seek calls
    // can still raise.
    const std::int64_t pos = Seek(0, soCurrent);
    const std::int64_t end = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count <= 0)
        return;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t n = Read(p, count);
        // A read of zero bytes means the end came first. Bytes already copied stay in buffer, and
        // the position stays past them.
        if (n <= 0)
            throw EReadError(msg::ReadError);
        p += n;
        count -= n;
    }
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return;
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const std::int64_t n = Write(p, count);
        if (n <= 0)
            throw EWriteError(msg::WriteError);
        p += n;
        count -= n;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    // A count of zero rewinds the source first, so the source's previous position is lost.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const std::int64_t total = count;
    // The buffer is capped at 1 << 16 bytes: a large copy moves in chunks of that size, and a
    // small one allocates only what it needs.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    while (count > 0) {
        const std::int64_t n = std::min<std::int64_t>(count, static_cast<std::int64_t>(buf.size()));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= n;
    }
    return total;
}

// ---------------------------------------------------------------------------

namespace {

std::int64_t NewPosition(std::int64_t current, std::int64_t size, std::int64_t offset,
                         TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == soCurrent)
        base = current;
    if (origin == soEnd)
        base = size;
    std::int64_t result = 0;
    // Example: position 10 with offset -20 from soCurrent gives -10 and raises. A target past the
    // end is accepted.
    if (__builtin_add_overflow(base, offset, &result) || result < 0) {
        throw EStreamError(msg::InvalidStreamPosition);
    }
    return result;
}

}  // namespace

TMemoryStream::TMemoryStream(std::span<const std::uint8_t> bytes)
    : data_(bytes.begin(), bytes.end()) {}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const auto size = static_cast<std::int64_t>(data_.size());
    // Reading at or past the end, as after a seek beyond it, returns 0.
    if (count <= 0 || position_ >= size)
        return 0;
    const std::int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return 0;
    std::int64_t end = 0;
    // position_ + count must fit in 64 bits, and the vector grows only after this check.
    if (__builtin_add_overflow(position_, count, &end))
        throw EWriteError(msg::WriteError);
    // Growing by resize fills any gap between the old end and position_ with zero bytes.
    if (end > static_cast<std::int64_t>(data_.size()))
        SetSize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    position_ = NewPosition(position_, static_cast<std::int64_t>(data_.size()), offset, origin);
    return position_;
}

// position_ is not touched, so cutting the stream can leave it past the end.
void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0)
        throw EStreamError(msg::InvalidStreamPosition);
    if (static_cast<std::uint64_t>(size) > data_.max_size())
        throw EOutOfResources(msg::OutOfResources);
    // A failed allocation is reported as EOutOfResources, the same as a size above max_size.
    try {
        data_.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(msg::OutOfResources);
    }
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    // The size is read before Clear, which also resets position_ to 0. The source is then read
    // straight into the zeroed vector.
    const std::int64_t n = source.Size();
    Clear();
    SetSize(n);
    source.ReadBuffer(data_.data(), n);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& target) {
    target.WriteBuffer(data_.data(), static_cast<std::int64_t>(data_.size()));
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream f(fileName, fmCreate);
    SaveToStream(f);
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, std::uint32_t mode) : fileName_(fileName) {
    // fmCreate fills the whole high byte, so it is tested with that mask and the low access bits
    // are ignored. Mode 0666 is narrowed by the process umask.
    if ((mode & 0xFF00) == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError(Format(msg::FCreateError, {fileName, std::strerror(errno)}));
        return;
    }
    // The low two bits pick the access mode; the sharing flags in bits 4 to 6 are never read.
    int flags = O_RDONLY;
    if ((mode & 3) == fmOpenWrite)
        flags = O_WRONLY;
    if ((mode & 3) == fmOpenReadWrite)
        flags = O_RDWR;
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    if (fd_ >= 0) {
        struct stat st {};
        // open can succeed on a directory with O_RDONLY, so a directory is rejected here, with
        // errno set so the message says why.
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            errno = EISDIR;
        }
    }
    if (fd_ < 0)
        throw EFOpenError(Format(msg::FOpenError, {fileName, std::strerror(errno)}));
}

TFileStream::~TFileStream() {
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Runs read or write until `count` bytes moved, the end, or an error; returns
// the bytes moved.
template <class Op, class Pointer>
std::int64_t Transfer(Op op, int fd, Pointer p, std::int64_t count) {
    std::int64_t total = 0;
    while (count > 0) {
        // Each system call is asked for at most 1 << 30 bytes, so a larger count takes several
        // calls.
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 30));
        const ssize_t n = op(fd, p, chunk);
        // An interrupted call is retried. An error or a zero return ends the loop with the bytes
        // moved so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        total += n;
        count -= n;
    }
    return total;
}

}  // namespace

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
    return Transfer(::read, fd_, static_cast<std::uint8_t*>(buffer), count);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
    return Transfer(::write, fd_, static_cast<const std::uint8_t*>(buffer), count);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    if (origin != soBeginning) {
        // Check the target first: lseek would leave the position alone on a
        // negative result, but say nothing clearer than EINVAL.
        const off_t base = origin == soCurrent ? ::lseek(fd_, 0, SEEK_CUR) : Size();
        std::int64_t target = 0;
        if (__builtin_add_overflow(static_cast<std::int64_t>(base), offset, &target) ||
            target < 0) {
            throw EStreamError(msg::InvalidStreamPosition);
        }
    } else if (offset < 0) {
        throw EStreamError(msg::InvalidStreamPosition);
    }
    // lseek accepts a target past the end, and a later write there extends the file.
    const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0)
        throw EStreamError(msg::InvalidStreamPosition);
    return r;
}

std::int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return 0;
    return st.st_size;
}

void TFileStream::SetSize(std::int64_t size) {
    // ftruncate both cuts and extends, and the extension reads as zero bytes. The file offset does
    // not move.
    if (size < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        throw EWriteError(msg::WriteError);
    }
}

}  // namespace qz
