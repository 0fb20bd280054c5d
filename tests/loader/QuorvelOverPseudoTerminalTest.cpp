// Quorvel end to end: the window, the real engine and serial port, and the card stand-in on a
// pseudo-terminal that COM1 points at. File Open, Write Flash, then Query Card on a fresh card.
#include "../LIB/CardStandInFixture.h"
#include "Dialogs.h"
#include "PseudoTerminal.h"
#include "Registry.h"
#include "loadmain.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

using testsupport::CardStandIn;

class QuorvelOverPseudoTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // Deleting the stored settings before each test makes every window start from the built-in
        // settings; the hand-typed-port test then writes this same file before it creates its
        // window.
        QFile::remove(platform::Registry::FileForKey(QStringLiteral("SOFTWARE\\Zandrel Inc.\\Quorvel")));
        platform::SetMessageHandler([this](const platform::MessageRequest &r) {
            boxes << r.text;
            return platform::MessageResult::Ok;
        });
        // File Open gets whatever `chosen` holds at that moment, so it stays empty until
        // ChooseFirmware sets it.
        platform::SetFileDialogHandler([this](const platform::FileDialogRequest &) { return chosen; });
        // A run that hangs is aborted instead of holding the test until its time limit.
        watchdog.setSingleShot(true);
        // This fires only while the test pumps events. It records a failure and, if an engine
        // exists, aborts it, so a stuck operation returns instead of waiting for the test's own
        // time limit.
        QObject::connect(&watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "watchdog: the operation did not finish";
            if (LoaderInterface)
                LoaderInterface->Abort();
        });
        watchdog.start(60000);
    }
    void TearDown() override {
        // Stopped here so a watchdog from this test can never fire during the next one.
        watchdog.stop();
        platform::SetMessageHandler({});
        platform::SetFileDialogHandler({});
    }

    static CardStandIn::Config Card() {
        CardStandIn::Config config;
        config.boot.cards = {{"KTR557", "COM1", "3.10"}};
        config.seed = 7;
        return config;
    }

    // The engine closes the port on the tick after Shutdown.
    static void WaitForEngineIdle() {
        // Events are pumped in 5 ms slices so the engine's tick can run and reach LOADER_IDLE. The
        // wait gives up after 10000 ms, and EXPECT reports a timeout without stopping the test.
        QElapsedTimer t;
        t.start();
        while (LoaderInterface->GetLoaderStage() != LOADER_IDLE && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_EQ(LoaderInterface->GetLoaderStage(), LOADER_IDLE);
    }

    static QStringList Log(const TMainForm &form) {
        // An empty log still splits into one empty string, so back() always has a line to return.
        return form.Memo1->toPlainText().split(QLatin1Char('\n'));
    }

    // Writes an application file for the card and makes it File Open's choice.
    std::string ChooseFirmware() {
        // Builds the file's bytes from these S0 header fields and address. It returns them so a
        // test can compare card memory with FileData later.
        const std::string file = cardtest::Firmware("S0~P~KTR557\nS0~T~APP\nS0~V~7.01\n", 0x00400000);
        chosen = dir.filePath(QStringLiteral("app.hex"));
        QFile out(chosen);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // QFile::write takes a qint64 length, so the size_t is cast.
        out.write(file.data(), static_cast<qint64>(file.size()));
        return file;
    }

    // `clock` is declared before `useClock`, so it is built before being installed and outlives
    // the scope that installs it.
    cardtest::FastForwardClock clock;
    platform::ScopedClock useClock{clock};
    QTemporaryDir dir;
    QStringList boxes;
    QString chosen;
    QTimer watchdog;
};

TEST_F(QuorvelOverPseudoTerminal, WriteFlashProgramsTheCardAndQueryCardListsIt) {
    const std::string file = ChooseFirmware();

    auto card = std::make_unique<CardStandIn>(Card());
    {
        // The guard keeps the second stage locked while the test edits it. It is released at the
        // block's end, before the window talks to the card.
        auto hold = card->SecondStage().Lock();
        card->SecondStage().devices[0].psn = "PSN-FIRST";
    }
    auto com1 = std::make_unique<testsupport::ScopedComMapping>(1, card->DevicePath());
    // The window creates the global engine, so none may be left over from an earlier test.
    ASSERT_EQ(LoaderInterface, nullptr);
    auto form = std::make_unique<TMainForm>();
    form->show();

    form->aiFileOpen->trigger();
    ASSERT_TRUE(form->aiWriteFlash->isEnabled());
    form->aiWriteFlash->trigger();
    // ASSERT stops the test here if the write did not end in "Done.", and prints the whole log.
    ASSERT_EQ(Log(*form).back(), "Done.") << Log(*form).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Log(*form).contains(QStringLiteral("Download Complete")));
    EXPECT_EQ(form->editPSN->text(), "PSN-FIRST");
    {
        auto hold = card->SecondStage().Lock();
        // The card must hold exactly the file's data from offset 0, written after a single erase.
        EXPECT_EQ(card->SecondStage().devices[0].memory, cardtest::FileData(file, 0));
        EXPECT_EQ(card->SecondStage().erases.size(), 1u);
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
    WaitForEngineIdle();

    // A second card on a new line: Query Card brings it up and lists it.
    com1.reset();
    card->Stop();
    card = std::make_unique<CardStandIn>(Card());
    {
        auto hold = card->SecondStage().Lock();
        card->SecondStage().devices[0].psn = "PSN-SECOND";
        card->SecondStage().devices[0].appVersion = "7.01,x,NONE";
    }
    com1 = std::make_unique<testsupport::ScopedComMapping>(1, card->DevicePath());
    form->aiQueryCard->trigger();
    const QStringList log = Log(*form);
    for (const char *line : {"Number of Cards: 1", "Card: 0, PSN: PSN-SECOND",
                             "Card: 0, Application SW: 7.01", "Card SW image is not signed"})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line << "\n"
                                                       << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.back(), "Done.");
    EXPECT_EQ(form->editPSN->text(), "PSN-SECOND");
    WaitForEngineIdle();
    {
        auto hold = card->SecondStage().Lock();
        // Query Card only reads the card, so this card must see no erase at all.
        EXPECT_TRUE(card->SecondStage().erases.empty());
    }
    form.reset();
    card->Stop();
}

TEST_F(QuorvelOverPseudoTerminal, PortTypedByHandInTheSettingsFileIsUsed) {
    const QString settings =
        platform::Registry::FileForKey(QStringLiteral("SOFTWARE\\Zandrel Inc.\\Quorvel"));
    QDir().mkpath(QFileInfo(settings).absolutePath());
    {
        QFile typed(settings);
        ASSERT_TRUE(typed.open(QIODevice::WriteOnly));
        // Only Port is set here, so the window must take COM5 from the file and keep its defaults
        // for the rest.
        typed.write("[General]\nPort=5\n");
    }
    auto card = std::make_unique<CardStandIn>(Card());
    {
        auto hold = card->SecondStage().Lock();
        card->SecondStage().devices[0].psn = "PSN-ON-COM5";
    }
    const testsupport::ScopedComMapping com5(5, card->DevicePath());
    auto form = std::make_unique<TMainForm>();
    EXPECT_EQ(form->StatusPanels[0]->text(), "COM: 5");
    ChooseFirmware();
    form->aiFileOpen->trigger();
    form->aiQueryCard->trigger();
    EXPECT_TRUE(Log(*form).contains(QStringLiteral("Card: 0, PSN: PSN-ON-COM5")))
        << Log(*form).join(QLatin1Char('\n')).toStdString();
    WaitForEngineIdle();
    form.reset();
    card->Stop();
}

TEST_F(QuorvelOverPseudoTerminal, ACardLostWhileProgrammingEndsTheScriptAtOnceNamingTheDevice) {
    ChooseFirmware();
    CardStandIn::Config paced = Card();
    // Limiting the line rate stretches the download so the unplug lands mid-transfer.
    paced.lineRate = 115200; // so the programming lasts long enough to be cut
    CardStandIn card(paced);
    const testsupport::ScopedComMapping com1(1, card.DevicePath());
    auto form = std::make_unique<TMainForm>();
    form->ScriptFileOpenDlgFileName = dir.filePath(QStringLiteral("load.lsf"));
    {
        QFile script(form->ScriptFileOpenDlgFileName);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("LOAD " + QFile::encodeName(chosen) + "\nMESSAGE after\n");
    }
    // The card's end closes once the first data are in.
    QTimer pull;
    // Every 5 ms this checks whether data has reached the card, with the card's second stage held
    // by the guard. On the first hit it stops itself before unplugging, so Unplug runs once.
    QObject::connect(&pull, &QTimer::timeout, [&] {
        {
            auto hold = card.SecondStage().Lock();
            if (card.SecondStage().devices[0].memory.empty())
                return;
        }
        pull.stop();
        card.Unplug();
    });
    pull.start(5);
    // The run does not return until the script ends, and the pull timer fires while it pumps
    // events.
    form->aiRunScriptExecute();
    const QStringList log = Log(*form);
    // Exactly one log line may name the lost device path, which shows the loss was reported once.
    EXPECT_EQ(log.filter(QStringLiteral("Lost the connection to ") + card.DevicePath()).size(), 1)
        << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.back(), "Script Aborted!");
    // At once: not after a time-out of the step that was under way.
    EXPECT_TRUE(log.filter(QStringLiteral("Timeout on state")).isEmpty());
    form.reset();
}

} // namespace
