#pragma once

#include "widgets/CoveringPanel.h"
#include "widgets/TForm.h"
#include "report/ReportFile.h"

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {
class SpeedButton;
struct UnfinishedList;
}

// The start window, the program's main window: the four facts that head a bug list, the
// button that starts the list, and the panel that tells the tester the list is ready.
class TForm2 : public TForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget *owner = nullptr);

    // On the window, in tab order.
    QLineEdit *nomer;               // "Баг--лист №" — the list's number, in every bug heading
    QLineEdit *imya;                // "Название игры:" — the game, in the page's title
    QLineEdit *tester;              // "Тестер:" — the tester's name
    QLineEdit *data;                // "Дата:" — the list's date, free text
    QPushButton *Button3;           // "Создать баг-лист" — writes the header, opens Form1 (Create)
    QPushButton *Button4;           // "Выход" — ends the program (Exit)
    kv::CoveringPanel *endpanel;    // the completion panel, shown over everything after Finish
    // On the window, without a tab stop.
    QLabel *Label4;                 // "Баг--лист №"
    QLabel *Label1;                 // "Название игры:"
    QLabel *Label2;                 // "Тестер:"
    QLabel *Label3;                 // "Дата:"
    kv::SpeedButton *SpeedButton1;  // question mark — opens the help window
    // In endpanel; made when it is first shown (or by endpanel->makeContents()).
    QLabel *Label5 = nullptr;       // "Баг-лист сформирован!" — the list is ready
    QLabel *Label6 = nullptr;       // "Чтобы просмотреть его, запустите" — where to see it, line 1
    QLabel *Label7 = nullptr;       // "файл index.html" — line 2
    QLabel *Label8 = nullptr;       // "Вы можете отправить этот баг-лист перевод-" — what next, line 1
    QLabel *Label9 = nullptr;       // "чику по электронной почте, или загрузить" — line 2
    QLabel *Label10 = nullptr;      // "его на хостинг в Интернете " — line 3
    QLabel *Label11 = nullptr;      // "(например, narod.ru)" — line 4
    QPushButton *Button1 = nullptr; // "Enjoy!" — ends the program, has the focus (Enjoy)

    void Button1Click();
    void Button3Click();
    void Button4Click();
    void SpeedButton1Click();
    // Ctrl+T: the "Трекер" window.
    void TrackerClick();
    // Ctrl+Shift+P: packs the folder's list for mail and says where the archive is.
    void PackList();

    // Where Create writes the report; without a folder, in the current folder of the moment.
    void setReportFolder(std::shared_ptr<const kv::HeldFolder> folder);

    // At start: a list left unfinished in the report folder, and held by no other program, is
    // offered for continuing; on yes the bug entry window opens at its next bug.
    void offerUnfinishedList();

    // The question that offers an unfinished list, at start-up and at Create.
    static QString continueQuestion(const kv::UnfinishedList &list);

private:
    static const QByteArray reportName;

    kv::ReportFile reportFile() const;
    // Shows the bug entry window at the list's next bug, the unsaved one put back.
    void continueList(kv::ReportFile &report, const kv::UnfinishedList &list);
    // Shows the bug entry window for the list until it closes; the list ends with it.
    void workOnList(kv::ReportFile &report);
    void createControls();
    void createEndPanel();
    void fillEndPanel();
    void connectHandlers();

    std::shared_ptr<const kv::HeldFolder> m_reportFolder;
};

extern TForm2 *Form2;
