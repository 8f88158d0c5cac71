#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// The report on disk. It keeps the absolute path it was given at construction, so later
// changes of the working directory do not move it.
class ReportFile {
public:
    ReportFile() = default;
    explicit ReportFile(const QString &path);

    const QString &path() const;

    // Creates or empties the file and writes the block. Throws InOutError.
    void writeHeader(const QByteArray &block) const;

    // Reads the file, turns every line break into CR LF, adds the items and puts the result
    // in place of the old file only once it is completely on disk.
    // Throws FileOpenError, FileCreateError or StreamError; on failure the old file is intact.
    void append(const QByteArray &items) const;

private:
    QString m_path;
};

} // namespace kv
