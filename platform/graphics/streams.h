// Byte streams with 64-bit positions and sizes: the abstract TStream that the
// picture readers take, a stream in memory and a stream on a file.
//
// Positions may lie past the end: Read there gets 0 bytes, and a write there
// first extends the stream (with zero bytes on a memory stream). A position
// before the start raises EStreamError.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz {

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream();
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to `count` bytes into `buffer` and returns how many it got:
    // fewer at the end of the stream, 0 for a count <= 0.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes up to `count` bytes and returns how many were stored.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position and returns the new one.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

    std::int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
    virtual std::int64_t Size();
    // Grows or cuts the stream; the position stays where it was.
    virtual void SetSize(std::int64_t size) = 0;

    // Reads exactly `count` bytes or raises EReadError. The position has
    // advanced past whatever was read also when it raises.
    void ReadBuffer(void* buffer, std::int64_t count);
    // Writes exactly `count` bytes or raises EWriteError.
    void WriteBuffer(const void* buffer, std::int64_t count);
    // Copies `count` bytes from the current position of `source`; a count of
    // 0 copies the whole of `source` from its start. Returns the count.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A stream held in memory. Memory() stays valid until the size changes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    // A stream holding a copy of `bytes`, positioned at its start.
    explicit TMemoryStream(std::span<const std::uint8_t> bytes);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }
    void SetSize(std::int64_t size) override;

    std::uint8_t* Memory() { return data_.data(); }
    const std::uint8_t* Memory() const { return data_.data(); }
    void Clear();
    // Replaces the contents with the whole of `source` (from its start) or of
    // a file; the position goes to 0.
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    // Writes the whole contents (independent of the position).
    void SaveToStream(TStream& target);
    void SaveToFile(const std::string& fileName);

private:
    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

// File open modes, combined with |: one access mode (or fmCreate, which
// creates or empties the file for reading and writing) and optionally a
// sharing flag. Linux has no mandatory sharing locks: the sharing flags are
// accepted for the callers' sake and have no effect.
enum : std::uint32_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A stream on a file. Opening a missing or unreadable file raises
// EFOpenError, failing to create one EFCreateError; both name the file.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, std::uint32_t mode);
    ~TFileStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t size) override;

    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
    int fd_ = -1;
};

}  // namespace qz
