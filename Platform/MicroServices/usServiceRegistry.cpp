// The process-wide service registry and module registry. Both are made on first use and never
// destroyed, so services may unregister from static destructors of any library.

#include "usGetModuleContext.h"
#include "usModuleContext.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace us
{
  namespace detail
  {
    // Shared by a registration and all its references. Unregistering only clears registered, and
    // the record lives while any handle holds it, so old references read false instead of
    // dangling. registered, properties and ranking are read and written under the registry mutex.
    struct ServiceRecord
    {
      long id = 0;
      std::string interfaceId;
      void *service = nullptr;
      Module *module = nullptr;
      ServiceProperties properties;
      // Cached from the properties so sorting compares ints instead of inspecting the Any each
      // time.
      int ranking = 0;
      bool registered = true;
    };
  } // namespace detail

  namespace
  {
    using detail::ServiceRecord;

    // Services and modules have separate mutexes, so making a module never waits on service calls.
    struct Registry
    {
      std::mutex mutex;
      // Starts at 1, so 0 from GetServiceId means no record.
      long nextServiceId = 1;
      // Registered services per interface id, in registration order.
      std::map<std::string, std::vector<std::shared_ptr<ServiceRecord>>> services;

      std::mutex moduleMutex;
      std::map<std::string, Module *> modulesByName;
      // Creation order; a module's id is its position here plus 1.
      std::vector<Module *> modules;
    };

    Registry &TheRegistry()
    {
      static Registry *registry = new Registry;
      return *registry;
    }

    template <class T>
    bool RankingAs(const Any &value, int &ranking)
    {
      // Matches only when the stored type is exactly T; the value is then converted to int.
      if (const T *v = std::any_cast<T>(&value))
      {
        ranking = static_cast<int>(*v);
        return true;
      }
      return false;
    }

    // Copies the properties, adding the registry's own keys.
    ServiceProperties WithRegistryKeys(const ServiceProperties &properties, const ServiceRecord &record)
    {
      ServiceProperties result = properties;
      // Written after the copy, so any service.id or objectclass the caller supplied is
      // overwritten.
      result[ServiceConstants::SERVICE_ID()] = record.id;
      result[ServiceConstants::OBJECTCLASS()] = record.interfaceId;
      return result;
    }

    // Preferred first: higher ranking, then earlier registration.
    bool Preferred(const ServiceRecord &a, const ServiceRecord &b)
    {
      // Example: ranking 10 with id 5 precedes ranking 0 with id 1; at equal ranking 10, id 3
      // precedes id 5.
      if (a.ranking != b.ranking)
        return a.ranking > b.ranking;
      return a.id < b.id;
    }
  } // namespace

  int RankingOf(const ServiceProperties &properties)
  {
    const auto it = properties.find(ServiceConstants::SERVICE_RANKING());
    if (it == properties.end())
      return 0;
    int ranking = 0;
    // The first type that matches the stored type wins; any other type, such as a double or the
    // string "10", gives 0.
    if (RankingAs<int>(it->second, ranking) || RankingAs<long>(it->second, ranking) ||
        RankingAs<long long>(it->second, ranking) || RankingAs<unsigned int>(it->second, ranking) ||
        RankingAs<short>(it->second, ranking) || RankingAs<unsigned long>(it->second, ranking))
      return ranking;
    return 0;
  }

  // Module, ModuleRegistry

  Module::Module(const std::string &name, long id) : m_Name(name), m_Id(id), m_Context(new ModuleContext(this)) {}

  Module::~Module() { delete m_Context; }

  Module *ModuleRegistry::GetModule(const std::string &name)
  {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.moduleMutex);
    auto it = registry.modulesByName.find(name);
    if (it != registry.modulesByName.end())
      return it->second;
    // Computed under moduleMutex, so the first module made gets id 1 and ids never repeat.
    auto *module = new Module(name, static_cast<long>(registry.modules.size()) + 1);
    registry.modulesByName.emplace(name, module);
    registry.modules.push_back(module);
    return module;
  }

  std::vector<Module *> ModuleRegistry::GetModules()
  {
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.moduleMutex);
    return registry.modules;
  }

  // ModuleContext

  ServiceRegistrationU ModuleContext::RegisterService(const std::string &interfaceId, void *service,
                                                      const ServiceProperties &properties)
  {
    // Checked before the id, so with both a null service and an empty id the null-service message
    // is the one thrown.
    if (!service)
      throw std::invalid_argument("Cannot register a null service under \"" + interfaceId + "\"");
    if (interfaceId.empty())
      throw std::invalid_argument("Cannot register a service without an interface id");
    auto record = std::make_shared<ServiceRecord>();
    record->interfaceId = interfaceId;
    record->service = service;
    record->module = m_Module;
    // Parsed outside the lock, from the caller's map only.
    record->ranking = RankingOf(properties);

    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Assigned under the same lock as the append, so ids increase in the order records enter the
    // list.
    record->id = registry.nextServiceId++;
    record->properties = WithRegistryKeys(properties, *record);
    // Appending keeps each interface's list in registration order, which the stable sort falls
    // back on.
    registry.services[interfaceId].push_back(record);
    return ServiceRegistrationU(record);
  }

  std::vector<ServiceReferenceU> ModuleContext::GetServiceReferences(const std::string &interfaceId) const
  {
    Registry &registry = TheRegistry();
    std::vector<std::shared_ptr<ServiceRecord>> records;
    {
      std::lock_guard<std::mutex> lock(registry.mutex);
      auto it = registry.services.find(interfaceId);
      if (it == registry.services.end())
        return {};
      // Sorts a copy taken under the lock, so callers never see the stored list and concurrent
      // changes cannot reorder it mid-sort.
      records = it->second;
      std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) { return Preferred(*a, *b); });
    }
    std::vector<ServiceReferenceU> result;
    result.reserve(records.size());
    for (auto &record : records)
      result.emplace_back(std::move(record));
    return result;
  }

  void *ModuleContext::GetService(const ServiceReferenceU &reference) const
  {
    const auto &record = reference.GetRecord();
    if (!record)
      return nullptr;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    // Read under the lock because Unregister clears registered under the same mutex.
    return record->registered ? record->service : nullptr;
  }

  // ServiceReferenceU

  ServiceReferenceU::operator bool() const
  {
    if (!m_Record)
      return false;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return m_Record->registered;
  }

  Any ServiceReferenceU::GetProperty(const std::string &key) const
  {
    if (!m_Record)
      return Any();
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    if (!m_Record->registered)
      return Any();
    auto it = m_Record->properties.find(key);
    return it == m_Record->properties.end() ? Any() : it->second;
  }

  std::vector<std::string> ServiceReferenceU::GetPropertyKeys() const
  {
    std::vector<std::string> keys;
    if (!m_Record)
      return keys;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    if (!m_Record->registered)
      return keys;
    for (const auto &entry : m_Record->properties)
      keys.push_back(entry.first);
    return keys;
  }

  Module *ServiceReferenceU::GetModule() const
  {
    if (!m_Record)
      return nullptr;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return m_Record->registered ? m_Record->module : nullptr;
  }

  // No lock: interfaceId and id are not changed once RegisterService has returned the record.
  std::string ServiceReferenceU::GetInterfaceId() const { return m_Record ? m_Record->interfaceId : std::string(); }

  long ServiceReferenceU::GetServiceId() const { return m_Record ? m_Record->id : 0; }

  int ServiceReferenceU::GetRanking() const
  {
    if (!m_Record)
      return 0;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return m_Record->ranking;
  }

  bool ServiceReferenceU::operator<(const ServiceReferenceU &other) const
  {
    // Invalid references are the smallest: invalid < valid is true, valid < invalid is false, and
    // two invalid references compare equal.
    if (!m_Record || !other.m_Record)
      return !m_Record && other.m_Record;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    if (m_Record == other.m_Record)
      return false;
    // The arguments are swapped: this is smaller when other is preferred. Example: this has
    // ranking 0 and other has 10, so Preferred(other, this) is true and this < other.
    return Preferred(*other.m_Record, *m_Record);
  }

  // ServiceRegistrationU

  ServiceRegistrationU::operator bool() const
  {
    if (!m_Record)
      return false;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    return m_Record->registered;
  }

  ServiceReferenceU ServiceRegistrationU::GetReference() const
  {
    // operator bool takes the lock, so the check and the wrapping below are not one atomic step.
    if (!*this)
      throw std::logic_error("The service is not registered");
    return ServiceReferenceU(m_Record);
  }

  void ServiceRegistrationU::SetProperties(const ServiceProperties &properties)
  {
    if (!m_Record)
      throw std::logic_error("Cannot set the properties of a service that is not registered");
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    if (!m_Record->registered)
      throw std::logic_error("Cannot set the properties of an unregistered service");
    m_Record->properties = WithRegistryKeys(properties, *m_Record);
    // Taken from the caller's map; WithRegistryKeys never touches the ranking key, so it matches
    // the stored one.
    m_Record->ranking = RankingOf(properties);
  }

  void ServiceRegistrationU::Unregister()
  {
    if (!m_Record)
      throw std::logic_error("Cannot unregister a service that was never registered");
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (!m_Record->registered)
      throw std::logic_error("The service of interface \"" + m_Record->interfaceId + "\" is already unregistered");
    // Clearing the flag is what makes every reference to this record read false and hand out null.
    m_Record->registered = false;
    auto &list = registry.services[m_Record->interfaceId];
    // Removes by record identity; the interface's entry may remain as an empty list, for which
    // lookups return no references.
    list.erase(std::remove(list.begin(), list.end(), m_Record), list.end());
  }
} // namespace us
