#pragma once
// Actions that colour tractograms and regions.

#include "ContextMenuAction.h"

#include <QColor>

#include <vector>

namespace Zelto
{
  namespace Fiber
  {
    // The colour a colour dialog starts from for these nodes: the initial colour of the one node,
    // or the colour all of them share, else opaque white (also for an empty container).
    // Instantiated for std::vector<mitk::DataNode *> and QList<mitk::DataNode::Pointer>.
    template <typename Container>
    QColor GetSingleInitialColor(const Container &nodes);

    extern template QColor GetSingleInitialColor(const std::vector<mitk::DataNode *> &);
    extern template QColor GetSingleInitialColor(const QList<mitk::DataNode::Pointer> &);
  } // namespace Fiber
} // namespace Zelto

// Writes the colouring code of the subclass into the selected tractograms or the "Tracts" category.
class ColorAbstractAction : public mitk::IContextMenuAction
{
public:
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

  virtual bool NeedAnat() const = 0;
  virtual int GetColoring() const = 0;

protected:
  ColorAbstractAction() = default;
  mitk::DataStorage *m_DataStorage = nullptr;
};

class ColorEndPointsAction : public QObject, public ColorAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ColorEndPointsAction();
  bool NeedAnat() const override { return false; }
  int GetColoring() const override { return 1; }
};

class ColorFromAnatomyAction : public QObject, public ColorAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ColorFromAnatomyAction();
  bool NeedAnat() const override { return true; }
  int GetColoring() const override { return 3; }
};

class ColorLocalAction : public QObject, public ColorAbstractAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ColorLocalAction();
  bool NeedAnat() const override { return false; }
  int GetColoring() const override { return 0; }
};

class ColorShuffleAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ColorShuffleAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

class ColorShuffleMasksAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ColorShuffleMasksAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *) override {}
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}
};

class ColorUniformAction : public QObject, public mitk::IContextMenuAction
{
  Q_OBJECT
  Q_INTERFACES(mitk::IContextMenuAction)

public:
  ColorUniformAction();
  void Run(const QList<mitk::DataNode::Pointer> &selectedNodes) override;
  void SetDataStorage(mitk::DataStorage *dataStorage) override;
  void SetSmoothed(bool) override {}
  void SetDecimated(bool) override {}
  void SetFunctionality(berry::QtViewPart *) override {}

private:
  mitk::DataStorage *m_DataStorage = nullptr;
};
