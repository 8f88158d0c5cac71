#pragma once

#include <QByteArray>
#include <QString>

namespace kv {

// The report on disk. It keeps the absolute path it was given at construction, so later
// changes of the working directory do not move it. Each step takes the lock on the report's
// folder first, so the steps of several Kvetchpad programs on one report follow one another;
// a step that waits for it too long fails as if another program held the file.
class ReportFile {
public:
    ReportFile() = default;
    explicit ReportFile(const QString &path);

    const QString &path() const;

    // Replaces the file by one holding only the block, keeping a non-empty former report as
    // "<name>.bak" beside it. Throws InOutError; on failure the old file is intact.
    void writeHeader(const QByteArray &block) const;

    // Reads the file, turns every line break into CR LF, adds the items and puts the result
    // in place of the old file only once it is completely on disk.
    // Throws FileOpenError, FileCreateError or StreamError; on failure the old file is intact.
    void append(const QByteArray &items) const;

private:
    QString m_path;
};

} // namespace kv
