/*
 * Implements the save-file dialog. Run builds a start path from the folder remembered under the
 * key, or the home folder, plus the default name, and shows the framework's save dialog. A name
 * typed without a suffix gets the chosen filter's extension, and the user is asked before that
 * completed file is overwritten. The folder is then remembered. ExtensionFromFilter supplies the
 * extension, and selectedFilter carries the chosen filter from one Run to the next on the same
 * object.
 */
#include "SaveDialog.h"

#include <mitkDialogProvider.h>

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

namespace Zelto
{
  namespace FileSystem
  {
    SaveDialog::SaveDialog(QWidget *parent) : parent(parent), caption("Save") {}

    QString SaveDialog::Run(const QString &key, const QString &filter, const QString &defaultName)
    {
      // The default QSettings uses the application's organization and name, so a remembered folder
      // is shared by every SaveDialog that uses the same key.
      QSettings settings;
      QString startPath;
      if (!key.isEmpty())
        startPath = settings.value(key).toString();
      if (startPath.isEmpty())
        startPath = QDir::homePath();
      // cleanPath drops a trailing separator, so exactly one "/" joins the parts: "/home/u/" and
      // "scan.nrrd" give "/home/u/scan.nrrd".
      if (!defaultName.isEmpty())
        startPath = QDir::cleanPath(startPath) + "/" + defaultName;

      mitk::DialogProvider &dialogs = mitk::DialogProvider::Instance();
      QString path = dialogs.GetSaveFileName(parent, caption, startPath, filter, &selectedFilter, {});
      if (path.isEmpty())
        return {};

      // The file dialog itself confirms overwriting the name the user typed; a name completed
      // here with the filter's extension was never checked.
      if (QFileInfo(path).completeSuffix().isEmpty())
      {
        path += ExtensionFromFilter(selectedFilter);
        if (QFileInfo::exists(path))
        {
          QMessageBox box(parent);
          box.setText("This file already exists. Do you want to overwrite it?");
          QPushButton *overwrite = box.addButton("Overwrite", QMessageBox::ActionRole);
          box.addButton(QMessageBox::Cancel);
          box.setDefaultButton(QMessageBox::Cancel);
          // Anything but an explicit "Overwrite" keeps the existing file.
          if (dialogs.Exec(box) != overwrite)
            return {};
        }
      }

      // Only the folder is stored: "/data/out/scan.nrrd" is remembered as "/data/out".
      if (!key.isEmpty())
        settings.setValue(key, QFileInfo(path).path());
      return path;
    }

    QString SaveDialog::ExtensionFromFilter(const QString &filter)
    {
      // The pattern takes the first "*" followed by one or more ".word" parts: "Images (*.nii.gz
      // *.nrrd)" gives ".nii.gz". "All (*)" has no match and gives an empty string. The pattern is
      // static, so it is compiled once.
      static const QRegularExpression pattern(R"(\*((?:\.\w+)+))");
      const QRegularExpressionMatch match = pattern.match(filter);
      return match.hasMatch() ? match.captured(1).simplified() : QString();
    }
  } // namespace FileSystem
} // namespace Zelto
