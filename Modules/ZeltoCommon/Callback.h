#pragma once
// Per-node commands run when a watched object (a property of the node, or its data) is modified.
// At most one command of a registry runs at a time: a command that modifies other watched
// objects does not set off their commands unless it clears `running` itself. A node whose bool
// "DisableCallback" is true runs none of its commands.

#include <mitkDataNode.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace itk
{
  class EventObject;
}

namespace Zelto
{
  class DataManager;

  class Callback
  {
  public:
    class Command
    {
    public:
      std::string name;
      std::function<void(mitk::DataNode *)> function;
      mitk::DataNode *node = nullptr;
      itk::Object *observed = nullptr;
      bool *running = nullptr;
      unsigned long observerTag = 0;

      // Runs the function with the node, unless a command of the registry is running or the
      // node's "DisableCallback" is true.
      void Execute(const itk::Object *caller, const itk::EventObject &event);

    private:
      friend class Callback;
      // Tags of the observers that tell when the observed object or the node is destroyed.
      unsigned long observedDeleteTag = 0;
      unsigned long nodeDeleteTag = 0;
      bool nodeAlive = true;

      void ObservedDeleted();
      void NodeDeleted();
      // Removes every observer this command added to objects still alive.
      void Detach();
    };

    Callback() = default;
    Callback(const Callback &) = delete;
    Callback &operator=(const Callback &) = delete;
    // Withdraws every command: none runs once its registry is gone.
    ~Callback();

    // Registers nothing, with a warning in the log, without a node or an object to watch.
    void SetCallback(const std::string &name, mitk::DataNode *node, itk::Object *observed,
                     std::function<void(mitk::DataNode *)> function);
    // Removes the node's commands of that name, or all of them for an empty name.
    void Remove(const mitk::DataNode *node, const std::string &name);

    // Keeps the visibility of the node's family in step with the node. Watches the node's
    // "visible" property (the data's when the node has none); registers nothing, with a warning
    // in the log, when neither has one.
    void AddVisibilityCallback(mitk::DataNode *node, std::function<void()> shown, std::function<void()> hidden,
                               std::function<void()> after, Zelto::DataManager &dataManager);
    void AddVisibilityCallback(mitk::DataNode *node, Zelto::DataManager &dataManager);

    bool running = false;

  private:
    std::map<mitk::DataNode *, std::vector<Command *>> commands;
  };
} // namespace Zelto
