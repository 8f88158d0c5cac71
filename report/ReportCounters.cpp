#include "report/ReportCounters.h"

namespace kv {

void ReportCounters::count(int severityIndex)
{
    ++bugtotal;
    switch (severityIndex) {
    case 0: ++nitpickcount; break;
    case 1: ++minorcount; break;
    case 2: ++ordinarycount; break;
    case 3: ++seriouscount; break;
    case 4: ++fatalcount; break;
    default: break;
    }
}

const QStringList &severityTexts()
{
    static const QStringList texts{
        QStringLiteral("Я придираюсь"),
        QStringLiteral("Мелкая ошибка"),
        QStringLiteral("Надо исправить"),
        QStringLiteral("Обязательно исправить"),
        QStringLiteral("Фатальный баг!"),
    };
    return texts;
}

} // namespace kv
