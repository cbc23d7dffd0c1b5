#pragma once
// What a started plug-in learns about itself from the framework.

#include <QString>
#include <QStringList>

class ctkPluginContext
{
public:
  ctkPluginContext(QString symbolicName, QStringList requiredPlugins)
    : m_SymbolicName(std::move(symbolicName)), m_RequiredPlugins(std::move(requiredPlugins))
  {
  }

  // The plug-in's "Plugin-SymbolicName".
  const QString &getSymbolicName() const { return m_SymbolicName; }
  // Its "Require-Plugin" list, started before it.
  const QStringList &getRequiredPlugins() const { return m_RequiredPlugins; }

private:
  QString m_SymbolicName;
  QStringList m_RequiredPlugins;
};
