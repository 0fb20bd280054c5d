#include "TfPelmora.h"
#include "AcquireSequence.h"
#include "SerialPort.h"
#include "TfCogDisplay.h"
#include "TfGpsSimulator.h"
#include "TfGraphicDisplay.h"
#include "TfPositionDeviation.h"
#include "TfSkyView.h"
#include "TfSvStatus.h"
#include "VersionInfo.h"

#include "Clock.h"
#include "DeviceStandIn.h"
#include "Dialogs.h"
#include "FileFaults.h"
#include "GraphDataFile.h"
#include "KeyReleaseHold.h"
#include "PelmoraTestSupport.h"
#include "PortLock.h"
#include "PseudoTerminal.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pelmoratest;
using testsupport::DeviceStandIn;
using testsupport::PseudoTerminal;
using testsupport::ScopedComMapping;

namespace {

// The main window with the monitor's sink recorded and a step that can be made to fail.
class RecordingPelmora : public TfPelmora {
public:
    // Every line the window hands to its monitor as received, in arrival order. Deliver counts
    // these to tell that a device line has been taken in, and the noise test compares the whole
    // list.
    std::vector<std::string> received;
    // Lines given to the monitor with category 0. The tests treat these as what the window sent,
    // such as periodic queries and text from the send line.
    std::vector<std::string> sent;
    // Number of upcoming acquire steps that throw. Each throw uses one up, so setting it to 1
    // makes exactly one step fail.
    int failingSteps = 0;

    // Replaces the monitor sink so nothing is drawn; the text is copied into received instead.
    void AddMonitorLine(const char *text) override { received.emplace_back(text); }
    // Only category 0 is recorded; lines of any other category are dropped.
    void AddMonitorLineAs(const char *text, int category) override {
        if (category == 0)
            sent.emplace_back(text);
    }
    // Throws while failingSteps is positive, decrementing first so the count still falls even
    // though the exception leaves the method. Once the count reaches zero the step does nothing.
    void AcquireStep() override {
        if (failingSteps > 0) {
            --failingSteps;
            throw std::runtime_error("step failed");
        }
    }
};

// Each key event carries a timestamp of its own unless it is given one, as X gives a repeat's
// release and press the same.
void Key(QWidget &window, QEvent::Type type, int key, bool autoRepeat = false, unsigned long timestamp = 0) {
    // Shared by every call in the process. It starts at 1000 and grows by 10 for each call without
    // an explicit timestamp, so two unstamped events never share a timestamp, which the window
    // would read as a release-press repeat pair.
    static unsigned long lastTimestamp = 1000;
    // The event text is empty, so only the key code matters; autoRepeat carries X's repeat
    // marking.
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    // A non-zero timestamp is used as given and leaves lastTimestamp alone. Example: from the
    // start, two unstamped calls get 1010 and then 1020.
    event.setTimestamp(timestamp != 0 ? timestamp : (lastTimestamp += 10));
    // Delivered synchronously, so the window's handler has run by the time Key returns.
    QApplication::sendEvent(&window, &event);
}

// Sends a left-button press or release at the widget's centre, as a click on a panel button would.
void Mouse(QWidget *widget, QEvent::Type type) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    // The buttons argument is the set held after the event: LeftButton for a press, none for a
    // release.
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Looks up menu items by object name. It returns null if no action has that name, so a wrong name
// makes the calling test crash at the dereference.
QAction *Item(TfPelmora &window, const char *name) {
    return window.findChild<QAction *>(name);
}

// Copies the row's character codes one by one into a string, so rows can be compared against plain
// text.
std::string Row(const TfPelmora &window, int row) {
    const auto codes = window.GetLcd().Row(row);
    return std::string(codes.begin(), codes.end());
}

// A window connected on COM1 to a device stand-in.
class Connected : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<RecordingPelmora>();
        window->show();
        window->findChild<QPushButton *>("bComOpenClose")->click();
        // An ASSERT in SetUp stops the test before its body runs if the port did not open.
        ASSERT_TRUE(window->IsPortOpen());
    }
    void TearDown() override {
        window->close();
        window.reset();
    }
    // Sends a line from the device and polls until the window has taken it in.
    void Deliver(const std::string &line) {
        // Counts lines rather than searching for the text, because a line can be altered on its
        // way into the monitor, as the noise test shows.
        const std::size_t before = window->received.size();
        device.SendLine(line);
        // If the poll times out, the failure message names the line.
        ASSERT_TRUE(PollUntil(*window, [&] { return window->received.size() > before; })) << line;
    }
    // A key's release goes out from the poll once it has been held back long enough.
    void LetReleasesGo() {
        // Advances one millisecond past the hold, so the held release is due; the poll that
        // follows is what writes it out.
        clock.Advance(KeyReleaseHold::kHoldMs + 1);
        window->PollSerialPort();
    }
    // The lines the device has received from the window, complete: a marker written on the
    // window's port after them arrives after them, so once it is in, none is still on its way.
    std::vector<std::string> ReceivedByNow() {
        // Each fence gets a fresh number, so a marker left from an earlier call cannot satisfy
        // this wait.
        const std::string marker = "FENCE " + std::to_string(++fences);
        const std::string bytes = marker + "\r\n";
        // Written straight to the port, past the window's monitor hooks, so the fence never
        // appears in sent.
        window->GetSerialPort().WritePort(reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                          static_cast<std::int32_t>(bytes.size()));
        // Uses EXPECT rather than ASSERT because the function returns a value. A missed fence
        // fails the test but still returns whatever has arrived.
        EXPECT_TRUE(device.WaitForLine(marker, kPatienceMs));
        std::vector<std::string> lines = device.Received();
        std::erase_if(lines, [](const std::string &l) { return l.starts_with("FENCE "); });
        return lines;
    }

    // The window's idle periods (125 ms for the Rx and Tx arrows, 3 s for the query) run on
    // this clock, so a slow machine cannot let one expire between two steps of a test.
    platform::VirtualClock clock;
    // Declared after clock, so it is built after the clock and destroyed before it. While it
    // lives, the program's time comes from clock.
    platform::ScopedClock useClock{clock};
    // Counter that numbers ReceivedByNow's markers.
    int fences = 0;
    // A fresh start folder for the settings file. It is declared before the window, so the
    // settings the window saves when destroyed land in it.
    StartDirectory start;
    DeviceStandIn device{DeviceStandIn::Kind::Receiver};
    ScopedComMapping map{1, device.DevicePath()};
    // Reset in TearDown, before every other member is destroyed.
    std::unique_ptr<RecordingPelmora> window;
};

} // namespace

// The caption combines the program version, the device path, the baud rate and the connection
// state; 38400 is the default baud rate.
TEST_F(Connected, ConnectShowsTheDeviceAndDrawsWhatItSends) {
    const QString caption = window->windowTitle();
    EXPECT_TRUE(caption.startsWith("Pelmora v" + platform::ProgramVersion().fileVersion))
        << caption.toStdString();
    EXPECT_TRUE(caption.endsWith(device.DevicePath() + " at 38400 BAUD is connected"))
        << caption.toStdString();
    EXPECT_EQ(window->findChild<QPushButton *>("bComOpenClose")->text(), "Disconnect");
    // 110 is the contrast a new window starts with; the sentences below move it.
    EXPECT_EQ(window->GetContrast(), 110);

    // ShowText sends a display sentence for row 0, and the poll loops until the LCD row shows it.
    device.ShowText(0, "HELLO");
    ASSERT_TRUE(PollUntil(*window, [&] { return Row(*window, 0).starts_with("HELLO"); }));
    device.SetBacklight(false);
    ASSERT_TRUE(PollUntil(*window, [&] { return !window->IsBacklightOn(); }));
    // Starting from 110, the "-" step ends at 120, so this sentence raises the value by 10.
    device.SetContrast("-");
    ASSERT_TRUE(PollUntil(*window, [&] { return window->GetContrast() == 120; }));
    // Having just received data, the indicator is in its Rx state. The idle period that would
    // clear it runs on the virtual clock, which has not moved.
    EXPECT_EQ(window->GetRxTxIndicatorState(), 2); // Rx arrow on
    // Pressing panel key 1 queues a key sentence; the poll sends it and lights the Tx arrow as
    // well.
    window->SetPanelKey(1, true);
    window->PollSerialPort();
    EXPECT_EQ(window->GetRxTxIndicatorState(), 4); // and Tx with it
    EXPECT_TRUE(device.WaitForLine("$PQVZK,1", kPatienceMs));

    window->findChild<QPushButton *>("bComOpenClose")->click();
    EXPECT_FALSE(window->IsPortOpen());
    EXPECT_EQ(window->windowTitle(),
              "Pelmora v" + platform::ProgramVersion().fileVersion + "COM1 at 38400 BAUD is not connected");
    EXPECT_TRUE(Row(*window, 0).starts_with("HELLO")); // the display keeps its contents
}

TEST_F(Connected, PanelKeysGoOutAsKeySentences) {
    // Brisken layout (the default): Left is key 8, Home 6.
    Key(*window, QEvent::KeyPress, Qt::Key_Left);
    EXPECT_TRUE(device.WaitForLine("$PQVZK,8", kPatienceMs));
    // A press marked as auto-repeat is dropped.
    Key(*window, QEvent::KeyPress, Qt::Key_Left, true); // auto-repeat sends nothing
    // The release is held back; only the poll in LetReleasesGo, after the hold has passed, sends
    // the 0 sentence.
    Key(*window, QEvent::KeyRelease, Qt::Key_Left);
    LetReleasesGo();
    EXPECT_TRUE(device.WaitForLine("$PQVZK,0", kPatienceMs));
    Key(*window, QEvent::KeyPress, Qt::Key_Home);
    Key(*window, QEvent::KeyRelease, Qt::Key_Home);
    LetReleasesGo();
    // ReceivedByNow returns every line received, so an auto-repeated press that had gone out would
    // show here as an extra sentence.
    EXPECT_EQ(ReceivedByNow(), (std::vector<std::string>{"$PQVZK,8", "$PQVZK,0", "$PQVZK,6", "$PQVZK,0"}));

    // Holvanek layout: Left is key 1, Right 8; the mouse keys follow the same mask.
    Item(*window, "mRfpOptHolvanek")->trigger();
    device.ClearReceived();
    Key(*window, QEvent::KeyPress, Qt::Key_Right);
    Key(*window, QEvent::KeyRelease, Qt::Key_Right);
    LetReleasesGo();
    // The on-screen key buttons go through the mouse handlers. Their releases appear in
    // ReceivedByNow without a LetReleasesGo call, unlike keyboard releases.
    Mouse(window->findChild<QPushButton *>("sKeyNo3"), QEvent::MouseButtonPress);
    Mouse(window->findChild<QPushButton *>("sKeyNo3"), QEvent::MouseButtonRelease);
    // One press and release of the up-and-down button yields three sentences: 2, then 6, then 0.
    Mouse(window->findChild<QPushButton *>("bUpAndDownKeys"), QEvent::MouseButtonPress);
    Mouse(window->findChild<QPushButton *>("bUpAndDownKeys"), QEvent::MouseButtonRelease);
    EXPECT_EQ(ReceivedByNow(), (std::vector<std::string>{"$PQVZK,8", "$PQVZK,0", "$PQVZK,4", "$PQVZK,0",
                                                         "$PQVZK,2", "$PQVZK,6", "$PQVZK,0"}));

    // Off: arrow keys are not the panel's.
    Item(*window, "mRfpOptOff")->trigger();
    device.ClearReceived();
    Key(*window, QEvent::KeyPress, Qt::Key_Up);
    // Polls so that anything queued would have gone out before the check.
    window->PollSerialPort();
    EXPECT_TRUE(ReceivedByNow().empty());
    // The mask stays clear, showing the arrow key did not count as a panel key.
    EXPECT_EQ(window->GetPanelKeyMask(), 0u);
}

TEST_F(Connected, HoldingAKeySendsOnePressAndOneReleaseWhateverXMarks) {
    // X repeats a held key as a release and a press with one timestamp, marking only some; the
    // poll may run between the two halves.
    Key(*window, QEvent::KeyPress, Qt::Key_Left, false, 5000);
    // Ten pairs, at 5030 through 5300 in steps of 30. Each pair is a release and a press sharing
    // timestamp t, with a poll 10 ms after the release and another 20 ms after the press.
    for (unsigned long t = 5030; t <= 5300; t += 30) {
        // Whether a pair carries the repeat mark depends only on t; the expected sentences are the
        // same either way.
        const bool marked = t % 90 == 0;
        Key(*window, QEvent::KeyRelease, Qt::Key_Left, marked, t);
        clock.Advance(10);
        // This poll falls between the two halves of a pair; the expected output shows that no
        // release is sent here.
        window->PollSerialPort();
        Key(*window, QEvent::KeyPress, Qt::Key_Left, marked, t);
        clock.Advance(20);
        window->PollSerialPort();
    }
    // Let go, and at once another key: the held release goes out before the new press.
    Key(*window, QEvent::KeyRelease, Qt::Key_Left, false, 5400);
    Key(*window, QEvent::KeyPress, Qt::Key_Right, false, 5405);
    Key(*window, QEvent::KeyRelease, Qt::Key_Right, false, 5480);
    LetReleasesGo();
    // Pressed again later, a key is pressed again.
    Key(*window, QEvent::KeyPress, Qt::Key_Right, false, 5600);
    Key(*window, QEvent::KeyRelease, Qt::Key_Right, false, 5700);
    LetReleasesGo();
    EXPECT_EQ(ReceivedByNow(), (std::vector<std::string>{"$PQVZK,8", "$PQVZK,0", "$PQVZK,1", "$PQVZK,0",
                                                         "$PQVZK,1", "$PQVZK,0"}));
}

TEST_F(Connected, ARepeatHandedOnToTheWindowIsNoNewPress) {
    // Keys land on the focused panel, and Qt hands an event the panel leaves to the window too.
    QWidget &panel = *window->centralWidget();
    Key(panel, QEvent::KeyPress, Qt::Key_Left, false, 7000);
    // This release and the press after it share timestamp 7030, so they form a repeat pair, and
    // the whole sequence yields only one press and one release.
    Key(panel, QEvent::KeyRelease, Qt::Key_Left, false, 7030);
    Key(panel, QEvent::KeyPress, Qt::Key_Left, false, 7030);
    Key(panel, QEvent::KeyRelease, Qt::Key_Left, false, 7100);
    LetReleasesGo();
    EXPECT_EQ(ReceivedByNow(), (std::vector<std::string>{"$PQVZK,8", "$PQVZK,0"}));
}

// The window answers a DID query with its program name and version.
TEST_F(Connected, AnswersTheDeviceIdQuery) {
    Deliver("$PQVZQ,DID");
    EXPECT_TRUE(device.WaitForLine(
        "$PQVZR,DID,Pelmora,v" + platform::ProgramVersion().fileVersion.toStdString(), kPatienceMs));
}

TEST_F(Connected, DisplaySentences) {
    // The test expects the characters at positions 30 and 31 and row 0 left blank, so position 30
    // lies outside row 0.
    Deliver("$PQVZS,TXT,30,ABCD");
    EXPECT_EQ(window->GetLcd().CodeAt(30), 'A');
    EXPECT_EQ(window->GetLcd().CodeAt(31), 'B');
    EXPECT_EQ(Row(*window, 0), std::string(16, ' ')); // C and D fall off the end, not onto row 1

    // TXX text carries %HH escapes. The test expects %41 to become 'A', %01 to stay code 1, %7F to
    // show as '~' and %DF to become 0xB0.
    Deliver("$PQVZS,TXX,0,%DF%41%01%7F");
    EXPECT_EQ(window->GetLcd().CodeAt(0), 0xB0);
    EXPECT_EQ(window->GetLcd().CodeAt(1), 'A');
    EXPECT_EQ(window->GetLcd().CodeAt(2), 1);
    EXPECT_EQ(window->GetLcd().CodeAt(3), '~');
    // %B0 and %E9 both show as '~', while %07 stays code 7.
    Deliver("$PQVZS,TXX,4,%B0%E9%07");
    EXPECT_EQ(window->GetLcd().CodeAt(4), '~'); // only 0xDF is the escaped degree sign
    EXPECT_EQ(window->GetLcd().CodeAt(5), '~');
    EXPECT_EQ(window->GetLcd().CodeAt(6), 7);

    // An escape cut short at the field's end stops the text (regression: it was read past the field).
    Deliver("$PQVZS,TXX,8,XY%4");
    EXPECT_EQ(window->GetLcd().CodeAt(8), 'X');
    EXPECT_EQ(window->GetLcd().CodeAt(9), 'Y');
    EXPECT_EQ(window->GetLcd().CodeAt(10), ' ');

    // The test expects this hex-field sentence to put A and B at the start of row 0 and X at
    // position 21.
    Deliver("$PQVZD,080,141,142,0C5,158");
    EXPECT_EQ(Row(*window, 0).substr(0, 2), "AB");
    EXPECT_EQ(window->GetLcd().CodeAt(21), 'X');
    Deliver("$PQVZD,1,,0"); // short hex fields decode as 0
    EXPECT_EQ(window->GetLcd().CodeAt(22), 0);

    // CLR blanks the whole display.
    Deliver("$PQVZS,CLR");
    EXPECT_EQ(Row(*window, 0), std::string(16, ' '));

    // A sentence with a wrong checksum is a raw line and never reaches the display.
    Deliver("$PQVZS,TXT,0,ZZ*00");
    // The monitor still records the line exactly as received, even though the display at position
    // 0 stays blank.
    EXPECT_EQ(window->received.back(), "$PQVZS,TXT,0,ZZ*00");
    EXPECT_EQ(window->GetLcd().CodeAt(0), ' ');
}

TEST_F(Connected, ContrastAndBacklightSentences) {
    // From the starting 110, "+" lowers the contrast to 100, and the second field, 1, turns the
    // backlight on.
    Deliver("$PQVZC,+,1");
    EXPECT_EQ(window->GetContrast(), 100);
    EXPECT_TRUE(window->IsBacklightOn());
    // A sentence with no fields leaves the contrast as it was.
    Deliver("$PQVZC");
    EXPECT_EQ(window->GetContrast(), 100);
    // 255 is read as an absolute value and held to 254.
    Deliver("$PQVZC,255");
    EXPECT_EQ(window->GetContrast(), 254);
    // CON sets the contrast on its own scale; the test expects 10 to become 55.
    Deliver("$PQVZS,CON,10");
    EXPECT_EQ(window->GetContrast(), 55);
    Deliver("$PQVZS,BKL,OFF");
    EXPECT_FALSE(window->IsBacklightOn());
    Deliver("$PQVZS,BKL,1");
    EXPECT_TRUE(window->IsBacklightOn());
    // "0x" also turns the backlight off.
    Deliver("$PQVZS,BKL,0x");
    EXPECT_FALSE(window->IsBacklightOn());
    Deliver("$PQVZS,BKL,ON");
    // "Off" in mixed case matches neither word, so the backlight keeps the ON just set.
    Deliver("$PQVZS,BKL,Off"); // neither on nor off
    EXPECT_TRUE(window->IsBacklightOn());
}

TEST_F(Connected, RepliesFillTheSampleAndTheIdentities) {
    TfGraphicDisplay graph;
    // Replies are routed into the attached graph window, which exists only for this test's scope.
    window->AttachWindows({nullptr, &graph});
    // A RID reply with no fields still marks the RID as received but leaves the Dgps identity
    // empty.
    Deliver("$PQVZR,RID");
    EXPECT_TRUE(window->IsRidReceived());
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::Dgps).identity, "");
    // Over-long fields are cut: the name to its first 19 characters, and the version and serial
    // number to 9 each. The serial is taken from the field after the two single letters.
    Deliver("$PQVZR,RID,A receiver name far longer than twenty,v1.23456789012,a,b,SN-0123456789-XYZ");
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::Dgps).identity, "A receiver name far");
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::Dgps).version, "v1.234567");
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::Dgps).serialNumber, "SN-012345");
    // This DID reply fills the Steering identity, again with the serial after two filler fields.
    Deliver("$PQVZR,DID,Holvanek SC,1.05,x,y,SC42");
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::Steering).serialNumber, "SC42");
    // This shorter DID reply lands in the LightBar identity, with its third field as the serial.
    Deliver("$PQVZR,DID,LB,0.9,LB7");
    EXPECT_STREQ(graph.ReceivedIdentity(TfGraphicDisplay::LightBar).serialNumber, "LB7");
    EXPECT_TRUE(graph.IsIdentityReceived());

    // A PLT2 reply fills the sample: 3034.123456 N gives latDeg 30, and 10159.5 W gives lonDeg
    // -101. Speed 4470 is stored as -4470 here, where the last field is 1; in the
    // streamed-guidance test the last field is 0 and the speed stays positive.
    Deliver("$PQVZR,HNX,PLT2,12.3,-4.56,1.5,3034.123456,N,10159.5,W,D,9,271.4,4470,-55,3,120,1,1");
    EXPECT_EQ(window->CurrentSample().latDeg, 30);
    EXPECT_EQ(window->CurrentSample().lonDeg, -101);
    EXPECT_EQ(window->CurrentSample().sogMmPerSec, -4470);
    // The first field of a SET2 reply goes into firstRsp.
    Deliver("$PQVZR,HNX,SET2,1,2,3,4,5,6,7,8");
    EXPECT_EQ(window->CurrentSample().firstRsp, 1);
    // Detaches before the graph goes out of scope, so the window holds no pointer to a destroyed
    // window.
    window->AttachWindows({});
}

TEST_F(Connected, NoiseIsHiddenFromTheFifthBadLine) {
    // Six raw lines, each with a 0x01 byte, which the monitor shows as '.'.
    for (int i = 0; i < 6; ++i)
        device.SendRaw("no\x01ise\r\n");
    device.SendLine("clean");
    ASSERT_TRUE(
        PollUntil(*window, [&] { return !window->received.empty() && window->received.back() == "clean"; }));
    // Only four of the six bad lines reach the monitor, so from the fifth bad line on they are
    // hidden, while the clean line after them still shows.
    EXPECT_EQ(window->received, (std::vector<std::string>{"no.ise", "no.ise", "no.ise", "no.ise", "clean"}));
}

TEST_F(Connected, AScriptWaitMatchesPlainLinesOnly) {
    // The test drives the script state directly, setting up a pending wait for "OK".
    ScriptRunState &wait = window->ScriptState();
    wait.waitPending = true;
    wait.waitPattern = "OK";
    // A sentence that contains OK does not end the wait.
    Deliver("$PQVZS,OK");
    EXPECT_TRUE(wait.waitPending);
    Deliver("[Ok] OK"); // matched, and the script's step of the same poll ends the wait
    EXPECT_FALSE(wait.waitPending);
}

TEST_F(Connected, AFailingTickIsFollowedByNormalTicks) {
    window->failingSteps = 1;
    device.ShowText(0, "AFTER");
    // The failing tick is the one that finds the sentence waiting.
    const int sentence = static_cast<int>(std::string("$PQVZS,TXT,0,AFTER\r\n").size());
    ASSERT_TRUE(WaitUntil([&] { return device.WaitingAtProgram() >= sentence; }));
    // The exception thrown from the step must not escape the tick.
    EXPECT_NO_THROW(window->T10msTick());
    // Later ticks still take the sentence in and draw it.
    ASSERT_TRUE(PollUntil(*window, [&] { return Row(*window, 0).starts_with("AFTER"); }));
    // Confirms that the one failing step was actually reached.
    EXPECT_EQ(window->failingSteps, 0);
}

TEST_F(Connected, BaudMenuChangesTheOpenPort) {
    // Changing the baud rate while connected reconfigures the open port at once and updates the
    // caption.
    Item(*window, "mBaud9600Select")->trigger();
    EXPECT_EQ(window->GetSerialPort().GetBaudRate(), 9600);
    EXPECT_TRUE(window->windowTitle().endsWith("at 9600 BAUD is connected"));
    // Choosing another port leaves the open one as it is; only the menu index moves, to 8.
    Item(*window, "COM91")->trigger(); // a new port applies at the next Connect
    EXPECT_TRUE(window->IsPortOpen());
    EXPECT_EQ(window->GetComMenuIndex(), 8);
}

TEST_F(Connected, SendLineHistoryAndChecksum) {
    auto *line = window->findChild<QComboBox *>("cbSendData");
    line->setEditText("$PQVZK,6");
    // The checksum is the XOR of the characters after the '$': for "$PQVZK,6" this comes to 0x5C.
    window->findChild<QPushButton *>("bAddCkSum")->click();
    EXPECT_EQ(line->currentText(), "$PQVZK,6*5C");
    // A line that already has a checksum is left unchanged.
    window->findChild<QPushButton *>("bAddCkSum")->click(); // already has one
    EXPECT_EQ(line->currentText(), "$PQVZK,6*5C");
    // Only characters after the '$' count, even when it is not the first character: the XOR over
    // "C" alone is 0x43.
    line->setEditText("AB$C");
    window->bClickAddCkSum();
    EXPECT_EQ(line->currentText(), "AB$C*43");

    line->setEditText("$PQVZQ,RID");
    window->findChild<QPushButton *>("bSendData")->click();
    EXPECT_TRUE(device.WaitForLine("$PQVZQ,RID", kPatienceMs)); // as typed, nothing added
    EXPECT_EQ(line->currentText(), "$PQVZQ,RID");
    // 21 sends into a history that holds 20, newest first, leave L20 at the top and L1 at the
    // bottom; L0 is dropped.
    for (int i = 0; i < 21; ++i) {
        line->setEditText(QString("L%1").arg(i));
        window->bClickSendData();
    }
    EXPECT_EQ(line->count(), 20);
    EXPECT_EQ(line->itemText(0), "L20");
    EXPECT_EQ(line->itemText(19), "L1");
    // Resending an existing entry moves it to the top instead of adding a duplicate, so the count
    // stays at 20.
    line->setEditText("L5");
    window->bClickSendData();
    EXPECT_EQ(line->count(), 20);
    EXPECT_EQ(line->itemText(0), "L5");
    EXPECT_EQ(line->findText("L5"), 0);

    // Of pasted lines only the first goes out and is kept; the monitor and the log show what
    // went out, up to a character the wire does not carry.
    line->setEditText("L21\n[UserButtons]\nButtonGroup=3");
    window->bClickSendData();
    EXPECT_EQ(line->itemText(0), "L21");
    // The send is cut before Ñ, so the monitor records "SE".
    line->setEditText(QString::fromUtf8("SE\u00d1OR"));
    window->bClickSendData();
    EXPECT_EQ(window->sent.back(), "SE");
}

TEST(TfPelmoraQueries, PeriodicQueryOnlyWhileTheGraphIsShownAndIdle) {
    platform::VirtualClock clock;
    platform::ScopedClock useClock(clock);
    StartDirectory start;
    DeviceStandIn device(DeviceStandIn::Kind::SteeringController);
    ScopedComMapping map(1, device.DevicePath());
    RecordingPelmora window;
    TfGraphicDisplay graph;
    window.AttachWindows({nullptr, &graph});
    window.bClickComOpenClose();
    ASSERT_TRUE(window.IsPortOpen());

    // Just over the 3 s idle period, so a query is due; but the graph is hidden, so nothing is
    // sent.
    clock.Advance(3001);
    window.PollSerialPort();
    EXPECT_TRUE(window.sent.empty()); // the graph is hidden

    graph.show();
    // Held, the answer cannot come back within the poll that asks and bring the follow-up with it.
    device.HoldReplies();
    clock.Advance(3001);
    window.PollSerialPort();
    // The first periodic query asks for SET1.
    EXPECT_EQ(window.sent, std::vector<std::string>{"$PQVZQ,HNX,SET1"});
    ASSERT_TRUE(device.WaitForLine("$PQVZQ,HNX,SET1", kPatienceMs));
    device.ReleaseReplies();
    // The controller answers SET12; the follow-up SET2 query goes out and its reply paces the
    // identification.
    ASSERT_TRUE(PollUntil(window, [&] { return window.sent.size() >= 2; }));
    EXPECT_EQ(window.sent[1], "$PQVZQ,HNX,SET2");
    // The SET2 reply fills firstRsp, and whBas comes out as 2500 from the controller's answers.
    ASSERT_TRUE(PollUntil(window, [&] { return window.CurrentSample().firstRsp == 1; }));
    EXPECT_EQ(window.CurrentSample().whBas, 2500);

    window.sent.clear();
    // An active file send suppresses the periodic query.
    window.FileSend().active = true;
    clock.Advance(3001);
    window.PollSerialPort();
    EXPECT_TRUE(window.sent.empty());
    window.FileSend().active = false;
    // A running script suppresses it too.
    window.ScriptState().running = true;
    clock.Advance(3001);
    window.PollSerialPort();
    EXPECT_TRUE(window.sent.empty());
    window.ScriptState().running = false;
    // Hides and detaches the graph before it is destroyed at the end of the test.
    graph.hide();
    window.AttachWindows({});
}

namespace {

// Presses Connect and returns the texts of the boxes it showed.
std::vector<QString> ConnectTellingBoxes(TfPelmora &window) {
    std::vector<QString> messages;
    // Installs a handler in place of the message box that records the text and answers Ok, so no
    // dialog blocks the test.
    platform::SetMessageHandler([&](const platform::MessageRequest &r) {
        messages.push_back(r.text);
        return platform::MessageResult::Ok;
    });
    window.bClickComOpenClose();
    // An empty handler is installed again once Connect has returned.
    platform::SetMessageHandler({});
    return messages;
}

} // namespace

TEST(TfPelmoraConnect, APortThatCannotBeConfiguredIsNotConnected) {
    StartDirectory start;
    // A plain file of the test's own is no terminal either.
    const QString notAPort = QDir::currentPath() + "/not-a-port";
    // Creates the empty file; the temporary QFile closes it at the end of the statement.
    QFile(notAPort).open(QIODevice::WriteOnly);
    ScopedComMapping map(1, notAPort);
    TfPelmora window;
    const std::vector<QString> messages = ConnectTellingBoxes(window);
    EXPECT_FALSE(window.IsPortOpen());
    EXPECT_EQ(window.findChild<QPushButton *>("bComOpenClose")->text(), "Connect");
    EXPECT_TRUE(window.windowTitle().endsWith("COM1 at 38400 BAUD is not connected"));
    // Exactly one box appears, naming the path and the reason.
    EXPECT_EQ(messages, std::vector<QString>{"Cannot open " + notAPort + ": it is not a serial port."});
}

TEST(TfPelmoraConnect, APortInUseIsNamedInABox) {
    StartDirectory start;
    PseudoTerminal pty;
    // A PortLock held by the test stands for another program that holds the pseudo-terminal.
    platform::PortLock otherProgram;
    ASSERT_EQ(otherProgram.Take(pty.DevicePath().toStdString()), platform::PortLockResult::Taken);
    ScopedComMapping map(1, pty.DevicePath());
    TfPelmora window;
    const std::vector<QString> messages = ConnectTellingBoxes(window);
    EXPECT_FALSE(window.IsPortOpen());
    // The single box names the pseudo-terminal's path and says it is in use.
    EXPECT_EQ(messages, std::vector<QString>{"Cannot open " + pty.DevicePath() +
                                             ": it is in use by another program (or still marked in use "
                                             "by one that ended)."});
}

TEST(TfPelmoraLayout, OffSwitchesToTheTerminalLayoutAndBack) {
    StartDirectory start;
    TfPelmora window;
    window.show();
    auto *buttons = window.findChild<QWidget *>("pButtonPanel");
    // Records the geometry of the initial layout, to compare against after switching back.
    const QRect designed = buttons->geometry();
    Item(window, "mRfpOptOff")->trigger();
    // Off moves the button panel to a fixed rectangle and hides the display panel; the positions
    // checked below belong to the terminal layout.
    EXPECT_EQ(buttons->geometry(), QRect(306, 0, 450, 60));
    EXPECT_TRUE(window.findChild<QWidget *>("pDisplayPanel")->isHidden());
    EXPECT_EQ(window.findChild<QWidget *>("bButton3")->pos(), QPoint(128, 0));
    EXPECT_EQ(window.findChild<QWidget *>("lButton8Tag")->pos(), QPoint(336, 35));
    for (const char *image : {"iRxTxFrame", "iTxArrow", "iRxArrow"})
        EXPECT_EQ(window.findChild<QWidget *>(image)->pos(), QPoint(2, 28)) << image;
    EXPECT_EQ(window.findChild<QWidget *>("lLogMessagesStatus")->pos(), QPoint(36, 28));
    EXPECT_EQ(window.findChild<QWidget *>("pMessageMonitorPanel")->y(), 77);
    EXPECT_EQ(window.findChild<QWidget *>("pAuxPanel")->size(), QSize(540, 76));
    // Holvanek restores the recorded geometry and shows the display panel again.
    Item(window, "mRfpOptHolvanek")->trigger();
    EXPECT_EQ(buttons->geometry(), designed);
    EXPECT_FALSE(window.findChild<QWidget *>("pDisplayPanel")->isHidden());
    EXPECT_EQ(window.findChild<QPushButton *>("bUpAndDownKeys")->text(), "Up and Down");
    EXPECT_EQ(window.findChild<QWidget *>("sKeyNo1")->toolTip(), "also use Keyboard Left Arrow");
    // With group 2 selected, the group appears in the caption and the first button shows the
    // caption of button 9.
    Item(window, "mButtonGroup2")->trigger();
    EXPECT_TRUE(window.windowTitle().startsWith("Pelmora v" + platform::ProgramVersion().fileVersion +
                                                " - Button Group #2 - COM1"));
    EXPECT_EQ(window.findChild<QPushButton *>("bButton1")->text(), "Button 9");
}

TEST(TfPelmoraLayout, NoPanelCoversAnotherOrLeavesTheWindowInAnyLayout) {
    StartDirectory start;
    TfPelmora window;
    window.show();
    // Selects button group 1 and forces the file-send panel visible, so the largest set of panels
    // is laid out.
    Item(window, "mButtonGroup1")->trigger();
    window.findChild<QWidget *>("pFileSendPanel")->show(); // as during a send
    QWidget *central = window.centralWidget();
    // Off comes both first and last, so returning to the terminal layout after the other layouts
    // is checked as well.
    for (const char *type : {"mRfpOptOff", "mRfpOptHolvanek", "mRfpOptBrisken", "mRfpOptOff"}) {
        Item(window, type)->trigger();
        std::vector<QWidget *> shown;
        // Only direct children of the central widget count, and hidden ones are skipped.
        for (QWidget *panel : central->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!panel->isHidden())
                shown.push_back(panel);
        // At least four panels must be shown in every layout, so the overlap checks cannot pass
        // with nothing to compare.
        ASSERT_GE(shown.size(), 4u) << type;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QString name = shown[i]->objectName();
            EXPECT_TRUE(central->rect().contains(shown[i]->geometry())) << type << " " << name.toStdString();
            // Each visible direct control must lie inside its own panel.
            for (QWidget *control : shown[i]->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!control->isHidden()) {
                    EXPECT_TRUE(shown[i]->rect().contains(control->geometry()))
                        << type << " " << control->objectName().toStdString();
                }
            }
            // Each pair of panels is checked once, with j starting after i.
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << type << " " << name.toStdString() << " " << shown[j]->objectName().toStdString();
        }
    }
}

TEST(TfPelmoraSettings, FirstStartWritesTheDefaults) {
    StartDirectory start;
    // The fresh start folder has no settings file yet.
    EXPECT_FALSE(QFile::exists(start.IniPath()));
    {
        // The inner scope makes the window's destructor write the settings before the file is
        // read.
        TfPelmora window;
        EXPECT_EQ(window.GetRfpType(), TfPelmora::RfpType::Brisken);
        EXPECT_EQ(window.GetLogFileNameNoPrompt(), "./Pelmora.log"); // "\" is a separator here
        EXPECT_EQ(window.GetIniFileName(), start.IniPath());
    }
    // The file stores the log name with a backslash, as the key list below shows.
    const QByteArray ini = start.ReadIni();
    // Every key of the file with its default, in the order the program reads them.
    EXPECT_TRUE(ini.startsWith(
        "[Configuration]\n"
        "ComPort=1\nBaudRate=38400\nPelmoraWindowLeft=0\nPelmoraWindowTop=0\n"
        "DefineButtonWindowLeft=0\nDefineButtonWindowTop=0\nMsgMonColorsWindowLeft=0\n"
        "MsgMonColorsWindowTop=0\nSendFilePopupLeft=0\nSendFilePopupTop=0\nSendFileLineDelayMs=0\n"
        "SendFileLineRepsonseSemaphore=1\nFileDialogWindowLeft=50\nFileDialogWindowTop=50\n"
        "FileDialogWindowWidth=200\nFileDialogWindowHeight=200\nLogDialogWindowLeft=50\n"
        "LogDialogWindowTop=50\nLogDialogWindowWidth=200\nLogDialogWindowHeight=200\n"
        "GraphicFormLeft=0\nGraphicFormTop=0\nPositionDeviationLeft=0\nPositionDeviationTop=0\n"
        "SvStatusLeft=0\nSvStatusTop=0\nCogDisplayLeft=0\nCogDisplayTop=0\nCogDisplayHeight=200\n"
        "CogDisplayWidth=200\nSkyViewLeft=0\nSkyViewTop=0\nGpsSimulatorLeft=0\nGpsSimulatorTop=0\n"
        "LinearGrid=1\nLogGrid=1\nBmpSaveFileIndex=1\nDataSaveFileIndex=1\nLogSequenceFileIndex=1\n"
        "LogFileNameNoPrompt=.\\Pelmora.log\nLogDate=1\nLogTime=1\nLogMsTickCount=1\n"
        "LogNmeaChecksum=0\nLogRfpMessages=0\nLogDgpsMessages=1\nLogLightBarMessages=1\n"
        "LogHolvanekMessages=1\nLogNonNmeaMessages=1\nLogOtherMessages=1\nLogPromptForFilename=0\n"
        "LogOverWriteFile=0\nRfpType=Brisken\nHideMessageMonitor=0\nMessageMonitorBig=0\n"
        "MessageMonitorUpperCase=1\nMsgMonTime=1\nMsgMonTickCount=1\nMsgMonRfpMessages=1\n"
        "MsgMonDgpsMessages=1\nMsgMonLbMessages=1\nMsgMonHolvanekMessages=1\n"
        "MsgMonNonNmeaMessages=1\nMsgMonOtherMessages=1\nMsgMonOutgoingMessages=1\n"
        "\n[UserButtons]\nShowScriptDetails=0\nButtonGroup=0\nButton1Caption=Button 1\n"))
        << ini.toStdString();
    // The defaults run through 32 button captions.
    EXPECT_TRUE(ini.endsWith("Button32Caption=Button 32\n"));
    EXPECT_FALSE(ini.contains("[MessageDropDownLines]\nLine")); // an empty history writes no lines
}

// Each key is read into the setting it names and written back from it: a file with a value
// other than the default everywhere comes out of a run unchanged.
TEST(TfPelmoraSettings, EveryValueSurvivesARun) {
    const QByteArray ini =
        "[Configuration]\n"
        "ComPort=7\nBaudRate=115200\nPelmoraWindowLeft=7\nPelmoraWindowTop=9\nDefineButtonWindowLeft=11\n"
        "DefineButtonWindowTop=12\nMsgMonColorsWindowLeft=13\nMsgMonColorsWindowTop=14\n"
        "SendFilePopupLeft=15\nSendFilePopupTop=16\nSendFileLineDelayMs=17\n"
        "SendFileLineRepsonseSemaphore=1\nFileDialogWindowLeft=18\nFileDialogWindowTop=19\n"
        "FileDialogWindowWidth=320\nFileDialogWindowHeight=330\nLogDialogWindowLeft=21\n"
        "LogDialogWindowTop=22\nLogDialogWindowWidth=340\nLogDialogWindowHeight=350\n"
        "GraphicFormLeft=23\nGraphicFormTop=24\nPositionDeviationLeft=25\nPositionDeviationTop=26\n"
        "SvStatusLeft=27\nSvStatusTop=28\nCogDisplayLeft=29\nCogDisplayTop=30\nCogDisplayHeight=260\n"
        "CogDisplayWidth=270\nSkyViewLeft=31\nSkyViewTop=32\nGpsSimulatorLeft=33\nGpsSimulatorTop=34\n"
        "LinearGrid=0\nLogGrid=0\nBmpSaveFileIndex=35\nDataSaveFileIndex=36\nLogSequenceFileIndex=37\n"
        "LogFileNameNoPrompt=.\\logs\\run.log\nLogDate=0\nLogTime=0\nLogMsTickCount=0\n"
        "LogNmeaChecksum=1\nLogRfpMessages=1\nLogDgpsMessages=0\nLogLightBarMessages=0\n"
        "LogHolvanekMessages=0\nLogNonNmeaMessages=0\nLogOtherMessages=0\nLogPromptForFilename=1\n"
        "LogOverWriteFile=1\nRfpType=Holvanek\nHideMessageMonitor=1\nMessageMonitorBig=1\n"
        "MessageMonitorUpperCase=0\nMsgMonTime=0\nMsgMonTickCount=0\nMsgMonRfpMessages=0\n"
        "MsgMonDgpsMessages=0\nMsgMonLbMessages=0\nMsgMonHolvanekMessages=0\n"
        "MsgMonNonNmeaMessages=0\nMsgMonOtherMessages=0\nMsgMonOutgoingMessages=0\n"
        "\n[MessageDropDownLines]\nLine01=$PQVZQ,RID\n"
        "\n[UserButtons]\nShowScriptDetails=1\nButtonGroup=3\n";
    StartDirectory start;
    start.WriteIni(ini);
    { TfPelmora window; }
    // Compared with startsWith, since the program writes more keys after ButtonGroup.
    EXPECT_TRUE(start.ReadIni().startsWith(ini)) << start.ReadIni().toStdString();
}

TEST(TfPelmoraSettings, OddValuesAreReadSoundlyAndWrittenBackCleanly) {
    StartDirectory start;
    start.WriteIni("[Configuration]\n"
                   "ComPort=18\n"
                   "BaudRate=14400\n"
                   "RfpType=xyz\n"
                   "msgmonoutgoingmessages=0\n"
                   "LogDate=0\n"
                   "DataSaveFileIndex=-2\n"
                   "SendFileLineDelayMs=-5\n"
                   "[MessageDropDownLines]\n"
                   "Line01=$PQVZQ,RID\n"
                   "Line02=\n"
                   "Line03=$PQVZQ,RID\n"
                   "Line04=hello\n"
                   "[UserButtons]\n"
                   "ButtonGroup=7\n"
                   "Button3Caption=Boot, \"fast\"\n"
                   "Button3Line1=~d 100\n"
                   "Button3Line5=$PQVZK,6*2D\n"
                   "Button3Line6=" +
                   QByteArray(629, 'x') + "\n");
    {
        TfPelmora window;
        // ComPort=18 checks the menu item named COM181.
        EXPECT_TRUE(Item(window, "COM181")->isChecked());
        // 14400 is not an offered rate, so the rate falls back to 38400.
        EXPECT_TRUE(Item(window, "mBaud38400Select")->isChecked());
        // An unknown RfpType falls back to Brisken.
        EXPECT_TRUE(Item(window, "mRfpOptBrisken")->isChecked());
        // A key written in lower case is still read, so key names are matched without regard to
        // case.
        EXPECT_FALSE(Item(window, "mMsgMonOutGoingMessages")->isChecked());
        EXPECT_FALSE(Item(window, "mLogDate")->isChecked());
        EXPECT_TRUE(Item(window, "mHideButtons")->isChecked());
        // Group 7 is out of range and becomes 0, which the checked mHideButtons item reflects.
        EXPECT_EQ(window.GetButtonGroup(), 0);
        // A caption containing a comma and quotes is kept verbatim.
        EXPECT_EQ(window.ButtonScriptCaption(2), "Boot, \"fast\"");
        EXPECT_EQ(window.ButtonScriptLines(2), (QStringList{"~d 100", "$PQVZK,6*2D", QString(629, 'x')}));
        // A negative delay is read as 0.
        EXPECT_EQ(window.GetSendFileLineDelayMs(), 0);
        auto *line = window.findChild<QComboBox *>("cbSendData");
        // The empty Line02 and the duplicate Line03 are dropped, leaving two entries.
        EXPECT_EQ(line->count(), 2);
    }
    const QByteArray ini = start.ReadIni();
    EXPECT_TRUE(ini.contains("ComPort=18\n"));
    EXPECT_TRUE(ini.contains("BaudRate=38400\n"));
    EXPECT_TRUE(ini.contains("RfpType=Brisken\n"));
    EXPECT_TRUE(ini.contains("ButtonGroup=0\n"));
    EXPECT_TRUE(ini.contains("Button3Line1=~d 100\n"));
    EXPECT_TRUE(ini.contains("Button3Line2=$PQVZK,6*2D\n"));
    EXPECT_TRUE(ini.contains("Button3Line3=" + QByteArray(629, 'x') + "\n")); // kept whole
    EXPECT_FALSE(ini.contains("Button3Line5"));
    // A negative save index is written back as 1.
    EXPECT_TRUE(ini.contains("DataSaveFileIndex=1\n"));
    // The history is renumbered from Line01 with no gaps.
    EXPECT_TRUE(ini.contains("Line01=$PQVZQ,RID\nLine02=hello\n"));
    EXPECT_FALSE(ini.contains("Line03"));
    // Only one spelling of the key remains after the write.
    EXPECT_EQ(QString::fromLatin1(ini).count("msgmonoutgoingmessages", Qt::CaseInsensitive), 1);
    EXPECT_TRUE(QString::fromLatin1(ini).contains("MsgMonOutgoingMessages=0"));

    // Read back: the outgoing filter keeps its value through the other spelling.
    TfPelmora again;
    EXPECT_FALSE(Item(again, "mMsgMonOutGoingMessages")->isChecked());
}

TEST(TfPelmoraSettings, ComPortOutOfRange) {
    StartDirectory start;
    // ComPort=0 is out of range and selects COM1.
    start.WriteIni("[Configuration]\nComPort=0\n");
    {
        TfPelmora window;
        EXPECT_TRUE(Item(window, "mCom1Select")->isChecked());
    }
    // So does 25, leaving menu index 0.
    start.WriteIni("[Configuration]\nComPort=25\n");
    TfPelmora window;
    EXPECT_EQ(window.GetComMenuIndex(), 0);
}

TEST(TfPelmoraSettings, ReadOnlyIniIsLeftUntouched) {
    StartDirectory start;
    const QByteArray content = "[Configuration]\nComPort=3\n";
    start.WriteIni(content);
    // Read-only for the owner, so writing back is refused.
    QFile::setPermissions(start.IniPath(), QFileDevice::ReadOwner);
    {
        TfPelmora window;
        EXPECT_TRUE(Item(window, "mCom3Select")->isChecked());
        // A change made during the run is not written to the read-only file.
        Item(window, "mCom5Select")->trigger();
    }
    // The file is byte for byte what it was.
    EXPECT_EQ(start.ReadIni(), content);
    // Restores write permission so the start folder can be cleaned up.
    QFile::setPermissions(start.IniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(TfPelmoraSettings, AnUnreadableIniIsNeverWrittenOver) {
    const QByteArray content = "[UserButtons]\nButtonGroup=2\nButton1Line1=$PQVZK,6\n";
    // A file without read permission, which the superuser reads all the same; a folder in the
    // file's place, which nobody reads as one and nobody can replace; and a socket, which nobody
    // reads either but which a new file would replace, for the superuser too. A named pipe would
    // hold the start, and a link to a device that reads without end would never end it.
    enum class Unreadable { Permission, Folder, Socket, Fifo, Device };
    // One base folder holds every start folder the loop creates.
    QTemporaryDir base;
    for (const Unreadable kind : {Unreadable::Permission, Unreadable::Folder, Unreadable::Socket,
                                  Unreadable::Fifo, Unreadable::Device}) {
        // The permission case is skipped for the superuser.
        if (kind == Unreadable::Permission && ::geteuid() == 0)
            continue;
        // The device case is skipped if the endless device cannot be made.
        if (kind == Unreadable::Device &&
            !testsupport::MakeEndlessDevice(base.filePath("zero").toStdString()))
            continue;
        // A deep start folder, whose path is longer than a socket's address holds.
        StartDirectory start(base.path() + "/" + QString(110, 'd') + QString::number(int(kind)));
        // The path in the filesystem's encoding, for the POSIX calls below.
        const QByteArray path = QFile::encodeName(start.IniPath());
        if (kind == Unreadable::Folder) {
            QDir().mkdir(start.IniPath());
        } else if (kind == Unreadable::Socket) {
            // Bound by its name in the start folder, the current one: the whole path may not fit.
            const QByteArray name = QFile::encodeName(QFileInfo(start.IniPath()).fileName());
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // Copies only the file name into the zeroed address, so the name stays terminated and
            // the bind resolves it against the current folder.
            std::copy(name.begin(), name.end(), address.sun_path);
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            ::close(socket); // the socket stays in the folder
        } else if (kind == Unreadable::Fifo) {
            testsupport::MakeFifo(path.toStdString());
        } else if (kind == Unreadable::Device) {
            // A symbolic link in the settings file's place, pointing at the endless device.
            QFile::link(base.filePath("zero"), start.IniPath());
        } else {
            start.WriteIni(content);
            // Write-only for the owner, so a non-superuser cannot read the file.
            QFile::setPermissions(start.IniPath(), QFileDevice::WriteOwner);
        }
        std::vector<QString> messages;
        platform::SetMessageHandler([&](const platform::MessageRequest &r) {
            messages.push_back(r.text);
            return platform::MessageResult::Ok;
        });
        {
            TfPelmora window;
            // Lets any queued events run before the checks.
            QCoreApplication::processEvents();
            // Nothing was read, so the window runs on the defaults.
            EXPECT_EQ(window.GetButtonGroup(), 0); // the defaults
        }
        platform::SetMessageHandler({});
        struct stat status {};
        // stat follows links, so in the device case it reports the device behind the link; a
        // regular file written in the link's place would fail the check below.
        ASSERT_EQ(::stat(path.constData(), &status), 0);
        if (kind == Unreadable::Folder) {
            EXPECT_TRUE(S_ISDIR(status.st_mode));
        } else if (kind == Unreadable::Socket) {
            EXPECT_TRUE(S_ISSOCK(status.st_mode));
        } else if (kind == Unreadable::Fifo) {
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
        } else if (kind == Unreadable::Device) {
            EXPECT_TRUE(S_ISCHR(status.st_mode));
        } else {
            QFile::setPermissions(start.IniPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            EXPECT_EQ(start.ReadIni(), content);
        }
        // Each kind produces exactly one box.
        ASSERT_EQ(messages.size(), 1u) << int(kind);
        EXPECT_TRUE(messages[0].startsWith("Unable to read the settings in " + start.IniPath()));
    }
}

TEST(TfPelmoraSettings, LongStartDirectoryIsUsedWhole) {
    QTemporaryDir base;
    const QString deep = base.path() + "/" + QString(60, 'a') + "/" + QString(60, 'b');
    // The start path is longer than 100 characters.
    ASSERT_GT(deep.size(), 100);
    StartDirectory start(deep);
    {
        TfPelmora window;
        EXPECT_EQ(window.GetStartDirectory(), deep);
    }
    // The settings file is written in the deep folder itself.
    EXPECT_TRUE(QFile::exists(deep + "/" + QFileInfo(start.IniPath()).fileName()));
}

TEST(TfPelmoraSettings, AStartFolderWhoseNameIsNotUtf8KeepsItsSettings) {
    StartDirectory start;
    // The byte 0xE9 alone is not valid UTF-8, so the folder name cannot round-trip through a
    // QString.
    const QByteArray folder = QFile::encodeName(QDir::currentPath()) + "/T\xE9"
                                                                       "cnico";
    // Created and entered with POSIX calls on the raw bytes.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    ASSERT_EQ(::chdir(folder.constData()), 0);
    const std::string ini = folder.toStdString() + "/Pelmora.ini";
    // The settings file is written with stdio for the same reason.
    std::FILE *file = std::fopen(ini.c_str(), "w");
    std::fputs("[UserButtons]\nButtonGroup=2\n", file);
    std::fclose(file);
    {
        TfPelmora window;
        EXPECT_EQ(window.GetButtonGroup(), 2);
    }
    struct stat status {};
    EXPECT_EQ(::stat(ini.c_str(), &status), 0);
    // The file has grown past its 28 bytes to more than 100, so the full save at exit went to the
    // same path.
    EXPECT_GT(status.st_size, 100); // saved at exit
    // Qt cannot name the folder to remove it.
    ::unlink(ini.c_str());
    ::rmdir(folder.constData());
}

TEST(TfPelmoraSettings, WindowPositionsComeFromTheWindows) {
    StartDirectory start;
    {
        TfPelmora window;
        TfPositionDeviation deviation;
        TfSvStatus status;
        // Attaches only these two windows.
        window.AttachWindows({.positionDeviation = &deviation, .svStatus = &status});
        // Moved before the run ends; the saved values are taken from the windows' positions.
        deviation.move(123, 45);
        status.move(67, 89);
        window.show();
        window.close();
        window.AttachWindows({});
    }
    const QByteArray ini = start.ReadIni();
    // The positions written come from where the windows were moved.
    EXPECT_TRUE(ini.contains("PositionDeviationLeft=123\nPositionDeviationTop=45\n"));
    EXPECT_TRUE(ini.contains("SvStatusLeft=67\nSvStatusTop=89\n"));

    // A window never opened in a run keeps the place it had (regression: it was stored as 0, 0).
    start.WriteIni(
        "[Configuration]\nSkyViewLeft=300\nSkyViewTop=200\nGpsSimulatorLeft=30\nGpsSimulatorTop=20\n");
    {
        TfPelmora window;
        TfSkyView sky;
        TfGpsSimulator gps;
        // These windows are attached but never shown.
        window.AttachWindows({.skyView = &sky, .gpsSimulator = &gps});
        window.show();
        window.close();
        window.AttachWindows({});
    }
    const QByteArray again = start.ReadIni();
    EXPECT_TRUE(again.contains("SkyViewLeft=300\nSkyViewTop=200\n")) << again.toStdString();
    EXPECT_TRUE(again.contains("GpsSimulatorLeft=30\nGpsSimulatorTop=20\n"));
}

// Places typed by hand, or kept from a machine with other screens, never put a window where
// the user cannot reach it, and no value overflows on the way.
TEST(TfPelmoraSettings, StoredPlacesOffTheScreenComeBackOntoIt) {
    StartDirectory start;
    // Includes the extreme int values and a negative height, to check the values are read without
    // overflow.
    start.WriteIni("[Configuration]\nRfpType=Holvanek\nPelmoraWindowLeft=-30000\nPelmoraWindowTop=99999\n"
                   "GraphicFormLeft=2147483647\nCogDisplayLeft=5000\nCogDisplayWidth=100000\n"
                   "CogDisplayHeight=-3\nSkyViewTop=-2147483648\nFileDialogWindowLeft=2147483647\n"
                   "FileDialogWindowWidth=2147483647\n");
    TfPelmora window;
    TfGraphicDisplay graph;
    TfCogDisplay cog;
    TfSkyView sky;
    window.AttachWindows({.graphicDisplay = &graph, .cogDisplay = &cog, .skyView = &sky});
    // The available area of the screen the window is on.
    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.geometry()));
    EXPECT_TRUE(screen.contains(sky.geometry()));
    // The graph is placed as it is shown through the button.
    window.findChild<QPushButton *>("bGraphicDisplay")->click();
    EXPECT_TRUE(screen.contains(graph.pos()));
    EXPECT_TRUE(screen.contains(cog.geometry()));
    // The COG window's width is held to the screen width; the test expects the height of -3 to
    // come out as 210.
    EXPECT_EQ(cog.size(), QSize(screen.width(), 210));
    graph.hide();
    window.AttachWindows({});
}

TEST(TfPelmoraGraph, TheGraphWindowGetsAndReturnsItsSettings) {
    StartDirectory start;
    start.WriteIni(
        "[Configuration]\nLinearGrid=0\nBmpSaveFileIndex=7\nGraphicFormLeft=40\nGraphicFormTop=30\n"
        "RfpType=Holvanek\n");
    {
        TfPelmora window;
        TfGraphicDisplay graph;
        window.AttachWindows({.graphicDisplay = &graph});
        window.show();
        auto *button = window.findChild<QPushButton *>("bGraphicDisplay");
        // The graph button is visible in the Holvanek layout.
        EXPECT_FALSE(button->isHidden());
        button->click();
        // The button is disabled while the graph is shown.
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(graph.IsShown());
        EXPECT_FALSE(graph.GetLinearGrid());
        EXPECT_EQ(graph.GetBmpSaveFileIndex(), 7);
        EXPECT_EQ(graph.GetStartDirectory(), window.GetStartDirectory());
        // Changes made in the graph window go back to the settings at exit.
        graph.SetBmpSaveFileIndex(9);
        graph.SetLinearGrid(true);
        window.PollSerialPort();
        EXPECT_FALSE(button->isEnabled()); // still shown
        graph.hide();
        // This poll notices the graph is hidden and re-enables the button.
        window.PollSerialPort();
        EXPECT_TRUE(button->isEnabled());

        // Leaving the program with the graph recording writes what waits for its automatic save.
        button->click();
        // Turns automatic saving on; the five samples below wait to be saved.
        graph.bClickAutoSave();
        GraphSample sample{};
        for (int i = 0; i < 5; ++i)
            graph.StoreSample(sample);
        window.close();
        window.AttachWindows({});
    }
    // Pelmora001.txt holds two header lines plus five rows, each ending in CR LF.
    EXPECT_EQ(FileContents(QDir::current().filePath("Pelmora001.txt")).count("\r\n"), 2 + 5);
    const QByteArray ini = start.ReadIni();
    // With 001 used, the next save index is 2.
    EXPECT_TRUE(ini.contains("DataSaveFileIndex=2\n"));
    EXPECT_TRUE(ini.contains("LinearGrid=1\n"));
    EXPECT_TRUE(ini.contains("BmpSaveFileIndex=9\n"));
    EXPECT_TRUE(ini.contains("RfpType=Holvanek\n"));
}

TEST_F(Connected, SendLineKeys) {
    auto *combo = window->findChild<QComboBox *>("cbSendData");
    auto *edit = combo->lineEdit();
    auto type = [&](int key, const QString &text) {
        // Typed keys reach the combo box, which holds the focus, not its line edit.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(combo, &press);
    };
    type(Qt::Key_Dollar, "$");
    // Lower-case letters are sent as text only, with no key code.
    for (const char c : std::string("pqvzq,rid"))
        type(0, QString(QChar(c)));
    EXPECT_EQ(edit->text(), "$PQVZQ,RID"); // upper case by default
    type(Qt::Key_Return, "\r");
    EXPECT_TRUE(device.WaitForLine("$PQVZQ,RID", kPatienceMs));
    type(Qt::Key_Escape, "\x1b"); // no script runs: clears the field
    EXPECT_EQ(edit->text(), "");
    type(0, "\x01"); // other control characters are swallowed
    EXPECT_EQ(edit->text(), "");

    // While the send line has the focus, the arrow keys stay with it.
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(edit, &in);
    device.ClearReceived();
    Key(*window, QEvent::KeyPress, Qt::Key_Left);
    Key(*window, QEvent::KeyRelease, Qt::Key_Left);
    // The mask stays 0 while the send line has focus.
    EXPECT_EQ(window->GetPanelKeyMask(), 0u);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
    Key(*window, QEvent::KeyPress, Qt::Key_Left);
    // After focus leaves, Left sets mask 8 in the default layout.
    EXPECT_EQ(window->GetPanelKeyMask(), 8u);
    Key(*window, QEvent::KeyRelease, Qt::Key_Left);
}

TEST(TfPelmoraConnect, AnUnpluggedDeviceDisconnects) {
    StartDirectory start;
    testsupport::PseudoTerminal pty;
    ScopedComMapping map(1, pty.DevicePath());
    TfPelmora window;
    window.bClickComOpenClose();
    ASSERT_TRUE(window.IsPortOpen());
    // Starts the Brisken acquire sequence, so the test can check that losing the port resets it.
    window.bClickAcquireBrisken();
    window.PollSerialPort();
    pty.Unplug();
    // This poll notices the unplugged device and closes the port.
    window.PollSerialPort();
    EXPECT_FALSE(window.IsPortOpen());
    EXPECT_EQ(window.findChild<QPushButton *>("bComOpenClose")->text(), "Connect");
    EXPECT_TRUE(window.windowTitle().endsWith("is not connected"));
    // As Disconnect would, the acquire sequence is back at rest; its status says why.
    EXPECT_EQ(window.Acquire().GetAcquireState(), 0);
    EXPECT_EQ(window.findChild<QLabel *>("lAcquireBriskenStatus")->text(), "connection lost");
    EXPECT_FALSE(window.findChild<QLabel *>("lAcquireBriskenStatus")->isHidden());
    // A further poll does not reopen the port.
    window.PollSerialPort(); // and the port stays closed
    EXPECT_FALSE(window.IsPortOpen());
}

TEST(TfPelmoraGraph, StreamedGuidanceIsSampledSavedAndLoadedBack) {
    platform::VirtualClock clock;
    platform::ScopedClock useClock(clock);
    StartDirectory start;
    start.WriteIni("[Configuration]\nRfpType=Holvanek\n");
    DeviceStandIn device(DeviceStandIn::Kind::SteeringController);
    device.SetOlderSettingsRecords(true);
    ScopedComMapping map(1, device.DevicePath());
    QString chosen;
    // The file dialog returns chosen, which stays empty until the load below.
    platform::SetFileDialogHandler([&](const platform::FileDialogRequest &) { return chosen; });
    RecordingPelmora window;
    TfGraphicDisplay graph;
    window.AttachWindows({.graphicDisplay = &graph});
    window.bClickComOpenClose();
    ASSERT_TRUE(window.IsPortOpen());
    window.findChild<QPushButton *>("bGraphicDisplay")->click();
    ASSERT_TRUE(graph.IsShown());
    EXPECT_FALSE(graph.IsHolding());

    // A PLT2 line with a southern latitude and a PLT3 line, streamed until StopStreaming.
    device.StreamLines({"$PQVZR,HNX,PLT2,12.3,-4.56,1.5,3034.123456,S,10159.5,W,D,9,271.4,4470,-55,3,120,1,0",
                        "$PQVZR,HNX,PLT3,1,12,34,5,6,7"},
                       20);
    // The periodic settings query, answered with the older records, and its follow-up.
    clock.Advance(3001);
    // Past 3 s, the periodic query goes out and its follow-up reply sets firstRsp.
    ASSERT_TRUE(PollUntil(window, [&] { return window.CurrentSample().firstRsp == 1; }));
    // A sample each time more than 100 ms have passed; 80 fill more than the picture's width.
    ASSERT_TRUE(PollUntil(window, [&] {
        clock.Advance(101);
        return graph.Ring().Count() >= 80 && graph.ShownIdentity(TfGraphicDisplay::LightBar).identity[0] != 0;
    }));
    device.StopStreaming();
    const GraphSample &newest = graph.Ring().At(graph.Ring().Newest());
    // -4.56 becomes -456 cm, 34.123456 minutes S becomes -34123456 micro-minutes, and the speed
    // stays at 4470.
    EXPECT_EQ(newest.offErrCM, -456);
    EXPECT_EQ(newest.latUMin, -34123456);
    EXPECT_EQ(newest.sogMmPerSec, 4470);
    EXPECT_EQ(newest.whBas, 2500);
    EXPECT_EQ(newest.solPwm, 100);
    EXPECT_EQ(newest.Rev2WATenths, 7);
    EXPECT_STREQ(graph.ShownIdentity(TfGraphicDisplay::Steering).serialNumber, "SC000042");
    EXPECT_EQ(graph.Traces()[4].name, "YawRate");

    // Rows for every sample are kept to compare against after the reload.
    std::vector<std::string> stored;
    for (int i = 0; i < graph.Ring().Count(); ++i)
        stored.push_back(GraphDataFile::Row(graph.Ring().At(i)));
    // A copy of the live picture, for the comparison after loading.
    const QImage livePicture = graph.Picture().copy();

    graph.findChild<QPushButton *>("bSaveData")->click();
    QFile file(QDir::current().filePath("Pelmora001.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting on '\n' gives two header lines, one row per sample, and one empty piece after the
    // final newline: hence +3.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(stored.size()) + 3);
    EXPECT_TRUE(lines[1].startsWith(
        "Device ID records,Holvanek SC,1.05,SC000042,LB Light Bar,0.9,LB0007,,,,Pelmora,"));
    const QList<QByteArray> row = lines[lines.size() - 2].trimmed().split(','); // the newest
    // 53 columns; columns 11, 22, 31 and 52 hold offErrCM, sogMmPerSec, whBas and Rev2WATenths.
    ASSERT_EQ(row.size(), 53);
    EXPECT_EQ(row[11], "-456");
    EXPECT_EQ(row[22], "4470");
    EXPECT_EQ(row[31], "2500");
    EXPECT_EQ(row[52], "7");

    // Hold stops live sampling, so the load fully replaces the ring.
    graph.findChild<QPushButton *>("bHold")->click();
    chosen = file.fileName();
    graph.findChild<QPushButton *>("bLoadData")->click();
    ASSERT_EQ(graph.Ring().Count(), static_cast<int>(stored.size()));
    for (int i = 0; i < graph.Ring().Count(); ++i)
        EXPECT_EQ(GraphDataFile::Row(graph.Ring().At(i)), stored[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(graph.windowTitle().endsWith("/Pelmora001.txt"));
    // The picture drawn from the loaded rows matches the live one.
    EXPECT_EQ(graph.Picture(), livePicture);
    // Saved again, the loaded rows make the same file byte for byte.
    graph.findChild<QPushButton *>("bSaveData")->click();
    // The second save goes to Pelmora002.txt, since 001 is taken.
    EXPECT_EQ(FileContents(QDir::current().filePath("Pelmora002.txt")), FileContents(file.fileName()));

    platform::SetFileDialogHandler({});
    window.AttachWindows({});
}
