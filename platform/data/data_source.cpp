#include "platform/data/data_source.h"

#include <algorithm>

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    if (dataset_) dataset_->RemoveSource(this);
}

void TDataSource::SetDataSet(TADODataSet* ds) {
    if (ds == dataset_) return;
    if (dataset_) dataset_->RemoveSource(this);
    dataset_ = ds;
    if (dataset_) dataset_->AddSource(this);
    Dispatch(TDataEvent::ActiveChanged);
}

int TDataSource::Subscribe(TDataListener listener) {
    const int token = nextToken_++;
    listeners_.push_back({token, std::make_shared<TDataListener>(std::move(listener))});
    return token;
}

void TDataSource::Unsubscribe(int token) {
    std::erase_if(listeners_, [token](const Entry& e) { return e.token == token; });
}

void TDataSource::Dispatch(TDataEvent e) {
    // A copy, so that a listener may change the subscriptions while being called; one
    // removed during this round is not called any more. A dataset tells of every post
    // and move: a round of a few listeners is copied to the stack, not the heap.
    constexpr size_t kSmall = 4;
    const size_t n = listeners_.size();
    Entry small[kSmall];
    std::vector<Entry> large;
    const Entry* round = small;
    if (n <= kSmall) {
        std::copy(listeners_.begin(), listeners_.end(), small);
    } else {
        large = listeners_;
        round = large.data();
    }
    for (size_t i = 0; i < n; ++i) {
        const Entry& entry = round[i];
        const bool live = std::any_of(listeners_.begin(), listeners_.end(), [&](const Entry& x) { return x.token == entry.token; });
        if (live && *entry.fn) (*entry.fn)(e);
    }
}
