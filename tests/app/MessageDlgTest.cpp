/*
 * Opens real message boxes through MessageDlg and checks both the answer returned and what the box
 * showed. MessageDlg does not return until its box is closed, so each test arranges the answer
 * beforehand, either with a DialogAnswerer given the button's caption or with timers that fire
 * while the box is waiting. After the call, the answerer's record supplies the title, text, icon
 * and buttons to compare.
 */
#include <QTest>
#include <QWidget>

#include "AppTestSupport.h"
#include "MessageDlg.h"

// Table columns and QFETCH need types known to Qt's meta-type system. The macro has to stand
// outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(ks::DialogKind)
Q_DECLARE_METATYPE(ks::DialogResult)

namespace ks {

// The message boxes the commands ask their questions and report their failures with.
class MessageDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void ShowsKindAndButtonsAndReturnsTheAnswer_data() {
        QTest::addColumn<DialogKind>("kind");
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<DialogResult>("result");

        const unsigned yesNo = ButtonYes | ButtonNo;
        QTest::newRow("confirmation, yes") << DialogKind::Confirmation << yesNo << "&Yes"
                                           << "Confirm" << int(QMessageBox::Question)
                                           << QStringList{"&Yes", "&No"} << DialogResult::Yes;
        QTest::newRow("confirmation, no") << DialogKind::Confirmation << yesNo << "&No"
                                          << "Confirm" << int(QMessageBox::Question)
                                          << QStringList{"&Yes", "&No"} << DialogResult::No;
        // Qt Test demands that a value has exactly its column's type, so a single button constant
        // is cast to unsigned; yesNo already is one.
        QTest::newRow("error, cancel") << DialogKind::Error << unsigned(ButtonCancel) << "Cancel"
                                       << "Error" << int(QMessageBox::Critical)
                                       << QStringList{"Cancel"} << DialogResult::Cancel;
        QTest::newRow("information, yes") << DialogKind::Information << yesNo << "&Yes"
                                          << "Information" << int(QMessageBox::Information)
                                          << QStringList{"&Yes", "&No"} << DialogResult::Yes;
        QTest::newRow("information, ok") << DialogKind::Information << unsigned(ButtonOK) << "OK"
                                         << "Information" << int(QMessageBox::Information)
                                         << QStringList{"OK"} << DialogResult::OK;
    }
    void ShowsKindAndButtonsAndReturnsTheAnswer() {
        QFETCH(DialogKind, kind);
        QFETCH(unsigned, buttons);
        QFETCH(QString, answer);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QFETCH(QStringList, shown);
        QFETCH(DialogResult, result);

        // Must exist before the call, which blocks until somebody answers.
        test::DialogAnswerer answerer({answer});
        QCOMPARE(MessageDlg("Текст", kind, buttons), result);
        // Exactly one box may appear, and this check also makes the [0] below valid.
        QCOMPARE(answerer.Seen().size(), size_t(1));
        const test::SeenDialog& seen = answerer.Seen()[0];
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, QStringLiteral("Текст"));
        QCOMPARE(int(seen.icon), icon);
        QStringList buttonsShown = seen.buttons;
        // The order of buttons differs between platforms and styles, so both lists are sorted and
        // only the set of captions counts.
        buttonsShown.sort();
        shown.sort();
        QCOMPARE(buttonsShown, shown);
        QVERIFY(seen.tookInput);
    }

    void CarriageReturnBreaksTheLine() {
        test::DialogAnswerer answerer({"OK"});
        // Holds a lone carriage return and a pair with a line feed. The pair must give one break:
        // turning each \r into \n by itself would leave an empty line before the last word.
        MessageDlg("Код: 12\rЗаписать ?\r\nДа", DialogKind::Information, ButtonOK);
        QCOMPARE(answerer.Seen().at(0).text, QStringLiteral("Код: 12\nЗаписать ?\nДа"));
    }

    void TextIsShownAsItIs() {
        test::DialogAnswerer answerer({"Cancel"});
        // Under QMessageBox's default format this would pass for rich text: the tags would vanish
        // and COM would turn bold.
        MessageDlg("<b>COM</b> & more", DialogKind::Error, ButtonCancel);
        QCOMPARE(answerer.Seen().at(0).text, QStringLiteral("<b>COM</b> & more"));
    }

    // A command disables its window for its whole run, message boxes included.
    void TakesInputWhileItsWindowIsDisabled() {
        QWidget window;
        window.resize(233, 107);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Disabling a widget disables its child widgets as well, yet the box opened with this
        // window as its parent must still take input.
        window.setEnabled(false);

        test::DialogAnswerer answerer({"&Yes"});
        QCOMPARE(MessageDlg("?", DialogKind::Confirmation, ButtonYes | ButtonNo, &window),
                 DialogResult::Yes);
        QCOMPARE(answerer.Seen().size(), size_t(1));
        QVERIFY(answerer.Seen()[0].tookInput);
        // The box may not get its input by enabling the window, which has to be as disabled
        // afterwards as before.
        QVERIFY(!window.isEnabled());
    }

    // Closing gives No when there is a choice of Yes and No; a lone button is the answer itself,
    // so even OK is returned for Escape.
    void ClosingTheBoxCountsAsTheEscapeButton_data() {
        QTest::addColumn<unsigned>("buttons");
        QTest::addColumn<DialogResult>("result");
        QTest::newRow("yes, no") << unsigned(ButtonYes | ButtonNo) << DialogResult::No;
        QTest::newRow("cancel") << unsigned(ButtonCancel) << DialogResult::Cancel;
        QTest::newRow("ok") << unsigned(ButtonOK) << DialogResult::OK;
    }
    void ClosingTheBoxCountsAsTheEscapeButton() {
        QFETCH(unsigned, buttons);
        QFETCH(DialogResult, result);
        // Both timers are set before the blocking call and fire from the box's own event loop. If
        // no modal box is up after 50 ms, no key is sent.
        QTimer::singleShot(50, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        // A box that ignored the key is closed anyway, and the answer shows it.
        QTimer::singleShot(3000, [] {
            // With no box open the cast yields null and nothing happens.
            if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                box->done(QDialog::Rejected);
            }
        });
        QCOMPARE(MessageDlg("?", DialogKind::Confirmation, buttons), result);
    }
};

}  // namespace ks

QTEST_MAIN(ks::MessageDlgTest)
#include "MessageDlgTest.moc"
