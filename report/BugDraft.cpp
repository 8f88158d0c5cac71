/*
 * Turns a BugDraft into the bytes of its draft file and back, and computes the SHA-256 checksums
 * that tie a draft to its picture and clip. encode() picks version 2, 3 or 4 by the clip data
 * present, appends the parts in a fixed order and seals them with a checksum line. decode() checks
 * that seal first, then has Reader consume the same parts in the same order, so the two must
 * change together. A draft is handed out only after the whole input has passed.
 */
#include "report/BugDraft.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

#include <climits>
#include <iterator>

namespace kv {

namespace {

constexpr QByteArrayView magic("Kvetchpad bug draft 2\n");
// Version 3 adds the checksum of the bug's saved clip; a draft without one is still written as
// version 2, which every earlier program continues.
constexpr QByteArrayView version3Magic("Kvetchpad bug draft 3\n");
// Version 4 adds the regions its clip is blurred in; a clip without them is still version 3.
constexpr QByteArrayView version4Magic("Kvetchpad bug draft 4\n");
constexpr QByteArrayView version1Magic("Kvetchpad bug draft 1\n");
// Version 1 stored the severity list's position, in the list as it was then.
constexpr const char *version1Severities[] = {"nitpick", "minor", "ordinary", "serious", "fatal"};
constexpr QByteArrayView checksumKey("sha256 ");
// The last line's whole length: 7 for checksumKey, 64 hex digits and the line break, 72 bytes.
// decode() cuts the tail off by this length, so it must follow checksumKey.
constexpr qsizetype checksumLine = 7 + 64 + 1;
// Ten digits reach at most 9,999,999,999, which a qint64 holds, so number() needs no overflow
// check.
constexpr int maxNumberDigits = 10;

// Low byte first on every machine, without a byte order mark: U+042F becomes 2F 04.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

QString fromUtf16le(QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
    return text;
}

void putNumber(QByteArray &out, QByteArrayView key, qint64 value)
{
    out += key;
    out += ' ';
    out += QByteArray::number(value);
    out += '\n';
}

// The count goes first, so the bytes may hold line breaks of their own: the path "ok" becomes
// "path 4", a line break, four bytes and a line break.
void putField(QByteArray &out, QByteArrayView key, QByteArrayView bytes)
{
    putNumber(out, key, bytes.size());
    out += bytes;
    out += '\n';
}

// Reads the draft's parts in their one order; any deviation fails the whole read.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : m_rest(bytes) {}

    // Moves on only after a match, so decode() can try one version line after another from the
    // same place.
    bool literal(QByteArrayView text)
    {
        if (!m_rest.startsWith(text))
            return false;
        m_rest = m_rest.sliced(text.size());
        return true;
    }

    // "<key> <decimal>\n": digits only, no sign, no leading zero.
    std::optional<qint64> number(QByteArrayView key)
    {
        if (!literal(key) || !literal(" "))
            return std::nullopt;
        const qsizetype end = m_rest.indexOf('\n');
        // A missing line break gives -1 and an empty number 0, both below 1. "0" passes and "07"
        // does not.
        if (end < 1 || end > maxNumberDigits || (end > 1 && m_rest.front() == '0'))
            return std::nullopt;
        qint64 value = 0;
        for (const char c : m_rest.first(end)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        m_rest = m_rest.sliced(end + 1);
        return value;
    }

    std::optional<QByteArrayView> field(QByteArrayView key)
    {
        const std::optional<qint64> size = number(key);
        // The size must be below what is left, not equal to it, since the closing line break has
        // to be there too. With "ab\n" left, 2 passes and 3 fails.
        if (!size || *size >= m_rest.size() || m_rest.at(*size) != '\n')
            return std::nullopt;
        const QByteArrayView bytes = m_rest.first(*size);
        m_rest = m_rest.sliced(*size + 1);
        return bytes;
    }

    std::optional<QString> text(QByteArrayView key)
    {
        const std::optional<QByteArrayView> bytes = field(key);
        if (!bytes || bytes->size() % 2 != 0)
            return std::nullopt;
        return fromUtf16le(*bytes);
    }

    bool atEnd() const { return m_rest.isEmpty(); }

private:
    // The unread rest, a view into the caller's bytes, which must outlive the views field()
    // returns.
    QByteArrayView m_rest;
};

// Empty passes because a bug without a pasted picture has an empty picture field; decode() itself
// refuses an empty clip checksum.
bool isChecksum(QByteArrayView text)
{
    if (text.isEmpty())
        return true;
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// At least one line of four whole numbers, each 0 to a million, apart by one space.
bool isRegions(QByteArrayView text)
{
    if (text.isEmpty() || !text.endsWith('\n'))
        return false;
    // Without taking off the last line break, split() would give an empty last line, which fails
    // the count of four.
    for (const QByteArray &line : text.chopped(1).toByteArray().split('\n')) {
        const QList<QByteArray> numbers = line.split(' ');
        if (numbers.size() != 4)
            return false;
        for (const QByteArray &number : numbers) {
            bool ok = false;
            const int value = number.toInt(&ok);
            // Writing the value back refuses spellings that toInt() accepts, such as "+5" or
            // "007".
            if (!ok || value < 0 || value > 1'000'000 || number != QByteArray::number(value))
                return false;
        }
    }
    return true;
}

} // namespace

QByteArray BugDraft::checksumOf(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray BugDraft::checksumOfFile(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QByteArray BugDraft::encode() const
{
    QByteArray out;
    const QByteArray description16 = utf16le(description);
    const QByteArray path16 = utf16le(screenshotPath);
    out.reserve(magic.size() + description16.size() + path16.size() + 256);
    // Regions without a clip are not written, so such a draft is decoded with clipBlur empty.
    const bool blurred = !clipChecksum.isEmpty() && !clipBlur.isEmpty();
    out += clipChecksum.isEmpty() ? magic : blurred ? version4Magic : version3Magic;
    putField(out, "list", utf16le(listNumber));
    putNumber(out, "ordinal", ordinal);
    putField(out, "severity", severityInfo(severity).key);
    putField(out, "description", description16);
    putField(out, "path", path16);
    putField(out, "picture", pictureChecksum);
    if (!clipChecksum.isEmpty())
        putField(out, "clip", clipChecksum);
    if (blurred)
        putField(out, "blur", clipBlur);
    // Taken before checksumKey is appended: it covers the version line and the fields, the span
    // decode() calls body.
    const QByteArray checksum = checksumOf(out);
    out += checksumKey;
    out += checksum;
    out += '\n';
    return out;
}

std::optional<BugDraft> BugDraft::decode(QByteArrayView bytes)
{
    if (bytes.size() < magic.size() + checksumLine || bytes.size() > maxBytes)
        return std::nullopt;
    const QByteArrayView body = bytes.first(bytes.size() - checksumLine);
    const QByteArrayView tail = bytes.last(checksumLine);
    if (!tail.startsWith(checksumKey) || !tail.endsWith("\n")
        || tail.sliced(checksumKey.size(), 64) != checksumOf(body))
        return std::nullopt;

    Reader read(body);
    const bool version1 = read.literal(version1Magic);
    const bool version4 = !version1 && read.literal(version4Magic);
    const bool version3 = version4 || (!version1 && read.literal(version3Magic));
    if (!version1 && !version3 && !read.literal(magic))
        return std::nullopt;
    BugDraft draft;
    // Each read runs only if the one before it succeeded, so a picture that was read implies the
    // list, ordinal, severity, description and path; the check below need not name them all.
    const std::optional<QString> list = read.text("list");
    const std::optional<qint64> ordinal = list ? read.number("ordinal") : std::nullopt;
    std::optional<Severity> severity;
    if (ordinal && version1) {
        const std::optional<qint64> index = read.number("severity");
        // Index 3 gives "serious"; an index past the list leaves the severity unset, which stops
        // the reads after it.
        if (index && *index < qint64(std::size(version1Severities)))
            severity = severityForKey(version1Severities[*index]);
    } else if (ordinal) {
        if (const std::optional<QByteArrayView> key = read.field("severity"))
            severity = severityForKey(*key);
    }
    const std::optional<QString> description = severity ? read.text("description") : std::nullopt;
    const std::optional<QString> path = description ? read.text("path") : std::nullopt;
    const std::optional<QByteArrayView> picture = path ? read.field("picture") : std::nullopt;
    // A version without this field gets an empty view instead, so that no value here means a
    // failed read.
    const std::optional<QByteArrayView> clip =
        picture && version3 ? read.field("clip") : std::optional<QByteArrayView>(QByteArrayView());
    const std::optional<QByteArrayView> blur =
        clip && version4 ? read.field("blur") : std::optional<QByteArrayView>(QByteArrayView());
    if (!ordinal || !picture || !clip || !blur)
        return std::nullopt;
    // The ordinal is compared as a qint64 before int() narrows it, since ten digits can exceed
    // INT_MAX.
    if (!read.atEnd() || *ordinal < 1 || *ordinal > INT_MAX || !isChecksum(*picture) || !isChecksum(*clip)
        || (version3 && clip->isEmpty()) || (version4 && !isRegions(*blur)))
        return std::nullopt;
    draft.listNumber = *list;
    draft.ordinal = int(*ordinal);
    draft.severity = *severity;
    draft.description = *description;
    draft.screenshotPath = *path;
    draft.pictureChecksum = picture->toByteArray();
    draft.clipChecksum = clip->toByteArray();
    draft.clipBlur = blur->toByteArray();
    return draft;
}

} // namespace kv
