#pragma once
// The entry point of a plug-in: the plug-in's Qt plug-in instance implements it. The framework
// calls start once when the plug-in starts (after every plug-in it requires) and stop when the
// framework shuts down.

#include <QtPlugin>

class ctkPluginContext;

class ctkPluginActivator
{
public:
  virtual ~ctkPluginActivator() = default;

  virtual void start(ctkPluginContext *context) = 0;
  virtual void stop(ctkPluginContext *context) = 0;
};

Q_DECLARE_INTERFACE(ctkPluginActivator, "org.commontk.pluginfw.pluginactivator")
