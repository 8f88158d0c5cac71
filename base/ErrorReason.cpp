/*
 * Translates an error number into a short Russian reason to show to the user. Known errno values
 * have a fixed text; the rest fall to the default branch, which handles Windows codes carried in
 * the same int and otherwise shows the number itself.
 */
#include "base/ErrorReason.h"

#include "base/SystemError.h"

#include <cerrno>

namespace kv {

QString errorReason(int err)
{
    switch (err) {
    case ENOENT: return QStringLiteral("Нет такого файла или папки");
    case EEXIST: return QStringLiteral("Файл с таким именем уже есть");
    case EACCES: return QStringLiteral("Доступ запрещён");
    case EPERM: return QStringLiteral("Операция не разрешена");
    case EROFS: return QStringLiteral("Диск доступен только для чтения");
    case ENOSPC: return QStringLiteral("На диске нет места");
#ifdef EDQUOT // the C library of Windows has no quotas
    case EDQUOT: return QStringLiteral("Превышена дисковая квота");
#endif
    case EFBIG: return QStringLiteral("Файл слишком велик");
    case EIO: return QStringLiteral("Ошибка ввода-вывода");
    case EISDIR: return QStringLiteral("Это папка");
    case ENOTDIR: return QStringLiteral("Часть пути — не папка");
    case ELOOP: return QStringLiteral("Слишком много уровней ссылок");
    case ENAMETOOLONG: return QStringLiteral("Слишком длинное имя файла");
    case EMFILE: return QStringLiteral("Программа открыла слишком много файлов");
    case ENFILE: return QStringLiteral("В системе открыто слишком много файлов");
    case ENOMEM: return QStringLiteral("Недостаточно памяти");
    case EBUSY: return QStringLiteral("Устройство или файл заняты");
    case ETXTBSY: return QStringLiteral("Файл занят");
    case EXDEV: return QStringLiteral("Файлы на разных дисках");
    case EMLINK: return QStringLiteral("У файла слишком много имён");
    case ENXIO: return QStringLiteral("Нет такого устройства или адреса");
    case ENODEV: return QStringLiteral("Нет такого устройства");
    case EINVAL: return QStringLiteral("Недопустимый аргумент");
    // On Linux ENOTSUP has the same value, so a case of its own would be a duplicate label and not
    // compile.
    case EOPNOTSUPP: return QStringLiteral("Файловая система этого не поддерживает");
    case ENOSYS: return QStringLiteral("Система этого не поддерживает");
    // EWOULDBLOCK is the same number on Linux and is covered by this case.
    case EAGAIN: return QStringLiteral("Ресурс временно недоступен");
    case EBADF: return QStringLiteral("Файл не открыт");
    case ENOTCONN: return QStringLiteral("Нет связи с диском");
#ifdef ESTALE
    case ESTALE: return QStringLiteral("Файл на сетевом диске больше недоступен");
#endif
    case ETIMEDOUT: return QStringLiteral("Время ожидания истекло");
    default:
        // Reached only when no errno case matched, so those take precedence over Windows codes.
        if (SystemError::isWindowsCode(err)) {
            const int code = SystemError::windowsCode(err);
            // Both codes share one text. Any other is shown as Windows numbers it, not as the
            // packed value: code 5 gives "Системная ошибка 5".
            if (code == 32 || code == 33)
                return QStringLiteral("Файл занят другой программой");
            return QStringLiteral("Системная ошибка %1").arg(code);
        }
        // Also takes 0, which has no case of its own and gives "Системная ошибка 0"; callers
        // should ask only after a failure.
        return QStringLiteral("Системная ошибка %1").arg(err);
    }
}

} // namespace kv
