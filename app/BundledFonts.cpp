#include "app/ProgramFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>

namespace kv {

ProgramFonts::ProgramFonts() = default;

ProgramFonts::~ProgramFonts() = default;

// A font file that does not load leaves the windows on the system's sans, as a folder without
// the fonts does: the program works all the same.
void ProgramFonts::ready()
{
    const QDir fonts(QCoreApplication::applicationDirPath() + QStringLiteral("/fonts"));
    for (const QString &name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
}

} // namespace kv
