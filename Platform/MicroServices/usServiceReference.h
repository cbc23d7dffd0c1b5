#pragma once
// A handle on a registered service: its properties and, through a module context, the service.
// References stay safe to hold after the service was unregistered; they then test false.

#include "usServiceInterface.h"
#include "usServiceProperties.h"

#include <memory>
#include <string>
#include <vector>

namespace us
{
  class Module;

  namespace detail
  {
    struct ServiceRecord;
  }

  class ServiceReferenceU
  {
  public:
    ServiceReferenceU() = default;
    explicit ServiceReferenceU(std::shared_ptr<detail::ServiceRecord> record) : m_Record(std::move(record)) {}

    // The service is still registered.
    explicit operator bool() const;

    // A copy of the property; empty when missing or when the service is gone.
    Any GetProperty(const std::string &key) const;
    std::vector<std::string> GetPropertyKeys() const;
    // The registering module; null once the service is gone.
    Module *GetModule() const;
    std::string GetInterfaceId() const;
    long GetServiceId() const;
    int GetRanking() const;

    // Same registration.
    bool operator==(const ServiceReferenceU &other) const { return m_Record == other.m_Record; }
    bool operator!=(const ServiceReferenceU &other) const { return m_Record != other.m_Record; }
    // Orders by ranking, then by registration: the lower ranking, or at equal ranking the later
    // registration, is the smaller. Sorting descending lists the preferred service first.
    bool operator<(const ServiceReferenceU &other) const;

    const std::shared_ptr<detail::ServiceRecord> &GetRecord() const { return m_Record; }

  private:
    std::shared_ptr<detail::ServiceRecord> m_Record;
  };

  template <class Interface>
  class ServiceReference : public ServiceReferenceU
  {
  public:
    using InterfaceType = Interface;

    ServiceReference() = default;
    // Only references registered under Interface's id keep their record; others become invalid.
    explicit ServiceReference(const ServiceReferenceU &reference)
      : ServiceReferenceU(reference.GetRecord() &&
                              reference.GetInterfaceId() == us_service_interface_iid<Interface>()
                            ? reference
                            : ServiceReferenceU())
    {
    }
  };
} // namespace us
