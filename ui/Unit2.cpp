#include "ui/Unit2.h"

#include "widgets/Controls.h"
#include "widgets/CoveringPanel.h"
#include "widgets/Fonts.h"
#include "widgets/Guard.h"
#include "widgets/InfoBox.h"
#include "widgets/QuestionBox.h"
#include "widgets/SpeedButton.h"
#include "report/ReportBlocks.h"
#include "report/ListClaim.h"
#include "report/ListJournal.h"
#include "report/PackModule.h"
#include "report/PackModuleLoader.h"
#include "report/ReportFile.h"
#include "ui/Program.h"
#include "ui/Unit1.h"
#include "ui/Unit4.h"
#include "ui/TrackerWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

TForm2 *Form2 = nullptr;

namespace {

// These controls are looked up by name from outside the window.
template <class Control>
Control *named(Control *control, const char *name)
{
    control->setObjectName(QLatin1String(name));
    return control;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QRect &laidOut,
              const QFont &font)
{
    return named(kv::makeLabel(parent, text, font, laidOut), name);
}

QLineEdit *edit(QWidget *parent, const char *name, const QRect &laidOut)
{
    auto *e = named(new QLineEdit(parent), name);
    e->setGeometry(laidOut);
    return e;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text,
                    const QRect &laidOut)
{
    return named(kv::makeButton(parent, text, laidOut), name);
}

// The file steps share their texts with the report's, which are English; the tester is first
// told in Russian what did not happen.
QString packFailureText(const QString &message)
{
    if (!message.isEmpty() && message.front().script() == QChar::Script_Cyrillic)
        return message;
    return QStringLiteral("Баг-лист не упакован: ") + message;
}

} // namespace

TForm2::TForm2(QWidget *owner) : TForm(Frame::Single, QStringLiteral("Kvetchpad v1.0"), owner)
{
    setClientSize(242, 170);
    createControls();
    createEndPanel();
    connectHandlers();
}

void TForm2::createControls()
{
    const QFont large = kv::uiFont(13);
    Label1 = label(this, "Label1", QStringLiteral("Название игры:"), {8, 40, 103, 16}, large);
    Label2 = label(this, "Label2", QStringLiteral("Тестер:"), {8, 72, 50, 16}, large);
    Label3 = label(this, "Label3", QStringLiteral("Дата:"), {8, 104, 35, 16}, large);
    Label4 = label(this, "Label4", QStringLiteral("Баг--лист №"), {8, 8, 78, 16}, large);

    SpeedButton1 = new kv::SpeedButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setGeometry(200, 98, 33, 33);

    nomer = edit(this, "nomer", {96, 8, 137, 21});
    imya = edit(this, "imya", {120, 40, 113, 21});
    tester = edit(this, "tester", {72, 72, 161, 21});
    data = edit(this, "data", {56, 104, 129, 21});
    Button3 = button(this, "Button3", QStringLiteral("Создать баг-лист"), {8, 136, 97, 25});
    Button4 = button(this, "Button4", QStringLiteral("Выход"), {136, 136, 97, 25});

    // Screen readers name each field after its label; the labels carry no mnemonic, so
    // nothing changes on screen.
    Label4->setBuddy(nomer);
    Label1->setBuddy(imya);
    Label2->setBuddy(tester);
    Label3->setBuddy(data);
    SpeedButton1->setAccessibleName(QStringLiteral("Справка"));
}

void TForm2::createEndPanel()
{
    endpanel = named(new kv::CoveringPanel(this), "endpanel");
    endpanel->setGeometry(0, 0, 241, 169);
    endpanel->hide();
    // Its texts take a font of their own and a measuring each, about a quarter of making this
    // window, for a panel that shows only after a finished list.
    endpanel->setContentsMaker([this] { fillEndPanel(); });
}

void TForm2::fillEndPanel()
{
    const QFont large = kv::uiFont(13);
    const QFont normal = kv::uiFont(11);
    Label5 = label(endpanel, "Label5", QStringLiteral("Баг-лист сформирован!"),
                   {32, 8, 176, 16}, kv::uiFont(13, true));
    Label6 = label(endpanel, "Label6", QStringLiteral("Чтобы просмотреть его, запустите"),
                   {8, 24, 229, 16}, large);
    Label7 = label(endpanel, "Label7", QStringLiteral("файл index.html"), {64, 40, 97, 16}, large);
    Label8 = label(endpanel, "Label8", QStringLiteral("Вы можете отправить этот баг-лист перевод-"),
                   {8, 64, 231, 13}, normal);
    Label9 = label(endpanel, "Label9", QStringLiteral("чику по электронной почте, или загрузить"),
                   {18, 80, 214, 13}, normal);
    Label10 = label(endpanel, "Label10", QStringLiteral("его на хостинг в Интернете "),
                    {50, 96, 143, 13}, normal);
    Label11 = label(endpanel, "Label11", QStringLiteral("(например, narod.ru)"),
                    {66, 112, 108, 13}, normal);
    Button1 = button(endpanel, "Button1", QStringLiteral("Enjoy!"), {80, 136, 75, 25});
    endpanel->setDefaultButton(Button1);
    setTabOrder(Button4, Button1);
    connect(Button1, &QPushButton::clicked, this, kv::guarded([this] { Button1Click(); }));
}

void TForm2::connectHandlers()
{
    setTabOrder(nomer, imya);
    setTabOrder(imya, tester);
    setTabOrder(tester, data);
    setTabOrder(data, Button3);
    setTabOrder(Button3, Button4);

    connect(Button3, &QPushButton::clicked, this, kv::guarded([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, kv::guarded([this] { Button4Click(); }));
    connect(SpeedButton1, &QAbstractButton::clicked, this,
            kv::guarded([this] { SpeedButton1Click(); }));
    auto *tracker = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this);
    connect(tracker, &QShortcut::activated, this, kv::guarded([this] { TrackerClick(); }));
    // A key only: the window's controls and tab order stay as they are.
    auto *pack = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    connect(pack, &QShortcut::activated, this, kv::guarded([this] { PackList(); }));
}

void TForm2::setReportFolder(std::shared_ptr<const kv::HeldFolder> folder)
{
    m_reportFolder = std::move(folder);
}

kv::ReportFile TForm2::reportFile() const
{
    const QString name = QString::fromLatin1(reportName);
    if (m_reportFolder)
        return kv::ReportFile(m_reportFolder, name);
    // A removed current folder has no path; the report must then fail, not land in "/".
    const QString current = QDir::currentPath();
    return kv::ReportFile(current.isEmpty() ? QString() : QDir(current).filePath(name));
}

const QByteArray TForm2::reportName = QByteArrayLiteral("index.html");

// The list holds the report folder from Create until the bug entry window closes, so no other
// program's list can mix with it. A list left unfinished in the folder, by this program's
// closed window or by a program that has gone, is offered as at start-up before it is replaced:
// a new list keeps it, and its unsaved bug, beside the new page.
void TForm2::Button3Click()
{
    kv::ReportFile report = reportFile();
    report.claimList();
    const std::optional<kv::UnfinishedList> list = kv::ListJournal::read(*report.folder(), reportName);
    if (list && kv::askYesNo(continueQuestion(*list))) {
        continueList(report, *list);
        return;
    }
    const kv::ReportHeader fields{nomer->text(), imya->text(), tester->text(), data->text()};
    report.keepJournal(fields);
    report.writeHeader(kv::ReportBlocks::header(fields));
    createLaterWindows();
    Form1->startList(report, nomer->text());
    Form1->discardDraft();
    Form1->handOffList(fields, true, list ? &*list : nullptr);
    workOnList(report);
}

// The draft is settled before the folder is let go: another program may replace the list as
// soon as it is free.
void TForm2::workOnList(kv::ReportFile &report)
{
    Form1->ShowModal();
    Form1->settleDraft();
    report.endList();
    if (Form1->listFinished())
        endpanel->setVisible(true);
}

QString TForm2::continueQuestion(const kv::UnfinishedList &list)
{
    QString details;
    if (!list.fields.game.trimmed().isEmpty())
        details = QStringLiteral("«%1», ").arg(list.fields.game);
    details += QStringLiteral("сохранено багов: %1").arg(list.state.ordinal - 1);
    const QString number = list.fields.number.trimmed().isEmpty() ? QString() : QStringLiteral(" № ") + list.fields.number;
    return QStringLiteral("В папке есть незаконченный баг-лист%1 (%2).\nПродолжить его?").arg(number, details);
}

// The record is read again once the list is ours: another program may have moved on since.
void TForm2::offerUnfinishedList()
{
    if (!m_reportFolder || kv::ListClaim::heldElsewhere(*m_reportFolder))
        return;
    std::optional<kv::UnfinishedList> list = kv::ListJournal::read(*m_reportFolder, reportName);
    if (!list || !kv::askYesNo(continueQuestion(*list)))
        return;
    kv::ReportFile report(m_reportFolder, QString::fromLatin1(reportName));
    report.claimList();
    list = kv::ListJournal::read(*m_reportFolder, reportName);
    if (list)
        continueList(report, *list);
}

void TForm2::continueList(kv::ReportFile &report, const kv::UnfinishedList &list)
{
    nomer->setText(list.fields.number);
    imya->setText(list.fields.game);
    tester->setText(list.fields.tester);
    data->setText(list.fields.date);
    report.keepJournal(list.fields);
    report.recordCurrent(list.state);
    createLaterWindows();
    Form1->continueList(report, list.fields.number, list.state);
    Form1->handOffList(list.fields, false);
    workOnList(report);
}

void TForm2::Button4Click()
{
    Close();
}

void TForm2::Button1Click()
{
    Close();
}

void TForm2::PackList()
{
    QString archive;
    try {
        std::shared_ptr<const kv::HeldFolder> folder = m_reportFolder;
        if (!folder) {
            const QString current = QDir::currentPath();
            if (const int err = kv::HeldFolder::open(current, folder))
                throw kv::FileOpenError(current, err);
        }
        archive = kv::PackModuleLoader::module(QCoreApplication::applicationDirPath()).pack(*folder, reportName);
    } catch (const kv::Failure &failure) {
        throw kv::Failure(packFailureText(failure.message()));
    }
    kv::showInfoBox(QStringLiteral("Баг-лист упакован для отправки по почте:\n%1").arg(archive));
}

void TForm2::SpeedButton1Click()
{
    createLaterWindows();
    Form4->ShowModal();
}

void TForm2::TrackerClick()
{
    TrackerWindow window(this);
    window.exec();
}
