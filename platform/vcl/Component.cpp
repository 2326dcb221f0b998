#include "platform/vcl/Component.h"

#include <algorithm>
#include <string>

namespace win {

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    state_.Include(TComponentStateItem::csDestroying);
    while (!components_.empty()) {
        TComponent* last = components_.back();
        components_.pop_back();
        last->owner_ = nullptr;  // so its destructor does not look for this owner
        delete last;
    }
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

TComponent* TComponent::Components(Integer Index) const {
    if (Index < 0 || Index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return components_[static_cast<std::size_t>(Index)];
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (AComponent == nullptr || AComponent->owner_ == this) return;
    if (AComponent->owner_ != nullptr) AComponent->owner_->RemoveComponent(AComponent);
    components_.push_back(AComponent);
    AComponent->owner_ = this;
    if (state_.Contains(TComponentStateItem::csDesigning)) AComponent->SetDesigning(true);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    const auto found = std::find(components_.begin(), components_.end(), AComponent);
    if (found == components_.end()) return;
    components_.erase(found);
    AComponent->owner_ = nullptr;
}

void TComponent::SetDesigning(bool Value, bool SetChildren) {
    if (Value) {
        state_.Include(TComponentStateItem::csDesigning);
    } else {
        state_.Exclude(TComponentStateItem::csDesigning);
    }
    if (!SetChildren) return;
    for (TComponent* child : components_)
        child->SetDesigning(Value, true);
}

}  // namespace win
