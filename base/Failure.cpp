/*
 * Composes the texts the tester reads when an operation fails. Each exception class builds its
 * whole message in its constructor and hands it to Failure, which keeps it as a QString beside the
 * narrow copy in std::runtime_error. A catch block gets the text back through
 * currentFailureMessage().
 */
#include "base/Failure.h"

#include "base/SystemError.h"

#include <cerrno>

namespace kv {

Failure::Failure(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message)
{
}

InOutError::InOutError(int code) : Failure(textFor(code)), m_code(code) {}

QString InOutError::textFor(int code)
{
    switch (code) {
    case 2: return QStringLiteral("File not found");
    case 3: return QStringLiteral("Invalid filename");
    case 4: return QStringLiteral("Too many open files");
    case 5: return QStringLiteral("File access denied");
    default: return QStringLiteral("I/O error %1").arg(code);
    }
}

// Folds errno values into the codes textFor() has words for: ENOENT gives 2, which reads "File not
// found". A full disk, a spent quota and a file too large share 112, which reads "I/O error 112".
int InOutError::codeForErrno(int err)
{
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case EROFS:
    case ETXTBSY: return 5;
    case ENOSPC:
#ifdef EDQUOT // the C library of Windows has no quotas
    case EDQUOT:
#endif
    case EFBIG: return 112;
    default:
#ifdef Q_OS_WIN
        // The system's own number, as every other Windows program names it.
        if (const int code = SystemError::windowsCode(err))
            return code;
#endif
        return err;
    }
}

FileOpenError::FileOpenError(const QString &absolutePath, int err)
    : Failure(QStringLiteral("Cannot open file \"%1\". %2").arg(absolutePath, systemErrorText(err)))
{
}

FileCreateError::FileCreateError(const QString &absolutePath, int err)
    : Failure(QStringLiteral("Cannot create file \"%1\". %2").arg(absolutePath, systemErrorText(err)))
{
}

FolderGoneError::FolderGoneError(const QString &folderPath, Reason reason)
    : Failure(reason == Reason::Removed
                  ? QStringLiteral("Папка отчёта \"%1\" больше не существует").arg(folderPath)
                  : QStringLiteral("Папка отчёта \"%1\" перемещена или заменена").arg(folderPath))
{
}

StreamError StreamError::writeError() { return StreamError(QStringLiteral("Stream write error")); }
StreamError StreamError::readError() { return StreamError(QStringLiteral("Stream read error")); }

QString systemErrorText(int err)
{
    QString text = SystemError::description(err);
    qsizetype end = text.size();
    // Only the tail is cut: "Access is denied.\r\n" becomes "Access is denied", while a period
    // inside the text stays.
    while (end > 0) {
        const QChar c = text.at(end - 1);
        if (c != u' ' && c != u'\r' && c != u'\n' && c != u'.' && c != u'\t')
            break;
        --end;
    }
    text.truncate(end);
    return text;
}

QString currentFailureMessage()
{
    // Rethrows the exception in hand to sort it by type; with none in hand, `throw;` ends the
    // program. Failure must be caught before its base std::exception, or its UTF-8 what() would be
    // read in the local encoding.
    try {
        throw;
    } catch (const Failure &failure) {
        return failure.message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace kv
