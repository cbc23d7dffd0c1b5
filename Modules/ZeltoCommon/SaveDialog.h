#pragma once
// Asks the user for one file name to save to, starting in the folder used last time for the same
// purpose (remembered in the application's settings under a key the caller chooses).

#include <QString>

class QWidget;

namespace Zelto
{
  namespace FileSystem
  {
    class SaveDialog
    {
    public:
      explicit SaveDialog(QWidget *parent);

      // Shows the save dialog in the folder remembered under the key (the home folder when there
      // is none), with the default name, if any, already filled in. A name typed without suffix
      // gets the extension of the chosen filter, and the user confirms overwriting an existing
      // file of that completed name. On success the folder is remembered under the key (unless it
      // is empty). Returns the path, or an empty string when the user cancelled.
      QString Run(const QString &key, const QString &filter, const QString &defaultName);

      // The extension, with its dot, of the first "*.ext" pattern of the filter, compound
      // extensions included ("*.nii.gz" gives ".nii.gz"); empty when there is none.
      static QString ExtensionFromFilter(const QString &filter);

    private:
      QWidget *parent;
      QString caption;
      // The filter chosen in the last Run; the next Run starts with it.
      QString selectedFilter;
    };
  } // namespace FileSystem
} // namespace Zelto
