#pragma once
// A node of the scene: a data object, a name, properties (one list for every renderer and one
// per renderer, falling back to the former), mappers and a data interactor.

#include "mitkBaseData.h"
#include "mitkLevelWindow.h"
#include "mitkMapper.h"
#include "mitkPropertyList.h"
#include "mitkTypes.h"

#include <map>
#include <string>
#include <vector>

namespace mitk
{
  class DataNode : public itk::Object
  {
  public:
    mitkClassMacroItkParent(DataNode, itk::Object);
    itkFactorylessNewMacro(Self);

    static constexpr const char *NO_NAME_VALUE() { return "No Name!"; }

    // data
    BaseData *GetData() const { return m_Data; }
    virtual void SetData(BaseData *data);

    // name: the string property "name"; empty when missing
    std::string GetName() const;
    bool GetName(std::string &name, const BaseRenderer *renderer = nullptr, const char *key = "name") const;
    void SetName(const char *name);
    void SetName(const std::string &name) { SetName(name.c_str()); }

    // property lists; null renderer: the list for every renderer. A renderer's list is made on demand.
    PropertyList *GetPropertyList(const BaseRenderer *renderer = nullptr) const;
    std::vector<const BaseRenderer *> GetPropertyListRenderers() const;
    // Drops the lists every living node holds for the renderer (lists are keyed by its address).
    // A renderer calls it as it goes, so that one made later at the same address starts without
    // lists. Nodes are not marked modified. Safe to call from any thread; the nodes' lists
    // themselves are for one thread at a time, as everywhere else.
    static void RemoveRendererPropertyLists(const BaseRenderer *renderer);

    // Looks in the renderer's list, then in the node's list, then (when allowed) in the data's list.
    BaseProperty *GetProperty(const char *key, const BaseRenderer *renderer = nullptr,
                              bool fallBackOnDataProperties = true) const;
    template <typename T>
    bool GetProperty(itk::SmartPointer<T> &property, const char *key, const BaseRenderer *renderer = nullptr) const
    {
      property = dynamic_cast<T *>(GetProperty(key, renderer));
      return property.IsNotNull();
    }
    template <typename T>
    bool GetPropertyValue(const char *key, T &value, const BaseRenderer *renderer = nullptr) const
    {
      auto *property = dynamic_cast<GenericProperty<T> *>(GetProperty(key, renderer));
      if (!property)
        return false;
      value = property->GetValue();
      return true;
    }

    void SetProperty(const char *key, BaseProperty *property, const BaseRenderer *renderer = nullptr);
    void ReplaceProperty(const char *key, BaseProperty *property, const BaseRenderer *renderer = nullptr);
    // Sets the property only when overwrite or when GetProperty finds none under the key.
    void AddProperty(const char *key, BaseProperty *property, const BaseRenderer *renderer = nullptr,
                     bool overwrite = false);

    bool GetBoolProperty(const char *key, bool &value, const BaseRenderer *renderer = nullptr) const;
    bool GetIntProperty(const char *key, int &value, const BaseRenderer *renderer = nullptr) const;
    bool GetUIntProperty(const char *key, unsigned int &value, const BaseRenderer *renderer = nullptr) const;
    bool GetFloatProperty(const char *key, float &value, const BaseRenderer *renderer = nullptr) const;
    bool GetDoubleProperty(const char *key, double &value, const BaseRenderer *renderer = nullptr) const;
    bool GetStringProperty(const char *key, std::string &value, const BaseRenderer *renderer = nullptr) const;
    bool GetColor(float rgb[3], const BaseRenderer *renderer = nullptr, const char *key = "color") const;
    bool GetOpacity(float &opacity, const BaseRenderer *renderer = nullptr, const char *key = "opacity") const;
    bool GetLevelWindow(LevelWindow &levelWindow, const BaseRenderer *renderer = nullptr,
                        const char *key = "levelwindow") const;
    bool GetVisibility(bool &visible, const BaseRenderer *renderer = nullptr, const char *key = "visible") const;

    void SetBoolProperty(const char *key, bool value, const BaseRenderer *renderer = nullptr);
    void SetIntProperty(const char *key, int value, const BaseRenderer *renderer = nullptr);
    void SetUIntProperty(const char *key, unsigned int value, const BaseRenderer *renderer = nullptr);
    void SetFloatProperty(const char *key, float value, const BaseRenderer *renderer = nullptr);
    void SetDoubleProperty(const char *key, double value, const BaseRenderer *renderer = nullptr);
    void SetStringProperty(const char *key, const char *value, const BaseRenderer *renderer = nullptr);
    void SetStringProperty(const char *key, const std::string &value, const BaseRenderer *renderer = nullptr)
    {
      SetStringProperty(key, value.c_str(), renderer);
    }
    void SetColor(const Color &color, const BaseRenderer *renderer = nullptr, const char *key = "color");
    void SetColor(float red, float green, float blue, const BaseRenderer *renderer = nullptr,
                  const char *key = "color");
    void SetColor(const float rgb[3], const BaseRenderer *renderer = nullptr, const char *key = "color");
    void SetOpacity(float opacity, const BaseRenderer *renderer = nullptr, const char *key = "opacity");
    void SetLevelWindow(const LevelWindow &levelWindow, const BaseRenderer *renderer = nullptr,
                        const char *key = "levelwindow");
    void SetVisibility(bool visible, const BaseRenderer *renderer = nullptr, const char *key = "visible");

    // Value of a bool property; defaultIsOn when the property is missing.
    bool IsOn(const char *key, const BaseRenderer *renderer, bool defaultIsOn = true) const;
    bool IsVisible(const BaseRenderer *renderer = nullptr, const char *key = "visible", bool defaultIsOn = true) const
    {
      return IsOn(key, renderer, defaultIsOn);
    }
    bool IsSelected(const BaseRenderer *renderer = nullptr) const { return IsOn("selected", renderer, false); }
    void SetSelected(bool selected, const BaseRenderer *renderer = nullptr)
    {
      SetBoolProperty("selected", selected, renderer);
    }

    // mappers; the node owns them and is their data node. A slot that was never set gets, on the
    // first request, the default mapper for the data from mitk::CoreObjectFactory (none without
    // data or for data no library draws; then the next request asks again). A slot set
    // explicitly, even to null, keeps what was set. Data of another type drops the default
    // mappers made for the old data.
    Mapper *GetMapper(MapperSlotId id) const;
    void SetMapper(MapperSlotId id, Mapper *mapper);

    // data interactor
    DataInteractor *GetDataInteractor() const { return m_DataInteractor; }
    void SetDataInteractor(DataInteractor *interactor);

    // Covers the property lists.
    itk::ModifiedTimeType GetMTime() const override;

  protected:
    DataNode();
    ~DataNode() override;

  private:
    BaseData::Pointer m_Data;
    PropertyList::Pointer m_PropertyList;
    mutable std::map<const BaseRenderer *, PropertyList::Pointer> m_RendererPropertyLists;
    struct MapperSlot
    {
      Mapper::Pointer mapper;
      bool explicitlySet = false;
    };
    // Default mappers are filled in by the const GetMapper.
    mutable std::vector<MapperSlot> m_Mappers;
    DataInteractor::Pointer m_DataInteractor;
  };
} // namespace mitk
