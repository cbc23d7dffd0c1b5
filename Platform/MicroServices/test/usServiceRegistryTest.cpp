/*
 * Exercises the service registry through module contexts: ordering by ranking and then by
 * registration, what references and registrations report after unregistering, the properties the
 * registry adds, sharing between modules, and the rejection of null services. The registry is
 * process-wide, so each test unregisters everything it registered. Leftover Greeter services would
 * otherwise appear in the lists that later tests compare exactly, such as the single "from other"
 * in the module test.
 */
#include <gtest/gtest.h>

#include "usGetModuleContext.h"
#include "usModuleContext.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  struct Greeter
  {
    explicit Greeter(std::string word) : word(std::move(word)) {}
    std::string word;
  };

  struct Counter
  {
    int value = 0;
  };
} // namespace

// Gives Greeter the readable id "test.Greeter", which the properties test reads back through
// OBJECTCLASS. Counter has no such declaration and keeps its type-name id.
US_DECLARE_SERVICE_INTERFACE(Greeter, "test.Greeter")

namespace
{
  // Collects the word of each Greeter service in the order the context returns them, preferred
  // first, so comparing the vector checks the ordering itself.
  std::vector<std::string> Words(us::ModuleContext *context)
  {
    std::vector<std::string> words;
    for (const auto &reference : context->GetServiceReferences<Greeter>())
      words.push_back(context->GetService(reference)->word);
    return words;
  }

  // A property map holding only the ranking, as an int.
  us::ServiceProperties Ranked(int ranking) { return {{us::ServiceConstants::SERVICE_RANKING(), ranking}}; }

  TEST(ServiceRegistryTest, OrdersByRankingThenRegistrationAndForgetsUnregistered)
  {
    us::ModuleContext *context = us::GetModuleContext();
    // These locals are the services themselves; the registry does not own them, so they must stay
    // alive until unregistered at the end of the test.
    Greeter plain("plain"), low("low"), high("high"), plainToo("plainToo"), highToo("highToo");
    std::vector<us::ServiceRegistration<Greeter>> registrations = {
      context->RegisterService(&plain),
      context->RegisterService(&low, Ranked(-5)),
      context->RegisterService(&high, Ranked(10)),
      context->RegisterService(&plainToo, Ranked(0)),
      // Ranking given as another integer type still counts.
      context->RegisterService(&highToo, {{us::ServiceConstants::SERVICE_RANKING(), 10L}}),
    };
    // Trace: high (10) and highToo (10) come first, in registration order. Next come plain (no
    // ranking key, so 0) and plainToo (explicit 0), again in registration order. low (-5) is last.
    EXPECT_EQ(Words(context), (std::vector<std::string>{"high", "highToo", "plain", "plainToo", "low"}));
    // The single-reference lookup is the front of that sorted list.
    EXPECT_EQ(context->GetService(context->GetServiceReference<Greeter>()), &high);

    // Taken before unregistering; it shares the registration's record, so it turns false too.
    const auto highReference = registrations[2].GetReference();
    registrations[2].Unregister();
    EXPECT_FALSE(registrations[2]);
    EXPECT_FALSE(highReference);
    EXPECT_EQ(context->GetService(highReference), nullptr);
    EXPECT_EQ(Words(context), (std::vector<std::string>{"highToo", "plain", "plainToo", "low"}));
    // The record is already marked unregistered, so a second Unregister and GetReference both
    // throw.
    EXPECT_THROW(registrations[2].Unregister(), std::logic_error);
    EXPECT_THROW(registrations[2].GetReference(), std::logic_error);

    // A new ranking moves the service.
    registrations[1].SetProperties(Ranked(20));
    // low goes from -5 to 20, ahead of highToo's 10; the others keep their relative order.
    EXPECT_EQ(Words(context), (std::vector<std::string>{"low", "highToo", "plain", "plainToo"}));

    // Skips the registration already unregistered above, whose Unregister would throw.
    for (auto &registration : registrations)
      if (registration)
        registration.Unregister();
    EXPECT_TRUE(context->GetServiceReferences<Greeter>().empty());
    EXPECT_FALSE(context->GetServiceReference<Greeter>());
  }

  TEST(ServiceRegistryTest, PropertiesAreKeptAndTheRegistryAddsItsOwn)
  {
    us::ModuleContext *context = us::GetModuleContext();
    Greeter greeter("hello");
    auto registration = context->RegisterService(
      &greeter, {{"language", std::string("en")}, {us::ServiceConstants::SERVICE_RANKING(), 3}});
    const auto reference = registration.GetReference();
    ASSERT_TRUE(reference);
    EXPECT_EQ(std::any_cast<std::string>(reference.GetProperty("language")), "en");
    EXPECT_EQ(reference.GetRanking(), 3);
    EXPECT_EQ(std::any_cast<std::string>(reference.GetProperty(us::ServiceConstants::OBJECTCLASS())), "test.Greeter");
    // The registry stores the id as long; any_cast needs that exact type.
    EXPECT_EQ(std::any_cast<long>(reference.GetProperty(us::ServiceConstants::SERVICE_ID())), reference.GetServiceId());
    EXPECT_FALSE(reference.GetProperty("missing").has_value());
    EXPECT_EQ(reference.GetModule(), context->GetModule());

    // The whole map is replaced: the ranking falls back to 0 because the new map lacks the key,
    // while service.id is added again by the registry.
    registration.SetProperties({{"language", std::string("de")}});
    EXPECT_EQ(std::any_cast<std::string>(reference.GetProperty("language")), "de");
    EXPECT_EQ(reference.GetRanking(), 0);
    EXPECT_TRUE(reference.GetProperty(us::ServiceConstants::SERVICE_ID()).has_value());

    // The reference still holds the record, but properties now read empty and the module reads
    // null.
    registration.Unregister();
    EXPECT_FALSE(reference.GetProperty("language").has_value());
    EXPECT_EQ(reference.GetModule(), nullptr);
  }

  TEST(ServiceRegistryTest, InterfacesAndModulesAreSeparateButTheRegistryIsShared)
  {
    us::ModuleContext *mine = us::GetModuleContext();
    // Naming a module makes it on first request; asking again returns the same context.
    us::ModuleContext *other = us::GetModuleContext("OtherModule");
    ASSERT_NE(mine, other);
    EXPECT_EQ(other, us::GetModuleContext("OtherModule"));
    EXPECT_EQ(other->GetModule()->GetName(), "OtherModule");

    Greeter greeter("from other");
    Counter counter;
    auto greeterRegistration = other->RegisterService(&greeter);
    // Interfaces without a declared id go by their type name.
    auto counterRegistration = other->RegisterService(&counter);
    // mine sees the services that other registered, because every context uses the one
    // process-wide registry.
    EXPECT_EQ(Words(mine), std::vector<std::string>{"from other"});
    ASSERT_EQ(mine->GetServiceReferences<Counter>().size(), 1u);
    EXPECT_EQ(mine->GetService(mine->GetServiceReferences<Counter>().front()), &counter);
    EXPECT_EQ(mine->GetServiceReferences<Counter>().front().GetModule()->GetName(), "OtherModule");

    // A reference of the wrong interface does not hand out the service.
    const us::ServiceReference<Greeter> wrong(counterRegistration.GetReference());
    // Counter's reference carries Counter's type-name id, so converting it to a Greeter reference
    // yields an invalid one.
    EXPECT_FALSE(wrong);
    EXPECT_EQ(mine->GetService(wrong), nullptr);

    greeterRegistration.Unregister();
    counterRegistration.Unregister();
  }

  TEST(ServiceRegistryTest, RejectsNullServices)
  {
    Greeter *none = nullptr;
    EXPECT_THROW(us::GetModuleContext()->RegisterService(none), std::invalid_argument);
    // The pointer passed is non-null, so it is the empty interface id that throws here.
    EXPECT_THROW(us::GetModuleContext()->RegisterService("", static_cast<void *>(&none)), std::invalid_argument);
    // A default-constructed registration has no record.
    EXPECT_THROW(us::ServiceRegistrationU().Unregister(), std::logic_error);
  }
} // namespace
