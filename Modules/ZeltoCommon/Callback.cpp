/*
 * Keeps a registry of named commands per node, each running a function when its watched object
 * sends a modified event. SetCallback hangs three ITK observers per command: one on the watched
 * object's modification that calls Execute, and one on the destruction of the watched object and
 * one on the node's. Whichever of the two dies first takes the other's observers with it. The
 * registry owns the commands, and Remove and the destructor detach and delete them, while the
 * shared `running` flag, set for the length of a call, keeps commands from setting each other off.
 */
#include "Callback.h"

#include "DataManager.h"

#include <mitkLog.h>

#include <itkCommand.h>
#include <itkEventObject.h>

namespace Zelto
{
  namespace
  {
    // Clears the registry's flag on every way out of a command.
    struct RunningGuard
    {
      bool *flag;
      explicit RunningGuard(bool *f) : flag(f) { *flag = true; }
      // Runs on a normal return and on an exception from the function alike, so the flag does not
      // stay set.
      ~RunningGuard() { *flag = false; }
    };
  } // namespace

  void Callback::Command::Execute(const itk::Object *, const itk::EventObject &)
  {
    // After the node or the watched object is destroyed, the command stays in the registry but
    // returns here.
    if (!nodeAlive || observed == nullptr)
      return;
    bool disabled = false;
    // A node without the property keeps `disabled` false and runs its commands.
    node->GetBoolProperty("DisableCallback", disabled);
    if (*running || disabled)
      return;
    RunningGuard guard(running);
    // a copy: the function may remove this very command while it runs
    const auto call = function;
    call(node);
  }

  void Callback::Command::ObservedDeleted()
  {
    // the observed object removes its own observers as it goes
    observed = nullptr;
    // The node lives on, so its delete observer is taken off; marking the node gone as well keeps
    // Execute from running again.
    if (nodeAlive)
      node->RemoveObserver(nodeDeleteTag);
    nodeAlive = false;
  }

  void Callback::Command::NodeDeleted()
  {
    nodeAlive = false;
    // The watched object outlives the node here, so both observers on it are taken off, leaving
    // the command inert but still owned by the registry until Remove or destruction.
    if (observed)
    {
      observed->RemoveObserver(observerTag);
      observed->RemoveObserver(observedDeleteTag);
      observed = nullptr;
    }
  }

  void Callback::Command::Detach()
  {
    if (observed)
    {
      observed->RemoveObserver(observerTag);
      observed->RemoveObserver(observedDeleteTag);
      observed = nullptr;
    }
    if (nodeAlive)
    {
      node->RemoveObserver(nodeDeleteTag);
      nodeAlive = false;
    }
  }

  Callback::~Callback()
  {
    for (auto &entry : commands)
      for (Command *command : entry.second)
      {
        // Detach comes before delete so that no observer keeps calling into the freed command.
        command->Detach();
        delete command;
      }
  }

  void Callback::SetCallback(const std::string &name, mitk::DataNode *node, itk::Object *observed,
                             std::function<void(mitk::DataNode *)> function)
  {
    if (!node || !observed)
    {
      MITK_WARN("ZeltoCommon") << "Callback \"" << name << "\" not registered: "
                               << (node ? "nothing to watch" : "no node");
      return;
    }
    auto *command = new Command;
    command->name = name;
    command->function = std::move(function);
    command->node = node;
    command->observed = observed;
    command->running = &running;
    // A node may hold several commands, even of the same name; Remove with that name drops them
    // all.
    commands[node].push_back(command);

    using Member = itk::MemberCommand<Command>;
    auto modified = Member::New();
    modified->SetCallbackFunction(command, &Command::Execute);
    // The tags let Detach and the delete handlers remove exactly these observers later.
    command->observerTag = observed->AddObserver(itk::ModifiedEvent(), modified);

    using Simple = itk::SimpleMemberCommand<Command>;
    auto observedDeleted = Simple::New();
    observedDeleted->SetCallbackFunction(command, &Command::ObservedDeleted);
    command->observedDeleteTag = observed->AddObserver(itk::DeleteEvent(), observedDeleted);

    auto nodeDeleted = Simple::New();
    nodeDeleted->SetCallbackFunction(command, &Command::NodeDeleted);
    command->nodeDeleteTag = node->AddObserver(itk::DeleteEvent(), nodeDeleted);
  }

  void Callback::Remove(const mitk::DataNode *node, const std::string &name)
  {
    auto entry = commands.find(const_cast<mitk::DataNode *>(node));
    if (entry == commands.end())
      return;
    auto &list = entry->second;
    for (auto it = list.begin(); it != list.end();)
    {
      Command *command = *it;
      if (name.empty() || command->name == name)
      {
        command->Detach();
        delete command;
        it = list.erase(it);
      }
      else
        ++it;
    }
    if (list.empty())
      commands.erase(entry);
  }

  void Callback::AddVisibilityCallback(mitk::DataNode *node, std::function<void()> shown,
                                       std::function<void()> hidden, std::function<void()> after,
                                       Zelto::DataManager &dataManager)
  {
    if (!node)
    {
      MITK_WARN("ZeltoCommon") << "Visibility callback not registered: no node";
      return;
    }
    itk::Object *watched = node->GetProperty("visible");
    if (!watched)
    {
      MITK_WARN("ZeltoCommon") << "Visibility callback not registered: the node \"" << node->GetName()
                               << "\" has no \"visible\" property";
      return;
    }
    // `dataManager` is captured by reference, so it must outlive every command registered here.
    auto handler = [shown, hidden, after, &dataManager](mitk::DataNode *n) {
      bool visible = true;
      // A missing or non-bool property keeps the default, so the node is treated as visible.
      n->GetBoolProperty("visible", visible);
      if (visible)
      {
        dataManager.ShowAllParents(n);
        dataManager.ShowAllChildren(n);
        shown();
      }
      else
      {
        // Hiding reaches only descendants, while showing also turns on each ancestor up the
        // first-source chain.
        dataManager.HideAllChildren(n);
        hidden();
      }
      // `after` runs in both cases, once the family has been updated.
      after();
    };
    SetCallback("visible", node, watched, handler);
  }

  void Callback::AddVisibilityCallback(mitk::DataNode *node, Zelto::DataManager &dataManager)
  {
    auto nothing = [] {};
    AddVisibilityCallback(node, nothing, nothing, nothing, dataManager);
  }
} // namespace Zelto
