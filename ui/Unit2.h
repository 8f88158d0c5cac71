#pragma once

#include "widgets/TForm.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {
class SpeedButton;
}

// The start window, the program's main window: the four facts that head a bug list, the
// button that starts the list, and the panel that tells the tester the list is ready.
class TForm2 : public TForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget *owner = nullptr);

    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    kv::SpeedButton *SpeedButton1;
    QLineEdit *nomer;
    QLineEdit *imya;
    QLineEdit *tester;
    QLineEdit *data;
    QPushButton *Button3;
    QPushButton *Button4;
    QFrame *endpanel;
    QLabel *Label5;
    QLabel *Label6;
    QLabel *Label7;
    QLabel *Label8;
    QLabel *Label9;
    QLabel *Label10;
    QLabel *Label11;
    QPushButton *Button1;

    void Button1Click();
    void Button3Click();
    void Button4Click();
    void SpeedButton1Click();

private:
    void createControls();
    void createEndPanel();
    void connectHandlers();
};

extern TForm2 *Form2;
