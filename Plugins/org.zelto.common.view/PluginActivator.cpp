// The plug-in of the views' base class. When it starts it names the kinds of nodes the views'
// context-menu entries are declared for.

#include "QmitkNodeDescriptorManager.h"
#include "ctkPluginActivator.h"
#include "mitkImage.h"
#include "mitkNodePredicates.h"
#include "mitkProperties.h"
#include "mitkStringProperty.h"

#include <QObject>

namespace
{
  // Peak images, whether shown as peaks or as a plain image: 4D single-component float images of
  // 3, 6, 9, 12 or 15 volumes.
  class PeaksImagePredicate : public mitk::NodePredicateBase
  {
  public:
    mitkClassMacro(PeaksImagePredicate, mitk::NodePredicateBase);
    itkFactorylessNewMacro(Self);

    bool CheckNode(const mitk::DataNode *node) const override
    {
      const auto *image = node ? dynamic_cast<const mitk::Image *>(node->GetData()) : nullptr;
      if (!image || image->GetDimension() != 4)
        return false;
      const mitk::PixelType pixelType = image->GetPixelType(0);
      const unsigned int volumes = image->GetDimension(3);
      return pixelType.GetComponentTypeAsString() == "float" && pixelType.GetNumberOfComponents() == 1 &&
             volumes >= 3 && volumes <= 15 && volumes % 3 == 0;
    }

  protected:
    PeaksImagePredicate() = default;
  };

  mitk::NodePredicateBase::Pointer StringIs(const char *key, const char *value)
  {
    return mitk::NodePredicateProperty::New(key, mitk::StringProperty::New(value)).GetPointer();
  }

  mitk::NodePredicateBase::Pointer BoolIs(const char *key, bool value)
  {
    return mitk::NodePredicateProperty::New(key, mitk::BoolProperty::New(value)).GetPointer();
  }

  mitk::NodePredicateBase::Pointer DataTypeIn(std::initializer_list<const char *> types)
  {
    auto predicate = mitk::NodePredicateOr::New();
    for (const char *type : types)
      predicate->AddPredicate(mitk::NodePredicateDataType::New(type));
    return predicate.GetPointer();
  }

  mitk::NodePredicateBase::Pointer NotHelperObject()
  {
    return mitk::NodePredicateNot::New(BoolIs("helper object", true)).GetPointer();
  }

  // The numbered variants of a name are the same kind of node; they let a plug-in order its
  // entries in groups.
  void AddDescriptors()
  {
    QmitkNodeDescriptorManager *manager = QmitkNodeDescriptorManager::GetInstance();
    const auto add = [manager](std::initializer_list<const char *> names, const mitk::NodePredicateBase::Pointer &predicate)
    {
      for (const char *name : names)
        manager->AddDescriptor(QString::fromLatin1(name), predicate);
    };
    // Category nodes, by the category they stand for.
    add({"ROICategory1", "ROICategory2"}, StringIs("CategoryGroup", "ROIs"));
    add({"TractsCategory1", "TractsCategory2"}, StringIs("CategoryGroup", "Tracts"));
    // Tractograms.
    add({"FiberBundle1", "FiberBundle2", "FiberBundle3"}, DataTypeIn({"FiberBundle", "FilteredFiberBundle"}));
    add({"TractsGroup"}, StringIs("group_name", "TractGroup"));
    // Regions offered to tract groups, and the selection objects among them.
    add({"SelectionROI"}, BoolIs("SelectionROI", true));
    add({"BoundingObject"}, DataTypeIn({"Cuboid", "Ellipsoid", "Cone", "Cylinder"}));
    add({"MultiLabelSegmentation"}, DataTypeIn({"LabelSetImage"}));
    add({"PeaksImage"}, mitk::NodePredicateAnd::New(PeaksImagePredicate::New(), NotHelperObject()).GetPointer());
  }
} // namespace

// Hidden: every plug-in has a class of this name, and a program may link several plug-ins.
class Q_DECL_HIDDEN PluginActivator : public QObject, public ctkPluginActivator
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org_zelto_common_view")
  Q_INTERFACES(ctkPluginActivator)

public:
  void start(ctkPluginContext *) override { AddDescriptors(); }
  void stop(ctkPluginContext *) override {}
};

#include "PluginActivator.moc"
