/*
 * Runs the modal dialog around the canvas: tools and settings above, the picture in a scroll area,
 * keep and cancel below. The window holds the model and the renderer and lends both to the canvas,
 * which reports edits and zoom wishes back by signals. Listed line widths are meant for the screen
 * and become picture pixels through the zoom the window opened at, so that zoom has to be known
 * before a width is set. Text still being typed is committed before keeping, undoing or redoing.
 */
#include "widgets/marking/MarkingWindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

namespace {

// One tool button: the text is its face, accessible name and tooltip, and the key clicks it.
struct ToolEntry {
    MarkCanvas::Tool tool;
    const char16_t *text;
    Qt::Key key;
};

// Buttons appear in this order. They are stored under the tool's own value, so rows can move
// without regard to the enum.
const ToolEntry toolEntries[] = {
    {MarkCanvas::Tool::Select, u"Выбор", Qt::Key_V},
    {MarkCanvas::Tool::Rectangle, u"Прямоугольник", Qt::Key_R},
    {MarkCanvas::Tool::Ellipse, u"Эллипс", Qt::Key_E},
    {MarkCanvas::Tool::Arrow, u"Стрелка", Qt::Key_A},
    {MarkCanvas::Tool::FreeLine, u"Карандаш", Qt::Key_P},
    {MarkCanvas::Tool::Text, u"Текст", Qt::Key_T},
    {MarkCanvas::Tool::Number, u"Номер", Qt::Key_N},
    {MarkCanvas::Tool::Blur, u"Размытие", Qt::Key_B},
};

struct ColourEntry {
    const char16_t *name;
    QRgb rgb;
};

// The first row is the opening colour, as a combo box makes its first item current.
const ColourEntry colourEntries[] = {
    {u"Красный", qRgb(230, 0, 0)},   {u"Жёлтый", qRgb(255, 215, 0)},
    {u"Зелёный", qRgb(0, 190, 0)},   {u"Синий", qRgb(0, 80, 255)},
    {u"Чёрный", qRgb(0, 0, 0)},      {u"Белый", qRgb(255, 255, 255)},
};

struct WidthEntry {
    const char16_t *name;
    int width;
};

// Widths on screen at the opening zoom, not in the picture. createTools() opens with the second
// row, so a change of order changes the opening width.
const WidthEntry widthEntries[] = {
    {u"Тонкая", 2}, {u"Средняя", 4}, {u"Толстая", 8}, {u"Очень толстая", 16},
};

QIcon swatch(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

MarkingWindow::MarkingWindow(QImage picture, QList<Mark> marks, QWidget *parent)
    : QDialog(parent)
    , m_model(std::move(marks))
    , m_renderer(std::move(picture))
{
    setWindowTitle(QStringLiteral("Разметка скриншота"));
    setModal(true);

    auto *bar = new QWidget;
    // Comes before the canvas exists. The handlers connected in there use m_canvas, so nothing may
    // set them off until it is made.
    createTools(bar);

    m_canvas = new MarkCanvas(m_model, m_renderer);
    m_scroll = new QScrollArea;
    m_scroll->setWidget(m_canvas);
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setBackgroundRole(QPalette::Dark);
    // The picture itself takes the focus; keys it leaves, such as the arrows with no mark
    // chosen, still scroll the view.
    m_scroll->setFocusPolicy(Qt::NoFocus);

    m_keep = new QPushButton(QStringLiteral("Сохранить"));
    m_keep->setDefault(true);
    m_keep->setToolTip(QStringLiteral("Ctrl+S, Enter"));
    auto *cancel = new QPushButton(QStringLiteral("Отмена"));
    cancel->setToolTip(QStringLiteral("Esc"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_keep);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(bar);
    layout->addWidget(m_scroll, 1);
    layout->addLayout(buttons);

    connect(m_keep, &QPushButton::clicked, this, [this] { keep(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, [this] { keep(); });
    connect(m_canvas, &MarkCanvas::changed, this, [this] { updateActions(); });
    connect(m_canvas, &MarkCanvas::zoomAsked, this, [this](qreal factor) { zoomBy(factor); });

    // As large as the picture needs, as far as the screen allows.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(800, 600);
    // What the window needs besides the scroll area, taken from the layout's size hints, with 8
    // pixels to spare.
    const QSize chrome = layout->sizeHint() - m_scroll->sizeHint() + QSize(8, 8);
    // The lower bound is applied last and wins on a tiny screen. With 1920 by 1040 free, a picture
    // of 3000 by 2000 gets a window of 1728 by 936.
    resize((m_renderer.picture().size() + chrome).boundedTo(available).expandedTo(QSize(480, 320)));
    // A first estimate from the size just set; showEvent() measures again. useListedWidth() below
    // divides by it.
    m_openingZoom = fittingZoom();
    m_canvas->setZoom(m_openingZoom);
    m_canvas->setColour(m_colours->currentData().value<QColor>());
    useListedWidth();
    m_toolButtons.value(int(MarkCanvas::Tool::Rectangle))->setChecked(true);
    m_canvas->setTool(MarkCanvas::Tool::Rectangle);
    updateActions();
}

// The shortcuts belong to the window, so they work wherever in it the focus is, and they go
// through click(), which does nothing on a disabled button. QLineEdit claims plain letters for
// itself, so typing a text does not switch tools. The bar must already have its layout.
QToolButton *MarkingWindow::addButton(QWidget *bar, const QString &text, const QString &name,
                                      const QList<QKeySequence> &keys)
{
    auto *button = new QToolButton(bar);
    button->setText(text);
    button->setAccessibleName(name);
    // A mouse click leaves the focus on the canvas, where the arrow keys go on moving the selected
    // mark.
    button->setFocusPolicy(Qt::TabFocus);
    QStringList keyTexts;
    for (const QKeySequence &key : keys) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
        keyTexts.append(key.toString(QKeySequence::NativeText));
    }
    button->setToolTip(name + QStringLiteral(" (") + keyTexts.join(QStringLiteral(", ")) + u')');
    bar->layout()->addWidget(button);
    return button;
}

// Two rows, so that the window stays narrow enough for a small screen: the tools, then their
// settings and the commands.
void MarkingWindow::createTools(QWidget *bar)
{
    auto *rows = new QVBoxLayout(bar);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QWidget(bar);
    auto *toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(0, 0, 0, 0);
    auto *settings = new QWidget(bar);
    auto *row = new QHBoxLayout(settings);
    row->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(tools);
    rows->addWidget(settings);
    // The group is exclusive by default: checking one button unchecks the last, which also emits
    // toggled(), with false. The handler below therefore acts on true alone.
    auto *group = new QButtonGroup(this);
    for (const ToolEntry &entry : toolEntries) {
        const QString text = QString::fromUtf16(entry.text);
        QToolButton *button = addButton(tools, text, text, {QKeySequence(entry.key)});
        button->setCheckable(true);
        group->addButton(button);
        m_toolButtons.insert(int(entry.tool), button);
        const MarkCanvas::Tool tool = entry.tool;
        connect(button, &QAbstractButton::toggled, this, [this, tool](bool on) {
            if (on)
                m_canvas->setTool(tool);
        });
    }

    toolRow->addStretch();

    m_colours = new QComboBox(settings);
    m_colours->setAccessibleName(QStringLiteral("Цвет"));
    for (const ColourEntry &entry : colourEntries)
        m_colours->addItem(swatch(QColor(entry.rgb)), QString::fromUtf16(entry.name), QColor(entry.rgb));
    m_widths = new QComboBox(settings);
    m_widths->setAccessibleName(QStringLiteral("Толщина"));
    for (const WidthEntry &entry : widthEntries)
        m_widths->addItem(QString::fromUtf16(entry.name), entry.width);
    // Set before the signal is connected, since useListedWidth() needs the canvas and the opening
    // zoom, which the constructor provides later.
    m_widths->setCurrentIndex(1);
    auto *colourLabel = new QLabel(QStringLiteral("&Цвет:"), settings);
    colourLabel->setBuddy(m_colours);
    auto *widthLabel = new QLabel(QStringLiteral("Т&олщина:"), settings);
    widthLabel->setBuddy(m_widths);
    row->addWidget(colourLabel);
    row->addWidget(m_colours);
    row->addWidget(widthLabel);
    row->addWidget(m_widths);
    connect(m_colours, &QComboBox::currentIndexChanged, this,
            [this] { m_canvas->setColour(m_colours->currentData().value<QColor>()); });
    connect(m_widths, &QComboBox::currentIndexChanged, this, [this] { useListedWidth(); });
    // One key steps through each list, whatever the keyboard layout.
    for (auto [list, key] : {std::pair{m_colours, Qt::Key_C}, std::pair{m_widths, Qt::Key_W}}) {
        // Wraps round: with four widths, index 3 goes to 0. Setting the index emits
        // currentIndexChanged, so the canvas follows just as for a choice by hand.
        auto *next = new QShortcut(QKeySequence(key), this);
        connect(next, &QShortcut::activated, list,
                [list] { list->setCurrentIndex((list->currentIndex() + 1) % list->count()); });
        list->setToolTip(list->accessibleName() + QStringLiteral(" (") + QKeySequence(key).toString(QKeySequence::NativeText) + u')');
    }
    row->addSpacing(8);

    m_delete = addButton(settings, QStringLiteral("Удалить"), QStringLiteral("Удалить метку"),
                         {QKeySequence(Qt::Key_Delete)});
    m_undo = addButton(settings, QStringLiteral("Отменить"), QStringLiteral("Отменить"),
                       {QKeySequence::Undo});
    m_redo = addButton(settings, QStringLiteral("Повторить"), QStringLiteral("Повторить"),
                       {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    auto *larger = addButton(settings, QStringLiteral("+"), QStringLiteral("Крупнее"),
                             {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    auto *smaller = addButton(settings, QStringLiteral("−"), QStringLiteral("Мельче"), {QKeySequence::ZoomOut});
    auto *fit = addButton(settings, QStringLiteral("По окну"), QStringLiteral("По размеру окна"),
                          {QKeySequence(Qt::CTRL | Qt::Key_0)});
    auto *real = addButton(settings, QStringLiteral("1:1"), QStringLiteral("Реальный размер"),
                           {QKeySequence(Qt::CTRL | Qt::Key_1)});
    row->addStretch();
    // With no mark selected deleteSelected() returns at once, so this button needs no enabling or
    // disabling.
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_canvas->deleteSelected(); });
    connect(m_undo, &QAbstractButton::clicked, this, [this] { undo(); });
    connect(m_redo, &QAbstractButton::clicked, this, [this] { redo(); });
    connect(larger, &QAbstractButton::clicked, this, [this] { zoomBy(1.25); });
    connect(smaller, &QAbstractButton::clicked, this, [this] { zoomBy(0.8); });
    connect(fit, &QAbstractButton::clicked, this, [this] { fitToWindow(); });
    connect(real, &QAbstractButton::clicked, this, [this] { showRealSize(); });
}

// Has to run after each change of the model: changed() brings the canvas's edits here, while
// undo() and redo() call it themselves.
void MarkingWindow::updateActions()
{
    m_undo->setEnabled(m_model.canUndo());
    m_redo->setEnabled(m_model.canRedo());
}

void MarkingWindow::keep()
{
    // Without this, a text still in its field would be missing from the kept marks.
    m_canvas->finishText();
    accept();
}

void MarkingWindow::undo()
{
    // The typed text becomes a change of its own, so this undo takes back that text and nothing
    // older.
    m_canvas->finishText();
    m_model.undo();
    m_canvas->modelChanged();
    updateActions();
}

void MarkingWindow::redo()
{
    // A text committed here is a new change and empties the redo list, so the redo then does
    // nothing.
    m_canvas->finishText();
    m_model.redo();
    m_canvas->modelChanged();
    updateActions();
}

// At an opening zoom of 0.25 a width of 4 becomes 16 picture pixels, which looks 4 wide again. The
// zoom of the moment is left out on purpose of the sum: marks of one listed width match, whatever
// the zoom they were drawn at.
int MarkingWindow::pictureWidth(int screenWidth) const
{
    return std::max(1, int(std::lround(screenWidth / m_openingZoom)));
}

void MarkingWindow::useListedWidth()
{
    m_canvas->setLineWidth(pictureWidth(m_widths->currentData().toInt()));
}

void MarkingWindow::zoomBy(qreal factor)
{
    // Steps stop at the limits: 7 * 1.25 would be 8.75 and becomes 8.
    zoomTo(std::clamp(m_canvas->zoom() * factor, 0.05, 8.0));
}

void MarkingWindow::showRealSize()
{
    zoomTo(m_canvas->realSize());
}

void MarkingWindow::zoomTo(qreal zoom)
{
    QWidget *view = m_scroll->viewport();
    // The picture point in the middle of the view, taken at the old zoom: once setZoom() has run,
    // the same widget position means another point.
    const QPointF middle = m_canvas->toPicture(m_canvas->mapFrom(view, QRectF(view->rect()).center()));
    m_canvas->setZoom(zoom);
    const QPoint after = m_canvas->toWidget(middle).toPoint();
    // Margins of half the view leave one place for the point, the middle, as far as the scroll
    // bars reach. A point at 400, 300 seen at zoom 1 is looked for at 500, 375 after a step to
    // 1.25.
    m_scroll->ensureVisible(after.x(), after.y(), view->width() / 2, view->height() / 2);
}

// Never enlarged past one picture pixel a point of the screen: a small picture is not blown up
// to fill the window.
qreal MarkingWindow::fittingZoom() const
{
    const QSize picture = m_renderer.picture().size();
    // The viewport's size without scroll bars, so bars showing at the moment do not make the fit
    // smaller. Two pixels are held back.
    const QSize room = m_scroll->maximumViewportSize() - QSize(2, 2);
    if (picture.isEmpty() || room.isEmpty())
        return 1;
    // The tighter side decides: 3000 by 2000 in a room of 1500 by 900 gives 0.5 and 0.45, so 0.45.
    // Zero sizes were turned away above, so the result is positive and pictureWidth() can divide
    // by it.
    return std::min({1.0, qreal(room.width()) / picture.width(), qreal(room.height()) / picture.height()});
}

void MarkingWindow::fitToWindow()
{
    m_canvas->setZoom(fittingZoom());
}

// The viewport's size is final only once the window is laid out for showing.
void MarkingWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing fits the picture; a later one keeps the zoom the user chose. The new
    // opening zoom is read after the fit, and the line width is worked out again from it.
    if (!m_fitted) {
        m_fitted = true;
        fitToWindow();
        m_openingZoom = m_canvas->zoom();
        useListedWidth();
        m_canvas->setFocus(Qt::OtherFocusReason);
    }
}

void MarkingWindow::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which is masked out so that both keys
    // keep the marking. With Ctrl, Shift or Alt the key goes to QDialog, as Esc does, which
    // rejects the dialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        keep();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace kv
