#include "ui/Unit1.h"

#include "base/FolderFile.h"
#include "base/NativeName.h"
#include "picture/ImagePicture.h"
#include "picture/PictureFile.h"
#include "picture/PngPicture.h"
#include "report/DraftFile.h"
#include "report/DraftKeeper.h"
#include "report/ScreenshotPlacement.h"
#include "widgets/TImage.h"
#include "widgets/TOpenPictureDialog.h"
#include "widgets/marking/FrameBlur.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

namespace {

QByteArray reportName(const kv::ReportFile &report)
{
    return kv::NativeName::encode(QFileInfo(report.path()).fileName());
}

} // namespace

QByteArray TForm1::reportFileName() const
{
    return reportName(m_report);
}

void TForm1::connectDraft()
{
    connect(opisanie, &QPlainTextEdit::textChanged, this, [this] { noteDraft(); });
    connect(stepen, &QComboBox::currentIndexChanged, this, [this] { noteDraft(); });
}

// The keeper writes nothing before the first change, so a draft left by an earlier run stays
// on disk for restoreDraft() until the tester changes the bug.
void TForm1::startDraft()
{
    stopDraft();
    if (m_report.folder())
        m_draft = std::make_shared<kv::DraftKeeper>(m_report.folder(), reportName(m_report),
                                                    draftInterval);
}

// Called before the screen is cleared for another list, so that clearing it is no change of
// the former list's bug.
void TForm1::stopDraft()
{
    m_draft.reset();
    m_draftPicture.reset();
}

// The picture goes over once per picture; the keeper's thread waits for its PNG bytes, never this one.
void TForm1::noteDraft()
{
    if (!m_draft)
        return;
    const std::shared_ptr<kv::ImagePicture> picture = draftPicture();
    if (picture != m_draftPicture.lock()) {
        m_draftPicture = picture;
        kv::DraftKeeper::PictureEncoder encoder;
        // The bytes the bug will be saved with, already being encoded since the picture came.
        if (picture)
            encoder = [picture = std::shared_ptr<const kv::ImagePicture>(picture)] { return picture->png(); };
        m_draft->keepPicture(std::move(encoder));
    }
    kv::BugDraft draft;
    draft.listNumber = m_listNumber;
    draft.ordinal = Tag;
    draft.severity = severity();
    draft.description = opisanie->document()->toRawText();
    draft.screenshotPath = shotpath;
    draft.clipChecksum = m_clipChecksum;
    if (!m_clipChecksum.isEmpty())
        draft.clipBlur = screenshotBlur().saved();
    m_draft->keep(std::move(draft));
}

void TForm1::clearDraft()
{
    if (!m_draft)
        return;
    m_draft->clear();
    m_draftPicture.reset();
}

// The keeper is held off while the fields are set one by one, and then gets the whole bug, so
// no half-restored state is ever written over the draft. A picture of the draft's own that does
// not come back leaves the screenshot file the bug had, if any, in its place.
bool TForm1::restoreDraft()
{
    if (!m_report.folder())
        return false;
    const int folder = m_report.folder()->fd();
    const std::optional<kv::BugDraft> draft = kv::DraftFile::read(folder, reportName(m_report));
    if (!draft || draft->listNumber != m_listNumber || draft->ordinal != Tag)
        return false;

    const std::shared_ptr<kv::DraftKeeper> keeper = std::exchange(m_draft, nullptr);
    opisanie->setPlainText(draft->description);
    setSeverity(draft->severity);
    const bool pictureBack = !draft->pictureChecksum.isEmpty() && restoreDraftPicture(*draft, keeper.get());
    if (!pictureBack && !draft->screenshotPath.isEmpty()) {
        try {
            takeScreenshot(draft->screenshotPath);
            OpenPictureDialog1->confirm(draft->screenshotPath);
        } catch (const std::exception &) {
        }
    }
    restoreDraftClip(draft->clipChecksum, draft->clipBlur);
    m_draft = keeper;
    noteDraft();
    return true;
}

// The picture is decoded whole by the program's own PNG reader, within the size caps every
// picture has (not Qt's far smaller default allocation limit) and with no time limit: it is the
// tester's own work. Its file is then the bug's staged copy, not written again. One that still
// does not decode is kept beside the report under the bug's pasted name, so it is not lost
// when the bug is saved and its draft removed.
bool TForm1::restoreDraftPicture(const kv::BugDraft &draft, kv::DraftKeeper *keeper)
{
    const kv::HeldFolder &folder = *m_report.folder();
    const QByteArray pictureName = kv::DraftFile::pictureNameFor(reportName(m_report));
    kv::FolderFile staged = kv::FolderFile::open(folder.fd(), pictureName);
    if (staged.refusal() != kv::FolderFile::Refusal::None)
        return false;
    std::optional<kv::PictureFile> file;
    QByteArray png;
    try {
        file.emplace(kv::PictureFile::adopt(staged.takeFile(), kv::BugDraft::maxBytes));
        png = file->readAll(kv::BugDraft::maxBytes);
    } catch (const std::exception &) {
        return false;
    }
    if (kv::BugDraft::checksumOf(png) != draft.pictureChecksum)
        return false;
    QImage image;
    try {
        image = kv::PngPicture::decodeWhole(*file);
    } catch (const std::exception &) {
    }
    if (image.isNull()) {
        try {
            const QString kept = kv::ScreenshotPlacement::placeStaged(
                folder, kv::ScreenshotPlacement::pastedName(m_listNumber, Tag),
                pictureName, png);
            std::fprintf(stderr, "kvetchpad: the draft's picture could not be shown again; it is kept as %s\n",
                         kv::NativeName::encode(folder.filePath(kept)).constData());
        } catch (const std::exception &) {
        }
        return false;
    }
    dropArrivingPng();
    m_pasted = std::make_shared<kv::ImagePicture>(std::move(image), png);
    Image1->show();
    Image1->setPicture(m_pasted);
    shotpath.clear();
    if (keeper) {
        m_draftPicture = m_pasted;
        keeper->keepWrittenPicture([picture = std::shared_ptr<const kv::ImagePicture>(m_pasted)] {
            return picture->png();
        }, draft.pictureChecksum);
    }
    return true;
}
