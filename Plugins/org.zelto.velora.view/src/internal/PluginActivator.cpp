// The analysis plug-in: registers the view and the context-menu actions by class name when it starts.

#include "ColorActions.h"
#include "CutActions.h"
#include "ImageActions.h"
#include "LoadTextAction.h"
#include "NuroAnalysisView.h"
#include "PropertyTriggerActions.h"
#include "RegionConversionActions.h"
#include "SaveActions.h"

#include "berryExtensionType.h"
#include "ctkPluginActivator.h"

#include <QObject>

// Hidden: every plug-in has a class of this name, and a program may link several plug-ins.
class Q_DECL_HIDDEN PluginActivator : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org_zelto_velora_view")
  Q_INTERFACES(ctkPluginActivator)

public:
  // Runs when the framework starts the plug-in. Each macro registers a class with the extension
  // registry through this context, which lets the framework create the view and the context-menu
  // actions by class name when the plug-in's declared extensions name them. A class that is not
  // registered here cannot be created from an extension, even though it is compiled into the
  // plug-in.
  void start(ctkPluginContext *context) override
  {
    // The view is registered first, before the actions that work on its nodes.
    BERRY_REGISTER_EXTENSION_CLASS(NuroAnalysisView, context);
    BERRY_REGISTER_EXTENSION_CLASS(BinaryImageAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ConvertToBinaryROIAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ConvertToMultiLabelAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ColorEndPointsAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ColorFromAnatomyAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ColorLocalAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ColorShuffleAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ColorShuffleMasksAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ColorUniformAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(LoadTextAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(CreateCubeSOAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(CreateSphereSOAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(CreateTractGroupAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(CutFibersInsideAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(CutFibersOutsideAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(DensityImageAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(DuplicateTractGroupAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(EditActiveROIsAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(FlipFibersAxialAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(FlipFibersSagittalAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(FlipFibersCoronalAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(SaveFibersToDMAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(SaveFibersToFileAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(ShuffleTractsAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(SOToImageAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(Toggle2DAction, context);
    BERRY_REGISTER_EXTENSION_CLASS(TogglePeaksStatusAction, context);
  }
  // Does nothing, so nothing registered in start is undone here.
  void stop(ctkPluginContext *) override {}
};

#include "PluginActivator.moc"
