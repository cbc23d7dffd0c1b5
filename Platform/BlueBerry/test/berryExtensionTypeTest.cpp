/*
 * Tests the extension-type registry through its public functions: registering through the macro,
 * constructing, looking up and destroying by id, the rule that the first registration wins, and
 * the zero and null results for bad input. The registry is process-wide and never forgets entries,
 * so the tests share state. Both of the first two tests register RegistryTestView and must find
 * one id, and the destruction counter is compared with its value before each step rather than with
 * zero.
 */
#include "berryExtensionType.h"

#include <gtest/gtest.h>

namespace
{
  // Counts RegistryTestView destructions across all tests; only differences in it are checked.
  int g_Destroyed = 0;

  class RegistryTestView : public QObject
  {
    Q_OBJECT
  public:
    ~RegistryTestView() override { ++g_Destroyed; }
  };

  class RegistryTestAction : public QObject
  {
    Q_OBJECT
  };

  // A factory pair for a different class, used to try to overwrite a registration and as valid
  // functions in the invalid-name cases.
  QObject *MakeOther()
  {
    return new RegistryTestAction();
  }
  void DeleteOther(QObject *object)
  {
    delete object;
  }
} // namespace

TEST(ExtensionType, RegisteredClassIsMadeAndDeletedByItsMetaObjectName)
{
  BERRY_REGISTER_EXTENSION_CLASS(RegistryTestView, nullptr);
  const int id = berry::ExtensionType::type("RegistryTestView");
  ASSERT_GT(id, 0);
  EXPECT_TRUE(berry::ExtensionType::isRegistered(id));
  EXPECT_EQ(berry::ExtensionType::name(id), QByteArray("RegistryTestView"));
  EXPECT_EQ(berry::ExtensionType::type(QStringLiteral("RegistryTestView")), id);

  QObject *object = berry::ExtensionType::construct(id);
  ASSERT_NE(object, nullptr);
  EXPECT_NE(qobject_cast<RegistryTestView *>(object), nullptr);
  const int before = g_Destroyed;
  berry::ExtensionType::destroy(id, object);
  EXPECT_EQ(g_Destroyed, before + 1);
  // A null object must leave the counter unchanged.
  berry::ExtensionType::destroy(id, nullptr);
  EXPECT_EQ(g_Destroyed, before + 1);

  // Each construction is a new instance.
  QObject *first = berry::ExtensionType::construct(id);
  QObject *second = berry::ExtensionType::construct(id);
  EXPECT_NE(first, second);
  berry::ExtensionType::destroy(id, first);
  berry::ExtensionType::destroy(id, second);
}

TEST(ExtensionType, RegisteringANameAgainKeepsTheFirstClass)
{
  BERRY_REGISTER_EXTENSION_CLASS(RegistryTestView, nullptr);
  const int id = berry::ExtensionType::type("RegistryTestView");
  // Registering again returns the old id, and the object built afterwards is still a
  // RegistryTestView, not a RegistryTestAction.
  EXPECT_EQ(berry::ExtensionType::registerType("RegistryTestView", &DeleteOther, &MakeOther), id);
  QObject *object = berry::ExtensionType::construct(id);
  EXPECT_NE(qobject_cast<RegistryTestView *>(object), nullptr);
  berry::ExtensionType::destroy(id, object);
}

TEST(ExtensionType, UnknownAndInvalidRegistrationsGiveNothing)
{
  EXPECT_EQ(berry::ExtensionType::type("NoSuchClass"), 0);
  EXPECT_EQ(berry::ExtensionType::type(static_cast<const char *>(nullptr)), 0);
  // Covers 0, a negative id and a large positive one.
  for (int id : {0, -1, 1 << 20})
  {
    EXPECT_FALSE(berry::ExtensionType::isRegistered(id)) << id;
    EXPECT_EQ(berry::ExtensionType::construct(id), nullptr) << id;
    EXPECT_TRUE(berry::ExtensionType::name(id).isEmpty()) << id;
  }
  RegistryTestAction action;
  berry::ExtensionType::destroy(0, &action); // not deleted: the stack object stays valid

  EXPECT_EQ(berry::ExtensionType::registerType(nullptr, &DeleteOther, &MakeOther), 0);
  EXPECT_EQ(berry::ExtensionType::registerType("", &DeleteOther, &MakeOther), 0);
  // Each call lacks one function; the lookup below shows that neither attempt left the name in the
  // table.
  EXPECT_EQ(berry::ExtensionType::registerType("HalfRegistered", nullptr, &MakeOther), 0);
  EXPECT_EQ(berry::ExtensionType::registerType("HalfRegistered", &DeleteOther, nullptr), 0);
  EXPECT_EQ(berry::ExtensionType::type("HalfRegistered"), 0);
}

#include "berryExtensionTypeTest.moc"
