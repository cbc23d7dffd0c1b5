#pragma once
// Properties a service is registered with: string keys, values of any type.

#include <any>
#include <map>
#include <string>

namespace us
{
  using Any = std::any;
  using ServiceProperties = std::map<std::string, Any>;

  // Keys the registry itself understands.
  struct ServiceConstants
  {
    // int: services of higher ranking come first; 0 when missing.
    static std::string SERVICE_RANKING() { return "service.ranking"; }
    // long: set by the registry, unique and increasing in registration order.
    static std::string SERVICE_ID() { return "service.id"; }
    // std::string: set by the registry, the interface id the service was registered under.
    static std::string OBJECTCLASS() { return "objectclass"; }
  };

  // The ranking a property map gives: SERVICE_RANKING as any integer type, else 0.
  int RankingOf(const ServiceProperties &properties);
} // namespace us
