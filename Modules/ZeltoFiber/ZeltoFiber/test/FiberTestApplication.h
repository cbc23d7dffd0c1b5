#pragma once
// What the fiber library's widget tests share: the one QApplication of the test program and, for
// a test suite, application settings of its own in a private folder.

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace ZeltoFiberTest
{
  // Makes the program's QApplication when there is none yet.
  inline void EnsureApplication()
  {
    static int argc = 1;
    static char name[] = "ZeltoFiberTests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
      new QApplication(argc, argv);
  }

  // Settings of one test suite: Begin names the application `application` of the organisation
  // "ZeltoTest" and keeps the user settings in a folder of the suite's own (made on the first
  // Begin, removed with the object); End gives back the names the application had before.
  class PrivateSettings
  {
  public:
    void Begin(const QString &application)
    {
      if (!m_Folder)
        m_Folder = std::make_unique<QTemporaryDir>();
      m_PreviousOrganization = QCoreApplication::organizationName();
      m_PreviousApplication = QCoreApplication::applicationName();
      QCoreApplication::setOrganizationName("ZeltoTest");
      QCoreApplication::setApplicationName(application);
      for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, m_Folder->filePath("user"));
    }

    void End()
    {
      QCoreApplication::setOrganizationName(m_PreviousOrganization);
      QCoreApplication::setApplicationName(m_PreviousApplication);
    }

  private:
    std::unique_ptr<QTemporaryDir> m_Folder;
    QString m_PreviousOrganization;
    QString m_PreviousApplication;
  };
} // namespace ZeltoFiberTest
