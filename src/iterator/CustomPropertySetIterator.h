// CustomPropertySetIterator: the iterator class behind CustomPropertyIterator.
#ifndef CUSTOMPROPERTIES_SRC_ITERATOR_CUSTOMPROPERTYSETITERATOR_H
#define CUSTOMPROPERTIES_SRC_ITERATOR_CUSTOMPROPERTYSETITERATOR_H

#include <CustomPropertyIterator.h>

#include "container/CustomPropertySet.h"

/// A cursor into one set's name index; borrows the index, owns nothing.
class CustomPropertySetIterator final : public CustomPropertyIterator {
public:
    explicit CustomPropertySetIterator(const cp::NameIndex& index) noexcept
        : index_(index), position_(index.begin()) {}

    unsigned int GetCount() override { return static_cast<unsigned int>(index_.size()); }

    CustomProperty* Next() override {
        if (position_ == index_.end()) return nullptr;
        CustomProperty* property = position_->second;
        ++position_;
        return property;
    }

    void Reset() override { position_ = index_.begin(); }

private:
    const cp::NameIndex& index_;
    cp::NameIndex::const_iterator position_;  // the entry Next returns, or end
};

#endif  // CUSTOMPROPERTIES_SRC_ITERATOR_CUSTOMPROPERTYSETITERATOR_H
