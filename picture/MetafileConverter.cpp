#include "picture/MetafileConverter.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

namespace kv::MetafileConverter {

namespace {

constexpr quint32 emrHeader = 1;
constexpr quint32 emrEof = 14;
constexpr int signatureOffset = 40;

DecodeStatus tooManyRecords(qint64 limit)
{
    return DecodeStatus::failed(DecodeStatus::Kind::OverBudget, 0,
                                QStringLiteral("more than %1 records").arg(limit));
}

DecodeStatus overBudget()
{
    return DecodeStatus::failed(DecodeStatus::Kind::OverBudget);
}

DecodeStatus refused(int code)
{
    return DecodeStatus::failed(DecodeStatus::Kind::LibraryError, code);
}

// Counts the records up to the end record or the end of the data, stopping as soon as the
// budget is passed; what libemf2svg makes of a broken chain is its own affair.
qint64 enhancedRecords(const QByteArray &data, qint64 limit)
{
    qint64 records = 0;
    qsizetype at = 0;
    while (at + 8 <= data.size() && records <= limit) {
        const quint32 type = qFromLittleEndian<quint32>(data.constData() + at);
        const quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        ++records;
        if (type == emrEof || size < 8 || qint64(size) > data.size() - at)
            break;
        at += qsizetype(size);
    }
    return records;
}

// libwmf calls this now and then while it scans and plays; non-zero makes it stop.
int stopWhenLate(void *context, float)
{
    return static_cast<const CpuDeadline *>(context)->hasExpired() ? 1 : 0;
}

// Where libwmf writes the drawing. Its own memory stream grows by a fixed step and copies the
// whole text at each step; this one grows in proportion and takes nothing past the budget, so a
// large drawing neither costs time in copies nor memory beyond what may be kept.
struct SvgSink {
    QByteArray text;
    qint64 limit = 0;
    bool overflowed = false;
    bool outOfMemory = false;

    // Called from C: nothing may be thrown through libwmf.
    static int append(char *piece, void *context) noexcept
    {
        auto *sink = static_cast<SvgSink *>(context);
        const qsizetype length = qstrlen(piece);
        if (sink->outOfMemory)
            return EOF;
        if (sink->overflowed || sink->text.size() + length > sink->limit) {
            sink->overflowed = true;
            return 0;
        }
        try {
            sink->text.append(piece, length);
        } catch (const std::bad_alloc &) {
            sink->outOfMemory = true;
            return EOF;
        }
        return 0;
    }

    static int rewind(void *context) noexcept
    {
        auto *sink = static_cast<SvgSink *>(context);
        sink->text.clear();
        sink->overflowed = false;
        return 0;
    }
};

class WmfSession {
public:
    WmfSession() = default;
    ~WmfSession()
    {
        if (api)
            wmf_api_destroy(api);
    }
    WmfSession(const WmfSession &) = delete;
    WmfSession &operator=(const WmfSession &) = delete;
    wmfAPI *api = nullptr;
};

// libwmf trusts the sizes a file states: a record that claims gigabytes makes it allocate
// gigabytes, and a maximum record size smaller than the real records lets it read past its
// buffer. Only a file whose records chain up to the end reaches it, with the header's sizes
// set to what the records really take and an end record where the file has none.
std::optional<QByteArray> wellFormedWindowsMetafile(const QByteArray &data, qint64 &records)
{
    constexpr qsizetype headerSize = 18;
    const qsizetype start = qFromLittleEndian<quint32>(data.constData()) == 0x9AC6CDD7u ? 22 : 0;
    if (data.size() < start + headerSize)
        return std::nullopt;
    QByteArray file = data;
    qsizetype at = start + headerSize;
    quint32 largest = 3;
    bool ended = false;
    while (!ended && at + 6 <= file.size()) {
        const quint32 words = qFromLittleEndian<quint32>(file.constData() + at);
        const quint16 function = qFromLittleEndian<quint16>(file.constData() + at + 4);
        if (words < 3 || qint64(words) * 2 > file.size() - at)
            return std::nullopt;
        largest = qMax(largest, words);
        ++records;
        at += qsizetype(words) * 2;
        ended = function == 0;
    }
    file.truncate(at);
    if (!ended)
        file.append("\x03\x00\x00\x00\x00\x00", 6);
    char *header = file.data() + start;
    qToLittleEndian<quint32>(quint32((file.size() - start) / 2), header + 6);
    qToLittleEndian<quint32>(largest, header + 12);
    return file;
}

} // namespace

Kind kindOf(const QByteArray &data)
{
    if (data.size() >= signatureOffset + 4 && qFromLittleEndian<quint32>(data.constData()) == emrHeader &&
        data.mid(signatureOffset, 4) == " EMF")
        return Kind::Enhanced;
    return Kind::Windows;
}

DecodeStatus enhancedToSvg(const QByteArray &data, const Budget &budget, QByteArray &svg)
{
    if (const qint64 records = enhancedRecords(data, budget.records); records > budget.records)
        return tooManyRecords(budget.records);
    QByteArray contents = data;
    generatorOptions options{};
    char nameSpace[] = "svg";
    options.nameSpace = nameSpace;
    options.svgDelimiter = true;
    options.emfplus = true;
    char *out = nullptr;
    size_t length = 0;
    const int converted = emf2svg(contents.data(), size_t(contents.size()), &out, &length, &options);
    DecodeStatus status;
    if (!converted || !out || length == 0)
        status = refused(converted);
    else if (budget.deadline.hasExpired() || qint64(length) > budget.outputBytes)
        status = overBudget();
    else
        svg = QByteArray(out, qsizetype(length));
    std::free(out);
    return status;
}

DecodeStatus windowsToSvg(const QByteArray &data, const Budget &budget, QByteArray &svg)
{
    qint64 records = 0;
    const std::optional<QByteArray> wellFormed = wellFormedWindowsMetafile(data, records);
    if (!wellFormed)
        return refused(wmf_E_BadFormat);
    if (records > budget.records)
        return tooManyRecords(budget.records);
    QByteArray contents = *wellFormed;
    WmfSession session;
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (const wmf_error_t created = wmf_api_create(&session.api, flags, &options); created != wmf_E_None)
        return refused(created);
    CpuDeadline deadline = budget.deadline;
    wmf_status_function(session.api, &deadline, stopWhenLate);
    if (const wmf_error_t opened = wmf_mem_open(session.api, reinterpret_cast<unsigned char *>(contents.data()),
                                                long(contents.size()));
        opened != wmf_E_None)
        return refused(opened);
    wmfD_Rect box{};
    if (const wmf_error_t scanned = wmf_scan(session.api, 0, &box); scanned != wmf_E_None)
        return scanned == wmf_E_UserExit ? overBudget() : refused(scanned);

    wmf_svg_t *device = WMF_SVG_GetData(session.api);
    static char description[] = "Kvetchpad";
    device->Description = description;
    device->bbox = box;
    unsigned int width = 0, height = 0;
    if (const wmf_error_t sized = wmf_display_size(session.api, &width, &height, 96, 96); sized != wmf_E_None)
        return refused(sized);
    device->width = width;
    device->height = height;
    device->flags |= WMF_SVG_INLINE_IMAGES;

    SvgSink sink;
    sink.limit = budget.outputBytes;
    wmfStream stream{&sink, &SvgSink::append, &SvgSink::rewind};
    device->out = &stream;
    const wmf_error_t played = wmf_play(session.api, 0, &box);
    device->out = nullptr;
    if (sink.outOfMemory)
        return refused(wmf_E_InsMem);
    if (played == wmf_E_UserExit || (played == wmf_E_None && sink.overflowed))
        return overBudget();
    if (played != wmf_E_None || sink.text.isEmpty())
        return refused(played);
    svg = std::move(sink.text);
    return {};
}

} // namespace kv::MetafileConverter
