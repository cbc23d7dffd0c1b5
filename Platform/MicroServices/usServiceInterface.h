#pragma once
// The id a service interface is registered and looked up under. By default the C++ type's
// (mangled) name, which is the same in every library; give an interface a readable id with
//
//   US_DECLARE_SERVICE_INTERFACE(mitk::IFileReader, "org.mitk.IFileReader")
//
// at global scope, right after the interface, before anything registers or looks it up.

#include <string>
#include <typeinfo>

template <class T>
inline std::string us_service_interface_iid()
{
  return typeid(T).name();
}

#define US_DECLARE_SERVICE_INTERFACE(_service_interface_type, _service_interface_id) \
  template <>                                                                         \
  inline std::string us_service_interface_iid<_service_interface_type>()               \
  {                                                                                   \
    return _service_interface_id;                                                     \
  }
