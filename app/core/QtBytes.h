#pragma once

#include "core/Bytes.h"

#include <QByteArray>

namespace vantrel::app {

// The kit's bytes and Qt's byte arrays, copied one into the other.
inline Bytes bytesOf(const QByteArray& data)
{
    return Bytes(data.begin(), data.end());
}

inline QByteArray qtBytes(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace vantrel::app
