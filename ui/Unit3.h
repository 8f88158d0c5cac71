#pragma once

#include "widgets/TForm.h"

#include <QString>

// A spare window that the program creates with the others and never shows.
class TForm3 : public TForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget *owner = nullptr);

    // The window is never shown, so its open dialog is never run: only its settings are kept.
    struct OpenDialogSettings {
        QString Filter;
        int FilterIndex = 0;
    };
    OpenDialogSettings OpenDialog1;
};

extern TForm3 *Form3;
