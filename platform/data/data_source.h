#pragma once
// TDataSource: connects a dataset to the controls that show it. Controls subscribe
// here and hear of the dataset's changes (see TDataEvent).
#include <functional>

#include "platform/data/ado_dataset.h"

class QV_API TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TADODataSet* DataSet() const { return dataset_; }
    // Listeners hear ActiveChanged when the data source moves to another dataset. A
    // dataset that is destroyed leaves its data sources pointing at none.
    void SetDataSet(TADODataSet* ds);
    TDataSetState State() const { return dataset_ ? dataset_->State() : dsInactive; }

    using TDataListener = std::function<void(TDataEvent)>;
    // Answers a token for Unsubscribe. Listeners are called in subscription order; one
    // may unsubscribe itself or others while being called.
    int Subscribe(TDataListener listener);
    void Unsubscribe(int token);

private:
    friend class TADODataSet;
    void Dispatch(TDataEvent e);

    TADODataSet* dataset_ = nullptr;
    struct Entry { int token; std::shared_ptr<TDataListener> fn; };
    std::vector<Entry> listeners_;
    int nextToken_ = 1;
};
