// SPDX-License-Identifier: MIT
// CustomPropertyImpl: making a property, and each read and write passed to its value.
#include "property/CustomPropertyImpl.h"

#include <climits>
#include <cstring>

namespace {

// The size, NUL included, of the block a value that is not text is formatted into.
constexpr int kScratchSize = 512;

// A copy of `text` (its length given) in a new block, or null.
char* CopyBytes(const char* text, std::size_t length) {
    auto* copy = static_cast<char*>(cprops::internal::Allocate(length + 1));
    if (copy) std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

char* CustomPropertyImpl::CopyName(const char* name) {
    char* copy = CopyBytes(name, std::strlen(name));
    if (!copy) throw eCustomPropertyCreationFailed;
    return copy;
}

CustomPropertyImpl::~CustomPropertyImpl() {
    cprops::internal::Release(name_);
    delete value_;  // GCOVR_EXCL_BR_LINE: the test for null in delete; never null here
}

bool CustomPropertyImpl::SetValue(short value) { return value_->SetShort(value); }
bool CustomPropertyImpl::SetValue(int value) { return value_->SetLong(value); }
bool CustomPropertyImpl::SetValue(long value) { return value_->SetLong(value); }
bool CustomPropertyImpl::SetValue(double value) { return value_->SetDouble(value); }
bool CustomPropertyImpl::SetValue(bool value) { return value_->SetBool(value); }

bool CustomPropertyImpl::SetValue(const char* text) { return text && value_->SetString(text, VARIX_COPY); }

bool CustomPropertyImpl::SetValue(const Varix* value) { return value && value_->Assign(value); }

bool CustomPropertyImpl::GetValue(short* out) { return out && value_->GetShort(out, 0); }
bool CustomPropertyImpl::GetValue(long* out) { return out && value_->GetLong(out, 0); }
bool CustomPropertyImpl::GetValue(double* out) { return out && value_->GetDouble(out, 0, 0); }
bool CustomPropertyImpl::GetValue(bool* out) { return out && value_->GetBool(out); }

bool CustomPropertyImpl::GetValue(int* out) {
    long wide = 0;
    if (!out || !value_->GetLong(&wide, 0)) return false;
    // Where long is wider than int, a value that does not fit is refused.
    if (wide < INT_MIN || wide > INT_MAX) return false;
    *out = static_cast<int>(wide);
    return true;
}

bool CustomPropertyImpl::GetValue(Varix** out) {
    if (!out) return false;
    Varix* copy = CreateVarix(value_);
    if (!copy) return false;
    *out = copy;
    return true;
}

bool CustomPropertyImpl::GetValue(char** out) {
    if (!out) return false;
    // GetString only after IsString: what it gives for any other value is the
    // value library's business.
    if (value_->IsString()) {
        const char* text = value_->GetString(0);
        // GCOVR_EXCL_BR_START: host contract: GetString gives text whenever IsString is true
        *out = text ? CopyBytes(text, std::strlen(text)) : nullptr;
        // GCOVR_EXCL_BR_STOP
        return *out != nullptr;
    }
    auto* scratch = static_cast<char*>(cprops::internal::Allocate(kScratchSize));
    if (!scratch) return false;
    bool ok = false;
    if (value_->FormatText(scratch, kScratchSize, -1, 0) != 0) {
        // Never read past the buffer.
        scratch[kScratchSize - 1] = '\0';
        *out = CopyBytes(scratch, std::strlen(scratch));
        ok = *out != nullptr;
    }
    cprops::internal::Release(scratch);
    return ok;
}
