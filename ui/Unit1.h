#pragma once

#include "widgets/TForm.h"
#include "report/ReportCounters.h"
#include "report/ReportFile.h"

#include <QString>

#include <memory>

class QComboBox;
class QFrame;
class QImage;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kv {
class DropPanel;
class ImagePicture;
class SpeedButton;
class TImage;
class TOpenPictureDialog;
} // namespace kv

// The bug entry window: one bug after another is described here and appended to the report,
// and the list is finished with its statistics.
class TForm1 : public TForm {
    Q_OBJECT
public:
    explicit TForm1(QWidget *owner = nullptr);

    QLabel *Label2;
    QLabel *bugnomer;
    kv::SpeedButton *SpeedButton1;
    QLabel *Label3;
    QLabel *Label5;
    QComboBox *stepen;
    QPushButton *Button1;
    kv::DropPanel *Panel1;
    QLabel *Label1;
    kv::TImage *Image1;
    QFrame *Panel2;
    QLabel *Label4;
    QPlainTextEdit *opisanie;
    QPushButton *Button2;
    QPushButton *Button3;
    kv::TOpenPictureDialog *OpenPictureDialog1;

    // The ordinal of the bug on screen.
    int Tag = 1;

    // Called by the start window's Create before it shows this window: the new list's report,
    // its number for the headings, and a clean slate for its first bug.
    void startList(const kv::ReportFile &report, const QString &listNumber = {});
    // Whether the list begun by the last startList() was finished with its statistics.
    bool listFinished() const { return m_listFinished; }

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void SpeedButton1Click();
    // A picture file dropped onto the screenshot panel: taken as if confirmed in the dialog.
    void Panel1Drop(const QString &path);
    // Picture data dropped onto the screenshot panel: taken as a pasted screenshot.
    void Panel1ImageDrop(const QImage &image);
    // Ctrl+V or Shift+Insert outside the description: a picture on the clipboard becomes the
    // bug's screenshot, written beside the report as PNG when the bug is saved.
    void PasteScreenshot();
    // The pasted or dropped picture of the bug on screen; null when its screenshot is a file.
    std::shared_ptr<kv::ImagePicture> pastedScreenshot() const { return m_pasted; }

private:
    void createControls();
    void connectHandlers();
    void takeScreenshot(const QString &name);
    void takePastedScreenshot(const QImage &image);
    QString bugHeading() const;
    QString placeScreenshot() const;
    QByteArray currentBugBlock(const QString &imageName) const;

    std::shared_ptr<kv::ImagePicture> m_pasted;
    kv::ReportFile m_report;
    QString m_listNumber;
    bool m_listStarted = false;
    bool m_listFinished = false;
};

extern TForm1 *Form1;

// The screenshot of the bug on screen (full path, empty for none) and the counts of the list.
extern QString shotpath;
extern kv::ReportCounters counters;
