/*
 * Tests SaveDialog, which asks for a file name, completes a missing suffix from the chosen filter,
 * asks before overwriting and remembers the folder under a settings key. It also tests
 * SaveConfirmation, which keeps a batch of named output files in a base folder, reports those that
 * exist, renumbers the whole batch and offers overwrite, rename or cancel. No dialog is ever
 * shown: TestDialogs is installed as the mitk::DialogProvider instance, answers each file,
 * directory and message box request from queues the test fills, and records every request. The
 * fixture redirects QSettings into a temporary folder once per suite, clears the settings and
 * installs the dialogs before each test, and gives each test an empty working folder. Answers have
 * to be queued before the call that uses them, and any dialog without a queued answer adds a test
 * failure.
 */
#include "SaveConfirmation.h"
#include "SaveDialog.h"

#include <mitkDialogProvider.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using Zelto::FileSystem::SaveConfirmation;
using Zelto::FileSystem::SaveDialog;

namespace
{
  // Widgets need a QApplication, so one is made once and kept for the rest of the run. argc and
  // argv are static because Qt needs them to stay valid as long as the application exists.
  void EnsureApplication()
  {
    if (!QCoreApplication::instance())
    {
      static int argc = 1;
      static char name[] = "ZeltoCommonTests";
      static char *argv[] = {name, nullptr};
      static QApplication application(argc, argv);
    }
  }

  // Answers the dialogs from scripts and records what was asked, without showing anything.
  class TestDialogs : public mitk::DialogProvider
  {
  public:
    // A FileRequest is recorded for each save-file or directory dialog. Directory requests leave
    // the two filter fields empty.
    struct FileRequest
    {
      QWidget *parent;
      QString caption;
      QString dir;
      QString filter;
      QString selectedFilterIn;
      QFileDialog::Options options;
    };
    struct FileAnswer
    {
      QString path;           // empty: the user cancels
      QString selectedFilter; // empty: keeps the filter passed in, or takes the first, as Qt does
    };
    struct BoxRecord
    {
      QWidget *parent;
      QString title;
      QString text;
      QMessageBox::Icon icon;
      QStringList customButtons; // texts, in the box's order
      std::vector<QMessageBox::ButtonRole> customRoles;
      QMessageBox::StandardButtons standardButtons;
      QMessageBox::StandardButton defaultButton;
    };
    // The button the user clicks: by its text, or by its standard button.
    struct Choice
    {
      // The text is used only when standard is NoButton. It is matched against each button's text.
      QString text;
      QMessageBox::StandardButton standard = QMessageBox::NoButton;
    };

    QString GetSaveFileName(QWidget *parent,
                            const QString &caption,
                            const QString &dir,
                            const QString &filter,
                            QString *selectedFilter,
                            QFileDialog::Options options) override
    {
      // The selected filter is recorded as it was passed in, before the answer below changes it.
      fileRequests.push_back({parent, caption, dir, filter, selectedFilter ? *selectedFilter : QString(), options});
      // Running out of answers means the code asked more often than the test expected. The empty
      // return then acts like a cancel.
      if (fileAnswers.empty())
      {
        ADD_FAILURE() << "unexpected file dialog";
        return {};
      }
      const FileAnswer answer = fileAnswers.front();
      fileAnswers.pop_front();
      // The filter is written back only when the user did not cancel. With no filter in the
      // answer, the one passed in is kept, or the first entry of the ";;" list is taken:
      // "Tractograms (*.trk);;NIfTI (*.nii.gz)" gives "Tractograms (*.trk)".
      if (selectedFilter && !answer.path.isEmpty())
      {
        if (!answer.selectedFilter.isEmpty())
          *selectedFilter = answer.selectedFilter;
        else if (selectedFilter->isEmpty())
          *selectedFilter = filter.split(";;").first();
      }
      return answer.path;
    }

    QString GetOpenFileName(QWidget *, const QString &, const QString &, const QString &, QString *,
                            QFileDialog::Options) override
    {
      // No code under test is expected to open a file, so any call here is a failure.
      ADD_FAILURE() << "unexpected open dialog";
      return {};
    }

    QString GetExistingDirectory(QWidget *parent,
                                 const QString &caption,
                                 const QString &dir,
                                 QFileDialog::Options options) override
    {
      // Directory requests go into the same fileRequests vector as save requests, in call order.
      fileRequests.push_back({parent, caption, dir, QString(), QString(), options});
      if (directoryAnswers.empty())
      {
        ADD_FAILURE() << "unexpected directory dialog";
        return {};
      }
      const QString answer = directoryAnswers.front();
      directoryAnswers.pop_front();
      return answer;
    }

    QAbstractButton *Exec(QMessageBox &box) override
    {
      // The box is recorded before a button is chosen, so its title, text, icon, buttons and
      // default can be checked afterwards. The default is NoButton when it is not a standard
      // button.
      BoxRecord record{box.parentWidget(),
                       box.windowTitle(),
                       box.text(),
                       box.icon(),
                       {},
                       {},
                       box.standardButtons(),
                       box.standardButton(box.defaultButton())};
      // Only custom buttons are listed, with their roles, in the order box.buttons() gives them.
      for (QAbstractButton *button : box.buttons())
      {
        if (box.standardButton(button) == QMessageBox::NoButton)
        {
          record.customButtons << button->text();
          record.customRoles.push_back(box.buttonRole(button));
        }
      }
      boxes.push_back(record);

      if (choices.empty())
      {
        ADD_FAILURE() << "unexpected message box: " << box.text().toStdString();
        return nullptr;
      }
      const Choice choice = choices.front();
      choices.pop_front();
      // box.button gives null when the box has no such standard button.
      if (choice.standard != QMessageBox::NoButton)
        return box.button(choice.standard);
      // Otherwise the first button whose text equals the choice is returned.
      for (QAbstractButton *button : box.buttons())
      {
        if (button->text() == choice.text)
          return button;
      }
      ADD_FAILURE() << "no button " << choice.text.toStdString();
      return nullptr;
    }

    // The three answer queues are used from the front. The two record vectors only grow during a
    // test.
    std::deque<FileAnswer> fileAnswers;
    std::deque<QString> directoryAnswers;
    std::deque<Choice> choices;
    std::vector<FileRequest> fileRequests;
    std::vector<BoxRecord> boxes;
  };

  // Overwrite and Rename are clicked by their text, while Cancel is clicked by its standard
  // button.
  const TestDialogs::Choice ClickOverwrite{"Overwrite"};
  const TestDialogs::Choice ClickRename{"Rename"};
  const TestDialogs::Choice ClickCancel{QString(), QMessageBox::Cancel};

  // Installs the scripted dialogs, isolates the application's settings in a private folder, and
  // gives each test an empty working folder.
  class SaveDialogsTest : public ::testing::Test
  {
  protected:
    // This runs once per suite. Both settings formats and both scopes are pointed into a temporary
    // folder that lives for the whole run, and the organization and application names change too,
    // so the tests never read or write the user's real settings.
    static void SetUpTestSuite()
    {
      EnsureApplication();
      static QTemporaryDir settingsFolder;
      previousOrganization = QCoreApplication::organizationName();
      previousApplication = QCoreApplication::applicationName();
      QCoreApplication::setOrganizationName("ZeltoTest");
      QCoreApplication::setApplicationName("SaveDialogsTest");
      for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
      {
        QSettings::setPath(format, QSettings::UserScope, settingsFolder.filePath("user"));
        QSettings::setPath(format, QSettings::SystemScope, settingsFolder.filePath("system"));
      }
    }

    // The names are put back, but the settings paths stay in the temporary folder.
    static void TearDownTestSuite()
    {
      QCoreApplication::setOrganizationName(previousOrganization);
      QCoreApplication::setApplicationName(previousApplication);
    }

    void SetUp() override
    {
      // Clearing the settings makes each test start with nothing remembered. The dialogs object
      // belongs to this test, so it has to be installed anew every time.
      ASSERT_TRUE(folder.isValid());
      QSettings().clear();
      mitk::DialogProvider::SetInstance(&dialogs);
    }

    // Resetting to null keeps later code from calling this test's dialogs after they are
    // destroyed.
    void TearDown() override { mitk::DialogProvider::SetInstance(nullptr); }

    QString Path(const QString &relative) const { return folder.filePath(relative); }

    // The file is created empty. The ASSERT only leaves this helper, so the calling test carries
    // on after a failure.
    void Touch(const QString &relative) const
    {
      QFile file(Path(relative));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << relative.toStdString();
    }

    static QVariant Stored(const QString &key) { return QSettings().value(key); }

    static inline QString previousOrganization;
    static inline QString previousApplication;
    QTemporaryDir folder;
    TestDialogs dialogs;
  };

  // Run stores the last folder under this key, and the fixture clears it before each test.
  const QString Key = "Zelto.NuroAnalysisView.DefaultDir";
} // namespace

// ----------------------------------------------------------------------------------------------
// SaveDialog

TEST(SaveDialogExtensionTest, TakesTheFirstStarPatternWithCompoundExtensions)
{
  struct Case
  {
    const char *filter;
    const char *expected;
  };
  // The extension comes from the first pattern of the first filter. A compound suffix is kept
  // whole, so "Images (*.nii.gz *.nii)" gives ".nii.gz". "*" and "*.*" give no extension.
  const Case cases[] = {
    {"Tractograms (*.trk *.tck)", ".trk"},
    {"NIfTI (*.nii.gz)", ".nii.gz"},
    {"Images (*.nii.gz *.nii)", ".nii.gz"},
    {"*.csv", ".csv"},
    {"All files (*)", ""},
    {"Anything (*.*)", ""},
    {"", ""},
    {"Tractograms (*.trk);;CSV (*.csv)", ".trk"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SaveDialog::ExtensionFromFilter(c.filter), QString(c.expected)) << c.filter;
}

TEST_F(SaveDialogsTest, RunCompletesANameTypedWithoutSuffixWithTheChosenFiltersExtension)
{
  struct Case
  {
    const char *filter;
    const char *chosenFilter; // empty: the first
    const char *typed;
    const char *expected;
  };
  // A suffix is added only when the typed name has none. "out.fib" is kept even though no filter
  // lists .fib. A chosen filter beats the first one, as in the NIfTI case.
  const Case cases[] = {
    {"Tractograms (*.trk *.tck)", "", "out", "out.trk"},
    {"NIfTI (*.nii.gz)", "", "out", "out.nii.gz"},
    {"Tractograms (*.trk);;NIfTI (*.nii.gz)", "NIfTI (*.nii.gz)", "out", "out.nii.gz"},
    {"Tractograms (*.trk *.tck)", "", "out.tck", "out.tck"},
    {"Tractograms (*.trk *.tck)", "", "out.fib", "out.fib"},
    {"All files (*)", "", "out", "out"},
  };
  for (const Case &c : cases)
  {
    SaveDialog dialog(nullptr);
    dialogs.fileAnswers.push_back({Path(c.typed), c.chosenFilter});
    // Run takes the key, the filter and a default name, returns the full path, and stores the
    // chosen file's folder under the key.
    EXPECT_EQ(dialog.Run(Key, c.filter, ""), Path(c.expected)) << c.filter << " " << c.typed;
    EXPECT_EQ(Stored(Key).toString(), folder.path()) << c.filter << " " << c.typed;
  }
  // No file existed in these cases, so no overwrite box was shown.
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SaveDialogsTest, RunAsksBeforeOverwritingAFileOfTheCompletedName)
{
  // Typing "out" completes to "out.trk", which already exists. The file dialog only saw "out", so
  // Run has to ask itself.
  Touch("out.trk");
  // This stored value shows that a cancel leaves the key untouched.
  QSettings().setValue(Key, "/previous");
  QWidget parent;
  SaveDialog dialog(&parent);

  // Cancel: nothing returned, nothing stored.
  dialogs.fileAnswers.push_back({Path("out"), ""});
  dialogs.choices.push_back(ClickCancel);
  EXPECT_EQ(dialog.Run(Key, "Tractograms (*.trk)", ""), QString());
  EXPECT_EQ(Stored(Key).toString(), "/previous");

  ASSERT_EQ(dialogs.boxes.size(), 1u);
  const TestDialogs::BoxRecord &box = dialogs.boxes[0];
  // The box belongs to the dialog's parent and has one custom "Overwrite" action button. Cancel is
  // its only standard button and also the default.
  EXPECT_EQ(box.parent, &parent);
  EXPECT_EQ(box.text, "This file already exists. Do you want to overwrite it?");
  EXPECT_EQ(box.customButtons, QStringList{"Overwrite"});
  EXPECT_EQ(box.customRoles, std::vector<QMessageBox::ButtonRole>{QMessageBox::ActionRole});
  EXPECT_EQ(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Cancel));
  EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);

  // Overwrite: the completed path, and its folder remembered.
  dialogs.fileAnswers.push_back({Path("out"), ""});
  dialogs.choices.push_back(ClickOverwrite);
  EXPECT_EQ(dialog.Run(Key, "Tractograms (*.trk)", ""), Path("out.trk"));
  EXPECT_EQ(Stored(Key).toString(), folder.path());

  // A name typed with its suffix was confirmed by the file dialog itself: no second question.
  dialogs.fileAnswers.push_back({Path("out.trk"), ""});
  EXPECT_EQ(dialog.Run(Key, "Tractograms (*.trk)", ""), Path("out.trk"));
  // The count is still 2 from the first two runs, so this run asked nothing.
  EXPECT_EQ(dialogs.boxes.size(), 2u);
}

TEST_F(SaveDialogsTest, RunCancelledInTheFileDialogReturnsEmptyAndStoresNothing)
{
  QSettings().setValue(Key, Path("start"));
  SaveDialog dialog(nullptr);
  dialogs.fileAnswers.push_back({QString(), ""});
  EXPECT_EQ(dialog.Run(Key, "Tractograms (*.trk)", "tracts.trk"), QString());
  // Cancelling in the file dialog returns empty, shows no box and keeps the stored folder.
  EXPECT_EQ(Stored(Key).toString(), Path("start"));
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SaveDialogsTest, RunStartsInTheFolderRememberedUnderTheKey)
{
  // Saving into "sub" makes the remembered folder differ from the home folder.
  ASSERT_TRUE(QDir(folder.path()).mkdir("sub"));
  SaveDialog dialog(nullptr);

  // Nothing remembered yet: the home folder, with the default name appended.
  dialogs.fileAnswers.push_back({Path("sub/first.trk"), ""});
  dialog.Run(Key, "Tractograms (*.trk)", "tracts.trk");
  // The next Run with the same key starts where the last file was saved.
  dialogs.fileAnswers.push_back({Path("sub/second.trk"), ""});
  dialog.Run(Key, "Tractograms (*.trk)", "tracts.trk");
  // Without a default name the start is the folder itself; a stored folder is cleaned before a
  // name is appended.
  dialogs.fileAnswers.push_back({QString(), ""});
  dialog.Run(Key, "Tractograms (*.trk)", "");
  // The stored value becomes ".../sub/./" followed by "/". Cleaning reduces it to ".../sub" before
  // "/tracts.trk" is appended, as the fourth request shows.
  QSettings().setValue(Key, Path("sub/./") + "/");
  dialogs.fileAnswers.push_back({QString(), ""});
  dialog.Run(Key, "Tractograms (*.trk)", "tracts.trk");

  ASSERT_EQ(dialogs.fileRequests.size(), 4u);
  // SetUp cleared the key, so the first start is the cleaned home path followed by "/tracts.trk".
  EXPECT_EQ(dialogs.fileRequests[0].dir, QDir::cleanPath(QDir::homePath()) + "/tracts.trk");
  EXPECT_EQ(dialogs.fileRequests[1].dir, Path("sub/tracts.trk"));
  EXPECT_EQ(dialogs.fileRequests[2].dir, Path("sub"));
  EXPECT_EQ(dialogs.fileRequests[3].dir, Path("sub/tracts.trk"));
}

TEST_F(SaveDialogsTest, RunWithoutKeyStoresNothingAndAlwaysStartsAtHome)
{
  SaveDialog dialog(nullptr);
  dialogs.fileAnswers.push_back({Path("out.trk"), ""});
  EXPECT_EQ(dialog.Run("", "Tractograms (*.trk)", ""), Path("out.trk"));
  dialogs.fileAnswers.push_back({QString(), ""});
  dialog.Run("", "Tractograms (*.trk)", "");

  // With an empty key nothing is written, and every start is the plain home path.
  EXPECT_TRUE(QSettings().allKeys().isEmpty());
  ASSERT_EQ(dialogs.fileRequests.size(), 2u);
  for (const TestDialogs::FileRequest &request : dialogs.fileRequests)
    EXPECT_EQ(request.dir, QDir::homePath());
}

TEST_F(SaveDialogsTest, RunShowsTheFileDialogWithCaptionParentAndTheFilterChosenBefore)
{
  const QString filters = "Tractograms (*.trk);;Tables (*.csv)";
  QWidget parent;
  SaveDialog dialog(&parent);
  // Picking "Tables (*.csv)" completes "stats" to "stats.csv". The same dialog object passes that
  // filter in on the next Run, so "again" also gets ".csv".
  dialogs.fileAnswers.push_back({Path("stats"), "Tables (*.csv)"});
  EXPECT_EQ(dialog.Run(Key, filters, ""), Path("stats.csv"));
  dialogs.fileAnswers.push_back({Path("again"), ""});
  EXPECT_EQ(dialog.Run(Key, filters, ""), Path("again.csv"));
  // A new SaveDialog starts with no filter chosen, so the remembered filter belongs to one object
  // and is not kept in the settings.
  SaveDialog other(nullptr);
  dialogs.fileAnswers.push_back({QString(), ""});
  other.Run(Key, filters, "");

  ASSERT_EQ(dialogs.fileRequests.size(), 3u);
  const TestDialogs::FileRequest &first = dialogs.fileRequests[0];
  EXPECT_EQ(first.parent, &parent);
  // The save request uses the caption "Save" and no extra options.
  EXPECT_EQ(first.caption, "Save");
  EXPECT_EQ(first.filter, filters);
  EXPECT_EQ(first.options, QFileDialog::Options());
  EXPECT_EQ(first.selectedFilterIn, QString());
  EXPECT_EQ(dialogs.fileRequests[1].selectedFilterIn, "Tables (*.csv)");
  EXPECT_EQ(dialogs.fileRequests[2].selectedFilterIn, QString());
  EXPECT_EQ(dialogs.fileRequests[2].parent, nullptr);
}

// ----------------------------------------------------------------------------------------------
// SaveConfirmation

TEST_F(SaveDialogsTest, AddFileBuildsPathsInTheBasePathSetBefore)
{
  SaveConfirmation confirmation(nullptr);
  // The base starts as ".", and an empty base also becomes ".". A path is built as base, "/",
  // name, "." and extension.
  EXPECT_EQ(confirmation.GetBasePath(), ".");
  confirmation.SetBasePath("");
  EXPECT_EQ(confirmation.GetBasePath(), ".");
  confirmation.AddFile("a", "trk");
  EXPECT_EQ(confirmation.GetPath("a"), "./a.trk");

  confirmation.SetBasePath(folder.path());
  // A path is fixed when AddFile is called. Changing the base later affects only entries added or
  // added again afterwards.
  EXPECT_EQ(confirmation.GetPath("a"), "./a.trk"); // built paths stay
  confirmation.AddFile("b", "csv");
  confirmation.AddFile("a", "tck"); // replaces the entry
  EXPECT_EQ(confirmation.GetPath("a"), Path("a.tck"));
  EXPECT_EQ(confirmation.GetPath("b"), Path("b.csv"));
  // An unknown name gives an empty string.
  EXPECT_EQ(confirmation.GetPath("missing"), QString());
}

TEST_F(SaveDialogsTest, AddFileKeepsEveryPathInsideTheBaseFolder)
{
  ASSERT_TRUE(QDir(folder.path()).mkdir("base"));
  const QString base = Path("base");
  struct Case
  {
    const char *name;
    const char *extension;
    const char *fileName;
  };
  // Slashes and backslashes become underscores, in extensions too. A name made only of dots has
  // each dot replaced: ".." gives "__". In "../x" only the separator changes, giving ".._x". Every
  // result must stay directly inside the base.
  const Case cases[] = {
    {"../x", "trk", ".._x.trk"},
    {"a/b", "trk", "a_b.trk"},
    {"..", "trk", "__.trk"},
    {".", "trk", "_.trk"},
    {"/abs", "trk", "_abs.trk"},
    {"a\\b", "trk", "a_b.trk"},
    {"n", "x/../../y", "n.x_.._.._y"},
  };
  SaveConfirmation confirmation(nullptr);
  confirmation.SetBasePath(base);
  for (const Case &c : cases)
  {
    confirmation.AddFile(c.name, c.extension);
    const QFileInfo info(confirmation.GetPath(c.name));
    EXPECT_EQ(info.fileName(), QString(c.fileName)) << c.name;
    EXPECT_EQ(info.absolutePath(), base) << c.name;
  }
  // Renumbered paths stay inside too.
  Touch("base/_.trk");
  // With "_.trk" present, the whole batch is renumbered to the first free number, so ".." becomes
  // "__ 01.trk" while staying inside the base.
  confirmation.Rename();
  for (const Case &c : cases)
    EXPECT_EQ(QFileInfo(confirmation.GetPath(c.name)).absolutePath(), base) << c.name;
  EXPECT_EQ(confirmation.GetPath(".."), base + "/__ 01.trk");
}

TEST_F(SaveDialogsTest, AskBasePathTakesTheChosenFolderAndACancelKeepsTheFormerOne)
{
  QWidget parent;
  SaveConfirmation confirmation(&parent);

  // Cancelled on a fresh object: the paths stay relative, never at the root.
  dialogs.directoryAnswers.push_back(QString());
  // A cancel on a fresh object returns empty and keeps "." as the base, so paths stay relative.
  EXPECT_EQ(confirmation.AskBasePath(), QString());
  EXPECT_EQ(confirmation.GetBasePath(), ".");
  confirmation.AddFile("a", "trk");
  EXPECT_EQ(confirmation.GetPath("a"), "./a.trk");

  dialogs.directoryAnswers.push_back(folder.path());
  // The chosen folder is returned and becomes the base.
  EXPECT_EQ(confirmation.AskBasePath(), folder.path());
  EXPECT_EQ(confirmation.GetBasePath(), folder.path());

  dialogs.directoryAnswers.push_back(QString());
  EXPECT_EQ(confirmation.AskBasePath(), QString());
  EXPECT_EQ(confirmation.GetBasePath(), folder.path());
  // After the later cancel, adding "a" again builds its path in the folder chosen before.
  confirmation.AddFile("a", "trk");
  EXPECT_EQ(confirmation.GetPath("a"), Path("a.trk"));

  ASSERT_EQ(dialogs.fileRequests.size(), 3u);
  for (const TestDialogs::FileRequest &request : dialogs.fileRequests)
  {
    EXPECT_EQ(request.parent, &parent);
    EXPECT_EQ(request.caption, "Choose Directory");
    // Every directory request starts at the home folder whatever the current base is, and shows
    // only folders without resolving symlinks.
    EXPECT_EQ(request.dir, QDir::home().absolutePath());
    EXPECT_EQ(request.options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  }
}

TEST_F(SaveDialogsTest, ReportsTheExistingFilesInNameOrder)
{
  SaveConfirmation confirmation(nullptr);
  confirmation.SetBasePath(folder.path());
  for (const char *name : {"c", "b", "a", "B"})
    confirmation.AddFile(name, "trk");
  EXPECT_FALSE(confirmation.OneFileExists());
  // When no file exists, the message is empty.
  EXPECT_EQ(confirmation.GetErrorMessage(), QString());

  Touch("b.trk");
  Touch("a.trk");
  EXPECT_TRUE(confirmation.OneFileExists());
  // Only existing files are listed, joined by ", " and sorted by name whatever the AddFile order.
  EXPECT_EQ(confirmation.GetErrorMessage(), "a.trk, b.trk");

  Touch("B.trk"); // upper case sorts first
  // Upper-case letters sort before lower-case ones, so "B.trk" comes first.
  EXPECT_EQ(confirmation.GetErrorMessage(), "B.trk, a.trk, b.trk");
}

TEST_F(SaveDialogsTest, RenameGivesTheWholeBatchTheFirstCommonFreeNumber)
{
  struct Case
  {
    std::vector<const char *> existing;
    const char *number;
  };
  // The number is the smallest, written with at least two digits from 01, for which no entry's
  // "name NN.ext" exists. "b 01.csv" blocks 01 for "a" as well, giving 02. Files with another
  // extension or another name, such as "a 01.csv" and "c 01.trk", do not block anything.
  const Case cases[] = {
    {{}, "01"},
    {{"a.trk", "b.csv"}, "01"},
    {{"a 01.trk"}, "02"},
    {{"b 01.csv"}, "02"},
    {{"b 01.csv", "a 02.trk"}, "03"},
    {{"a 01.csv", "b 01.trk", "c 01.trk"}, "01"}, // other extensions and names do not count
  };
  for (const Case &c : cases)
  {
    // Each case gets its own folder, so files from earlier cases cannot block a number.
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    for (const char *name : c.existing)
    {
      QFile file(base.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    SaveConfirmation confirmation(nullptr);
    confirmation.SetBasePath(base.path());
    confirmation.AddFile("a", "trk");
    confirmation.AddFile("b", "csv");
    confirmation.Rename();
    EXPECT_EQ(confirmation.GetPath("a"), base.filePath(QString("a %1.trk").arg(c.number))) << c.number;
    EXPECT_EQ(confirmation.GetPath("b"), base.filePath(QString("b %1.csv").arg(c.number))) << c.number;
    // After renaming, none of the new paths exists.
    EXPECT_FALSE(confirmation.OneFileExists());
  }
}

TEST_F(SaveDialogsTest, RenameGoesBeyondTwoDigits)
{
  for (int number = 1; number <= 99; ++number)
    Touch(QString("a %1.trk").arg(number, 2, 10, QChar('0')));
  SaveConfirmation confirmation(nullptr);
  confirmation.SetBasePath(folder.path());
  confirmation.AddFile("a", "trk");
  confirmation.Rename();
  EXPECT_EQ(confirmation.GetPath("a"), Path("a 100.trk"));
}

TEST_F(SaveDialogsTest, SearchNextAvailableNameAsksOnlyWhenAFileExists)
{
  SaveConfirmation confirmation(nullptr);
  confirmation.SetBasePath(folder.path());
  confirmation.AddFile("a", "trk");
  confirmation.AddFile("b", "csv");
  // No file exists, so the call succeeds without showing a box.
  EXPECT_TRUE(confirmation.SearchNextAvailableName());
  EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(SaveDialogsTest, SearchNextAvailableNameOverwritesRenamesOrCancels)
{
  struct Case
  {
    const char *label;
    TestDialogs::Choice choice;
    bool expected;
    const char *suffix; // of the paths afterwards
  };
  const Case cases[] = {
    {"overwrite", ClickOverwrite, true, ""},
    {"rename", ClickRename, true, " 01"},
    {"cancel", ClickCancel, false, ""},
  };
  // a.trk and b.csv exist, but c.trk does not.
  Touch("a.trk");
  Touch("b.csv");
  QWidget parent;
  for (const Case &c : cases)
  {
    dialogs.boxes.clear();
    SaveConfirmation confirmation(&parent);
    confirmation.SetBasePath(folder.path());
    confirmation.AddFile("a", "trk");
    confirmation.AddFile("b", "csv");
    confirmation.AddFile("c", "trk");
    dialogs.choices.push_back(c.choice);

    // Overwrite and Rename return true, and Cancel returns false. Rename gives every entry " 01",
    // including "c", whose file did not exist. Overwrite and Cancel leave the paths alone.
    EXPECT_EQ(confirmation.SearchNextAvailableName(), c.expected) << c.label;
    EXPECT_EQ(confirmation.GetPath("a"), Path(QString("a%1.trk").arg(c.suffix))) << c.label;
    EXPECT_EQ(confirmation.GetPath("c"), Path(QString("c%1.trk").arg(c.suffix))) << c.label;

    ASSERT_EQ(dialogs.boxes.size(), 1u) << c.label;
    const TestDialogs::BoxRecord &box = dialogs.boxes[0];
    EXPECT_EQ(box.parent, &parent);
    // The text lists only the existing files, after the base folder in quotes.
    EXPECT_EQ(box.text, QString("One or more files in  \"%1\" already exist :\na.trk, b.csv").arg(folder.path()));
    // Overwrite and Rename appear in that order, both as action buttons. Cancel is the only
    // standard button and the default. The box has no title and no icon.
    EXPECT_EQ(box.customButtons, (QStringList{"Overwrite", "Rename"}));
    EXPECT_EQ(box.customRoles,
              (std::vector<QMessageBox::ButtonRole>{QMessageBox::ActionRole, QMessageBox::ActionRole}));
    EXPECT_EQ(box.standardButtons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    EXPECT_EQ(box.defaultButton, QMessageBox::Cancel);
    EXPECT_EQ(box.title, QString());
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  }
}
