#pragma once

#include "platform/TForm.h"

class QFileDialog;

// A spare window that the program creates with the others and never shows.
class TForm3 : public TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget *owner = nullptr);

    QFileDialog *OpenDialog1;
};

extern TForm3 *Form3;
