// Texts are 8-bit (Latin-1) inside the program; these convert at the Qt
// boundary.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace qz {

inline std::string ToLatin1(const QString& s) {
    const QByteArray b = s.toLatin1();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

inline QString FromLatin1(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace qz
