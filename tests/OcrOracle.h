#pragma once

// Whether a text can be read back: Tesseract as the reader, helped as a reader would help it
// (a smoothed picture, black and white split), and a word counted as read when what Tesseract
// read is close enough to it. Shared by the screenshot's blur test and the clip's.

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace OcrOracle {


// A word counts as read when the OCR's word is this alike to it.
inline constexpr double foundSimilarity = 0.75;

// Letters the OCR takes for one another across the two alphabets count as the same letter, so
// that "1080р" read with a Cyrillic "р" is still "1080p".
inline QString plain(const QString &word)
{
    static const QString cyrillic = QStringLiteral("аеорсухкмтнвёзпг");
    static const QString latin = QStringLiteral("aeopcyxkmthbe3nr");
    QString out;
    for (QChar c : word.toLower()) {
        if (!c.isLetterOrNumber())
            continue;
        const qsizetype i = cyrillic.indexOf(c);
        out += i >= 0 ? latin[i] : c;
    }
    return out;
}

inline double similarity(const QString &a, const QString &b)
{
    if (a.isEmpty() && b.isEmpty())
        return 1;
    std::vector<qsizetype> row(std::size_t(b.size() + 1));
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j - 1)] + 1,
                                            diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return 1.0 - double(row[std::size_t(b.size())]) / double(std::max(a.size(), b.size()));
}

// The expected words the OCR's text contains, each compared with every word read.
inline QStringList wordsFound(const QStringList &expected, const QString &read)
{
    QStringList readWords;
    for (const QString &w : read.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        readWords << plain(w);
    QStringList found;
    for (const QString &word : expected) {
        const QString want = plain(word);
        for (const QString &got : readWords) {
            if (similarity(want, got) >= foundSimilarity) {
                found << word;
                break;
            }
        }
    }
    return found;
}

// A separable Gaussian over a grey picture.
inline QImage gaussian(const QImage &grey, double sigma)
{
    const int radius = int(std::ceil(3 * sigma));
    std::vector<double> kernel(std::size_t(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[std::size_t(i + radius)] = std::exp(-(i * i) / (2 * sigma * sigma));
    for (double &k : kernel)
        k /= sum;
    const int w = grey.width();
    const int h = grey.height();
    std::vector<double> across(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[std::size_t(i + radius)] * line[std::clamp(x + i, 0, w - 1)];
            across[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
        }
    }
    QImage out(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -radius; i <= radius; ++i)
                v += kernel[std::size_t(i + radius)] * across[std::size_t(std::clamp(y + i, 0, h - 1)) * std::size_t(w) + std::size_t(x)];
            line[x] = uchar(std::clamp(int(std::lround(v)), 0, 255));
        }
    }
    return out;
}

// Black and white split halfway between the darkest and the lightest grey: how a reader lifts
// faint letters out of a smudge.
inline QImage binarized(const QImage &grey)
{
    int darkest = 255;
    int lightest = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            darkest = std::min<int>(darkest, line[x]);
            lightest = std::max<int>(lightest, line[x]);
        }
    }
    const int middle = (darkest + lightest + 1) / 2;
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *in = grey.constScanLine(y);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            line[x] = in[x] < middle ? 0 : 255;
    }
    return out;
}

// The grey picture as a reader tries it: at its size, at a half and a quarter, each also
// smoothed, each again in black and white; `how` names each view.
inline QList<QImage> readerViews(const QImage &grey, QStringList &how)
{
    QList<QImage> seen;
    for (const int divisor : {1, 2, 4}) {
        const QImage scaled = divisor == 1 ? grey
                                           : grey.scaled(grey.size() / divisor, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation);
        for (const double sigma : {0.0, 3.0, 6.0, 12.0}) {
            const QImage smoothed = sigma > 0 ? gaussian(scaled, sigma) : scaled;
            seen << smoothed << binarized(smoothed);
            how << QStringLiteral("1/%1, sigma %2").arg(divisor).arg(sigma)
                << QStringLiteral("1/%1, sigma %2, black and white").arg(divisor).arg(sigma);
        }
    }
    return seen;
}

// Tesseract with its Russian and English data; empty when the machine has not both.
inline QString tesseract()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (program.isEmpty())
        return {};
    QProcess languages;
    languages.start(program, {QStringLiteral("--list-langs")});
    if (!languages.waitForFinished(30000))
        return {};
    const QString list = QString::fromUtf8(languages.readAllStandardOutput() + languages.readAllStandardError());
    return list.contains(QStringLiteral("rus")) && list.contains(QStringLiteral("eng")) ? program : QString();
}

class Reader {
public:
    explicit Reader(QString tesseract) : m_tesseract(std::move(tesseract)) {}

    // What Tesseract reads in each of `images`, each framed in a margin of its own ground
    // (a corner's grey) and enlarged only where its letters would be too small for it. One run reads them
    // all, as pages, so that the language data is loaded once.
    QStringList read(const QList<QImage> &images)
    {
        QStringList files;
        for (const QImage &image : images) {
            QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
            if (grey.height() < 64) {
                const int factor = int(std::ceil(64.0 / grey.height()));
                grey = grey.scaled(grey.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            }
            QImage framed(grey.size() + QSize(80, 80), QImage::Format_Grayscale8);
            framed.fill(grey.pixelColor(0, 0));
            QPainter(&framed).drawImage(40, 40, grey);
            files << m_dir.filePath(QStringLiteral("page%1.png").arg(files.size()));
            if (!framed.save(files.last()))
                return {};
        }
        QFile list(m_dir.filePath(QStringLiteral("pages.txt")));
        if (!list.open(QIODevice::WriteOnly) || list.write((files.join(u'\n') + u'\n').toUtf8()) < 0)
            return {};
        list.close();
        QProcess ocr;
        // One thread: on a busy machine its own threads only slow each other down.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        ocr.setProcessEnvironment(environment);
        ocr.start(m_tesseract, {list.fileName(), QStringLiteral("stdout"), QStringLiteral("-l"),
                                QStringLiteral("rus+eng"), QStringLiteral("--psm"), QStringLiteral("6")});
        if (!ocr.waitForFinished(300000) || ocr.exitCode() != 0)
            return {};
        // Tesseract puts a form feed between pages.
        QStringList pages = QString::fromUtf8(ocr.readAllStandardOutput()).split(u'\f');
        if (pages.size() == images.size() + 1 && pages.last().trimmed().isEmpty())
            pages.removeLast();
        return pages.size() == images.size() ? pages : QStringList();
    }

private:
    QString m_tesseract;
    QTemporaryDir m_dir;
};

} // namespace OcrOracle
