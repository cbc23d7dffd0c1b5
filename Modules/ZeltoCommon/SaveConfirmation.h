#pragma once
// Prepares the saving of a batch of files into one folder: asks for the folder, builds the file
// paths, tells the user which of them already exist, and lets the user overwrite them, rename the
// whole batch with a common number, or cancel.
//
// Set or ask the base path first, then add the files: paths already built do not follow a later
// change of the base path.

#include <QString>

#include <map>

class QWidget;

namespace Zelto
{
  namespace FileSystem
  {
    class SaveConfirmation
    {
    public:
      struct FileInfo
      {
        QString extension; // without the dot
        QString path;
      };

      // Thrown by Rename when every number has been tried.
      class NoAvailableNameInFolder
      {
      };

      explicit SaveConfirmation(QWidget *parent);

      // The target folder; "." for an empty path.
      void SetBasePath(const QString &path);
      const QString &GetBasePath() const { return basePath; }

      // Asks the user for the target folder, starting in the home folder. The answer becomes the
      // base path and is returned; when the user cancels, the base path stays as it was and the
      // result is empty.
      QString AskBasePath();

      // Creates or replaces the entry of that name, with the path "<base>/<name>.<extension>".
      // Separators in the name or extension, and a name "." or "..", are replaced by "_" so the
      // file stays inside the base folder; the entry keeps the name given as its key.
      void AddFile(const QString &name, const QString &extension);

      // The entry's path, or an empty string when there is no such entry.
      QString GetPath(const QString &name);

      // Whether the file of any entry exists.
      bool OneFileExists() const;

      // The file names of the entries whose file exists, in name order, joined by ", ".
      QString GetErrorMessage() const;

      // Asks the user what to do when a file of the batch exists: overwrite, rename the batch
      // (Rename) or cancel. Returns false when the user cancelled, true to go on saving; asks
      // nothing when no file exists.
      bool SearchNextAvailableName();

      // Numbers every path of the batch "<base>/<name> NN.<extension>" with one common number,
      // the smallest from 01 on for which no file of the batch exists.
      // Throws NoAvailableNameInFolder when the counter runs out.
      void Rename();

    private:
      // The folder paths are built in; never empty, so no path starts at the root by accident.
      QString Folder() const;

      QWidget *parent;
      std::map<QString, FileInfo> files;
      QString basePath;
    };
  } // namespace FileSystem
} // namespace Zelto
