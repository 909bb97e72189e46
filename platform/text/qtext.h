// Latin-1 texts, the 8-bit texts used inside, to and from Qt's strings.
#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace qz {

inline QString FromLatin1(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

// Characters above U+00FF come out as '?', as QString::toLatin1 makes them.
inline std::string ToLatin1(const QString& s) {
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

// The text as typed, or nullopt when it has a character beyond U+00FF that an
// 8-bit text cannot hold: what the user typed is kept or refused, never
// stored with '?' in its place.
inline std::optional<std::string> ExactLatin1(const QString& s) {
    if (!std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() <= 0xFF; }))
        return std::nullopt;
    return ToLatin1(s);
}

}  // namespace qz
