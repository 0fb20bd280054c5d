// Write Flash: the requests each kind of file makes on a ready link, the checks that stop it,
// and the faults around it (link down, bad target ID, re-entry, closing or a signal while it
// waits).
#include "MainFormFixture.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>
#include <csignal>

using namespace quorveltest;
using Requests = std::vector<std::string>;

namespace {

// The fixture adds Run, which drives one Write Flash through its menu action, and Done, which
// checks whether the log ended in success. Tests that need a setup Run cannot express drive the
// form by hand.
class WriteFlash : public MainFormTest {
protected:
    // Opens a file of that platform and type, with the link up on `card`, and runs Write Flash
    // from its action; returns the requests the card saw.
    Requests Run(const std::string &card, const std::string &filePlatform, const std::string &type,
                 const std::string &destination = "") {
        // An existing window is reused, so fields set before Run, such as editComponentID, stay in
        // force.
        if (!form)
            StartWindow();
        EXPECT_TRUE(form->OpenHexFile(
            FirmwareFile(QStringLiteral("fw.hex"), filePlatform, type, "1.0", destination)));
        LinkUp(card);
        // Version 0.9 differs from the file's 1.0, so optimized loading never skips the load here.
        ss->DeviceDetails[0].CardAppVersions[0] = "0.9";
        // The bar is set to 7 of 100. A successful run takes it to the maximum, while an aborted
        // or failed one leaves it elsewhere.
        form->ProgressBar1->setRange(0, 100);
        form->ProgressBar1->setValue(7);
        // The trigger returns with the run finished, so the caller can read the requests straight
        // away.
        form->aiWriteFlash->trigger();
        return ss->requests;
    }
    // This needs at least one log line. Aborts and refusals end with other lines.
    bool Done() const { return LogLines().back() == QStringLiteral("Done."); }
};

// zqx5 files skip GetSWPlatform and SetPacketTimeout. The type sets the erase call and target: APP
// gives EraseApplication(0)@0, and PIC gives EraseApplication(3)@3 with programming at card 3.
TEST_F(WriteFlash, Zqx5FilesTakeTheirOwnBranchesWithoutPlatformCheckOrPacketTimeout) {
    EXPECT_EQ(Run("zqx5", "zqx5", "APP"),
              (Requests{"SetDebug", "EraseApplication(0)@0", "ProgramCard(0)@0", "ResetCard"}));
    EXPECT_TRUE(Done());
    // Success takes the bar to its maximum, clears bBusy and enables the action again.
    EXPECT_EQ(form->ProgressBar1->value(), form->ProgressBar1->maximum());
    EXPECT_EQ(form->bBusy, 0);
    EXPECT_TRUE(form->aiWriteFlash->isEnabled());
    DestroyWindow();

    EXPECT_EQ(Run("zqx5", "zqx5", "PIC"),
              (Requests{"SetDebug", "EraseApplication(3)@3", "ProgramCard(0)@3", "ResetCard"}));
    DestroyWindow();

    StartWindow();
    // For BOOT, both PSN fields are written after programming and before the reset: editPSN to
    // card 0, then editEnclosurePSN to card 2.
    form->editPSN->setText(QStringLiteral("P-0"));
    form->editEnclosurePSN->setText(QStringLiteral("P-2"));
    EXPECT_EQ(Run("zqx5", "zqx5", "BOOT"), (Requests{"SetDebug", "EraseBootCode(0)@0", "ProgramCard(0)@0",
                                                     "SetPSN@0=P-0", "SetPSN@2=P-2", "ResetCard"}));
    EXPECT_TRUE(Done());
}

TEST_F(WriteFlash, ListedFilesEraseAndProgramTheTargetCard) {
    StartWindow();
    // The component ID becomes the @ target of every card request, starting with GetSWPlatform.
    // NVM sends RequestResetNVM.
    form->editComponentID->setText(QStringLiteral("2"));
    EXPECT_EQ(Run("KTR557", "KTR557", "NVM"),
              (Requests{"SetDebug", "GetSWPlatform@2", "SetPacketTimeout=60", "RequestResetNVM(0)@2",
                        "ProgramCard(0)@2", "ResetCard"}));
    EXPECT_TRUE(Done());
    DestroyWindow();

    StartWindow();
    form->editComponentID->setText(QStringLiteral("1"));
    // In a DATAn type, n becomes the second argument: DATA3 gives RequestResetData(0,3)@1.
    EXPECT_EQ(Run("KTR557", "KTR557", "DATA3"),
              (Requests{"SetDebug", "GetSWPlatform@1", "SetPacketTimeout=60", "RequestResetData(0,3)@1",
                        "ProgramCard(0)@1", "ResetCard"}));
    DestroyWindow();

    // A type of exactly "DATA", an FPGA file for another platform and a file platform outside
    // the list do nothing to the card and still end with "Done.".
    for (const auto &[platform, type] : {std::pair{"KTR557", "DATA"}, std::pair{"KTR557", "FPGA"}}) {
        // Only the setup requests and ResetCard go out, yet the log still ends in Done, so these
        // cases count as success.
        EXPECT_EQ(Run("KTR557", platform, type),
                  (Requests{"SetDebug", "GetSWPlatform@0", "SetPacketTimeout=60", "ResetCard"}))
            << type;
        EXPECT_TRUE(Done());
        DestroyWindow();
    }
    EXPECT_EQ(Run("KTR557", "NOSUCH", "APP"),
              (Requests{"SetDebug", "GetSWPlatform@0", "SetPacketTimeout=60", "ResetCard"}));
    EXPECT_TRUE(Done());
}

TEST_F(WriteFlash, OptimizedLoadingSkipsAnApplicationAlreadyOnTheCard) {
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "APP", "1.0"));
    LinkUp("KTR557");
    // The card reports 1.0 and the file is 1.0, so after GetCardAppVersion the run goes straight
    // to ResetCard. The default threshold reads back as 50.
    ss->DeviceDetails[0].CardAppVersions[0] = "1.0,x";
    form->aiWriteFlash->trigger();
    EXPECT_EQ(ss->requests, (Requests{"SetDebug", "GetSWPlatform@0", "SetPacketTimeout=60",
                                      "GetCardAppVersion@0", "ResetCard"}));
    EXPECT_EQ(LoaderInterface->GetOptiLoadThreshold(), 50);
    EXPECT_TRUE(Done());

    // Off: the threshold of 100 and always erase and program.
    form->cbOptimizedLoading->trigger();
    // The request log is cleared, and the link and card version are set again, so the second run's
    // list stands alone.
    ss->requests.clear();
    LinkUp("KTR557");
    ss->DeviceDetails[0].CardAppVersions[0] = "1.0,x";
    form->aiWriteFlash->trigger();
    EXPECT_EQ(ss->requests, (Requests{"SetDebug", "GetSWPlatform@0", "SetPacketTimeout=60",
                                      "EraseApplication(0)@0", "ProgramCard(0)@0", "ResetCard"}));
    EXPECT_EQ(LoaderInterface->GetOptiLoadThreshold(), 100);
    DestroyWindow();

    // A card of the application-program group says so.
    StoreNumber("Optimized Loading", 1);
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "Q8BXN", "APP", "1.0"));
    LinkUp("Q8BXN");
    ss->DeviceDetails[0].CardAppVersions[0] = "1.0";
    form->aiWriteFlash->trigger();
    EXPECT_TRUE(Logged(QStringLiteral("Proceeding...")));
    EXPECT_EQ(std::count(ss->requests.begin(), ss->requests.end(), "EraseApplication(0)@0"), 0);
}

TEST_F(WriteFlash, FpgaFilesProgramDeviceOneExceptOnP8tb) {
    StartWindow();
    // This turns optimized loading off for this window. A KTR567 FPGA file then erases and
    // programs at @1, not @0.
    form->cbOptimizedLoading->trigger();
    EXPECT_EQ(Run("KTR567", "KTR567", "FPGA"),
              (Requests{"SetDebug", "GetSWPlatform@0", "SetPacketTimeout=60", "EraseApplication(0)@1",
                        "ProgramCard(0)@1", "ResetCard"}));
    EXPECT_TRUE(Logged(QStringLiteral("Detected FPGA load, erasing FPGA...")));
    EXPECT_TRUE(Logged(QStringLiteral("Programming FPGA...")));
    DestroyWindow();

    // On a P8TB card only setup and reset go out. The CPLD refusal is logged and the run does not
    // end in Done.
    EXPECT_EQ(Run("P8TB", "KTR567", "FPGA"),
              (Requests{"SetDebug", "GetSWPlatform@0", "SetPacketTimeout=60", "ResetCard"}));
    EXPECT_TRUE(Logged(QStringLiteral("*** Programming CPLD not supported on P8TB ***")));
    EXPECT_FALSE(Done());
}

TEST_F(WriteFlash, BootCodeKeepsTheIdentityAndWritesItBack) {
    StartWindow();
    // Surrounding blanks are trimmed on the way back: the MAC field and OSN " OSN-7 " are written
    // without them.
    form->editMAC1->setText(QStringLiteral(" 00:11:22:33:44:55 "));
    form->OpenHexFile(FirmwareFile(QStringLiteral("boot.hex"), "KTR557", "BOOT"));
    LinkUp("KTR557");
    ss->DeviceDetails[0].PSN = "9UE0001";
    ss->DeviceDetails[0].OSN = " OSN-7 ";
    ss->DeviceDetails[0].ESNModifier = "MOD";
    ss->DeviceDetails[0].HWPlatformType = "TYPE";
    ss->CardHWVersion = "HW-2";
    ss->BootCodeType = 1;
    form->aiWriteFlash->trigger();
    // Each identity field is read before the erase and written back after programming in the order
    // shown, then the MAC is set, then the card is reset.
    EXPECT_EQ(ss->requests, (Requests{"SetDebug",
                                      "GetSWPlatform@0",
                                      "SetPacketTimeout=60",
                                      "GetPSN@0",
                                      "GetOSN@0",
                                      "GetHWVersion@0",
                                      "GetESNModifier@0",
                                      "GetHWPlatformType@0",
                                      "GetBootCodeType@0",
                                      "GetHWCapabilities@0",
                                      "EraseBootCode(0)@0",
                                      "ProgramCard(0)@0",
                                      "SetPSN@0=9UE0001",
                                      "SetESNModifier@0=MOD",
                                      "SetHWPlatformType@0=TYPE",
                                      "SetOSN@0=OSN-7",
                                      "SetHWVersion@0=HW-2",
                                      "SetHWCapabilities@0",
                                      "SetMAC@0=00:11:22:33:44:55",
                                      "ResetCard"}));
    EXPECT_TRUE(Logged(QStringLiteral("Setting MAC 0")));
    EXPECT_TRUE(Done());
}

TEST_F(WriteFlash, AfterLoaderAbortNoRequestIsSaidToGoOut) {
    StartWindow();
    form->editMAC1->setText(QStringLiteral("00:11:22:33:44:55"));
    form->OpenHexFile(FirmwareFile(QStringLiteral("boot.hex"), "KTR557", "BOOT"));
    LinkUp("KTR557");
    ss->DeviceDetails[0].PSN = "9UE0001";
    ss->duringRequest = [this](int state) { // the PSN request times out a third time
        if (state == 8) {
            LoaderInterface->Abort();
            ss->EngineState = SS_STATE_STARTUP;
        }
    };
    form->aiWriteFlash->trigger();
    // GetPSN is the last request, and none of the later steps logs a line, so the abort stops the
    // run at once.
    EXPECT_EQ(ss->requests.back(), "GetPSN@0");
    for (const char *line :
         {"Requesting OSN...", "Requesting HW_Ver...", "Erasing Boot Code...", "Setting MAC 0"})
        EXPECT_FALSE(Logged(QString::fromLatin1(line))) << line;
    EXPECT_FALSE(Done());
}

TEST_F(WriteFlash, BootCodeGatesOnPsnInternalUseAndProtection) {
    struct Case {
        std::string psn;
        int internalUse;
        int bootCodeType;
        std::string filePlatform;
        const char *line; // the refusal logged, or nullptr when the load goes ahead
        bool capabilities;
    };
    // Read across the cases: 9XX, and 9TW without InternalUse, are refused as an unknown file
    // type. 9TW with InternalUse 1 goes ahead. BootCodeType 3 on 9UE is refused as protected.
    // Among these cases only 9DU and the GARVO9 file read and write back the hardware
    // capabilities.
    for (const Case &c : {Case{"9XX0001", 0, 1, "KTR557", "Unknown file type - Unable to proceed.", false},
                          Case{"9DU0001", 0, 1, "KTR557", nullptr, true},
                          Case{"9TW0001", 0, 1, "KTR557", "Unknown file type - Unable to proceed.", false},
                          Case{"9TW0001", 1, 1, "KTR557", nullptr, false},
                          Case{"9UE0001", 0, 3, "KTR557", "Protected - Unable to proceed.", false},
                          Case{"9UE0001", 0, 2, "GARVO9", nullptr, true}}) {
        // Each case stores its own InternalUse value before opening a fresh window.
        StoreNumber("InternalUse", c.internalUse);
        StartWindow();
        form->OpenHexFile(FirmwareFile(QStringLiteral("boot.hex"), c.filePlatform, "BOOT"));
        LinkUp("KTR557");
        ss->DeviceDetails[0].PSN = c.psn;
        ss->BootCodeType = static_cast<std::uint8_t>(c.bootCodeType);
        form->aiWriteFlash->trigger();
        // This counts occurrences, so a request sent more than once still counts as present.
        const auto has = [this](const char *r) {
            return std::count(ss->requests.begin(), ss->requests.end(), r) > 0;
        };
        EXPECT_EQ(has("EraseBootCode(0)@0"), c.line == nullptr) << c.psn << " " << c.filePlatform;
        EXPECT_EQ(has("GetHWCapabilities@0"), c.capabilities) << c.psn;
        EXPECT_EQ(has("SetHWCapabilities@0"), c.capabilities) << c.psn;
        if (c.line) {
            EXPECT_TRUE(Logged(QString::fromLatin1(c.line))) << c.psn;
        }
        // A refusal is the run's result: nothing was programmed.
        EXPECT_EQ(Done(), c.line == nullptr) << c.psn;
        DestroyWindow();
    }
}

TEST_F(WriteFlash, SoftwarePlatformCheckStopsAMismatchOnMultiCardLinks) {
    StartWindow();
    form->editComponentID->setText(QStringLiteral("1"));
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "APP", "1.0", "4.00"));
    LinkUp("zqx5");
    ss->DeviceDetails[0].NumberOfCards = 2;
    ss->DeviceDetails[1].SWPlatform = "3.10";
    form->ProgressBar1->setValue(7);
    form->aiWriteFlash->trigger();
    // Card 1's 3.10 against the file's 4.00 stops the run after GetNumCards, yet ResetCard still
    // goes out. The bar stays at 7 and bBusy is cleared.
    EXPECT_EQ(ss->requests, (Requests{"SetDebug", "GetSWPlatform@1", "GetNumCards@0", "ResetCard"}));
    EXPECT_TRUE(Logged(
        QStringLiteral("Software Platform Incorrect - File is for 4.00, target board 1 is 3.10. Aborted.")));
    EXPECT_EQ(LogLines().back(), "Aborted.");
    EXPECT_FALSE(Logged(QStringLiteral("Done.")));
    EXPECT_EQ(form->ProgressBar1->value(), 7);
    EXPECT_EQ(form->bBusy, 0);
    DestroyWindow();

    // "TWYN" on a card at "3.00" passes.
    StartWindow();
    form->editComponentID->setText(QStringLiteral("1"));
    // The destination TWYN against a card at 3.00 runs through to Done.
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "NVM", "1.0", "TWYN"));
    LinkUp("zqx5");
    ss->DeviceDetails[0].NumberOfCards = 2;
    ss->DeviceDetails[1].SWPlatform = "3.00";
    form->aiWriteFlash->trigger();
    EXPECT_TRUE(Done());
}

TEST_F(WriteFlash, InsideAScriptTheLinkStaysUpButAMismatchStillEndsIt) {
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("nvm.hex"), "KTR557", "NVM"));
    LinkUp("KTR557");
    // With bScriptRunning set, the Execute slot is called directly, as a script step does.
    form->bScriptRunning = 1;
    form->aiWriteFlashExecute();
    EXPECT_EQ(ss->requests.back(), "ProgramCard(0)@0");
    EXPECT_TRUE(Done());
    EXPECT_EQ(form->bBusy, 0);

    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "APP", "1.0", "4.00"));
    LinkUp("zqx5");
    ss->requests.clear();
    ss->DeviceDetails[0].NumberOfCards = 2;
    ss->DeviceDetails[0].SWPlatform = "3.10";
    // The second run uses the default component ID 0, so card 0's 3.10 against 4.00 is the
    // mismatch, and it still ends with ResetCard and Aborted.
    form->aiWriteFlashExecute();
    EXPECT_EQ(ss->requests.back(), "ResetCard");
    EXPECT_EQ(LogLines().back(), "Aborted.");
}

TEST_F(WriteFlash, LinkDownSaysTheCardWasNotReachedInsteadOfDone) {
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "APP"));
    LoaderInterface->SetFirstStageTimeout(2); // a silent line; the virtual clock runs it out
    form->ProgressBar1->setValue(7);
    form->aiWriteFlash->trigger();
    // At most SetDebug goes out before the first-stage timeout gives up.
    EXPECT_TRUE(ss->requests.empty() || ss->requests == Requests{"SetDebug"});
    EXPECT_FALSE(Logged(QStringLiteral("Done.")));
    EXPECT_EQ(LogLines().back(), "Unable to reach the card - nothing was written.");
    // The bar stays below maximum and the action is enabled again, so the user can retry.
    EXPECT_LT(form->ProgressBar1->value(), form->ProgressBar1->maximum());
    EXPECT_EQ(form->bBusy, 0);
    EXPECT_TRUE(form->aiWriteFlash->isEnabled());

    // A file that can no longer be read when the run begins opens no port: the file is named.
    ASSERT_TRUE(QFile::remove(form->sFileName));
    form->aiWriteFlash->trigger();
    EXPECT_EQ(LogLines().back(), "File " + form->sFileName + " rejected - nothing was written.");
    // Unlike the link-down case, a rejected file leaves the action disabled.
    EXPECT_FALSE(form->aiWriteFlash->isEnabled());
}

TEST_F(WriteFlash, FailedProgrammingSaysSoInsteadOfDone) {
    // Each branch that programs: the card never acknowledges the program data.
    for (const auto &[card, platform, type] :
         {std::tuple{"zqx5", "zqx5", "APP"}, std::tuple{"KTR557", "KTR557", "APP"},
          std::tuple{"KTR933", "KTR567", "FPGA"}}) {
        StartWindow();
        // At state 12, the acknowledgement is withdrawn and progress is set to 40 of 100, so the
        // test can see the bar held where programming stopped.
        ss->duringRequest = [this](int state) {
            if (state == 12) {
                ss->AckReceived = false;
                LoaderInterface->SetProgressRange(100);
                LoaderInterface->SetProgress(40);
            }
        };
        const Requests requests = Run(card, platform, type);
        // In each branch ResetCard is still sent, and the log ends with the not-fully-programmed
        // line instead of Done.
        EXPECT_NE(std::find(requests.begin(), requests.end(), "ResetCard"), requests.end()) << type;
        EXPECT_FALSE(Logged(QStringLiteral("Done."))) << type;
        EXPECT_EQ(LogLines().back(), "The card was not fully programmed.") << type;
        EXPECT_EQ(form->ProgressBar1->value(), 40) << "left where it stopped";
        EXPECT_EQ(form->bBusy, 0);
        EXPECT_EQ(form->bScriptAbort, 0) << "outside a script nothing is left to abort";
        DestroyWindow();
    }
    // A failed request ends the run, so the reset cannot go out; inside a script none is asked
    // for, and the run is marked aborted, so it cannot end as a success.
    for (const int script : {0, 1}) {
        StartWindow();
        ss->duringRequest = [this](int state) {
            if (state == 12) {
                ss->AckReceived = false;
                // Setting LoaderStage to CLEAN_UP along with the missing acknowledgement makes the
                // failed request end the run.
                LoaderInterface->LoaderStage = CLEAN_UP;
            }
        };
        form->bScriptRunning = script;
        Run("KTR557", "KTR557", "APP");
        // bScriptAbort follows bScriptRunning: 1 inside a script and 0 outside.
        EXPECT_EQ(form->bScriptAbort, script);
        EXPECT_FALSE(Logged(QStringLiteral("Queueing reset request...")));
        EXPECT_EQ(LogLines().back(), "The card was not reset - power it off and on before trying again.");
        form->bScriptRunning = 0;
        DestroyWindow();
    }
}

TEST_F(WriteFlash, TargetCardIdMustBeAnIntegerFrom0To14) {
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "APP"));
    // 15 is above the range, -1 is below it, and "x" and the empty string are not integers. Each
    // shows exactly one box and sends nothing.
    for (const char *id : {"15", "-1", "x", ""}) {
        LinkUp("KTR557");
        boxes.clear();
        form->editComponentID->setText(QString::fromLatin1(id));
        form->aiWriteFlash->trigger();
        EXPECT_EQ(boxes.size(), 1u) << id;
        EXPECT_TRUE(ss->requests.empty()) << id;
        EXPECT_EQ(form->bBusy, 0);
        EXPECT_TRUE(form->aiWriteFlash->isEnabled());
    }
    form->editComponentID->setText(QStringLiteral("14"));
    // Once the component ID is a valid 14, the boot target ID is checked the same way: "1x" is not
    // an integer and 257 is above 14.
    for (const char *id : {"1x", "257"}) {
        boxes.clear();
        form->editBootTargetID->setText(QString::fromLatin1(id));
        form->aiWriteFlash->trigger();
        EXPECT_TRUE(ss->requests.empty());
        EXPECT_EQ(boxes.size(), 1u) << id;
    }
    // The box names the rejected value and the allowed range.
    EXPECT_EQ(boxes.back(), "Boot target card ID 257 is out of range (0 to 14)");
}

TEST_F(WriteFlash, AnEngineStepThatThrowsShowsTheBoxAndEndsTheBusyState) {
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("app.hex"), "KTR557", "NVM"));
    LinkUp("KTR557");
    ss->duringRequest = [](int state) {
        if (state == 12)
            throw std::runtime_error("port gone");
    };
    form->aiWriteFlash->trigger();
    // The exception text becomes the only box, and the form goes back to idle: bBusy is 0, no
    // operation is running and Query Card is enabled.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "port gone");
    EXPECT_EQ(form->bBusy, 0);
    EXPECT_FALSE(form->IsOperationRunning());
    EXPECT_TRUE(form->aiQueryCard->isEnabled());
}

TEST_F(WriteFlash, NothingElseStartsWhileAnOperationWaits) {
    const QString other = FirmwareFile(QStringLiteral("other.hex"), "KTR557", "APP");
    // other.hex becomes the first recent file, so RecentItem(0) exists and clicking it could
    // change sFileName.
    StoreText("FileHistory0", other);
    StartWindow();
    form->OpenHexFile(FirmwareFile(QStringLiteral("nvm.hex"), "KTR557", "NVM"));
    LinkUp("KTR557");
    int checks = 0;
    ss->duringRequest = [&](int state) {
        if (state != 12)
            return;
        ++checks;
        // Every way to start something is disabled while the run waits; only Abort stays enabled.
        for (QAction *action : {form->aiWriteFlash, form->aiQueryCard, form->aiFileOpen,
                                form->aiOpenScriptFile, form->aiRunScript, RecentItem(0)})
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        EXPECT_TRUE(form->aiAbort->isEnabled());
        // The Execute slots are called directly, past the disabled actions, to show that the slots
        // themselves refuse: no request, no file dialog and no change of file.
        const std::size_t before = ss->requests.size();
        form->aiQueryCardExecute();
        form->bScriptRunning = 1; // nor inside a script's wait
        form->aiQueryCardExecute();
        form->bScriptRunning = 0;
        form->aiWriteFlashExecute();
        form->aiFileOpenExecute();
        form->FileHistoryClick(RecentItem(0));
        EXPECT_EQ(ss->requests.size(), before);
        EXPECT_TRUE(fileDialogs.empty());
        EXPECT_NE(form->sFileName, other);
    };
    form->aiWriteFlash->trigger();
    // A count of 1 shows that the callback, and the checks inside it, really ran.
    EXPECT_EQ(checks, 1);

    // Query Card sets no busy flag, yet Write Flash may not start inside it either.
    LinkUp("KTR557");
    checks = 0;
    ss->duringRequest = [&](int state) {
        if (state != 8)
            return;
        ++checks;
        EXPECT_FALSE(form->aiWriteFlash->isEnabled());
        const std::size_t before = ss->requests.size();
        form->aiWriteFlashExecute();
        EXPECT_EQ(ss->requests.size(), before);
    };
    form->aiQueryCard->trigger();
    EXPECT_EQ(checks, 1);
    // Write Flash is enabled again once Query Card returns.
    EXPECT_TRUE(form->aiWriteFlash->isEnabled());
}

TEST_F(WriteFlash, ClosingWhileItWaitsAbortsThenQuitsThenStoresTheSettings) {
    StartWindow();
    form->show();
    form->OpenHexFile(FirmwareFile(QStringLiteral("nvm.hex"), "KTR557", "NVM"));
    LinkUp("KTR557");
    form->iPort = 4; // stored only at exit
    LoaderInterface->MaintainComms(4, 115200, 9600);
    bool closedInside = true;
    ss->duringRequest = [&](int state) {
        if (state != 10)
            return;
        // Exit during the wait aborts the loader, but the loader still exists and the window stays
        // visible, so the quit waits for the run to unwind.
        form->aiExit->trigger();
        closedInside = !form->isVisible();
        EXPECT_NE(LoaderInterface, nullptr);
        EXPECT_TRUE(LoaderInterface->IsAborted());
    };
    form->aiWriteFlash->trigger();
    EXPECT_FALSE(closedInside);
    // The port is not stored when the run returns; StoredNumber shows 4 only after DestroyWindow.
    EXPECT_FALSE(Stored("Port"));
    QCoreApplication::processEvents(); // the quit that waited for the operation to unwind
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->bBusy, 0);
    DestroyWindow();
    EXPECT_EQ(StoredNumber("Port"), 4);
}

TEST_F(WriteFlash, ASignalWhileItWaitsAbortsItAndEndsTheProgramAsExitDoes) {
    StartWindow();
    form->show();
    form->OpenHexFile(FirmwareFile(QStringLiteral("nvm.hex"), "KTR557", "NVM"));
    LinkUp("KTR557");
    // This object is kept for the whole test so the raised SIGTERM reaches
    // MainOnTerminationSignal.
    const platform::TerminationSignals terminationSignals(MainOnTerminationSignal);
    ss->duringRequest = [](int state) {
        if (state != 12)
            return;
        ::raise(SIGTERM);
        // The real request pumps messages while it waits for the card.
        QElapsedTimer waited;
        waited.start();
        // This pumps in 10 ms slices for up to 5 s, until handling the signal has aborted the
        // loader.
        while (!LoaderInterface->IsAborted() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // Starting the run from the event loop means QApplication::exec is running when the signal
    // ends the program.
    QTimer::singleShot(0, form->aiWriteFlash, &QAction::trigger);
    QTimer patience;
    patience.setSingleShot(true);
    // If the program has not ended after 20 s, this fails the test and quits, so exec cannot block
    // forever.
    QObject::connect(&patience, &QTimer::timeout, [] {
        ADD_FAILURE() << "the program did not end";
        QApplication::quit();
    });
    patience.start(20000);
    QApplication::exec();
    // exec has returned, so the signal ended the program loop after aborting the run, without a
    // Done and with bBusy cleared.
    EXPECT_TRUE(LoaderInterface->IsAborted());
    EXPECT_FALSE(Done());
    EXPECT_EQ(form->bBusy, 0);
}

} // namespace
