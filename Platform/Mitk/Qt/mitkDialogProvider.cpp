/*
 * Default provider: each virtual passes its arguments straight to the matching static QFileDialog
 * or QColorDialog function or to QMessageBox::exec. Instance picks a provider installed through
 * SetInstance, or else a function-local default made on first use. The installed pointer is a
 * plain file-local variable that is not owned, so whoever installs a provider must set it back to
 * null before destroying that provider.
 */
#include "mitkDialogProvider.h"

#include <QMessageBox>

namespace mitk
{
  namespace
  {
    // Null means no provider is installed, and Instance falls back to the Qt default.
    DialogProvider *installedProvider = nullptr;
  }

  DialogProvider::~DialogProvider() = default;

  QString DialogProvider::GetSaveFileName(QWidget *parent,
                                          const QString &caption,
                                          const QString &dir,
                                          const QString &filter,
                                          QString *selectedFilter,
                                          QFileDialog::Options options)
  {
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
  }

  QString DialogProvider::GetOpenFileName(QWidget *parent,
                                          const QString &caption,
                                          const QString &dir,
                                          const QString &filter,
                                          QString *selectedFilter,
                                          QFileDialog::Options options)
  {
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, selectedFilter, options);
  }

  QStringList DialogProvider::GetOpenFileNames(QWidget *parent,
                                               const QString &caption,
                                               const QString &dir,
                                               const QString &filter,
                                               QString *selectedFilter,
                                               QFileDialog::Options options)
  {
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
  }

  QString DialogProvider::GetExistingDirectory(QWidget *parent,
                                               const QString &caption,
                                               const QString &dir,
                                               QFileDialog::Options options)
  {
    return QFileDialog::getExistingDirectory(parent, caption, dir, options);
  }

  QColor DialogProvider::GetColor(const QColor &initial,
                                  QWidget *parent,
                                  const QString &title,
                                  QColorDialog::ColorDialogOptions options)
  {
    return QColorDialog::getColor(initial, parent, title, options);
  }

  QAbstractButton *DialogProvider::Exec(QMessageBox &box)
  {
    // The result code of exec is ignored; clickedButton tells which button closed the box, so
    // callers compare it with the buttons they added.
    box.exec();
    return box.clickedButton();
  }

  DialogProvider &DialogProvider::Instance()
  {
    // Made once on the first call and kept until program exit, so the reference returned stays
    // valid across SetInstance calls.
    static DialogProvider qtDefault;
    return installedProvider ? *installedProvider : qtDefault;
  }

  void DialogProvider::SetInstance(DialogProvider *provider)
  {
    // No check and no ownership: the last call wins.
    installedProvider = provider;
  }
} // namespace mitk
