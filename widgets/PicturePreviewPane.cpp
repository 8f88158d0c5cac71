#include "widgets/PicturePreviewPane.h"

#include "widgets/FittedPictureView.h"
#include "picture/Picture.h"
#include "picture/PictureLoader.h"
#include "widgets/PreviewWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

PicturePreviewPane::PicturePreviewPane(QWidget *parent)
    : QWidget(parent)
    , m_caption(new QLabel)
    , m_button(new QToolButton)
    , m_area(new FittedPictureView)
    , m_loader(std::make_unique<PictureLoader>(this, [this](std::shared_ptr<Picture> picture) {
        settle(std::move(picture));
    }))
{
    m_button->setToolTip(QStringLiteral("Preview"));
    m_button->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    m_button->setAutoRaise(true);

    m_area->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_area->setPlaceholder(QStringLiteral("(None)"));
    m_area->setMinimumSize(150, 150);
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto *top = new QHBoxLayout;
    top->addWidget(m_caption, 1);
    top->addWidget(m_button);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_area, 1);

    m_area->setDrawsHeldOnly(true);
    m_area->installEventFilter(this);

    connect(m_button, &QToolButton::clicked, this, &PicturePreviewPane::openPreview);
    connect(m_area, &FittedPictureView::doubleClicked, this, &PicturePreviewPane::openPreview);

    showPicture(nullptr);
}

PicturePreviewPane::~PicturePreviewPane()
{
    m_area->removeEventFilter(this);
}

bool PicturePreviewPane::isLoading() const
{
    return m_loader->isBusy();
}

void PicturePreviewPane::showFile(const QString &path)
{
    m_path.clear();
    if (!QFileInfo(path).isFile()) {
        m_loader->cancel();
        settle(nullptr);
        return;
    }
    m_path = path;
    // The previous picture goes at once, so that neither it nor its size stands for the file
    // now selected; the area stays blank rather than saying "(None)" for a picture on its way.
    showPicture(nullptr);
    m_area->setPlaceholder(QString());
    load();
}

// Loaded on every change of selection, so within the small budget that keeps the dialog quick;
// a file beyond it shows no preview but may still be taken. The pane only helps choosing: the
// picker reports a failure when the file is taken. The picture is decoded at the area's size,
// so that drawing it there needs no second decoding.
void PicturePreviewPane::load()
{
    m_loadedPixels = areaPixels();
    m_loader->request(m_path, LoadBudget::preview(), m_loadedPixels);
}

QSize PicturePreviewPane::areaPixels() const
{
    return m_area->contentsRect().size() * m_area->devicePixelRatioF();
}

// A larger area gets a sharper copy from the worker; the one shown goes on being stretched
// until it comes.
bool PicturePreviewPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize && !m_path.isEmpty()
        && (m_area->picture() || isLoading())) {
        const QSize pixels = areaPixels();
        if (pixels.width() > m_loadedPixels.width() || pixels.height() > m_loadedPixels.height())
            load();
    }
    return QWidget::eventFilter(watched, event);
}

void PicturePreviewPane::settle(std::shared_ptr<Picture> picture)
{
    m_area->setPlaceholder(QStringLiteral("(None)"));
    showPicture(std::move(picture));
    Q_EMIT settled();
}

void PicturePreviewPane::showPicture(std::shared_ptr<Picture> picture)
{
    if (picture) {
        const QSize size = picture->size();
        m_caption->setText(QStringLiteral(" (%1x%2)").arg(size.width()).arg(size.height()));
    } else {
        m_caption->setText(QStringLiteral("Picture:"));
    }
    m_button->setEnabled(picture != nullptr);
    m_area->setPicture(std::move(picture));
}

void PicturePreviewPane::openPreview()
{
    if (!m_area->picture())
        return;
    PreviewWindow preview(m_area->picture(), window(), m_path);
    preview.exec();
}

} // namespace kv
