// The tracking view's plug-in: registers the view class when it starts.

#include "NuroRTTView.h"

#include "berryExtensionType.h"
#include "ctkPluginActivator.h"

#include <QObject>

// Hidden: every plug-in has a class of this name, and a program may link several plug-ins.
class Q_DECL_HIDDEN PluginActivator : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org_zelto_velora_rtt_view")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext *context) override { BERRY_REGISTER_EXTENSION_CLASS(NuroRTTView, context); }
  void stop(ctkPluginContext *) override {}
};

#include "PluginActivator.moc"
