// The acquire sequence, device identification, the monitor and the logs in the main window, most
// of them over a pseudo-terminal with the device stand-in on the far end.
#include "AcquireSequence.h"
#include "DeviceIdRequest.h"
#include "MessageLog.h"
#include "MessageMonitor.h"
#include "MessageMonitorDelegate.h"
#include "SerialPort.h"
#include "TfGraphicDisplay.h"
#include "TfPelmora.h"
#include "TfShowMessageMonColors.h"

#include "Clock.h"
#include "Colors.h"
#include "DeviceStandIn.h"
#include "Dialogs.h"
#include "PelmoraTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pelmoratest;
using testsupport::DeviceStandIn;
using testsupport::ScopedComMapping;

namespace {

// A window on a virtual clock, started with the given settings and connected on COM1 to a device.
class Traffic : public ::testing::Test {
protected:
    // The device and the COM1 mapping are set up, and the settings are written under
    // [Configuration], all before the window is built. The port is then opened through its button,
    // as a user would do it.
    void Open(DeviceStandIn::Kind kind, const QByteArray &configuration = {}) {
        device = std::make_unique<DeviceStandIn>(kind);
        map = std::make_unique<ScopedComMapping>(1, device->DevicePath());
        start.WriteIni("[Configuration]\n" + configuration);
        window = std::make_unique<TfPelmora>();
        window->show();
        Button("bComOpenClose")->click();
        ASSERT_TRUE(window->IsPortOpen());
    }
    // Every platform handler is reset here because handlers set by the tests capture this fixture
    // or the test's locals. The window goes before the device, the mapping and the clock that it
    // uses.
    void TearDown() override {
        platform::SetMessageHandler({});
        platform::SetFileDialogHandler({});
        platform::SetDesktopOpenHandler({});
        platform::SetModalDialogHandler({});
        window.reset();
    }
    QPushButton *Button(const char *name) { return window->findChild<QPushButton *>(name); }
    // findChild is dereferenced without a check, so the named label must exist.
    QString Label(const char *name) { return window->findChild<QLabel *>(name)->text(); }
    // Sends lines from the device and polls until the monitor shows count lines.
    void Deliver(std::initializer_list<const char *> lines, int count) {
        for (const char *line : lines)
            device->SendLine(line);
        // count is the total number of monitor lines, not the number added by this call. Example:
        // after two lines, delivering one more needs count 3.
        ASSERT_TRUE(PollUntil(*window, [&] { return window->Monitor().LineCount() >= count; }));
    }
    int MonitorLinesWith(const std::string &text) {
        int n = 0;
        for (int i = 0; i < window->Monitor().LineCount(); ++i)
            n += window->Monitor().LineText(i).find(text) != std::string::npos;
        return n;
    }
    // Message boxes are answered with answer and recorded as "caption: text".
    void AnswerBoxes(platform::MessageResult answer) {
        // The handler captures this; TearDown removes it before the fixture is gone.
        platform::SetMessageHandler([this, answer](const platform::MessageRequest &request) {
            boxes.push_back(request.caption + ": " + request.text);
            return answer;
        });
    }

    platform::VirtualClock clock;
    // useClock is declared after clock, so it is destroyed first, while the clock it refers to
    // still exists.
    platform::ScopedClock useClock{clock};
    StartDirectory start;
    std::unique_ptr<DeviceStandIn> device;
    std::unique_ptr<ScopedComMapping> map;
    std::unique_ptr<TfPelmora> window;
    QStringList boxes;
};

} // namespace

// Acquire is polled in 10 ms steps, up to 1000 of them (10 s of virtual time), until it waits for
// the identity reply. The window must then show the report, hide the button and settle at 38400
// baud.
TEST_F(Traffic, AcquireFindsTheReceiverAndWatchesIt) {
    Open(DeviceStandIn::Kind::Receiver);
    Button("bAcquireBrisken")->click();
    EXPECT_EQ(Button("bAcquireBrisken")->text(), "Cancel");
    for (int i = 0; i < 1000 && window->Acquire().GetAcquireState() != AcquireSequence::WaitingForRid; ++i) {
        window->PollSerialPort();
        clock.Advance(10);
    }
    window->PollSerialPort(); // asks for the identity; the clock stands while the answer comes
    ASSERT_TRUE(device->WaitForLine("$PQVZQ,RID", kPatienceMs));
    ASSERT_TRUE(PollUntil(*window, [&] { return Label("lBriskenConnectionReport") != " "; }));
    EXPECT_EQ(Label("lAcquireBriskenStatus"), "connection OK");
    EXPECT_EQ(Label("lBriskenConnectionReport"), "Brisken DGPS v2.10 #SN0001234");
    EXPECT_TRUE(Button("bAcquireBrisken")->isHidden());
    EXPECT_EQ(window->GetSerialPort().GetBaudRate(), 38400);
    const auto sent = device->Received();
    // The counts check that the acquire sent its setup lines and at least one $PQVZK,6.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "$PQVZS,LCD,ON"), 8);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "$PQVZK,6"), sent.end());
}

// The reply's markup and its Latin-1 byte show up literally: the byte is read as Latin-1, and the
// label's format is PlainText, so the tags are not rendered.
TEST_F(Traffic, TheConnectionReportShowsTheReceiversBytesAsText) {
    Open(DeviceStandIn::Kind::Receiver);
    device->AnswerLine("$PQVZQ,RID", "$PQVZR,RID,<b>Caf\xE9</b>,2.10,A,B,SN1");
    // This jumps straight to waiting for the identity and skips the baud search.
    window->SetAcquireState(AcquireSequence::WaitingForRid);
    ASSERT_TRUE(PollUntil(*window, [&] { return !Label("lBriskenConnectionReport").trimmed().isEmpty(); }));
    EXPECT_EQ(Label("lBriskenConnectionReport"), QString::fromLatin1("<b>Caf\xE9</b> v2.10 #SN1"));
    EXPECT_EQ(window->findChild<QLabel *>("lBriskenConnectionReport")->textFormat(), Qt::PlainText);
}

// With no device connected, the search is at 19200 after 600 ms. Cancelling puts the port back at
// 38400 and the state at 0. A full 4 s run gives up, also at 38400.
TEST(TrafficWithoutDevice, AcquireCancelsAndGivesUpAt38400) {
    platform::VirtualClock clock;
    platform::ScopedClock useClock(clock);
    StartDirectory start;
    TfPelmora window;
    auto *button = window.findChild<QPushButton *>("bAcquireBrisken");
    // run polls once every 10 ms of virtual time; for example, run(600) makes 60 polls and leaves
    // the clock 600 ms later.
    auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 10, clock.Advance(10))
            window.PollSerialPort();
    };
    window.bClickAcquireBrisken();
    run(600);
    EXPECT_EQ(window.GetSerialPort().GetBaudRate(), 19200);
    window.bClickAcquireBrisken(); // Cancel
    EXPECT_EQ(button->text(), "Acquire Brisken");
    EXPECT_EQ(window.GetSerialPort().GetBaudRate(), 38400);
    EXPECT_EQ(window.Acquire().GetAcquireState(), 0);

    window.bClickAcquireBrisken();
    run(4000);
    EXPECT_EQ(window.findChild<QLabel *>("lAcquireBriskenStatus")->text(), "unable to connect");
    EXPECT_EQ(button->text(), "Acquire Brisken");
    EXPECT_EQ(window.GetSerialPort().GetBaudRate(), 38400);
}

// With the controller attached and the graph shown, the ID request goes out once, after two
// settings cycles, and both identities reach the graph.
TEST_F(Traffic, DeviceIdsArriveWhileTheGraphIsShown) {
    Open(DeviceStandIn::Kind::SteeringController, "RfpType=Holvanek\n");
    TfGraphicDisplay graph;
    window->AttachWindows({.graphicDisplay = &graph});
    graph.show();
    // The first settings reply starts identification, the second lets the request go out.
    for (int cycle = 1; cycle <= 2; ++cycle) {
        // Each step moves the clock by 3001 ms and waits for exactly one more SET22 line in the
        // monitor.
        clock.Advance(3001);
        ASSERT_TRUE(PollUntil(*window, [&] { return MonitorLinesWith(",SET22,") == cycle; })) << cycle;
    }
    ASSERT_TRUE(PollUntil(*window, [&] {
        return window->DeviceIds().IsKnown(DeviceIdRequest::Steering) &&
               window->DeviceIds().IsKnown(DeviceIdRequest::LightBar);
    }));
    const auto sent = device->Received();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "$PQVZQ,HNX,DID_REQUEST"), 1);
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::Steering).serialNumber, "SC000042");
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::LightBar).identity, "LB Light Bar");
    graph.hide();
    // The graph is detached before graph, a local, is destroyed.
    window->AttachWindows({});
}

TEST_F(Traffic, TheMonitorShowsTheTrafficInOrder) {
    // Time and tick count are turned off, so monitor lines are bare text that can be compared
    // exactly.
    Open(DeviceStandIn::Kind::Receiver, "MsgMonTime=0\nMsgMonTickCount=0\n");
    Deliver({"$GPGGA,1*4B", "plain text"}, 2);
    window->SetPanelKey(1, true);
    Deliver({"$PQVZR,DID,x"}, 4);
    const MessageMonitor &monitor = window->Monitor();
    // The first sentence is shown without its *4B checksum.
    const std::pair<std::string, MessageCategory> expected[] = {
        {"$GPGGA,1", MessageCategory::Dgps},
        {"plain text", MessageCategory::NonNmea},
        {"$PQVZK,1", MessageCategory::OutgoingPanel},
        {"$PQVZR,DID,x", MessageCategory::OtherSentence}};
    ASSERT_EQ(monitor.LineCount(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(monitor.LineText(i), expected[i].first);
        EXPECT_EQ(monitor.LineAttr(i).category, expected[i].second);
    }
    // The list's rows follow with its next refresh.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return window->findChild<QListView *>("lbMessageMonitor")->model()->rowCount() == 4;
    }));

    // Paused, the lines are dropped and the gap is marked; a filter switched off hides its kind.
    Button("bPause")->click();
    device->SendLine("dropped");
    // The poll waits until WaitingAtProgram reports bytes, so that the one poll reads the line
    // while paused and drops it.
    ASSERT_TRUE(WaitUntil([&] { return device->WaitingAtProgram() > 0; }));
    window->PollSerialPort();
    Button("bPause")->click();
    window->findChild<QAction *>("mMsgMonDgpsMessages")->trigger();
    Deliver({"$GPGGA,2", "after"}, 5);
    EXPECT_TRUE(monitor.LineAttr(3).gapAfter);
    EXPECT_EQ(monitor.LineText(4), "after");
    EXPECT_TRUE(monitor.LineAttr(4).gapBefore);
    Button("bClear")->click();
    EXPECT_EQ(monitor.LineCount(), 0);
}

TEST_F(Traffic, ALoggingRunWritesTheExpectedLines) {
    // Date and time are off, while RFP lines and NMEA checksums are on. The outgoing key line is
    // therefore logged with a checksum it did not carry in the monitor.
    Open(DeviceStandIn::Kind::Receiver, "LogDate=0\nLogTime=0\nLogRfpMessages=1\nLogNmeaChecksum=1\n");
    ASSERT_FALSE(Button("bLogMessages")->isHidden());
    Button("bLogMessages")->click();
    EXPECT_EQ(Button("bLogMessages")->text(), "Stop Log");
    EXPECT_EQ(Label("lLogMessagesStatus"), "Logging Messages");
    Deliver({"$GPGGA,1*4B", "hello"}, 2);
    window->SetPanelKey(1, true);
    Button("bLogMessages")->click();
    Deliver({"$GPGGA,2"}, 4); // not logged any more
    // The clock stands, so every line carries its tick: the 32-bit count, unsigned.
    EXPECT_EQ(FileContents("Pelmora.log"),
              "3567587328,$GPGGA,1*4B\r\n3567587328,hello\r\n3567587328,$PQVZK,1*5B\r\n");

    // Disconnecting while logging ends the run and hides the button.
    Button("bLogMessages")->click();
    // Logging was started again on the line above, and closing the port ends that run.
    Button("bComOpenClose")->click();
    EXPECT_FALSE(window->IsLogging());
    EXPECT_EQ(Button("bLogMessages")->text(), "Log Messages");
    EXPECT_TRUE(Button("bLogMessages")->isHidden());
}

// The name logs\run.log is read as the folder logs. While that folder is missing, each line fails,
// the status names the file, and logging stays on. Once the folder exists, the next line is
// written.
TEST_F(Traffic, ALogThatCannotBeWrittenSaysSoAndRecovers) {
    Open(DeviceStandIn::Kind::Receiver,
         "LogDate=0\nLogTime=0\nLogMsTickCount=0\nLogFileNameNoPrompt=logs\\run.log\n");
    Button("bLogMessages")->click();
    Deliver({"first"}, 1);
    EXPECT_EQ(Label("lLogMessagesStatus"), "Cannot write run.log");
    EXPECT_TRUE(window->IsLogging());
    QDir().mkdir("logs");
    Deliver({"second"}, 2);
    EXPECT_EQ(Label("lLogMessagesStatus"), "Logging Messages");
    // Only second is in the file; first was never written later.
    EXPECT_EQ(FileContents("logs/run.log"), "second\r\n");
}

TEST_F(Traffic, TheLogNeverWritesIntoTheSettingsFile) {
    // The settings file is refused as the log both when it is named in the settings and when it is
    // picked in the prompt under another path, and its bytes stay unchanged.
    Open(DeviceStandIn::Kind::Receiver, "LogOverWriteFile=1\nLogFileNameNoPrompt=Pelmora.ini\n");
    const QByteArray settings = start.ReadIni();
    Button("bLogMessages")->click();
    Deliver({"first"}, 1);
    EXPECT_EQ(Label("lLogMessagesStatus"), "Cannot write Pelmora.ini");
    // Picked in the prompt, under another name for it, the same.
    Button("bLogMessages")->click();
    // This switches to prompting before logging starts again, so the handler below supplies the
    // name.
    window->mLogPromptForFilenameClick();
    platform::SetFileDialogHandler(
        [](const platform::FileDialogRequest &) { return QString("./Pelmora.ini"); });
    Button("bLogMessages")->click();
    Deliver({"second"}, 2);
    EXPECT_EQ(Label("lLogMessagesStatus"), "Cannot write Pelmora.ini");
    EXPECT_EQ(start.ReadIni(), settings);
}

TEST_F(Traffic, OnlyARegularFileIsALogAndViewingSaysWhenNothingOpensIt) {
    // A named pipe, even one that something reads, is refused as a file that cannot be written.
    const QByteArray name = QByteArray(150, 'p') + ".log";
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    // O_NONBLOCK lets this read-only open of a FIFO return without a writer, so a reader is
    // already attached when the log is refused.
    const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
    Open(DeviceStandIn::Kind::Receiver, "LogFileNameNoPrompt=" + name + "\n");
    Button("bLogMessages")->click();
    Deliver({"line"}, 1);
    const auto *status = window->findChild<QLabel *>("lLogMessagesStatus");
    EXPECT_TRUE(status->text().startsWith("Cannot write ppp")) << status->text().toStdString();
    EXPECT_LE(status->x() + status->width(), status->parentWidget()->width());
    EXPECT_TRUE(status->toolTip().contains(QDir::current().absoluteFilePath(name)));
    Button("bLogMessages")->click();
    AnswerBoxes(platform::MessageResult::Ok);
    // The desktop reports failure, so viewing puts up one box naming the file.
    platform::SetDesktopOpenHandler([](const QString &) { return false; });
    window->mLogViewFileClick();
    EXPECT_EQ(boxes, QStringList{"View Log File: No program was found to open " + name});
    ::close(reader);
}

// Cancelling the prompt, which returns an empty name, still starts logging, but each line reports
// that no file was chosen and no .log file is made. Later, a long picked path ending in .LOG is
// used as given, and it is emptied because LogOverWriteFile=1.
TEST_F(Traffic, APromptedLogFileIsUsedAsPicked) {
    Open(DeviceStandIn::Kind::Receiver, "LogDate=0\nLogTime=0\nLogMsTickCount=0\nLogPromptForFilename=1\n"
                                        "LogOverWriteFile=1\n");
    QString picked;
    platform::FileDialogRequest asked;
    platform::SetFileDialogHandler([&](const platform::FileDialogRequest &request) {
        asked = request;
        return picked;
    });
    Button("bLogMessages")->click(); // cancelled: logging, but to no file
    EXPECT_EQ(Button("bLogMessages")->text(), "Stop Log");
    EXPECT_EQ(asked.directory, QDir::currentPath()); // "." as the dialog opens it
    EXPECT_EQ(asked.filter, "Log Files (*.log)|*.log|All files (*.*)|*.*");
    EXPECT_EQ(asked.filterIndex, 2);
    Deliver({"lost"}, 1);
    EXPECT_EQ(Label("lLogMessagesStatus"), "No log file chosen");
    EXPECT_TRUE(QDir().entryList({"*.log"}, QDir::Files).isEmpty());
    Button("bLogMessages")->click();

    // A long name in mixed case, over a file that is emptied for the new run.
    const QString folder = QDir::currentPath() + "/" + QString(150, 'D');
    QDir().mkpath(folder);
    picked = folder + "/" + QString(150, 'x') + "Mixed Case.LOG";
    // The path is at least 300 characters: two runs of 150 plus the rest of the name and the
    // folder.
    ASSERT_GT(picked.size(), 299);
    QFile old(picked);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old\r\n");
    old.close();
    Button("bLogMessages")->click();
    // Count 2 includes the lost line, which is still in the monitor.
    Deliver({"kept"}, 2);
    EXPECT_EQ(FileContents(picked), "kept\r\n");
}

// With no log file yet, erase, view and sequence each put up one box, and view opens nothing. The
// failed sequence still uses index 7, so the next one passes over the existing 008, and the stored
// index becomes 10.
TEST_F(Traffic, SequenceEraseAndViewWorkOnTheLog) {
    Open(DeviceStandIn::Kind::Receiver, "LogSequenceFileIndex=7\n");
    AnswerBoxes(platform::MessageResult::No);
    QStringList viewed;
    platform::SetDesktopOpenHandler([&](const QString &path) {
        viewed << path;
        return true;
    });
    window->mLogEraseFileClick();
    window->mLogViewFileClick();
    window->mLogSequenceFilenameClick();
    // The default name ".\Pelmora.log" is shown as the file it names.
    EXPECT_EQ(boxes, (QStringList{"File Not Found: Pelmora.log does not exist",
                                  "File Not Found: Pelmora.log does not exist",
                                  "Rename Error: Unable to Rename Log Filename"}));
    EXPECT_TRUE(viewed.isEmpty());

    boxes.clear();
    for (const char *name : {"Pelmora.log", "Pelmora008.log"})
        QFile(name).open(QIODevice::WriteOnly);
    // 008 is already taken, so the current log is renamed to 009.
    window->mLogSequenceFilenameClick(); // the failed try above took number 7
    EXPECT_TRUE(QFile::exists("Pelmora009.log"));
    EXPECT_FALSE(QFile::exists("Pelmora.log"));
    QFile("Pelmora.log").open(QIODevice::WriteOnly);
    window->mLogViewFileClick();
    EXPECT_EQ(viewed, QStringList{QDir::current().absoluteFilePath("Pelmora.log")});
    // While boxes are answered No, the file is kept; once the answer is Yes, it is erased.
    window->mLogEraseFileClick();
    EXPECT_TRUE(QFile::exists("Pelmora.log"));
    AnswerBoxes(platform::MessageResult::Yes);
    window->mLogEraseFileClick();
    EXPECT_FALSE(QFile::exists("Pelmora.log"));
    EXPECT_EQ(boxes, (QStringList{"Erase File: Erasing Pelmora.log - Are you sure?",
                                  "Erase File: Erasing Pelmora.log - Are you sure?"}));
    // Destroying the window writes the settings, and the next sequence index, 10, is stored there.
    window.reset();
    EXPECT_TRUE(start.ReadIni().contains("LogSequenceFileIndex=10\n"));
}

// Big mode grows the panel and the list by 120 pixels and moves the send line down by the same
// 120. Hiding the panel leaves the aux panel where it was. The legend opens at the stored 30,40,
// and its new spot is saved when the window goes.
TEST(TrafficWithoutDevice, TheMonitorGrowsHidesAndShowsItsLegend) {
    StartDirectory start;
    start.WriteIni("[Configuration]\nMsgMonColorsWindowLeft=30\nMsgMonColorsWindowTop=40\n");
    {
        TfPelmora window;
        TfShowMessageMonColors legend(&window);
        window.AttachWindows({.showMessageMonColors = &legend});
        auto *panel = window.findChild<QWidget *>("pMessageMonitorPanel");
        auto *list = window.findChild<QListView *>("lbMessageMonitor");
        auto *sendLine = window.findChild<QComboBox *>("cbSendData");
        const QRect panelBefore = panel->geometry(), listBefore = list->geometry();
        const int sendLineBefore = sendLine->y();
        window.findChild<QAction *>("mMsgMonBig")->trigger();
        EXPECT_EQ(panel->height(), panelBefore.height() + 120);
        EXPECT_EQ(list->height(), listBefore.height() + 120);
        EXPECT_EQ(sendLine->y(), sendLineBefore + 120);
        const int auxLeft = window.findChild<QWidget *>("pAuxPanel")->x();
        window.findChild<QAction *>("mMsgMonHide")->trigger();
        EXPECT_TRUE(panel->isHidden());
        EXPECT_EQ(window.findChild<QWidget *>("pAuxPanel")->x(), auxLeft);

        QStringList legendTexts;
        platform::SetModalDialogHandler([&](QDialog &dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Message Monitor Colors");
            EXPECT_EQ(dialog.pos(), QPoint(30, 40));
            auto *items = dialog.findChild<QListWidget *>("lbMsgMonColors");
            for (int i = 0; i < items->count(); ++i)
                legendTexts << items->item(i)->text();
            dialog.move(50, 60);
            return int(QDialog::Accepted);
        });
        // Emitting the list's context-menu signal opens the legend, and the modal handler answers
        // it.
        emit list->customContextMenuRequested(QPoint(5, 5));
        platform::SetModalDialogHandler({});
        EXPECT_EQ(legendTexts, (QStringList{"Out-Going Messages", "Out RFP Messages", "RFP Messages",
                                            "DGPS Messages", "Light Bar Messages", "Holvanek Messages",
                                            "Non-NMEA Messages", "Other Messages"}));
        window.AttachWindows({});
    }
    // The inner block ends the window first, so by now the moved position 50,60 is in the settings
    // file.
    EXPECT_TRUE(start.ReadIni().contains("MsgMonColorsWindowLeft=50\nMsgMonColorsWindowTop=60\n"));
}

// 30 lines of 300 characters make the list scroll down but never sideways. In big mode, Send File
// stays level with the send line, and it hides together with the panel.
TEST(TrafficWithoutDevice, SendFileStaysWithTheSendLineAndTheListNeverScrollsSideways) {
    StartDirectory start;
    TfPelmora window;
    window.show();
    auto *list = window.findChild<QListView *>("lbMessageMonitor");
    for (int i = 0; i < 30; ++i)
        window.AddMonitorLine(std::string(300, 'x').c_str());
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return list->verticalScrollBar()->isVisible();
    }));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    auto *sendLine = window.findChild<QComboBox *>("cbSendData");
    auto *sendFile = window.findChild<QPushButton *>("bSendFile");
    window.findChild<QAction *>("mMsgMonBig")->trigger();
    EXPECT_EQ(sendFile->mapTo(&window, QPoint()).y(), sendLine->mapTo(&window, QPoint()).y());
    window.findChild<QAction *>("mMsgMonHide")->trigger();
    EXPECT_FALSE(sendFile->isVisible());
}

// A line that comes while the list waits for a repaint leaves the lines it holds on the screen; the
// line itself may follow a little later.
TEST(TrafficWithoutDevice, TheMonitorIsNeverDrawnEmptyWhileItHoldsLines) {
    // This counts UpdateRequest events that reach the window. It returns false, so each event is
    // still handled.
    struct Repaints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override {
            count += event->type() == QEvent::UpdateRequest;
            return false;
        }
    };
    StartDirectory start;
    TfPelmora window;
    window.show();
    auto *list = window.findChild<QListView *>("lbMessageMonitor");
    // The list as the screen has it: its background, and text on it.
    auto textOnScreen = [&] {
        const QRect area(list->viewport()->mapTo(&window, QPoint()), list->viewport()->size());
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage().copy(area);
        const QRgb background = platform::FromTColor(kMonitorBackground).rgb();
        bool listDrawn = false, text = false;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                listDrawn = listDrawn || shown.pixel(x, y) == background;
                text = text || qGray(shown.pixel(x, y)) < 128;
            }
        return listDrawn && text;
    };
    window.AddMonitorLine("first");
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return textOnScreen();
    }));
    Repaints repaints;
    window.installEventFilter(&repaints);
    // A repaint is requested and a line is added before the repaint runs. After the repaint, the
    // screen must still show text.
    list->viewport()->update();
    window.AddMonitorLine("second");
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return repaints.count > 0;
    }));
    EXPECT_TRUE(textOnScreen());
    // The row for second may arrive later, but it does arrive.
    EXPECT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return list->model()->rowCount() == 2;
    }));
}

// Each option's handler does what a click on its item does: the check toggles and the monitor,
// the panel or the log follows it, and a second call takes both back.
TEST(TrafficWithoutDevice, EveryOptionHandlerTogglesItsItemAndApplies) {
    StartDirectory start;
    TfPelmora window;
    using Applied = std::function<bool(TfPelmora &)>;
    // This builds a check that reads one bool of the monitor's options through a member pointer;
    // log below does the same for the log's options.
    auto monitor = [](bool MonitorOptions::*option) {
        return Applied([option](TfPelmora &w) { return w.Monitor().Options().*option; });
    };
    auto log = [](bool LogOptions::*option) {
        return Applied([option](TfPelmora &w) { return w.Log().Options().*option; });
    };
    auto *panel = window.findChild<QWidget *>("pMessageMonitorPanel");
    const int designedHeight = panel->height();
    struct Case {
        void (TfPelmora::*click)();
        const char *item;
        Applied applied; // empty: the check alone carries the option
    };
    const Case cases[] = {
        {&TfPelmora::mClickBig, "mMsgMonBig",
         [&](TfPelmora &) { return panel->height() == designedHeight + 120; }},
        {&TfPelmora::mMsgMonHideClick, "mMsgMonHide", [&](TfPelmora &) { return panel->isHidden(); }},
        {&TfPelmora::mMsgMonUpperCaseClick, "mMsgMonUpperCase", {}},
        {&TfPelmora::mMsgMonTimeClick, "mMsgMonTime", monitor(&MonitorOptions::time)},
        {&TfPelmora::mMsgMonTickCountClick, "mMsgMonTickCount", monitor(&MonitorOptions::tickCount)},
        {&TfPelmora::mMsgMonOutGoingMessagesClick, "mMsgMonOutGoingMessages",
         monitor(&MonitorOptions::outGoingMessages)},
        {&TfPelmora::mMsgMonRfpMessagesClick, "mMsgMonRfpMessages", monitor(&MonitorOptions::rfpMessages)},
        {&TfPelmora::mMsgMonDgpsMessagesClick, "mMsgMonDgpsMessages", monitor(&MonitorOptions::dgpsMessages)},
        {&TfPelmora::mMsgMonLbMessagesClick, "mMsgMonLbMessages", monitor(&MonitorOptions::lbMessages)},
        {&TfPelmora::mMsgMonHolvanekMessagesClick, "mMsgMonHolvanekMessages",
         monitor(&MonitorOptions::holvanekMessages)},
        {&TfPelmora::mMsgMonNonNmeaMessagesClick, "mMsgMonNonNmeaMessages",
         monitor(&MonitorOptions::nonNmeaMessages)},
        {&TfPelmora::mMsgMonOtherMessagesClick, "mMsgMonOtherMessages",
         monitor(&MonitorOptions::otherMessages)},
        {&TfPelmora::mLogDateClick, "mLogDate", log(&LogOptions::date)},
        {&TfPelmora::mLogTimeClick, "mLogTime", log(&LogOptions::time)},
        {&TfPelmora::mLogMsTickCountClick, "mLogMsTickCount", log(&LogOptions::msTickCount)},
        {&TfPelmora::mLogNmeaChecksumClick, "mLogNmeaChecksum", log(&LogOptions::nmeaChecksum)},
        {&TfPelmora::mLogRfpMessagesClick, "mLogRfpMessages", log(&LogOptions::rfpMessages)},
        {&TfPelmora::mLogDgpsMessagesClick, "mLogDgpsMessages", log(&LogOptions::dgpsMessages)},
        {&TfPelmora::mLogLightBarMessagesClick, "mLogLightBarMessages", log(&LogOptions::lightBarMessages)},
        {&TfPelmora::mLogHolvanekMessagesClick, "mLogHolvanekMessages", log(&LogOptions::holvanekMessages)},
        {&TfPelmora::mLogNonNmeaMessagesClick, "mLogNonNmeaMessages", log(&LogOptions::nonNmeaMessages)},
        {&TfPelmora::mLogOtherMessagesClick, "mLogOtherMessages", log(&LogOptions::otherMessages)},
        {&TfPelmora::mLogPromptForFilenameClick, "mLogPromptForFilename",
         log(&LogOptions::promptForFilename)},
    };
    for (const Case &c : cases) {
        QAction *item = window.findChild<QAction *>(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        const bool before = item->isChecked();
        // Each handler is called twice: the first call flips the check and the second restores it.
        // When a case has applied, the effect must follow the check both times.
        for (const bool expected : {!before, before}) {
            (window.*c.click)();
            EXPECT_EQ(item->isChecked(), expected) << c.item;
            if (c.applied) {
                EXPECT_EQ(c.applied(window), expected) << c.item;
            }
        }
    }
    // The file items are a radio group.
    window.mLogOverWriteFileClick();
    EXPECT_TRUE(window.Log().Options().overWriteFile);
    EXPECT_FALSE(window.findChild<QAction *>("mLogAppendToFile")->isChecked());
    window.mLogAppendToExistFileClick();
    EXPECT_FALSE(window.Log().Options().overWriteFile);
    EXPECT_FALSE(window.findChild<QAction *>("mLogOverWriteFile")->isChecked());
}
