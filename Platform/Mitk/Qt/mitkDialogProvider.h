#pragma once
// The one seam through which the system shows modal file dialogs, colour dialogs and message
// boxes. The default provider shows Qt's dialogs; tests install their own provider to answer
// without a window.

#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QString>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace mitk
{
  class DialogProvider
  {
  public:
    DialogProvider() = default;
    DialogProvider(const DialogProvider &) = delete;
    DialogProvider &operator=(const DialogProvider &) = delete;
    virtual ~DialogProvider();

    // Same arguments and results as the static QFileDialog functions of the same names: the
    // chosen path, or an empty string when the user cancelled; selectedFilter (may be null) goes
    // in as the filter to start with and comes out as the one chosen.
    virtual QString GetSaveFileName(QWidget *parent,
                                    const QString &caption,
                                    const QString &dir,
                                    const QString &filter,
                                    QString *selectedFilter,
                                    QFileDialog::Options options);
    virtual QString GetOpenFileName(QWidget *parent,
                                    const QString &caption,
                                    const QString &dir,
                                    const QString &filter,
                                    QString *selectedFilter,
                                    QFileDialog::Options options);
    // Several files at once; an empty list when the user cancelled.
    virtual QStringList GetOpenFileNames(QWidget *parent,
                                         const QString &caption,
                                         const QString &dir,
                                         const QString &filter,
                                         QString *selectedFilter,
                                         QFileDialog::Options options);
    virtual QString GetExistingDirectory(QWidget *parent,
                                         const QString &caption,
                                         const QString &dir,
                                         QFileDialog::Options options);

    // Same arguments and result as QColorDialog::getColor: the chosen colour, or an invalid colour
    // when the user cancelled.
    virtual QColor GetColor(const QColor &initial,
                            QWidget *parent,
                            const QString &title,
                            QColorDialog::ColorDialogOptions options);

    // Shows the prepared box modally and returns the button the user clicked (the box's escape
    // button when it was closed otherwise), or null when there is none.
    virtual QAbstractButton *Exec(QMessageBox &box);

    // The provider in use: the one installed last, or the Qt default.
    static DialogProvider &Instance();
    // Installs a provider, which is not owned and must outlive its use; null restores the default.
    static void SetInstance(DialogProvider *provider);
  };
} // namespace mitk
