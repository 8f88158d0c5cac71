#include "ui/Unit1.h"

#include "picture/ImagePicture.h"
#include "report/MarkedName.h"
#include "report/ReportBlocks.h"
#include "report/ScreenshotPlacement.h"
#include "widgets/DropPanel.h"
#include "widgets/Guard.h"
#include "widgets/TImage.h"
#include "widgets/marking/FrameBlur.h"
#include "widgets/marking/MarkingWindow.h"
#include "widgets/marking/PicturePixels.h"

#include <QEvent>
#include <QShortcut>

#include <algorithm>
#include <functional>
#include <utility>

// The marks of one bug's screenshot, with what they were put on, so that they are forgotten
// once that bug is saved or given another picture.
struct TForm1::Marking {
    QString listNumber;
    int ordinal = 0;
    // The screenshot as it was chosen: shown again when every mark is taken off.
    std::shared_ptr<kv::Picture> original;
    // The bare name of that screenshot, which names the marked copy.
    QString originalName;
    QImage pixels;
    QList<kv::Mark> marks;
    // Its PNG bytes are encoded off the window's thread from the moment the marks are kept.
    std::shared_ptr<kv::ImagePicture> marked;
};

namespace {

class DoubleClickFilter : public QObject {
public:
    DoubleClickFilter(QObject *parent, std::function<void()> handler)
        : QObject(parent), m_handler(std::move(handler))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_handler();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_handler;
};

} // namespace

void TForm1::connectMarking()
{
    const auto open = kv::guarded([this] { MarkScreenshot(); });
    auto *filter = new DoubleClickFilter(this, open);
    Panel1->installEventFilter(filter);
    Image1->installEventFilter(filter);
    auto *key = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(key, &QShortcut::activated, this, open);
}

const TForm1::Marking *TForm1::currentMarks() const
{
    if (!m_marking || m_marking->ordinal != Tag || m_marking->listNumber != m_listNumber
        || Image1->isHidden() || Image1->picture() != m_marking->marked)
        return nullptr;
    return m_marking.get();
}

bool TForm1::screenshotBlurred() const
{
    const Marking *marking = currentMarks();
    return marking && std::any_of(marking->marks.begin(), marking->marks.end(),
                                  [](const kv::Mark &mark) { return mark.kind == kv::Mark::Kind::Blur; });
}

kv::FrameBlur TForm1::screenshotBlur() const
{
    const Marking *marking = currentMarks();
    const kv::FrameBlur kept = kv::FrameBlur::restored(m_clipBlur);
    return marking ? kv::FrameBlur(marking->marks, marking->pixels.size()).united(kept) : kept;
}

void TForm1::MarkScreenshot()
{
    awaitScreenshot();
    const Marking *earlier = currentMarks();
    const std::shared_ptr<kv::Picture> shown = Image1->picture();
    if (!earlier && (Image1->isHidden() || !shown))
        return;
    auto marking = std::make_shared<Marking>();
    marking->listNumber = m_listNumber;
    marking->ordinal = Tag;
    marking->original = earlier ? earlier->original : shown;
    if (earlier)
        marking->originalName = earlier->originalName;
    else if (m_pasted)
        marking->originalName = kv::ScreenshotPlacement::pastedName(m_listNumber, Tag);
    else
        marking->originalName = kv::bareFileName(shotpath);
    marking->pixels = earlier ? earlier->pixels : kv::picturePixels(*shown);

    kv::MarkingWindow window(marking->pixels, earlier ? earlier->marks : QList<kv::Mark>(), this);
    if (window.exec() != QDialog::Accepted)
        return;
    marking->marks = window.marks();
    if (marking->marks.isEmpty()) {
        m_marking.reset();
        Image1->setPicture(marking->original);
        noteDraft();
        return;
    }
    marking->marked = std::make_shared<kv::ImagePicture>(window.markedPicture());
    marking->marked->encodeInBackground();
    m_marking = std::move(marking);
    Image1->setPicture(m_marking->marked);
    noteDraft();
}

// The draft keeps a marked screenshot as it keeps a pasted one: the marks survive a crash,
// drawn in, and the bug put back is saved with a pasted picture's name.
std::shared_ptr<kv::ImagePicture> TForm1::draftPicture() const
{
    const Marking *marking = currentMarks();
    return marking ? marking->marked : m_pasted;
}

// Empty when the bug's screenshot carries no marks: it is then placed as it always was.
QString TForm1::placeMarkedScreenshot() const
{
    const Marking *marking = currentMarks();
    if (!marking)
        return {};
    return kv::ScreenshotPlacement::placeBytes(*m_report.folder(), kv::markedName(marking->originalName),
                                               marking->marked->png());
}
