#include "base/FolderTemporaries.h"

#include "base/FileDescriptor.h"

#include <QRandomGenerator>

#include <cerrno>

namespace kv::FolderTemporaries {

namespace {

constexpr QByteArrayView prefix(".~kvetchpad-");
constexpr QByteArrayView suffix(".tmp");
constexpr qsizetype letters = 12;
constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

QByteArray randomName()
{
    QByteArray name = prefix.toByteArray();
    // sizeof counts the terminating null, so the bound is 36 and the null is never drawn.
    for (qsizetype i = 0; i < letters; ++i)
        name += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return name + suffix.toByteArray();
}

bool isNameLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

int create(int folder, FileDescriptor &file, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = randomName();
        const int err = file.openAt(folder, candidate.constData(), OpenMode::CreateNew);
        if (err == EEXIST)
            continue;
        if (err)
            return err;
        // Another program's clean-up may meet the file between its creation and this lock; it
        // then removes it, and this step fails on its rename and can be repeated.
        (void)file.tryLock();
        name = std::move(candidate);
        return 0;
    }
    return EEXIST;
}

bool isTemporaryName(QByteArrayView entry)
{
    // The length must be exactly 12 + 12 + 4 = 28 bytes, which also keeps sliced() below in range.
    if (entry.size() != prefix.size() + letters + suffix.size() || !entry.startsWith(prefix)
        || !entry.endsWith(suffix))
        return false;
    for (const char c : entry.sliced(prefix.size(), letters)) {
        if (!isNameLetter(c))
            return false;
    }
    return true;
}

} // namespace kv::FolderTemporaries
