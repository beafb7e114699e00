#pragma once

#include "basics/Bytes.h"

#include <QByteArray>
#include <cstdint>
#include <span>

namespace vantrel::app {

// The kit's bytes and Qt's byte arrays, copied one into the other.
inline Bytes bytesOf(const QByteArray& data)
{
    return Bytes(data.begin(), data.end());
}

// The array's bytes, without a copy; valid while the array is neither changed nor gone.
inline std::span<const std::uint8_t> byteView(const QByteArray& data)
{
    return { reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size()) };
}

inline QByteArray qtBytes(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace vantrel::app
