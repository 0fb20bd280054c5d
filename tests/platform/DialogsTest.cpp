/*
 * Checks the platform dialog helpers. NearestExistingFolder walks a path up to a folder that
 * exists. ShowFileDialog turns a pipe-separated filter string into Qt name filters, opens in an
 * existing folder, reports the filter it closed with and enlarges a stored size that is too small.
 * ShowMessageBox shows its text literally or, once told to answer unattended, returns an answer
 * without showing anything. Each modal dialog is inspected and closed from a zero-delay
 * single-shot timer, which fires inside the dialog's own event loop.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <tuple>

using namespace platform;

TEST(Dialogs, NearestExistingFolder) {
    QTemporaryDir dir;
    QFile file(dir.filePath("app.hex"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString here = QDir::currentPath();
    struct Case {
        QString path;
        QString expected;
    };
    // A missing child, a deeper missing path and a file all resolve to the nearest existing
    // parent. A relative path with no existing part gives the current directory, and an empty path
    // stays empty.
    for (const Case &c : {Case{dir.path(), dir.path()}, Case{dir.filePath("UPDATES"), dir.path()},
                          Case{dir.filePath("a/b/c"), dir.path()}, Case{dir.filePath("app.hex"), dir.path()},
                          Case{QStringLiteral("missing/UPDATES"), here}, Case{QString(), QString()}})
        EXPECT_EQ(NearestExistingFolder(c.path).toStdString(), c.expected.toStdString())
            << c.path.toStdString();
}

TEST(Dialogs, OpenDialogStartsInAnExistingFolderAndShowsEachFilterOnce) {
    QTemporaryDir dir;
    FileDialogRequest request;
    request.caption = QStringLiteral("Open");
    request.directory = dir.filePath("UPDATES"); // missing
    // Label and pattern alternate, separated by "|", so this string makes three entries: "All Hex
    // Files", "Hex Files" and "All Files".
    request.filter = QStringLiteral("All Hex Files (*.HEX, *.SHEX)|*.hex; *.shex|Hex Files (*.HEX)|*.hex|"
                                    "All Files (*.*)|*.*");
    QString shownDirectory, fileBox;
    QStringList shownFilters, nameFilters;
    // This fires once the modal dialog's loop is running, records what the dialog shows and
    // rejects it, so ShowFileDialog returns an empty string.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        shownDirectory = dialog->directory().path();
        // Finding children by object name needs Qt's widget-based dialog; a native dialog has no
        // such children.
        fileBox = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
        const auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; i < types->count(); ++i)
            shownFilters << types->itemText(i);
        nameFilters = dialog->nameFilters();
        dialog->reject();
    });
    EXPECT_EQ(ShowFileDialog(request), QString());
    EXPECT_EQ(shownDirectory, dir.path());
    EXPECT_EQ(fileBox, QString());
    EXPECT_EQ(shownFilters,
              (QStringList{"All Hex Files (*.HEX, *.SHEX)", "Hex Files (*.HEX)", "All Files (*.*)"}));
    // Both letter cases match; "*.*" is every file.
    EXPECT_EQ(nameFilters, (QStringList{"All Hex Files (*.HEX, *.SHEX) (*.hex *.HEX *.shex *.SHEX)",
                                        "Hex Files (*.HEX) (*.hex *.HEX)", "All Files (*.*) (*)"}));
}

TEST(Dialogs, OpenDialogReportsTheFilterItClosedWith) {
    QTemporaryDir dir;
    QFile file(dir.filePath("app.hex"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    FileDialogRequest request;
    request.directory = dir.path();
    request.filter = QStringLiteral("Text files (*.txt)|*.txt|Hex Files (*.hex)|*.hex|All files (*.*)|*.*");
    // Kept as shown, picked from the list, and left at the first when the stored one is out of range.
    for (const auto &[stored, picked, expected] : {std::tuple{3, -1, 3}, {1, 1, 2}, {9, -1, 1}}) {
        // filterIndex counts from 1 in both directions. A stored 3 is kept, picking list entry 1
        // reports 2, and a stored 9 falls back to 1.
        request.filterIndex = stored;
        // picked is copied into the capture because a structured binding cannot be captured
        // directly in C++17.
        QTimer::singleShot(0, [&, picked = picked] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (picked >= 0)
                dialog->selectNameFilter(dialog->nameFilters().at(picked));
            dialog->selectFile(dir.filePath("app.hex"));
            static_cast<QDialog *>(dialog)->accept(); // as the Open button does
        });
        FileDialogOutcome outcome;
        EXPECT_EQ(ShowFileDialog(request, &outcome), dir.filePath("app.hex"));
        EXPECT_EQ(outcome.filterIndex, expected) << stored;
    }
}

// windowRect is read and written through the pointer. The handler takes the place of the real
// dialog and records the size it would open at: 200x200 and 323x200 become 640x420, 700x500 is
// kept, and the top-left stays at 50,60.
TEST(Dialogs, AStoredSizeWithoutRoomToChooseOpensLarger) {
    // The stored default, a size the dialog once shrank to, and one the user chose.
    for (const auto &[stored, expected] : {std::tuple{QSize(200, 200), QSize(640, 420)},
                                           {QSize(323, 200), QSize(640, 420)},
                                           {QSize(700, 500), QSize(700, 500)}}) {
        QRect place(QPoint(50, 60), stored);
        FileDialogRequest request;
        request.windowRect = &place;
        QSize shown;
        SetFileDialogHandler([&](const FileDialogRequest &r) {
            shown = r.windowRect->size();
            return QString();
        });
        ShowFileDialog(request);
        // The empty handler puts the real dialog back for the tests that follow.
        SetFileDialogHandler({});
        EXPECT_EQ(shown, expected) << stored.width() << "x" << stored.height();
        EXPECT_EQ(place.topLeft(), QPoint(50, 60));
    }
}

// The text contains markup and entities, so a PlainText format means they appear exactly as
// written.
TEST(Dialogs, AMessageBoxShowsItsTextAsWritten) {
    Qt::TextFormat format = Qt::RichText;
    QString shown;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        format = box->textFormat();
        shown = box->text();
        box->accept();
    });
    ShowMessageBox({QStringLiteral("<b>Load</b> &lt;boot.hex&gt;?"), QStringLiteral("Pelmora")});
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(shown, "<b>Load</b> &lt;boot.hex&gt;?");
}

TEST(Dialogs, BoxesNobodyIsThereToAnswerAreAnsweredWithoutShowing) {
    bool shown = false;
    QTimer watch;
    // The watcher runs every 50 ms, and any modal box that appears is recorded and closed so the
    // test cannot hang.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget *box = QApplication::activeModalWidget()) {
            shown = true;
            box->close();
        }
    });
    watch.start(50);
    AnswerMessagesUnattended();
    // Each button set has its own unattended answer: Ok for Ok, No for YesNo and Cancel for
    // OkCancel.
    EXPECT_EQ(ShowMessageBox({QStringLiteral("Settings?"), {}, MessageButtons::Ok}), MessageResult::Ok);
    EXPECT_EQ(ShowMessageBox({QStringLiteral("Save?"), {}, MessageButtons::YesNo}), MessageResult::No);
    EXPECT_EQ(ShowMessageBox({QStringLiteral("Send?"), {}, MessageButtons::OkCancel}), MessageResult::Cancel);
    // Clearing the handler makes later boxes show again.
    SetMessageHandler({});
    EXPECT_FALSE(shown);
}
