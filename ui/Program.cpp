#include "ui/Program.h"

#include "widgets/Application.h"
#include "widgets/Guard.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"
#include "ui/Unit3.h"
#include "ui/Unit4.h"
#include "tracker/TrackerQueue.h"
#include "ui/TrackerLink.h"
#include "ui/TrackerWindow.h"

#include <QApplication>
#include <QTimer>

void createWindows()
{
    Form2 = new TForm2;
    Form2->endpanel->makeContents();
    createLaterWindows();
}

void createLaterWindows()
{
    if (Form1)
        return;
    Form1 = new TForm1;
    Form3 = new TForm3;
    Form4 = new TForm4;
}

void destroyWindows()
{
    TrackerLink::release();
    // The others are owned by Form2; taking them first keeps every global valid until its turn.
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form1;
    Form1 = nullptr;
    delete Form2;
    Form2 = nullptr;
}

int runProgram(const std::function<void()> &started, std::shared_ptr<const kv::HeldFolder> reportFolder)
{
    kv::setUpApplication();
    Form2 = new TForm2;
    // What an earlier run left in the folder's outbox goes on being sent.
    if (reportFolder)
        TrackerLink::handOff(reportFolder->path());
    Form2->setReportFolder(std::move(reportFolder));
    Form2->show();
    if (started)
        started();
    QTimer::singleShot(0, Form2, kv::guarded([] { Form2->offerUnfinishedList(); }));
    QApplication::exec();
    destroyWindows();
    return 0;
}

int runTrackerWindow()
{
    kv::setUpApplication();
    {
        TrackerWindow window;
        window.exec();
    }
    kv::TrackerQueue::endChecks();
    return 0;
}
