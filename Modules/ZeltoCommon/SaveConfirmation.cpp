/*
 * Plans a set of files in a chosen folder, one per name with its extension, and checks them before
 * saving. AddFile fixes each path from the base path current at that moment.
 * SearchNextAvailableName then asks the user to overwrite, rename or cancel when any planned file
 * already exists, and Rename gives all files one shared number under which no planned path exists.
 */
#include "SaveConfirmation.h"

#include <mitkDialogProvider.h>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cstdint>

namespace Zelto
{
  namespace FileSystem
  {
    namespace
    {
      // A path component that cannot leave its folder: separators become "_".
      QString WithoutSeparators(QString text)
      {
        text.replace('/', '_');
        text.replace('\\', '_');
        return text;
      }

      // A file name that cannot leave its folder: also "." and ".." become "_" and "__".
      QString SafeName(const QString &name)
      {
        if (name == ".")
          return "_";
        if (name == "..")
          return "__";
        return WithoutSeparators(name);
      }
    } // namespace

    SaveConfirmation::SaveConfirmation(QWidget *parent) : parent(parent), basePath(".") {}

    void SaveConfirmation::SetBasePath(const QString &path)
    {
      // An empty path falls back to ".", so built paths stay relative instead of starting at the
      // root.
      basePath = path.isEmpty() ? QString(".") : path;
    }

    QString SaveConfirmation::AskBasePath()
    {
      const QString chosen = mitk::DialogProvider::Instance().GetExistingDirectory(
        parent,
        "Choose Directory",
        QDir::home().absolutePath(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
      // A cancelled dialog returns an empty string and keeps the previous base path.
      if (!chosen.isEmpty())
        basePath = chosen;
      return chosen;
    }

    QString SaveConfirmation::Folder() const
    {
      return basePath.isEmpty() ? QString(".") : basePath;
    }

    void SaveConfirmation::AddFile(const QString &name, const QString &extension)
    {
      // A repeated name replaces the earlier entry, so each name plans one file.
      FileInfo &info = files[name];
      info.extension = WithoutSeparators(extension);
      // Paths already added keep their folder when the base path changes later; base "/out", name
      // "a/b" and extension "nrrd" give "/out/a_b.nrrd".
      info.path = QString("%1/%2.%3").arg(Folder(), SafeName(name), info.extension);
    }

    QString SaveConfirmation::GetPath(const QString &name)
    {
      const auto found = files.find(name);
      return found == files.end() ? QString() : found->second.path;
    }

    bool SaveConfirmation::OneFileExists() const
    {
      return std::any_of(files.begin(), files.end(), [](const auto &entry) {
        return QFileInfo::exists(entry.second.path);
      });
    }

    QString SaveConfirmation::GetErrorMessage() const
    {
      QStringList existing;
      for (const auto &[name, info] : files)
      {
        if (QFileInfo::exists(info.path))
          existing << QFileInfo(info.path).fileName();
      }
      return existing.join(", ");
    }

    bool SaveConfirmation::SearchNextAvailableName()
    {
      // When no planned file exists yet there is nothing to confirm, and the caller may save at
      // once.
      if (!OneFileExists())
        return true;

      QMessageBox box(parent);
      box.setText(QString("One or more files in  \"%1\" already exist :\n%2").arg(basePath, GetErrorMessage()));
      QPushButton *overwrite = box.addButton("Overwrite", QMessageBox::ActionRole);
      QPushButton *rename = box.addButton("Rename", QMessageBox::ActionRole);
      box.addButton(QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Cancel);

      QAbstractButton *clicked = mitk::DialogProvider::Instance().Exec(box);
      if (clicked == rename)
      {
        Rename();
        return true;
      }
      // Anything but an explicit "Overwrite" (Cancel, or no button at all) cancels.
      return clicked == overwrite;
    }

    void SaveConfirmation::Rename()
    {
      const QString folder = Folder();
      std::uint32_t counter = 1;
      while (true)
      {
        // The number has at least two digits: 1 gives "01" and 100 gives "100".
        const QString number = QString("%1").arg(counter, 2, 10, QChar('0'));
        for (auto &[name, info] : files)
          info.path = QString("%1/%2 %3.%4").arg(folder, SafeName(name), number, info.extension);
        ++counter;
        if (!OneFileExists())
          return;
        // The counter wraps to zero only after every 32-bit number has been tried, and the loop
        // then throws.
        if (counter == 0)
          throw NoAvailableNameInFolder();
      }
    }
  } // namespace FileSystem
} // namespace Zelto
