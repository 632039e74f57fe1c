#pragma once

// Little-endian fields (metafiles, DIBs, icons, Jet pages, the search index),
// read from a byte pointer. The caller has checked that the bytes are there.

#include <QtEndian>

namespace bytes {

inline quint16 u16(const uchar* p) {
    return qFromLittleEndian<quint16>(p);
}
inline qint16 s16(const uchar* p) {
    return qFromLittleEndian<qint16>(p);
}
inline quint32 u32(const uchar* p) {
    return qFromLittleEndian<quint32>(p);
}
inline qint32 s32(const uchar* p) {
    return qFromLittleEndian<qint32>(p);
}
inline float f32(const uchar* p) {
    return qFromLittleEndian<float>(p);
}

} // namespace bytes
