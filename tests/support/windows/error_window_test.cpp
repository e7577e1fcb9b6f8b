/*
 * Tests the window that reports a runtime error: it shows the error's source, number, description
 * and caller stack, copies a report to the clipboard, keeps its parts apart and ends its wait on
 * OK or on close. DisplayError does not return while the window waits. So each test first queues a
 * zero-delay timer, whose lambda runs inside that wait, inspects the window and clicks OK or
 * closes it. Scoped fakes replace the message box and clipboard services and record what they were
 * asked. The last test reaches the window only through RootDebug's error logging, with the window
 * services installed.
 */
#include "ErrorForm.h"
#include "RootDebug.h"
#include "Services.h"
#include "WindowServices.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Checks the title and buttons of every box it is asked to show and answers Cancel. The test still
// expects one text for each copy, so the confirmation is shown whatever the answer.
struct FakeMessages : Services::MessageBoxService {
    std::vector<std::string> texts;
    Services::MsgAnswer Message(const std::string& title, const std::string& text,
                                Services::MsgIcon, Services::MsgButtons buttons) override {
        EXPECT_EQ(title, "Quillon");
        EXPECT_EQ(buttons, Services::MsgButtons::OKCancel);
        texts.push_back(text);
        return Services::MsgAnswer::Cancel;
    }
};

// Counts the calls to SetText, so the test can tell that two clicks copied twice rather than once.
struct FakeClipboard : Services::ClipboardService {
    std::string text;
    int sets = 0;
    void SetText(const std::string& t) override {
        text = t;
        ++sets;
    }
    std::string Text() override { return text; }
};

// A part of the window, as a failure names it.
std::string Described(const QWidget* w) {
    // Labels also get their text, so a failure says which of several labels is in the way.
    const auto* label = qobject_cast<const QLabel*>(w);
    return w->metaObject()->className() +
           (label ? " \"" + label->text().toStdString() + "\"" : std::string());
}

// RootDebug opens this window itself and the test holds no pointer to it. A hidden form is passed
// over, so null after OK means the report has ended.
ErrorForm* VisibleErrorForm() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<ErrorForm*>(w); form && form->isVisible()) return form;
    return nullptr;
}

} // namespace

TEST(ErrorForm, ShowsTheErrorAndCopiesTheReport) {
    FakeMessages messages;
    FakeClipboard clipboard;
    Services::Scoped<Services::MessageBoxService> useMessages(messages);
    Services::Scoped<Services::ClipboardService> useClipboard(clipboard);
    ErrorForm form;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.Waiting());
        EXPECT_EQ(form.windowTitle(), "Quillon");
        EXPECT_EQ(form.Info[0]->text(), "VIF");
        // A negative number is also shown as the hex of its 32-bit two's complement: -5 gives
        // FFFFFFFB.
        EXPECT_EQ(form.Info[1]->text(), "-5 = &HFFFFFFFB");
        EXPECT_EQ(form.Info[2]->text(), "Overflow");
        ASSERT_EQ(form.CallerList->count(), 3);
        EXPECT_EQ(form.CallerList->item(0)->text(), "A");
        // Each deeper caller gets one more ">" in front of it.
        EXPECT_EQ(form.CallerList->item(1)->text(), ">B");
        EXPECT_EQ(form.CallerList->item(2)->text(), ">>C");
        EXPECT_EQ(form.Label[0]->text(), "Quillon has encounted a problem and needs to close. We "
                                         "are sorry for the inconvenience.");
        EXPECT_EQ(form.Label[7]->text(), "Please tell Korva & Tellin about this problem:");
        EXPECT_TRUE(
            form.Label[10]->text().startsWith("Please press the button \"Copy to clipboard\"."));
        form.CopyToClipboard->click();
        form.CopyToClipboard->click();
        EXPECT_TRUE(form.isVisible()); // copying does not end the report
        form.ButtonOK->click();
    });
    form.DisplayError(RuntimeError{-5, "VIF", "Overflow"}, {"A", "B", "C"});
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Waiting());
    // The report has CRLF line ends and a doubled "&&H", where the label shows a single "&".
    EXPECT_EQ(form.ReportText(), "SOURCE      : VIF\r\nNUMBER      : -5 = &&HFFFFFFFB\r\n"
                                 "DESCRIPTION : Overflow\r\nCALLER STACK:\r\nA\r\n>B\r\n>>C\r\n");
    EXPECT_EQ(clipboard.sets, 2);
    EXPECT_EQ(clipboard.text, form.ReportText());
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.texts[0],
              std::string("Support informations copied to clipboard.\r\n  Please mail to ") +
                  ErrorForm::kSupportMail);
}

TEST(ErrorForm, TheDetailedInformationHeadingHasARowOfItsOwn) {
    ErrorForm form;
    std::vector<std::string> sharing;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        seen = true;
        const QLabel* heading = form.Label[5];
        EXPECT_EQ(heading->text(), "DETAILED ERROR INFORMATION");
        const QRect own = heading->geometry();
        EXPECT_GT(own.height(), 0);
        for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect other = w->geometry();
            // Hidden widgets take no room and are skipped. Only the vertical range is compared, so
            // any visible widget beside the heading counts.
            if (w == heading || !w->isVisible()) continue;
            if (other.bottom() >= own.top() && other.top() <= own.bottom())
                sharing.push_back(Described(w));
        }
        form.ButtonOK->click();
    });
    form.DisplayError(RuntimeError{-5, "VIF", "Overflow"}, {"A"});
    EXPECT_TRUE(seen);
    EXPECT_EQ(sharing, std::vector<std::string>{});
}

// Each part of the report has room of its own: the top message, the request
// under it, the details, the stack and the buttons never cover one another.
TEST(ErrorForm, NoTwoPartsOfTheReportOverlap) {
    ErrorForm form;
    std::vector<std::string> overlapping;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        seen = true;
        const auto parts = form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Each unordered pair is compared once, because j starts after i.
        for (qsizetype i = 0; i < parts.size(); ++i)
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                if (parts[i]->isVisible() && parts[j]->isVisible() &&
                    parts[i]->geometry().intersects(parts[j]->geometry()))
                    overlapping.push_back(Described(parts[i]) + " / " + Described(parts[j]));
        form.ButtonOK->click();
    });
    form.DisplayError(RuntimeError{-5, "VIF", "Overflow"}, {"A", "B"});
    EXPECT_TRUE(seen);
    EXPECT_EQ(overlapping, std::vector<std::string>{});
}

TEST(ErrorForm, ClosingTheWindowEndsTheWait) {
    ErrorForm form;
    // Closing the window by hand must end the wait just as OK does.
    QTimer::singleShot(0, [&] { form.close(); });
    form.DisplayError(RuntimeError{5, "", ""}, {"VIF.ReadString"});
    EXPECT_FALSE(form.Waiting());
    // For a positive number the hex has no leading F digits.
    EXPECT_EQ(form.Info[1]->text(), "5 = &H5");
}

TEST(ErrorForm, FatalEntryOpensAWindowWhileOtherEventsRun) {
    // Without the window services, RootDebug would send the error elsewhere and no ErrorForm would
    // appear.
    WindowServices::Install();
    QTemporaryDir dir;
    RootDebug debug;
    debug.SetFileName(dir.filePath("e.log").toStdString()); // configured, no file output
    bool seen = false;
    QTimer::singleShot(0, [&] {
        ErrorForm* form = VisibleErrorForm();
        ASSERT_NE(form, nullptr);
        seen = true;
        EXPECT_EQ(form->Info[0]->text(), "VISA");
        EXPECT_EQ(form->CallerList->count(), 2);
        // a traced procedure reached from an event while the report waits
        debug.Push("WVClass", "", "UploadWV");
        debug.Pop();
        form->ButtonOK->click();
    });
    debug.Push("IEC", "", "Init");
    debug.LogRuntimeError("VIF", "", "ReadString", "",
                          RuntimeError{-1073807339, "VISA", "Timeout"});
    EXPECT_TRUE(seen);
    // A depth of 0 here, although Init was pushed and never popped, shows that logging the error
    // unwinds the trace stack. The push and pop made during the wait leave that unwinding intact.
    EXPECT_EQ(debug.Depth(), 0);
    EXPECT_EQ(VisibleErrorForm(), nullptr);
}
