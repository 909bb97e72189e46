/*
 * Hands stored items out one at a time and checks each against the kind the caller expects. It
 * also routes a named stored property to the read procedure a component declares for it. Every
 * typed reader goes through Take, which moves one shared cursor, so reads must follow the order
 * the items were stored in.
 */
#include "platform/framework/valuereader.h"

#include <algorithm>

#include "platform/framework/component.h"

namespace qz {

// Each call consumes one item even when the caller then rejects its kind, so a failed typed read
// still moves the cursor on.
const StoredValue& ValueReader::Take(std::string_view what) {
    if (AtEnd())
        throw EReadError("Stream read error: no " + std::string(what) + " left");
    return values_[pos_++];
}

ValueType ValueReader::ReadValue() {
    // Only the marker comes back and the item's payload is dropped, which is all a set's opening
    // marker needs.
    return Take("value").type;
}

bool ValueReader::ReadBoolean() {
    const StoredValue& v = Take("Boolean");
    if (v.type != ValueType::True && v.type != ValueType::False)
        throw EReadError("Invalid property value: Boolean expected");
    return v.type == ValueType::True;
}

std::int64_t ValueReader::ReadInteger() {
    const StoredValue& v = Take("integer");
    if (v.type != ValueType::Integer)
        throw EReadError("Invalid property value: integer expected");
    return v.integer;
}

std::string ValueReader::ReadString() {
    const StoredValue& v = Take("string");
    if (v.type != ValueType::String)
        throw EReadError("Invalid property value: string expected");
    return v.text;
}

// Besides plain identifiers, the Boolean and nil markers are accepted and returned as the
// identifier text they stand for.
std::string ValueReader::ReadIdent() {
    const StoredValue& v = Take("identifier");
    // The stream keeps Booleans and nil as markers of their own.
    switch (v.type) {
        case ValueType::Ident:
            return v.text;
        case ValueType::False:
            return "False";
        case ValueType::True:
            return "True";
        case ValueType::Null:
            return "nil";
        default:
            throw EReadError("Invalid property value: identifier expected");
    }
}

namespace {

class NameFiler : public Filer {
public:
    explicit NameFiler(std::string_view name) : name_(name) {}
    void DefineProperty(std::string_view name, ReadProc read, WriteProc, bool) override {
        // Names match ignoring ASCII letter case only, and the first match wins, so a later
        // definition of the same name is ignored.
        if (!found_ && name.size() == name_.size() &&
            std::equal(name.begin(), name.end(), name_.begin(), [](char a, char b) {
                const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
                return lower(a) == lower(b);
            }))
            read_ = std::move(read), found_ = true;
    }
    // Views the caller's name, which must outlive the filer; within ReadDefinedProperty it does.
    std::string_view name_;
    ReadProc read_;
    bool found_ = false;
};

}  // namespace

bool ReadDefinedProperty(Component& component, std::string_view name, ValueReader& reader) {
    NameFiler filer(name);
    component.DefineProperties(filer);
    if (!filer.found_)
        return false;
    // A property defined with no read procedure still counts as found, with nothing consumed from
    // the reader.
    if (filer.read_)
        filer.read_(reader);
    return true;
}

}  // namespace qz
