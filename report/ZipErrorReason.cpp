/*
 * Turns a libzip error into text the tester can read: a system error number, when libzip carries
 * one, goes to errorReason(), and otherwise the kind of libzip error picks a sentence.
 */
#include "report/ZipErrorReason.h"

#include "base/ErrorReason.h"

namespace kv::ZipErrorReason {

QString of(const zip_error_t &error)
{
    const int system = zip_error_code_system(&error);
    // Both tests are needed: the number means an errno only for kinds of type ZIP_ET_SYS, and a 0
    // there names no reason. ZIP_ER_READ with EIO is told by EIO, while ZIP_ER_READ with 0 falls
    // through to the switch.
    if (zip_error_system_type(&error) == ZIP_ET_SYS && system != 0)
        return errorReason(system);
    switch (zip_error_code_zip(&error)) {
    case ZIP_ER_MEMORY: return QStringLiteral("Недостаточно памяти");
    case ZIP_ER_READ: return QStringLiteral("Ошибка чтения");
    case ZIP_ER_WRITE: return QStringLiteral("Ошибка записи");
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: return QStringLiteral("Ошибка перехода по файлу");
    case ZIP_ER_ZLIB: return QStringLiteral("Ошибка сжатия");
    case ZIP_ER_EXISTS: return QStringLiteral("В архиве уже есть файл с таким именем");
    case ZIP_ER_CHANGED: return QStringLiteral("Файл изменился во время упаковки");
    case ZIP_ER_EOF: return QStringLiteral("Файл оказался короче, чем был");
    case ZIP_ER_CANCELLED: return QStringLiteral("Упаковка прервана");
    default: return QStringLiteral("Ошибка библиотеки архивов %1").arg(zip_error_code_zip(&error));
    }
}

} // namespace kv::ZipErrorReason
