#pragma once

#include "widgets/TForm.h"

class QPushButton;

// The help window, opened modally by the question-mark buttons of both working windows.
class TForm4 : public TForm {
    Q_OBJECT
public:
    explicit TForm4(QWidget *owner = nullptr);

    // The window's three buttons, left to right in tab order.
    QPushButton *Button1; // "Спрака" — the help message
    QPushButton *Button2; // "О программе" — the about message
    QPushButton *Button3; // "Отмена" — closes the window

    void Button1Click();
    void Button2Click();
    void Button3Click();
};

extern TForm4 *Form4;
