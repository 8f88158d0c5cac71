// Loading a large screenshot for the screenshot area (256 x 240): our picture layer against
// the plain way of an image viewer (decode whole, then scale), against Qt's own QImageReader
// and against the decoder's own best (libjpeg at 1/8 scale; libpng decoding every row).
// Metafiles: a drawing of 40,000 line records against Qt Svg drawing the same lines from an SVG
// file, and a file of 10^6 records (refused by the budget) against merely reading it. Each case
// also reports the peak memory it adds, measured once in a fresh run of this program; the
// summary prints the ratios.
//
// The picture dialog: 30 screenshots of 3840 x 2160 walked through with the arrow key at the
// keyboard's repeat rate. The longest stall of the user-interface thread is the longest gap
// between the beats of a 5 ms timer, less the 5 ms; the last selection's preview is timed from
// its key press to the pane drawn with it, against decoding that file alone at the pane's size
// (the same budget; the median of three), in the same run.
//
// A pick in the bug entry window: "Выбрать скриншот", the 3840 x 2160 screenshot confirmed in
// the dialog. The longest stall of the user-interface thread (the same 5 ms beat) from the
// dialog's closing until the picture area has drawn the picture, and that time against loading
// the file alone within the picker's budget and drawing it into the area (the median of three),
// in the same run.
//
//   bench_picture [--benchmark_min_time=2] [--benchmark_filter=DialogWalk|DialogPick]

#include "base/Failure.h"
#include "picture/Picture.h"
#include "ui/Unit1.h"
#include "widgets/TImage.h"
#include "widgets/FittedPictureView.h"
#include "widgets/PicturePreviewPane.h"
#include "widgets/TOpenPictureDialog.h"
#include "MedianReporter.h"
#include "ScreenFrame.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

const char *const photoPath = "/tmp/kv-bench-photo-6000x4000-q90.jpg";
const char *const screenPath = "/tmp/kv-bench-screen-3840x2160.png";
const char *const linesEmfPath = "/tmp/kv-bench-lines-40000.emf";
const char *const linesSvgPath = "/tmp/kv-bench-lines-40000.svg";
const char *const hugeEmfPath = "/tmp/kv-bench-lines-1000000.emf";
const QSize area(256, 240);
const char *const shotsFolder = "/tmp/kv-bench-shots";
constexpr int shotCount = 30;

void makePhoto()
{
    if (QFile::exists(photoPath))
        return;
    const int width = 6000, height = 4000;
    FILE *file = std::fopen(photoPath, "wb");
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    Noise noise;
    while (info.next_scanline < info.image_height) {
        photoRow(int(info.next_scanline), width, height, noise, row.data());
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

// A game screenshot: a shaded scene with noise, and flat panels of an interface on top.
void makeScreen()
{
    if (QFile::exists(screenPath))
        return;
    const int width = 3840, height = 2160;
    FILE *file = std::fopen(screenPath, "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row(std::size_t(width) * 3);
    Noise noise;
    for (int y = 0; y < height; ++y) {
        screenRow(y, width, height, noise, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// The screenshots the dialog walks through: links to the one screenshot, so that every
// selection costs the same decoding.
void makeShots()
{
    QDir().mkpath(QString::fromLatin1(shotsFolder));
    for (int i = 0; i < shotCount; ++i) {
        const QString name = QStringLiteral("%1/shot-%2.png").arg(QString::fromLatin1(shotsFolder)).arg(i, 2, 10, QLatin1Char('0'));
        if (!QFile::exists(name) && ::link(screenPath, QFile::encodeName(name).constData()) != 0)
            QFile::copy(QString::fromLatin1(screenPath), name);
    }
}

QString shotName(int i)
{
    return QStringLiteral("%1/shot-%2.png").arg(QString::fromLatin1(shotsFolder)).arg(i, 2, 10, QLatin1Char('0'));
}

// Runs the event loop until done() holds or the time is out, looking every millisecond, so
// that the loop sleeps between events as the dialog's own loop does.
template <class Done>
bool waitUntil(Done done, int millis = 20000)
{
    if (done())
        return true;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (done() || waited.elapsed() > millis)
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

struct Walk {
    double maxStallMs = -1;
    // The same beat over an idle loop as long as the pick took: what the machine's other work
    // alone makes of it.
    double idleStallMs = -1;
    double shownMs = -1;
    double decodeMs = -1;
};

void pressDown(QWidget *list)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    QApplication::sendEvent(list, &release);
}

// One walk through the folder in the dialog, as a tester holding the arrow key does it.
Walk walkDialog()
{
    QWidget owner;
    owner.resize(900, 650);
    owner.show();
    kv::TOpenPictureDialog picker(&owner);
    Walk walk;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *list = dialog ? dialog->findChild<QListView *>(QStringLiteral("listView")) : nullptr;
        auto *files = dialog ? dialog->findChild<QFileSystemModel *>() : nullptr;
        auto *pane = dialog ? dialog->findChild<kv::PicturePreviewPane *>() : nullptr;
        if (!list || !files || !pane) {
            if (dialog)
                dialog->reject();
            return;
        }
        dialog->setDirectory(QString::fromLatin1(shotsFolder));
        const QModelIndex folder = files->index(QString::fromLatin1(shotsFolder));
        waitUntil([&] { return files->rowCount(folder) >= shotCount; });
        list->setFocus();
        list->setCurrentIndex(files->index(shotName(0)));
        waitUntil([&] { return !pane->isLoading(); });

        QElapsedTimer clock;
        clock.start();
        qint64 lastBeat = clock.nsecsElapsed();
        qint64 longestGap = 0;
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(5);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastBeat);
            lastBeat = now;
        });
        int pressed = 0;
        qint64 lastPress = 0;
        qint64 shownAt = 0;
        QTimer keys;
        keys.setTimerType(Qt::PreciseTimer);
        keys.setInterval(33);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            pressDown(list);
            if (++pressed == shotCount - 1) {
                lastPress = clock.nsecsElapsed();
                keys.stop();
            }
        });
        const QMetaObject::Connection shown = QObject::connect(pane, &kv::PicturePreviewPane::settled, [&] {
            if (pressed == shotCount - 1 && shownAt == 0) {
                pane->pictureArea()->repaint();
                shownAt = clock.nsecsElapsed();
            }
        });
        beat.start();
        lastBeat = clock.nsecsElapsed();
        keys.start();
        const bool done = waitUntil([&] { return shownAt != 0; });
        // One more beat after the last drawing, so that a stall at the very end is counted.
        waitUntil([&] { return clock.nsecsElapsed() - shownAt > 20000000; });
        beat.stop();
        QObject::disconnect(shown);
        if (done && pane->pictureArea()->picture()) {
            walk.maxStallMs = std::max(0.0, double(longestGap) / 1e6 - beat.interval());
            walk.shownMs = double(shownAt - lastPress) / 1e6;
            const QSize pixels = pane->pictureArea()->contentsRect().size() * pane->pictureArea()->devicePixelRatioF();
            std::vector<double> alone;
            for (int i = 0; i < 3; ++i) {
                QElapsedTimer clockAlone;
                clockAlone.start();
                const std::shared_ptr<kv::Picture> picture =
                    kv::Picture::load(shotName(shotCount - 1), kv::LoadBudget::preview(), pixels);
                QImage canvas(pixels, QImage::Format_ARGB32_Premultiplied);
                QPainter painter(&canvas);
                picture->drawHeld(painter, kv::FittedPictureView::fittedRect(picture->size(), canvas.rect()));
                alone.push_back(double(clockAlone.nsecsElapsed()) / 1e6);
            }
            walk.decodeMs = median(alone);
        }
        dialog->reject();
    });
    picker.Execute();
    return walk;
}

// The machine is shared, so a walk now and then loses the processor to another program: the
// figures are the medians over the walks (each walk's own longest stall, and its preview time
// against its own decoding alone), with the worst stall of all beside them.
void DialogWalk(benchmark::State &state)
{
    std::vector<double> stalls, shown, decode, ratios;
    for (auto _ : state) {
        const Walk walk = walkDialog();
        if (walk.shownMs < 0) {
            state.SkipWithError("the walk did not end with a preview");
            return;
        }
        stalls.push_back(walk.maxStallMs);
        shown.push_back(walk.shownMs);
        decode.push_back(walk.decodeMs);
        ratios.push_back(walk.shownMs / walk.decodeMs);
    }
    state.counters["stall_ms"] = median(stalls);
    state.counters["stall_worst_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["shown_ms"] = median(shown);
    state.counters["decode_ms"] = median(decode);
    state.counters["ratio"] = median(ratios);
}

// Beats every 5 ms on the user-interface thread and keeps the longest gap between two beats.
class StallWatch {
public:
    StallWatch()
    {
        m_beat.setTimerType(Qt::PreciseTimer);
        m_beat.setInterval(5);
        QObject::connect(&m_beat, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longestGap = std::max(m_longestGap, now - m_lastBeat);
            m_lastBeat = now;
        });
        m_clock.start();
    }
    void start()
    {
        m_longestGap = 0;
        m_lastBeat = m_clock.nsecsElapsed();
        m_beat.start();
    }
    // The longest stall so far, the beat's own interval left out.
    double stallMs()
    {
        m_beat.stop();
        return std::max(0.0, double(m_longestGap) / 1e6 - m_beat.interval());
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }

private:
    QElapsedTimer m_clock;
    QTimer m_beat;
    qint64 m_lastBeat = 0;
    qint64 m_longestGap = 0;
};

// One pick of the screenshot in the real bug entry window, pressed as the tester presses it.
Walk pickInWindow(TForm1 &form)
{
    Walk pick;
    StallWatch watch;
    const std::shared_ptr<kv::Picture> before = form.Image1->picture();
    qint64 closedAt = 0;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->selectFile(QString::fromLatin1(screenPath));
        // The dialog's own preview of the selection has its turn, as it has while the tester
        // moves to the Open button.
        waitUntil([] { return false; }, 50);
        watch.start();
        closedAt = watch.now();
        static_cast<QDialog *>(dialog)->accept();
    });
    form.Button1->click();
    qint64 shownAt = 0;
    const bool shown = waitUntil([&] {
        const std::shared_ptr<kv::Picture> now = form.Image1->picture();
        if (!now || now == before)
            return false;
        form.Image1->repaint();
        shownAt = watch.now();
        return true;
    });
    // One more beat after the drawing, so that a stall at the very end is counted.
    waitUntil([&] { return watch.now() - shownAt > 20000000; });
    pick.maxStallMs = watch.stallMs();
    if (!shown || closedAt == 0)
        return pick;
    pick.shownMs = double(shownAt - closedAt) / 1e6;
    watch.start();
    waitUntil([] { return false; }, int(pick.shownMs) + 20);
    pick.idleStallMs = watch.stallMs();
    std::vector<double> alone;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clockAlone;
        clockAlone.start();
        const std::shared_ptr<kv::Picture> picture = kv::Picture::load(QString::fromLatin1(screenPath));
        QImage canvas(form.Image1->size() * form.Image1->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(form.Image1->devicePixelRatioF());
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        picture->draw(painter, form.Image1->rect());
        alone.push_back(double(clockAlone.nsecsElapsed()) / 1e6);
    }
    pick.decodeMs = median(alone);
    return pick;
}

void DialogPick(benchmark::State &state)
{
    TForm1 form;
    form.show();
    waitUntil([&] { return form.isVisible(); });
    std::vector<double> stalls, idle, shown, decode, ratios;
    for (auto _ : state) {
        const Walk pick = pickInWindow(form);
        if (pick.shownMs < 0) {
            state.SkipWithError("the pick did not end with the picture shown");
            return;
        }
        stalls.push_back(pick.maxStallMs);
        idle.push_back(pick.idleStallMs);
        shown.push_back(pick.shownMs);
        decode.push_back(pick.decodeMs);
        ratios.push_back(pick.shownMs / pick.decodeMs);
    }
    state.counters["pick_stall_ms"] = median(stalls);
    state.counters["pick_stall_worst_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["pick_idle_stall_ms"] = median(idle);
    state.counters["pick_shown_ms"] = median(shown);
    state.counters["pick_decode_ms"] = median(decode);
    state.counters["pick_ratio"] = median(ratios);
}

void putU32(QByteArray &out, quint32 v)
{
    char bytes[4];
    qToLittleEndian(v, bytes);
    out.append(bytes, 4);
}

// An enhanced metafile of 1000 x 1000 units: `count` move and line records in turn, zig-zagging
// as a plot does; beside it, for the larger one, the same lines as an SVG document.
void makeLines(const char *path, int count, const char *svgPath)
{
    QByteArray records;
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"1000\">\n";
    int fromX = 0, fromY = 0;
    for (int i = 0; i < count; ++i) {
        const int x = i % 1000, y = (i * 7) % 1000;
        putU32(records, i % 2 ? 54 : 27);
        putU32(records, 16);
        putU32(records, quint32(x));
        putU32(records, quint32(y));
        if (i % 2)
            svg += QStringLiteral("<path d=\"M %1 %2 L %3 %4\" stroke=\"black\" fill=\"none\"/>\n")
                       .arg(fromX).arg(fromY).arg(x).arg(y).toLatin1();
        fromX = x;
        fromY = y;
    }
    svg += "</svg>\n";
    for (quint32 v : {14u, 20u, 0u, 16u, 20u})
        putU32(records, v);
    QByteArray file;
    for (quint32 v : {1u, 88u, 0u, 0u, 999u, 999u, 0u, 0u, 26458u, 26458u})
        putU32(file, v);
    file += " EMF";
    for (quint32 v : {0x10000u, quint32(88 + records.size()), quint32(count + 2), 1u, 0u, 0u, 0u, 1920u, 1080u, 508u, 285u})
        putU32(file, v);
    file += records;
    QFile out(QString::fromLatin1(path));
    if (out.open(QIODevice::WriteOnly))
        out.write(file);
    if (svgPath) {
        QFile svgOut(QString::fromLatin1(svgPath));
        if (svgOut.open(QIODevice::WriteOnly))
            svgOut.write(svg);
    }
}

QByteArray readAll(const char *path)
{
    QFile file(QString::fromLatin1(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QImage oursDrawn(const char *path)
{
    std::shared_ptr<kv::Picture> picture;
    try {
        picture = kv::Picture::load(QString::fromLatin1(path));
    } catch (const kv::Failure &) {
        return QImage();
    }
    QImage canvas(area, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    picture->draw(painter, QRect(QPoint(0, 0), area));
    return canvas;
}

QImage libjpegDecode(const char *path, unsigned scaleNum)
{
    const QByteArray data = readAll(path);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char *>(data.constData()), data.size());
    jpeg_read_header(&info, TRUE);
    info.scale_num = scaleNum;
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    QImage image(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

QImage jpegBaseline(const char *path)
{
    return libjpegDecode(path, 8).scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage qtReaderDrawn(const char *path)
{
    QImageReader reader(QString::fromLatin1(path));
    reader.setAllocationLimit(1024);
    return reader.read().scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage svgDrawn(const char *path)
{
    QSvgRenderer renderer(QString::fromLatin1(path));
    QImage canvas(area, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(area)));
    return canvas;
}

QImage jpegLimit(const char *path)
{
    return libjpegDecode(path, 1);
}

struct MemorySource {
    const QByteArray *data;
    std::size_t at;
};

QImage libpngDecode(const char *path)
{
    const QByteArray data = readAll(path);
    MemorySource source{&data, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t length) {
        auto *s = static_cast<MemorySource *>(png_get_io_ptr(p));
        std::memcpy(out, s->data->constData() + s->at, length);
        s->at += length;
    });
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    QImage image(int(png_get_image_width(png, info)), int(png_get_image_height(png, info)), QImage::Format_RGB32);
    std::vector<png_bytep> rows(std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[std::size_t(y)] = image.scanLine(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

long residentKiB()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The memory an operation adds at its peak, measured in a fresh copy of this program that runs
// it once (a forked copy could not use Qt's scaling threads).
double peakMiB(const char *name)
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return -1;
    self[length] = 0;
    const std::string command = std::string("'") + self + "' --kv-measure=" + name;
    FILE *child = popen(command.c_str(), "r");
    if (!child)
        return -1;
    double added = -1;
    if (std::fscanf(child, "%lf", &added) != 1)
        added = -1;
    pclose(child);
    return added;
}

const std::map<std::string, QImage (*)()> operations = {
    {"JpegOurs", [] { return oursDrawn(photoPath); }},
    {"JpegBaseline", [] { return jpegBaseline(photoPath); }},
    {"JpegLimit", [] { return jpegLimit(photoPath); }},
    {"PngOurs", [] { return oursDrawn(screenPath); }},
    {"PngLibpng", [] { return libpngDecode(screenPath); }},
    {"JpegQtReader", [] { return qtReaderDrawn(photoPath); }},
    {"PngQtReader", [] { return qtReaderDrawn(screenPath); }},
    {"EmfOurs", [] { return oursDrawn(linesEmfPath); }},
    {"EmfSameSvg", [] { return svgDrawn(linesSvgPath); }},
    {"HugeEmfOurs", [] { return oursDrawn(hugeEmfPath); }},
    {"HugeEmfRead", [] { return QImage(readAll(hugeEmfPath).size() > 0 ? area : QSize(), QImage::Format_RGB32); }},
};

void run(benchmark::State &state, const char *name)
{
    state.counters["peak_MiB"] = peakMiB(name);
    const auto operation = operations.at(name);
    for (auto _ : state)
        benchmark::DoNotOptimize(operation());
}

int measureOnce(const std::string &name)
{
    const auto operation = operations.find(name);
    if (operation == operations.end())
        return 1;
    const long before = residentKiB();
    benchmark::DoNotOptimize(operation->second());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%f\n", double(usage.ru_maxrss - before) / 1024.0);
    return 0;
}

void JpegOurs(benchmark::State &state) { run(state, "JpegOurs"); }
void JpegBaseline(benchmark::State &state) { run(state, "JpegBaseline"); }
void JpegLimit(benchmark::State &state) { run(state, "JpegLimit"); }
void PngOurs(benchmark::State &state) { run(state, "PngOurs"); }
void PngLibpng(benchmark::State &state) { run(state, "PngLibpng"); }
void JpegQtReader(benchmark::State &state) { run(state, "JpegQtReader"); }
void PngQtReader(benchmark::State &state) { run(state, "PngQtReader"); }
void EmfOurs(benchmark::State &state) { run(state, "EmfOurs"); }
void EmfSameSvg(benchmark::State &state) { run(state, "EmfSameSvg"); }
void HugeEmfOurs(benchmark::State &state) { run(state, "HugeEmfOurs"); }
void HugeEmfRead(benchmark::State &state) { run(state, "HugeEmfRead"); }

BENCHMARK(JpegOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegLimit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PngOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PngLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(JpegQtReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PngQtReader)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EmfOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EmfSameSvg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HugeEmfOurs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HugeEmfRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DialogWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(DialogPick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

// Keeps every run's time and peak so that the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            m_time[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            m_cpu[name.substr(0, name.find('/'))] = run.GetAdjustedCPUTime();
            for (const char *counter : {"stall_ms", "stall_worst_ms", "shown_ms", "decode_ms", "ratio", "pick_stall_ms",
                                        "pick_stall_worst_ms", "pick_idle_stall_ms", "pick_shown_ms", "pick_decode_ms", "pick_ratio"}) {
                const auto found = run.counters.find(counter);
                if (found != run.counters.end())
                    m_walk[counter] = found->second.value;
            }
            const auto peak = run.counters.find("peak_MiB");
            if (peak != run.counters.end())
                m_peak[name.substr(0, name.find('/'))] = peak->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void summary() const
    {
        const auto ratio = [](const std::map<std::string, double> &m, const char *a, const char *b) {
            const auto x = m.find(a), y = m.find(b);
            return x == m.end() || y == m.end() || y->second == 0 ? -1.0 : x->second / y->second;
        };
        // CPU time is the main thread's: steadier on a busy machine, but it leaves out the
        // threads Qt's smooth scaling may use, which flatters the baseline.
        std::printf("\n%-44s %8s %8s\n", "", "real", "cpu");
        const auto line = [&](const char *text, const char *a, const char *b, const char *goal) {
            std::printf("  %-42s %7.2fx %7.2fx   %s\n", text, ratio(m_time, a, b), ratio(m_cpu, a, b), goal);
        };
        std::printf("JPEG 6000x4000 q90 into 256x240:\n");
        line("baseline time / ours", "JpegBaseline", "JpegOurs", "(goal >= 3)");
        line("ours time / 1/8-scale limit", "JpegOurs", "JpegLimit", "(goal <= 1.3)");
        std::printf("  %-42s %8.3f            (goal < 0.25)\n", "ours peak / baseline peak",
                    ratio(m_peak, "JpegOurs", "JpegBaseline"));
        std::printf("PNG 3840x2160:\n");
        line("ours time / plain libpng", "PngOurs", "PngLibpng", "(goal <= 1.2)");
        std::printf("  %-42s %8.3f\n", "ours peak / plain libpng peak", ratio(m_peak, "PngOurs", "PngLibpng"));
        std::printf("Against Qt's QImageReader (decode whole, then scale):\n");
        line("JPEG: ours time / QImageReader", "JpegOurs", "JpegQtReader", "");
        line("PNG: ours time / QImageReader", "PngOurs", "PngQtReader", "");
        std::printf("  %-42s %8.3f\n", "JPEG: ours peak / QImageReader peak", ratio(m_peak, "JpegOurs", "JpegQtReader"));
        std::printf("  %-42s %8.3f\n", "PNG: ours peak / QImageReader peak", ratio(m_peak, "PngOurs", "PngQtReader"));
        std::printf("EMF of 40,000 line records, drawn into 256x240:\n");
        line("ours time / Qt Svg on the same lines", "EmfOurs", "EmfSameSvg", "");
        std::printf("  %-42s %8.3f\n", "ours peak / Qt Svg peak", ratio(m_peak, "EmfOurs", "EmfSameSvg"));
        std::printf("EMF of 10^6 line records (refused):\n");
        line("ours time / reading the file", "HugeEmfOurs", "HugeEmfRead", "");
        std::printf("  %-42s %8.3f\n", "ours peak / reading peak", ratio(m_peak, "HugeEmfOurs", "HugeEmfRead"));
        if (m_walk.count("ratio")) {
            std::printf("Picture dialog, %d screenshots 3840x2160 walked through with the arrow key (medians of the walks):\n",
                        shotCount);
            std::printf("  %-42s %7.1f ms   (goal <= 50; worst walk %.1f ms)\n", "longest stall of the interface thread",
                        m_walk.at("stall_ms"), m_walk.at("stall_worst_ms"));
            std::printf("  %-42s %7.1f ms\n", "last preview shown after its key press", m_walk.at("shown_ms"));
            std::printf("  %-42s %7.1f ms\n", "decoding that file alone", m_walk.at("decode_ms"));
            std::printf("  %-42s %7.2fx   (goal <= 1.2)\n", "shown / decoding alone", m_walk.at("ratio"));
        }
        if (m_walk.count("pick_ratio")) {
            std::printf("Picture dialog in the bug entry window, a 3840x2160 PNG picked (medians of the picks):\n");
            std::printf("  %-42s %7.1f ms   (goal <= 50; worst pick %.1f ms)\n", "longest stall of the interface thread",
                        m_walk.at("pick_stall_ms"), m_walk.at("pick_stall_worst_ms"));
            std::printf("  %-42s %7.1f ms\n", "the same over an idle loop as long", m_walk.at("pick_idle_stall_ms"));
            std::printf("  %-42s %7.1f ms\n", "picture shown after the dialog closed", m_walk.at("pick_shown_ms"));
            std::printf("  %-42s %7.1f ms\n", "loading and drawing that file alone", m_walk.at("pick_decode_ms"));
            std::printf("  %-42s %7.2fx   (goal <= 1.2)\n", "shown / loading alone", m_walk.at("pick_ratio"));
        }
        for (const char *name : {"EmfOurs", "HugeEmfOurs"}) {
            const auto time = m_time.find(name);
            const auto peak = m_peak.find(name);
            if (time != m_time.end() && peak != m_peak.end())
                std::printf("  %-42s %7.1f ms %7.1f MiB\n", name, time->second, peak->second);
        }
    }

private:
    std::map<std::string, double> m_time;
    std::map<std::string, double> m_cpu;
    std::map<std::string, double> m_peak;
    std::map<std::string, double> m_walk;
};

} // namespace

int main(int argc, char **argv)
{
    const std::string measure = "--kv-measure=";
    if (argc == 2 && std::string(argv[1]).rfind(measure, 0) == 0)
        return measureOnce(std::string(argv[1]).substr(measure.size()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    makePhoto();
    makeScreen();
    makeShots();
    makeLines(linesEmfPath, 40000, linesSvgPath);
    makeLines(hugeEmfPath, 1000000, nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}
