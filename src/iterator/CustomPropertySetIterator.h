// SPDX-License-Identifier: MIT
// CustomPropertySetIterator: the iterator class behind CustomPropertyIterator.
#ifndef CUSTOMPROPERTIES_SRC_ITERATOR_CUSTOMPROPERTYSETITERATOR_H
#define CUSTOMPROPERTIES_SRC_ITERATOR_CUSTOMPROPERTYSETITERATOR_H

#include <CustomPropertyIterator.h>

#include "container/CustomPropertySet.h"

/// A cursor into one set's name index; borrows the index, owns nothing.
/// While it lives it is on its set's list of iterators, through which the
/// set moves it off an entry being removed and detaches it when the set goes.
class CustomPropertySetIterator final : public CustomPropertyIterator {
public:
    explicit CustomPropertySetIterator(CustomPropertySet& set) noexcept
        : index_(&set.index), position_(set.index.begin()), next_(set.iterators), link_(&set.iterators) {
        if (next_) next_->link_ = &next_;
        set.iterators = this;
    }
    CustomPropertySetIterator(const CustomPropertySetIterator&) = delete;
    CustomPropertySetIterator& operator=(const CustomPropertySetIterator&) = delete;
    ~CustomPropertySetIterator() override {
        if (!link_) return;
        *link_ = next_;
        if (next_) next_->link_ = link_;
    }

    unsigned int GetCount() override { return index_ ? static_cast<unsigned int>(index_->size()) : 0; }

    CustomProperty* Next() override {
        if (!index_ || position_ == index_->end()) return nullptr;
        CustomProperty* property = position_->second;
        ++position_;
        return property;
    }

    void Reset() override {
        if (index_) position_ = index_->begin();
    }

private:
    friend class CustomPropertySet;

    const cprops::internal::NameIndex* index_;              // null once its set is destroyed
    cprops::internal::NameIndex::const_iterator position_;  // the entry Next returns, or end
    CustomPropertySetIterator* next_;                       // the set's next iterator, or null
    CustomPropertySetIterator**
        link_;  // what points here: the set's list or next_ of the one before; null once detached
};

#endif  // CUSTOMPROPERTIES_SRC_ITERATOR_CUSTOMPROPERTYSETITERATOR_H
