/*
 * Checks the process-wide dialog provider. A provider installed with SetInstance answers every
 * call until SetInstance(nullptr) brings back the Qt default. The default's Exec and GetColor run
 * real modal Qt dialogs. Each modal test queues a zero-delay single-shot timer before the blocking
 * call. The timer fires inside the dialog's own event loop, so it can click, close, accept or
 * reject the dialog and let the call return. The fixture makes the test application first and
 * resets the provider after every test, so a failed expectation cannot leave the scripted provider
 * installed for later tests.
 */
#include "QtTestApplication.h"

#include <mitkDialogProvider.h>

#include <QApplication>
#include <QColorDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
  // Answers with a fixed path and keeps the caption it was asked with, so the test can see that
  // the call reached this provider and not the default.
  class ScriptedProvider : public mitk::DialogProvider
  {
  public:
    QString GetExistingDirectory(QWidget *, const QString &caption, const QString &, QFileDialog::Options) override
    {
      asked = caption;
      return "/answer";
    }
    QString asked;
  };

  // Leaves the default provider installed whatever a test does.
  class DialogProviderTest : public ::testing::Test
  {
  protected:
    void SetUp() override { EnsureTestApplication(); }
    void TearDown() override { mitk::DialogProvider::SetInstance(nullptr); }
  };
} // namespace

TEST_F(DialogProviderTest, InstalledProviderAnswersUntilTheDefaultIsRestored)
{
  // Taken before any provider is installed, so it is the default that the later
  // SetInstance(nullptr) must bring back.
  mitk::DialogProvider &qtDefault = mitk::DialogProvider::Instance();
  ScriptedProvider scripted;

  mitk::DialogProvider::SetInstance(&scripted);
  EXPECT_EQ(&mitk::DialogProvider::Instance(), &scripted);
  EXPECT_EQ(mitk::DialogProvider::Instance().GetExistingDirectory(nullptr, "Pick", "/", {}), "/answer");
  EXPECT_EQ(scripted.asked, "Pick");

  mitk::DialogProvider::SetInstance(nullptr);
  EXPECT_EQ(&mitk::DialogProvider::Instance(), &qtDefault);
  EXPECT_NE(&qtDefault, static_cast<mitk::DialogProvider *>(&scripted));
}

TEST_F(DialogProviderTest, DefaultExecShowsTheBoxModallyAndReturnsTheClickedButton)
{
  struct Case
  {
    const char *clicked; // null: the box is closed without a click
    const char *expected;
  };
  // In the null case the box is closed without a click, and the Cancel button is then the expected
  // result.
  const Case cases[] = {{"Second", "Second"}, {"First", "First"}, {nullptr, "Cancel"}};
  for (const Case &c : cases)
  {
    QMessageBox box;
    box.setText("Question");
    QPushButton *first = box.addButton("First", QMessageBox::ActionRole);
    QPushButton *second = box.addButton("Second", QMessageBox::ActionRole);
    QAbstractButton *cancel = box.addButton(QMessageBox::Cancel);
    // The text is set here so that the comparison by text does not rest on the standard button's
    // own label.
    cancel->setText("Cancel");
    box.setDefaultButton(QMessageBox::Cancel);

    // Queued with zero delay, the lambda runs only once Exec has entered the box's modal loop. Its
    // by-reference captures stay alive because Exec blocks until the box is done.
    QTimer::singleShot(0, &box, [&] {
      if (!c.clicked)
        box.close();
      else
        (QString(c.clicked) == "First" ? first : second)->click();
    });
    QAbstractButton *result = mitk::DialogProvider::Instance().Exec(box);
    // ASSERT stops this test on a null result, because the next line reads the result's text.
    ASSERT_NE(result, nullptr) << c.expected;
    EXPECT_EQ(result->text(), c.expected);
  }
}

TEST_F(DialogProviderTest, DefaultGetColorShowsTheColourDialogModally)
{
  struct Case
  {
    bool accept;
    QColor picked;
    QColor expected; // invalid: cancelled
  };
  // Both cases pick the same colour. Only accepting passes it back; rejecting gives an invalid
  // colour.
  const Case cases[] = {{true, QColor(10, 200, 30), QColor(10, 200, 30)}, {false, QColor(10, 200, 30), QColor()}};
  for (const Case &c : cases)
  {
    QString title;
    QColor offered;
    // Runs from the modal loop of GetColor, where the colour dialog is the active modal widget. It
    // reads the title and colour the dialog opened with before changing the colour.
    QTimer::singleShot(0, [&] {
      auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      offered = dialog->currentColor();
      dialog->setCurrentColor(c.picked);
      if (c.accept)
        dialog->accept();
      else
        dialog->reject();
    });
    const QColor result =
      mitk::DialogProvider::Instance().GetColor(QColor(1, 2, 3), nullptr, "Pick a colour", QColorDialog::ColorDialogOptions());
    EXPECT_EQ(offered, QColor(1, 2, 3));
    EXPECT_EQ(title, "Pick a colour");
    // Invalid colours are compared only by validity, because the cancelled case expects a
    // default-constructed QColor.
    EXPECT_EQ(result.isValid(), c.expected.isValid());
    if (c.expected.isValid())
    {
      EXPECT_EQ(result, c.expected);
    }
  }
}
