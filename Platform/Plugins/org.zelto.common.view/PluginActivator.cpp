// The plug-in of the views' base class; it registers nothing.

#include "ctkPluginActivator.h"

#include <QObject>

// Hidden: every plug-in has a class of this name, and a program may link several plug-ins.
class Q_DECL_HIDDEN PluginActivator : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org_zelto_common_view")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext *) override {}
  void stop(ctkPluginContext *) override {}
};

#include "PluginActivator.moc"
