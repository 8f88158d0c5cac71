#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kv {

class HeldFolder;

// The bug's replay clip on its way into the draft. The recorder writes it under the draft's
// part name beside the report; only a whole clip takes the draft's clip name, so a kill while
// it is written leaves nothing a later run could take for the bug's clip.
class ClipStaging {
public:
    ClipStaging(const HeldFolder &folder, QByteArrayView reportName);

    // Where the recorder writes the clip.
    QString partPath() const;
    // Removes a part that a kill cut short or that is no longer wanted; a missing one is no
    // failure.
    void discardPart() const;
    // Gives the whole part the draft's clip name, replacing a clip staged before, and returns
    // once the name is on disk. Throws Failure ("Клип не сохранён: " and the system's reason),
    // with the part removed.
    void take() const;

private:
    const HeldFolder &m_folder;
    QByteArray m_part;
    QByteArray m_staged;
};

} // namespace kv
