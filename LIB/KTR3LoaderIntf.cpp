/*
 * Runs a card load as a state machine on a QTimer. Execute resets the run and starts 100 ms ticks,
 * and RunTimer calls Step and turns any exception into a failed run. Step runs the engine of the
 * current stage and picks the next stage from its result. CleanUp stops the timer, closes the data
 * port and reports the result. Bytes from the data port come in through ComPortTriggerAvail and go
 * to the engine of the current stage. LoaderStage, LoaderResult, aborted and LinkSignal are shared
 * by the tick path, the engines and callers that wait for the link.
 */
#include "KTR3LoaderIntf.h"

#include "Clock.h"
#include "ComPorts.h"
#include "Dialogs.h"
#include "FSEngine.h"
#include "MessagePump.h"
#include "S0Engine.h"
#include "SSEngine.h"
#include "SSEngineText.h"
#include "SerialComPort.h"
#include "TpclMyCommStats.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <unistd.h>
#include <utility>

using platform::ComPort;

// A null port argument is replaced by a SerialComPort, so both port pointers are non-null for the
// life of the object.
TLoaderInterface::TLoaderInterface(QWidget *owner, std::unique_ptr<ComPort> dataPort,
                                   std::unique_ptr<ComPort> powerPort)
    : QWidget(owner), pclMyTimer(std::make_unique<QTimer>()),
      pclMyComPort(dataPort ? std::move(dataPort) : std::make_unique<platform::SerialComPort>()),
      pclMyPowerComPort(powerPort ? std::move(powerPort) : std::make_unique<platform::SerialComPort>())
{
    setObjectName(QStringLiteral("LoaderInterface"));
    setWindowTitle(QStringLiteral("KTR3 Loader"));

    pclMyTimer->setObjectName(QStringLiteral("pclMyTimer"));
    // The timer stays stopped until Execute; from then on each tick runs RunTimer.
    pclMyTimer->stop();
    connect(pclMyTimer.get(), &QTimer::timeout, this, &TLoaderInterface::RunTimer);

    pclMyComPort->setObjectName(QStringLiteral("pclMyComPort"));
    pclMyComPort->SetComNumber(1);
    pclMyComPort->SetBaud(9600);
    pclMyComPort->SetInSize(65520);
    pclMyComPort->SetTraceSize(65520);
    pclMyComPort->SetTraceName(QStringLiteral("brevanto.log"));
    pclMyComPort->SetLogSize(65520);
    pclMyComPort->SetLogName(QStringLiteral("APRO.LOG"));
    pclMyComPort->SetLogAllHex(true);
    pclMyComPort->SetNotificationLevel(8);
    // Both ports report received bytes to ComPortTriggerAvail, which tells them apart by address
    // and flushes whatever the power port offers.
    pclMyComPort->SetOnTriggerAvail([this](ComPort &port, std::uint16_t count) { ComPortTriggerAvail(port, count); });

    pclMyPowerComPort->setObjectName(QStringLiteral("pclMyPowerComPort"));
    // Number 0 marks that there is no power port: SetPower then does nothing and returns 0.
    pclMyPowerComPort->SetComNumber(0);
    pclMyPowerComPort->SetBaud(9600);
    pclMyPowerComPort->SetRTS(false);
    pclMyPowerComPort->SetTraceName(QStringLiteral("brevanto.log"));
    pclMyPowerComPort->SetLogName(QStringLiteral("APRO.LOG"));
    pclMyPowerComPort->SetNotificationLevel(2);
    pclMyPowerComPort->SetOnTriggerAvail([this](ComPort &port, std::uint16_t count) { ComPortTriggerAvail(port, count); });

    for (ComPort *port : {pclMyComPort.get(), pclMyPowerComPort.get()})
        port->SetOnWriteFailed([this](const QString &file) { LogFileWriteFailed(file); });
    // The second stage never opens the port again: a device that went away (unplugged, its far
    // end closed) ends the run at its next step, not after the card's reply time-out. Earlier, a
    // USB card's port goes away and comes back as the card changes rate or loader.
    pclMyComPort->SetOnDeviceLost([this](const QString &why) {
        if (LoaderStage != LOADER_SECOND_STAGE)
            return;
        const int com = pclMyComPort->GetComNumber();
        const std::string device = QFile::encodeName(platform::ComPortDevicePath(com)).toStdString();
        // Kept, not thrown here: Step consumes it on its next call and throws it as EDeviceLost,
        // so the failure goes through RunTimer's handler like any other.
        lostDevice =
            "Lost the connection to " + device + " (COM" + std::to_string(com) + "): " + why.toStdString();
    });

    // Each engine is handed a reference to this interface; the destructor resets them explicitly,
    // before the ports close.
    pclMyStage0 = std::make_unique<S0Engine>(*this);
    pclMyFirstStage = std::make_unique<FSEngine>(*this);
    pclMySecondStage = std::make_unique<SSEngine>(*this);
    pclMyCommStats = std::make_unique<TpclMyCommStats>();
}

TLoaderInterface::~TLoaderInterface()
{
    // The engines still log while they go (closing the file at debug level 255); nobody may be
    // told about it, since whoever listens reads the engines being destroyed.
    onStart = nullptr;
    onComplete = nullptr;
    onAbortRequest = nullptr;
    onMessage = nullptr;
    onProgressRange = nullptr;
    onProgress = nullptr;
    // The timer stops before the engines go, so no tick can run Step on a destroyed engine.
    pclMyTimer->stop();
    pclMyStage0.reset();
    pclMyFirstStage.reset();
    pclMySecondStage.reset();
    pclMyCommStats.reset();
    // Nobody is left to read a line about a trace written now.
    pclMyComPort->SetOnWriteFailed({});
    pclMyPowerComPort->SetOnWriteFailed({});
    pclMyComPort->Close();
    pclMyPowerComPort->Close();
}

// ---- Run cycle -------------------------------------------------------------------------------

void TLoaderInterface::Execute()
{
    pclMyCommStats->ResetCounters();
    logWriteFailureSaid = false;
    NotifyStart();
    pclMyStage0->Start();
    pclMyFirstStage->Start();
    pclMySecondStage->Start();
    // An abort set before Execute is dropped here, so it cannot end the new run at its first tick.
    aborted = 0;
    lostDevice.clear();
    // A result left from an earlier run must not be reported for this one.
    LoaderResult = LOADER_RESULT_SUCCESS;
    // Stage 0 runs first only when the intended platform is "GARVO9" and the file is a "BOOT"
    // application; every other run begins with the first stage.
    LoaderStage = (expectedPlatform == "GARVO9" && std::string(GetFileApplicationType()) == "BOOT") ? LOADER_STAGE_0 : LOADER_FIRST_STAGE;
    // The range is the first stage's image block count; SetProgressRange raises 0 to 1.
    SetProgressRange(static_cast<std::int16_t>(pclMyFirstStage->GetImageBlocks()));
    pclMyTimer->setInterval(100);
    pclMyTimer->start();
}

void TLoaderInterface::FailRun(std::int8_t result)
{
    LoaderStage = CLEAN_UP;
    // Starting the timer is what gets CleanUp run: the next tick sees CLEAN_UP, even if the timer
    // had been stopped.
    pclMyTimer->start();
    LoaderResult = result;
}

void TLoaderInterface::RunTimer()
{
    // Handlers are tried in order, so the platform-specific ones must stay above the
    // std::exception handler, which would otherwise take any of them that derive from it.
    try {
        Step();
    } catch (const platform::EAlreadyOpen &) {
        FailRun(LOADER_RESULT_PORT_OPEN);
        // Port-open, bad-port and baud errors are rethrown as ELoaderError with a fixed text; the
        // run has already been switched to clean-up.
        throw ELoaderError("Error opening serial port, port already open.");
    } catch (const platform::EBadId &) {
        FailRun(LOADER_RESULT_NO_PORT);
        throw ELoaderError("Port does not exist!");
    } catch (const platform::EInOutError &) {
        FailRun(LOADER_RESULT_BAD_BAUD);
        throw ELoaderError("Invalid Baud Rate.  Ensure your hardware supports requested baud rate.");
    } catch (const platform::EDeviceLost &e) {
        // Its text names the device; nothing will answer on it any more.
        FailRun(LOADER_RESULT_EXCEPTION);
        // Logged, not rethrown; the next tick's clean-up reports LOADER_RESULT_EXCEPTION through
        // onComplete.
        LogMessage(e.what());
    } catch (const platform::EOpenFailed &e) {
        // Its text names the device and why it did not open (or how to get access).
        FailRun(LOADER_RESULT_EXCEPTION);
        throw ELoaderError(e.what());
    } catch (const std::exception &e) {
        // Clean up like any other failure, so the port closes and a waiting caller is released.
        FailRun(LOADER_RESULT_EXCEPTION);
        LogMessage(std::string("Exception logged: ") + e.what() + "  Proceeding...");
    } catch (...) {
        FailRun(LOADER_RESULT_EXCEPTION);
        LogMessage("Exception logged.  Proceeding...");
    }
}

void TLoaderInterface::Step()
{
    // An abort overrides every stage but idle, so this same tick cleans up and the stage's engine
    // runs no further step.
    if (aborted && LoaderStage != LOADER_IDLE)
        LoaderStage = CLEAN_UP;
    if (!lostDevice.empty() && LoaderStage == LOADER_SECOND_STAGE) {
        // std::exchange empties lostDevice as it is read, so a loss is thrown once; if the run
        // left the second stage first, the text stays until Execute clears it.
        const std::string why = std::exchange(lostDevice, {});
        throw platform::EDeviceLost(why);
    }

    switch (LoaderStage) {
    case LOADER_STAGE_0: {
        const std::uint8_t r = pclMyStage0->Run();
        // QTimer::start restarts the interval, so the next tick comes a full interval after this
        // step, however long the engine took.
        pclMyTimer->start();
        if (r == STAGE_DONE) {
            LoaderStage = LOADER_FIRST_STAGE;
        } else if (r == STAGE_FAILED) {
            LoaderResult = LOADER_RESULT_STAGE_FAILED;
            LoaderStage = CLEAN_UP;
            // LinkSignal releases whoever waits for the link, since this run will never bring it
            // up.
            LinkSignal = 1;
        }
        break;
    }
    case LOADER_FIRST_STAGE: {
        const std::uint8_t r = pclMyFirstStage->Run();
        pclMyTimer->start();
        if (r == STAGE_DONE) {
            // The second stage learns whether the first stage reported second-stage startup
            // support before it is handed any byte.
            pclMySecondStage->WaitSecondStageStart(pclMyFirstStage->GetSecondStageStartupSupport());
            // Set before the early bytes are handed over; from here on ComPortTriggerAvail routes
            // every new byte to the second stage as well.
            LoaderStage = LOADER_SECOND_STAGE;
            // A second-stage loader may sign on in the same breath as the last acknowledgement.
            const std::vector<std::uint8_t> early = pclMyFirstStage->TakeBytesAfterStage();
            if (!early.empty())
                pclMySecondStage->Receive(early.data(), static_cast<int>(early.size()));
        } else if (r == STAGE_FAILED) {
            LoaderResult = LOADER_RESULT_STAGE_FAILED;
            LoaderStage = CLEAN_UP;
            LinkSignal = 1;
        }
        break;
    }
    case LOADER_SECOND_STAGE: {
        std::uint8_t r;
        // STAGE_AGAIN asks for another step at once, so several second-stage steps can run within
        // one tick.
        do {
            r = pclMySecondStage->Run();
            pclMyTimer->start();
        } while (r == STAGE_AGAIN);
        if (r == STAGE_DONE) {
            LogDebug("STAGE_DONE ... preparing to clean up engine");
            LoaderResult = LOADER_RESULT_SUCCESS;
            LoaderStage = CLEAN_UP;
        } else if (r == STAGE_FAILED) {
            LoaderStage = CLEAN_UP;
            LoaderResult = LOADER_RESULT_STAGE_FAILED;
            // onComplete is told of the failure now and again by CleanUp on the next tick.
            NotifyComplete(LOADER_RESULT_STAGE_FAILED);
        } else if (r == STAGE_CONTINUE) {
            // STAGE_CONTINUE means the link is up: the link wait is released while the stage
            // carries on.
            LinkSignal = 1;
        }
        break;
    }
    case CLEAN_UP:
        CleanUp();
        break;
    default:
        break;
    }
}

void TLoaderInterface::CleanUp()
{
    LogDebug("CLEAN_UP ... cleaning up engine");
    // Stopped first, so no tick arrives during the one-second pause below; nothing restarts it
    // until Execute or FailRun, and StepSoon's queued step then does nothing.
    pclMyTimer->stop();
    pclMySecondStage->FreeHWCapabilities();
    pclMySecondStage->CloseFile();
    platform::Sleep(1000);
    if (Logging)
        pclMyComPort->SetLogging(platform::TraceLogState::Append);
    pclMyComPort->Close();
    LogDebug("COM Port Closed");
    // After an abort the stage stays CLEAN_UP, so IsSearchingForCard is false and CloseButtonClick
    // still asks before closing; Execute sets a new stage.
    if (!aborted)
        LoaderStage = LOADER_IDLE;
    NotifyComplete(LoaderResult);
    // Whoever waits for the link must be released after every clean-up, callback or not.
    LinkSignal = 1;
}

void TLoaderInterface::ComPortTriggerAvail(ComPort &CP, std::uint16_t Count)
{
    if (&CP == pclMyPowerComPort.get()) {
        // The power port carries no data; bytes on it would only be offered again and again.
        CP.FlushInBuffer();
        return;
    }
    // At most 512 bytes are taken per call, fewer when Count is smaller or the port runs dry; the
    // rest stay in the port's input buffer.
    std::uint8_t buffer[512];
    int read = 0;
    while (read < Count && read < static_cast<int>(sizeof buffer) && pclMyComPort->CharReady())
        buffer[read++] = static_cast<std::uint8_t>(pclMyComPort->GetChar());
    if (read == 0)
        return;
    // Every stage other than stage 0 and the first stage, idle and clean-up included, feeds the
    // second-stage engine.
    switch (LoaderStage) {
    case LOADER_STAGE_0: pclMyStage0->Receive(buffer, read); break;
    case LOADER_FIRST_STAGE: pclMyFirstStage->Receive(buffer, read); break;
    default: pclMySecondStage->Receive(buffer, read); break;
    }
}

void TLoaderInterface::StepSoon()
{
    if (stepQueued)
        return;
    stepQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a StepSoon made during this step queues a new one; going through
            // RunTimer keeps its exception handling for the early step.
            stepQueued = false;
            // The tick the running second stage would get anyway, only sooner.
            if (LoaderStage == LOADER_SECOND_STAGE && pclMyTimer->isActive())
                RunTimer();
        },
        Qt::QueuedConnection);
}

void TLoaderInterface::Shutdown()
{
    // Only the stage changes here: the clean-up itself waits for the next tick, which needs a
    // running timer.
    LoaderStage = CLEAN_UP;
    pclMySecondStage->SetEngineState(SS_STATE_SHUTDOWN);
}

// Reports the second-stage engine's own state, not LoaderStage.
int TLoaderInterface::GetLoaderState() const { return pclMySecondStage->GetEngineState(); }

bool TLoaderInterface::IsSearchingForCard() const {
    // True only in stage 0 or the first stage, and only while neither engine has accepted a card.
    return (LoaderStage == LOADER_STAGE_0 || LoaderStage == LOADER_FIRST_STAGE) &&
           !pclMyStage0->IsCardAccepted() && !pclMyFirstStage->IsCardAccepted();
}

// ---- Configuration ---------------------------------------------------------------------------

void TLoaderInterface::MaintainComms(int port, int baud, int connect)
{
    comPort = port;
    baudRate = baud;
    connectRate = connect;
}

bool TLoaderInterface::SetDebug(int level)
{
    // Stored first, so GetDebug reports the level even on the platforms that refuse it; GetDebug
    // keeps the low 8 bits, so 511 reads as 255 and enables LogDebug.
    debugLevel = level;
    const std::string platform = GetCardPlatform();
    if (platform == "VOKTLRM" || platform == "VOKTLRX") {
        LogMessage("Debug Messages are NOT SUPPORTED on VOKTLRM");
        // Returns true without passing the level to the second stage.
        return true;
    }
    return pclMySecondStage->SetDebug() != 0;
}

const char *TLoaderInterface::GetVersion() const { return "1.0.1.212 Sep 16 2015 11:20:30"; }

// ---- Reporting -------------------------------------------------------------------------------

void TLoaderInterface::LogMessage(const char *text)
{
    if (onMessage)
        onMessage(text ? text : "");
}

void TLoaderInterface::LogFileWriteFailed(const QString &file) {
    // Execute clears the flag, so this is said at most once per run, whichever port or file failed
    // first.
    if (logWriteFailureSaid)
        return;
    logWriteFailureSaid = true;
    LogMessage("Unable to write log file " + QFile::encodeName(file).toStdString() +
               " - the traffic it should hold is lost");
}

void TLoaderInterface::LogDebug(const char *text)
{
    if (GetDebug() == 255)
        LogMessage(text);
}

void TLoaderInterface::NotifyStart()
{
    if (onStart)
        onStart();
}

void TLoaderInterface::NotifyComplete(int value)
{
    if (onComplete)
        onComplete(value);
}

void TLoaderInterface::NotifyAbortRequest(int code)
{
    if (onAbortRequest)
        onAbortRequest(code);
}

std::string TLoaderInterface::GetStageLogDirectory() const {
    // For example exePath "/opt/load/ktr" gives program "/opt/load" and directory "/opt/load/";
    // the default exePath "0" has no parent, so "." is tested and "" returned when it is writable.
    const std::string program = std::filesystem::path(exePath).parent_path().string();
    const std::string directory = program.empty() || program.back() == '/' ? program : program + '/';
    if (::access(program.empty() ? "." : program.c_str(), W_OK) == 0)
        return directory;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // When the data folder cannot be named or created, the program's folder is returned even
    // though it is not writable.
    if (data.isEmpty() || !QDir().mkpath(data))
        return directory;
    return QFile::encodeName(data).toStdString() + '/';
}

void TLoaderInterface::SetProgressRange(int n)
{
    // A range of 0 (a file under one block) would draw a busy bar that never ends.
    progressRange = std::max(n, 1);
    if (onProgressRange)
        onProgressRange(progressRange);
}

void TLoaderInterface::SetProgress(int p)
{
    if (onProgress)
        onProgress(p);
}

// ---- Ports -----------------------------------------------------------------------------------

void TLoaderInterface::SetPowerComPort(int n) { pclMyPowerComPort->SetComNumber(n); }

int TLoaderInterface::SetPower(int on)
{
    if (pclMyPowerComPort->GetComNumber() == 0)
        return 0;
    // The card's power follows the power port's modem lines: open is on, closed is off.
    if (!on) {
        pclMyPowerComPort->Close();
        return 1;
    }
    // A power port that will not open must not break out of the link wait with the run still going.
    try {
        pclMyPowerComPort->Open();
        return 1;
    } catch (const platform::EAlreadyOpen &e) {
        PowerPortFailed(e.what(), LOADER_RESULT_PORT_OPEN);
    } catch (const platform::EBadId &e) {
        PowerPortFailed(e.what(), LOADER_RESULT_NO_PORT);
    } catch (const platform::EComPortError &e) {
        PowerPortFailed(e.what(), LOADER_RESULT_EXCEPTION);
    }
    return 0;
}

void TLoaderInterface::PowerPortFailed(const char *why, std::int8_t result)
{
    LogMessage(ssengine::Format("Cannot switch the power on: power port COM%d - %s",
                                pclMyPowerComPort->GetComNumber(), why));
    // A card without power will not answer: the run ends now, with the port's failure.
    if (LoaderStage == LOADER_STAGE_0 || LoaderStage == LOADER_FIRST_STAGE ||
        LoaderStage == LOADER_SECOND_STAGE)
        FailRun(result);
}

int TLoaderInterface::WaitForUSBPort(int seconds)
{
    // A card that is not on USB gets 0 at once, without any wait.
    if (!IsUSBDevice())
        return 0;
    platform::Sleep(500);
    LogMessage("Waiting for USB port to return");
    const double start = platform::Now();
    bool found = false;
    // Polls every 100 ms, pumping messages so that an Abort can arrive; a negative seconds value
    // skips the loop entirely and returns 0.
    while (!found && !aborted && platform::Now() - start <= seconds) {
        found = IsCOMPortPresent(pclMyComPort->GetComNumber());
        platform::Sleep(100);
        platform::ProcessMessages();
    }
    LogMessage(found ? "Proceeeding..." : "Unable to recover port...");
    return found ? 1 : 0;
}

bool TLoaderInterface::IsCOMPortPresent(int n) const { return platform::ComPortExists(n); }

bool TLoaderInterface::IsUSBDevice() const { return pclMyFirstStage->IsUSBDevice(); }

const char *TLoaderInterface::GetFirstStageVersion() const { return pclMyFirstStage->GetFirstStageVersion().c_str(); }

const char *TLoaderInterface::GetCardCOMDevice() const { return pclMyFirstStage->GetCardCOMDevice().c_str(); }

const char *TLoaderInterface::GetCardPlatform() const { return pclMyFirstStage->GetCardPlatform().c_str(); }

void TLoaderInterface::CloseButtonClick()
{
    // An idle loader closes without asking; any other stage, CLEAN_UP after an abort included,
    // asks first.
    if (LoaderStage == LOADER_IDLE || platform::AskYesNo(QStringLiteral("Abort and Quit?"), QStringLiteral("Brevanto")))
        close();
}
