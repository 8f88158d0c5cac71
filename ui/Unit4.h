#pragma once

#include "widgets/TForm.h"

class QPushButton;

// The help window, opened modally by the question-mark buttons of both working windows.
class TForm4 : public TForm {
    Q_OBJECT
public:
    explicit TForm4(QWidget *owner = nullptr);

    QPushButton *Button1;
    QPushButton *Button2;
    QPushButton *Button3;

    void Button1Click();
    void Button2Click();
    void Button3Click();
};

extern TForm4 *Form4;
