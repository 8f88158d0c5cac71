#pragma once

#include <QIODevice>

namespace kv {

class PictureFile;

// A picture file as a read-only, random-access QIODevice, for Qt's readers that take the
// bytes they need from a device instead of the whole file.
class PictureFileDevice final : public QIODevice {
public:
    explicit PictureFileDevice(const PictureFile &file);

    bool isSequential() const override { return false; }
    qint64 size() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const PictureFile &m_file;
};

} // namespace kv
