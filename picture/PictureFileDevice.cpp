/*
 * Serves Qt's readers from a file held elsewhere: unbuffered, so readData reads straight at pos(),
 * with PictureFile's errors turned into -1.
 */
#include "picture/PictureFileDevice.h"

#include "picture/PictureFile.h"

namespace kv {

PictureFileDevice::PictureFileDevice(const PictureFile &file) : m_file(file)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 PictureFileDevice::size() const
{
    return m_file.size();
}

qint64 PictureFileDevice::readData(char *data, qint64 maxSize)
{
    qint64 got = 0;
    if (m_file.readAt(pos(), data, maxSize, got) != 0)
        return -1;
    return got;
}

} // namespace kv
