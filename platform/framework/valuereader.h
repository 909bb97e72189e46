// Property values as a stored form holds them, and the reader that older
// properties are consumed through. Components name the properties they read
// beyond their published ones in DefineProperties.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qz {

class Component;

enum class ValueType : std::uint8_t { Null, False, True, Integer, String, Ident, Set };

// One item of a stored value: a marker with its payload. A set is the Set
// marker followed by one Ident item per member and an empty Ident.
struct StoredValue {
    ValueType type = ValueType::Null;
    std::int64_t integer = 0;
    std::string text;
};

// A value of the wrong kind, or none left, where one was expected.
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ValueReader {
public:
    explicit ValueReader(std::vector<StoredValue> values) : values_(std::move(values)) {}

    bool AtEnd() const { return pos_ >= values_.size(); }
    // The next item's marker without consuming it; Null at the end.
    ValueType NextValue() const { return AtEnd() ? ValueType::Null : values_[pos_].type; }
    // Consumes the next item's marker only (a set's opening marker).
    ValueType ReadValue();
    bool ReadBoolean();
    std::int64_t ReadInteger();
    std::string ReadString();
    std::string ReadIdent();

private:
    const StoredValue& Take(std::string_view what);
    std::vector<StoredValue> values_;
    std::size_t pos_ = 0;
};

// Collects the extra properties a component reads and writes.
class Filer {
public:
    using ReadProc = std::function<void(ValueReader&)>;
    using WriteProc = std::function<void(std::vector<StoredValue>&)>;
    virtual ~Filer() = default;
    virtual void DefineProperty(std::string_view name, ReadProc read, WriteProc write,
                                bool hasData) = 0;
};

// Feeds a stored value of that name to the component's reader; false (and
// nothing read) when the component defines no such property.
bool ReadDefinedProperty(Component& component, std::string_view name, ValueReader& reader);

}  // namespace qz
