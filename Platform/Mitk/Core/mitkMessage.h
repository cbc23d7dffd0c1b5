#pragma once
// Synchronous one-argument events with removable listeners.
//   storage->AddNodeEvent.AddListener(mitk::MessageDelegate1<View, const mitk::DataNode*>(this, &View::NodeAdded));
// Listeners are called in the order they were added. A listener removed while the event is
// being sent is not called afterwards; one added while it is sent is called from the next send.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace mitk
{
  template <typename A>
  class MessageAbstractDelegate1
  {
  public:
    virtual ~MessageAbstractDelegate1() = default;
    virtual void Execute(A argument) const = 0;
    virtual bool operator==(const MessageAbstractDelegate1 &other) const = 0;
    virtual MessageAbstractDelegate1 *Clone() const = 0;
  };

  // Calls a member function of an object.
  template <class R, typename A, typename Result = void>
  class MessageDelegate1 : public MessageAbstractDelegate1<A>
  {
  public:
    MessageDelegate1(R *object, Result (R::*memberFunction)(A)) : m_Object(object), m_MemberFunction(memberFunction) {}

    void Execute(A argument) const override { (m_Object->*m_MemberFunction)(argument); }

    bool operator==(const MessageAbstractDelegate1<A> &other) const override
    {
      auto cmd = dynamic_cast<const MessageDelegate1 *>(&other);
      return cmd && cmd->m_Object == m_Object && cmd->m_MemberFunction == m_MemberFunction;
    }

    MessageAbstractDelegate1<A> *Clone() const override { return new MessageDelegate1(*this); }

  private:
    R *m_Object;
    Result (R::*m_MemberFunction)(A);
  };

  // Calls a function object; equal only to itself (remove it through the id that AddListener returns).
  template <typename A>
  class MessageFunctionDelegate1 : public MessageAbstractDelegate1<A>
  {
  public:
    explicit MessageFunctionDelegate1(std::function<void(A)> function)
      : m_Function(std::make_shared<std::function<void(A)>>(std::move(function)))
    {
    }
    void Execute(A argument) const override { (*m_Function)(argument); }
    bool operator==(const MessageAbstractDelegate1<A> &other) const override
    {
      auto cmd = dynamic_cast<const MessageFunctionDelegate1 *>(&other);
      return cmd && cmd->m_Function == m_Function;
    }
    MessageAbstractDelegate1<A> *Clone() const override { return new MessageFunctionDelegate1(*this); }

  private:
    std::shared_ptr<std::function<void(A)>> m_Function;
  };

  template <typename A>
  class Message1
  {
  public:
    using Delegate = MessageAbstractDelegate1<A>;

    Message1() = default;
    Message1(const Message1 &) = delete;
    Message1 &operator=(const Message1 &) = delete;

    void AddListener(const Delegate &delegate)
    {
      for (const auto &entry : m_Listeners)
        if (entry && *entry == delegate)
          return;
      m_Listeners.push_back(std::shared_ptr<Delegate>(delegate.Clone()));
    }

    // Adds a function object; returns the delegate to pass to RemoveListener.
    MessageFunctionDelegate1<A> AddListener(std::function<void(A)> function)
    {
      MessageFunctionDelegate1<A> delegate(std::move(function));
      AddListener(static_cast<const Delegate &>(delegate));
      return delegate;
    }

    void RemoveListener(const Delegate &delegate)
    {
      for (auto &entry : m_Listeners)
        if (entry && *entry == delegate)
          entry.reset();
      if (m_Sending == 0)
        Compact();
    }

    void operator+=(const Delegate &delegate) { AddListener(delegate); }
    void operator-=(const Delegate &delegate) { RemoveListener(delegate); }

    void Send(A argument)
    {
      ++m_Sending;
      struct Guard
      {
        Message1 *self;
        ~Guard()
        {
          if (--self->m_Sending == 0)
            self->Compact();
        }
      } guard{this};
      const size_t count = m_Listeners.size();
      for (size_t i = 0; i < count; ++i)
      {
        std::shared_ptr<Delegate> listener = m_Listeners[i];
        if (listener)
          listener->Execute(argument);
      }
    }

    void operator()(A argument) { Send(argument); }

    bool HasListeners() const
    {
      return std::any_of(m_Listeners.begin(), m_Listeners.end(), [](const auto &l) { return l != nullptr; });
    }

  private:
    void Compact()
    {
      m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), nullptr), m_Listeners.end());
    }

    std::vector<std::shared_ptr<Delegate>> m_Listeners;
    int m_Sending = 0;
  };
} // namespace mitk
