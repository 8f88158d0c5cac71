#include "replay/ClipWriter.h"

#include "base/Failure.h"
#include "base/FileDescriptor.h"
#include "base/Files.h"
#include "base/NativeName.h"
#include "base/NewFile.h"
#include "replay/DescriptorIo.h"

#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <cstring>

namespace kv {

namespace {

constexpr AVRational micros{1, 1'000'000};

[[noreturn]] void fail(const QString &why)
{
    throw Failure(QStringLiteral("Клип не записан: %1").arg(why));
}

[[noreturn]] void failLibav(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    fail(QString::fromUtf8(text));
}

void check(int code)
{
    if (code < 0)
        failLibav(code);
}

struct Muxer {
    AVFormatContext *format = nullptr;
    AVPacket *packet = av_packet_alloc();
    ~Muxer()
    {
        av_packet_free(&packet);
        avformat_free_context(format);
    }
};

AVStream *addSound(AVFormatContext *format, const ClipSound &sound)
{
    AVStream *stream = avformat_new_stream(format, nullptr);
    if (!stream)
        failLibav(AVERROR(ENOMEM));
    AVCodecParameters *codec = stream->codecpar;
    codec->codec_type = AVMEDIA_TYPE_AUDIO;
    codec->codec_id = AV_CODEC_ID_AAC;
    codec->sample_rate = sound.sampleRate;
    av_channel_layout_default(&codec->ch_layout, sound.channels);
    codec->frame_size = 1024;
    codec->extradata = static_cast<uint8_t *>(av_mallocz(size_t(sound.extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata)
        failLibav(AVERROR(ENOMEM));
    std::memcpy(codec->extradata, sound.extradata.constData(), size_t(sound.extradata.size()));
    codec->extradata_size = int(sound.extradata.size());
    stream->time_base = AVRational{1, sound.sampleRate};
    return stream;
}

void writeSound(Muxer &m, const AVStream &stream, const EncodedPacket &source, std::int64_t start)
{
    check(av_new_packet(m.packet, int(source.data.size())));
    std::memcpy(m.packet->data, source.data.constData(), size_t(source.data.size()));
    m.packet->stream_index = stream.index;
    m.packet->pts = av_rescale_q(source.pts - start, micros, stream.time_base);
    m.packet->dts = m.packet->pts;
    m.packet->duration = av_rescale_q(source.duration, micros, stream.time_base);
    m.packet->flags |= AV_PKT_FLAG_KEY;
    const int written = av_interleaved_write_frame(m.format, m.packet);
    av_packet_unref(m.packet);
    check(written);
}

// Writes the MP4 into `file`, which this program holds open (`name` is the one it will get). The
// index is moved in front at the end, which reads the file back through the same descriptor.
void mux(const ReplayClip &clip, const FileDescriptor &file, const QByteArray &name)
{
    Muxer m;
    if (!m.packet)
        failLibav(AVERROR(ENOMEM));
    check(avformat_alloc_output_context2(&m.format, nullptr, "mp4", nullptr));
    AVStream *stream = avformat_new_stream(m.format, nullptr);
    if (!stream)
        failLibav(AVERROR(ENOMEM));
    AVCodecParameters *codec = stream->codecpar;
    codec->codec_type = AVMEDIA_TYPE_VIDEO;
    codec->codec_id = AV_CODEC_ID_H264;
    codec->width = clip.size.width();
    codec->height = clip.size.height();
    codec->extradata = static_cast<uint8_t *>(av_mallocz(size_t(clip.extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata)
        failLibav(AVERROR(ENOMEM));
    std::memcpy(codec->extradata, clip.extradata.constData(), size_t(clip.extradata.size()));
    codec->extradata_size = int(clip.extradata.size());
    stream->time_base = AVRational{1, 90'000};
    AVStream *sound = clip.sound.isEmpty() ? nullptr : addSound(m.format, clip.sound);
    m.format->url = av_strdup(name.constData());
    DescriptorIo io(m.format, file);
    if (!m.format->pb)
        failLibav(AVERROR(ENOMEM));

    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int headerResult = avformat_write_header(m.format, &options);
    av_dict_free(&options);
    check(headerResult);

    // Times count from the clip's start: the packets before it, from the key frame the decoder
    // needs, have negative times, which the MP4's edit list leaves out of what is shown.
    const std::int64_t start = clip.startMicros;
    qsizetype nextSound = 0;
    for (qsizetype i = 0; i < clip.packets.size(); ++i) {
        const EncodedPacket &source = *clip.packets.at(i);
        check(av_new_packet(m.packet, int(source.data.size())));
        std::memcpy(m.packet->data, source.data.constData(), size_t(source.data.size()));
        m.packet->stream_index = 0;
        m.packet->pts = av_rescale_q(source.pts - start, micros, stream->time_base);
        m.packet->dts = av_rescale_q(source.dts - start, micros, stream->time_base);
        const std::int64_t until = i + 1 < clip.packets.size() ? clip.packets.at(i + 1)->pts : clip.endMicros;
        m.packet->duration = av_rescale_q(until - start, micros, stream->time_base) - m.packet->pts;
        if (source.key)
            m.packet->flags |= AV_PKT_FLAG_KEY;
        // The muxer puts picture and sound of the same moment next to each other in the file.
        const int written = av_interleaved_write_frame(m.format, m.packet);
        av_packet_unref(m.packet);
        check(written);
        while (sound && nextSound < clip.sound.packets.size()
               && (i + 1 == clip.packets.size() || clip.sound.packets.at(nextSound)->pts < until))
            writeSound(m, *sound, *clip.sound.packets.at(nextSound++), start);
    }
    check(av_write_trailer(m.format));
    check(io.release());
}

} // namespace

void ClipWriter::write(const ReplayClip &clip, const QString &path)
{
    if (clip.isEmpty())
        fail(QStringLiteral("в буфере нет ни одного кадра"));
    const QFileInfo info(path);
    const QByteArray name = NativeName::encode(info.fileName());
    FileDescriptor folder;
    if (int err = folder.open(NativeName::encode(info.absolutePath()).constData(), OpenMode::Folder))
        fail(systemErrorText(err));
    // Checked before the work as well as by the name's taking, which is what guarantees it.
    FileIdentity existing;
    if (Files::identityAt(folder.get(), name.constData(), existing) == 0)
        fail(systemErrorText(EEXIST));

    // The file has no name, or a temporary one, until it is complete: a kill leaves no partial
    // clip under the name.
    NewFile file(folder.get());
    if (int err = file.create())
        fail(systemErrorText(err));
    mux(clip, file.file(), name);
    if (int err = file.file().sync())
        fail(systemErrorText(err));
    if (int err = file.giveName(name))
        fail(systemErrorText(err));
    // A name that may not survive a power cut is no clip: the caller is told, and nothing stays.
    if (int err = Files::syncFolder(folder.get()); err && err != EINVAL) {
        (void)Files::remove(folder.get(), name.constData());
        fail(systemErrorText(err));
    }
}

} // namespace kv
