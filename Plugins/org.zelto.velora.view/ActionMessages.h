#pragma once
// The boxes with which the actions tell the user why they refused a selection.

#include <mitkDialogProvider.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>

// A warning box titled "Velora" over the active window, with one Ok button.
inline void ShowActionWarning(const QString &text)
{
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Velora"), text, QMessageBox::Ok, QApplication::activeWindow());
  mitk::DialogProvider::Instance().Exec(box);
}
