#include "widgets/PicturePreviewPane.h"

#include "widgets/FittedPictureView.h"
#include "picture/Picture.h"
#include "widgets/PreviewWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

namespace kv {

PicturePreviewPane::PicturePreviewPane(QWidget *parent)
    : QWidget(parent)
    , m_caption(new QLabel)
    , m_button(new QToolButton)
    , m_area(new FittedPictureView)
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

    connect(m_button, &QToolButton::clicked, this, &PicturePreviewPane::openPreview);
    connect(m_area, &FittedPictureView::doubleClicked, this, &PicturePreviewPane::openPreview);

    showPicture(nullptr);
}

void PicturePreviewPane::showFile(const QString &path)
{
    std::shared_ptr<Picture> picture;
    if (QFileInfo(path).isFile()) {
        try {
            // Loaded on every change of selection, so within the small budget that keeps the
            // dialog answering; a file beyond it shows no preview but may still be taken.
            picture = Picture::load(path, LoadBudget::preview());
        } catch (const std::exception &) {
            // The pane only helps choosing; the picker reports the failure when the file is taken.
        }
    }
    showPicture(std::move(picture));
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
    PreviewWindow preview(m_area->picture(), window());
    preview.exec();
}

} // namespace kv
