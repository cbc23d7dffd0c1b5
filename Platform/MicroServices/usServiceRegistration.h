#pragma once
// What registering a service gives back: the way to change its properties and to unregister it.
// Destroying a registration does not unregister the service.

#include "usServiceReference.h"

namespace us
{
  class ServiceRegistrationU
  {
  public:
    ServiceRegistrationU() = default;
    explicit ServiceRegistrationU(std::shared_ptr<detail::ServiceRecord> record) : m_Record(std::move(record)) {}

    // The service is still registered.
    explicit operator bool() const;

    // Throws std::logic_error once the service is unregistered.
    ServiceReferenceU GetReference() const;
    // Replaces the properties; the registry's own keys (id, interface) are kept.
    // Throws std::logic_error once the service is unregistered.
    void SetProperties(const ServiceProperties &properties);
    // Throws std::logic_error when the service is not (or no longer) registered.
    void Unregister();

    bool operator==(const ServiceRegistrationU &other) const { return m_Record == other.m_Record; }

  protected:
    std::shared_ptr<detail::ServiceRecord> m_Record;
  };

  template <class Interface>
  class ServiceRegistration : public ServiceRegistrationU
  {
  public:
    ServiceRegistration() = default;
    explicit ServiceRegistration(const ServiceRegistrationU &registration) : ServiceRegistrationU(registration) {}

    ServiceReference<Interface> GetReference() const
    {
      return ServiceReference<Interface>(ServiceRegistrationU::GetReference());
    }
  };
} // namespace us
