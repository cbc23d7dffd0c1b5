// Loads the common library at run time and checks that its property serializer factories are
// registered while it is loaded and gone once it is unloaded. This program does not link the
// library; its path comes from the build (ZELTO_COMMON_LIBRARY).
//
// The workbench has its platform libraries loaded before any module, and the Qt one can never be
// unloaded (see Platform/Mitk/Qt). Loading them first here matters: libraries that arrive in the
// same dlopen as the module look up the inline functions and template instances they share with
// it (Qt, JSON, tinyxml2, the core's inline members) in the module first; once bound there from a
// library that stays loaded, the module is kept loaded too.

#include <mitkBasePropertySerializer.h>

#include <itkObjectFactoryBase.h>
#include <itkVersion.h>

#include <tinyxml2.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

namespace
{
  const char *const SerializerNames[] = {"Int64PropertySerializer", "UInt64PropertySerializer",
                                         "Matrix3DPropertySerializer"};

  std::set<std::string> SerializerFactoryDescriptions()
  {
    std::set<std::string> descriptions;
    for (itk::ObjectFactoryBase *factory : itk::ObjectFactoryBase::GetRegisteredFactories())
      for (const char *name : SerializerNames)
        if (factory->GetDescription() == std::string("Generated factory for ") + name)
          descriptions.insert(factory->GetDescription());
    return descriptions;
  }

  bool IsLoaded(const char *path)
  {
    void *handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
      return false;
    dlclose(handle);
    return true;
  }

  TEST(PropertySerializerLoad, FactoriesFollowTheLibraryLifetime)
  {
    ASSERT_NE(dlopen(ZELTO_PLATFORM_QT_LIBRARY, RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();

    const char *path = ZELTO_COMMON_LIBRARY;
    ASSERT_FALSE(IsLoaded(path));
    EXPECT_TRUE(itk::ObjectFactoryBase::CreateAllInstance("Matrix3DPropertySerializer").empty());

    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    {
      EXPECT_EQ(SerializerFactoryDescriptions().size(), 3u);
      for (itk::ObjectFactoryBase *factory : itk::ObjectFactoryBase::GetRegisteredFactories())
      {
        if (std::string(factory->GetDescription()).rfind("Generated factory for ", 0) == 0)
        {
          EXPECT_STREQ(factory->GetITKSourceVersion(), ITK_SOURCE_VERSION);
        }
      }

      auto instances = itk::ObjectFactoryBase::CreateAllInstance("Matrix3DPropertySerializer");
      ASSERT_EQ(instances.size(), 1u);
      auto *serializer = dynamic_cast<mitk::BasePropertySerializer *>(instances.front().GetPointer());
      ASSERT_NE(serializer, nullptr);
      EXPECT_STREQ(serializer->GetNameOfClass(), "Matrix3DPropertySerializer");

      // The serializer works through the base interface alone.
      tinyxml2::XMLDocument doc;
      doc.Parse(R"(<matrix M00="1" M10="0" M20="0" M01="0" M11="1" M21="0" M02="0" M12="0" M22="1"/>)");
      mitk::BaseProperty::Pointer property = serializer->Deserialize(doc.FirstChildElement());
      ASSERT_TRUE(property.IsNotNull());
      EXPECT_STREQ(property->GetNameOfClass(), "Matrix3DProperty");

      for (const char *name : {"Int64PropertySerializer", "UInt64PropertySerializer"})
      {
        auto generic = itk::ObjectFactoryBase::CreateAllInstance(name);
        ASSERT_EQ(generic.size(), 1u) << name;
        EXPECT_NE(dynamic_cast<mitk::BasePropertySerializer *>(generic.front().GetPointer()), nullptr) << name;
      }
    } // every object made by the library is released here

    ASSERT_EQ(dlclose(handle), 0) << dlerror();
    EXPECT_FALSE(IsLoaded(path)) << "dlclose left the library loaded";
    EXPECT_TRUE(SerializerFactoryDescriptions().empty());
    for (const char *name : SerializerNames)
      EXPECT_TRUE(itk::ObjectFactoryBase::CreateAllInstance(name).empty()) << name;
  }
} // namespace
