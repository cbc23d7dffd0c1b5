#pragma once
// A module's access to the process-wide service registry: register services, find them by
// interface (preferred first) and get them.
//
//   auto registration = context->RegisterService<IReader>(&reader, {{"service.ranking", 10}});
//   for (const auto &ref : context->GetServiceReferences<IReader>())
//     IReader *service = context->GetService(ref);
//   registration.Unregister();
//
// Services are not owned by the registry: unregister a service before destroying it.

#include "usModule.h"
#include "usServiceRegistration.h"

#include <string>
#include <vector>

namespace us
{
  class ModuleContext
  {
  public:
    ModuleContext(const ModuleContext &) = delete;
    ModuleContext &operator=(const ModuleContext &) = delete;

    Module *GetModule() const { return m_Module; }

    // Registers a service under an interface id. Throws std::invalid_argument for a null service
    // or an empty id.
    ServiceRegistrationU RegisterService(const std::string &interfaceId, void *service,
                                         const ServiceProperties &properties = ServiceProperties());

    template <class Interface>
    ServiceRegistration<Interface> RegisterService(Interface *service,
                                                   const ServiceProperties &properties = ServiceProperties())
    {
      return ServiceRegistration<Interface>(
        RegisterService(us_service_interface_iid<Interface>(), static_cast<void *>(service), properties));
    }

    // The services registered under the id, highest ranking first, then in registration order.
    std::vector<ServiceReferenceU> GetServiceReferences(const std::string &interfaceId) const;

    template <class Interface>
    std::vector<ServiceReference<Interface>> GetServiceReferences() const
    {
      std::vector<ServiceReference<Interface>> result;
      for (const auto &reference : GetServiceReferences(us_service_interface_iid<Interface>()))
        result.emplace_back(reference);
      return result;
    }

    // The preferred service of the interface; an invalid reference when there is none.
    template <class Interface>
    ServiceReference<Interface> GetServiceReference() const
    {
      const auto references = GetServiceReferences(us_service_interface_iid<Interface>());
      return references.empty() ? ServiceReference<Interface>() : ServiceReference<Interface>(references.front());
    }

    // The service object; null when the reference is invalid or the service is gone.
    void *GetService(const ServiceReferenceU &reference) const;

    template <class Interface>
    Interface *GetService(const ServiceReference<Interface> &reference) const
    {
      return static_cast<Interface *>(GetService(static_cast<const ServiceReferenceU &>(reference)));
    }

    // Services are shared objects without use counts: nothing to release. False for a reference
    // that is invalid.
    bool UngetService(const ServiceReferenceU &reference) const { return static_cast<bool>(reference); }

  private:
    friend class Module;
    explicit ModuleContext(Module *module) : m_Module(module) {}
    ~ModuleContext() = default;

    Module *m_Module;
  };
} // namespace us
